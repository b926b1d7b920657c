// A tool window shown over the main window: its owner is the window the viewer is shown in, the
// main window knows a modal window is open while it is, and closing it resets the zoom mouse
// modes and gives the program its own pointers back.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/commandtable.h"
#include "app/editingsetup.h"
#include "app/fullscreen.h"
#include "imaging/view/imagoview.h"
#include "viewer/viewercursors.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class ToolLaunch : public test::ViewerFrameTest {};

TEST_F(ToolLaunch, TheShownWindowOwnsItAndClosingItPutsPointersAndZoomModesBack) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 60, 40, Qt::red));
    Start(Pic("a.bmp"));
    form_->Settings()->SetFirstTimeInFullScreen(false);
    TFullScreenMode* mode = FullScreenModeOf(*form_);
    ASSERT_NE(mode, nullptr);
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        if (fullScreen) {
            mode->ToggleFullScreen();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return form_->IsFullScreen && viewer_->Imago()->isVisible(); }, 5000));
        }
        QPointer<QDialog> window = new QDialog(form_.get());
        OpenModal(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWidget* expected = fullScreen ? static_cast<QWidget*>(mode->FullScreenWindow())
                                       : static_cast<QWidget*>(form_.get());
        EXPECT_EQ(window->parentWidget(), expected);
        EXPECT_TRUE(form_->IsModalDialogOpen);
        // The window puts a pointer of its own under one of the program's numbers, and the view
        // is left in the zoom mode.
        IERegisterCursor(crMyOpenHand, QCursor(Qt::CrossCursor));
        viewer_->Imago()->SetMouseInteract(miZoom);
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
        EXPECT_FALSE(form_->IsModalDialogOpen);
        EXPECT_EQ(IECursor(crMyOpenHand).shape(), Qt::BitmapCursor);
        EXPECT_EQ(viewer_->Imago()->MouseInteract(), 0u);
    }
    mode->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->IsFullScreen; }, 5000));

    // The About window, shown and closed with Esc, also gives the pointers back.
    QTimer::singleShot(0, [] {
        IERegisterCursor(crMyOpenHand, QCursor(Qt::CrossCursor));
        if (QWidget* about = QApplication::activeModalWidget())
            QTest::keyClick(about, Qt::Key_Escape);
    });
    form_->Commands().Run(TViewerCommand::About);
    EXPECT_EQ(IECursor(crMyOpenHand).shape(), Qt::BitmapCursor);
}

} // namespace
} // namespace orbipix
