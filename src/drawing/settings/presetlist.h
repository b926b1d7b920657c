// What the drawing board's preset list panel does with its items, apart from showing them: which
// stored list a list code uses, building the items from it (the default list when it is empty),
// storing them back, the preset that matches the tool's current values, and moving a dragged
// preset. The items are the preset lines in list order followed by the empty "+" item.
#pragma once

#include <cstdint>
#include <optional>

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include "common/graphicstypes.h"

namespace orbipix {

class TTextBoardSettings;

// The stored list of a list code (ColorList1 .. ColorList6); null for codes without presets.
QString* PresetListSetting(TTextBoardSettings& settings, int32_t listCode);
// The built-in text of a code's list; empty for codes without presets.
QString DefaultPresetList(int32_t listCode);

// The items of the code's list: its stored lines and the "+" item. When reset is asked or the
// stored list is empty, the default list is stored first.
QStringList FillPresetItems(TTextBoardSettings& settings, int32_t listCode, bool reset);
// Stores the items of 6, 13 or 19 characters, in order, each followed by CR LF (the "+" item and
// malformed lines are left out); no lines store the empty text.
void StorePresetItems(const QStringList& items, TTextBoardSettings& settings, int32_t listCode);

// The tool's current values a preset is compared with: the first and second colour and the width
// (the text colour of 19-character lines is not compared).
struct TPresetToolValues {
    TColor First = clWhite;
    TColor Second = clWhite;
    int32_t Width = 0;
};
// The index of the first preset of the code's length whose fields equal the values (widths
// clamped to 0..10; one-colour lists compare the colour alone); none when no preset does.
std::optional<int32_t> FindMatchingPreset(const QStringList& items, int32_t listCode,
                                          const TPresetToolValues& values);

// Moves the preset at source to land before dropTarget (an index of the items; the "+" item's
// index or beyond lands it last among the presets). The new index of the moved preset, or none
// when nothing moved (no drop target, the "+" item dragged, or the same place).
std::optional<int32_t> MoveDraggedPreset(QStringList& items, int32_t source, int32_t dropTarget);

// The automatic scrolling zone of a point of the list's client area while dragging: 2 in the top
// edge zone, 1 in the bottom one, 0 elsewhere (and in the side margins).
int32_t PresetListScrollZone(QPoint point, QSize clientSize);

} // namespace orbipix
