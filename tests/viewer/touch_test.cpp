// Touch on the viewer, from touch events of a registered touch screen: a pinch zooms about the
// fingers' centre, a pan pulled past the picture's edge swipes to the next or previous picture
// (a short pull eases back), a tap toggles the zoom and a double tap full screen, and in full
// screen taps at the edges open the edge panels. The browser back and forward keys step through
// the command table. A pan lifted while moving glides on, slowing. The gestures run on a clock
// the tests move by hand: every timer of theirs fires when the test says the time has come.
#include <cmath>

#include <QDateTime>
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
#include "ui/controls/touchclock.h"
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
        ASSERT_NO_FATAL_FAILURE(StartTimed(Pic(name)));
        QObject::connect(viewer_, &TFImageViewer::CommandRequested,
                         [this](TViewerCommand c) { commands_.push_back(c); });
    }
    // Start, the gestures then timed by the test's clock.
    void StartTimed(const QString& path,
                    const std::function<void(TProgramSettings&)>& settings = {}) {
        ASSERT_NO_FATAL_FAILURE(Start(path, settings));
        viewer_->Touch()->SetClock(clock_);
    }
    // The time moves on by ms, the gestures' timers firing on the way; then what they asked for
    // is carried out.
    void Advance(int ms) {
        clock_.Advance(ms);
        QCoreApplication::processEvents();
    }
    TImagoView& View() { return *viewer_->Imago(); }
    QWidget* Port() { return View().viewport(); }
    QPoint Centre() { return Port()->rect().center(); }
    QPoint PicturePoint(QPoint at) {
        return QPoint(View().ScreenToBitmapX(at.x()), View().ScreenToBitmapY(at.y()));
    }
    // One finger down at from, moved in steps of `step` pixels every `ms` to `to`, lifted there
    // (at once, or after resting there for `rest` ms).
    void Drag(QPoint from, QPoint to, int step = 10, int ms = 10, int rest = 0) {
        QTest::touchEvent(Port(), TouchScreen()).press(0, from);
        const QPoint d = to - from;
        const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / step);
        for (int i = 1; i <= n; ++i) {
            Advance(ms);
            QTest::touchEvent(Port(), TouchScreen()).move(0, from + d * i / n);
        }
        if (rest > 0)
            Advance(rest);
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
    TTouchClock clock_{QDateTime::currentMSecsSinceEpoch()};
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
    // The zoom follows 50 ms after the fingers' last move.
    Advance(49);
    EXPECT_DOUBLE_EQ(View().Zoom(), base);
    Advance(1);
    EXPECT_NE(View().Zoom(), base);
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
    Advance(150);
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
            StartTimed(Pic("s1.bmp"), [&](TProgramSettings& s) { s.SetTouchEffect(effect); }));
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
        Advance(200);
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
    // Lifted while moving and after coming to rest: both swipe, 100 ms after the gesture ends.
    for (const int rest : {0, 200}) {
        SCOPED_TRACE(rest);
        Drag(c, c - QPoint(300, 0), 10, 10, rest);
        Advance(200);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
        EXPECT_EQ(viewer_->Touch()->SwipeDirection(), 2);
        EXPECT_FALSE(viewer_->Touch()->Gliding());
        Drag(c, c + QPoint(300, 0), 10, 10, rest);
        Advance(200);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
        EXPECT_EQ(viewer_->Touch()->SwipeDirection(), 1);
    }

    // A short pull that comes to rest before the lift eases back, 10 pixels every 10 ms from
    // 100 ms after its last move, and steps nowhere.
    QTest::touchEvent(Port(), TouchScreen()).press(0, c);
    for (int x = 5; x <= 30; x += 5) {
        Advance(20);
        QTest::touchEvent(Port(), TouchScreen()).move(0, c - QPoint(x, 0));
    }
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(25, 0));
    Advance(TTouchGlide::kRestMs);
    QTest::touchEvent(Port(), TouchScreen()).release(0, c - QPoint(30, 0));
    EXPECT_FALSE(viewer_->Touch()->Gliding());
    Advance(100 - TTouchGlide::kRestMs - 1);
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(25, 0));
    Advance(1);
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(15, 0));
    Advance(10);
    EXPECT_EQ(viewer_->Touch()->SwipeOffset(), QPoint(5, 0));
    Advance(10);
    EXPECT_TRUE(viewer_->Touch()->SwipeOffset().isNull());
    Advance(500);
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    // No picture before the first: the band the pull leaves is hatched red, and nothing
    // happens.
    StartTimed(Pic("a.bmp"));
    const QPoint m = Centre();
    QTest::touchEvent(Port(), TouchScreen()).press(0, m);
    for (int x = 10; x <= 300; x += 10) {
        Advance(10);
        QTest::touchEvent(Port(), TouchScreen()).move(0, m + QPoint(x, 0));
    }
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
    Advance(3000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
    EXPECT_FALSE(viewer_->Touch()->Gliding());
}

// A picture larger than the view, panned by a finger that lifts while moving, goes on moving the
// same way, a little less at every step, until it stops; a finger that rests before lifting, or
// a finger put down on the gliding picture, stops it where it is.
TEST_F(Touch, APanLiftedWhileMovingGlidesOnSlowing) {
    Open("a.bmp");
    const QPoint c = Centre();
    // A tap: the picture at its size about the tap, larger than the view.
    Tap(c);
    Advance(250);
    ASSERT_DOUBLE_EQ(View().Zoom(), 100);
    const int x0 = View().ViewX(), y0 = View().ViewY();
    int32_t maxX = 0, maxY = 0;
    View().GetViewLimits(maxX, maxY);
    ASSERT_GT(maxX - x0, 400) << "no room to glide";
    // 10 pixels left every 10 ms, then lifted: 1 pixel a millisecond.
    Drag(c, c - QPoint(100, 0), 10, 10);
    ASSERT_TRUE(viewer_->Touch()->Gliding());
    // The first move only marks where the pan starts.
    EXPECT_EQ(View().ViewX(), x0 + 90);
    EXPECT_EQ(View().ViewY(), y0);
    std::vector<int> steps;
    int x = View().ViewX();
    while (viewer_->Touch()->Gliding() && steps.size() < 200) {
        Advance(TTouchGlide::kTickMs);
        steps.push_back(View().ViewX() - x);
        x = View().ViewX();
    }
    EXPECT_FALSE(viewer_->Touch()->Gliding());
    ASSERT_GE(steps.size(), 10u);
    EXPECT_EQ(steps.front(), 16) << "the glide starts at the finger's speed";
    // Slowing: never faster than the step before (but for a pixel of rounding), and clearly
    // slower eight steps on.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i], steps[i - 1] + 1) << "step " << i;
    for (size_t i = 0; i + 8 < steps.size(); ++i)
        if (steps[i] >= 3) {
            EXPECT_LT(steps[i + 8], steps[i]) << "step " << i;
        }
    EXPECT_GT(View().ViewX(), x0 + 200);
    EXPECT_EQ(View().ViewY(), y0);
    const int stopped = View().ViewX();
    Advance(1000);
    EXPECT_EQ(View().ViewX(), stopped);
    EXPECT_TRUE(viewer_->Touch()->SwipeOffset().isNull());

    // Rested before the lift: no glide.
    View().SetViewXY(x0, y0);
    Drag(c, c - QPoint(100, 0), 10, 10, TTouchGlide::kRestMs);
    EXPECT_FALSE(viewer_->Touch()->Gliding());
    Advance(500);
    EXPECT_EQ(View().ViewX(), x0 + 90);

    // Caught: a finger down stops the glide at once.
    View().SetViewXY(x0, y0);
    Drag(c, c - QPoint(100, 0), 10, 10);
    Advance(3 * TTouchGlide::kTickMs);
    ASSERT_TRUE(viewer_->Touch()->Gliding());
    QTest::touchEvent(Port(), TouchScreen()).press(0, c);
    EXPECT_FALSE(viewer_->Touch()->Gliding());
    const int caught = View().ViewX();
    EXPECT_GT(caught, x0 + 90);
    Advance(500);
    EXPECT_EQ(View().ViewX(), caught);
    QTest::touchEvent(Port(), TouchScreen()).release(0, c);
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
    Advance(249);
    EXPECT_DOUBLE_EQ(View().Zoom(), fit);
    Advance(1);
    EXPECT_DOUBLE_EQ(View().Zoom(), 100);
    EXPECT_LE((PicturePoint(at) - under).manhattanLength(), 2);

    Open("a.bmp");
    form_->Commands().SetHandler(TViewerCommand::ToggleFullScreen, {});
    Tap(at);
    Tap(at);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 1);
    Advance(400);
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
    const QSize port = Port()->size();
    Tap(QPoint(port.width() / 2, 20));
    Advance(250);
    EXPECT_TRUE(mode->IsEdgePanelShown(1));
    EXPECT_FALSE(mode->IsEdgePanelShown(3));
    Tap(QPoint(port.width() - 20, port.height() / 2));
    Advance(250);
    EXPECT_TRUE(mode->IsEdgePanelShown(3));
    EXPECT_FALSE(mode->IsEdgePanelShown(1));
    EXPECT_TRUE(viewer_->InfoPanel()->isVisible());
    // The next touch hides them first; a tap in the middle then does not zoom (a panel was just
    // hidden).
    const double zoom = View().Zoom();
    const QRect info = viewer_->InfoPanel()->geometry();
    Tap(QPoint(info.left() / 2, port.height() / 2));
    EXPECT_FALSE(mode->IsEdgePanelShown(3));
    Advance(400);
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
