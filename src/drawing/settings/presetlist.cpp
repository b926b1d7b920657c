/*
 * Connects the preset lists kept in the settings with the items a panel shows and edits.
 * FillPresetItems turns a stored text into items, MoveDraggedPreset reorders them, and
 * StorePresetItems writes them back; a move alone does not touch the settings. Indices count the
 * presets from 0, and the last item is expected to be the empty "+" one.
 */
#include "drawing/settings/presetlist.h"

#include <algorithm>

#include "drawing/settings/colorpresets.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {

// The pointer leads into settings itself, so writing through it changes them, and it is valid only
// as long as they live. The grouping of codes must agree with DefaultPresetList and
// PresetLineLength, or a list would be filled with lines of the wrong length.
QString* PresetListSetting(TTextBoardSettings& settings, int32_t listCode) {
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
        return &settings.ColorList1;
    case plcTextAlongLine:
    case plcTextPage:
        return &settings.ColorList2;
    case plcLine:
        return &settings.ColorList3;
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        return &settings.ColorList4;
    case plcCallout:
        return &settings.ColorList5;
    case plcHighlight:
        return &settings.ColorList6;
    default:
        return nullptr;
    }
}

QString DefaultPresetList(int32_t listCode) {
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
        return DefaultTextBoxPresets();
    case plcTextAlongLine:
    case plcTextPage:
        return DefaultTextPresets();
    case plcLine:
        return DefaultLinePresets();
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        return DefaultShapePresets();
    case plcCallout:
        return DefaultCalloutPresets();
    case plcHighlight:
        return DefaultHighlightPresets();
    default:
        return QString();
    }
}

QStringList FillPresetItems(TTextBoardSettings& settings, int32_t listCode, bool reset) {
    QString* stored = PresetListSetting(settings, listCode);
    if (!stored)
        return QStringList();
    if (reset || stored->isEmpty())
        *stored = DefaultPresetList(listCode);
    QString text = *stored;
    // CR LF must go first: replacing single CRs first would turn each pair into two line ends and
    // put a blank item after every preset.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList items = text.split(QLatin1Char('\n'));
    // Text ending in a line break splits into one empty piece too many: "A\nB\n" gives A, B and an
    // empty string, which would look like a second "+" item.
    if (text.endsWith(QLatin1Char('\n')))
        items.removeLast();
    items.append(QString());
    return items;
}

// Removing the last preset stores an empty text, so the next FillPresetItems brings the default
// list back.
void StorePresetItems(const QStringList& items, TTextBoardSettings& settings, int32_t listCode) {
    QString* stored = PresetListSetting(settings, listCode);
    if (!stored)
        return;
    QString text;
    for (const QString& line : items)
        if (line.size() == 6 || line.size() == 13 || line.size() == 19)
            text += line + QStringLiteral("\r\n");
    *stored = text;
}

std::optional<int32_t> FindMatchingPreset(const QStringList& items, int32_t listCode,
                                          const TPresetToolValues& values) {
    const int32_t length = PresetLineLength(listCode);
    if (length == 0)
        return std::nullopt;
    const int32_t width = std::clamp(values.Width, 0, 10);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<TPresetFields> f = ParsePresetLineFor(items[i], listCode);
        if (!f || f->First != values.First)
            continue;
        if (length == 6 || (f->Second == values.Second && f->Width == width))
            return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

std::optional<int32_t> MoveDraggedPreset(QStringList& items, int32_t source, int32_t dropTarget) {
    // An empty list gives -1 here, and the test below then refuses every source.
    const int32_t presets = static_cast<int32_t>(items.size()) - 1; // the "+" item is last
    if (dropTarget < 0 || source < 0 || source >= presets)
        return std::nullopt;
    // Dropping onto or past the "+" item lands the preset last among the presets.
    const int32_t target = std::min(dropTarget, presets);
    // Taking the preset out shifts later items down by one, hence target - 1 when moving down. In
    // a, b, c, d, dragging b (1) onto d (3) gives 2 and the order a, c, b, d. Dropping b onto c
    // gives 1, its own place, so nothing moves.
    int32_t to = source;
    if (target < source)
        to = target;
    else if (target > source)
        to = target - 1;
    if (to == source)
        return std::nullopt;
    items.move(source, to);
    return to;
}

// In a 200 x 300 area x must lie in 6 to 189; y up to 9 is the top zone, points above the area
// included, and y from 291 on is the bottom one. The top is tested first and wins where a very low
// list makes the zones overlap.
int32_t PresetListScrollZone(QPoint point, QSize clientSize) {
    if (point.x() < 6 || point.x() >= clientSize.width() - 10)
        return 0;
    if (point.y() <= 9)
        return 2;
    if (point.y() > clientSize.height() - 10)
        return 1;
    return 0;
}

} // namespace orbipix
