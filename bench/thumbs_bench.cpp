// Thumbnails of a folder. Two measures, printed as tables:
// 1. Speed: `orbipix-tool thumbs` (the grid's loader and image store, no window) over 200
//    24-megapixel JPEGs at 160 pixels, against `vipsthumbnail -s 160` over the same files writing
//    .v files, with the same number of threads (VIPS_CONCURRENCY for libvips, --workers for
//    ours), run alternately; medians of the wall-clock times of the two processes.
// 2. Memory: a full-HD grid of 100 x 100 cells over 20,000 small JPEGs, loaded by the filler and
//    then scrolled from top to bottom and back twice, drawing every screen: the resident memory
//    after the load and after each pass, and the sizes of the two temporary-file stores.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include "imaging/processing/ieprocstate.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbgridfiller.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Bytes this process made the disk read so far (not what the page cache served).
double DiskReadMiB() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "read_bytes:")
            return double(value) / (1 << 20);
    return 0;
}

// count files in folder, made from `distinct` pictures (copies of them beyond that).
QStringList MakeFolder(const QString& folder, int count, int distinct, int width, int height) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path =
            QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (i < distinct)
            bench::WriteSignaturePhoto(path, width, height, i);
        else
            QFile::copy(files[i % distinct], path);
        files.append(path);
    }
    return files;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall-clock milliseconds of one run of a program; the first output line when asked.
double RunTimed(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                QString* firstLine = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    process.waitForFinished(-1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
    if (firstLine)
        *firstLine = QString::fromLatin1(process.readAllStandardOutput());
    return ms;
}

void SpeedAgainstVips(const QString& root) {
    const QString photos = QDir(root).filePath(QStringLiteral("photos"));
    std::printf("making 200 24-megapixel JPEGs...\n");
    std::fflush(stdout);
    const QStringList files = MakeFolder(photos, 200, 8, 6000, 4000);
    const QString out = QDir(root).filePath(QStringLiteral("vips-out"));
    QDir().mkpath(out);
    std::printf("\n%-8s %14s %14s %14s %8s\n", "threads", "ours ms", "(tool says)", "vips ms",
                "ratio");
    for (int threads : {1, 4}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QString::number(threads));
        QStringList vipsArgs = {QStringLiteral("-s"), QStringLiteral("160"), QStringLiteral("-o"),
                                out + QStringLiteral("/%s.v")};
        vipsArgs += files;
        const QStringList ourArgs = {QStringLiteral("--workers"), QString::number(threads),
                                     QStringLiteral("thumbs"), photos, QStringLiteral("160")};
        std::vector<double> ours, theirs, said;
        // One warm-up each (files in the page cache), then alternate.
        RunTimed(QStringLiteral(ORBIPIX_TOOL), ourArgs, env);
        RunTimed(QStringLiteral("vipsthumbnail"), vipsArgs, env);
        for (int round = 0; round < 3; ++round) {
            QString printed;
            ours.push_back(RunTimed(QStringLiteral(ORBIPIX_TOOL), ourArgs, env, &printed));
            said.push_back(printed.section(QLatin1Char('\n'), 1, 1).toDouble());
            theirs.push_back(RunTimed(QStringLiteral("vipsthumbnail"), vipsArgs, env));
        }
        std::printf("%-8d %14.0f %14.0f %14.0f %8.2f\n", threads, Median(ours), Median(said),
                    Median(theirs), Median(ours) / Median(theirs));
        std::fflush(stdout);
    }
}

void MemoryOverALargeGrid(const QString& root, int count) {
    const QString small = QDir(root).filePath(QStringLiteral("small"));
    std::printf("\nmaking %d small JPEGs...\n", count);
    std::fflush(stdout);
    MakeFolder(small, count, 50, 320, 240);
    const double before = ResidentMiB();

    TImagoMView grid;
    grid.SetStoreType(ietThumb);
    grid.SetStoreResampleFilter(rfLanczos1);
    grid.SetDrawResampleFilter(rfLanczos1);
    grid.SetGridWidth(-1);
    grid.resize(1920, 1080);
    grid.show();
    (void)QTest::qWaitForWindowExposed(&grid);
    TThumbGridFiller filler(&grid);
    QElapsedTimer clock;
    clock.start();
    qint64 visibleAt = -1;
    filler.OnProgress = [&](int32_t, int32_t, int32_t) {
        if (visibleAt >= 0)
            return;
        int32_t first = 0, last = -1;
        grid.VisibleRange(first, last);
        for (int32_t i = first; i <= last; ++i)
            if (grid.GetImageUserState(i) != 1)
                return;
        visibleAt = clock.elapsed();
    };
    filler.LoadFolder(small, 4);
    while (filler.Pending() > 0)
        QTest::qWait(20);
    const qint64 loaded = clock.elapsed();
    QTest::qWait(50);
    std::printf("%-44s %10s\n", "", "RSS MiB");
    std::printf("%-44s %10.1f\n", "before the grid", before);
    std::printf("%-44s %10.1f   (first screen after %lld ms, all %d after %lld ms)\n",
                qPrintable(QStringLiteral("%1 thumbnails loaded").arg(count)), ResidentMiB(),
                (long long)visibleAt, grid.ImageCount(), (long long)loaded);
    const int32_t step = grid.viewport()->height();
    const int32_t limit = grid.GetScrollLimits().y();
    for (int pass = 1; pass <= 2; ++pass) {
        QElapsedTimer passClock;
        passClock.start();
        const double readBefore = DiskReadMiB();
        int screens = 0;
        for (int32_t y = 0; y <= limit; y += step, ++screens) {
            grid.SetViewY(y);
            grid.viewport()->grab();
        }
        for (int32_t y = limit; y >= 0; y -= step, ++screens) {
            grid.SetViewY(y);
            grid.viewport()->grab();
        }
        std::printf("%-44s %10.1f   (%d screens, %.1f ms each, %.0f MiB read from disk; stores "
                    "%lld + %lld MiB on disk)\n",
                    qPrintable(QStringLiteral("after scrolling down and up, pass %1").arg(pass)),
                    ResidentMiB(), screens, double(passClock.elapsed()) / screens,
                    DiskReadMiB() - readBefore, (long long)(grid.ImageStore().FileSize() >> 20),
                    (long long)(grid.DrawnStore().FileSize() >> 20));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    IEWorkerCount = IEStartupWorkerCount();
    QTemporaryDir root;
    const QStringList args = app.arguments();
    const bool speed = !args.contains(QStringLiteral("--memory-only"));
    const bool memory = !args.contains(QStringLiteral("--speed-only"));
    if (speed)
        SpeedAgainstVips(root.path());
    // --count N: a smaller grid, for a quick look.
    const qsizetype at = args.indexOf(QStringLiteral("--count"));
    const int count = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 20000;
    if (memory)
        MemoryOverALargeGrid(root.path(), std::max(count, 1));
    return 0;
}
