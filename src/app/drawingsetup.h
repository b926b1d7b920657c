// The drawing board's place in the main window: the viewer's Draw command and the scanner
// board's Draw button open it over their picture.
#pragma once

#include <functional>

class QWidget;

namespace orbipix {

class TFImageViewer;
class TImagoView;
class TMForm;

// Registers the Draw command in the main window's command table.
void SetupDrawingBoard(TMForm& form, TFImageViewer& viewer);

// The scanner board's opener: the board over its page view, waiting; true when the
// annotations were applied.
std::function<bool(QWidget* owner, TImagoView& view)> ScannerDrawingBoardOpener(TMForm& form);

} // namespace orbipix
