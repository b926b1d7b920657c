// The view's transition engine on a shown view: the old picture gives way to the new one with
// the clock, the window shows each step, and the view paints normally again at the end or when
// the transition is aborted.
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "imaging/view/ietransitioneffects.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;

void Fill(TImagoView& view, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    view.GetIEBitmap()->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = view.GetIEBitmap()->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            row[x] = TRGB{b, g, r};
    }
}

QRgb At(const QImage& frame, int32_t x, int32_t y) {
    const uchar* p = frame.constScanLine(y) + size_t(x) * 3;
    return qRgb(p[2], p[1], p[0]);
}

class TransitionEngine : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTransitionEngine();
        view = test::ShownView(160, 100);
        Fill(*view, 160, 100, 250, 0, 0);
        view->Update();
        QTest::qWait(20);
    }
    void TearDown() override {
        view.reset();
        IETransitionFactory = nullptr;
    }
    // Prepares the red picture as the current frame and starts the change to blue.
    void ChangeToBlue(int32_t type, int32_t duration) {
        view->PrepareTransition();
        Fill(*view, 160, 100, 0, 0, 250);
        view->RunTransition(type, duration);
    }
    std::unique_ptr<TImagoView> view;
};

TEST_F(TransitionEngine, WipeShowsBothPicturesMidwayAndTheNewOneAtTheEnd) {
    ChangeToBlue(iettLeftRight1, 1500);
    ASSERT_TRUE(view->IsTransitionRunning());
    QTest::qWait(500);
    const QImage mid = Frame(*view);
    EXPECT_EQ(At(mid, 2, 50), qRgb(0, 0, 250));   // the new picture from the left
    EXPECT_EQ(At(mid, 157, 50), qRgb(250, 0, 0)); // the old one still on the right
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsTransitionRunning(); }, 5000));
    QTest::qWait(30);
    const QImage end = Frame(*view);
    EXPECT_EQ(At(end, 2, 50), qRgb(0, 0, 250));
    EXPECT_EQ(At(end, 157, 50), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, CrossFadeBlendsAndAbortShowsTheNewPicture) {
    ChangeToBlue(iettCrossDissolve, 4000);
    QTest::qWait(900);
    const QRgb mid = At(Frame(*view), 80, 50);
    EXPECT_GT(qBlue(mid), 10);
    EXPECT_GT(qRed(mid), 10);
    view->AbortTransition();
    EXPECT_FALSE(view->IsTransitionRunning());
    QTest::qWait(30);
    EXPECT_EQ(At(Frame(*view), 80, 50), qRgb(0, 0, 250));
}

// Runs the events as the program's loop does until the transition ends (QTest's waits sleep
// between passes over the events).
bool RunUntilTransitionEnds(TImagoView& view, int ms) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!view.IsTransitionRunning() || clock.elapsed() > ms)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return !view.IsTransitionRunning();
}

TEST_F(TransitionEngine, FramesFollowTheDisplayRefreshEachAtTheProgressOfItsMoment) {
    // An odd width, so that the last pixels of each row take the slow path to the window, and a
    // picture whose every pixel differs.
    view = test::ShownView(163, 100);
    test::SetImage(*view, 163, 100);
    QTest::qWait(20);
    const QImage old = Frame(*view);
    auto* engine = dynamic_cast<TIETransitionEffects*>(view->TransitionEngine());
    ASSERT_NE(engine, nullptr);
    view->PrepareTransition();
    Fill(*view, 163, 100, 0, 0, 250);
    QElapsedTimer clock;
    std::vector<std::pair<int32_t, qint64>> shown; // progress, ms since the start
    engine->OnFrameShown = [&](double) { shown.emplace_back(engine->Progress(), clock.elapsed()); };
    constexpr int32_t kDuration = 600;
    clock.start(); // before the engine's own clock
    view->RunTransition(iettLeftRight1, kDuration);
    ASSERT_TRUE(view->IsTransitionRunning());
    EXPECT_EQ(Frame(*view), old); // the wipe's first frame, through the window's pixel format

    ASSERT_TRUE(RunUntilTransitionEnds(*view, 5000));
    // One frame a refresh at most (frames drawn as fast as the window takes them were many
    // more), and some shown on the way.
    const int32_t period = engine->FramePeriodMs();
    EXPECT_GE(period, 1);
    EXPECT_LE(shown.size(), size_t(kDuration / period + 2));
    EXPECT_GE(shown.size(), 3u);
    for (size_t i = 0; i < shown.size(); ++i) {
        const double progressMs = shown[i].first * double(kDuration) / 1024;
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GT(shown[i].first, shown[i - 1].first);
        }
        // Never ahead of the clock, and not far behind it even on a loaded machine.
        EXPECT_LE(progressMs, double(shown[i].second) + 1);
        EXPECT_LT(double(shown[i].second) - progressMs, 150);
    }
    QTest::qWait(30);
    const QImage end = Frame(*view);
    EXPECT_EQ(At(end, 0, 0), qRgb(0, 0, 250));
    EXPECT_EQ(At(end, 162, 99), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, UnpreparedFramesOrNoEffectPlayNothing) {
    view->RunTransition(iettLeftRight1, 500); // no PrepareTransition: nothing to play from
    EXPECT_FALSE(view->IsTransitionRunning());
    ChangeToBlue(iettNone, 500);
    EXPECT_FALSE(view->IsTransitionRunning());
}

} // namespace
} // namespace orbipix
