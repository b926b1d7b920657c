// What the benchmarks that race libvips share: the photograph-like source image, the worker counts
// they run on, how each benchmark is registered, and a reporter that keeps the medians for the
// closing table of ratios.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"

namespace orbipix::bench {

constexpr int32_t kPhotoWidth = 6000;
constexpr int32_t kPhotoHeight = 4000;

// Smooth gradients with some noise and hard edges, the same bytes for both engines.
struct TPhoto {
    TIEBitmap Bitmap{kPhotoWidth, kPhotoHeight, ie24RGB};
    std::vector<uint8_t> Packed; // rows without padding, for libvips

    TPhoto() {
        uint32_t seed = 12345;
        Packed.resize(size_t(kPhotoWidth) * kPhotoHeight * 3);
        for (int32_t y = 0; y < kPhotoHeight; ++y) {
            uint8_t* row = Bitmap.Scanline(y);
            for (int32_t x = 0; x < kPhotoWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const int v = (x * (c + 1) / 31 + y / (17 + c)) % 256 + int(seed >> 28) -
                                  ((x / 97 + y / 89) % 2) * 60;
                    row[3 * x + c] = uint8_t(std::clamp(v, 0, 255));
                }
            std::copy_n(row, 3 * kPhotoWidth, &Packed[size_t(y) * kPhotoWidth * 3]);
        }
    }
};

// Built on first use: call it before the clock starts.
inline TPhoto& Photo() {
    static TPhoto photo;
    return photo;
}

// One worker, and the machine's (at most the engine's nine) when it has more.
inline std::vector<int32_t> WorkerCounts() {
    const int32_t machine = std::clamp(int32_t(std::thread::hardware_concurrency()), 1, 9);
    std::vector<int32_t> counts{1};
    if (machine > 1)
        counts.push_back(machine);
    return counts;
}

inline std::string Name(const char* engine, const char* caseName, int32_t workers) {
    return std::string(engine) + "/" + caseName + "/workers:" + std::to_string(workers);
}

// Registers fn(state, c, workers) under Name(engine, c.Name, workers), timed as every race is:
// milliseconds of real time, the median of five repetitions.
template <class Fn, class Case>
void RegisterRace(const char* engine, Fn fn, const Case& c, int32_t workers) {
    benchmark::RegisterBenchmark(Name(engine, c.Name, workers).c_str(), fn, c, workers)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

// Registers the race of every case at every worker count, ours against libvips'; returns the
// worker counts.
template <class Ours, class Theirs, class Case, size_t N>
std::vector<int32_t> RegisterRaces(const Case (&cases)[N], Ours ours, Theirs theirs) {
    const std::vector<int32_t> workerCounts = WorkerCounts();
    for (const Case& c : cases)
        for (int32_t workers : workerCounts) {
            RegisterRace("orbipix", ours, c, workers);
            RegisterRace("libvips", theirs, c, workers);
        }
    return workerCounts;
}

// Keeps the median real time (and the "faults" counter, where a benchmark has one) of every
// benchmark by name, for the ratio table.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                const auto it = run.counters.find("faults");
                if (it != run.counters.end())
                    faults[run.run_name.function_name] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> faults;
};

// The closing table: for every case and worker count, our median, libvips' and their ratio.
template <class Case, size_t N>
void PrintRatios(const TMedianReporter& reporter, const Case (&cases)[N],
                 const std::vector<int32_t>& workerCounts, const char* title, int nameWidth) {
    std::printf("\n%-*s %7s %12s %12s %8s\n", nameWidth, title, "workers", "orbipix ms",
                "libvips ms", "ratio");
    for (const Case& c : cases)
        for (int32_t workers : workerCounts) {
            const auto ours = reporter.medians.find(Name("orbipix", c.Name, workers));
            const auto theirs = reporter.medians.find(Name("libvips", c.Name, workers));
            if (ours == reporter.medians.end() || theirs == reporter.medians.end())
                continue;
            std::printf("%-*s %7d %12.2f %12.2f %8.2f\n", nameWidth, c.Name, workers, ours->second,
                        theirs->second, ours->second / theirs->second);
        }
}

} // namespace orbipix::bench
