// A folder of 5,000 images: how long the viewer takes to list and sort it, and how long it takes
// to show one image of it (which the viewer does before it lists the folder).
#include <cstdio>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "viewer/filelist.h"
#include "viewer/imageviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

constexpr int kFiles = 5000;

struct TBigFolder {
    QTemporaryDir root;
    QString folder;
    TBigFolder() {
        folder = root.filePath(QStringLiteral("pics")) + QLatin1Char('/');
        QDir().mkpath(folder);
        QImage image(640, 480, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        for (int i = 0; i < kFiles; ++i) {
            QFile f(folder + QStringLiteral("IMG_%1.bmp").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
    }
};

TBigFolder& Folder() {
    static TBigFolder folder;
    return folder;
}

void BM_ScanAndSortFolder(benchmark::State& state) {
    const QString folder = Folder().folder;
    for (auto _ : state) {
        TFolderScan scan = ScanFolderImages(folder, true);
        benchmark::DoNotOptimize(scan.Entries.data());
        if (scan.Entries.size() != size_t(kFiles))
            state.SkipWithError("the folder was not listed whole");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ScanAndSortFolder)->Unit(benchmark::kMillisecond);

// One image of the big folder through the viewer frame's load and show, as the opening of a file
// runs it before the folder is listed.
void BM_ShowOneImageOfBigFolder(benchmark::State& state) {
    TBigFolder& big = Folder();
    TMForm form(bench::ScratchStart(big.root.path()));
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    int i = 0;
    for (auto _ : state) {
        viewer->LoadAndShowFile(big.folder + QStringLiteral("IMG_%1.bmp").arg(i++ % kFiles), 0,
                                QDateTime(), QString());
        viewer->FinishPendingLoad();
    }
}
BENCHMARK(BM_ShowOneImageOfBigFolder)->Unit(benchmark::kMillisecond);

// The whole opening of a file in the big folder: shown, and the folder listed (on a worker) and
// the position found.
void BM_OpenImageFileInBigFolder(benchmark::State& state) {
    TBigFolder& big = Folder();
    TMForm form(bench::ScratchStart(big.root.path()));
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    for (auto _ : state) {
        viewer->OpenImageFile(big.folder + QStringLiteral("IMG_2500.bmp"));
        viewer->FinishPendingLoad();
        viewer->WaitForFolderList();
    }
    if (viewer->CurrentIndex() < 0)
        state.SkipWithError("the file was not found in its list");
}
BENCHMARK(BM_OpenImageFileInBigFolder)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
