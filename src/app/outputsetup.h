// The output windows of the shown picture: Print, E-mail and Set as Wallpaper, registered in the
// main window's command table.
#pragma once

#include <QString>

namespace orbipix {

class TMForm;
class TFImageViewer;

void SetupOutputWindows(TMForm& form, TFImageViewer& viewer);
// Where the E-mail window writes its attachments: "Email" in the settings folder.
QString EmailFolderOf(const TMForm& form);

} // namespace orbipix
