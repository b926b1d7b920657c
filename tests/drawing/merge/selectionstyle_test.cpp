// A selected object's style as its tool page shows it: widths and shadows in page units,
// opacity in percent, a callout's text box read through its frame, an emoji size step mended.
#include <gtest/gtest.h>

#include "drawing/merge/selectionstyle.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

TEST(SelectionStyleTest, PageValuesFromTheObject) {
    TIEVObjectStore store;
    TIEVObjectRecord line;
    line.Kind = ovkLINE;
    line.PenColor = 0x123456;
    line.PenWidth = 6;
    line.Opacity = 128;
    line.EndShape = 2;
    line.Shadow = TIEVSoftShadow{1, 8.0, 10, 6, 70};
    const int32_t h = store.AddObjectFromRecord(line);
    TSelectionStyle s;
    ASSERT_TRUE(ReadSelectionStyle(store, h, 3, 2, 96, s));
    EXPECT_EQ(s.PenColor, TColor(0x123456));
    EXPECT_EQ(s.Weight, 3);
    EXPECT_EQ(s.OpacityPercent, 50);
    EXPECT_TRUE(s.Arrow);
    EXPECT_TRUE(s.Shadow);
    EXPECT_EQ(s.ShadowSettings, (ShadowValues{4, 5, 3, 70}));

    // Text along a line: the outline within 0..10, the size in points, darkness unscaled.
    TIEVObjectRecord text = line;
    text.LineMode = 100;
    text.OutlineWidth = 40;
    text.TextFontStyle = 3;
    text.TextFontHeight = -32;
    text.Shadow = TIEVSoftShadow{1, 1.0, 1, 0, 80};
    const int32_t t = store.AddObjectFromRecord(text);
    ASSERT_TRUE(ReadSelectionStyle(store, t, 12, 2, 96, s));
    EXPECT_EQ(s.Weight, 10);
    EXPECT_EQ(s.FontStyle, 3);
    EXPECT_EQ(s.FontSizePoints, 24);
    EXPECT_EQ(s.ShadowSettings, (ShadowValues{1, 1, 0, 80}));

    TIEVObjectRecord emoji;
    emoji.Kind = ovkBITMAP;
    emoji.EmojiCode = 5;
    emoji.EmojiSize = 9;
    ASSERT_TRUE(ReadSelectionStyle(store, store.AddObjectFromRecord(emoji), 13, 1, 96, s));
    EXPECT_TRUE(s.EmojiStepMended);
    EXPECT_EQ(s.EmojiStep, 1);
}

TEST(SelectionStyleTest, CalloutTextBoxReadsAsItsFrame) {
    TIEVObjectStore store;
    TIEVObjectRecord frame;
    frame.Kind = ovkBITMAP;
    frame.Highlight = 1;
    frame.GroupId = 7;
    frame.PenWidth = 4;
    frame.PenColor = 0x0000FF;
    frame.BrushColor = 0x00FF00;
    frame.StyleText = "012cloud10107090";
    const int32_t f = store.AddObjectFromRecord(frame);
    TIEVObjectRecord box;
    box.Kind = ovkMEMO;
    box.Highlight = 1;
    box.GroupId = 7;
    box.PenColor = 0xABCDEF;
    const int32_t b = store.AddObjectFromRecord(box);
    TSelectionStyle s;
    ASSERT_TRUE(ReadSelectionStyle(store, b, 11, 1, 96, s));
    EXPECT_EQ(s.Handle, f);
    EXPECT_TRUE(s.CalloutTextBoxSelected);
    EXPECT_EQ(s.CalloutTextColor, TColor(0xABCDEF));
    EXPECT_EQ(s.Weight, 4);
    EXPECT_EQ(s.BrushColor, TColor(0x00FF00));
    EXPECT_EQ(s.CalloutShape, 12);
    // Without its frame nothing is read.
    store.Record(f)->GroupId = 8;
    EXPECT_FALSE(ReadSelectionStyle(store, b, 11, 1, 96, s));
}

} // namespace
} // namespace orbipix
