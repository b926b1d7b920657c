// Stepping through a folder of 24-megapixel JPEGs in a full-HD window, as a user does: each image
// is shown, the next one pre-loaded in the background and the full resolution swapped in. Reports
// the time from a Next press at a user's pace to the paint of its picture, the time of a Next
// step onto a pre-loaded image after a pause, and the resident memory after each lap of the
// folder: it must stay flat however many images were viewed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

// More files than the resample cache has slots, so that its ring turns over every lap.
constexpr int kFiles = 12;

// Resident and peak resident memory of the process, in MiB.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct TPhotoFolder {
    QTemporaryDir root;
    QString folder;
    TPhotoFolder() {
        folder = root.filePath(QStringLiteral("photos")) + QLatin1Char('/');
        QDir().mkpath(folder);
        for (int i = 0; i < kFiles; ++i)
            bench::WriteSignaturePhoto(
                folder + QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 6000, 4000,
                i);
    }
};

TPhotoFolder& Photos() {
    static TPhotoFolder photos;
    return photos;
}

// Next pressed every state.range(0) milliseconds, as a user steps through photos, whether or not
// the pre-load and the full-resolution swap have finished: the time from each press to the first
// paint that shows its picture (or a later one, when the viewer skipped ahead). A press that the
// user-interface thread is too busy to take waits in the queue, as a real key press does; its
// time still counts from the moment it was pressed. Each iteration is one lap of the folder.
void BM_NextPressedAtAUsersPace(benchmark::State& state) {
    const int interval = int(state.range(0));
    TPhotoFolder& photos = Photos();
    TMFormStart start = bench::ScratchStart(photos.root.path());
    start.CommandLinePath = photos.folder;
    TMForm form(start);
    // Right at the last picture goes on to the first.
    form.Settings()->SetRepeatMode(true);
    form.resize(1920, 1080);
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    form.resize(1920, 1080);
    QWidget* viewport = viewer->Imago()->viewport();

    // Presses in order; a paint of picture i answers every earlier press still waiting whose
    // picture is i or lies before it.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> pressedAt; // ns on clock, by press
    std::vector<int> target;       // the picture each press asks for
    size_t answered = 0;
    std::vector<double> waits;
    int shown = bench::SignatureOf(bench::MiddleOfPicture(*viewer), kFiles);
    // Run after a paint answered presses.
    std::function<void()> onAnswered;
    bench::AfterPaint() = [&](QObject* painted) {
        if (painted != viewport)
            return;
        const int picture = bench::SignatureOf(bench::MiddleOfPicture(*viewer), kFiles);
        if (picture < 0)
            return;
        shown = picture;
        // The latest waiting press that asked for this picture, and every press before it.
        for (size_t k = target.size(); k > answered; --k)
            if (target[k - 1] == picture) {
                const qint64 now = clock.nsecsElapsed();
                for (; answered < k; ++answered)
                    waits.push_back((now - pressedAt[answered]) / 1e6);
                if (onAnswered)
                    onAnswered();
                break;
            }
    };
    if (!QTest::qWaitFor([&] { return shown == 0; }, 30000)) {
        state.SkipWithError("the first picture was never shown");
        bench::AfterPaint() = {};
        return;
    }
    int next = 1;
    for (auto _ : state) {
        const qint64 lapStart = clock.nsecsElapsed();
        int pressed = 0;
        // Posts every press that is due by now: those a busy thread kept back come together.
        const auto pressDue = [&] {
            while (pressed < kFiles &&
                   clock.nsecsElapsed() >= lapStart + qint64(pressed) * interval * 1000000) {
                pressedAt.push_back(lapStart + qint64(pressed) * interval * 1000000);
                target.push_back(next);
                next = (next + 1) % kFiles;
                ++pressed;
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    QCoreApplication::postEvent(viewer->Imago(),
                                                new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier));
            }
        };
        // The lap runs in an event loop of its own, as the program's does: the test library's
        // wait sleeps 10 ms between its rounds of events, which would add to every press.
        QEventLoop lap;
        bool done = false;
        const auto finishWhenAnswered = [&] {
            if (!done && pressed == kFiles && answered == target.size()) {
                done = true;
                lap.quit();
            }
        };
        onAnswered = finishWhenAnswered;
        QTimer presser;
        presser.setTimerType(Qt::PreciseTimer);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            pressDue();
            finishWhenAnswered();
        });
        presser.start(5);
        pressDue();
        QTimer::singleShot(60000, &lap, &QEventLoop::quit);
        if (!done)
            lap.exec();
        onAnswered = {};
        presser.stop();
        if (!done) {
            state.SkipWithError("a press was never answered by a paint of its picture");
            break;
        }
        // The next lap starts from a settled viewer, as after a pause.
        state.PauseTiming();
        static_cast<void>(
            QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000));
        state.ResumeTiming();
    }
    bench::AfterPaint() = {};
    if (waits.empty())
        return;
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double w : waits)
        sum += w;
    state.counters["press_to_paint_ms_mean"] = sum / double(waits.size());
    state.counters["press_to_paint_ms_median"] = sorted[sorted.size() / 2];
    state.counters["press_to_paint_ms_p90"] = sorted[sorted.size() * 9 / 10];
    state.counters["press_to_paint_ms_worst"] = sorted.back();
    state.counters["presses"] = double(waits.size());
    state.counters["preload_hits"] = viewer->LoadStats().NextCacheHits;
    state.counters["ui_decodes"] = viewer->LoadStats().UiDecodes;
}
// 40 ms: an arrow key held down, at a keyboard's usual repeat rate.
BENCHMARK(BM_NextPressedAtAUsersPace)
    ->Arg(40)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Each iteration is one lap of the folder: Next after a pause in which the pre-load and the
// full-resolution reload run.
void BM_StepThroughFolderOf24MP(benchmark::State& state) {
    TPhotoFolder& photos = Photos();
    TMFormStart start = bench::ScratchStart(photos.root.path());
    start.CommandLinePath = photos.folder;
    TMForm form(start);
    form.resize(1920, 1080);
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    form.resize(1920, 1080);
    double nextMs = 0, worstNextMs = 0;
    int steps = 0, laps = 0;
    double firstLapMiB = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            // The pause: the pre-load of the next image and the swap of this one's full pixels.
            QSignalSpy swapped(viewer, &TFImageViewer::FullResolutionSwapped);
            if (viewer->IsReloadPending())
                swapped.wait(10000);
            if (!QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000)) {
                state.SkipWithError("a background decode did not end");
                return;
            }
            QElapsedTimer timer;
            timer.start();
            viewer->ShowNextImage(true);
            // A long decode lets the window answer meanwhile; the user waits for the picture.
            viewer->FinishPendingLoad();
            viewer->Imago()->repaint();
            const double ms = timer.nsecsElapsed() / 1e6;
            nextMs += ms;
            worstNextMs = std::max(worstNextMs, ms);
            ++steps;
        }
        ++laps;
        if (laps == 1)
            firstLapMiB = ResidentMiB();
    }
    state.counters["next_ms_mean"] = nextMs / std::max(1, steps);
    state.counters["next_ms_worst"] = worstNextMs;
    state.counters["images_viewed"] = steps;
    state.counters["rss_MiB_after_lap1"] = firstLapMiB;
    state.counters["rss_MiB_at_end"] = ResidentMiB();
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
    state.counters["preload_hits"] = viewer->LoadStats().NextCacheHits;
    state.counters["resample_cache_hits"] = viewer->LoadStats().ResampleCacheHits;
    state.counters["ui_decodes"] = viewer->LoadStats().UiDecodes;
}
BENCHMARK(BM_StepThroughFolderOf24MP)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
