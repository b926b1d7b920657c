// The board window by real mouse and keys: tools and their pages, drawing, the way out with and
// without work to lose, keys on the selection, zoom and its caption, pictures, the clipboard.
#include <algorithm>

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "boardtest.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

using test::BoardTest;

// Drives a shown board with synthesised clicks, drags and key presses, then reads the outcome from
// the object store, the view, the settings, the memo and the target picture. A test that needs
// another start deletes the board and calls Open again; target, memo, snapshots and settings
// folder belong to the fixture, so what one board leaves there is found by the next. The fixture's
// answer and pictureFile take the place of dialogs and have to be set before the action that asks.
// Pixels are read from a grab of the viewport, so picture points go through At first, and pending
// repaints or timers are let run before a check.
QColor CanvasPixel(TDrawBoard& board, QPoint at) {
    return board.ImagoV->viewport()->grab().toImage().pixelColor(at);
}

// The table checks page and tool separately because the tool alone does not tell the buttons
// apart: both rectangles and the marker draw with dtBox, and the line and the text button share
// dtLine.
TEST_F(BoardTest, ToolButtonsShowTheirPageAndTheSelectionShowsItsOwn) {
    EXPECT_EQ(VisiblePage(), bpReady);
    const struct {
        const char* Button;
        int32_t Page;
        uint16_t Tool;
    } cases[] = {
        {"BntRectangle1", bpRectangle, dtBox},
        {"BntRectangle2", bpFilledRectangle, dtBox},
        {"BntEllipse2", bpFilledOval, dtEllipse},
        {"BntMarker", bpHighlighter, dtBox},
        {"BntPolyline", bpPencil, dtPolyline},
        {"BntLMarker", bpLineHighlighter, dtPolyline},
        {"BntLine", bpLine, dtLine},
        {"BntText", bpText, dtLine},
        {"BntTextBox", bpTextBox, dtTextBox},
        {"BntSelect", bpReady, dtSelect},
    };
    // The order of the rows matters: BntSelect comes last, so the loop leaves the select tool in
    // force, which the selection part below depends on. Click asserts inside a helper, and such a
    // failure ends just the helper, hence the ASSERT_NO_FATAL_FAILURE around it.
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Click(c.Button));
        EXPECT_EQ(VisiblePage(), c.Page) << c.Button;
        EXPECT_EQ(store().GetDrawTool(), c.Tool) << c.Button;
    }
    // With the select tool the page follows the selection within the timer's period.
    const int32_t box = AddObject(ovkBOX, QRect(10, 10, 20, 20));
    const int32_t oval = AddObject(ovkELLIPSE, QRect(40, 10, 20, 20));
    store().SelectObject(oval);
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisiblePage() == bpOval; }, 2000));
    // Selecting adds to the selection, so the oval stays selected beside the box and no single
    // page fits both.
    store().SelectObject(box); // mixed kinds
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisiblePage() == bpReady; }, 2000));
}

// The settings are written before the tool is pressed, so that the values are in place when the
// tool and its page are set up. The shadow is off to leave plain colours for the pixel checks at
// the end.
TEST_F(BoardTest, AFilledRectangleDrawnByMouseTakesThePageValuesAndTheToolStays) {
    board->Settings->Rect2FColor = clBlue;
    board->Settings->Rect2BColor = RGBColor(0, 200, 0);
    board->Settings->Rect2Shadow = false;
    ASSERT_NO_FATAL_FAILURE(Click("BntRectangle2"));
    Drag(QPoint(20, 15), QPoint(70, 60));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t hobj = store().GetObjectFromIndex(0);
    EXPECT_EQ(store().GetObjectKind(hobj), ovkBOX);
    // The kind is ovkBOX for an outlined rectangle as well; the category is what tells that this
    // one is filled.
    EXPECT_EQ(ObjectCategory(store(), hobj), bpFilledRectangle);
    EXPECT_EQ(store().GetObjectPenColor(hobj), clBlue);
    EXPECT_EQ(store().GetObjectFillColor(hobj), RGBColor(0, 200, 0));
    EXPECT_NEAR(store().GetObjectLeft(hobj), 20, 1);
    // Both ends of the drag belong to the shape: 20 to 70 is 70 - 20 + 1 = 51 pixels. The
    // tolerance allows for rounding between screen and picture points.
    EXPECT_NEAR(store().GetObjectWidth(hobj), 51, 2);
    // The rectangle tool stays for the next shape; the board has work to lose now.
    EXPECT_TRUE(board->ToolButton[btRectangle2]->isChecked());
    EXPECT_EQ(store().GetDrawTool(), dtBox);
    EXPECT_TRUE(board->HasChanges());
    // Seen on the canvas: the fill inside, the picture outside.
    QCoreApplication::processEvents(); // the repaint asked for
    // The point (45, 40) lies inside the drawn 20..70 by 15..60. The point (100, 80) lies outside
    // it, in the bottom-right quadrant, where the test picture is grey 210.
    EXPECT_EQ(CanvasPixel(*board, At(45, 40)), QColor(0, 200, 0));
    EXPECT_EQ(CanvasPixel(*board, At(100, 80)), QColor(210, 210, 210));
}

TEST_F(BoardTest, EveryWayOutAsksOnlyWhenWorkWouldBeLost) {
    // Nothing drawn: Esc closes without a question.
    QTest::keyClick(board->ImagoV, Qt::Key_Escape);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(board->isVisible());

    const struct {
        const char* Way;
        std::function<void(TDrawBoard&)> Leave;
    } ways[] = {
        {"Esc", [](TDrawBoard& b) { QTest::keyClick(b.ImagoV, Qt::Key_Escape); }},
        {"Cancel", [](TDrawBoard& b) { QTest::mouseClick(b.BntCancel, Qt::LeftButton); }},
        {"close box", [](TDrawBoard& b) { b.close(); }},
    };
    // Each round needs a new board, because the one before it ends up closed: by the Esc above for
    // the first round, by the accepted question for the others. The object is put straight into
    // the store, without a tool, and still counts as work to lose.
    for (const auto& way : ways) {
        delete board.data();
        ASSERT_NO_FATAL_FAILURE(Open());
        AddObject(ovkBOX, QRect(5, 5, 30, 30));
        questions.clear();
        answer = false;
        way.Leave(*board);
        // Comparing the whole list checks the text and also that the question was put exactly
        // once. With the answer no, the board has to stay open, so the same board can be left
        // again below with the answer yes.
        EXPECT_EQ(questions, QStringList{TDrawBoard::S01}) << way.Way;
        EXPECT_TRUE(board->isVisible()) << way.Way;
        answer = true;
        way.Leave(*board);
        EXPECT_FALSE(board->isVisible()) << way.Way;
        EXPECT_FALSE(board->Applied) << way.Way;
        // Leaving with the answer yes throws the work away: the dialog ends as rejected and
        // nothing counts as applied.
        EXPECT_EQ(board->result(), QDialog::Rejected) << way.Way;
    }
}

TEST_F(BoardTest, ArrowKeysMoveOrResizeTheSelectionAndScrollWithout) {
    const int32_t box = AddObject(ovkBOX, QRect(10, 10, 20, 20));
    store().SelectObject(box);
    // Cleared after the set-up, so that the flag checked below can come from the keys alone.
    board->Modified = false;
    canvas().setFocus();
    // Right moves the left edge from 10 to 11, and Down moves the top from 10 to 11; Ctrl does not
    // change the one-pixel step here.
    QTest::keyClick(board->ImagoV, Qt::Key_Right);
    QTest::keyClick(board->ImagoV, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(store().GetObjectLeft(box), 11);
    EXPECT_EQ(store().GetObjectTop(box), 11);
    // With Shift the arrow sizes instead of moving: Left takes the width from 20 to 19, and the
    // left edge is still 11 when it is read again below. With Alt the same key has to change
    // neither position nor size.
    QTest::keyClick(board->ImagoV, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(store().GetObjectWidth(box), 19);
    EXPECT_TRUE(board->Modified);
    QTest::keyClick(board->ImagoV, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(store().GetObjectLeft(box), 11);
    EXPECT_EQ(store().GetObjectWidth(box), 19);

    // Nothing selected: the canvas scrolls (at a zoom where it can).
    store().UnselectAllObjects();
    // At 1000 % the 120 x 90 picture takes 1200 x 900 screen pixels, more than the 900 x 600
    // board, so there is room to scroll. Starting from view position 0 makes any step to the right
    // show as a positive ViewX.
    board->SetBoardZoom(1000);
    canvas().SetViewXY(0, 0);
    QTest::keyClick(board->ImagoV, Qt::Key_Right);
    EXPECT_GT(canvas().ViewX(), 0);
    EXPECT_EQ(store().GetObjectLeft(box), 11);
}

TEST_F(BoardTest, DeletingACalloutFrameDeletesItsText) {
    const int32_t keep = AddObject(ovkBOX, QRect(0, 0, 5, 5));
    // Just the frame is selected. Its text box is found through the group id 3 they share, so one
    // Delete removes two of the three objects, and the box outside the group is left.
    store().SelectObject(AddCallout(3).first);
    canvas().setFocus();
    QTest::keyClick(board->ImagoV, Qt::Key_Delete);
    ASSERT_EQ(store().ObjectCount(), 1);
    EXPECT_EQ(store().GetObjectFromIndex(0), keep);
}

TEST_F(BoardTest, ZoomStepsShowInTheCaption) {
    // 120 x 90 is 10800 pixels or 0.0108 megapixels, shown with two decimals as 0.01. The number
    // is formatted by the locale because the decimal separator differs between systems.
    EXPECT_EQ(board->windowTitle(),
              QStringLiteral("Draw Board  -  picture.png  (120 x 90 = %1MP)    100%")
                  .arg(QLocale().toString(0.01, 'f', 2)));
    canvas().setFocus();
    QTest::keyClick(board->ImagoV, Qt::Key_Equal);
    // One key step doubles 100 to 200, and the button's step goes back to 100. The zoom is rounded
    // before the comparison, so a small fraction in it does not matter.
    EXPECT_EQ(std::lround(canvas().Zoom()), 200);
    EXPECT_TRUE(board->windowTitle().endsWith(QStringLiteral("  200%")));
    QTest::mouseClick(board->BntZoomOut, Qt::LeftButton);
    EXPECT_EQ(std::lround(canvas().Zoom()), 100);
    EXPECT_TRUE(board->windowTitle().endsWith(QStringLiteral("  100%")));
}

TEST_F(BoardTest, WatermarkPicturesAndTheirCommands) {
    QImage tiny(2, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    // The fixture's ChoosePicture returns this path, so the file has to exist before the button is
    // clicked.
    pictureFile = folder.filePath(QStringLiteral("tiny.png"));
    ASSERT_TRUE(tiny.save(pictureFile));
    ASSERT_NO_FATAL_FAILURE(Click("BntWatermark"));
    EXPECT_EQ(store().GetDrawTool(), dtPicture);
    EXPECT_EQ(VisiblePage(), bpWatermark);
    // A picture narrower than 3 pixels is placed 50 wide and high.
    EXPECT_EQ(store().GetObjectWidth(kIEVDefaults), 50);
    EXPECT_EQ(store().GetObjectHeight(kIEVDefaults), 50);

    // Cancelled: back to the select tool.
    pictureFile.clear();
    // The empty path is what the board gets from a file dialog that was cancelled.
    ASSERT_NO_FATAL_FAILURE(Click("BntWatermark"));
    EXPECT_EQ(store().GetDrawTool(), dtSelect);
    EXPECT_TRUE(board->ToolButton[btSelect]->isChecked());

    // Rotating a 40 x 20 picture turns its frame about the centre; flipping keeps the frame.
    TIEVObjectRecord r;
    r.Kind = ovkBITMAP;
    // The right and bottom edges are inclusive: 10..49 is 40 wide and 10..29 is 20 high.
    r.X1 = 10, r.Y1 = 10, r.X2 = 49, r.Y2 = 29;
    const int32_t hobj = store().AddObjectFromRecord(r);
    TIEBitmap picture;
    picture.Allocate(4, 2, ie24RGB);
    picture.Fill(0);
    picture.Row<TRGB>(0)[0] = TRGB{0, 0, 255};
    store().SetObjectBitmap(hobj, &picture);
    // The twin gets the same bitmap as the first object, so that a turn written into a shared
    // picture would show in it. Its size and its top-left pixel are compared at the end.
    const int32_t twin = store().AddObjectFromRecord(r);
    store().SetObjectBitmap(twin, &picture);
    store().SelectObject(hobj);
    canvas().setFocus();
    // The frame's centre is (10 + 40 / 2, 10 + 20 / 2) = (30, 20). Turned to 20 x 40 about that
    // point, its left is 30 - 10 = 20 and its top is 20 - 20 = 0. The bitmap itself goes from 4 x
    // 2 to 2 x 4.
    QTest::keyClick(board->ImagoV, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(store().GetObjectWidth(hobj), 20);
    EXPECT_EQ(store().GetObjectHeight(hobj), 40);
    EXPECT_EQ(store().GetObjectLeft(hobj), 20);
    EXPECT_EQ(store().GetObjectTop(hobj), 0);
    EXPECT_EQ(store().GetObjectBitmap(hobj)->Width(), 2);
    EXPECT_EQ(store().GetObjectBitmap(hobj)->Height(), 4);
    QTest::keyClick(board->ImagoV, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(store().GetObjectWidth(hobj), 20);
    // Another object of the same picture (one shared entry) keeps its own.
    EXPECT_EQ(store().GetObjectBitmap(twin)->Width(), 4);
    EXPECT_EQ(store().GetObjectBitmap(twin)->Row<TRGB>(0)[0], (TRGB{0, 0, 255}));
    // Actual size: the picture's own.
    QTest::keyClick(board->ImagoV, Qt::Key_A);
    // The picture was turned before, so its own size is now 2 x 4 and no longer 4 x 2.
    EXPECT_EQ(store().GetObjectWidth(hobj), 2);
    EXPECT_EQ(store().GetObjectHeight(hobj), 4);
}

TEST_F(BoardTest, FlipAndRotateTurnTheSelectedPictureAndLeaveOtherObjects) {
    // A 4 x 2 picture, blue in its top-left pixel, in a 40 x 20 frame at (10, 10).
    struct Case {
        Qt::Key Key;
        QSize Picture;
        // Where the blue pixel lies afterwards, in the coordinates of the turned picture. The
        // other pixels have to be black.
        QPoint Blue;
        QRect Frame;
    };
    // The blue pixel starts at (0, 0) of 4 x 2. A horizontal flip sends it to x = 4 - 1 = 3, a
    // vertical one to y = 2 - 1 = 1. A turn to the left puts the top-left corner at the bottom
    // left, (0, 3) in the 2 x 4 result, and a turn to the right puts it at the top right, (1, 0).
    // Since the four places differ, no command can pass for another.
    const Case cases[] = {
        {Qt::Key_H, QSize(4, 2), QPoint(3, 0), QRect(10, 10, 40, 20)},
        {Qt::Key_V, QSize(4, 2), QPoint(0, 1), QRect(10, 10, 40, 20)},
        {Qt::Key_L, QSize(2, 4), QPoint(0, 3), QRect(20, 0, 20, 40)},
        {Qt::Key_R, QSize(2, 4), QPoint(1, 0), QRect(20, 0, 20, 40)},
    };
    for (const Case& c : cases) {
        // Adds the key's name to a failure, which otherwise would not tell the rounds apart.
        SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
        store().RemoveAllObjects();
        TIEVObjectRecord r;
        r.Kind = ovkBITMAP;
        r.X1 = 10, r.Y1 = 10, r.X2 = 49, r.Y2 = 29;
        const int32_t hobj = store().AddObjectFromRecord(r);
        TIEBitmap picture;
        picture.Allocate(4, 2, ie24RGB);
        picture.Fill(0);
        picture.Row<TRGB>(0)[0] = TRGB{0, 0, 255};
        store().SetObjectBitmap(hobj, &picture);
        const int32_t box = AddObject(ovkBOX, QRect(60, 50, 20, 10));
        store().SelectObject(hobj);
        canvas().setFocus();
        QTest::keyClick(board->ImagoV, c.Key, Qt::ControlModifier | Qt::AltModifier);

        TIEBitmap* turned = store().GetObjectBitmap(hobj);
        ASSERT_NE(turned, nullptr);
        // Fatal, because the pixel loop runs over the turned size and the expected blue point
        // makes sense just for the expected size.
        ASSERT_EQ(QSize(turned->Width(), turned->Height()), c.Picture);
        for (int32_t y = 0; y < turned->Height(); ++y)
            for (int32_t x = 0; x < turned->Width(); ++x)
                EXPECT_EQ(turned->Row<TRGB>(y)[x],
                          QPoint(x, y) == c.Blue ? (TRGB{0, 0, 255}) : (TRGB{0, 0, 0}))
                    << x << "," << y;
        EXPECT_EQ(QRect(store().GetObjectLeft(hobj), store().GetObjectTop(hobj),
                        store().GetObjectWidth(hobj), store().GetObjectHeight(hobj)),
                  c.Frame);
        EXPECT_TRUE(board->Modified);
        // The other object stays where it was, as it was.
        EXPECT_EQ(QRect(store().GetObjectLeft(box), store().GetObjectTop(box),
                        store().GetObjectWidth(box), store().GetObjectHeight(box)),
                  QRect(60, 50, 20, 10));

        // With both selected, or on a callout's frame, the keys do nothing.
        board->Modified = false;
        // The picture is still selected, so this makes a selection of two objects.
        store().SelectObject(box);
        QTest::keyClick(board->ImagoV, c.Key, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(
            QSize(store().GetObjectBitmap(hobj)->Width(), store().GetObjectBitmap(hobj)->Height()),
            c.Picture);
        store().UnselectAllObjects();
        // Highlight 1 together with a group id turns the picture into a callout's frame, as
        // AddCallout builds it. The record is changed directly while the object is unselected, and
        // the object is then selected alone.
        store().Record(hobj)->Highlight = 1;
        store().Record(hobj)->GroupId = 7;
        store().SelectObject(hobj);
        QTest::keyClick(board->ImagoV, c.Key, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(
            QSize(store().GetObjectBitmap(hobj)->Width(), store().GetObjectBitmap(hobj)->Height()),
            c.Picture);
        // The size checks show an unwanted quarter turn, which would swap the sides, but a flip
        // keeps the size. For the H and V rounds it is this flag that tells that nothing was done.
        EXPECT_FALSE(board->Modified);
    }
}

TEST_F(BoardTest, OpacitySliderChangesTheSelectionAndTheNextObject) {
    const int32_t box = AddObject(ovkBOX, QRect(10, 10, 20, 20));
    const int32_t other = AddObject(ovkBOX, QRect(50, 10, 20, 20));
    store().SelectObject(box);
    board->Modified = false;
    // The slider counts in percent, the store in 0..255: 50 % of 255 is 127.5, kept as 128, while
    // the settings hold the 50 itself. The handle kIEVDefaults stands for the values the next
    // object starts with, so one move changes the selected box and what comes after it, but not
    // the other box.
    board->OpacitySlider[bpRectangle]->SetPosition(50);
    EXPECT_EQ(store().GetObjectOpacity(box), 128);
    EXPECT_EQ(store().GetObjectOpacity(other), 255);
    EXPECT_EQ(store().GetObjectOpacity(kIEVDefaults), 128);
    EXPECT_EQ(board->Settings->RectTrans, 50);
    EXPECT_TRUE(board->Modified);
    // Nothing selected: only what comes next.
    store().UnselectAllObjects();
    board->OpacitySlider[bpRectangle]->SetPosition(20);
    EXPECT_EQ(store().GetObjectOpacity(box), 128);
    // 20 % of 255 is 51. The box keeps its 128 because it is no longer selected.
    EXPECT_EQ(store().GetObjectOpacity(kIEVDefaults), 51);
}

// The memo remembers the zoom and the view of the copy. A paste at the same zoom follows the
// scrolling since then; a paste at another zoom goes to the middle of what is visible.
TEST_F(BoardTest, PasteLandsWhereTheCopyWasSeenOrInTheMiddle) {
    board->SetBoardZoom(1000);
    const int32_t box = AddObject(ovkBOX, QRect(20, 20, 10, 10));
    store().SelectObject(box);
    canvas().SetViewXY(0, 0);
    canvas().setFocus();
    QTest::keyClick(board->ImagoV, Qt::Key_C, Qt::ControlModifier);
    ASSERT_GT(memo.LastCopySize, 0);
    EXPECT_EQ(memo.LastCopyZoom, 1000);
    // Scrolled right by 300 screen pixels (30 picture pixels at 1000 %).
    canvas().SetViewXY(300, 0);
    // Fatal, because the expected position below counts on the full scroll: a view stopped short
    // of 300 would shift the pasted object.
    ASSERT_EQ(canvas().ViewX(), 300);
    QTest::keyClick(board->ImagoV, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(store().ObjectCount(), 2);
    // A paste replaces the selection, so the first selected object is the new one and not the box
    // that was copied.
    const int32_t pasted = store().SelectedObject(0);
    EXPECT_NE(pasted, box);
    // The box was at 20, the view has moved by 300 / 10 = 30 picture pixels, and a paste adds 10
    // more, giving 60. Downwards there was no scrolling, so the top is 20 + 10 = 30.
    EXPECT_EQ(store().GetObjectLeft(pasted), 20 + 30 + 10);
    EXPECT_EQ(store().GetObjectTop(pasted), 20 + 10);

    // At another zoom: centred on the canvas.
    board->SetBoardZoom(200);
    QTest::keyClick(board->ImagoV, Qt::Key_V, Qt::ControlModifier);
    const int32_t centred = store().SelectedObject(0);
    // The middle of the visible area is turned back into picture coordinates. Halving whole
    // numbers can lose a half on either side, hence the tolerance of 1.
    const int32_t cx = canvas().ScreenToBitmapX(canvas().GetViewWidth() / 2);
    const int32_t cy = canvas().ScreenToBitmapY(canvas().GetViewHeight() / 2);
    EXPECT_NEAR(store().GetObjectLeft(centred) + store().GetObjectWidth(centred) / 2, cx, 1);
    EXPECT_NEAR(store().GetObjectTop(centred) + store().GetObjectHeight(centred) / 2, cy, 1);

    // Cut takes the pasted object away and remembers this zoom.
    board->Modified = false;
    QTest::keyClick(board->ImagoV, Qt::Key_X, Qt::ControlModifier);
    // The second paste had made it three objects. The cut takes away the selected one and also
    // acts as a copy, which is why the memo now holds 200 instead of 1000.
    EXPECT_EQ(store().ObjectCount(), 2);
    EXPECT_EQ(memo.LastCopyZoom, 200);
    EXPECT_TRUE(board->Modified);
    // With nothing selected a cut does nothing.
    QTest::keyClick(board->ImagoV, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(store().ObjectCount(), 2);
}

TEST_F(BoardTest, PastedCalloutsGetANewGroupId) {
    const int32_t t = AddCallout(3).second;
    // A value away from the callout's own group 3, so that a new id (10 + 1 = 11) cannot be
    // mistaken for the old one. If the copies kept 3, they would be in one group with the
    // original, and group members are moved and deleted together.
    memo.GroupIdCounter = 10;
    store().SelectObject(t); // the text alone: the frame travels with it
    board->Copy1Click();
    board->Paste1Click();
    ASSERT_EQ(store().ObjectCount(), 4);
    // Selecting the text alone still gives two pasted objects, and both halves have to get the
    // same new id to remain one callout.
    ASSERT_EQ(store().SelectedCount(), 2);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(store().GetObjectGroupId(store().SelectedObject(i)), 11);
    EXPECT_EQ(memo.GroupIdCounter, 11);
}

// Pen and fill have the same colour and the shadow is off, so the merged pixel can be compared
// exactly.
TEST_F(BoardTest, OKMergesAndAReopeningBringsTheObjectsBackEditable) {
    board->Settings->Rect2BColor = RGBColor(0, 200, 0);
    board->Settings->Rect2FColor = RGBColor(0, 200, 0);
    board->Settings->Rect2Shadow = false;
    ASSERT_NO_FATAL_FAILURE(Click("BntRectangle2"));
    Drag(QPoint(20, 15), QPoint(70, 60));
    ASSERT_EQ(store().ObjectCount(), 1);
    QTest::mouseClick(board->BntOK, Qt::LeftButton);
    EXPECT_FALSE(board->isVisible());
    EXPECT_TRUE(board->Applied);
    EXPECT_TRUE(questions.isEmpty());
    // Rows are addressed by y first: this is the point (45, 40), inside the drawn rectangle. The
    // point (100, 80) checked next is outside and has to keep the picture's colour.
    const TRGB merged = target->GetIEBitmap()->Row<TRGB>(40)[45];
    EXPECT_EQ(merged, (TRGB{0, 200, 0}));
    EXPECT_EQ(target->GetIEBitmap()->Row<TRGB>(80)[100], test::BoardPictureAt(100, 80));
    // The snapshot list belongs to the fixture and outlives the board. The second board gets the
    // picture before the merge and the objects from it, so going on without an entry would be
    // pointless.
    ASSERT_EQ(snapshots.Count(), 1);

    // Opened again: the picture as it was before, the box back as an object, nothing to lose.
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(canvas().GetIEBitmap()->Row<TRGB>(40)[45], test::BoardPictureAt(45, 40));
    // The objects can arrive after Open has returned, so the test waits for them. Bringing them
    // back must not count as a change, or the Esc below would ask a question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().ObjectCount() == 1; }, 2000));
    EXPECT_FALSE(board->Modified);
    QTest::keyClick(board->ImagoV, Qt::Key_Escape);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(board->isVisible());
}

TEST_F(BoardTest, TheCalloutToolPlacesAFrameThatTakesATextBoxAlong) {
    // A shape of 40 x 30: a dark outline around a white inside, transparent outside; its text
    // area is 10 % .. 90 % of the frame both ways.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Callout")));
    QImage shape(40, 30, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 38; ++x)
            shape.setPixel(x, y, (x < 4 || x > 35 || y < 4 || y > 25) ? 0xFF000000 : 0xFFFFFFFF);
    // The digits that end the file name give the text area in percent: 10, 10, 90, 90.
    ASSERT_TRUE(shape.save(folder.filePath(QStringLiteral("Callout/box10109090.png"))));
    // The fixture's first board was opened before the folder existed, so a new one is opened now
    // that the shape is in place.
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    board->Settings->CalloutFColor = clBlue;

    ASSERT_NO_FATAL_FAILURE(Click("BntCallout"));
    ASSERT_EQ(board->CalloutList->count(), 1);
    EXPECT_EQ(board->CalloutList->currentRow(), 0);
    EXPECT_EQ(store().GetDrawTool(), dtPicture);
    EXPECT_EQ(VisiblePage(), bpCallout);
    const TIEVObjectRecord& d = store().Defaults();
    EXPECT_EQ(d.Highlight, 1);
    // The style text carries the shape's file name without its extension, behind the prefix 000.
    EXPECT_EQ(d.StyleText, QByteArray("000box10109090"));
    EXPECT_EQ(d.PenColor, clBlue);
    ASSERT_NE(store().GetObjectBitmap(kIEVDefaults), nullptr);
    EXPECT_EQ(store().GetObjectBitmap(kIEVDefaults)->Width(), 40);

    Drag(QPoint(10, 10), QPoint(89, 69));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t frame = store().GetObjectFromIndex(0);
    EXPECT_EQ(ObjectCategory(store(), frame), bpCallout);
    // Called directly, so the test does not depend on when the board itself would add the text
    // box. The call also puts the frame into the text's group, under the memo's current counter.
    const int32_t text = board->AddCalloutTextBox(frame);
    ASSERT_GE(text, 0);
    EXPECT_EQ(store().GetObjectGroupId(text), memo.GroupIdCounter);
    EXPECT_EQ(store().GetObjectGroupId(frame), memo.GroupIdCounter);
    EXPECT_EQ(ObjectCategory(store(), text), bpCallout);

    // Keys move the frame and its text box with it.
    store().UnselectAllObjects();
    store().SelectObject(frame);
    const int32_t textLeft = store().GetObjectLeft(text);
    // The frame alone is selected; the text box follows by 3 because it is in the same group.
    board->MoveSelection(3, 0);
    EXPECT_EQ(store().GetObjectLeft(text), textLeft + 3);
}

TEST_F(BoardTest, ClosingSavesTheToolSettings) {
    // Cancel still saves: the slider's value is a setting of the tool, not part of the drawing.
    // The file is read back through the same folders that Open gives the board.
    board->OpacitySlider[bpLine]->SetPosition(40);
    QTest::mouseClick(board->BntCancel, Qt::LeftButton);
    const TBoardSettingsFolders folders{folder.path() + QLatin1Char('/'),
                                        folder.path() + QLatin1Char('/'), QString()};
    EXPECT_EQ(LoadTextBoardSettingsFile(folders)->SLineTrans, 40);
}

// The ink of a text (dark, but not the caret's pure black) inside a box, and the colour at a
// point of the box away from the text.
struct TextLook {
    // The smallest rectangle around the ink pixels, in viewport coordinates; empty when there are
    // none.
    QRect Ink;
    QColor At;
};

// A pixel counts as ink when its brightest channel is below 120, so the white background (255) and
// the green one (200) stay out. Uniting each pixel with an empty start rectangle grows it to the
// bounds of the text.
TextLook LookOf(const QImage& shot, QRect inside, QPoint probe) {
    TextLook look{QRect(), shot.pixelColor(probe)};
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 120 && c != QColor(Qt::black))
                look.Ink |= QRect(x, y, 1, 1);
        }
    return look;
}

TEST_F(BoardTest, ATextBoxLooksTheSameWhileTypedIntoAsWhenDrawn) {
    // A box with its white background alone, and a clear box over a green rectangle.
    struct Case {
        bool background;
        QColor under;
    };
    for (const Case c : {Case{true, Qt::white}, Case{false, QColor(0, 200, 0)}}) {
        SCOPED_TRACE(c.background);
        store().RemoveAllObjects();
        if (!c.background) {
            // The green rectangle reaches across 40..110 by 55..88, so it lies under the probe
            // point (90, 68) and shows there through the clear box.
            const int32_t rect = AddObject(ovkBOX, QRect(QPoint(40, 55), QPoint(110, 88)));
            store().SetObjectFillStyle(rect, bsSolid);
            store().SetObjectFillColor(rect, RGBColor(0, 200, 0));
            store().SetObjectPenColor(rect, RGBColor(0, 200, 0));
        }
        board->Settings->TextChkBackground = c.background;
        board->Settings->TextShadow = false;
        // Going through the select tool makes the next click a change of tool in both rounds, with
        // the settings above already written.
        ASSERT_NO_FATAL_FAILURE(Click("BntSelect"));
        ASSERT_NO_FATAL_FAILURE(Click("BntTextBox"));
        Drag(QPoint(15, 15), QPoint(105, 80));
        // The text box's in-place editor, over the canvas.
        QWidget* editor = nullptr;
        // The editor is looked up by its class name among the viewport's children, as the test has
        // no access to its type. The inherits check needs the name with its namespace.
        for (QWidget* w : viewport()->findChildren<QWidget*>())
            if (w->inherits("orbipix::TIETextControl"))
                editor = w;
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }, 2000));
        QTest::keyClicks(editor, QStringLiteral("Hi"));

        // The box is drawn over 15..105 by 15..80. Staying 8 pixels inside it on each side keeps
        // its edge out of the ink search.
        const QRect inside(At(23, 23), At(97, 72));
        const QPoint probe = At(90, 68);
        QCoreApplication::processEvents();
        const TextLook typing = LookOf(viewport()->grab().toImage(), inside, probe);
        // Sent to the editor, Esc ends the typing and keeps the text, which the canvas then draws
        // itself for the second picture.
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_FALSE(editor->isVisible());
        QCoreApplication::processEvents();
        const TextLook drawn = LookOf(viewport()->grab().toImage(), inside, probe);

        // Without this, two pictures with no text found would compare as equal.
        ASSERT_FALSE(drawn.Ink.isEmpty());
        EXPECT_EQ(drawn.At, c.under);
        EXPECT_EQ(typing.At, drawn.At);
        // The text where it will stay (centred in the box), give or take a pixel of drawing.
        EXPECT_NEAR(typing.Ink.top(), drawn.Ink.top(), 1);
        EXPECT_NEAR(typing.Ink.bottom(), drawn.Ink.bottom(), 1);
        EXPECT_NEAR(typing.Ink.left(), drawn.Ink.left(), 1);
        EXPECT_NEAR(typing.Ink.right(), drawn.Ink.right(), 1);
    }
}

} // namespace
} // namespace orbipix
