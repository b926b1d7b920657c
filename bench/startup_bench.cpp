// Start-up to the first shown main window, offscreen: in this process (settings read, window
// created, placed, shown and exposed) and as a whole program start until it serves second starts.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "platform/singleinstance/singleinstance.h"

namespace {

using namespace orbipix;

void BM_MainWindowToFirstExpose(benchmark::State& state) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("config"));
    TMFormStart start;
    start.ProgramFolder = root.path();
    start.SpecialFolders = TSpecialFolders{root.filePath(QStringLiteral("config")),
                                           root.filePath(QStringLiteral("config"))};
    start.LockFolder = root.path();
    {
        // A saved settings file, as on every start but the first.
        TMForm first(start);
        first.ShowAtStart();
        if (!QTest::qWaitForWindowExposed(&first))
            state.SkipWithError("the window never showed");
        first.close();
    }
    for (auto _ : state) {
        TMForm form(start);
        form.ShowAtStart();
        if (!QTest::qWaitForWindowExposed(&form, 5000))
            state.SkipWithError("the window never showed");
        state.PauseTiming();
        form.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowToFirstExpose)->Unit(benchmark::kMillisecond)->Iterations(20);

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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
