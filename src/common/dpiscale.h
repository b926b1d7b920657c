// Layout sizes are given for 96 DPI and scaled to the screen: the screen's pixels per inch as
// the main window recorded them at start-up (96 until then), and the scaling rules built on it.
// Callable from any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include <QSize>

namespace orbipix {

// value x dpi / 96 rounded half to even; unchanged at 96 DPI or less.
inline int32_t ScaleValueForDpi(int32_t value, int32_t dpi) {
    if (dpi <= 96)
        return value;
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * dpi / 96.0));
}

// The recorded pixels per inch; a value below 96 is recorded as 96.
int32_t ScreenDPI();
void SetScreenDPI(int32_t dpi);

// The icon-set level of a DPI: 5 from 264, 4 from 216, 3 from 168, 2 from 144, 1 from 120,
// else 0.
int32_t DPILevelOf(int32_t dpi);

int32_t ScaleByDPI(int32_t value);
// round(value x 96 / DPI) above 96 DPI.
int32_t UnscaleByDPI(int32_t value);
// A quarter of the growth: round(value x ((DPI - 96) x 0.25 + 96) / 96) above 96 DPI.
int32_t ScaleByDPIQuarter(int32_t value);

// Extra height of panels at high DPI: 26 from 240, 20 from 192, 14 from 144, 6 from 120.
int32_t DpiExtraPanelHeight();

// The largest size of the aspect ratio (width / height) inside width x height, each side at
// least 1; the input size when a side or the ratio is 0.
QSize FitAspectSize(int32_t width, int32_t height, double ratio);

// Scroll steps of an image view of the given height (a negative height: no view).
int32_t ArrowKeyScrollStep(int32_t viewHeight);
int32_t PageKeyScrollStep(int32_t viewHeight);
int32_t WheelScrollStep(int32_t viewHeight);

} // namespace orbipix
