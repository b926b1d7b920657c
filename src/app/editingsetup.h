// The editing windows' place in the main window: the Resize and Crop commands open them over
// the viewer's picture.
#pragma once

namespace orbipix {

class TFImageViewer;
class TMForm;

// Registers the Resize and Crop commands in the main window's command table.
void SetupEditingWindows(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
