// The import window's place in the main window: the Import Photos and Videos command opens it,
// and the first imported picture comes back to the viewer.
#pragma once

namespace orbipix {

class TFImageViewer;
class TMForm;

// Registers the Import Photos and Videos command in the main window's command table.
void SetupImportWindow(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
