// Conversion of a 6000 x 4000 24-bit image from a wide-gamut embedded profile to sRGB through
// the colour engine, on 1 worker and on up to 9 (the bands of the conversion), with and without
// building the transform, and the display transform over a full-HD back buffer as a paint
// applies it.
#include <memory>

#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include "imaging/cms/iecms.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"

namespace {

using namespace orbipix;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

QByteArray WideProfile() {
    QFile f(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Ready(benchmark::State& state) {
    if (!LoadCMSPlugin(QStringLiteral("4"))) {
        state.SkipWithError("the colour engine liblcms2.so.2 cannot be loaded");
        return false;
    }
    SetColorManagementActive(true);
    if (WideProfile().isEmpty()) {
        state.SkipWithError("no profile: install icc-profiles-free");
        return false;
    }
    return true;
}

void ToSRGB(benchmark::State& state) {
    if (!Ready(state))
        return;
    IEWorkerCount = int32_t(state.range(0));
    const QByteArray profile = WideProfile();
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = image.Scanline(y);
        for (int32_t x = 0; x < kWidth * 3; ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    }
    state.counters["bands"] = double(CMSBands(kWidth, kHeight, image.RowsStay(), false).size());
    for (auto _ : state) {
        // Each pass converts the previous result: the same work, without a copy in the timing.
        ConvertBitmapProfileToSRGB(image, reinterpret_cast<const uint8_t*>(profile.constData()),
                                   int32_t(profile.size()), false);
        benchmark::DoNotOptimize(image.Scanline(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(ToSRGB)->Arg(1)->Arg(2)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same image through a transform made once: the conversion alone, without building it.
void ApplyReadyTransform(benchmark::State& state) {
    if (!Ready(state))
        return;
    IEWorkerCount = int32_t(state.range(0));
    const std::unique_ptr<TCMSTransform> t = CreateDisplayTransform(WideProfile());
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = image.Scanline(y);
        for (int32_t x = 0; x < kWidth * 3; ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    }
    for (auto _ : state) {
        ApplyCMSTransform(image, t.get(), false);
        benchmark::DoNotOptimize(image.Scanline(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(ApplyReadyTransform)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void DisplayTransformOnBackBuffer(benchmark::State& state) {
    if (!Ready(state))
        return;
    IEWorkerCount = 1;
    const std::unique_ptr<TCMSTransform> t = CreateDisplayTransform(WideProfile());
    QImage buffer(1920, 1080, QImage::Format_BGR888);
    buffer.fill(Qt::darkCyan);
    for (auto _ : state) {
        ApplyCMSTransformToBitmapRect(buffer, buffer.rect(), t.get(), false);
        benchmark::DoNotOptimize(buffer.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);
}
BENCHMARK(DisplayTransformOnBackBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
