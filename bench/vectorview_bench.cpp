// Painting the vector layer's view: the whole view, and a small part of it (what a caret, a
// rubber band or a moved grip asks for), over a picture with boxes and text boxes on it; and
// drawing one text box as each paint does, a few hundred words centred vertically, in one format
// and in a format per word (offscreen platform).
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectrecord.h"
#include "imaging/vector/text/ievtextdraw.h"
#include "imaging/vector/text/ievtextlayout.h"
#include "imaging/vector/view/imagovect.h"
#include "offscreenmain.h"

namespace {

using namespace orbipix;

constexpr int32_t kW = 1200, kH = 800;

void BM_PaintView(benchmark::State& state) {
    const bool part = state.range(0) != 0;
    TImagoVect view;
    view.SetBorderStyle(bsNone);
    view.SetScrollBars(ssNone);
    view.resize(kW, kH);
    view.show();
    QCoreApplication::processEvents();
    view.GetIEBitmap()->Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            view.GetIEBitmap()->Row<TRGB>(y)[x] = TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)};
    view.Update();
    TIEVObjectStore& store = view.Store();
    TLogFontA font;
    font.SetFaceName("DejaVu Sans");
    font.lfHeight = -14;
    for (int32_t i = 0; i < 30; ++i) {
        TIEVObjectRecord r = store.Defaults();
        r.Kind = i % 3 == 0 ? ovkMEMO : ovkBOX;
        r.X1 = 40 + (i % 6) * 190;
        r.Y1 = 40 + (i / 6) * 150;
        r.X2 = r.X1 + 150;
        r.Y2 = r.Y1 + 100;
        r.PenWidth = 2;
        r.PenStyle = psSolid;
        r.PenColor = 0x202020;
        r.BrushStyle = i % 2 == 0 ? bsSolid : bsClear;
        r.BrushColor = 0x40C0F0;
        r.LogFont = font;
        if (r.Kind == ovkMEMO)
            r.Text = QStringLiteral("A text box with a few words in it");
        store.AddObjectFromRecord(r);
    }
    QImage shown(kW, kH, QImage::Format_RGB32);
    const QRegion area = part ? QRegion(600, 400, 60, 40) : QRegion(0, 0, kW, kH);
    for (auto _ : state)
        view.viewport()->render(&shown, area.boundingRect().topLeft(), area);
}
BENCHMARK(BM_PaintView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    return orbipix::bench::RunOffscreen(argc, argv);
}
