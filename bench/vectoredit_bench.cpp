// Editing the vector layer's objects: a paste into a text box of text whose every character
// brings its own format (what another program may put on the clipboard), and a paste of many
// objects from the object clipboard. Offscreen platform.
#include <QClipboard>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include "imaging/vector/edit/ietextc.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/edit/unicodeclip.h"
#include "imaging/vector/ievectstore.h"
#include "offscreenmain.h"

namespace {

using namespace orbipix;

void BM_PasteTextWithAFormatPerCharacter(benchmark::State& state) {
    const auto n = int32_t(state.range(0));
    QByteArray records;
    for (int32_t i = 0; i < n; ++i) {
        TIECharFormat f;
        SetCharFormatHeight(f, -1 - i);
        records.append(reinterpret_cast<const char*>(f.Bytes.data()), kCharFormatSize);
    }
    QMimeData* data = UnicodeTextMimeData(QString(n, QLatin1Char('a')));
    data->setData(kTextMemoMimeType, records);
    QGuiApplication::clipboard()->setMimeData(data);
    for (auto _ : state) {
        TIETextControl control;
        control.BeginEdit(QString(), {}, {});
        control.PasteText();
        benchmark::DoNotOptimize(control.Formats.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PasteTextWithAFormatPerCharacter)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PasteObjects(benchmark::State& state) {
    const auto n = int32_t(state.range(0));
    TIEVObjectStore source;
    source.SetObjectKind(kIEVDefaults, ovkBOX);
    for (int32_t i = 0; i < n; ++i)
        source.SelectObject(source.AddNewObject());
    const QByteArray data = IEVClipboardData(source);
    for (auto _ : state) {
        TIEVObjectStore target;
        benchmark::DoNotOptimize(IEVAddClipboardObjects(target, data, 10, 10));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PasteObjects)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return orbipix::bench::RunOffscreen(argc, argv);
}
