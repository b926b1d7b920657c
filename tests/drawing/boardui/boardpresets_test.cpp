// The preset list of the tool pages: a "*" button opens its page's list with the matching preset
// chosen, and a preset clicked in it goes into the page's controls, the selected objects of the
// page and the defaults record.
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "drawing/boardui/boardpresets.h"
#include "drawing/boardui/boarduitest.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/settings/colorpresets.h"
#include "ui/controls/myspinedit.h"

namespace orbipix {
namespace {

// Joins real tool pages and a real preset list to one test host, so a click in the list can be
// followed into the page's controls, the host's object store and its settings.
class BoardPresetsTest : public ::testing::Test {
protected:
    // The order matters: the presets are built on the pages, and the page must be shown and
    // exposed before a test sends mouse clicks to its buttons.
    void SetUp() override {
        ASSERT_TRUE(host.Show());
        pages = std::make_unique<TBoardToolPages>(host, commands);
        presets = std::make_unique<TBoardPresets>(host, commands, *pages, nullptr,
                                                  [](const QString&) { return true; });
        host.shownPage = bpFilledRectangle;
        pages->Page(bpFilledRectangle)->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pages->Page(bpFilledRectangle)));
    }
    TIEVObjectStore& store() { return host.view->Store(); }
    // A real click on the list's item.
    void ClickItem(int32_t index) {
        QListWidget* list = presets->Panel().ColorList1();
        // Scrolling comes first because visualItemRect gives viewport coordinates: the centre of a
        // row out of view would lie outside the viewport and the click would miss it.
        list->scrollToItem(list->item(index));
        const QRect r = list->visualItemRect(list->item(index));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Members are destroyed in reverse order, so the presets go before the pages, and both before
    // the commands and the host they were built from. Keep this order.
    test::TTestBoardHost host;
    TBoardCommands commands;
    std::unique_ptr<TBoardToolPages> pages;
    std::unique_ptr<TBoardPresets> presets;
};

TEST_F(BoardPresetsTest, AFilledShapePresetGoesToThePageTheSelectionAndTheDefaults) {
    const QStringList lines =
        DefaultShapePresets().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The page holds the second preset's values: the list opens with it chosen.
    const TPresetFields second = *ParsePresetLine(lines[1]);
    pages->Rect2FColor->SetColor(second.First);
    pages->Rect2BColor->SetColor(second.Second);
    pages->Rect2Weight->SetValue(second.Width);
    const int32_t a = host.Add(ovkBOX, QRect(10, 10, 30, 20), bsSolid);
    const int32_t b = host.Add(ovkBOX, QRect(60, 10, 30, 20), bsSolid);
    store().SelectObject(a);
    store().SelectObject(b);
    QTest::mouseClick(pages->PresetButton(bpFilledRectangle), Qt::LeftButton);
    ASSERT_TRUE(presets->IsOpen());
    EXPECT_EQ(presets->Panel().ListCode(), plcShape);
    EXPECT_EQ(presets->Panel().ColorList1()->currentRow(), 1);

    // A preset of width 0 leaves no border.
    int32_t index = -1;
    // Stops at the first preset of width 0. Without one the index stays -1, and the assertion
    // below ends the test before it is used to read the list.
    for (int32_t i = 0; i < lines.size() && index < 0; ++i)
        if (ParsePresetLine(lines[i])->Width == 0)
            index = i;
    ASSERT_GE(index, 0);
    const TPresetFields chosen = *ParsePresetLine(lines[index]);
    host.penFactor = 2;
    ClickItem(index);
    EXPECT_FALSE(presets->IsOpen());
    EXPECT_FALSE(host.syncing);
    // The defaults handle runs through the same checks as the two boxes, since the preset must
    // also reach objects drawn later.
    for (int32_t h : {a, b, kIEVDefaults}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(store().GetObjectPenColor(h), chosen.First);
        EXPECT_EQ(store().GetObjectFillColor(h), chosen.Second);
        // Where Record gives null for a handle, the pen style is read from Defaults() instead.
        EXPECT_EQ(store().Record(h) != nullptr ? store().Record(h)->PenStyle
                                               : store().Defaults().PenStyle,
                  psClear);
    }
    EXPECT_EQ(pages->Rect2FColor->Color(), chosen.First);
    EXPECT_EQ(pages->Rect2BColor->Color(), chosen.Second);
    EXPECT_EQ(pages->Rect2Weight->Value(), 0);
    EXPECT_TRUE(host.modified);
    // The list's "*" button toggles it.
    QTest::mouseClick(pages->PresetButton(bpFilledRectangle), Qt::LeftButton);
    EXPECT_TRUE(presets->IsOpen());
    QTest::mouseClick(pages->PresetButton(bpFilledRectangle), Qt::LeftButton);
    EXPECT_FALSE(presets->IsOpen());
}

TEST_F(BoardPresetsTest, ATextPresetChangesOnlyTextsAlongALine) {
    // The selected object is a box, not a text, so the preset must pass it by although it is
    // selected.
    const int32_t rect = host.Add(ovkBOX, QRect(10, 10, 30, 20));
    store().SelectObject(rect);
    // The 14 arrives as 10 in the page's control and in the defaults record alike: the record must
    // get the limited value, not the one passed in.
    presets->ApplyTextPreset(clBlue, clYellow, 14);
    EXPECT_EQ(pages->PTextBorder->Value(), 10);
    EXPECT_EQ(host.settings.PTextColor, clBlue);
    EXPECT_EQ(store().GetObjectTextColor(kIEVDefaults), clBlue);
    EXPECT_EQ(store().GetObjectOutlineWidth(kIEVDefaults), 10);
    EXPECT_NE(store().GetObjectTextColor(rect), clBlue);
    // Only the page, the settings and the defaults changed here; with no object touched, the host
    // must not count as modified.
    EXPECT_FALSE(host.modified);
}

} // namespace
} // namespace orbipix
