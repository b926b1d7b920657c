/*
 * Binds the copy, move and rename commands to the viewer by plain reference, so the viewer must be
 * alive whenever a handler runs.
 */
#include "app/fileopssetup.h"

#include "app/commandtable.h"
#include "viewer/imageviewer.h"

namespace orbipix {

void SetupFileCommands(TCommandTable& commands, TFImageViewer& viewer) {
    commands.SetHandler(TViewerCommand::CopyToFolder, [&viewer] { viewer.CopyCurrentToFolder(); });
    commands.SetHandler(TViewerCommand::MoveToFolder, [&viewer] { viewer.MoveCurrentToFolder(); });
    commands.SetHandler(TViewerCommand::Rename, [&viewer] { viewer.RenameCurrentFile(); });
}

} // namespace orbipix
