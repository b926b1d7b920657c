// The record of defaults the board fills before each new object: what the pressed tool button
// and the tool pages' values make of it. Writes only the defaults record (handle -1) of a store.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "common/graphicstypes.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {

class TIEVObjectStore;

// The tool buttons of the board's exclusive group.
enum TBoardTool : int32_t {
    btSelect,
    btText, // text laid along a line
    btTextBox,
    btCallout,
    btLine,
    btPolyline, // pencil
    btRectangle1,
    btRectangle2,
    btEllipse1,
    btEllipse2,
    btLMarker, // line highlighter
    btMarker,  // highlighter
    btEmoji,
    btWatermark,
};

// The text style window's font and alignment, which a new text box takes. Alignment as the
// window's buttons: 0 left, 1 centre, 2 right, 3 justified.
struct TBoardTextFont {
    QString Face = QStringLiteral("Arial");
    int32_t Size = 12;
    bool Bold = true;
    bool Italic = false;
    bool Underline = false;
    int32_t Align = 1;
    TColor Colour = 0x333333;
};

// Everything a template is made of besides the store.
struct TBoardTemplateInput {
    TBoardTool Pressed = btSelect;
    const TTextBoardSettings* Settings = nullptr;
    // One per tool page (index = page); the Ready page's is unused.
    const std::array<ShadowValues, 14>* Shadows = nullptr;
    int32_t PenFactor = 1;  // 1 below 168 pixels per inch, else 2
    int32_t ScreenDpi = 96; // the creation DPI of new objects
    TBoardTextFont TextFont;
};

// 1 below 168 pixels per inch, else 2.
int32_t DpiPenFactorOf(int32_t pixelsPerInch);
// Opacity in per cent (0..100) as a record stores it (0..255, rounded).
int32_t OpacityFromPercent(int32_t percent);

// The common resets, then the pressed button's settings (nothing more for the select, pencil,
// line highlighter, watermark and emoji buttons, whose templates are made elsewhere).
void ApplyToolDefaults(TIEVObjectStore& store, const TBoardTemplateInput& in);
// The pencil and the line highlighter templates, set by their buttons and after each stroke.
void ApplyPencilTemplate(TIEVObjectStore& store, const TBoardTemplateInput& in);
void ApplyLineHighlighterTemplate(TIEVObjectStore& store, const TBoardTemplateInput& in);
// The defaults record's shadow from a page's values and its Shadow check box.
void SetDefaultsShadow(TIEVObjectStore& store, const ShadowValues& values, bool enabled,
                       int32_t penFactor);

} // namespace orbipix
