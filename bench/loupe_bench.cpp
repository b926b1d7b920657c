// The loupe following the pointer over a 6000 x 4000 (24 megapixel) picture fitted into a
// 1920 x 1080 view: one pointer move is the loupe's new place and its paint, with the view's
// repaint of what the loupe uncovered, up to the window's flush (offscreen). A frame is 16 ms.
// Also a 2.9 megapixel picture, which the loupe magnifies three times from a copy made at the
// first press: that copy's making, and a move over it.
#include <memory>

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/view/imagoview.h"
#include "viewer/loupe/loupe.h"

namespace {

using namespace orbipix;

std::unique_ptr<TIEBitmap> MakePicture(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = b->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            row[x] = TRGB{uint8_t(x * 7 ^ y), uint8_t(y * 3), uint8_t(x + y * 5)};
    }
    return b;
}

TIEBitmap& Large() {
    static const auto picture = MakePicture(6000, 4000);
    return *picture;
}

TIEBitmap& Middle() {
    static const auto picture = MakePicture(1990, 1480);
    return *picture;
}

std::unique_ptr<TImagoView> FittedView(TIEBitmap& picture) {
    auto view = std::make_unique<TImagoView>();
    view->SetBorderStyle(bsNone);
    view->resize(1920, 1080);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    view->SetZoomFilter(rfFastLinear);
    view->SetExternalBitmap(&picture);
    view->Fit();
    view->viewport()->repaint();
    return view;
}

// range(0): the loupe's side (0: the whole view); range(1): 1 for the 24 MP picture, else the
// 2.9 MP one at factor 3.
void BM_LoupeMove(benchmark::State& state) {
    const bool large = state.range(1) == 1;
    auto view = FittedView(large ? Large() : Middle());
    TLoupe loupe(*view);
    TLoupeSettings settings;
    settings.Size = int32_t(state.range(0));
    settings.Zoom = 30;
    const QSize port = view->viewport()->size();
    loupe.Open(QPoint(port.width() / 2, port.height() / 2), settings);
    loupe.show();
    QApplication::processEvents();
    int32_t step = 0;
    for (auto _ : state) {
        // Back and forth across the middle, a few pixels a move as a hand moves it.
        const int32_t dx = (step % 200) < 100 ? step % 100 : 100 - step % 100;
        ++step;
        loupe.Follow(QPoint(port.width() / 2 - 150 + dx * 3, port.height() / 2 - 50 + dx));
        QApplication::processEvents();
    }
    state.counters["scale"] = loupe.Scale();
}

// The magnified copy made at the first press on the 2.9 MP picture (factor 3: 26 MP).
void BM_LoupeFirstCopy(benchmark::State& state) {
    auto view = FittedView(Middle());
    TLoupe loupe(*view);
    TLoupeSettings settings;
    settings.Size = 500;
    settings.Zoom = 30;
    settings.Smooth = state.range(0) == 1;
    loupe.Open(QPoint(100, 100), settings);
    for (auto _ : state)
        loupe.Prepare(true);
}

} // namespace

BENCHMARK(BM_LoupeMove)
    ->ArgsProduct({{500, 0}, {1, 0}})
    ->ArgNames({"side", "24MP"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoupeFirstCopy)->Arg(0)->Arg(1)->ArgName("smooth")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orbipix::IEWorkerCount = orbipix::IEStartupWorkerCount();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
