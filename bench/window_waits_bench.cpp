// How long the window's thread goes without handling an event on the viewer's load roads, on
// inputs the benchmark makes itself: opening a 150 MB .tar.gz of 24-megapixel photos (listed
// and its first photo shown), a page step in a 3-page 48-megapixel LZW TIFF, Right pressed every
// 150 ms through a folder of 24-megapixel JPEGs, the same through the first photos of a folder
// of 20,000 files while it is read, that folder opened and read again, a step from a small photo
// onto a large one (until its filtered drawing is done), Resize and the crop board asked for while
// a photo loads, a slide show over them (in order and in random order), the Settings window opened
// with F12 (until its associations are read), Copy to Folder of a 500 MB file onto another file
// system (a folder in /dev/shm) and the scanner board's e-mail of four 24-megapixel pages through a
// stand-in mail program (an `xdg-email` of the benchmark's own, first on PATH, that takes two
// seconds), its opening until its scanner list is in (with a network scanner host that takes a
// second to answer), and its scan of an A4 colour page from the scanner library's test device. A
// 1 ms timer runs on the window's thread throughout; the figure of each road is the longest gap
// between two of its ticks from the moment the road is taken until its work has ended. Offscreen
// unless another platform is set.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tiffio.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "app/settingswindow/optionsform.h"
#include "app/slideshowsetup.h"
#include "common/programsettings.h"
#include "devices/scan/scanboard.h"
#include "devices/scan/scanoptions.h"
#include "editing/cropboard/cropboard.h"
#include "editing/resize/resizeimage.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "slideshow/slideshowwindow.h"
#include "viewer/backgroundload.h"
#include "viewer/fileops/fileopwindows.h"
#include "viewer/imageviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

constexpr int kPhotos = 12;
constexpr int64_t kArchiveBytes = int64_t{150} << 20;

// The longest gap between ticks of a 1 ms timer on this thread since StartNow.
class TStallMeter {
public:
    TStallMeter() {
        clock_.start();
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (from_ >= 0 && now > from_)
                longest_ = std::max(longest_, now - std::max(last_, from_));
            last_ = now;
        });
        timer_.start();
    }
    void StartNow() {
        from_ = clock_.nsecsElapsed();
        longest_ = 0;
    }
    // Counts the gap still open at the end too.
    double LongestMs() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - std::max(last_, from_));
        return longest_ / 1e6;
    }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 from_ = -1;
    qint64 longest_ = 0;
};

// A 48-megapixel photo-like page with its signature block in the middle.
bool WriteLzwTiff(const QString& path, int width, int height, int pages) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
        const QColor signature = bench::SignatureColor(page);
        for (int y = 0; y < height; ++y) {
            const bool middleRows = y >= height * 3 / 8 && y < height * 5 / 8;
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &row[size_t(x) * 3];
                if (middleRows && x >= width * 3 / 8 && x < width * 5 / 8) {
                    p[0] = uint8_t(signature.red());
                    p[1] = uint8_t(signature.green());
                    p[2] = uint8_t(signature.blue());
                } else {
                    p[0] = uint8_t((x * 255) / width + page * 31);
                    p[1] = uint8_t(((y * 255) / height) ^ ((x & 16) ? 40 : 0));
                    p[2] = uint8_t(((x ^ y) & 255) + page * 17);
                }
            }
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

// The inputs, made once: the photos, the archive of them and the TIFF. With
// WINDOW_WAITS_INPUTS naming a folder they are made there and kept, and taken from there when
// they are already there (for measuring the program from outside on the same files).
struct TInputs {
    QTemporaryDir temporary;
    QString photos;  // folder of kPhotos 24 MP JPEGs, ends with "/"
    QString archive; // .tar.gz of at least kArchiveBytes of photos
    QString tiff;    // in a folder of its own
    QString error;
    TInputs() {
        const QString kept = qEnvironmentVariable("WINDOW_WAITS_INPUTS");
        const QDir root(kept.isEmpty() ? temporary.path() : kept);
        photos = root.filePath(QStringLiteral("photos")) + QLatin1Char('/');
        archive = root.filePath(QStringLiteral("photos.tar.gz"));
        tiff = root.filePath(QStringLiteral("tiff/pages.tif"));
        if (!kept.isEmpty() && QFileInfo::exists(tiff) && QFileInfo::exists(archive))
            return;
        const QString members = root.filePath(QStringLiteral("members"));
        const QString tiffs = root.filePath(QStringLiteral("tiff")) + QLatin1Char('/');
        for (const QString& d : {photos, members, tiffs})
            QDir().mkpath(d);
        std::vector<QString> names;
        for (int i = 0; i < kPhotos; ++i) {
            names.push_back(photos + QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            if (!bench::WriteSignaturePhoto(names.back(), 6000, 4000, i)) {
                error = QStringLiteral("cannot write the photos");
                return;
            }
        }
        // The archive: the photos again and again under names of their own, until the packed
        // archive has its size (gzip shrinks the photos a little).
        int64_t total = 0, wanted = kArchiveBytes;
        for (int i = 0, round = 0; round < 4; ++round) {
            for (; total < wanted; ++i) {
                const QString copy =
                    members + QStringLiteral("/P%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
                if (!QFile::copy(names[size_t(i % kPhotos)], copy)) {
                    error = QStringLiteral("cannot copy the photos");
                    return;
                }
                total += QFileInfo(copy).size();
            }
            QFile::remove(archive);
            QProcess tar;
            tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"),
                                              members, QStringLiteral(".")});
            if (!tar.waitForFinished(600000) || tar.exitCode() != 0) {
                error = QStringLiteral("tar failed");
                return;
            }
            const int64_t packed = QFileInfo(archive).size();
            if (packed >= kArchiveBytes || packed <= 0)
                break;
            wanted = total * kArchiveBytes / packed + (int64_t{4} << 20);
        }
        QDir(members).removeRecursively();
        if (!WriteLzwTiff(tiff, 8000, 6000, 3))
            error = QStringLiteral("cannot write the TIFF");
    }
};

TInputs& Inputs() {
    static TInputs inputs;
    return inputs;
}

// A main window on path, settled: its picture shown and its folder read.
struct TWindow {
    QTemporaryDir scratch;
    std::unique_ptr<TMForm> form;
    TFImageViewer* viewer = nullptr;
    bool Open(const QString& path, benchmark::State& state) {
        if (!Inputs().error.isEmpty()) {
            state.SkipWithError(qPrintable(Inputs().error));
            return false;
        }
        TMFormStart start = bench::ScratchStart(scratch.path());
        start.CommandLinePath = path;
        form = std::make_unique<TMForm>(start);
        form->resize(1920, 1080);
        viewer = bench::ShowViewer(*form, state);
        if (!viewer)
            return false;
        form->resize(1920, 1080);
        return Settle();
    }
    bool Settle() const {
        return QTest::qWaitFor(
            [this] {
                return !viewer->IsLoadPending() && !viewer->IsFolderListPending() &&
                       TBackgroundDecode::LiveJobs() == 0;
            },
            60000);
    }
};

void Report(benchmark::State& state, const std::vector<double>& stalls) {
    if (stalls.empty())
        return;
    state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    std::vector<double> sorted = stalls;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_stall_ms"] = sorted[sorted.size() / 2];
}

// Opening the archive from a shown photo until its first member is shown.
void BM_OpenTarGzOfPhotos(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().photos + QStringLiteral("IMG_00.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        w.viewer->OpenArchive(Inputs().archive);
        const bool shown = QTest::qWaitFor(
            [&] {
                return w.viewer->IsArchiveMode() && !w.viewer->IsLoadPending() &&
                       !w.viewer->Imago()->IsEmpty();
            },
            60000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!shown) {
            state.SkipWithError("the archive was not shown");
            return;
        }
        // Back to the folder for the next round.
        state.PauseTiming();
        w.viewer->OpenImageFile(Inputs().photos + QStringLiteral("IMG_00.jpg"));
        w.Settle();
        state.ResumeTiming();
    }
    Report(state, stalls);
}
BENCHMARK(BM_OpenTarGzOfPhotos)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A folder of 20,000 files whose first kBigFolderPhotos are the 24-megapixel photos (hard links
// of the first photos, so that their names sort first) and the rest links of one small JPEG.
constexpr int kBigFolderPhotos = 4;
constexpr int kBigFolderFiles = 20000;

QString BigFolder() {
    static const QString folder = []() -> QString {
        const QString path = QDir::cleanPath(QFileInfo(Inputs().tiff).absolutePath() +
                                             QStringLiteral("/../folder20000")) +
                             QLatin1Char('/');
        QDir().mkpath(path);
        const QString small =
            QFileInfo(Inputs().tiff).absolutePath() + QStringLiteral("/small.jpg");
        if (!QFileInfo::exists(small) && !QImage(64, 48, QImage::Format_RGB888).save(small))
            return QString();
        const auto link = [](const QString& from, const QString& to) {
            return QFileInfo::exists(to) || ::link(QFile::encodeName(from).constData(),
                                                   QFile::encodeName(to).constData()) == 0;
        };
        for (int i = 0; i < kBigFolderPhotos; ++i)
            if (!link(Inputs().photos +
                          QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                      path + QStringLiteral("a%1.jpg").arg(i)))
                return QString();
        for (int i = kBigFolderPhotos; i < kBigFolderFiles; ++i)
            if (!link(small, path + QStringLiteral("b%1.jpg").arg(i, 5, 10, QLatin1Char('0'))))
                return QString();
        return path;
    }();
    return folder;
}

// The first photo of the 20,000-file folder opened from another folder, and Right posted at once
// and every 150 ms after through its photos, while the folder is read; a lap ends when the last
// photo is shown, the folder is read and the viewer's workers have ended. Counted too: the laps
// whose first Right came while the folder was still being read.
void BM_RightEvery150msWhileAFolderOf20000FilesIsRead(benchmark::State& state) {
    const QString folder = Inputs().error.isEmpty() ? BigFolder() : QString();
    if (folder.isEmpty()) {
        state.SkipWithError("no folder of 20,000 files");
        return;
    }
    TWindow w;
    if (!w.Open(Inputs().photos + QStringLiteral("IMG_00.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    int whileRead = 0;
    for (auto _ : state) {
        meter.StartNow();
        QElapsedTimer lap;
        lap.start();
        w.viewer->OpenImageFile(folder + QStringLiteral("a0.jpg"));
        int pressed = 0;
        QTimer presser;
        presser.setTimerType(Qt::PreciseTimer);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            while (pressed < kBigFolderPhotos - 1 && lap.elapsed() >= qint64(pressed) * 150) {
                if (pressed == 0 && w.viewer->IsFolderListPending())
                    ++whileRead;
                ++pressed;
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    QCoreApplication::postEvent(w.viewer->Imago(),
                                                new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier));
            }
        });
        presser.start(5);
        const bool done = QTest::qWaitFor(
            [&] {
                return pressed == kBigFolderPhotos - 1 && !w.viewer->IsLoadPending() &&
                       !w.viewer->IsFolderListPending() &&
                       w.viewer->CurrentFile() ==
                           folder + QStringLiteral("a%1.jpg").arg(kBigFolderPhotos - 1) &&
                       bench::SignatureOf(bench::MiddleOfPicture(*w.viewer), kPhotos) ==
                           kBigFolderPhotos - 1 &&
                       TBackgroundDecode::LiveJobs() == 0;
            },
            120000);
        presser.stop();
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!done) {
            state.SkipWithError("the last photo was not shown");
            return;
        }
        state.counters["files_listed"] = w.viewer->FileList().Count();
        state.counters["laps_stepped_while_read"] = whileRead;
        // Back to the other folder for the next round.
        state.PauseTiming();
        w.viewer->OpenImageFile(Inputs().photos + QStringLiteral("IMG_00.jpg"));
        w.Settle();
        state.ResumeTiming();
    }
    Report(state, stalls);
}
BENCHMARK(BM_RightEvery150msWhileAFolderOf20000FilesIsRead)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The folder of 20,000 files opened from a shown photo of another folder, until its first photo
// is shown, the folder read and the viewer's workers ended.
void BM_OpenAFolderOf20000Files(benchmark::State& state) {
    const QString folder = Inputs().error.isEmpty() ? BigFolder() : QString();
    if (folder.isEmpty()) {
        state.SkipWithError("no folder of 20,000 files");
        return;
    }
    TWindow w;
    if (!w.Open(Inputs().photos + QStringLiteral("IMG_00.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        w.viewer->OpenFolder(folder);
        const bool done =
            w.Settle() && w.viewer->CurrentFile() == folder + QStringLiteral("a0.jpg");
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!done) {
            state.SkipWithError("the first photo was not shown");
            return;
        }
        state.PauseTiming();
        w.viewer->OpenImageFile(Inputs().photos + QStringLiteral("IMG_00.jpg"));
        w.Settle();
        state.ResumeTiming();
    }
    Report(state, stalls);
}
BENCHMARK(BM_OpenAFolderOf20000Files)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The shown folder of 20,000 files read again (as after a file written into it), until the new
// list is in.
void BM_RereadAFolderOf20000Files(benchmark::State& state) {
    const QString folder = Inputs().error.isEmpty() ? BigFolder() : QString();
    if (folder.isEmpty()) {
        state.SkipWithError("no folder of 20,000 files");
        return;
    }
    TWindow w;
    if (!w.Open(folder + QStringLiteral("a0.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        w.viewer->RefreshFolderList();
        const bool done = w.Settle() && w.viewer->FileList().Count() == kBigFolderFiles;
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!done) {
            state.SkipWithError("the folder was not listed");
            return;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_RereadAFolderOf20000Files)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A folder of its own: a small photo, then the 48-megapixel TIFF (hard links; a JPEG would be
// decoded to the view's size, which needs no filtered drawing).
QString SmallThenLargeFolder() {
    static const QString folder = []() -> QString {
        const QString big = BigFolder();
        if (big.isEmpty())
            return QString();
        const QString path =
            QDir::cleanPath(QFileInfo(Inputs().tiff).absolutePath() + QStringLiteral("/../steps")) +
            QLatin1Char('/');
        QDir().mkpath(path);
        for (const auto& [from, to] :
             {std::pair{big + QStringLiteral("b19999.jpg"), "a.jpg"}, {Inputs().tiff, "b.tif"}})
            if (!QFileInfo::exists(path + QString::fromUtf8(to)) &&
                ::link(QFile::encodeName(from).constData(),
                       QFile::encodeName(path + QString::fromUtf8(to)).constData()) != 0)
                return QString();
        return path;
    }();
    return folder;
}

// Right from the small photo onto the pre-loaded 48-megapixel TIFF, until it is shown and 1.5 s
// after (the view's filtered drawing of it included, which a resize of the view delays by a
// second).
void BM_StepFromASmallOntoA48MPPicture(benchmark::State& state) {
    const QString folder = Inputs().error.isEmpty() ? SmallThenLargeFolder() : QString();
    if (folder.isEmpty()) {
        state.SkipWithError("no folder of a small and a large picture");
        return;
    }
    TWindow w;
    if (!w.Open(folder + QStringLiteral("a.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    int64_t resamples = 0, prepared = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTest::qWait(1500);
        state.ResumeTiming();
        meter.StartNow();
        const TIEViewPaintStats before = w.viewer->Imago()->Stats;
        QTest::keyClick(w.viewer->Imago(), Qt::Key_Right);
        const bool shown =
            w.Settle() && w.viewer->CurrentFile() == folder + QStringLiteral("b.tif");
        QTest::qWait(1500);
        // Filtered drawings of the photo the window's thread made itself.
        resamples += w.viewer->Imago()->Stats.FilteredRenders - before.FilteredRenders;
        prepared += w.viewer->Imago()->Stats.PreparedDisplaysUsed - before.PreparedDisplaysUsed;
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!shown) {
            state.SkipWithError("the large picture was not shown");
            return;
        }
        state.PauseTiming();
        QTest::keyClick(w.viewer->Imago(), Qt::Key_Left);
        w.Settle();
        state.ResumeTiming();
    }
    state.counters["window_resamples"] = double(resamples);
    state.counters["prepared_pictures_used"] = double(prepared);
    Report(state, stalls);
}
BENCHMARK(BM_StepFromASmallOntoA48MPPicture)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Page Down through the TIFF's pages and back up, each step until its page is shown.
void BM_PageStepInA48MPLzwTiff(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().tiff, state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    const auto page = [&] { return w.viewer->Imago()->GetIO()->IOParams().TIFF_ImageIndex; };
    for (auto _ : state) {
        for (const auto& [key, to] : {std::pair{Qt::Key_PageDown, 1},
                                      {Qt::Key_PageDown, 2},
                                      {Qt::Key_PageUp, 1},
                                      {Qt::Key_PageUp, 0}}) {
            meter.StartNow();
            QTest::keyClick(w.viewer->Imago(), key);
            const bool shown = QTest::qWaitFor(
                [&] {
                    return page() == to &&
                           bench::SignatureOf(bench::MiddleOfPicture(*w.viewer), 3) == to;
                },
                60000);
            stalls.push_back(meter.LongestMs());
            if (!shown) {
                state.SkipWithError("the page was not shown");
                return;
            }
        }
        state.SetIterationTime(*std::max_element(stalls.end() - 4, stalls.end()) / 1000);
    }
    Report(state, stalls);
}
BENCHMARK(BM_PageStepInA48MPLzwTiff)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Right posted every 150 ms through the folder; a lap ends when the last picture is shown and
// the viewer's workers have ended.
void BM_RightEvery150msThrough24MP(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().photos, state))
        return;
    w.form->Settings()->SetRepeatMode(true);
    TStallMeter meter;
    std::vector<double> stalls;
    int expected = 0;
    for (auto _ : state) {
        meter.StartNow();
        QElapsedTimer lap;
        lap.start();
        int pressed = 0;
        QTimer presser;
        presser.setTimerType(Qt::PreciseTimer);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            while (pressed < kPhotos - 1 && lap.elapsed() >= qint64(pressed) * 150) {
                ++pressed;
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    QCoreApplication::postEvent(w.viewer->Imago(),
                                                new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier));
            }
        });
        presser.start(5);
        expected = (expected + kPhotos - 1) % kPhotos;
        const bool done = QTest::qWaitFor(
            [&] {
                return pressed == kPhotos - 1 && !w.viewer->IsLoadPending() &&
                       bench::SignatureOf(bench::MiddleOfPicture(*w.viewer), kPhotos) == expected &&
                       TBackgroundDecode::LiveJobs() == 0;
            },
            120000);
        presser.stop();
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!done) {
            state.SkipWithError("the last picture was not shown");
            return;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_RightEvery150msThrough24MP)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A slide show of a slide every 400 ms (0: in order, 1: in random order) for kPhotos slides.
void BM_SlideShowOf24MP(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().photos, state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        TSlideShowOptions options;
        options.SlideDelay = 400;
        options.PlayEffects = false;
        options.LoopShow = true;
        options.RandomOrder = state.range(0) != 0;
        meter.StartNow();
        QPointer<TFSlideShow> show = StartSlideShow(*w.form, options);
        if (!show) {
            state.SkipWithError("no slide show");
            return;
        }
        QString last = w.viewer->CurrentFile();
        int slides = 0;
        const bool done = QTest::qWaitFor(
            [&] {
                if (w.viewer->CurrentFile() != last) {
                    last = w.viewer->CurrentFile();
                    ++slides;
                }
                return slides >= kPhotos;
            },
            120000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (show)
            show->close();
        const bool ended =
            QTest::qWaitFor([&] { return show.isNull() && !w.form->IsSlideShowRunning; }, 10000);
        w.Settle();
        if (!ended) {
            state.SkipWithError("the slide show did not end");
            return;
        }
        if (!done) {
            state.SkipWithError("the slides did not change");
            return;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_SlideShowOf24MP)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Acts on the next modal window of the type once it is up (the window may run a loop of its
// own: the timer is served by it).
template <typename T>
void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// F12 on a shown photo until the Settings window is up with its associations read; the
// window is closed and destroyed between rounds, so that each round makes it anew.
void BM_SettingsWindowOpens(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().photos + QStringLiteral("IMG_00.jpg"), state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    const auto window = [&] { return w.form->findChild<TFOptions*>(QStringLiteral("FOptions")); };
    for (auto _ : state) {
        meter.StartNow();
        QTest::keyClick(w.viewer->Imago(), Qt::Key_F12);
        const bool shown = QTest::qWaitFor(
            [&] { return window() && window()->isVisible() && !window()->AssociationsBusy(); },
            120000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!shown) {
            state.SkipWithError("the Settings window did not come up");
            return;
        }
        state.PauseTiming();
        QPointer<TFOptions> options = window();
        options->close();
        options->deleteLater();
        if (!QTest::qWaitFor([&] { return options.isNull(); }, 10000)) {
            state.SkipWithError("the Settings window did not go");
            return;
        }
        state.ResumeTiming();
    }
    Report(state, stalls);
}
BENCHMARK(BM_SettingsWindowOpens)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Right onto the next 24-megapixel photo and at once Ctrl+R (0: the Resize window) or X (1: the
// crop board), until the window is up on that photo; it is closed between rounds.
template <typename TEditWindow>
TEditWindow* ShownWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TEditWindow*>(top); window && window->isVisible())
            return window;
    return nullptr;
}

template <typename TEditWindow>
bool AskWhileLoading(TWindow& w, benchmark::State& state, TStallMeter& meter,
                     std::vector<double>& stalls, int& loading) {
    state.PauseTiming();
    // The caches would have the photo ready: each round decodes it.
    w.viewer->ClearNextImageCache();
    w.viewer->ClearResampleCache(true);
    state.ResumeTiming();
    meter.StartNow();
    QTest::keyClick(w.viewer->Imago(), Qt::Key_Right);
    loading += w.viewer->IsLoadPending() ? 1 : 0;
    const QString photo = w.viewer->IsLoadPending() ? w.viewer->PendingFile() : QString();
    if (std::is_same_v<TEditWindow, TResizeImage>)
        QTest::keyClick(w.viewer->Imago(), Qt::Key_R, Qt::ControlModifier);
    else
        QTest::keyClick(w.viewer->Imago(), Qt::Key_X);
    const bool shown = QTest::qWaitFor([] { return ShownWindow<TEditWindow>() != nullptr; }, 60000);
    stalls.push_back(meter.LongestMs());
    state.SetIterationTime(stalls.back() / 1000);
    if (!shown) {
        state.SkipWithError("the window did not come up");
        return false;
    }
    state.PauseTiming();
    if (!photo.isEmpty() && w.viewer->CurrentFile() != photo)
        state.counters["opened_on_another_photo"] += 1;
    QPointer<TEditWindow> window = ShownWindow<TEditWindow>();
    window->close();
    if (!QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, 10000)) {
        state.SkipWithError("the window did not go");
        return false;
    }
    w.Settle();
    state.ResumeTiming();
    return true;
}

void BM_EditingWindowAskedForWhileA24MPPhotoLoads(benchmark::State& state) {
    TWindow w;
    if (!w.Open(Inputs().photos + QStringLiteral("IMG_00.jpg"), state))
        return;
    w.form->Settings()->SetRepeatMode(true);
    TStallMeter meter;
    std::vector<double> stalls;
    // The rounds whose photo was still loading when the window was asked for.
    int loading = 0;
    state.counters["opened_on_another_photo"] = 0;
    for (auto _ : state) {
        const bool ok = state.range(0) == 0
                            ? AskWhileLoading<TResizeImage>(w, state, meter, stalls, loading)
                            : AskWhileLoading<TCropBoard>(w, state, meter, stalls, loading);
        if (!ok)
            return;
    }
    state.counters["rounds_asked_while_loading"] = loading;
    Report(state, stalls);
}
BENCHMARK(BM_EditingWindowAskedForWhileA24MPPhotoLoads)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The 500 MB file: a photo with padding after its end (which the decoder does not read), in a
// folder of its own.
QString BigFile() {
    static const QString path = [] {
        const QString folder = QFileInfo(Inputs().tiff).absolutePath() + QStringLiteral("/../big");
        QDir().mkpath(folder);
        const QString file = QDir(folder).absoluteFilePath(QStringLiteral("large.jpg"));
        constexpr int64_t kBytes = int64_t{500} << 20;
        if (QFileInfo(file).size() == kBytes)
            return file;
        QFile photo(Inputs().photos + QStringLiteral("IMG_00.jpg"));
        QFile out(file);
        if (!photo.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return QString();
        out.write(photo.readAll());
        const QByteArray pad(1 << 20, '\0');
        while (out.size() + pad.size() <= kBytes)
            out.write(pad);
        out.write(pad.left(int(kBytes - out.size())));
        return file;
    }();
    return path;
}

// C (Copy to Folder) on the shown 500 MB file, the folder typed into its window, until the copy
// has ended; the copy is removed between rounds.
void BM_CopyToFolderOfA500MBFileOntoAnotherFileSystem(benchmark::State& state) {
    const QString file = Inputs().error.isEmpty() ? BigFile() : QString();
    QTemporaryDir target(QStringLiteral("/dev/shm/orbipix-waits-XXXXXX"));
    if (file.isEmpty() || !target.isValid()) {
        state.SkipWithError("no 500 MB file, or no folder in /dev/shm");
        return;
    }
    TWindow w;
    if (!w.Open(file, state))
        return;
    TStallMeter meter;
    std::vector<double> stalls;
    const QString copy = target.filePath(QFileInfo(file).fileName());
    for (auto _ : state) {
        QFile::remove(copy);
        OnModal<TCopyMoveFolder>([&target](TCopyMoveFolder* window) {
            window->FolderText->setText(target.path());
            QTest::keyClick(window->FolderText, Qt::Key_Return);
        });
        meter.StartNow();
        QTest::keyClick(w.viewer->Imago(), Qt::Key_C);
        const bool copied = QTest::qWaitFor(
            [&] {
                return !w.viewer->IsFileOperationPending() &&
                       QFileInfo(copy).size() == QFileInfo(file).size();
            },
            120000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!copied) {
            state.SkipWithError("the file was not copied");
            return;
        }
    }
    QFile::remove(copy);
    Report(state, stalls);
}
BENCHMARK(BM_CopyToFolderOfA500MBFileOntoAnotherFileSystem)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The scanner library's built-in test device as the only scanner, with A4-sized colour pages at
// 300 dpi, read in 64 KB pieces, and a network scanner host on this machine (nobody answers there
// but on the road that stands one in). The library reads its folder once, when the process first
// uses it: every road that opens the scanner board sets it up first.
void UseTestScanner() {
    static QTemporaryDir folder;
    static const bool written = [] {
        auto write = [](const char* name, const QByteArray& text) {
            QFile f(folder.filePath(QString::fromLatin1(name)));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        return write("dll.conf", "test\nnet\n") && write("net.conf", "127.0.0.1\n") &&
               write("test.conf", "number_of_devices 1\nmode Color\ndepth 8\nresolution 300\n"
                                  "tl_x 0.0\ntl_y 0.0\nbr_x 210.0\nbr_y 297.0\n");
    }();
    if (written)
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder.path()));
}

// A network scanner host at the scanner port of this machine that keeps each caller a second and
// then hangs up, as a host across a slow network that is not a scanner any more does.
class TSlowScannerHost {
public:
    TSlowScannerHost() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(6566);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(fd_, 8) != 0)
            return;
        up_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wanted{fd_, POLLIN, 0};
                if (poll(&wanted, 1, 20) <= 0)
                    continue;
                const int caller = accept(fd_, nullptr, nullptr);
                std::unique_lock guard(lock_);
                changed_.wait_for(guard, std::chrono::seconds(1), [this] { return stop_.load(); });
                if (caller >= 0)
                    close(caller);
            }
        });
    }
    ~TSlowScannerHost() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool Up() const { return up_; }

private:
    int fd_ = -1;
    bool up_ = false;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
};

// The scanner board opened while the network scanner host takes a second to answer, from its
// making until its scanner list is in (Refresh comes back then).
void BM_ScannerBoardOpensWithASlowNetworkHost(benchmark::State& state) {
    UseTestScanner();
    TSlowScannerHost host;
    if (!host.Up()) {
        state.SkipWithError("the scanner port of this machine is taken");
        return;
    }
    TProgramSettings settings{TSettingsEnvironment{}};
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        TScanBoardOpener opener;
        opener.Settings = &settings;
        auto board = std::make_unique<TScan_Board>(std::move(opener));
        board->show();
        const bool listed = QTest::qWaitFor([&] { return board->BntRefresh->isEnabled(); }, 60000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!listed || !board->BntScan->isEnabled()) {
            state.SkipWithError("no test scanner listed");
            break;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardOpensWithASlowNetworkHost)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The scanner board scanning one colour A4 page at 300 dpi (26 MB) from the test device, the
// options answered at once, from the click on Scan until the page is in and the board free;
// with adjust, the contrast box is ticked, so that the page is adjusted after the scan.
TScanBoardOpener TestScannerOpener(TProgramSettings& settings, const QTemporaryDir& scratch) {
    UseTestScanner();
    TScanBoardOpener opener;
    opener.Settings = &settings;
    opener.SettingsFolder = scratch.path();
    opener.Ask = [](QWidget*, QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    opener.AskOptions = [](const std::vector<TSaneOptionInfo>&, const auto& set, const auto&) {
        for (const auto& [name, value] : std::initializer_list<std::pair<QByteArray, QString>>{
                 {"source", QStringLiteral("Flatbed")},
                 {"mode", QStringLiteral("Color")},
                 {"resolution", QStringLiteral("300")},
                 {"test-picture", QStringLiteral("Color pattern")},
                 {"read-limit", QStringLiteral("yes")},
                 {"read-limit-size", QStringLiteral("65536")}})
            set(name, value);
        return true;
    };
    return opener;
}

// Scans a page by the button, until it is in and the board is free; false when the scan hung.
bool ScanByButton(TScan_Board& board) {
    const size_t before = board.Pages().size();
    QTest::mouseClick(board.BntScan, Qt::LeftButton);
    return QTest::qWaitFor(
        [&] {
            return board.Pages().size() > before && board.BntScan->isEnabled() &&
                   !board.PagesBusy() && !board.ViewLoading();
        },
        180000);
}

bool TestScannerReady(TScan_Board& board, benchmark::State& state) {
    board.resize(1600, 1000);
    board.show();
    // Refresh comes back once the scanner list is in.
    if (!QTest::qWaitFor([&] { return board.BntRefresh->isEnabled(); }, 60000)) {
        state.SkipWithError("the scanner list never came");
        return false;
    }
    board.ChkContrast->setChecked(false);
    board.ChkGamma->setChecked(false);
    board.ChkDeskew->setChecked(false);
    if (board.ScannerList->count() == 0 || !board.BntScan->isEnabled()) {
        state.SkipWithError("no test scanner");
        return false;
    }
    return true;
}

void ScanAPage(benchmark::State& state, bool adjust) {
    TProgramSettings settings{TSettingsEnvironment{}};
    QTemporaryDir scratch;
    TScan_Board board(TestScannerOpener(settings, scratch));
    if (!TestScannerReady(board, state))
        return;
    board.ChkContrast->setChecked(adjust);
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        const bool scanned = ScanByButton(board);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!scanned) {
            state.SkipWithError("the scan did not end");
            break;
        }
    }
    Report(state, stalls);
}
void BM_ScannerBoardScansAPage(benchmark::State& state) {
    ScanAPage(state, false);
}
BENCHMARK(BM_ScannerBoardScansAPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_ScannerBoardScansAndAdjustsAPage(benchmark::State& state) {
    ScanAPage(state, true);
}
BENCHMARK(BM_ScannerBoardScansAndAdjustsAPage)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Three A4 colour pages at 300 dpi scanned first (not measured), each in its temporary file;
// then the road of the board on them.
struct TThreeScannedPages {
    TProgramSettings settings{TSettingsEnvironment{}};
    QTemporaryDir scratch;
    std::unique_ptr<TScan_Board> board;
    int printed = 0;
    bool Open(benchmark::State& state) {
        TScanBoardOpener opener = TestScannerOpener(settings, scratch);
        opener.ShowPrintWindow = [this](QWidget*, TPrintOpener& print) {
            printed += int(print.Items.size());
        };
        board = std::make_unique<TScan_Board>(std::move(opener));
        if (!TestScannerReady(*board, state))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!ScanByButton(*board)) {
                state.SkipWithError("the scan did not end");
                return false;
            }
        return true;
    }
    void ClickPage(int row) {
        const QRect cell = board->MView->visualItemRect(board->MView->item(row));
        QTest::mouseClick(board->MView->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

// Clicks between the three pages in the strip, each until it is shown.
void BM_ScannerBoardClicksBetweenPages(benchmark::State& state) {
    TThreeScannedPages pages;
    if (!pages.Open(state))
        return;
    TScan_Board& board = *pages.board;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        meter.StartNow();
        bool shown = true;
        for (const int row : {0, 1, 2, 1}) {
            pages.ClickPage(row);
            shown = shown &&
                    QTest::qWaitFor(
                        [&] { return board.ShownPage() == row && !board.ViewLoading(); }, 60000);
        }
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!shown) {
            state.SkipWithError("a page was not shown");
            break;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardClicksBetweenPages)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Turns the shown page right, until the page, its strip picture and the view are turned.
void BM_ScannerBoardRotatesAPage(benchmark::State& state) {
    TThreeScannedPages pages;
    if (!pages.Open(state))
        return;
    TScan_Board& board = *pages.board;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        const int32_t width = board.Imago->IEBitmap()->Width();
        meter.StartNow();
        QTest::mouseClick(board.BntRight, Qt::LeftButton);
        const bool turned = QTest::qWaitFor(
            [&] { return !board.PagesBusy() && board.Imago->IEBitmap()->Height() == width; },
            60000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!turned) {
            state.SkipWithError("the page was not turned");
            break;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardRotatesAPage)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Print on the three pages, until the print window (a stand-in) has them.
void BM_ScannerBoardPrintsThreePages(benchmark::State& state) {
    TThreeScannedPages pages;
    if (!pages.Open(state))
        return;
    TScan_Board& board = *pages.board;
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        pages.printed = 0;
        meter.StartNow();
        QTest::keyClick(&board, Qt::Key_P, Qt::ControlModifier);
        const bool printed =
            QTest::qWaitFor([&] { return pages.printed == 3 && !board.PrintBusy(); }, 60000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!printed) {
            state.SkipWithError("the pages did not reach the print window");
            break;
        }
    }
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardPrintsThreePages)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Closes the board on its three unsaved pages (the question answered yes) and destroys it.
void BM_ScannerBoardClosesWithThreePages(benchmark::State& state) {
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        TThreeScannedPages pages;
        if (!pages.Open(state))
            return;
        state.ResumeTiming();
        meter.StartNow();
        pages.board->close();
        pages.board.reset();
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
    }
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardClosesWithThreePages)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The scanner board's E-mail on four 24-megapixel pages: the options accepted as JPEG, every
// question answered yes, through the stand-in mail program, until the board is free again.
void BM_ScannerBoardEmailThroughAStandInMailProgram(benchmark::State& state) {
    UseTestScanner();
    QTemporaryDir scratch;
    const QString program = scratch.filePath(QStringLiteral("bin/xdg-email"));
    QDir().mkpath(QFileInfo(program).absolutePath());
    {
        QFile f(program);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no stand-in mail program");
            return;
        }
        f.write("#!/bin/sh\nsleep 2\nexit 0\n");
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QFileInfo(program).absolutePath()) + ':' + path);
    TProgramSettings settings{TSettingsEnvironment{}};
    int answered = 0;
    TScanBoardOpener opener;
    opener.Settings = &settings;
    opener.SettingsFolder = scratch.path();
    opener.Ask = [&answered](QWidget*, QMessageBox::Icon, const QString&,
                             QMessageBox::StandardButtons) {
        ++answered;
        return QMessageBox::Ok;
    };
    opener.RunOutputOptions = [](TScanOutputOptions& window) {
        window.show();
        window.FormatList->setCurrentIndex(sfJpeg);
        QTest::mouseClick(window.BntOK, Qt::LeftButton);
    };
    TScan_Board board(std::move(opener));
    board.resize(1600, 1000);
    board.show();
    // Refresh comes back once the scanner list is in.
    if (!QTest::qWaitFor([&] { return board.BntRefresh->isEnabled(); }, 60000)) {
        state.SkipWithError("the scanner list never came");
        return;
    }
    if (!Inputs().error.isEmpty()) {
        state.SkipWithError(qPrintable(Inputs().error));
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const QImage photo =
            QImage(Inputs().photos + QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')))
                .convertToFormat(QImage::Format_RGB888);
        TIEBitmap page;
        page.AssignFromVclBitmap(photo);
        board.AcquireBitmap(page, 300);
    }
    TStallMeter meter;
    std::vector<double> stalls;
    for (auto _ : state) {
        answered = 0;
        meter.StartNow();
        QTest::mouseClick(board.BntEmail, Qt::LeftButton);
        const bool sent = QTest::qWaitFor(
            [&] { return answered >= 1 && !board.EmailBusy() && board.isEnabled(); }, 180000);
        stalls.push_back(meter.LongestMs());
        state.SetIterationTime(stalls.back() / 1000);
        if (!sent) {
            state.SkipWithError("the e-mail did not end");
            break;
        }
    }
    qputenv("PATH", path);
    Report(state, stalls);
}
BENCHMARK(BM_ScannerBoardEmailThroughAStandInMailProgram)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
