// Composing every frame of a 300-frame 800 x 600 animated GIF with the animation painter (read
// included), beside ImageMagick's coalesce of the same file. The GIF is written once by the
// picture's own writer: full frames, then frames of a quarter of the screen at moving offsets
// with transparent pixels, in every disposal. Then the viewer's playback of a 1920 x 1080 GIF at
// its own frame delays: how late each frame comes.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "common/classes.h"
#include "common/tntfilestream.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"
#include "viewer/gifhost.h"

namespace {

using namespace orbipix;

const QString& GifPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("anim.gif"));
        TGIFImage picture;
        picture.SetWidth(800);
        picture.SetHeight(600);
        std::vector<uint8_t> colours;
        for (int i = 0; i < 256; ++i)
            colours.insert(colours.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF)});
        picture.GlobalColorMap().SetColors(colours);
        for (int f = 0; f < 300; ++f) {
            auto frame = std::make_unique<TGIFSubImage>(&picture);
            const bool full = f % 10 == 0;
            const int w = full ? 800 : 400, h = full ? 600 : 300;
            frame->SetBounds(full ? 0 : (f * 13) % 400, full ? 0 : (f * 7) % 300, w, h);
            auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            gce->SetDelay(4);
            gce->SetDisposal(full ? 1 : 1 + f % 3);
            if (!full) {
                gce->SetTransparent(true);
                gce->SetTransparentColorIndex(0);
            }
            frame->AddExtension(std::move(gce));
            uint8_t* px = frame->Pixels();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    px[y * w + x] =
                        uint8_t(((x / 8 + y / 8 + f) % 5 == 0) ? 0 : ((x ^ y) + f) & 0xFF);
            picture.AddFrame(std::move(frame));
        }
        if (qEnvironmentVariableIsSet("GIFANIM_BENCH_KEEP"))
            dir.setAutoRemove(false);
        QFile policy(dir.filePath(QStringLiteral("policy.xml")));
        if (policy.open(QIODevice::WriteOnly))
            policy.write("<policymap>\n"
                         "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
                         "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                         "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                         "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                         "</policymap>\n");
        policy.close();
        auto stream = TTntFileStream::CreateRetryWrite(p);
        picture.SaveToStream(*stream);
        return p;
    }();
    return path;
}

void BM_PainterComposeAll(benchmark::State& state) {
    const QString path = GifPath();
    for (auto _ : state) {
        TGIFImage picture;
        picture.LoadFromFile(path);
        QImage canvas(picture.Width(), picture.Height(), QImage::Format_ARGB32);
        canvas.fill(0);
        TGIFPainter painter(picture, TGIFDrawFlags(ViewerDrawFlags & ~(dfLoop | dfLoopForever)),
                            &canvas, canvas.rect());
        painter.AnimationSpeed = -1;
        int frames = 0;
        painter.OnFramePainted = [&](TGIFPainter&) { ++frames; };
        painter.Execute();
        if (frames != 300)
            state.SkipWithError("not every frame was composed");
    }
}
BENCHMARK(BM_PainterComposeAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ImageMagickCoalesce(benchmark::State& state) {
    const QString path = GifPath();
    for (auto _ : state) {
        QProcess convert;
        // The system's policy allows too little memory for 300 frames of 800 x 600 at 16 bits:
        // a policy of our own beside the file lets it work.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), QFileInfo(path).path());
        convert.setProcessEnvironment(env);
        convert.start(QStringLiteral("convert"),
                      {path, QStringLiteral("-coalesce"), QStringLiteral("null:")});
        if (!convert.waitForFinished(600000) || convert.exitCode() != 0) {
            static std::string error;
            error = "convert failed: " + convert.readAllStandardError().toStdString();
            state.SkipWithError(error.c_str());
        }
    }
}
BENCHMARK(BM_ImageMagickCoalesce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A 1920 x 1080 GIF of 120 frames, every frame delayed by the given hundredths of a second: a
// full frame every tenth, the others half the screen at moving offsets with transparent pixels.
QString FullHdGifPath(int delay) {
    static QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("fullhd%1.gif").arg(delay));
    if (QFileInfo::exists(p))
        return p;
    TGIFImage picture;
    picture.SetWidth(1920);
    picture.SetHeight(1080);
    std::vector<uint8_t> colours;
    for (int i = 0; i < 256; ++i)
        colours.insert(colours.end(), {uint8_t(i), uint8_t((i * 3) & 0xFF), uint8_t(255 - i)});
    picture.GlobalColorMap().SetColors(colours);
    for (int f = 0; f < 120; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(&picture);
        const bool full = f % 10 == 0;
        const int w = full ? 1920 : 960, h = full ? 1080 : 540;
        frame->SetBounds(full ? 0 : (f * 37) % 960, full ? 0 : (f * 23) % 540, w, h);
        auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        gce->SetDelay(delay);
        gce->SetDisposal(full ? 1 : 1 + f % 3);
        if (!full) {
            gce->SetTransparent(true);
            gce->SetTransparentColorIndex(0);
        }
        frame->AddExtension(std::move(gce));
        uint8_t* px = frame->Pixels();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[y * w + x] = uint8_t(((x / 8 + y / 8 + f) % 5 == 0) ? 0 : ((x ^ y) + f) & 0xFF);
        picture.AddFrame(std::move(frame));
    }
    auto stream = TTntFileStream::CreateRetryWrite(p);
    picture.SaveToStream(*stream);
    return p;
}

// The viewer's animated-picture control (offscreen, 1920 x 1080, the picture at its size) plays
// the GIF in the application's event loop; each frame's paint step is timed against the schedule
// its delays give from the first step. Counters: the mean and worst lateness, and the frames later
// than one refresh at 60 Hz (16.7 ms).
void BM_ViewerPlaysAFullHdGifAtItsDelays(benchmark::State& state) {
    const int delay = int(state.range(0));
    const QString path = FullHdGifPath(delay);
    constexpr int kSteps = 100;
    std::vector<double> late;
    for (auto _ : state) {
        TGifPic pic;
        pic.resize(1920, 1080);
        pic.show();
        QElapsedTimer clock;
        std::vector<qint64> stamps;
        QEventLoop loop;
        QObject::connect(&pic, &TGifPic::FramePainted, &loop, [&](int) {
            stamps.push_back(clock.nsecsElapsed());
            if (int(stamps.size()) == kSteps)
                loop.quit();
        });
        clock.start();
        if (!pic.PlayGifFile(path)) {
            state.SkipWithError("the GIF does not play");
            return;
        }
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        pic.ClearGifPicture();
        if (int(stamps.size()) < kSteps) {
            state.SkipWithError("the animation stopped");
            return;
        }
        // The player's own schedule: delays in its units, never below its shortest delay.
        const double frameMs = double(std::max(delay, MinFrameDelay)) * DelayUnitMs;
        for (int i = 1; i < kSteps; ++i)
            late.push_back((stamps[i] - stamps[0]) / 1e6 - i * frameMs);
    }
    double sum = 0, worst = 0;
    int overRefresh = 0;
    for (double l : late) {
        sum += l;
        worst = std::max(worst, l);
        overRefresh += l > 1000.0 / 60 ? 1 : 0;
    }
    state.counters["late_ms_mean"] = late.empty() ? 0 : sum / double(late.size());
    state.counters["late_ms_worst"] = worst;
    state.counters["frames_late_over_a_refresh"] = overRefresh;
    state.counters["frames"] = double(late.size());
}
BENCHMARK(BM_ViewerPlaysAFullHdGifAtItsDelays)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
