// How a tool window is shown over the main window: owned by the window the viewer lives in (the
// full-screen window while it shows), with the main window knowing a modal window is open and
// its stay-on-top suspended meanwhile; once it closes the zoom modes are reset and the program's
// pointers registered again (a window may have put its own under the same numbers).
#pragma once

class QDialog;

namespace orbipix {

class TFImageViewer;
class TMForm;

// Shows the window modal without blocking the caller; it frees itself when it closes. Its
// parent, when that is the main window, finds the owner, the viewer and the flags.
void ShowModalOwned(QDialog* window);

// Drops the view's zoom and select-zoom mouse modes and refreshes the pointer over the view.
void ResetZoomMouseMode(TFImageViewer& viewer);

} // namespace orbipix
