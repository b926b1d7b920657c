// The smart refresh of a shown folder of 20,000 images: another program adds a file and removes
// one, the file system reports it, and the list follows. Measured: the time from the change to
// the list that holds it, and the longest time the window's event loop did not turn meanwhile
// (a 2 ms timer's largest gap; what a user would feel as a frozen window).
#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/filesources.h"
#include "app/mform.h"
#include "viewer/imageviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

constexpr int kFiles = 20000;

struct TBigFolder {
    QTemporaryDir root;
    QString folder;
    QByteArray bytes;
    TBigFolder() {
        folder = root.filePath(QStringLiteral("pics")) + QLatin1Char('/');
        QDir().mkpath(folder);
        QImage image(16, 12, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        for (int i = 0; i < kFiles; ++i)
            Write(QStringLiteral("IMG_%1.bmp").arg(i));
    }
    void Write(const QString& name) const {
        QFile f(folder + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

void BM_SmartRefreshOfBigFolder(benchmark::State& state) {
    TBigFolder big;
    TMForm form(bench::ScratchStart(big.root.path()));
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    viewer->OpenImageFile(big.folder + QStringLiteral("IMG_10000.bmp"));
    viewer->FinishPendingLoad();
    viewer->WaitForFolderList();
    TViewerFileSources* sources = FileSourcesOf(form);
    if (!sources || viewer->FileList().Count() != kFiles) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    // The event loop's pulse.
    QElapsedTimer pulse;
    qint64 longestGap = 0;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, pulse.restart()); });
    double worstGapMs = 0;
    double changeToListMs = 0;
    int round = 0;
    for (auto _ : state) {
        const QString added = QStringLiteral("NEW_%1.bmp").arg(round);
        const QString removed = QStringLiteral("IMG_%1.bmp").arg(round);
        ++round;
        pulse.start();
        longestGap = 0;
        beat.start();
        QElapsedTimer clock;
        clock.start();
        big.Write(added);
        QFile::remove(big.folder + removed);
        // Waits in the event loop, as the window does, until the list holds the change.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && (viewer->FileList().IndexOf(big.folder + added) < 0 ||
                                          viewer->FileList().IndexOf(big.folder + removed) >= 0))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 elapsed = clock.elapsed();
        beat.stop();
        if (deadline.hasExpired()) {
            state.SkipWithError("the list did not follow the folder");
            return;
        }
        if (viewer->CurrentFile() != big.folder + QStringLiteral("IMG_10000.bmp")) {
            state.SkipWithError("the shown picture changed");
            return;
        }
        changeToListMs += double(elapsed);
        worstGapMs = std::max(worstGapMs, double(longestGap));
        state.SetIterationTime(double(elapsed) / 1000.0);
    }
    state.counters["change_to_list_ms"] = changeToListMs / std::max(1, round);
    state.counters["longest_stall_ms"] = worstGapMs;
    form.close();
}
BENCHMARK(BM_SmartRefreshOfBigFolder)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
