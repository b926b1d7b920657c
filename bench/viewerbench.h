// What the viewer benchmarks share: a main window started on scratch folders, and a main that
// runs the benchmarks in a QApplication (offscreen unless another platform is set).
#pragma once

#include <QApplication>
#include <QDir>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include "app/mform.h"
#include "viewer/imageviewer.h"

namespace orbipix::bench {

// The start of a main window whose program, settings and lock folders are made under base,
// with the viewer frame registered.
inline TMFormStart ScratchStart(const QString& base) {
    for (const char* f : {"program", "config", "locks"})
        QDir(base).mkpath(QString::fromUtf8(f));
    TMFormStart start;
    start.ProgramFolder = base + QStringLiteral("/program");
    start.SpecialFolders =
        TSpecialFolders{base + QStringLiteral("/config"), base + QStringLiteral("/config")};
    start.LockFolder = base + QStringLiteral("/locks");
    RegisterViewerFrame();
    return start;
}

// Shows the window and waits for its deferred start: its viewer frame, or nullptr with the
// benchmark marked as failed.
inline TFImageViewer* ShowViewer(TMForm& form, benchmark::State& state) {
    QSignalSpy started(&form, &TMForm::DeferredStartDone);
    form.ShowAtStart();
    started.wait(10000);
    auto* viewer = dynamic_cast<TFImageViewer*>(form.Viewer());
    if (viewer == nullptr)
        state.SkipWithError("no viewer frame");
    return viewer;
}

inline int RunInApplication(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orbipix::bench
