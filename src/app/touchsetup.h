// Touch and the application commands of the main window: the browser back and forward keys go
// through the command table to the viewer's previous and next image, and the viewer's touch
// gestures open and close the full-screen edge panels. Called once the viewer and full screen
// exist.
#pragma once

namespace orbipix {

class TMForm;
class TFImageViewer;

void SetupTouchCommands(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
