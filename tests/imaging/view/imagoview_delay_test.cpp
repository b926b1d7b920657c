#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "imaging/processing/resample.h"
#include "support/workergate.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;
using test::PixelOf;
using test::SetImage;
using test::ShownView;

// The visible part resampled with the filter, as the view shows it.
std::unique_ptr<TIEBitmap> Expected(TImagoView& view, TResampleFilter filter) {
    const QRect s = view.VisibleSourceRect();
    TIEBitmap part(s.width(), s.height(), ie24RGB);
    view.GetIEBitmap()->CopyRectTo(part, s.left(), s.top(), 0, 0, s.width(), s.height());
    auto out = std::make_unique<TIEBitmap>(view.DisplayWidth(), view.DisplayHeight(), ie24RGB);
    ResampleWithFilter(&part, out.get(), filter);
    return out;
}

bool ShowsFiltered(TImagoView& view, TResampleFilter filter) {
    const auto expected = Expected(view, filter);
    const QImage frame = Frame(view);
    for (int32_t y = 0; y < expected->Height(); ++y)
        for (int32_t x = 0; x < expected->Width(); ++x)
            if (!(PixelOf(frame, view.OffsetX() + x, view.OffsetY() + y) ==
                  PixelOf(*expected, x, y)))
                return false;
    return true;
}

bool ShowsUnfiltered(TImagoView& view) {
    const QImage frame = Frame(view);
    for (int32_t y = 0; y < view.DisplayHeight(); ++y)
        for (int32_t x = 0; x < view.DisplayWidth(); ++x) {
            const int32_t cx = view.OffsetX() + x, cy = view.OffsetY() + y;
            if (!(PixelOf(frame, cx, cy) ==
                  PixelOf(*view.GetIEBitmap(), view.ScreenToBitmapX(cx), view.ScreenToBitmapY(cy))))
                return false;
        }
    return true;
}

// Holds every delayed-zoom worker at its start until released, or until `stop` holds. What the
// workers touch is shared with them, as one may end after the gate went.
class TZoomGate {
public:
    explicit TZoomGate(std::function<bool()> stop = {}) {
        IEZoomWorkerTestHook = [state = state_, stop = std::move(stop)] {
            state->gate.Hold(stop);
            state->passed.store(true);
            // Set as the worker's thread ends, after all its work.
            struct TAtExit {
                std::shared_ptr<TState> state;
                ~TAtExit() {
                    if (state)
                        state->ended.store(true);
                }
            };
            thread_local TAtExit atExit;
            atExit.state = state;
        };
    }
    ~TZoomGate() {
        Release();
        IEZoomWorkerTestHook = nullptr;
    }
    void Release() { state_->gate.Open(); }
    // A worker went on from the gate; a worker's thread that did so has ended.
    bool Passed() const { return state_->passed.load(); }
    bool Ended() const { return state_->ended.load(); }

private:
    struct TState {
        test::TWorkerGate gate;
        std::atomic<bool> passed{false}, ended{false};
    };
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

std::unique_ptr<TImagoView> DelayedView(int32_t iw, int32_t ih, bool thread) {
    auto view = ShownView(400, 300);
    SetImage(*view, iw, ih);
    view->SetZoomFilter(rfLanczos3);
    view->SetDelayZoomFilter(true);
    view->UseZoomThread = thread;
    return view;
}

TEST(ImagoViewDelayedZoom, TheFastPictureComesAtOnceAndTheWorkersAfterTheTicks) {
    auto view = DelayedView(2400, 1800, true);
    view->SetZoom(25);
    EXPECT_TRUE(view->IsDelayedZoomPending());
    EXPECT_TRUE(ShowsUnfiltered(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 20000));
    // The rebuild that takes the worker's result follows the end of the countdown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Stats.ZoomResultsUsed >= 1; }, 20000));
    EXPECT_EQ(view->Stats.ZoomJobsStarted, 1);
    EXPECT_EQ(view->Stats.ZoomResultsUsed, 1);
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

TEST(ImagoViewDelayedZoom, AWorkerThatFailsLeavesTheFilteringToThePaint) {
    IEZoomWorkerTestHook = [] { throw std::bad_alloc(); };
    auto view = DelayedView(2400, 1800, true);
    view->SetZoom(25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 20000));
    IEZoomWorkerTestHook = nullptr;
    EXPECT_EQ(view->Stats.ZoomJobsStarted, 1);
    // The worker's empty result is not taken for the filtered picture.
    EXPECT_EQ(view->Stats.ZoomResultsUsed, 0);
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

TEST(ImagoViewDelayedZoom, WithoutTheWorkerTheFilterIsAppliedWhenTheCountdownEnds) {
    // 400 x 400 at 50 %: too small a part for the worker even when allowed.
    for (auto [size, thread] : {std::pair{2400, false}, std::pair{400, true}}) {
        SCOPED_TRACE(size);
        auto view = DelayedView(size, size, thread);
        view->SetZoom(50);
        EXPECT_TRUE(ShowsUnfiltered(*view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 20000));
        EXPECT_EQ(view->Stats.ZoomJobsStarted, 0);
        EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
    }
}

TEST(ImagoViewDelayedZoom, NoCountdownWithoutDelayOrFilterOrAboveFullSize) {
    struct {
        bool delay;
        TResampleFilter filter;
        double zoom;
    } cases[] = {{false, rfLanczos3, 50}, {true, rfNone, 50}, {true, rfLanczos3, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " " << int(c.filter) << " " << c.zoom);
        auto view = DelayedView(800, 600, true);
        view->SetZoomFilter(c.filter);
        view->SetDelayZoomFilter(c.delay);
        view->SetZoom(c.zoom);
        EXPECT_EQ(view->QualityCountdown(), 0);
        EXPECT_FALSE(view->IsDelayedZoomPending());
    }
    // Scrolling at 200 % restarts the countdown but no job can start: nothing is reduced.
    auto view = DelayedView(800, 600, true);
    view->SetZoom(200);
    view->SetViewX(30);
    EXPECT_GT(view->QualityCountdown(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->QualityCountdown() == 0); }, 20000));
    EXPECT_EQ(view->Stats.ZoomJobsStarted, 0);
}

TEST(ImagoViewDelayedZoom, AScrollAbortsTheRunningJobAndTheNextOneShowsTheNewPlace) {
    TZoomGate gate;
    auto view = DelayedView(3000, 2000, true);
    view->SetZoom(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->ZoomThreadRunning()); }, 20000));
    view->SetViewX(view->ViewX() + 40);
    EXPECT_TRUE(view->ZoomThreadAbort());
    EXPECT_GT(view->QualityCountdown(), 2);
    gate.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Stats.ZoomResultsUsed >= 1; }, 20000));
    EXPECT_EQ(view->Stats.ZoomJobsStarted, 2);
    EXPECT_EQ(view->Stats.ZoomResultsUsed, 1);
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

TEST(ImagoViewDelayedZoom, AZoomAbortsTheRunningJob) {
    TZoomGate gate;
    auto view = DelayedView(3000, 2000, true);
    view->SetZoom(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->ZoomThreadRunning()); }, 20000));
    view->SetZoom(20);
    EXPECT_TRUE(view->ZoomThreadAbort());
    gate.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 30000));
    EXPECT_EQ(view->Zoom(), 20);
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

TEST(ImagoViewDelayedZoom, DestroyingTheViewWaitsForItsWorker) {
    // The worker is held until the view tells it to stop, which only its destructor does here.
    TImagoView* shown = nullptr;
    TZoomGate gate([&shown] { return shown->ZoomThreadAbort(); });
    auto view = DelayedView(3000, 2000, true);
    shown = view.get();
    view->SetZoom(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->ZoomThreadRunning()); }, 20000));
    ASSERT_FALSE(view->ZoomThreadAbort());
    view.reset();
    // The destructor could only return once the held worker had seen its stop and ended.
    EXPECT_TRUE(gate.Ended());
}

TEST(ImagoViewDelayedZoom, FlushingDrawsTheFilterAtOnce) {
    auto view = DelayedView(1600, 1200, false);
    view->SetZoom(25);
    EXPECT_TRUE(view->IsDelayedZoomPending());
    view->FlushDelayedZoom();
    EXPECT_FALSE(view->IsDelayedZoomPending());
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

TEST(ImagoViewDelayedZoom, AWorkerOnAVeryLargePartReadsItsOwnCopyWhileThePictureGoes) {
    // More than 50,000,000 visible pixels, once read in place: now copied like any other part.
    auto view = ShownView(800, 600);
    SetImage(*view, 10000, 6000);
    view->SetZoomFilter(rfTriangle);
    view->SetDelayZoomFilter(true);
    view->UseZoomThread = true;
    TZoomGate gate;
    view->SetZoom(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->ZoomThreadRunning()); }, 20000));
    // Nothing waits for the held worker: the pixels are freed and replaced under it at once.
    view->CancelDelayedZoom(true);
    EXPECT_FALSE(gate.Passed());
    EXPECT_TRUE(view->ZoomThreadAbort());
    TIEBitmap& picture = *view->GetIEBitmap();
    picture.FreeImage(true);
    picture.Allocate(10000, 6000, ie24RGB);
    picture.Fill(double(0x336699));
    view->Update();
    gate.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 60000));
    // The stale job's result is never shown: the view shows the new picture, filtered.
    EXPECT_EQ(view->Stats.ZoomResultsUsed, 0);
    EXPECT_TRUE(ShowsFiltered(*view, rfTriangle));
}

// Pixels changed while the worker filters its copy, by a step that does not stop it (only
// redraws): its result is of the old pixels and is dropped; the new ones show, filtered.
TEST(ImagoViewDelayedZoom, AResultOfPixelsChangedMeanwhileIsNeverShown) {
    auto view = DelayedView(2400, 1800, true);
    TZoomGate gate;
    view->SetZoom(25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view->ZoomThreadRunning()); }, 20000));
    TIEBitmap& picture = *view->GetIEBitmap();
    // Not symmetric: the left half changes, the right half stays.
    for (int32_t y = 0; y < picture.Height(); ++y)
        std::memset(picture.Scanline(y), 0x50, size_t(picture.Width() / 2) * 3);
    view->Update();
    EXPECT_FALSE(view->ZoomThreadAbort());
    gate.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!view->IsDelayedZoomPending()); }, 20000));
    EXPECT_EQ(view->Stats.ZoomJobsStarted, 1);
    EXPECT_EQ(view->Stats.ZoomResultsUsed, 0);
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
    // Unchanged pixels: the next zoom's result is taken again.
    view->SetZoom(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Stats.ZoomResultsUsed == 1; }, 20000));
    EXPECT_TRUE(ShowsFiltered(*view, rfLanczos3));
}

} // namespace
} // namespace orbipix
