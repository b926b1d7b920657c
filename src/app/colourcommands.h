// The viewer's in-place colour commands (gray scale, sepia, negative) in the command table.
#pragma once

namespace orbipix {

class TCommandTable;
class TFImageViewer;

void SetupColourCommands(TCommandTable& commands, TFImageViewer& viewer);

} // namespace orbipix
