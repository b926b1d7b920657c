// The user's trash as freedesktop desktops keep it: the item moves to the trash's "files"
// folder and a ".trashinfo" record in "info" tells where it came from and when.
#pragma once

#include <QString>

namespace orbipix {

// Moves a file or folder to the trash of its file system: the home trash ($XDG_DATA_HOME/Trash)
// when it lies on the same one, else the file system's own ".Trash/uid" or ".Trash-uid" folder.
// False, with the item where it was, when no trash can take it.
bool MoveToTrash(const QString& path);

} // namespace orbipix
