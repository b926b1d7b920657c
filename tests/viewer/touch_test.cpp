// Touch on the viewer, from touch events of a registered touch screen: a pinch zooms about the
// fingers' centre, a pan pulled past the picture's edge swipes to the next or previous picture
// (a short pull eases back), a tap toggles the zoom and a double tap full screen, and in full
// screen taps at the edges open the edge panels. The browser back and forward keys step through
// the command table.
#include <cmath>

#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/commandtable.h"
#include "app/fullscreen.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/ietransitioneffects.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewer/touch/viewertouch.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

QPointingDevice* TouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

class Touch : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        // Larger than the offscreen window: opened fitted.
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            ASSERT_TRUE(test::WriteSolidBmp(Pic(name), 2000, 1500, Qt::gray));
    }
    void Open(const char* name) {
        ASSERT_NO_FATAL_FAILURE(Start(Pic(name)));
        QObject::connect(viewer_, &TFImageViewer::CommandRequested,
                         [this](TViewerCommand c) { commands_.push_back(c); });
    }
    TImagoView& View() { return *viewer_->Imago(); }
    QWidget* Port() { return View().viewport(); }
    QPoint Centre() { return Port()->rect().center(); }
    QPoint PicturePoint(QPoint at) {
        return QPoint(View().ScreenToBitmapX(at.x()), View().ScreenToBitmapY(at.y()));
    }
    // One finger down at from, moved in steps of `step` pixels to `to`, lifted there.
    void Drag(QPoint from, QPoint to, int step = 10) {
        QTest::touchEvent(Port(), TouchScreen()).press(0, from);
        const QPoint d = to - from;
        const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / step);
        for (int i = 1; i <= n; ++i)
            QTest::touchEvent(Port(), TouchScreen()).move(0, from + d * i / n);
        QTest::touchEvent(Port(), TouchScreen()).release(0, to);
    }
    void Tap(QPoint at) {
        QTest::touchEvent(Port(), TouchScreen()).press(0, at);
        QTest::touchEvent(Port(), TouchScreen()).release(0, at);
    }
    int Count(TViewerCommand c) const {
        return int(std::count(commands_.begin(), commands_.end(), c));
    }
    std::vector<TViewerCommand> commands_;
};

// Two fingers spread from 100 to 190 pixels apart about a point left of the middle: the zoom
// follows their distance (with the pinch's 10 % lead) and the picture's point under the centre
// stays there.
TEST_F(Touch, PinchZoomsAboutTheFingersCentre) {
    Open("a.bmp");
    const double base = View().Zoom();
    const QPoint centre = Centre() - QPoint(120, 40);
    const QPoint under = PicturePoint(centre);
    QTest::touchEvent(Port(), TouchScreen())
        .press(0, centre - QPoint(50, 0))
        .press(1, centre + QPoint(50, 0));
    for (int half = 55; half <= 95; half += 5)
        QTest::touchEvent(Port(), TouchScreen())
            .move(0, centre - QPoint(half, 0))
            .move(1, centre + QPoint(half, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().Zoom() != base; }, 2000));
    QTest::touchEvent(Port(), TouchScreen())
        .release(0, centre - QPoint(95, 0))
        .release(1, centre + QPoint(95, 0));
    // The pinch started at 110 pixels apart (the first two-finger move).
    EXPECT_NEAR(View().Zoom(), 190.0 / 110 * base * 1.1, 0.01);
    // The picture's point under the centre is still there (to a screen pixel).
    EXPECT_LE(std::abs(View().BitmapToScreenX(under.x()) - centre.x()), 2);
    EXPECT_LE(std::abs(View().BitmapToScreenY(under.y()) - centre.y()), 2);
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));

    // A jump of the fingers' distance starts again instead of zooming by it: the zoom asked for
    // by the step before the jump is dropped too.
    const double zoomed = View().Zoom();
    QTest::touchEvent(Port(), TouchScreen())
        .press(0, centre - QPoint(20, 0))
        .press(1, centre + QPoint(20, 0));
    for (const int half : {22, 23, 50})
        QTest::touchEvent(Port(), TouchScreen())
            .move(0, centre - QPoint(half, 0))
            .move(1, centre + QPoint(half, 0));
    QTest::touchEvent(Port(), TouchScreen())
        .release(0, centre - QPoint(50, 0))
        .release(1, centre + QPoint(50, 0));
    QTest::qWait(150);
    EXPECT_DOUBLE_EQ(View().Zoom(), zoomed);
}

// A fitted picture pulled 300 pixels left swipes forward, 300 right swipes back; a pull short of
// the limit eases back without a step.
// The picture a swipe asks for arrives with the effect the settings offer, seen frame by frame:
// a fade through blends of the two, a fly-in with both side by side; none without an effect.
TEST_F(Touch, ASwipedPictureArrivesWithTheTouchEffect) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("s1.bmp"), 2000, 1500, Qt::red));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("s2.bmp"), 2000, 1500, Qt::blue));
    for (const int effect : {0, 1, 2, 3}) {
        SCOPED_TRACE(effect);
        ASSERT_NO_FATAL_FAILURE(
            Start(Pic("s1.bmp"), [&](TProgramSettings& s) { s.SetTouchEffect(effect); }));
        auto* engine = dynamic_cast<TIETransitionEffects*>(View().TransitionEngine());
        ASSERT_NE(engine, nullptr);
        // Each frame as the window shows it, read once it is on screen.
        std::vector<QImage> frames;
        engine->OnFrameShown = [&](double) {
            QMetaObject::invokeMethod(
                Port(), [&] { frames.push_back(Port()->grab().toImage()); }, Qt::QueuedConnection);
        };
        const QPoint c = Centre();
        Drag(c, c - QPoint(300, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Name() == QStringLiteral("s2.bmp"); }, 5000));
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !View().IsTransitionRunning(); }, 5000));
        QCoreApplication::processEvents();
        engine->OnFrameShown = {};
        // Along the middle row: pixels of the old picture, of the new, and blends of both.
        bool blend = false, sideBySide = false;
        for (const QImage& f : frames) {
            int red = 0, blue = 0;
            for (int x = 0; x < f.width(); ++x) {
                const QColor p = f.pixelColor(x, f.height() / 2);
                red += p.red() > 200 && p.blue() < 40;
                blue += p.blue() > 200 && p.red() < 40;
                blend = blend || (p.red() > 40 && p.blue() > 40 && p.green() < 40);
            }
            sideBySide = sideBySide || (red > 20 && blue > 20);
        }
        EXPECT_EQ(frames.empty(), effect == 0) << frames.size();
        EXPECT_EQ(blend, effect == 1);
        EXPECT_EQ(sideBySide, effect >= 2);
        // In the end the new picture alone.
        const QImage last = Port()->grab().toImage();
        EXPECT_EQ(last.pixelColor(last.width() / 2, last.height() / 2), QColor(Qt::blue));
    }
}

TEST_F(Touch, PanPastTheEdgeSwipesAndAShortPullEasesBack) {
    Open("b.bmp");
    const QPoint c = Centre();
    Drag(c, c - QPoint(300, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Name() == QStringLiteral("c.bmp"); }, 2000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->Touch()->SwipeDirection(), 2);
    Drag(c, c + QPoint(300, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Name() == QStringLiteral("b.bmp"); }, 2000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->Touch()->SwipeDirection(), 1);

    QTest::touchEvent(Port(), TouchScreen()).press(0, c);
    for (int x = 5; x <= 30; x += 5)
        QTest::touchEvent(Port(), TouchScreen()).move(0, c - QPoint(x, 0));
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(25, 0));
    QTest::touchEvent(Port(), TouchScreen()).release(0, c - QPoint(30, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer_->Touch()->SwipeOffset().isNull(); }, 2000));
    QTest::qWait(150);
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // No picture before the first: the band the pull leaves is hatched red, and nothing
    // happens.
    Start(Pic("a.bmp"));
    const QPoint m = Centre();
    QTest::touchEvent(Port(), TouchScreen()).press(0, m);
    for (int x = 10; x <= 300; x += 10)
        QTest::touchEvent(Port(), TouchScreen()).move(0, m + QPoint(x, 0));
    const int limit = std::min(50, Port()->width() / 8);
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(-limit, 0));
    const QImage shown = Port()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto redIn = [&](int x0, int x1) {
        int red = 0;
        for (int x = x0; x < x1; ++x)
            red += shown.pixel(x, shown.height() / 2) == qRgb(255, 0, 0);
        return red;
    };
    EXPECT_GT(redIn(0, limit), 3);
    EXPECT_EQ(redIn(limit, shown.width()), 0);
    QTest::touchEvent(Port(), TouchScreen()).release(0, m + QPoint(300, 0));
    QTest::qWait(250);
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
}

// A tap toggles the zoom 250 ms later about the tap; a double tap toggles full screen and no zoom
// toggle follows.
TEST_F(Touch, TapTogglesTheZoomAndDoubleTapFullScreen) {
    Open("a.bmp");
    const double fit = View().Zoom();
    const QPoint at = Centre() + QPoint(60, 30);
    const QPoint under = PicturePoint(at);
    Tap(at);
    EXPECT_DOUBLE_EQ(View().Zoom(), fit);
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().Zoom() == 100; }, 2000));
    EXPECT_LE((PicturePoint(at) - under).manhattanLength(), 2);

    Open("a.bmp");
    form_->Commands().SetHandler(TViewerCommand::ToggleFullScreen, {});
    Tap(at);
    Tap(at);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 1);
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(View().Zoom(), fit);
}

// In full screen a tap near the top opens the menu panel, one at the right edge the information
// panel (the menu panel closing), and the next touch closes them.
TEST_F(Touch, EdgeTapsInFullScreenOpenTheEdgePanels) {
    Open("a.bmp");
    TFullScreenMode* mode = FullScreenModeOf(*form_);
    ASSERT_NE(mode, nullptr);
    // The first full screen's hint box would take the touches in the middle.
    form_->Settings()->SetFirstTimeInFullScreen(false);
    mode->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->IsFullScreen && Port()->isVisible(); }, 5000));
    ASSERT_TRUE(Settle());
    QTest::qWait(100);
    const QSize port = Port()->size();
    Tap(QPoint(port.width() / 2, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mode->IsEdgePanelShown(1); }, 2000));
    EXPECT_FALSE(mode->IsEdgePanelShown(3));
    Tap(QPoint(port.width() - 20, port.height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mode->IsEdgePanelShown(3); }, 2000));
    EXPECT_FALSE(mode->IsEdgePanelShown(1));
    EXPECT_TRUE(viewer_->InfoPanel()->isVisible());
    // The next touch hides them first; a tap in the middle then does not zoom (a panel was just
    // hidden).
    const double zoom = View().Zoom();
    const QRect info = viewer_->InfoPanel()->geometry();
    Tap(QPoint(info.left() / 2, port.height() / 2));
    EXPECT_FALSE(mode->IsEdgePanelShown(3));
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(View().Zoom(), zoom);
    mode->ToggleFullScreen();
}

// The browser keys step through the command table: without its handlers they do nothing.
TEST_F(Touch, BrowserKeysStepThroughTheCommandTable) {
    Open("b.bmp");
    QTest::keyClick(&View(), Qt::Key_Forward);
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
    QTest::keyClick(&View(), Qt::Key_Back);
    QTest::keyClick(&View(), Qt::Key_Back);
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
    EXPECT_EQ(Count(TViewerCommand::BrowserBackward), 2);
    form_->Commands().SetHandler(TViewerCommand::BrowserForward, {});
    QTest::keyClick(&View(), Qt::Key_Forward);
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
}

} // namespace
} // namespace orbipix
