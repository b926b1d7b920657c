// The output windows of the shown picture: Print, E-mail and Set as Wallpaper, registered in the
// main window's command table.
#pragma once

namespace orbipix {

class TMForm;
class TFImageViewer;

void SetupOutputWindows(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
