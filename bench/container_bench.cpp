// The cost of a new image: creating, zero-filling and releasing a 6000 x 4000 24-bit image,
// next to a plain malloc + memset of the same size.
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"

namespace {

using orbipix::ie24RGB;
using orbipix::TIEBitmap;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
const size_t kBytes = size_t(orbipix::IERowLength(kWidth, 24)) * kHeight;

// One image after another, as the viewer goes through a folder.
void BM_TIEBitmapCreateFillRelease(benchmark::State& state) {
    for (auto _ : state) {
        TIEBitmap image(kWidth, kHeight, ie24RGB);
        image.Fill(0);
        benchmark::DoNotOptimize(image.Scanline(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_TIEBitmapCreateFillRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with nothing recycled: every image starts from fresh (huge) pages.
void BM_TIEBitmapCreateFillReleaseFreshPages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        orbipix::IEReleaseCachedPixelMemory();
        state.ResumeTiming();
        TIEBitmap image(kWidth, kHeight, ie24RGB);
        image.Fill(0);
        benchmark::DoNotOptimize(image.Scanline(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_TIEBitmapCreateFillReleaseFreshPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MallocMemsetFree(benchmark::State& state) {
    // A zero the compiler cannot see, or it would fold malloc + memset into a calloc that never
    // touches the pages.
    volatile int zero = 0;
    for (auto _ : state) {
        void* p = std::malloc(kBytes);
        if (p == nullptr) {
            state.SkipWithError("malloc failed");
            break;
        }
        std::memset(p, zero, kBytes);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        std::free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_MallocMemsetFree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
