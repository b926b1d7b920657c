// Stepping through a folder of 24-megapixel JPEGs in a full-HD window, as a user does: each image
// is shown, the next one pre-loaded in the background and the full resolution swapped in. Reports
// the time of a Next step (onto a pre-loaded image, after a pause) and the resident memory after
// each lap of the folder: it must stay flat however many images were viewed.
#include <cstdio>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
        // Gradients and a grid, so that the files are photo-sized (several MB), not flat.
        QImage image(6000, 4000, QImage::Format_RGB888);
        for (int i = 0; i < kFiles; ++i) {
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x) {
                    row[3 * x] = uchar((x * 255) / image.width() + i * 31);
                    row[3 * x + 1] = uchar((y * 255) / image.height() ^ (x & 16 ? 40 : 0));
                    row[3 * x + 2] = uchar(((x ^ y) & 255) + i * 17);
                }
            }
            image.save(folder + QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), "JPG",
                       92);
        }
    }
};

TPhotoFolder& Photos() {
    static TPhotoFolder photos;
    return photos;
}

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
