// Single frames of a video: a frame far into the clip read right after the open, and a step back
// by 40 frames from there. The clip is made by the ffmpeg program at the start: 640 x 360, 25
// frames per second, 300 frames, a key frame every 50 frames (H.264 where the encoder is there,
// else MPEG-4 part 2). The yardstick is ffmpeg's own seek to the same frame, program start
// included (`-ss` before the input, one frame out).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "platform/video/videofile.h"

namespace {

using orbipix::video::TVideoFile;
using orbipix::video::TVideoFrame;

QTemporaryDir* gDir = nullptr;
QString gClip;

bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

bool MakeClip() {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QByteArray encoders;
    Run(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, &encoders);
    const QString codec =
        encoders.contains("libx264") ? QStringLiteral("libx264") : QStringLiteral("mpeg4");
    gDir = new QTemporaryDir;
    gClip = gDir->filePath(QStringLiteral("clip.mp4"));
    return Run(ffmpeg,
               QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                           QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=640x360:rate=25"),
                           QStringLiteral("-frames:v"), QStringLiteral("300"),
                           QStringLiteral("-c:v"), codec, QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("50"),
                           QStringLiteral("-sc_threshold"), QStringLiteral("0"), gClip});
}

void Open(TVideoFile& file, benchmark::State& state) {
    QString error;
    if (!file.Open(gClip, {100000, int64_t{1} << 30}, error))
        state.SkipWithError(error.toStdString().c_str());
}

void BM_FarFrameAfterOpen(benchmark::State& state) {
    for (auto _ : state) {
        TVideoFile file;
        Open(file, state);
        TVideoFrame frame;
        QString error;
        if (!file.ReadFrame(280, frame, error))
            state.SkipWithError(error.toStdString().c_str());
    }
}
BENCHMARK(BM_FarFrameAfterOpen)->Unit(benchmark::kMillisecond);

void BM_StepBackFromAFarFrame(benchmark::State& state) {
    TVideoFile file;
    Open(file, state);
    TVideoFrame frame;
    QString error;
    for (auto _ : state) {
        state.PauseTiming();
        file.ReadFrame(280, frame, error);
        state.ResumeTiming();
        if (!file.ReadFrame(240, frame, error))
            state.SkipWithError(error.toStdString().c_str());
    }
}
BENCHMARK(BM_StepBackFromAFarFrame)->Unit(benchmark::kMillisecond);

// ffmpeg's own seek to frame 280 (11.2 s), one frame out as raw pixels, process start included.
void BM_FfmpegProgramSeek(benchmark::State& state) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString out = gDir->filePath(QStringLiteral("frame.rgb"));
    for (auto _ : state)
        if (!Run(ffmpeg,
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                  QStringLiteral("11.2"), QStringLiteral("-i"), gClip, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"), out}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegProgramSeek)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!MakeClip()) {
        std::fprintf(stderr, "the ffmpeg program is needed to make the clip\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gDir;
    return 0;
}
