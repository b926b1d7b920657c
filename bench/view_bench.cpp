// What the user waits for when an image appears: a 6000 x 4000 (24 megapixel) image fitted into
// a 1920 x 1080 view, painted for the first time, painted again unchanged, and painted after a
// scroll of one pixel, each with the unfiltered, the fast and a smoothing filter. Offscreen
// platform; the counters say how often the back buffer was rebuilt and how often a layer was
// resampled per iteration (a repaint at an unchanged place must do neither).
#include <memory>

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/view/imagoview.h"

namespace {

using namespace orbipix;

constexpr int32_t kWidth = 6000, kHeight = 4000;

TIEBitmap& Picture() {
    static const std::unique_ptr<TIEBitmap> image = [] {
        auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
        for (int32_t y = 0; y < kHeight; ++y) {
            TRGB* row = b->Row<TRGB>(y);
            for (int32_t x = 0; x < kWidth; ++x)
                row[x] = TRGB{uint8_t(x * 7 ^ y), uint8_t(y * 3), uint8_t(x + y * 5)};
        }
        return b;
    }();
    return *image;
}

std::unique_ptr<TImagoView> FittedView(TResampleFilter filter) {
    auto view = std::make_unique<TImagoView>();
    view->SetBorderStyle(bsNone);
    view->resize(1920, 1080);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    view->SetZoomFilter(filter);
    return view;
}

void Report(benchmark::State& state, TImagoView& view, const TIEViewPaintStats& before) {
    const double n = double(state.iterations());
    state.counters["rebuilds"] =
        double(view.Stats.BackBufferRebuilds - before.BackBufferRebuilds) / n;
    state.counters["resamples"] = double(view.Stats.FilteredRenders - before.FilteredRenders) / n;
    state.counters["moved"] = double(view.Stats.ScrollReuses - before.ScrollReuses) / n;
}

// A new image in a new view: fitting and the first paint.
void BM_FirstPaintFitted(benchmark::State& state) {
    const auto filter = TResampleFilter(state.range(0));
    TIEViewPaintStats total;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = FittedView(filter);
        const TIEViewPaintStats before = view->Stats;
        state.ResumeTiming();
        view->SetExternalBitmap(&Picture());
        view->Fit();
        view->viewport()->repaint();
        state.PauseTiming();
        total.BackBufferRebuilds += view->Stats.BackBufferRebuilds - before.BackBufferRebuilds;
        total.FilteredRenders += view->Stats.FilteredRenders - before.FilteredRenders;
        view->SetExternalBitmap(nullptr);
        view.reset();
        state.ResumeTiming();
    }
    state.counters["resamples"] = double(total.FilteredRenders) / double(state.iterations());
}

// The same picture painted again: a copy from the back buffer.
void BM_RepaintUnchanged(benchmark::State& state) {
    auto view = FittedView(TResampleFilter(state.range(0)));
    view->SetExternalBitmap(&Picture());
    view->Fit();
    view->viewport()->repaint();
    const TIEViewPaintStats before = view->Stats;
    for (auto _ : state)
        view->viewport()->repaint();
    Report(state, *view, before);
    view->SetExternalBitmap(nullptr);
}

// One pixel to the side and back, a little above the fitting zoom so that there is room.
void BM_RepaintAfterOnePixelScroll(benchmark::State& state) {
    auto view = FittedView(TResampleFilter(state.range(0)));
    view->SetExternalBitmap(&Picture());
    view->Fit();
    view->SetZoom(view->Zoom() * 1.25);
    view->SetViewX(100);
    view->viewport()->repaint();
    const TIEViewPaintStats before = view->Stats;
    int32_t step = 1;
    for (auto _ : state) {
        view->SetViewX(view->ViewX() + step); // paints at once
        step = -step;
    }
    Report(state, *view, before);
    view->SetExternalBitmap(nullptr);
}

// With the delayed zoom as the viewer uses it: the unfiltered picture at once, then the time until
// the worker's Lanczos picture is on the screen (the four timer ticks included).
void BM_DelayedQualityAfterFit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto view = FittedView(rfLanczos3);
        view->SetDelayZoomFilter(true);
        view->UseZoomThread = true;
        state.ResumeTiming();
        view->SetExternalBitmap(&Picture());
        view->SetZoom(10); // below the fitting zoom, so that Fit zooms in and starts the countdown
        view->Fit();
        while (view->IsDelayedZoomPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        state.counters["used"] = double(view->Stats.ZoomResultsUsed);
        view->SetExternalBitmap(nullptr);
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DelayedQualityAfterFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The crawling outline of a selection of all but the last column and row at 5000 % (a side on
// the image's edge ends at the window), the view at the image's top-left corner: the top and
// left sides run 300,000 and 200,000 pixels past the window, and a repaint must cost what the
// visible part costs.
void BM_RepaintSelectionOutlineAtHighZoom(benchmark::State& state) {
    auto view = FittedView(rfNone);
    view->SetExternalBitmap(&Picture());
    view->SetSelectionBase(iesbBitmap);
    view->Select(0, 0, kWidth - 1, kHeight - 1);
    view->SetZoom(5000);
    view->SetViewXY(0, 0);
    view->FlushDelayedZoom();
    view->viewport()->repaint();
    for (auto _ : state)
        view->viewport()->repaint();
    view->ClearSelection();
    view->SetExternalBitmap(nullptr);
}
BENCHMARK(BM_RepaintSelectionOutlineAtHighZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

void Filters(benchmark::internal::Benchmark* b) {
    b->ArgName("filter");
    for (TResampleFilter f : {rfNone, rfFastLinear, rfLanczos3})
        b->Arg(f);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FirstPaintFitted)->Apply(Filters);
BENCHMARK(BM_RepaintUnchanged)->Apply(Filters);
BENCHMARK(BM_RepaintAfterOnePixelScroll)->Apply(Filters);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orbipix::IEWorkerCount = orbipix::IEStartupWorkerCount();
    Picture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
