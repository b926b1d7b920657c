// The board's sorting of objects into tool pages and callouts, and the templates its tools make
// of the record of defaults.
#include <gtest/gtest.h>

#include "drawing/board/boardcategory.h"
#include "drawing/board/boardtemplate.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// One object and the page expected for it. The fields before Category go into the record; Add
// ignores Category, so tests that only need an object pass 0 there.
struct TCategoryCase {
    TIEVObjectKind Kind;
    uint8_t Highlight;
    int32_t GroupId;
    uint8_t Brush;
    int32_t LineMode;
    int32_t Emoji;
    int32_t Category;
};

// Fields not named here keep the record's own defaults. The returned handle is what the category
// and selection calls take.
int32_t Add(TIEVObjectStore& s, const TCategoryCase& c) {
    TIEVObjectRecord r;
    r.Kind = c.Kind;
    r.Highlight = c.Highlight;
    r.GroupId = c.GroupId;
    r.BrushStyle = c.Brush;
    r.LineMode = c.LineMode;
    r.EmojiCode = c.Emoji;
    return s.AddObjectFromRecord(r);
}

TEST(BoardCategory, EveryKindGoesToItsToolPage) {
    // The kind alone seldom decides. A memo needs both the highlight and a group to be a callout,
    // and an emoji code outranks those two marks on a bitmap: the emoji row differs from the
    // callout row only by its code 7. A ruler has no tool page and falls back to bpReady.
    const TCategoryCase cases[] = {
        {ovkMEMO, 1, 5, bsClear, 0, 0, bpCallout},
        {ovkMEMO, 1, 0, bsClear, 0, 0, bpTextBox}, // highlighted but in no group
        {ovkMEMO, 0, 5, bsSolid, 0, 0, bpTextBox},
        {ovkPOLYLINE, 1, 0, bsSolid, 0, 0, bpLineHighlighter},
        {ovkPOLYLINE, 0, 0, bsSolid, 0, 0, bpPencil},
        {ovkLINE, 0, 0, bsSolid, kLineModeText, 0, bpText},
        {ovkLINE, 0, 0, bsSolid, 0, 0, bpLine},
        {ovkBOX, 1, 0, bsClear, 0, 0, bpHighlighter},
        {ovkBOX, 0, 0, bsClear, 0, 0, bpRectangle},
        {ovkBOX, 0, 0, bsSolid, 0, 0, bpFilledRectangle},
        {ovkELLIPSE, 0, 0, bsClear, 0, 0, bpOval},
        {ovkELLIPSE, 0, 0, bsSolid, 0, 0, bpFilledOval},
        {ovkBITMAP, 1, 3, bsClear, 0, 7, bpEmoji},
        {ovkBITMAP, 0, 0, bsClear, 0, 0, bpWatermark},
        {ovkBITMAP, 1, 3, bsClear, 0, 0, bpCallout},
        {ovkRULER, 0, 0, bsClear, 0, 0, bpReady},
    };
    TIEVObjectStore s;
    for (const TCategoryCase& c : cases)
        EXPECT_EQ(ObjectCategory(s, Add(s, c)), c.Category) << int(c.Kind);
    // No object and an unknown handle are both answered with bpReady; the store holds sixteen
    // objects here, so 999 is not among them.
    EXPECT_EQ(ObjectCategory(s, kIEVNone), bpReady);
    EXPECT_EQ(ObjectCategory(s, 999), bpReady);
}

TEST(BoardCategory, SelectionCategoryIsSharedOrReady) {
    TIEVObjectStore s;
    const int32_t box1 = Add(s, {ovkBOX, 0, 0, bsClear, 0, 0, 0});
    const int32_t box2 = Add(s, {ovkBOX, 0, 0, bsClear, 0, 0, 0});
    const int32_t oval = Add(s, {ovkELLIPSE, 0, 0, bsClear, 0, 0, 0});
    EXPECT_EQ(SelectionCategory(s), bpReady);
    EXPECT_EQ(SingleSelected(s), kIEVNone);
    // Handle 0 is a real object: a single selection of it is not "none".
    s.SelectObject(box1);
    // The checks below mean something only if this box really got handle 0, hence the assertion.
    ASSERT_EQ(box1, 0);
    EXPECT_EQ(SingleSelected(s), 0);
    EXPECT_EQ(SingleSelectedCategory(s), bpRectangle);
    // Selecting adds to the selection. Two rectangles still share a category, but there is no
    // longer a single object; the oval then breaks the shared category too.
    s.SelectObject(box2);
    EXPECT_EQ(SelectionCategory(s), bpRectangle);
    EXPECT_EQ(SingleSelected(s), kIEVNone);
    s.SelectObject(oval);
    EXPECT_EQ(SelectionCategory(s), bpReady);
}

TEST(BoardCategory, CalloutHalvesFindAndSelectEachOther) {
    TIEVObjectStore s;
    Add(s, {ovkBOX, 0, 0, bsClear, 0, 0, 0});
    // A callout is a highlighted bitmap, its frame, and a highlighted memo, its text, tied
    // together by the same group number.
    const int32_t frame = Add(s, {ovkBITMAP, 1, 4, bsClear, 0, 0, 0});
    const int32_t text = Add(s, {ovkMEMO, 1, 4, bsClear, 0, 0, 0});
    const int32_t otherText = Add(s, {ovkMEMO, 1, 9, bsClear, 0, 0, 0});
    EXPECT_EQ(FindCalloutFrame(s, 4), frame);
    EXPECT_EQ(FindCalloutText(s, 4), text);
    EXPECT_EQ(FindCalloutFrame(s, 9), -1); // a text without its frame
    // Group 0 means no group, so it never matches a callout.
    EXPECT_EQ(FindCalloutText(s, 0), -1);

    s.SelectObject(frame);
    SelectCalloutTexts(s);
    EXPECT_TRUE(s.IsObjectSelected(text));
    EXPECT_FALSE(s.IsObjectSelected(otherText));
    EXPECT_EQ(FindSelectedCalloutText(s, 4), text);

    // Emptying the selection lets the other direction start from the text alone. The count of 2
    // shows that the text stays selected and that neither the box nor the other callout's text
    // joins in.
    s.UnselectAllObjects();
    s.SelectObject(text);
    SelectCalloutFrames(s);
    EXPECT_TRUE(s.IsObjectSelected(frame));
    EXPECT_EQ(s.SelectedCount(), 2);
}

// Each test changes the settings first, then applies a tool, then reads the store's defaults
// through d(). The test framework builds a new fixture for every test, so no setting carries over
// from one to the next.
class BoardTemplate : public ::testing::Test {
protected:
    // The input only points at the fixture's settings and shadows, so changes made to them before
    // the call are seen by it.
    TBoardTemplateInput Input(TBoardTool tool, int32_t factor = 1) {
        TBoardTemplateInput in;
        in.Pressed = tool;
        in.Settings = &settings;
        in.Shadows = &shadows;
        in.PenFactor = factor;
        return in;
    }
    TIEVObjectRecord& d() { return store.Defaults(); }
    TIEVObjectStore store;
    TTextBoardSettings settings;
    std::array<ShadowValues, 14> shadows{};
};

TEST_F(BoardTemplate, FilledShapesWithoutBorderHaveNoPenButKeepTheirFill) {
    settings.Rect2Weight = 0;
    settings.Ellipse2Weight = 0;
    settings.Rect2BColor = 0x00FF00;
    for (const TBoardTool tool : {btRectangle2, btEllipse2}) {
        // A weight of 0 takes away the pen only; the brush stays solid, or the shape would be
        // invisible.
        ApplyToolDefaults(store, Input(tool));
        EXPECT_EQ(d().PenStyle, psClear) << tool;
        EXPECT_EQ(d().BrushStyle, bsSolid) << tool;
    }
    settings.Rect2Weight = 2;
    ApplyToolDefaults(store, Input(btRectangle2));
    EXPECT_EQ(d().PenStyle, psSolid);
    EXPECT_EQ(d().BrushColor, TColor(0x00FF00));
    // An outlined shape never fills.
    ApplyToolDefaults(store, Input(btRectangle1));
    // The filled rectangle applied just before left a solid brush in the same defaults, so this
    // holds only if the template sets the brush itself.
    EXPECT_EQ(d().BrushStyle, bsClear);
    EXPECT_EQ(d().PenColor, settings.RectColor);
}

TEST_F(BoardTemplate, TextBoxWithoutBorderOrBackground) {
    settings.TextWeight = 0;
    settings.TextChkBackground = false;
    settings.TextRoundCorner = true;
    ApplyToolDefaults(store, Input(btTextBox));
    EXPECT_EQ(d().BorderStyle, psClear);
    EXPECT_EQ(d().BrushStyle, bsClear);
    EXPECT_EQ(d().StyleText, QByteArray("Round"));
    // The font is optional in the record; the lines below dereference it, so the test must stop
    // here if it is absent.
    ASSERT_TRUE(d().LogFont.has_value());
    EXPECT_EQ(d().LogFont->FaceName(), QByteArray("Arial"));
    EXPECT_EQ(d().LogFont->lfWeight, 700);
    // The window's centre button is the record's alignment 2.
    EXPECT_EQ(d().TextAlign, 2);
}

TEST_F(BoardTemplate, HighDpiDoublesPensAndShadowsAndOpacityComesFromPercent) {
    settings.SLineWeight = 3;
    settings.SLineTrans = 50;
    settings.SLineShadow = true;
    // The order is radius, X offset, Y offset, intensity. With a factor of 2 the first three
    // become 8, 4 and 6, while the intensity stays 70. The array is indexed by the tool page, not
    // by the tool.
    shadows[bpLine] = ShadowValues{4, 2, 3, 70};
    ApplyToolDefaults(store, Input(btLine, 2));
    EXPECT_EQ(d().PenWidth, 6);
    // 50 percent of 255 is 127.5, rounded up to 128.
    EXPECT_EQ(d().Opacity, 128);
    EXPECT_EQ(d().Shadow.Enabled, 1);
    EXPECT_EQ(d().Shadow.OffsetX, 4);
    EXPECT_EQ(d().Shadow.OffsetY, 6);
    EXPECT_DOUBLE_EQ(d().Shadow.Radius, 8.0);
    EXPECT_EQ(d().Shadow.Intensity, 70);
    EXPECT_EQ(d().EndShape, 2); // the arrow

    // A template after a highlighter does not keep its highlight flag.
    ApplyToolDefaults(store, Input(btMarker));
    EXPECT_EQ(d().Highlight, 1);
    ApplyToolDefaults(store, Input(btEllipse1));
    EXPECT_EQ(d().Highlight, 0);
    EXPECT_EQ(d().EndShape, 0);
}

TEST_F(BoardTemplate, TextAlongALineTakesItsOwnSettings) {
    settings.PTextFontStyle = 1 | 2 | 4; // underline is not kept
    settings.PTextFontAlign = 7;         // out of range: centred
    // The border scales with the pen factor as other pens do: 3 * 2 = 6.
    settings.PTextBorder = 3;
    ApplyToolDefaults(store, Input(btText, 2));
    EXPECT_EQ(d().LineMode, kLineModeText);
    EXPECT_EQ(d().TextFontStyle, 3);
    EXPECT_EQ(d().LineTextAlign, 1);
    EXPECT_EQ(d().OutlineWidth, 6);
    EXPECT_LT(d().TextFontHeight, 0);
}

} // namespace
} // namespace orbipix
