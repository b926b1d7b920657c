// Conversion and paint paths on a 4000 x 3000 photo-like 24-bit image: conversions to grey, to
// black and white and to a palette, and the renderer's 1:1 copy, zoomed draw with alpha and
// blend operation, as the view paints them.
#include <memory>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"

namespace {

using namespace orbipix;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// Each channel keeps only the low eight bits of its sum or product, so values wrap and
// neighbouring pixels differ. At x = 100, y = 2 the three are 702 - 512 = 190, 306 - 256 = 50 and
// 110. The formula is fixed, so every run measures the same pixels.
std::unique_ptr<TIEBitmap> Photo() {
    auto image = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        TRGB* row = image->Row<TRGB>(y);
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = TRGB{uint8_t(x * 7 + y), uint8_t((x ^ y) * 3), uint8_t(x + y * 5)};
    }
    return image;
}

// Source and destination are built before the timed loop, so filling the photo is not measured.
void Convert(benchmark::State& state, TIEPixelFormat target, uint8_t bwConversion) {
    auto source = Photo();
    TIEBitmap dest(kWidth, kHeight, target);
    dest.BWConversion = bwConversion;
    for (auto _ : state) {
        dest.CopyAndConvertFormat(*source);
        benchmark::DoNotOptimize(dest.Scanline(0));
    }
    // Items are pixels, 12,000,000 per iteration. The product passes the 32-bit range from 179
    // iterations on, hence the 64-bit operand first.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK_CAPTURE(Convert, ToGrey, ie8g, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToRGB48, ieRGB48, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToBWThreshold, ie1g, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToBWDither, ie1g, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToPalette256, ie8p, 1)->Unit(benchmark::kMillisecond);

void Render(benchmark::State& state, int32_t zoom, bool alpha, int32_t operation) {
    auto source = Photo();
    if (alpha) {
        source->GetAlphaChannel()->Fill(128);
        source->GetAlphaChannel()->SetFull(false);
    }
    // A 1920 x 1080 back buffer showing the image's top-left part at the zoom.
    TIEBitmap dest(1920, 1080, ie24RGB);
    TIERenderTables tables;
    for (auto _ : state) {
        // The source extent shrinks as the zoom grows: 200 reads 960 x 540, 50 reads 3840 x 2160.
        // A zoom below 48 would ask for more than the photo's 4000 columns. Multiplying before
        // dividing matters, as 100 / 200 alone is 0.
        source->RenderToTIEBitmap(dest, tables, nullptr, 0, 0, 1920, 1080, 0, 0, 1920 * 100 / zoom,
                                  1080 * 100 / zoom, true, false, 255, rfNone, false, operation,
                                  false);
        benchmark::DoNotOptimize(dest.Scanline(0));
    }
    // Counts destination pixels, so rates compare per painted pixel whatever the zoom.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);
}
BENCHMARK_CAPTURE(Render, Copy1to1, 100, false, ieroCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, Zoom200, 200, false, ieroCopy)->Unit(benchmark::kMillisecond);
// The only case with alpha, so its time mixes the cost of shrinking with that of alpha.
BENCHMARK_CAPTURE(Render, Zoom50Alpha, 50, true, ieroCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, Screen1to1, 100, false, ieroScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, Hue1to1, 100, false, ieroHue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
