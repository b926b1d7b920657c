// The slide show's transitions as the user sees them: the show runs full screen on a real display
// (an X server such as Xvfb when DISPLAY is set, else offscreen, which paints nothing to a
// screen), steps through full-screen pictures and plays every effect of the table once. Each
// frame's time since the one before it is logged as the window paints it; the counters give the
// frames shown, the median, the 99th percentile and the slowest interval in milliseconds, and how
// many intervals were longer than one refresh of the display (a frame the display had to show
// twice). The table at the end lists the ten effects with the slowest intervals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "imaging/view/ietransitioneffects.h"
#include "imaging/view/imagoview.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideshowwindow.h"

namespace {

using namespace orbipix;

constexpr int32_t kEffects = 156;

// The effects to play: all, or the range SLIDESHOW_BENCH_EFFECTS="first-last" names (for a
// quick look at a few).
std::pair<int32_t, int32_t> EffectRange() {
    int first = 1, last = kEffects;
    if (const char* range = std::getenv("SLIDESHOW_BENCH_EFFECTS"))
        if (std::sscanf(range, "%d-%d", &first, &last) != 2)
            first = last = std::atoi(range);
    return {std::clamp(first, 1, kEffects), std::clamp(last, 1, kEffects)};
}

// Two photo-like pictures of the screen's size, shown in turn.
class TScreenPictures : public TSlideSource {
public:
    explicit TScreenPictures(QSize size) {
        for (int seed : {0, 91}) {
            QImage image(size, QImage::Format_RGB888);
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x, row += 3) {
                    row[0] = uchar(x * 7 ^ (y + seed));
                    row[1] = uchar(y * 3 + seed);
                    row[2] = uchar(x + y * 5);
                }
            }
            pictures_.push_back(image);
        }
    }
    int Index = 0;
    int FileCount() const override { return 2; }
    int CurrentIndex() const override { return Index; }
    bool HasNextEntry() const override { return true; }
    bool HasPreviousEntry() const override { return true; }
    void ShowNextImage() override { Index = 1 - Index; }
    void ShowPreviousImage(bool) override { Index = 1 - Index; }
    bool ShowImageAtIndex(int index) override {
        Index = index;
        return true;
    }
    QImage Picture() override { return pictures_[size_t(Index)]; }
    QDateTime DateTaken() override { return {}; }

private:
    std::vector<QImage> pictures_;
};

struct TFrameLog {
    std::vector<double> Intervals;
};

std::map<int32_t, TFrameLog>& Logs() {
    static std::map<int32_t, TFrameLog> logs;
    return logs;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Runs the events until `done` holds or `ms` pass, as the program's own loop does. (QTest's
// waits sleep 10 ms between passes over the events, which would set the frames' pace.)
template <typename Done>
bool WaitInEventLoop(Done done, int ms) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    const QDeadlineTimer deadline(ms);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start(2);
    loop.exec();
    return done();
}

// Refreshes of the display that showed no new frame: an interval of about n periods leaves
// n - 1 of them.
long MissedRefreshes(const std::vector<double>& intervals, double period) {
    long missed = 0;
    for (double t : intervals)
        missed += std::max(0L, std::lround(t / period) - 1);
    return missed;
}

double FramePeriodMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    return 1000.0 / rate;
}

// Every effect number once, each from a step of its own (the effect order of the show is
// shuffled, so the effect is set before each step). Durations are the shortest the settings
// allow; the frame rate does not depend on them.
void BM_SlideShowFrames(benchmark::State& state) {
    InstallTransitionEngine();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1920, 1080);
    TScreenPictures source(size);
    std::vector<double> all;
    const double period = FramePeriodMs();
    for (auto _ : state) {
        Logs().clear();
        all.clear();
        const auto [first, last] = EffectRange();
        for (int32_t n = first; n <= last; ++n) {
            TSlideShowOptions options;
            options.SlideDelay = 0;
            options.Effects = {n};
            options.TransitionalTime = -2;
            options.LoopShow = true;
            options.AutoPlay = false; // manual steps come from the timer, with the effect
            TFSlideShow show(source, options);
            show.ShowMessage = [](QWidget*, const QString&) {};
            show.Start();
            if (!QTest::qWaitForWindowExposed(&show)) {
                state.SkipWithError("the show's window was never exposed");
                return;
            }
            // The first slide (made on a worker) and its own transition, cut short; the step's
            // is logged.
            if (!WaitInEventLoop([&] { return show.SlidesShown() > 0 && !show.SlidePending(); },
                                 5000)) {
                state.SkipWithError("the first slide never came");
                return;
            }
            show.View()->AbortTransition();
            TFrameLog& log = Logs()[EffectNumberToTransitionType(n)];
            show.OnFrameShown = [&log](double ms) { log.Intervals.push_back(ms); };
            show.GoNext();
            if (!WaitInEventLoop([&] { return show.View()->IsTransitionRunning(); }, 2000) ||
                !WaitInEventLoop([&] { return !show.View()->IsTransitionRunning(); }, 5000)) {
                state.SkipWithError("a step's transition did not run to its end");
                return;
            }
            show.OnFrameShown = nullptr;
            all.insert(all.end(), log.Intervals.begin(), log.Intervals.end());
            show.close();
        }
    }
    state.counters["frames"] = double(all.size());
    state.counters["median_ms"] = Percentile(all, 0.5);
    state.counters["p99_ms"] = Percentile(all, 0.99);
    state.counters["worst_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["late"] =
        double(std::count_if(all.begin(), all.end(), [&](double t) { return t > period; }));
    state.counters["missed"] = double(MissedRefreshes(all, period));
    state.counters["period_ms"] = period;
}
BENCHMARK(BM_SlideShowFrames)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void PrintSlowest() {
    std::vector<std::pair<double, int32_t>> worst;
    for (const auto& [type, log] : Logs())
        if (!log.Intervals.empty())
            worst.emplace_back(*std::max_element(log.Intervals.begin(), log.Intervals.end()), type);
    std::sort(worst.rbegin(), worst.rend());
    const double period = FramePeriodMs();
    std::printf("\nplatform %s, display %dx%d at %.1f Hz (%.2f ms a frame)\n",
                qPrintable(QGuiApplication::platformName()),
                QGuiApplication::primaryScreen()->geometry().width(),
                QGuiApplication::primaryScreen()->geometry().height(), 1000.0 / period, period);
    std::printf("%-6s %7s %10s %10s %10s %6s %6s\n", "type", "frames", "median ms", "p99 ms",
                "worst ms", "late", "missed");
    for (size_t i = 0; i < std::min<size_t>(10, worst.size()); ++i) {
        const std::vector<double>& v = Logs()[worst[i].second].Intervals;
        std::printf("%-6d %7zu %10.2f %10.2f %10.2f %6ld %6ld\n", worst[i].second, v.size(),
                    Percentile(v, 0.5), Percentile(v, 0.99), worst[i].first,
                    long(std::count_if(v.begin(), v.end(), [&](double t) { return t > period; })),
                    MissedRefreshes(v, period));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSlowest();
    return 0;
}
