// The viewer's lossless JPEG commands (turn left or right, flip either way), carried out on the
// shown file by the viewer frame.
#pragma once

namespace orbipix {

class TCommandTable;
class TFImageViewer;

void SetupLosslessCommands(TCommandTable& commands, TFImageViewer& viewer);

} // namespace orbipix
