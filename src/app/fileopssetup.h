// The viewer's file commands put in the main window's command table.
#pragma once

namespace orbipix {

class TCommandTable;
class TFImageViewer;

void SetupFileCommands(TCommandTable& commands, TFImageViewer& viewer);

} // namespace orbipix
