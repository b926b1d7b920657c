// Times the processing component's turns and colour adjustment on one 6000 x 4000 ie24RGB image
// against libvips on the same pixels and the same number of threads: a quarter turn (vips_rot),
// a turn by 10 degrees (vips_rotate, bilinear; ours by three blended shears and by bilinear
// sampling) and a brightness and contrast change (vips_linear to 8-bit), and prints the median
// times and the ratio ours / libvips. See bench/README.md for how to build and run it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips.h>

#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {
namespace {

using bench::kPhotoHeight;
using bench::kPhotoWidth;
using bench::Photo;

enum TKind { kRotate90, kRotate10Shears, kRotate10Bilinear, kAdjust };

struct TCase {
    const char* Name;
    TKind Kind;
};

const TCase kCases[] = {
    {"rotate 90", kRotate90},
    {"rotate 10 (shears)", kRotate10Shears},
    {"rotate 10 (bilinear)", kRotate10Bilinear},
    {"brightness+contrast", kAdjust},
};

void Orbipix(benchmark::State& state, const TCase& c, int32_t workers) {
    IEWorkerCount = workers;
    TIEBitmap image;
    TIEBitmap dest(kPhotoWidth, kPhotoHeight, ie24RGB);
    TIEColorAdjustParams adjust;
    adjust.brightness = -20;
    adjust.contrast = 12;
    adjust.centreRed = adjust.centreGreen = adjust.centreBlue = 128;
    for (auto _ : state) {
        if (c.Kind != kAdjust) {
            // A fresh copy for every turn, off the clock: the turns work in place.
            state.PauseTiming();
            image.Assign(&Photo().Bitmap);
            state.ResumeTiming();
        }
        switch (c.Kind) {
        case kRotate90:
            RotateBitmap24(image, false, nullptr, {}, TRGB{}, 90);
            break;
        case kRotate10Shears:
            RotateBitmap24(image, true, nullptr, {}, TRGB{}, 10);
            break;
        case kRotate10Bilinear:
            AntialiasRotate(image, 0, ieaaBilinear, nullptr, {}, 10);
            break;
        case kAdjust:
            AdjustColors(Photo().Bitmap, dest, adjust, 0, 0, kPhotoWidth - 1, kPhotoHeight - 1);
            break;
        }
        benchmark::DoNotOptimize(image.Scanline(0));
    }
}

void Vips(benchmark::State& state, const TCase& c, int32_t workers) {
    const std::vector<uint8_t>& packed = Photo().Packed;
    vips_concurrency_set(workers);
    // The same change as ours: 1.2 x (v - 128) + 128 - 20, per channel.
    double a[3] = {1.2, 1.2, 1.2};
    double b[3] = {-128 * 1.2 + 128 - 20, -128 * 1.2 + 128 - 20, -128 * 1.2 + 128 - 20};
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(packed.data(), packed.size(), kPhotoWidth,
                                                   kPhotoHeight, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        int failed = in == nullptr;
        if (!failed) {
            switch (c.Kind) {
            case kRotate90:
                failed = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr);
                break;
            case kRotate10Shears:
            case kRotate10Bilinear:
                failed = vips_rotate(in, &out, 10.0, nullptr);
                break;
            case kAdjust:
                failed = vips_linear(in, &out, a, b, 3, "uchar", TRUE, nullptr);
                break;
            }
        }
        if (failed) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        if (pixels == nullptr)
            state.SkipWithError("libvips gave no image");
        g_free(pixels);
        g_object_unref(out);
        g_object_unref(in);
    }
}

} // namespace
} // namespace orbipix

int main(int argc, char** argv) {
    using namespace orbipix;
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_cache_set_max(0); // every iteration computes, none is served from the cache
    const std::vector<int32_t> workerCounts = bench::RegisterRaces(kCases, &Orbipix, &Vips);
    benchmark::Initialize(&argc, argv);
    Photo(); // built before the clock starts
    bench::TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::PrintRatios(reporter, kCases, workerCounts, "6000x4000", 24);
    vips_shutdown();
    return 0;
}
