// The tool pages' style controls on a real canvas: a change goes into the selected objects when
// they share one page and into the defaults record; the controls follow the settings and the
// selection, and give the settings back unchanged.
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/boarduitest.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/emoji/emojidb.h"
#include "drawing/settings/textboardsettings.h"
#include "drawing/widgets/shadowsettings.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// Neither the black the objects start with nor the red and blue used below, so finding it in a
// record proves that it came from the colour dialog's answer.
constexpr TColor kPicked = 0x123456;

// Only the two dialogs are replaced. The lambdas given to the constructor note what a dialog was
// called with and return what the fields below hold, so a test sets the answer first, clicks, and
// then reads the store, the host and the notes.
class ToolPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Show());
        // Built after Show, which is given host.view to fill, since Canvas() dereferences that
        // pointer. A failed Show ends SetUp, and the test body is then skipped.
        pages = std::make_unique<TBoardToolPages>(
            host, commands, nullptr,
            [this](QWidget*, TColor current) -> std::optional<TColor> {
                pickerStart = current;
                // An empty answer stands for a cancelled dialog.
                return answer;
            },
            [this](QWidget*, ShadowValues& values, int32_t darkness, int32_t reset) {
                shadowTags = {darkness, reset};
                // The dialog's values replace the caller's, and true reports that they were
                // accepted.
                values = shadowAnswer;
                return true;
            });
    }

    TIEVObjectStore& store() { return host.view->Store(); }
    // A real click near the control's left end (a check box's mark), its page on screen.
    void Click(QWidget* w) {
        // The direct parent is taken as the page, so a control nested deeper would show only its
        // inner container. A failed ASSERT here leaves this helper alone, and the calling test
        // goes on.
        QWidget* page = w->parentWidget();
        if (!page->isVisible()) {
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
    }

    // Members are destroyed in reverse order, so the pages go before the commands and the host
    // they were built on.
    test::TTestBoardHost host;
    TBoardCommands commands;
    std::unique_ptr<TBoardToolPages> pages;
    std::optional<TColor> answer = kPicked;
    TColor pickerStart = 0;
    // The order is radius, x offset, y offset, darkness. The four numbers differ, so a mixed-up
    // order shows.
    ShadowValues shadowAnswer{5, 6, 7, 55};
    // Zero is a real tag, so the pair starts at -1 to tell a dialog that was never called.
    std::pair<int32_t, int32_t> shadowTags{-1, -1};
};

TEST_F(ToolPagesTest, AColourGoesToASelectionOfOnePageAndAlwaysToTheDefaults) {
    const int32_t a = host.Add(ovkBOX, QRect(10, 10, 30, 20));
    const int32_t b = host.Add(ovkBOX, QRect(50, 10, 30, 20));
    const int32_t oval = host.Add(ovkELLIPSE, QRect(10, 60, 30, 20));
    // Mixed: two rectangles and an oval stay as they are.
    store().SelectObject(a);
    store().SelectObject(b);
    store().SelectObject(oval);
    // Red is not the colour of the selected objects, so pickerStart shows that the dialog opens on
    // the swatch's colour and not on the selection's.
    pages->RectColor->SetColor(clRed);
    Click(pages->RectColor);
    EXPECT_EQ(pickerStart, clRed);
    EXPECT_EQ(pages->RectColor->Color(), kPicked);
    for (int32_t h : {a, b, oval})
        EXPECT_EQ(store().GetObjectPenColor(h), clBlack);
    // The defaults record is read through the same getters, with kIEVDefaults in place of an
    // object's handle. A change that reaches only this record does not mark the board as modified.
    EXPECT_EQ(store().GetObjectPenColor(kIEVDefaults), kPicked);
    EXPECT_FALSE(host.modified);

    // Two rectangles: both change.
    store().UnselectObject(oval);
    // A second colour, since the first click already left kPicked in the swatch and in the
    // defaults.
    answer = clBlue;
    Click(pages->RectColor);
    EXPECT_EQ(store().GetObjectPenColor(a), clBlue);
    EXPECT_EQ(store().GetObjectPenColor(b), clBlue);
    EXPECT_EQ(store().GetObjectPenColor(oval), clBlack);
    EXPECT_TRUE(host.modified);

    // A cancelled dialog changes nothing, not even the swatch.
    answer.reset();
    Click(pages->RectColor);
    EXPECT_EQ(pages->RectColor->Color(), clBlue);
    EXPECT_EQ(store().GetObjectPenColor(a), clBlue);
}

TEST_F(ToolPagesTest, BorderWidthOfAFilledShapeSetsThePenStyleAndTheFactor) {
    const int32_t rect = host.Add(ovkBOX, QRect(10, 10, 30, 20), bsSolid);
    store().SelectObject(rect);
    host.penFactor = 2;
    // Setting the value by code runs the same handler as a user's step. Zero is kept as a clear
    // pen style, in the object and in the defaults.
    pages->Rect2Weight->SetValue(0);
    EXPECT_EQ(store().Record(rect)->PenStyle, psClear);
    EXPECT_EQ(store().Defaults().PenStyle, psClear);
    pages->Rect2Weight->SetValue(3);
    // The record holds the control's value times the pen factor: 3 x 2 = 6. Leaving zero also has
    // to bring the solid style back, or the border would stay unseen.
    EXPECT_EQ(store().GetObjectPenWidth(rect), 6);
    EXPECT_EQ(store().Record(rect)->PenStyle, psSolid);
    EXPECT_EQ(store().GetObjectPenWidth(kIEVDefaults), 6);
    // While the board writes into the controls nothing happens.
    host.syncing = true;
    // Without the syncing check this would store 5 x 2 = 10.
    pages->Rect2Weight->SetValue(5);
    EXPECT_EQ(store().GetObjectPenWidth(rect), 6);
}

TEST_F(ToolPagesTest, TextBoxBackgroundMovesTheBorderOutAndBack) {
    const int32_t box = host.Add(ovkMEMO, QRect(10, 10, 40, 30));
    store().SetObjectPenWidth(box, 4);
    store().SelectObject(box);
    // Starting unchecked makes the click switch the background on. The box then grows by the pen
    // width on each side: 40 + 2 x 4 = 48 and 30 + 2 x 4 = 38.
    pages->ChkTextBackground->setChecked(false);
    Click(pages->ChkTextBackground);
    EXPECT_TRUE(pages->ChkTextBackground->isChecked());
    EXPECT_EQ(store().GetObjectWidth(box), 48);
    EXPECT_EQ(store().GetObjectHeight(box), 38);
    EXPECT_EQ(store().GetObjectFillStyle(box), bsSolid);
    // isVisibleTo asks whether the control would show if its page did, so the answer does not
    // depend on the page being on screen.
    EXPECT_TRUE(pages->TextWeight->isVisibleTo(pages->Page(bpTextBox)));
    // A small box does not shrink below 5.
    store().SetObjectWidth(box, 6);
    store().SetObjectHeight(box, 6);
    // Taking 2 x 4 off a side of 6 would leave -2, so both sides stop at 5.
    Click(pages->ChkTextBackground);
    EXPECT_EQ(store().GetObjectWidth(box), 5);
    EXPECT_EQ(store().GetObjectHeight(box), 5);
    EXPECT_EQ(store().GetObjectFillStyle(box), bsClear);
    EXPECT_FALSE(pages->TextWeight->isVisibleTo(pages->Page(bpTextBox)));
}

TEST_F(ToolPagesTest, ShadowBoxKeepsThePencilsGeometryAndResetsTheOthers) {
    struct Case {
        TBoardTool tool;
        int32_t offset;
        double radius;
    };
    host.penFactor = 2;
    // The same check box is clicked each time, and the pressed tool decides: the first two keep
    // the 9s put into the defaults, while btLine gets offsets of 4 and a radius of 6.0 at pen
    // factor 2.
    for (const Case c : {Case{btPolyline, 9, 9.0}, Case{btLMarker, 9, 9.0}, Case{btLine, 4, 6.0}}) {
        SCOPED_TRACE(c.tool);
        // A reference into the store, so the checks after the click read what the handler wrote.
        // With nothing selected, the defaults are where the result shows.
        TIEVSoftShadow& d = store().Defaults().Shadow;
        d = TIEVSoftShadow{};
        d.OffsetX = d.OffsetY = 9;
        d.Radius = 9.0;
        // Set directly, because PressTool would also change the view's draw tool.
        host.pressed = c.tool;
        pages->FreeHandShadow->setChecked(false);
        Click(pages->FreeHandShadow);
        EXPECT_EQ(d.Enabled, 1);
        EXPECT_EQ(d.OffsetX, c.offset);
        EXPECT_EQ(d.OffsetY, c.offset);
        EXPECT_EQ(d.Radius, c.radius);
        EXPECT_TRUE(pages->ShadowButton(bpPencil)->isVisibleTo(pages->Page(bpPencil)));
    }
}

TEST_F(ToolPagesTest, ShadowSettingsGoToTheSelectionAndTheDefaultsWithTheirTags) {
    const int32_t line = host.Add(ovkLINE, QRect(10, 10, 60, 30));
    store().SelectObject(line);
    host.penFactor = 2;
    pages->BntShadowSettingsClick(bpLine);
    EXPECT_EQ(shadowTags, std::make_pair(85, 0));
    // The page keeps the dialog's own numbers. The records get them times the pen factor, 6 x 2 =
    // 12, 7 x 2 = 14 and 5 x 2 = 10, but the darkness of 55 is not scaled.
    EXPECT_EQ(host.shadows[bpLine], shadowAnswer);
    for (int32_t h : {line, kIEVDefaults}) {
        const TIEVSoftShadow* s = store().GetObjectShadow(h);
        EXPECT_EQ(s->OffsetX, 12);
        EXPECT_EQ(s->OffsetY, 14);
        EXPECT_EQ(s->Radius, 10.0);
        EXPECT_EQ(s->Intensity, 55);
    }
    pages->BntShadowSettingsClick(bpEmoji);
    EXPECT_EQ(shadowTags, std::make_pair(0, kShadowResetSmallTag));
}

TEST_F(ToolPagesTest, ACalloutWithoutItsFrameStopsTheChange) {
    // A callout's text box stands for its frame; with the frame gone nothing more changes.
    const int32_t text = host.Add(ovkMEMO, QRect(10, 10, 40, 30));
    // The highlight mark and the group number make this text box part of a callout. No other
    // object has group 7 yet, so the search for a frame fails.
    store().SetObjectHighlight(text, 1);
    store().SetObjectGroupId(text, 7);
    store().SelectObject(text);
    const TColor before = store().GetObjectPenColor(kIEVDefaults);
    Click(pages->CalloutFColor);
    EXPECT_EQ(store().GetObjectPenColor(text), clBlack);
    // Unlike a mixed selection, which still passes the colour to the defaults, a missing frame
    // stops the change before it reaches them.
    EXPECT_EQ(store().GetObjectPenColor(kIEVDefaults), before);
    EXPECT_FALSE(host.modified);

    // With its frame the frame takes the colour.
    TIEVObjectRecord frame = store().Defaults();
    frame.Kind = ovkBITMAP;
    frame.Highlight = 1;
    frame.GroupId = 7;
    frame.X2 = 50;
    frame.Y2 = 50;
    const int32_t f = store().AddObjectFromRecord(frame);
    // The test selected only the text; the frame is reached through the group number 7 they share.
    Click(pages->CalloutFColor);
    EXPECT_EQ(store().GetObjectPenColor(f), kPicked);
    EXPECT_EQ(store().GetObjectPenColor(text), clBlack);
    EXPECT_EQ(store().GetObjectPenColor(kIEVDefaults), kPicked);
}

TEST_F(ToolPagesTest, OpacitySliderAndItsWheel) {
    const int32_t rect = host.Add(ovkBOX, QRect(10, 10, 30, 20));
    store().SelectObject(rect);
    pages->RectTrans->SetPosition(50);
    // The slider counts in percent and the record does not: 50 is stored as 128, and
    // TheSelectionShowsOnItsPage reads 128 back as 50.
    EXPECT_EQ(store().GetObjectOpacity(rect), 128);
    EXPECT_EQ(store().GetObjectOpacity(kIEVDefaults), 128);
    EXPECT_EQ(pages->RectTrans->toolTip(), QStringLiteral("50"));
    // An angle of 120 is one notch of a usual wheel, and it moves the slider by 10, from 50 to 60.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pages->RectTrans, &wheel);
    EXPECT_EQ(pages->RectTrans->Position(), 60);
}

TEST_F(ToolPagesTest, TheEmojiSizeStepSizesTheSelectedEmojiAndTheNext) {
    TIEVObjectRecord r = store().Defaults();
    r.Kind = ovkBITMAP;
    r.EmojiCode = 5;
    r.EmojiSize = 1;
    r.X2 = 40;
    r.Y2 = 40;
    const int32_t emoji = store().AddObjectFromRecord(r);
    store().SelectObject(emoji);
    pages->EmojiSize->setCurrentIndex(2);
    // The handler is called by hand after the index is set, and it reads the step from the
    // control.
    pages->EmojiSizeClick();
    // The expected side is computed from the step, the emoji's code and the object's creation dpi,
    // so the test does not depend on the screen's density.
    const int32_t large = EmojiPixelSize(2, 5, store().GetObjectCreationDpi(emoji));
    EXPECT_EQ(store().GetObjectEmojiSize(emoji), 2);
    EXPECT_EQ(store().GetObjectWidth(emoji), large);
    EXPECT_EQ(store().GetObjectHeight(emoji), large);
    EXPECT_EQ(store().GetObjectEmojiSize(kIEVDefaults), 2);
    EXPECT_TRUE(host.modified);
}

TEST_F(ToolPagesTest, SettingsComeBackUnchangedThroughTheControls) {
    TTextBoardSettings& s = host.settings;
    s.RectColor = 0x102030;
    s.Rect2Weight = 0;
    s.SLineArrow = false;
    s.MarkerTrans = 95;  // a high opacity stays
    s.FreeHandTrans = 5; // too low: reset
    s.EmojiSize = 2;
    s.PTextFontSize = 36;
    // Bit 1 is bold and bit 2 italic, so 3 checks both buttons.
    s.PTextFontStyle = 3;
    s.PTextBorder = 0;
    // The text has the order x, y, radius, darkness, while ShadowValues starts with the radius, so
    // this loads as {6, 4, 5, 70}.
    s.CalloutShadowValue = QStringLiteral("4,5,6,70");
    s.TextChkBackground = false;
    pages->LoadToolSettings();
    // A flag left set would make the handlers ignore the user's later changes.
    EXPECT_FALSE(host.syncing);
    EXPECT_EQ(pages->RectColor->Color(), 0x102030u);
    EXPECT_EQ(pages->MarkerTrans->Position(), 95);
    EXPECT_EQ(pages->FreeHandTrans->Position(), 100);
    EXPECT_EQ(pages->EmojiSize->currentIndex(), 2);
    EXPECT_EQ(pages->PTextFontSize->currentText(), QStringLiteral("36"));
    EXPECT_TRUE(pages->PTextBold->isChecked() && pages->PTextItalic->isChecked());
    EXPECT_FALSE(pages->PTextBColor->isVisibleTo(pages->Page(bpText)));
    EXPECT_EQ(host.shadows[bpCallout], (ShadowValues{6, 4, 5, 70}));
    EXPECT_FALSE(pages->TextWeight->isVisibleTo(pages->Page(bpTextBox)));
    // Loading wrote nothing into the canvas.
    EXPECT_EQ(store().GetObjectPenColor(kIEVDefaults), TIEVObjectRecord().PenColor);

    auto bytes = [](const TTextBoardSettings& settings) {
        TMemoryStream stream;
        WriteTextBoardSettings(stream, settings);
        // QByteArray copies the bytes here, which matters because the stream is gone once the
        // lambda returns.
        return QByteArray(reinterpret_cast<const char*>(stream.Memory()), int(stream.Size()));
    };
    // Taken after the load, because the load replaces the low FreeHandTrans of 5 and the controls
    // give back the corrected value.
    const QByteArray loaded = bytes(s);
    pages->StoreToolSettings();
    EXPECT_EQ(bytes(s), loaded);
}

TEST_F(ToolPagesTest, TheSelectionShowsOnItsPage) {
    host.penFactor = 2;
    const int32_t rect = host.Add(ovkBOX, QRect(10, 10, 30, 20), bsSolid);
    store().SetObjectPenWidth(rect, 6);
    store().SetObjectPenColor(rect, clBlue);
    store().SetObjectFillColor(rect, clYellow);
    store().SetObjectOpacity(rect, 128);
    store().SetObjectStyleText(rect, "Round");
    // The fields set next are the enabled flag, radius, x, y and darkness. The page shows the
    // lengths divided by the pen factor, so 8, 4 and 6 become 4, 2 and 3.
    TIEVSoftShadow* shadow = store().GetObjectShadow(rect);
    *shadow = TIEVSoftShadow{1, 8.0, 4, 6, 60};
    store().SelectObject(rect);
    pages->SyncControlsFromSelection(bpFilledRectangle);
    EXPECT_EQ(pages->Rect2Weight->Value(), 3);
    EXPECT_EQ(pages->Rect2FColor->Color(), clBlue);
    EXPECT_EQ(pages->Rect2BColor->Color(), clYellow);
    EXPECT_EQ(pages->Rect2Trans->Position(), 50);
    EXPECT_TRUE(pages->Rect2RoundCorner->isChecked());
    EXPECT_TRUE(pages->Rect2Shadow->isChecked());
    EXPECT_EQ(host.shadows[bpFilledRectangle], (ShadowValues{4, 2, 3, 60}));
    // Writing the controls changed nothing in the object.
    EXPECT_EQ(store().GetObjectPenWidth(rect), 6);
    EXPECT_EQ(store().GetObjectOpacity(rect), 128);
    EXPECT_FALSE(host.modified);
    // Another page's category does nothing.
    pages->SyncControlsFromSelection(bpOval);
    // The border of 6 would show as 3 here if the rectangle had been written to the oval's page.
    EXPECT_EQ(pages->EllipseWeight->Value(), 1);
}

} // namespace
} // namespace orbipix
