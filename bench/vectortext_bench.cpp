// Drawing a text box as each paint of the view does: a few hundred words, centred vertically,
// in one format and in a format per word (offscreen platform).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "imaging/vector/ievectrecord.h"
#include "imaging/vector/text/ievtextdraw.h"
#include "imaging/vector/text/ievtextlayout.h"

namespace {

using namespace orbipix;

void BM_DrawTextBox(benchmark::State& state) {
    const bool perWord = state.range(0) != 0;
    TIEVObjectRecord r;
    r.Kind = ovkMEMO;
    r.X1 = 0;
    r.Y1 = 0;
    r.X2 = 599;
    r.Y2 = 449;
    r.BrushStyle = bsClear;
    r.OptionFlagD = 0; // centred vertically: a measuring pass before the drawing one
    TLogFontA font;
    font.SetFaceName("DejaVu Sans");
    font.lfHeight = -13;
    r.LogFont = font;
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    r.Text = text;
    if (perWord) {
        for (int i = 0; i < 8; ++i)
            r.Formats.push_back(MakeCharFormat({"DejaVu Sans", -11 - i, uint8_t(i % 4), 0},
                                               0xFFFFFF, bsClear, 0, 1));
        int32_t word = 0;
        for (const QChar c : text) {
            r.CharFormats.push_back(word % 8);
            word += c == u' ';
        }
    }
    QImage target(600, 450, QImage::Format_ARGB32_Premultiplied);
    TIEVTextDrawContext ctx;
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        DrawTextObject(p, TIEVRect{0, 0, 600, 450}, r, ctx);
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DrawTextBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
