// A 24-megapixel camera RAW file (a DNG whose embedded preview is a full-size JPEG) in the
// viewer: the time to its first frame (the preview, decoded reduced) and until the final picture
// is swapped in, against opening the same preview saved as a JPEG file. Offscreen, a view of the
// window's default size; each figure is one load through the viewer frame, the resample cache
// emptied first.
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "support/dngfixture.h"
#include "viewer/imageviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

constexpr int32_t kWidth = 6000, kHeight = 4000;

struct TRawFiles {
    QTemporaryDir root;
    QString dng, jpeg;
    TRawFiles() {
        const QString pics = root.filePath(QStringLiteral("pics"));
        QDir().mkpath(pics);
        jpeg = pics + QStringLiteral("/preview.jpg");
        dng = pics + QStringLiteral("/photo.dng");
        bench::WriteSignaturePhoto(jpeg, kWidth, kHeight, 3);
        QFile in(jpeg);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        const std::vector<uint8_t> file =
            test::MakeDng(kWidth, kHeight, 1,
                          {std::vector<uint8_t>(bytes.begin(), bytes.end()), kWidth, kHeight});
        QFile out(dng);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    }
};

TRawFiles& Files() {
    static TRawFiles files;
    return files;
}

// Arguments: 0 the JPEG, 1 the DNG showing its preview, 2 the DNG developed at half size;
// second argument 0: the first frame, 1: until the final picture is shown, as the timers do it,
// 2: until the final picture is shown, its reload run at once.
void BM_ShowRawFile(benchmark::State& state) {
    TRawFiles& files = Files();
    TMForm form(bench::ScratchStart(files.root.path()));
    const int kind = int(state.range(0)), until = int(state.range(1));
    form.Settings()->SetCanonRawViewSize(kind == 2 ? 1 : 0);
    TFImageViewer* viewer = bench::ShowViewer(form, state);
    if (viewer == nullptr)
        return;
    const QString path = kind == 0 ? files.jpeg : files.dng;
    for (auto _ : state) {
        viewer->ClearResampleCache(true);
        QElapsedTimer clock;
        clock.start();
        viewer->LoadAndShowFile(path, 0, QDateTime(), QString());
        viewer->FinishPendingLoad();
        viewer->Imago()->repaint();
        if (until == 1) {
            QSignalSpy swapped(viewer, &TFImageViewer::FullResolutionSwapped);
            if (viewer->IsReloadPending() && !swapped.wait(60000))
                state.SkipWithError("no swap");
            viewer->Imago()->repaint();
        } else if (until == 2) {
            viewer->CompletePendingRender(false, false, false);
            viewer->Imago()->repaint();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (bench::SignatureOf(bench::MiddleOfPicture(*viewer), 8) != 3 && kind != 2)
            state.SkipWithError("the picture shown is not the file's");
    }
    state.counters["shown_width"] = viewer->Imago()->IEBitmap()->Width();
}
BENCHMARK(BM_ShowRawFile)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
