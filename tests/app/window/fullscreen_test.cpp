// Full screen on an X server: entered and left by the keys and the menu panel's button, the
// window's geometry, and the pixels the screen shows.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/fullscreen.h"
#include "app/mform.h"
#include "common/widgets/widemessagedialog.h"
#include "imaging/view/imagoview.h"
#include "viewer/infopanel.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

// A picture whose left and right halves differ (a mirrored picture shows).
bool WritePicture(const QString& path, int w, int h, QColor left, QColor right) {
    // BMP is stored without loss, so a colour written here can be compared exactly with a pixel
    // grabbed from the screen. The result is false when the file can't be saved, and the callers
    // assert on it.
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, x < w / 2 ? left : right);
    return image.save(path, "BMP");
}

// The fixture for full screen on a live display. Showing, activating, focusing and painting a
// window finish some time after the call that asks for them, so the helpers poll for up to five
// seconds instead of checking once.
class FullScreen : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so on another platform plugin
        // the test fails here with this hint and not later on a grabbed pixel.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "this test needs a real X server (run it under xvfb-run)";
        // The two pictures exercise both ways to fit. On a 1920x1080 screen a.bmp is limited by
        // its width (scale 0.8, 1920x960) and b.bmp by its height (scale 0.675, 540x1080).
        ASSERT_TRUE(
            WritePicture(Pic("a.bmp"), 2400, 1200, QColor(220, 30, 30), QColor(30, 30, 220)));
        ASSERT_TRUE(
            WritePicture(Pic("b.bmp"), 800, 1600, QColor(30, 200, 30), QColor(240, 240, 30)));
    }
    // Given to Start to change the settings. Without it the first full screen opens a message
    // window, which the hint test below looks for.
    static void NoHint(TProgramSettings& s) { s.SetFirstTimeInFullScreen(false); }
    // What the X server shows at a point of the screen.
    static QColor ScreenAt(QPoint global) {
        // Pending paint events are handled first, or the grab could show the screen as it was
        // before the last change.
        QCoreApplication::processEvents();
        // Window 0 stands for the whole screen, so other windows lying over the viewer are in the
        // grab too.
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
        // A failed grab gives an invalid colour, which equals no valid one, so a caller that waits
        // for a colour simply tries again.
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    }
    // Checks that the picture (larger than the screen) is fitted to the whole screen and its
    // halves show on it.
    void ExpectShownFitted(QColor left, QColor right, int w, int h) {
        TImagoView* view = viewer_->Imago();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The viewport excludes scroll bars, so its size can equal the screen only when none take
        // up room.
        const QRect port(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        EXPECT_EQ(port, screen) << "the view fills the monitor, without scroll bars";
        // The picture's corners go through the view's own zoom and scroll, then to screen
        // coordinates. For a.bmp fitted to 1920x1080 they should lie 1920 apart across and 960
        // down.
        const QPoint tl = view->viewport()->mapToGlobal(
            QPoint(view->BitmapToScreenX(0), view->BitmapToScreenY(0)));
        // (w, h) is one past the last pixel, so br - tl is the full shown size. The one pixel of
        // tolerance below allows for rounding in the scaling.
        const QPoint br = view->viewport()->mapToGlobal(
            QPoint(view->BitmapToScreenX(w), view->BitmapToScreenY(h)));
        // Fitted: one side fills the screen.
        EXPECT_TRUE(std::abs(br.y() - tl.y() - screen.height()) <= 1 ||
                    std::abs(br.x() - tl.x() - screen.width()) <= 1)
            << tl.x() << "," << tl.y() << " " << br.x() << "," << br.y();
        const int midY = (tl.y() + br.y()) / 2;
        // The samples are taken a quarter and three quarters of the way across, far from the
        // middle seam where scaling may blend the two colours. For a picture 1920 wide they are at
        // 480 and 1440 from its left edge.
        const QPoint leftHalf(tl.x() + (br.x() - tl.x()) / 4, midY);
        // Only the first sample waits for the paint. Once the left colour is there, the right half
        // is read straight away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAt(leftHalf) == left; }, 5000))
            << ScreenAt(leftHalf).name().toStdString();
        EXPECT_EQ(ScreenAt({tl.x() + 3 * (br.x() - tl.x()) / 4, midY}), right);
        // A strip beside the picture exists only when the height limits the fit. Centred on 1920
        // pixels, b.bmp at 540 wide leaves 690 on the left, sampled at 345; a.bmp fills the width
        // and skips this.
        if (tl.x() > 4) {
            EXPECT_EQ(ScreenAt({tl.x() / 2, midY}), QColor(Qt::black)) << "FullBKColor beside it";
        }
    }
    // Null while the program is windowed, which WaitWindowed relies on. The tests ask again each
    // time and don't keep the pointer across a switch.
    TFullScreeWin* Window() const { return FullScreenModeOf(*form_)->FullScreenWindow(); }
    bool WaitFullScreen() {
        return QTest::qWaitFor(
            [this] {
                // Window() is tested first because it may still be null. Focus must have reached
                // the view as well, since the tests send their next key to the focus widget.
                return Window() && Window()->isVisible() && Window()->isActiveWindow() &&
                       viewer_->Imago()->hasFocus();
            },
            5000);
    }
    bool WaitWindowed() {
        return QTest::qWaitFor(
            [this] {
                // The full-screen window must be gone, not just hidden, before the main window
                // counts as restored.
                return !Window() && form_->isVisible() && form_->isActiveWindow() &&
                       viewer_->Imago()->hasFocus();
            },
            5000);
    }
};

// Goes through full screen three times, leaving by a different key each time, and checks that the
// main window returns to the same place.
TEST_F(FullScreen, EnterAndFAndEscapeSwitchAndTheWindowComesBackInPlace) {
    // An ASSERT inside Start returns only from Start. This wrapper carries the failure over and
    // stops the test.
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp"), NoHint));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->setGeometry(100, 120, 700, 500);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    // The place comes back from the display server before it is taken as the windowed one.
    const QRect placed(100, 120, 700, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->geometry() == placed; }, 5000));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The display must be started with this screen size; the worked sizes of the test pictures
    // depend on it.
    ASSERT_EQ(screen.size(), QSize(1920, 1080));

    // Each round enters with Return and must end windowed on a.bmp, because the next round starts
    // from that state.
    for (Qt::Key leave : {Qt::Key_Return, Qt::Key_F, Qt::Key_Escape}) {
        SCOPED_TRACE(leave);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(WaitFullScreen());
        EXPECT_TRUE(form_->IsFullScreen);
        EXPECT_FALSE(form_->isVisible());
        EXPECT_TRUE(Window()->windowFlags() & Qt::FramelessWindowHint);
        // The frameless window's frame equals its contents, so it can match the monitor exactly.
        // The geometry is waited for as the display server may report it late.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Window()->frameGeometry() == screen; }, 5000));
        // The viewer's frame moves between the two windows and is not made twice, so viewer_ stays
        // usable across the switch.
        EXPECT_EQ(viewer_->Frame()->window(), Window());
        ExpectShownFitted(QColor(220, 30, 30), QColor(30, 30, 220), 2400, 1200);

        // Stepping works in full screen, and the next picture is fitted too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // The name tells that the step was taken; ExpectShownFitted then waits for the pixels.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("b.bmp"); }, 5000));
        ExpectShownFitted(QColor(30, 200, 30), QColor(240, 240, 30), 800, 1600);
        // Back to a.bmp, so that the next round's first check finds the red and blue picture.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("a.bmp"); }, 5000));

        QTest::keyClick(QApplication::focusWidget(), leave);
        ASSERT_TRUE(WaitWindowed());
        EXPECT_FALSE(form_->IsFullScreen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form_->geometry() == placed; }, 5000));
        EXPECT_EQ(viewer_->Frame()->window(), form_.get());
        // The view must have been laid out again in the main window and not have kept its
        // full-screen width.
        EXPECT_LT(viewer_->Imago()->viewport()->width(), screen.width());
    }
}

// Moves the pointer to the screen's edges and back to bring out and hide the two panels, then
// leaves by the panel's button.
TEST_F(FullScreen, MenuPanelAtTheTopEdgeAndItsExitButton) {
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp"), NoHint));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // The menus of the main window's bar show in the panel.
    form_->menuBar()->setNativeMenuBar(false);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
    ASSERT_TRUE(WaitFullScreen());
    QWidget* panel = Window()->MenuPanel();
    EXPECT_FALSE(panel->isVisible());
    QWidget* port = viewer_->Imago()->viewport();
    // The pointer first rests well below the edge, so that the next move is a real arrival at the
    // top with the panel still hidden.
    QTest::mouseMove(port, QPoint(port->width() / 2, 200));
    QTest::mouseMove(port, QPoint(port->width() / 2, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(panel->width(), Window()->width());
    // The bars are compared by the texts of their menus, in order.
    QStringList shown, bar;
    for (QAction* a : Window()->MenuBar()->actions())
        shown << a->text();
    for (QAction* a : form_->menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(shown, bar);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), QStringLiteral("File"));
    // The panel shows over the picture on the screen.
    auto* exit = panel->findChild<QToolButton*>(QStringLiteral("BntExit"));
    ASSERT_NE(exit, nullptr);
    // a.bmp is fitted 960 high on a 1080 screen, so black is expected above it. A colour other
    // than black here means the panel itself is on the screen.
    const QPoint panelMiddle = panel->mapToGlobal(QPoint(panel->width() / 2, panel->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAt(panelMiddle) != QColor(Qt::black); }, 5000))
        << ScreenAt(panelMiddle).name().toStdString();

    QTest::mouseMove(port, QPoint(port->width() / 2, 500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));
    // Near the left corner this time: the panel must answer along the top edge, not just at its
    // middle.
    QTest::mouseMove(port, QPoint(10, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));

    // The information panel comes from the right edge, centred, and goes when the pointer
    // leaves the edge.
    QWidget* info = FullScreenModeOf(*form_)->EdgeInfoPanel();
    ASSERT_NE(info, nullptr);
    // The middle of the view is away from both edges, so the menu panel goes and the information
    // panel must still be hidden.
    QTest::mouseMove(port, QPoint(port->width() / 2, port->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));
    EXPECT_FALSE(info->isVisible());
    QTest::mouseMove(port, QPoint(port->width() - 2, port->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->isVisible(); }, 5000));
    EXPECT_EQ(info->window(), Window());
    // QRect::right() is left + width - 1, so a panel flush with the edge ends at the window's
    // width less one.
    EXPECT_EQ(info->geometry().right(), Window()->width() - 1);
    // One pixel of tolerance, because halving an odd height rounds.
    EXPECT_NEAR(info->geometry().center().y(), Window()->height() / 2, 1);
    QTest::mouseMove(port, QPoint(port->width() / 2, port->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->isVisible(); }, 5000));

    // The button can be clicked only while its panel shows, so the panel is brought out once more.
    QTest::mouseMove(port, QPoint(10, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(WaitWindowed());
    EXPECT_NE(info->window(), Window()) << "the panel went home with the windowed view";
}

// The information panel over the photo: drawn on its own background, a long name shortened
// inside the panel (whole in its hint), the EXIF captions whole.
TEST_F(FullScreen, TheInformationPanelReadsWholeOverThePhoto) {
    const char* longName =
        "a holiday photograph whose name is far longer than the panel is wide.bmp";
    // Both halves are the same red, so wherever the panel lies, a photo showing through would be
    // red.
    ASSERT_TRUE(WritePicture(Pic(longName), 2400, 1200, QColor(220, 30, 30), QColor(220, 30, 30)));
    ASSERT_NO_FATAL_FAILURE(Start(Pic(longName), NoHint));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
    ASSERT_TRUE(WaitFullScreen());
    QWidget* port = viewer_->Imago()->viewport();
    QWidget* info = FullScreenModeOf(*form_)->EdgeInfoPanel();
    ASSERT_NE(info, nullptr);
    QTest::mouseMove(port, QPoint(port->width() / 2, port->height() / 2));
    // Coming from the middle to the right edge is what brings the panel out.
    QTest::mouseMove(port, QPoint(port->width() - 2, port->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));

    // Between the labels of the File Information block the screen shows the panel, not the
    // red photo behind it.
    auto* title = info->findChild<QLabel*>(QStringLiteral("Info_Title"));
    auto* name = info->findChild<QLabel*>(QStringLiteral("Info_FileName"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(name, nullptr);
    // The application's colours, not the full-screen window's black: dark text stays readable.
    const QColor background = QApplication::palette().color(QPalette::Window);
    // Were the application's background black as well, the pixel checks below could not tell it
    // from the full-screen window's own.
    ASSERT_NE(background, QColor(Qt::black));
    EXPECT_EQ(info->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
    // Sampled near the label's top right corner, where its text is not expected to reach.
    const QPoint besideTitle = title->mapToGlobal(QPoint(title->width() - 2, 1));
    const QPoint panelTop = info->mapToGlobal(QPoint(1, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAt(panelTop) == background; }, 5000))
        << ScreenAt(panelTop).name().toStdString();
    EXPECT_EQ(ScreenAt(besideTitle), background) << ScreenAt(besideTitle).name().toStdString();

    // The long name stays inside the panel, shortened, the whole of it in the hint.
    EXPECT_EQ(name->text(), QString::fromUtf8(longName));
    // The label's right edge, in the panel's coordinates, must not pass the panel's own.
    EXPECT_LE(name->mapTo(info, QPoint(name->width(), 0)).x(), info->width());
    // The hint may be set after the panel is shown, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->toolTip() == name->text(); }, 5000));
    EXPECT_LE(info->width(), 400) << "the panel keeps its width";

    // Every EXIF caption fits its column.
    QTableWidget* grid = viewer_->InfoPanel()->Grid();
    // Qt's styles keep the focus frame margin plus one pixel free on each side of an item's text,
    // hence twice that sum. A column with less room than text and margin would cut the caption.
    const int margin =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString caption = grid->item(row, 0)->text();
        EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance(caption) + margin)
            << caption.toStdString();
    }
    EXPECT_GE(grid->columnWidth(1), 80) << "the values keep room";
}

TEST_F(FullScreen, AStartWithAPathOpensInFullScreenAndEscapeEndsIt) {
    // Set before Start, so that the program opens straight into full screen.
    FullScreenStart = true;
    ASSERT_NO_FATAL_FAILURE(Start(Pic("b.bmp"), NoHint));
    ASSERT_TRUE(WaitFullScreen());
    EXPECT_FALSE(form_->isVisible()) << "no main window before full screen";
    EXPECT_EQ(Window()->frameGeometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    ExpectShownFitted(QColor(30, 200, 30), QColor(240, 240, 30), 800, 1600);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // After such a start Escape ends the program, where in the first test it only returned to the
    // main window. IsReady going false is the sign of that end.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form_->IsReady; }, 5000)) << "the program ends";
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(Window(), nullptr);
}

// The first full screen's hint names the edges' windows with this desktop's words.
TEST_F(FullScreen, TheFirstFullScreenHintNamesTheDesktopsTaskbar) {
    // Started without NoHint, so the first-time setting is left alone and the hint appears.
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    TTntMessageForm* hint = nullptr;
    // The hint is searched for among the top-level windows, since the test has no pointer to it.
    // WaitFullScreen is not used here, as the message window may hold the focus that it waits for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<TTntMessageForm*>(w); box && box->isVisible())
                    hint = box;
            return hint != nullptr;
        },
        5000));
    const QString text = hint->MessageText();
    // Only the end of the message is compared, so the wording before it may change without
    // breaking the test.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Bottom Left / Bottom Right:  Desktop Taskbar")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Windows")));
}

TEST_F(FullScreen, AStartWithAPathAndExitFullScreenShowsTheMainWindow) {
    FullScreenStart = true;
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp"), NoHint));
    ASSERT_TRUE(WaitFullScreen());
    // Enter, like "Exit Full Screen", always goes to the windowed view.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitWindowed());
    // Still ready: unlike Escape after the same start, Enter keeps the program running.
    EXPECT_TRUE(form_->IsReady);
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
}

} // namespace
} // namespace orbipix
