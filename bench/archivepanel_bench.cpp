// The archive side panel's thumbnails. Two measures, printed as tables:
// 1. Speed: the main window opened on a CBZ of 300 photos of 2.5 megapixels (stored, as comic
//    books are), from the archive's opening to the last of the 300 thumbnails in the panel's
//    grid, against `vipsthumbnail` making thumbnails of the same cell size from the unpacked
//    files, with the same number of threads (the program's worker count; VIPS_CONCURRENCY),
//    run alternately; medians.
// 2. Stop: the archive replaced by another while its thumbnails are being made, ten times: how
//    long the panel took to stop its work (median and worst).
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "common/dpiscale.h"
#include "imaging/processing/ieprocstate.h"
#include "ui/thumbgrid/imagomview.h"
#include "viewer/archivepanel/archivepanel.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

constexpr int kPhotos = 300;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool Run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, args);
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

// Milliseconds from opening the archive to its last thumbnail in the grid.
double PanelRun(TFImageViewer& viewer, TArchivePanel& panel, const QString& cbz,
                const QString& other) {
    viewer.OpenImageFile(other);
    (void)QTest::qWaitFor([&] { return !viewer.IsLoadPending(); }, 60000);
    QElapsedTimer clock;
    clock.start();
    viewer.OpenArchive(cbz);
    (void)QTest::qWaitFor(
        [&] { return panel.Grid()->ImageCount() == kPhotos && !panel.ThumbnailsBusy(); }, 600000);
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TBenchApplication app(argc, argv);
    QTemporaryDir root;
    const QString photos = root.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    std::printf("making %d 2.5-megapixel JPEGs and the CBZ...\n", kPhotos);
    std::fflush(stdout);
    QStringList files;
    for (int i = 0; i < kPhotos; ++i) {
        const QString path =
            QDir(photos).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        if (i < 12)
            bench::WriteSignaturePhoto(path, 1936, 1296, i);
        else
            QFile::copy(files[i % 12], path);
        files.append(path);
    }
    const QString cbz = root.filePath(QStringLiteral("photos.cbz"));
    if (!Run(QStringLiteral("zip"), QStringList{QStringLiteral("-q0j"), cbz} + files))
        return 1;
    const QString small = root.filePath(QStringLiteral("small.cbz"));
    if (!Run(QStringLiteral("zip"), QStringList{QStringLiteral("-q0j"), small} + files.mid(0, 60)))
        return 1;
    const QString other = root.filePath(QStringLiteral("other.jpg"));
    bench::WriteSignaturePhoto(other, 640, 480, 99);

    TMFormStart start = bench::ScratchStart(root.filePath(QStringLiteral("window")));
    TMForm form(start);
    QSignalSpy started(&form, &TMForm::DeferredStartDone);
    form.WantsFullScreenStart = false;
    form.ShowAtStart();
    started.wait(10000);
    auto* viewer = dynamic_cast<TFImageViewer*>(form.Viewer());
    auto* panel = form.findChild<TArchivePanel*>();
    if (!viewer || !panel) {
        std::fprintf(stderr, "no viewer or panel\n");
        return 1;
    }
    const int cellW = ScaleByDPI(150) - 2, cellH = ScaleByDPI(116) - 2;
    const QString out = root.filePath(QStringLiteral("vips-out"));
    QDir().mkpath(out);

    std::printf("\n%-8s %12s %12s %8s\n", "threads", "panel ms", "vips ms", "ratio");
    for (int threads : {1, 4}) {
        IEWorkerCount = threads;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QString::number(threads));
        QStringList vipsArgs = {QStringLiteral("-s"), QStringLiteral("%1x%2").arg(cellW).arg(cellH),
                                QStringLiteral("-o"), out + QStringLiteral("/%s.v")};
        vipsArgs += files;
        std::vector<double> ours, theirs;
        PanelRun(*viewer, *panel, cbz, other);
        Run(QStringLiteral("vipsthumbnail"), vipsArgs, env);
        for (int round = 0; round < 3; ++round) {
            ours.push_back(PanelRun(*viewer, *panel, cbz, other));
            QElapsedTimer clock;
            clock.start();
            Run(QStringLiteral("vipsthumbnail"), vipsArgs, env);
            theirs.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("%-8d %12.0f %12.0f %8.2f\n", threads, Median(ours), Median(theirs),
                    Median(ours) / Median(theirs));
        std::fflush(stdout);
    }

    // Stopping: the big archive replaced by the small one once some of its thumbnails are in.
    IEWorkerCount = 4;
    std::vector<double> stops;
    for (int round = 0; round < 10; ++round) {
        viewer->OpenArchive(cbz);
        (void)QTest::qWaitFor(
            [&] {
                int done = 0;
                for (int i = 0; i < panel->Grid()->ImageCount(); ++i)
                    done += panel->Grid()->GetImageUserState(i) == 1;
                return done >= 10 + round * 5;
            },
            60000);
        viewer->OpenArchive(small);
        stops.push_back(panel->LastStopMs());
        viewer->OpenImageFile(other);
        (void)QTest::qWaitFor([&] { return !viewer->IsLoadPending(); }, 60000);
    }
    std::printf(
        "\nstop while making thumbnails (4 threads, 10 runs): median %.1f ms, worst %.1f ms\n",
        Median(stops), *std::max_element(stops.begin(), stops.end()));
    return 0;
}
