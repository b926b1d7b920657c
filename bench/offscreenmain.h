// The main of a benchmark of widgets and pictures: an application on the offscreen platform.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace orbipix::bench {

inline int RunOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orbipix::bench
