// Scales one 6000 x 4000 ie24RGB image to 1920 x 1280 and to 1500 x 1000 with rfLanczos3 and
// rfBicubic, with our resampling engine and with libvips' vips_resize (lanczos3 and cubic kernels,
// in memory, the same number of threads), on one worker and on the machine's workers, and prints
// the median times and the ratio ours / libvips; then the first (cold) call of a process against a
// warm one. See bench/README.md for how to build and run it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/resample.h"

namespace orbipix {
namespace {

using bench::Photo;
constexpr int32_t kSourceWidth = bench::kPhotoWidth;
constexpr int32_t kSourceHeight = bench::kPhotoHeight;

struct TCase {
    const char* Name;
    int32_t Width, Height;
    TResampleFilter Filter;
    VipsKernel Kernel;
};

const TCase kCases[] = {
    {"lanczos3 1920x1280", 1920, 1280, rfLanczos3, VIPS_KERNEL_LANCZOS3},
    {"lanczos3 1500x1000", 1500, 1000, rfLanczos3, VIPS_KERNEL_LANCZOS3},
    {"bicubic 1920x1280", 1920, 1280, rfBicubic, VIPS_KERNEL_CUBIC},
    {"bicubic 1500x1000", 1500, 1000, rfBicubic, VIPS_KERNEL_CUBIC},
};

// Page faults of the process so far (minor and major): the price of fresh memory, which unlike
// the time does not depend on what else the machine runs.
int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_minflt) + int64_t(usage.ru_majflt);
}

void OrbipixResample(benchmark::State& state, const TCase& c, int32_t workers) {
    TIEBitmap& source = Photo().Bitmap;
    TIEBitmap dest(c.Width, c.Height, ie24RGB);
    IEWorkerCount = workers;
    const int64_t faults = PageFaults();
    for (auto _ : state) {
        ResampleWithFilter(&source, &dest, c.Filter);
        benchmark::DoNotOptimize(dest.Scanline(0));
    }
    state.counters["faults"] =
        benchmark::Counter(double(PageFaults() - faults), benchmark::Counter::kAvgIterations);
}

// The first resample of a process, as when the viewer scales its first image: each run is a
// child process forked before any resample ran here, so that its intermediate, its destination
// and whatever else it allocates are fresh memory. Gives the median milliseconds and page faults
// of `runs` children.
struct TColdCall {
    double Milliseconds = 0;
    double Faults = 0;
};

TColdCall FirstCall(const TCase& c, int32_t workers, int runs) {
    TIEBitmap& source = Photo().Bitmap;
    std::vector<TColdCall> calls;
    for (int run = 0; run < runs; ++run) {
        int channel[2];
        if (pipe(channel) != 0)
            break;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            IEWorkerCount = workers;
            const int64_t faults = PageFaults();
            const auto start = std::chrono::steady_clock::now();
            TIEBitmap dest(c.Width, c.Height, ie24RGB);
            ResampleWithFilter(&source, &dest, c.Filter);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            const TColdCall call{took.count(), double(PageFaults() - faults)};
            const bool written = write(channel[1], &call, sizeof call) == ssize_t(sizeof call);
            _exit(written ? 0 : 1);
        }
        close(channel[1]);
        TColdCall call;
        const bool read =
            child > 0 && ::read(channel[0], &call, sizeof call) == ssize_t(sizeof call);
        close(channel[0]);
        if (child > 0)
            waitpid(child, nullptr, 0);
        if (read)
            calls.push_back(call);
    }
    if (calls.empty())
        return {};
    auto median = [&calls](double TColdCall::*field) {
        std::vector<double> values;
        for (const TColdCall& call : calls)
            values.push_back(call.*field);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    return {median(&TColdCall::Milliseconds), median(&TColdCall::Faults)};
}

void VipsResize(benchmark::State& state, const TCase& c, int32_t workers) {
    const std::vector<uint8_t>& packed = Photo().Packed;
    vips_concurrency_set(workers);
    const double hscale = double(c.Width) / kSourceWidth;
    const double vscale = double(c.Height) / kSourceHeight;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(packed.data(), packed.size(), kSourceWidth,
                                                   kSourceHeight, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (in == nullptr ||
            vips_resize(in, &out, hscale, "vscale", vscale, "kernel", c.Kernel, nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        if (pixels == nullptr || vips_image_get_width(out) != c.Width ||
            vips_image_get_height(out) != c.Height)
            state.SkipWithError("vips_resize gave no image of the expected size");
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
    const std::vector<int32_t> workerCounts =
        bench::RegisterRaces(kCases, &OrbipixResample, &VipsResize);
    benchmark::Initialize(&argc, argv);
    Photo(); // built before the clock starts
    // Before any resample runs in this process, so that the children start without warm memory.
    std::vector<TColdCall> cold;
    for (int32_t workers : workerCounts)
        cold.push_back(FirstCall(kCases[0], workers, 7));
    bench::TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::PrintRatios(reporter, kCases, workerCounts, "6000x4000 ->", 30);
    std::printf("\nfirst call of a process    workers   first ms  faults   warm ms  faults\n");
    for (size_t i = 0; i < workerCounts.size(); ++i) {
        const auto warm =
            reporter.medians.find(bench::Name("orbipix", kCases[0].Name, workerCounts[i]));
        const auto faults =
            reporter.faults.find(bench::Name("orbipix", kCases[0].Name, workerCounts[i]));
        std::printf("%-26s %7d %10.2f %7.0f %9.2f %7.0f\n", kCases[0].Name, workerCounts[i],
                    cold[i].Milliseconds, cold[i].Faults,
                    warm == reporter.medians.end() ? 0.0 : warm->second,
                    faults == reporter.faults.end() ? 0.0 : faults->second);
    }
    vips_shutdown();
    return 0;
}
