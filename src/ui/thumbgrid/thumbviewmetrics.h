// The thumbnail grid's layout sizes at the screen's DPI.
#pragma once

namespace orbipix {

class TImagoMView;

// Above 96 DPI the grid's thumb width and height, bottom gap, horizontal border, selection
// width, upper gap and vertical border become ScaleByDPI of their current values (a second call
// scales again); nothing at 96 DPI or less, nor without a grid.
void ScaleThumbViewMetrics(TImagoMView* view);

} // namespace orbipix
