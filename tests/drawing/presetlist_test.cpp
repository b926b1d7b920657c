/*
 * Checks the logic behind the preset lists without a widget. A list code leads to one of six texts
 * in the settings; FillPresetItems turns that text into rows and adds an empty one, the "+" item,
 * at the end, and StorePresetItems writes the rows back. Matching the tool's values, moving a
 * dragged row and finding the scroll zone work on such rows or on plain coordinates.
 */
#include <gtest/gtest.h>

#include "drawing/settings/colorpresets.h"
#include "drawing/settings/presetlist.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {
namespace {

TEST(PresetList, CodesShareTheirStoredLists) {
    TTextBoardSettings s;
    struct Case {
        int32_t code;
        // Points into s, so the check below compares addresses: PresetListSetting has to give the
        // member itself and not a copy.
        QString* setting;
        qsizetype items; // the presets and the "+" item
    };
    const Case cases[] = {
        {plcTextBox, &s.ColorList1, 72},       {plcTextBoxRound, &s.ColorList1, 72},
        {plcTextAlongLine, &s.ColorList2, 65}, {plcTextPage, &s.ColorList2, 65},
        {plcLine, &s.ColorList3, 31},          {plcShape, &s.ColorList4, 72},
        {plcShapeRound, &s.ColorList4, 72},    {plcEllipse, &s.ColorList4, 72},
        {plcCallout, &s.ColorList5, 72},       {plcHighlight, &s.ColorList6, 36},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetListSetting(s, c.code), c.setting) << c.code;
        // The lists start empty, so the first code of a shared group stores the defaults and the
        // next one reads them back from the setting. A count of 72 is 71 presets and the "+" item.
        const QStringList items = FillPresetItems(s, c.code, false);
        EXPECT_EQ(items.size(), c.items) << c.code;
        EXPECT_EQ(items.back(), QString()) << c.code;
        EXPECT_FALSE(c.setting->isEmpty()) << c.code; // the default list was stored
    }
    EXPECT_EQ(PresetListSetting(s, plcEmoji), nullptr);
    EXPECT_TRUE(FillPresetItems(s, plcEmoji, false).isEmpty());
}

TEST(PresetList, StoringKeepsWellFormedLinesAndEmptyRebuildsTheDefaults) {
    TTextBoardSettings s;
    s.ColorList6 = QStringLiteral("FFFF00\r\nBAD\r\n00FF00\r\n");
    QStringList items = FillPresetItems(s, plcHighlight, false);
    // Reading keeps the malformed line as a row; it is storing that drops it, along with the empty
    // "+" item.
    EXPECT_EQ(items, QStringList({QStringLiteral("FFFF00"), QStringLiteral("BAD"),
                                  QStringLiteral("00FF00"), QString()}));
    StorePresetItems(items, s, plcHighlight);
    EXPECT_EQ(s.ColorList6, QStringLiteral("FFFF00\r\n00FF00\r\n"));
    // Every preset deleted: the empty text, and the defaults at the next showing.
    StorePresetItems({QString()}, s, plcHighlight);
    EXPECT_EQ(s.ColorList6, QString());
    EXPECT_EQ(FillPresetItems(s, plcHighlight, false).size(), 36);
    // Reset replaces a stored list.
    s.ColorList3 = QStringLiteral("123456FFFFFF0\r\n");
    EXPECT_EQ(FillPresetItems(s, plcLine, true).size(), 31);
    EXPECT_EQ(s.ColorList3, DefaultLinePresets());
}

TEST(PresetList, PreselectsTheToolsValues) {
    TTextBoardSettings s;
    const QStringList box = FillPresetItems(s, plcTextBox, false);
    // Row 14 of the text box list: FF5C0B border on FFFFC8, width 2 (its text colour not
    // compared).
    EXPECT_EQ(FindMatchingPreset(box, plcTextBox, {0x0B5CFF, 0xC8FFFF, 2}), 13);
    EXPECT_EQ(FindMatchingPreset(box, plcTextBox, {0x0B5CFF, 0xC8FFFF, 3}), std::nullopt);
    const QStringList marker = FillPresetItems(s, plcHighlight, false);
    // A highlight compares the first colour alone: the tool's black and its width 7 have no place
    // on a highlight line and don't prevent the match.
    EXPECT_EQ(FindMatchingPreset(marker, plcHighlight, {clLime, clBlack, 7}), 1);
    const QStringList lines = FillPresetItems(s, plcLine, false);
    EXPECT_EQ(FindMatchingPreset(lines, plcLine, {clWhite, clWhite, 0}), 28);
    // A width beyond the digits compares as 10.
    const QStringList custom = {QStringLiteral("FF0000FFFFFFA"), QString()};
    EXPECT_EQ(FindMatchingPreset(custom, plcShape, {clRed, clWhite, 14}), 0);
    // The same line can't match as a text box, whose lines carry a third colour before the width.
    EXPECT_EQ(FindMatchingPreset(custom, plcTextBox, {clRed, clWhite, 10}), std::nullopt);
}

TEST(PresetList, DraggingReorders) {
    const QStringList start = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                               QStringLiteral("D"), QString()};
    struct Case {
        int32_t source;
        // The row before which the preset is dropped, counted while the preset is still in its old
        // place. Taking out an earlier row shifts the rest up by one, so moving 0 to 3 ends at 2:
        // without A the rows are BCD, and A goes in before D.
        int32_t target;
        std::optional<int32_t> moved;
        const char* order;
    };
    const Case cases[] = {
        {3, 1, 1, "ADBC"},             // before an earlier preset
        {0, 3, 2, "BCAD"},             // before a later one
        {1, 4, 3, "ACDB"},             // onto the "+" item: last among the presets
        {1, 9, 3, "ACDB"},             // past it likewise
        {1, 2, std::nullopt, "ABCD"},  // its own place
        {4, 0, std::nullopt, "ABCD"},  // the "+" item is not dragged
        {2, -1, std::nullopt, "ABCD"}, // no drop target
    };
    for (const Case& c : cases) {
        QStringList items = start;
        EXPECT_EQ(MoveDraggedPreset(items, c.source, c.target), c.moved)
            << c.source << " " << c.target;
        EXPECT_EQ(items.join(QString()), QString::fromLatin1(c.order))
            << c.source << " " << c.target;
        EXPECT_EQ(items.back(), QString());
    }
}

TEST(PresetList, ScrollZones) {
    const QSize client(200, 100);
    struct Case {
        QPoint point;
        int32_t zone;
    };
    // In the 200 by 100 area, y below 10 is zone 2 and y above 90 is zone 1, and points beyond the
    // top or bottom edge still count. Near the sides there is no zone: x = 189 is in, 190 is out.
    const Case cases[] = {{{50, 0}, 2},  {{50, 9}, 2},  {{50, 10}, 0},  {{50, 90}, 0},
                          {{50, 91}, 1}, {{5, 0}, 0},   {{190, 95}, 0}, {{189, 95}, 1},
                          {{50, -5}, 2}, {{50, 150}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(PresetListScrollZone(c.point, client), c.zone)
            << c.point.x() << "," << c.point.y();
}

} // namespace
} // namespace orbipix
