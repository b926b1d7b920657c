// Start-up as the user waits for it, offscreen: from the start of the program's main block with a
// picture on the command line to the first paint that shows that picture, in this process (the
// steps of the main block that matter: the early decode, the main window, the viewer frame);
// and a whole program start until it serves second starts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "platform/displayprofile/desktopsize.h"
#include "platform/singleinstance/singleinstance.h"
#include "viewer/backgroundload.h"
#include "viewer/mainviewer.h"
#include "viewerbench.h"

namespace {

using namespace orbipix;

// Picture on the command line, in the folder of a few others, to its first paint. Arguments:
// the picture's width and height.
void BM_CommandLineFileToFirstPaintedPicture(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("photos")) + QLatin1Char('/');
    QDir().mkpath(folder);
    for (int i = 0; i < 3; ++i)
        if (!bench::WriteSignaturePhoto(folder + QStringLiteral("%1.jpg").arg(i + 1), width, height,
                                        i)) {
            state.SkipWithError("the pictures could not be written");
            return;
        }
    const QString path = folder + QStringLiteral("2.jpg");
    TMFormStart start = bench::ScratchStart(root.path());
    start.CommandLinePath = path;
    {
        // A saved settings file, as on every start but the first.
        TMForm first(start);
        bench::ShowViewer(first, state);
        first.close();
    }
    TFImageViewer* viewer = nullptr;
    bool painted = false;
    bench::AfterPaint() = [&](QObject* target) {
        if (viewer != nullptr && target == viewer->Imago()->viewport() &&
            bench::SignatureOf(bench::MiddleOfPicture(*viewer), 3) == 1)
            painted = true;
    };
    double total = 0;
    for (auto _ : state) {
        painted = false;
        viewer = nullptr;
        QElapsedTimer timer;
        timer.start();
        // As the main block does: the picture starts decoding before the window exists.
        const QSize desktop = DesktopSizeBeforeGui();
        if (!desktop.isEmpty())
            StartupPrefetch()(path, desktop);
        auto form = std::make_unique<TMForm>(start);
        const QScreen* screen = QGuiApplication::primaryScreen();
        StartupPrefetch()(path, (form->StartsMaximized() || form->WantsFullScreenStart) && screen
                                    ? screen->size()
                                    : form->size());
        QObject::connect(form.get(), &TMForm::DeferredStartDone, form.get(),
                         [&] { viewer = dynamic_cast<TFImageViewer*>(form->Viewer()); });
        form->ShowAtStart();
        if (!QTest::qWaitFor([&] { return painted; }, 30000)) {
            state.SkipWithError("the picture was never painted");
            break;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        viewer = nullptr;
        form->close();
        form.reset();
        StartupPrefetch()(QString(), QSize());
        static_cast<void>(
            QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000));
        state.ResumeTiming();
    }
    bench::AfterPaint() = {};
    state.counters["first_paint_ms_mean"] = total / std::max<int64_t>(1, state.iterations());
}
BENCHMARK(BM_CommandLineFileToFirstPaintedPicture)
    ->Args({6000, 4000})
    ->Args({1920, 1280})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ProgramStartUntilItServes(benchmark::State& state) {
    QTemporaryDir root;
    const QString run = root.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString socket = run + QLatin1Char('/') + HandOverServerName();
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORBIPIX_PROGRAM), {});
        // The socket listens once the main window has been created, just before it shows.
        while (!SendBringForward(run, 1000)) {
            if (program.state() == QProcess::NotRunning) {
                state.SkipWithError("the program ended");
                break;
            }
            QThread::usleep(500);
        }
        state.PauseTiming();
        program.terminate();
        program.waitForFinished(10000);
        QFile::remove(socket);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProgramStartUntilItServes)->Unit(benchmark::kMillisecond)->Iterations(10);

// The developers' tool as a whole process: start, decode of a 1 x 1 BMP to a PAM, exit. Almost
// all of it is the dynamic loader mapping the tool's shared libraries, so its counter gives how
// many the tool's executable needs.
void BM_ToolDecodesAOnePixelBmp(benchmark::State& state) {
    QTemporaryDir root;
    const QString bmp = root.filePath(QStringLiteral("one.bmp"));
    const QString pam = root.filePath(QStringLiteral("one.pam"));
    QImage picture(1, 1, QImage::Format_RGB888);
    picture.fill(Qt::red);
    if (!picture.save(bmp, "BMP")) {
        state.SkipWithError("the BMP could not be written");
        return;
    }
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral(ORBIPIX_TOOL), {QStringLiteral("decode"), bmp, pam});
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
            state.SkipWithError("the tool failed");
            break;
        }
    }
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(ORBIPIX_TOOL)});
    if (readelf.waitForFinished(30000))
        state.counters["needed_libraries"] =
            double(readelf.readAllStandardOutput().count("(NEEDED)"));
}
BENCHMARK(BM_ToolDecodesAOnePixelBmp)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunInApplication(argc, argv);
}
