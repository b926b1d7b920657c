// Every transition type at 1920 x 1080 on one core: one run of 60 steps from the first frame to
// the last, as the engine's timer would step it, each step timed in the thread's processor time.
// The counters give the mean and the slowest step in milliseconds (each step's best time over
// the iterations); the table at the end lists the ten slowest types by their slowest step (the
// budget is 8 ms a frame, 120 frames a second).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "imaging/view/transitions/transitionframes.h"

namespace {

using namespace orbipix;

constexpr int32_t kWidth = 1920, kHeight = 1080, kSteps = 60;

QImage Picture(int32_t seed) {
    QImage image(kWidth, kHeight, QImage::Format_BGR888);
    for (int32_t y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int32_t x = 0; x < kWidth; ++x, row += 3) {
            row[0] = uchar(x * 7 ^ (y + seed));
            row[1] = uchar(y * 3 + seed);
            row[2] = uchar(x + y * 5);
        }
    }
    return image;
}

// The thread's processor time: what a step costs on one core, whatever else the machine runs.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::map<int32_t, double>& Slowest() {
    static std::map<int32_t, double> slowest;
    return slowest;
}

void BM_Transition(benchmark::State& state) {
    const auto type = int32_t(state.range(0));
    static const QImage a = Picture(0), b = Picture(91);
    TIETransitionFrames frames;
    frames.Prepare(kWidth, kHeight);
    frames.Current = a;
    frames.Next = b;
    double total = 0;
    int64_t count = 0;
    // Each step's fastest time over the iterations: a step that the machine's other work
    // preempted once does not count as slow.
    std::vector<double> fastest(kSteps + 1, 1e9);
    // A first run outside the timing: the frames' first writes fault their pages in.
    frames.Begin();
    for (int32_t k = 0; k <= kSteps; ++k)
        frames.Step(type, k * 1024 / kSteps);
    for (auto _ : state) {
        frames.Begin();
        for (int32_t k = 0; k <= kSteps; ++k) {
            const double start = ThreadMs();
            frames.Step(type, k * 1024 / kSteps);
            const double ms = ThreadMs() - start;
            fastest[size_t(k)] = std::min(fastest[size_t(k)], ms);
            total += ms;
            ++count;
        }
        benchmark::DoNotOptimize(frames.Output.constBits());
    }
    const double worst = *std::max_element(fastest.begin(), fastest.end());
    state.counters["mean_ms"] = total / double(count);
    state.counters["max_ms"] = worst;
    state.SetLabel(IETransitionTypeName(type).toStdString());
    Slowest()[type] = worst; // the last (longest) run's figure, as the table reports it
}
BENCHMARK(BM_Transition)->DenseRange(1, kIELastNamedTransition)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<std::pair<double, int32_t>> order;
    for (const auto& [type, ms] : Slowest())
        order.emplace_back(ms, type);
    std::sort(order.rbegin(), order.rend());
    std::printf("\nslowest steps (ms, 1920 x 1080, one core):\n");
    for (size_t i = 0; i < std::min<size_t>(10, order.size()); ++i)
        std::printf("%8.3f  %3d %s\n", order[i].first, order[i].second,
                    IETransitionTypeName(order[i].second).toStdString().c_str());
    return 0;
}
