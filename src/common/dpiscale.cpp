/*
 * Derives layout sizes and scroll steps from a single recorded DPI value. The value is loaded
 * afresh on each call, so a size computed before SetScreenDPI runs is not updated by it.
 */
#include "common/dpiscale.h"

#include <algorithm>
#include <atomic>

namespace orbipix {
namespace {

std::atomic<int32_t> gScreenDpi{96};

int32_t RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, by default to even: 2.5 gives 2 and 3.5 gives
    // 4.
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

int32_t ScreenDPI() {
    return gScreenDpi.load(std::memory_order_relaxed);
}

void SetScreenDPI(int32_t dpi) {
    gScreenDpi.store(std::max(96, dpi), std::memory_order_relaxed);
}

int32_t DPILevelOf(int32_t dpi) {
    if (dpi >= 264)
        return 5;
    if (dpi >= 216)
        return 4;
    if (dpi >= 168)
        return 3;
    if (dpi >= 144)
        return 2;
    if (dpi >= 120)
        return 1;
    return 0;
}

int32_t ScaleByDPI(int32_t value) {
    return ScaleValueForDpi(value, ScreenDPI());
}

int32_t UnscaleByDPI(int32_t value) {
    const int32_t dpi = ScreenDPI();
    return dpi <= 96 ? value : RoundHalfEven(static_cast<double>(value) * 96.0 / dpi);
}

int32_t ScaleByDPIQuarter(int32_t value) {
    const int32_t dpi = ScreenDPI();
    // At 192 DPI the factor is (96 x 0.25 + 96) / 96 = 1.25, so 500 becomes 625.
    return dpi <= 96 ? value : RoundHalfEven(value * ((dpi - 96) * 0.25 + 96) / 96.0);
}

int32_t DpiExtraPanelHeight() {
    const int32_t dpi = ScreenDPI();
    if (dpi >= 240)
        return 26;
    if (dpi >= 192)
        return 20;
    if (dpi >= 144)
        return 14;
    if (dpi >= 120)
        return 6;
    return 0;
}

QSize FitAspectSize(int32_t width, int32_t height, double ratio) {
    if (width == 0 || height == 0 || ratio == 0 || !std::isfinite(ratio))
        return QSize(width, height);
    QSize result;
    // A ratio narrower than the box keeps the height: 200 x 100 with ratio 1 gives 100 x 100,
    // while ratio 4 keeps the width and gives 200 x 50.
    if (ratio < static_cast<double>(width) / height)
        result = QSize(RoundHalfEven(ratio * height), height);
    else
        result = QSize(width, RoundHalfEven(width / ratio));
    return QSize(std::max(1, result.width()), std::max(1, result.height()));
}

int32_t ArrowKeyScrollStep(int32_t viewHeight) {
    if (viewHeight < 0)
        return ScaleByDPI(60);
    // A fifth of the view, at least 5 and at most the scaled 60: at 96 DPI the heights 20, 200 and
    // 600 give 5, 40 and 60.
    return std::max(5, std::min(viewHeight / 5, ScaleByDPI(60)));
}

int32_t PageKeyScrollStep(int32_t viewHeight) {
    if (viewHeight < 0)
        return ScaleByDPIQuarter(500);
    return std::max(10, std::min(ScaleByDPIQuarter(500), RoundHalfEven(viewHeight * 0.75)));
}

int32_t WheelScrollStep(int32_t viewHeight) {
    if (viewHeight < 0)
        return ScaleByDPI(100);
    return std::max(5, std::min(viewHeight / 4, ScaleByDPI(100)));
}

} // namespace orbipix
