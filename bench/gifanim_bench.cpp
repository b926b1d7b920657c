// Composing every frame of a 300-frame 800 x 600 animated GIF with the animation painter (read
// included), beside ImageMagick's coalesce of the same file. The GIF is written once by the
// picture's own writer: full frames, then frames of a quarter of the screen at moving offsets
// with transparent pixels, in every disposal.
#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "common/classes.h"
#include "common/tntfilestream.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
