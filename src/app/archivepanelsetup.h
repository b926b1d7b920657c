// The archive side panel placed at the left of the viewer in the main window's client panel,
// with a splitter between them, and the View menu's item that shows it again.
#pragma once

#include <cstdint>

namespace orbipix {

class TArchivePanel;
class TFImageViewer;
class TMForm;

// Call once the frame sits in the client panel. The panel belongs to the client panel.
TArchivePanel* SetupArchivePanel(TMForm& form, TFImageViewer& frame);
// Gives the form's archive panel (when there is one) the colours of the theme (Dark1Skin).
void ApplyArchivePanelTheme(TMForm& form, int32_t theme);

} // namespace orbipix
