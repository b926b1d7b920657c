// The drawing board's colour presets: a preset is a short line of upper-case hexadecimal colours
// (red first) and one width digit; a list code says which stored list is meant and how its lines
// read. Here: making and reading lines, the six built-in lists and the small picture of each
// preset. User-interface thread only (pictures are painted with QPainter).
#pragma once

#include <cstdint>
#include <optional>

#include <QImage>
#include <QString>

#include "common/graphicstypes.h"

namespace orbipix {

// Where a list was opened from; it selects the stored list, the fields and the picture.
enum TPresetListCode : int32_t {
    plcTextBox = 111,       // ColorList1: border, background, text colour, border width
    plcTextBoxRound = 222,  // as 111, rounded corners
    plcTextAlongLine = 444, // ColorList2: text colour, outline colour, outline width
    plcTextPage = 555,      // as 444
    plcLine = 666,          // ColorList3: line colour, outline colour, outline width
    plcShape = 777,         // ColorList4: border, fill, border width
    plcShapeRound = 888,    // as 777, rounded corners
    plcEllipse = 999,       // as 777, an ellipse
    plcHighlight = 1001,    // ColorList6: one colour
    plcCallout = 1005,      // ColorList5: as 111, an ellipse
    plcEmoji = 12345,       // the emoji pictures, no presets
};

// The length of the lines of the list code's list (0 for codes that hold no presets).
int32_t PresetLineLength(int32_t listCode);

// 19 characters: three colours and the width digit; a width outside 0..10 is written as 1.
QString MakePresetLine3(TColor border, TColor background, TColor text, int32_t width);
// 13 characters: two colours and the width digit, with the same width rule.
QString MakePresetLine2(TColor first, TColor second, int32_t width);
// 13 characters: the colour, the colour with its lightness multiplied by factor (the vector
// layer's ScaleColorLightness), the width.
QString MakeShadedPresetLine(TColor colour, int32_t width, double factor);

// The fields of one preset line, in the order of the list code table: First and Second are the
// border and background (or text and outline, or line and outline), Text the text colour of
// 19-character lines, Width the digit clamped to 0..10 (1 when it is no hexadecimal digit).
struct TPresetFields {
    TColor First = clWhite;
    TColor Second = clWhite;
    TColor Text = clWhite;
    int32_t Width = 0;
};
// The fields of a line of 6, 13 or 19 characters; none for any other length.
std::optional<TPresetFields> ParsePresetLine(const QString& line);
// The fields when the line is a preset of the list code's list; none when its length does not
// match (such a line is never applied).
std::optional<TPresetFields> ParsePresetLineFor(const QString& line, int32_t listCode);

// The texts of the built-in lists: every line followed by CR LF.
QString DefaultTextBoxPresets();   // ColorList1, 71 lines
QString DefaultCalloutPresets();   // ColorList5, 71 lines
QString DefaultTextPresets();      // ColorList2, 64 lines
QString DefaultLinePresets();      // ColorList3, 30 lines
QString DefaultShapePresets();     // ColorList4, 71 lines
QString DefaultHighlightPresets(); // ColorList6, 35 lines

// The side of a preset picture in the list and the editor: S(60) - 2 x S(2). Pictures are
// size x (size - S(10)).
int32_t PresetPictureSize();

// Draws the picture of a line into a 24-bit bitmap of size x (size - S(10)) (made anew): by the
// line's length, over the list view's background; the empty line draws the "+" picture.
// penFactor is the program's line width factor (1, or 2 on screens of 168 pixels per inch or
// more).
void DrawPresetCell(const QString& line, int32_t listCode, QImage& bitmap, int32_t size,
                    TColor background, int32_t penFactor);
// Draws one picture: width is already multiplied by penFactor where the list code asks for it.
void DrawPresetPicture(int32_t listCode, TColor first, QImage& bitmap, int32_t size, int32_t width,
                       TColor background, TColor text, TColor second, int32_t penFactor);

} // namespace orbipix
