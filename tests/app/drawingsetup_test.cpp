// The drawing board from the viewer: the D key opens it over the shown picture, a box drawn
// with the mouse and OK put the box into the viewer's picture with one undo step; Cancel
// leaves the picture as it was.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/drawingsetup.h"
#include "app/mform.h"
#include "drawing/board/drawboard.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/view/imagoview.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// Tests the drawing board from both of its entrances: the viewer's D key, and the opener handed to
// the scanner. The viewer tests draw a box with real mouse events, close the board with OK or
// Cancel, and then compare single pixels inside and outside the box along with the undo state. The
// scanner test works on a page of its own and has to queue its actions first, because the opener
// returns only when the board is closed.
class DrawCommand : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        ASSERT_TRUE(test::BlockPicture(120, 80).save(Pic("a.bmp"), "BMP"));
        ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
    }
    // Null once the board is gone, which the tests use as the sign that closing has finished.
    TDrawBoard* Board() { return form_->findChild<TDrawBoard*>(); }
    // Opens the board by the key and draws a green filled box over picture points 30..69 x
    // 20..49 with the mouse.
    void OpenAndDraw() {
        // The user's tool settings: a green filled rectangle without a shadow.
        const auto slash = [](const QString& f) {
            // Ends a folder with exactly one slash and leaves an empty one empty: "/a" becomes
            // "/a/", while "/a/" stays as it is.
            return f.isEmpty() || f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
        };
        const TBoardSettingsFolders folders{slash(form_->ProgramFolder),
                                            slash(form_->SettingsFolder),
                                            slash(form_->LocalSettingsFolder)};
        TTextBoardSettings tools;
        tools.Rect2BColor = RGBColor(0, 200, 0);
        tools.Rect2FColor = RGBColor(0, 200, 0);
        tools.Rect2Shadow = false;
        // Saved before the key press, so the file is in place by the time the board opens.
        ASSERT_TRUE(SaveTextBoardSettingsFile(folders, tools));
        viewer_->Imago()->setFocus();
        QTest::keyClick(viewer_->Imago(), Qt::Key_D);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Board() && Board()->isVisible(); }, 5000));
        TDrawBoard& b = *Board();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
        QTest::mouseClick(b.ToolButton[btRectangle2], Qt::LeftButton);
        TImagoVect& canvas = *b.ImagoV;
        // Picture points are converted to view coordinates, so the drag covers the same pixels
        // whatever zoom the board opened with.
        const QPoint from(canvas.BitmapToScreenX(30), canvas.BitmapToScreenY(20));
        const QPoint to(canvas.BitmapToScreenX(69), canvas.BitmapToScreenY(49));
        QTest::mousePress(canvas.viewport(), Qt::LeftButton, {}, from);
        // Moves in quarters of the way, the last one (i = 4) landing exactly on the end point.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(canvas.viewport(), from + (to - from) * i / 4);
        QTest::mouseRelease(canvas.viewport(), Qt::LeftButton, {}, to);
        ASSERT_EQ(canvas.Store().ObjectCount(), 1);
    }
    // Takes picture coordinates, not screen ones, and returns a QColor so that callers need not
    // care about the byte order of TRGB.
    QColor ViewerPixel(int x, int y) {
        TIEBitmap* bitmap = viewer_->Imago()->IEBitmap();
        const TRGB p = bitmap->Row<TRGB>(y)[x];
        return QColor(p.r, p.g, p.b);
    }
};

TEST_F(DrawCommand, ABoxDrawnOnTheBoardLandsInTheViewersPictureOnOK) {
    // Point (100, 70) lies outside the box of 30..69 x 20..49, so it must keep this colour; (50,
    // 35) lies inside and must turn green.
    const QColor outside = ViewerPixel(100, 70);
    ASSERT_NO_FATAL_FAILURE(OpenAndDraw());
    QTest::mouseClick(Board()->BntOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board() == nullptr; }, 5000));
    EXPECT_EQ(ViewerPixel(50, 35), QColor(0, 200, 0));
    EXPECT_EQ(ViewerPixel(100, 70), outside);
    EXPECT_EQ(viewer_->Imago()->ImageWidth(), 120);
    EXPECT_TRUE(viewer_->CanUndo());
}

TEST_F(DrawCommand, CancelAsksAndLeavesThePictureAsItWas) {
    // Read before drawing, at a point the box will cover, so a box that reached the picture
    // despite Cancel would show.
    const QColor inside = ViewerPixel(50, 35);
    ASSERT_NO_FATAL_FAILURE(OpenAndDraw());
    // The question is a real message box here: answer it with Yes.
    QString asked;
    QTimer answer;
    // Polls every 10 ms and is started before the click, so the question is answered even while
    // the click is still waiting inside the message box's loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
            }
    });
    answer.start(10);
    QTest::mouseClick(Board()->BntCancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board() == nullptr; }, 5000));
    EXPECT_EQ(asked, TDrawBoard::S01);
    EXPECT_EQ(ViewerPixel(50, 35), inside);
    EXPECT_FALSE(viewer_->CanUndo());
}

TEST_F(DrawCommand, TheScannerBoardsOpenerWaitsAndTellsWhetherThePageChanged) {
    TImagoView page;
    page.GetIEBitmap()->Allocate(60, 40, ie24RGB);
    page.GetIEBitmap()->Fill(0xFFFFFF);
    const auto open = ScannerDrawingBoardOpener(*form_);
    ASSERT_TRUE(bool(open));
    // Inside the board's own loop: a box drawn over the page, then OK (or Cancel).
    const auto drawThen = [&](QPushButton* TDrawBoard::*button) {
        // Queued before the opener is called, as nothing after that call runs until the board
        // closes. The button is captured by value because drawThen has returned, and its parameter
        // is gone, by the time the timer fires.
        QTimer::singleShot(0, [&, button] {
            TDrawBoard* b = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // The board is looked for among the top-level windows; a window of another
                    // type makes the cast null, so b is set for good only when a visible board is
                    // found.
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if ((b = qobject_cast<TDrawBoard*>(w)) && b->isVisible())
                            return true;
                    return false;
                },
                5000));
            EXPECT_TRUE(b->windowTitle().startsWith(QStringLiteral("Draw Board  -    (60 x 40")))
                << "title: [" << b->windowTitle().toStdString() << "]";
            // The box goes straight into the object store, without the mouse or the saved tool
            // settings. It spans 10..29 x 10..19 of the 60 x 40 page, so (20, 15) is covered and
            // (50, 35) stays white.
            b->ImagoV->Store().AddObjectFromRecord([] {
                TIEVObjectRecord r;
                r.Kind = ovkBOX;
                r.X1 = 10, r.Y1 = 10, r.X2 = 29, r.Y2 = 19;
                r.BrushStyle = bsSolid;
                r.BrushColor = RGBColor(200, 0, 0);
                r.PenColor = RGBColor(200, 0, 0);
                return r;
            }());
            // The pointer to member picks the button on whichever board was found.
            QTest::mouseClick(b->*button, Qt::LeftButton);
        });
    };
    drawThen(&TDrawBoard::BntOK);
    EXPECT_TRUE(open(form_.get(), page));
    const TRGB inside = page.GetIEBitmap()->Row<TRGB>(15)[20];
    // TRGB lists blue first, so {0, 0, 200} is the box's red of 200.
    EXPECT_EQ(inside, (TRGB{0, 0, 200}));
    EXPECT_EQ(page.GetIEBitmap()->Row<TRGB>(35)[50], (TRGB{255, 255, 255}));
}

} // namespace
} // namespace orbipix
