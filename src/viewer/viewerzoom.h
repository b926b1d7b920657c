// The arithmetic of the viewer's zoom steps, scroll steps and click zones, kept apart from the
// frame so the rules are tested by cases.
#pragma once

#include <cstdint>

namespace orbipix {

// Zoom steps per doubling of the geometric rule: 128, 64, 32, 16, 8, 4 or 2 for the setting
// 0..6 (clamped).
int32_t ZoomStepsPerDoubling(int32_t zoomMultiplier);
// The next zoom of the geometric rule above (below) current: the steps are 100 × 2^(d / c)
// for d = −6c … 6c; crossing 100 % stops at exactly 100. No step left: current itself.
double GeometricZoomIn(int32_t stepsPerDoubling, double current);
double GeometricZoomOut(int32_t stepsPerDoubling, double current);
// The arrow keys' scroll step before DPI scaling: 32, or with useStep the size chosen by step
// (0..6: 4, 6, 8, 11, 16, 23, 32; any other value 32).
int32_t ScrollStepBase(bool useStep, int32_t step);
// The height of the bottom strip whose clicks step between images, for an image panel of the
// given height (DPI-scaled minimum above 1000).
int32_t BottomStripHeightFor(int32_t panelHeight);
// The best fit's zoom of a width x height picture in an area of areaWidth x areaHeight with the
// best-fit setting fitMode: shrunk to fit when larger (also enlarged with setting 2), rounded to
// 4 decimals. Any thread.
double BestFitZoomFor(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight,
                      int32_t fitMode);

} // namespace orbipix
