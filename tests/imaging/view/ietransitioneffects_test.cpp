// The view's transition engine on a shown view: the old picture gives way to the new one with
// the clock, the window shows each step, and the view paints normally again at the end or when
// the transition is aborted. The tests drive the engine's clock by hand, frame by frame.
#include <vector>

#include <QPainter>
#include <QTest>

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
        Show(160, 100);
        Fill(*view, 160, 100, 250, 0, 0);
        view->Update();
    }
    void TearDown() override {
        view.reset();
        IETransitionFactory = nullptr;
    }
    void Show(int32_t w, int32_t h) {
        view = test::ShownView(w, h);
        engine = dynamic_cast<TIETransitionEffects*>(view->TransitionEngine());
        ASSERT_NE(engine, nullptr);
        engine->UseManualClock();
        now = 0;
    }
    // Prepares the red picture as the current frame and starts the change to blue.
    void ChangeToBlue(int32_t type, int32_t duration) {
        view->PrepareTransition();
        Fill(*view, 160, 100, 0, 0, 250);
        view->RunTransition(type, duration);
        now = 0;
    }
    void Advance(int32_t ms) {
        now += ms;
        engine->Advance(ms);
    }
    // Ticks at every frame period, as the timer would, until the clock reaches `ms` or the
    // transition ends.
    void RunTo(int32_t ms) {
        while (view->IsTransitionRunning() && now < ms)
            Advance(engine->FramePeriodMs());
    }
    void RunToEnd() { RunTo(1 << 30); }
    std::unique_ptr<TImagoView> view;
    TIETransitionEffects* engine = nullptr;
    int32_t now = 0; // the hand-driven clock, ms since the run started
};

TEST_F(TransitionEngine, WipeShowsBothPicturesMidwayAndTheNewOneAtTheEnd) {
    ChangeToBlue(iettLeftRight1, 1500);
    ASSERT_TRUE(view->IsTransitionRunning());
    RunTo(500);
    ASSERT_TRUE(view->IsTransitionRunning());
    const QImage mid = Frame(*view);
    EXPECT_EQ(At(mid, 2, 50), qRgb(0, 0, 250));   // the new picture from the left
    EXPECT_EQ(At(mid, 157, 50), qRgb(250, 0, 0)); // the old one still on the right
    RunToEnd();
    EXPECT_FALSE(view->IsTransitionRunning());
    EXPECT_GE(now, 1500);
    const QImage end = Frame(*view);
    EXPECT_EQ(At(end, 2, 50), qRgb(0, 0, 250));
    EXPECT_EQ(At(end, 157, 50), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, CrossFadeBlendsAndAbortShowsTheNewPicture) {
    ChangeToBlue(iettCrossDissolve, 4000);
    RunTo(900);
    const QRgb mid = At(Frame(*view), 80, 50);
    EXPECT_GT(qBlue(mid), 10);
    EXPECT_GT(qRed(mid), 10);
    view->AbortTransition();
    EXPECT_FALSE(view->IsTransitionRunning());
    EXPECT_EQ(At(Frame(*view), 80, 50), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, FramesFollowTheFramePeriodEachAtTheProgressOfItsMoment) {
    // An odd width, so that the last pixels of each row take the slow path to the window, and a
    // picture whose every pixel differs.
    ASSERT_NO_FATAL_FAILURE(Show(163, 100));
    test::SetImage(*view, 163, 100);
    const QImage old = Frame(*view);
    view->PrepareTransition();
    Fill(*view, 163, 100, 0, 0, 250);
    std::vector<double> intervals;
    engine->OnFrameShown = [&](double ms) { intervals.push_back(ms); };
    constexpr int32_t kDuration = 600;
    view->RunTransition(iettLeftRight1, kDuration);
    ASSERT_TRUE(view->IsTransitionRunning());
    EXPECT_EQ(Frame(*view), old); // the wipe's first frame, through the window's pixel format
    const int32_t period = engine->FramePeriodMs();
    ASSERT_GE(period, 1);
    const auto progressAt = [&](int32_t ms) { return int32_t(double(ms) / kDuration * 1024.0); };

    // On time: each frame shows the progress of its own moment.
    for (int32_t i = 1; i <= 5; ++i) {
        Advance(period);
        SCOPED_TRACE(i);
        EXPECT_EQ(engine->Progress(), progressAt(i * period));
    }
    EXPECT_EQ(intervals, std::vector<double>(5, double(period)));
    // A late tick shows the frame drawn for the moment it missed, never one ahead of the clock;
    // the next one falls back on the grid of periods from the start.
    Advance(3 * period + period / 2);
    EXPECT_EQ(engine->Progress(), progressAt(6 * period));
    Advance(period - period / 2);
    EXPECT_EQ(engine->Progress(), progressAt(9 * period));
    // The rest in periods: one frame each, the progress only growing.
    int32_t last = engine->Progress();
    const size_t before = intervals.size();
    const int32_t from = now;
    while (view->IsTransitionRunning()) {
        Advance(period);
        if (!view->IsTransitionRunning())
            break;
        EXPECT_GT(engine->Progress(), last);
        last = engine->Progress();
    }
    EXPECT_EQ(engine->Progress(), 1024);
    EXPECT_LE(intervals.size() - before, size_t((kDuration - from) / period + 1));
    const QImage end = Frame(*view);
    EXPECT_EQ(At(end, 0, 0), qRgb(0, 0, 250));
    EXPECT_EQ(At(end, 162, 99), qRgb(0, 0, 250));
}

// The owner's overlay (a green square, as the slide show draws its text) is on every frame of a
// transition that asks for the frame event, and gone from those of one that does not.
TEST_F(TransitionEngine, TheFrameEventKeepsTheOwnersOverlayOnEveryFrame) {
    const QRect square(70, 40, 12, 12);
    int32_t calls = 0;
    view->OnDrawBackBuffer = [&](void* sender) {
        ASSERT_EQ(sender, view.get());
        ++calls;
        QPainter(&view->BackBufferForOverlay()).fillRect(square, QColor(0, 200, 0));
    };
    struct Case {
        int32_t Type;
        int32_t Option;
    };
    for (const Case c :
         {Case{iettLeftRight1, 1}, Case{iettLeftRight1, 0}, Case{iettCrossDissolve, 1},
          Case{iettCrossDissolve, 0}, Case{iettMoveRightLeft1, 1}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " option " << c.Option);
        Fill(*view, 160, 100, 250, 0, 0);
        view->Update();
        ASSERT_EQ(At(Frame(*view), 75, 45), qRgb(0, 200, 0));
        view->TransitionOption = c.Option;
        ChangeToBlue(c.Type, 1000);
        calls = 0;
        const QImage first = Frame(*view);
        RunTo(500);
        ASSERT_TRUE(view->IsTransitionRunning());
        const QImage mid = Frame(*view);
        if (c.Option != 0) {
            EXPECT_GE(calls, 1);
            EXPECT_EQ(At(first, 75, 45), qRgb(0, 200, 0));
            EXPECT_EQ(At(mid, 75, 45), qRgb(0, 200, 0));
        } else {
            EXPECT_EQ(calls, 0);
            EXPECT_NE(At(mid, 75, 45), qRgb(0, 200, 0));
        }
        // Around the square the transition itself: some of the new picture, some of the old.
        const QRgb edge = At(mid, 2, 50), far = At(mid, 157, 50);
        EXPECT_GT(qBlue(edge) + qBlue(far), 10);
        EXPECT_GT(qRed(edge) + qRed(far), 10);
        RunToEnd();
        // The view paints itself again, overlay and all, over the new picture.
        const QImage end = Frame(*view);
        EXPECT_EQ(At(end, 75, 45), qRgb(0, 200, 0));
        EXPECT_EQ(At(end, 2, 50), qRgb(0, 0, 250));
    }
    // The overlay went onto copies: the view's own buffer still is the view's.
    EXPECT_EQ(view->BackBuffer().size(), QSize(160, 100));
}

// The frames are drawn on the engine's worker: each tick shows the frame drawn for its own
// moment, the same pixels as the steps drawn in order on this thread; a frame that misses its
// tick leaves the previous one on the window and is shown once it is ready.
TEST_F(TransitionEngine, EachTickShowsTheFrameTheWorkerDrewForItsMoment) {
    // Effects that build each frame on the one before (so that a frame drawn out of order or
    // twice shows), on a picture whose every pixel differs.
    for (const int32_t type : {iettMoveRightLeft1, iettExpandFromLeft, iettUnrollFromTop}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        ASSERT_NO_FATAL_FAILURE(Show(163, 100));
        test::SetImage(*view, 163, 100);
        view->PrepareTransition();
        Fill(*view, 163, 100, 0, 0, 250);
        view->RunTransition(type, 400);
        ASSERT_TRUE(view->IsTransitionRunning());
        TIETransitionFrames reference;
        reference.Prepare(163, 100);
        reference.Current = engine->CurrentFrame().copy();
        reference.Next = engine->NextFrame().copy();
        reference.Begin();
        reference.Step(type, 0);
        ASSERT_EQ(Frame(*view), reference.Output);
        const int32_t period = engine->FramePeriodMs();
        const auto expectFrameOfItsMoment = [&](int32_t progress) {
            ASSERT_EQ(engine->Progress(), progress);
            reference.Step(type, progress);
            ASSERT_EQ(Frame(*view), reference.Output);
        };
        const auto progressAt = [](int32_t ms) { return int32_t(double(ms) / 400 * 1024.0); };
        for (int32_t i = 1; i <= 3; ++i) {
            Advance(period);
            SCOPED_TRACE(i);
            ASSERT_NO_FATAL_FAILURE(expectFrameOfItsMoment(progressAt(i * period)));
        }
        // Held from the frame after the fourth on: the ticks after it keep the fourth, and no
        // more frames are asked for while one is due.
        engine->HoldWorker(true);
        Advance(period);
        ASSERT_NO_FATAL_FAILURE(expectFrameOfItsMoment(progressAt(4 * period)));
        const QImage fourth = Frame(*view);
        for (int32_t i = 5; i <= 6; ++i) {
            Advance(period);
            EXPECT_EQ(engine->Progress(), progressAt(4 * period));
            EXPECT_EQ(Frame(*view), fourth);
        }
        // Released, the late fifth frame is shown as soon as it is ready; the next one is that
        // of the grid after the clock.
        engine->HoldWorker(false);
        QTRY_COMPARE(engine->Progress(), progressAt(5 * period));
        reference.Step(type, progressAt(5 * period));
        EXPECT_EQ(Frame(*view), reference.Output);
        Advance(period);
        ASSERT_NO_FATAL_FAILURE(expectFrameOfItsMoment(progressAt(7 * period)));
        RunToEnd();
        EXPECT_EQ(At(Frame(*view), 100, 50), qRgb(0, 0, 250));
    }
}

// Stopping or closing while the worker draws, or while it holds a frame that was asked for,
// ends the worker cleanly and leaves the view as it should be.
TEST_F(TransitionEngine, StoppingOrClosingDuringARunEndsTheWorker) {
    struct Case {
        bool Close;
        bool Held;
        bool ManualClock;
    };
    for (const Case c :
         {Case{false, false, false}, Case{false, true, true}, Case{true, false, false},
          Case{true, true, true}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "close " << c.Close << " held " << c.Held << " manual " << c.ManualClock);
        view = test::ShownView(160, 100);
        engine = dynamic_cast<TIETransitionEffects*>(view->TransitionEngine());
        ASSERT_NE(engine, nullptr);
        if (c.ManualClock)
            engine->UseManualClock();
        Fill(*view, 160, 100, 250, 0, 0);
        view->Update();
        if (c.Held)
            engine->HoldWorker(true);
        ChangeToBlue(iettRandomBoxes, 60000);
        ASSERT_TRUE(view->IsTransitionRunning());
        if (c.ManualClock)
            Advance(engine->FramePeriodMs());
        if (c.Close) {
            view.reset();
            continue;
        }
        view->AbortTransition();
        EXPECT_FALSE(view->IsTransitionRunning());
        EXPECT_EQ(At(Frame(*view), 80, 50), qRgb(0, 0, 250));
    }
}

TEST_F(TransitionEngine, UnpreparedFramesOrNoEffectPlayNothing) {
    view->RunTransition(iettLeftRight1, 500); // no PrepareTransition: nothing to play from
    EXPECT_FALSE(view->IsTransitionRunning());
    ChangeToBlue(iettNone, 500);
    EXPECT_FALSE(view->IsTransitionRunning());
}

} // namespace
} // namespace orbipix
