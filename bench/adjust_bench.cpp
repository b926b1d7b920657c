// The adjustment windows' costs on a 24 MP picture: the time from a slider's move to the new
// preview in the colour window (the 10 ms pause after the last move included) in its best-fit
// view of 1920 x 1080 and at actual size (there also to the visible part shown first), and the
// oil painting filter over the whole picture.
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include "editing/enhancecolors/enhancecolors.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/filters/oilpaint.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// Builds a synthetic picture, drives the colour window through the Qt event loop, and times the
// oil filter on plain bitmaps. The three window benchmarks share SliderToPreview, which opens the
// window, waits until it is idle, then moves the slider and pumps events until the window's
// counters advance. It reports its own times, so those benchmarks are registered with
// UseManualTime. The QApplication in main has to exist before a benchmark creates a widget.
constexpr int32_t kWidth = 6000, kHeight = 4000;

// The first two channels are ramps (x = 3000 gives 127); XOR with 40 in alternate 16-pixel columns
// adds hard edges, and x ^ y adds fine detail.
void FillPhoto(TIEBitmap& b) {
    b.Allocate(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        TRGB* row = b.Row<TRGB>(y);
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = TRGB{uint8_t(x * 255 / kWidth),
                          uint8_t((y * 255 / kHeight) ^ (x & 16 ? 40 : 0)), uint8_t((x ^ y) & 255)};
    }
}

// Pumps events on this thread instead of sleeping, since the window's timers and queued calls run
// here. A condition that already holds returns true at once; false means the time ran out.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void SliderToPreview(benchmark::State& state, bool actualSize, bool visiblePart = false) {
    TImagoView viewer;
    FillPhoto(*viewer.IEBitmap());
    viewer.Update();
    TEnhanceOpener opener;
    opener.View = &viewer;
    TEnhanceColors window(std::move(opener), nullptr);
    window.show();
    window.setWindowState(Qt::WindowNoState);
    window.resize(1920, 1080);
    if (!WaitFor([&] { return window.RendersDone() > 0 && !window.RenderPending(); }, 30000))
        return state.SkipWithError("no first preview");
    if (actualSize)
        window.SetViewMode(TEnhanceColors::TViewMode::ActualSize);
    WaitFor([&] { return !window.RenderPending(); }, 30000);
    int32_t value = 1;
    for (auto _ : state) {
        // Both counters are read before the slider moves, so a preview finished earlier cannot be
        // taken for the new one.
        const int32_t before = window.RendersDone(), partsBefore = window.PartsShown();
        const auto start = std::chrono::steady_clock::now();
        window.BSlider()->SetPosition(value);
        if (visiblePart && !WaitFor([&] { return window.PartsShown() > partsBefore; }, 30000))
            return state.SkipWithError("no visible part");
        const auto shown = std::chrono::steady_clock::now();
        if (!WaitFor([&] { return window.RendersDone() > before && !window.RenderPending(); },
                     30000))
            return state.SkipWithError("no preview");
        // With visiblePart the clock stops at the first part, yet the loop has still waited for
        // the full render, so the next move starts from an idle window.
        state.SetIterationTime(std::chrono::duration<double>(
                                   (visiblePart ? shown : std::chrono::steady_clock::now()) - start)
                                   .count());
        // Gives 1, 8, 15 ... 85, 92, 9, 16: two successive values differ, so each move is a real
        // change.
        value = value % 90 + 7;
    }
    state.counters["preview_w"] = window.SourceBitmap()->Width();
    state.counters["preview_h"] = window.SourceBitmap()->Height();
}

void BM_SliderToPreviewBestFit(benchmark::State& state) {
    SliderToPreview(state, false);
}
void BM_SliderToPreviewActualSize(benchmark::State& state) {
    SliderToPreview(state, true);
}

void BM_SliderToVisiblePartActualSize(benchmark::State& state) {
    SliderToPreview(state, true, true);
}

void BM_OilPaint24MP(benchmark::State& state) {
    const int32_t saved = IEWorkerCount;
    IEWorkerCount = int32_t(state.range(0));
    TIEBitmap source;
    FillPhoto(source);
    TIEBitmap work;
    for (auto _ : state) {
        // The pass starts from the unfiltered picture again, and the copy stays out of the
        // measured time.
        state.PauseTiming();
        work.Assign(&source);
        state.ResumeTiming();
        OilPaint(work, 0, 0, kWidth - 1, kHeight - 1, 4, 50);
    }
    IEWorkerCount = saved;
}

BENCHMARK(BM_SliderToPreviewBestFit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_SliderToPreviewActualSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_SliderToVisiblePartActualSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_OilPaint24MP)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace orbipix

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is constructed, so this comes first; a value set by
    // the user is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
