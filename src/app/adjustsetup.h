// The adjustment windows' place in the main window: Adjust Colors, Adjust Lighting, Sharpen / Blur,
// Oil Painting, Sketch and the Histogram open over the viewer's picture.
#pragma once

namespace orbipix {

class TFImageViewer;
class TMForm;

// Registers the adjustment commands in the main window's command table.
void SetupAdjustmentWindows(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
