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

#include "imaging/container/ieutils.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {
namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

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

// A photograph-like source, the same bytes for both engines.
struct TSource {
    TIEBitmap Bitmap{kWidth, kHeight, ie24RGB};
    std::vector<uint8_t> Packed; // rows without padding, for libvips

    TSource() {
        uint32_t seed = 12345;
        Packed.resize(size_t(kWidth) * kHeight * 3);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = Bitmap.Scanline(y);
            for (int32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const int v = (x * (c + 1) / 31 + y / (17 + c)) % 256 + int(seed >> 28) -
                                  ((x / 97 + y / 89) % 2) * 60;
                    row[3 * x + c] = uint8_t(std::clamp(v, 0, 255));
                }
            std::copy_n(row, 3 * kWidth, &Packed[size_t(y) * kWidth * 3]);
        }
    }
};

TSource& Source() {
    static TSource source;
    return source;
}

void Orbipix(benchmark::State& state, const TCase& c, int32_t workers) {
    IEWorkerCount = workers;
    TIEBitmap image;
    TIEBitmap dest(kWidth, kHeight, ie24RGB);
    TIEColorAdjustParams adjust;
    adjust.brightness = -20;
    adjust.contrast = 12;
    adjust.centreRed = adjust.centreGreen = adjust.centreBlue = 128;
    for (auto _ : state) {
        if (c.Kind != kAdjust) {
            // A fresh copy for every turn, off the clock: the turns work in place.
            state.PauseTiming();
            image.Assign(&Source().Bitmap);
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
            AdjustColors(Source().Bitmap, dest, adjust, 0, 0, kWidth - 1, kHeight - 1);
            break;
        }
        benchmark::DoNotOptimize(image.Scanline(0));
    }
}

void Vips(benchmark::State& state, const TCase& c, int32_t workers) {
    const std::vector<uint8_t>& packed = Source().Packed;
    vips_concurrency_set(workers);
    // The same change as ours: 1.2 x (v - 128) + 128 - 20, per channel.
    double a[3] = {1.2, 1.2, 1.2};
    double b[3] = {-128 * 1.2 + 128 - 20, -128 * 1.2 + 128 - 20, -128 * 1.2 + 128 - 20};
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(packed.data(), packed.size(), kWidth, kHeight, 3,
                                                   VIPS_FORMAT_UCHAR);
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

// Keeps the median real time of every benchmark by name, for the ratio table.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

std::string Name(const char* engine, const TCase& c, int32_t workers) {
    return std::string(engine) + "/" + c.Name + "/workers:" + std::to_string(workers);
}

} // namespace
} // namespace orbipix

int main(int argc, char** argv) {
    using namespace orbipix;
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_cache_set_max(0); // every iteration computes, none is served from the cache
    const int32_t machine = std::clamp(int32_t(std::thread::hardware_concurrency()), 1, 9);
    std::vector<int32_t> workerCounts{1};
    if (machine > 1)
        workerCounts.push_back(machine);
    for (const TCase& c : kCases)
        for (int32_t workers : workerCounts)
            for (auto [engine, fn] : {std::pair{"orbipix", &Orbipix}, std::pair{"libvips", &Vips}})
                benchmark::RegisterBenchmark(Name(engine, c, workers).c_str(), fn, c, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.5)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    Source(); // built before the clock starts
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-24s %7s %12s %12s %8s\n", "6000x4000", "workers", "orbipix ms", "libvips ms",
                "ratio");
    for (const TCase& c : kCases)
        for (int32_t workers : workerCounts) {
            const auto ours = reporter.medians.find(Name("orbipix", c, workers));
            const auto theirs = reporter.medians.find(Name("libvips", c, workers));
            if (ours == reporter.medians.end() || theirs == reporter.medians.end())
                continue;
            std::printf("%-24s %7d %12.2f %12.2f %8.2f\n", c.Name, workers, ours->second,
                        theirs->second, ours->second / theirs->second);
        }
    vips_shutdown();
    return 0;
}
