// Small window routines the windows share: keyboard state, the cursor, bringing a window to
// the front, a window's normal rectangle, redraw locks and placement on a monitor.
// User-interface thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace orbipix {

// From the keyboard state of the window system.
bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();
bool IsModifierKeyDown();

// The cursor in screen coordinates.
QPoint GetCursorPosOrZero();
// True when the cursor lies on the control, its right and bottom edges included.
bool IsCursorOverControl(const QWidget* control);

// Show commands of ShowWindowNoAnimation.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
// Shows the window as the command says; the window system animates what it likes.
void ShowWindowNoAnimation(QWidget* window, int showCommand);

// The window's restored rectangle (also while it is maximised or minimised).
QRect GetWindowNormalRect(const QWidget* window);
// Gives the window that restored rectangle without showing it.
void SetWindowNormalRect(QWidget* window, int left, int top, int width, int height);

// Restores a minimised window, raises it and asks for the focus; true when it is the active
// window afterwards (a window system may refuse).
bool ForceForegroundWindow(QWidget* window);

// Stops (lock) or resumes and repaints (unlock) the control's drawing; nothing for null.
void SetRedrawLock(QWidget* control, bool lock);
// Focuses the control when the application is active and the control is visible, enabled,
// takes the focus and has it not.
void FocusIfPossible(QWidget* control);
// True when the monitor of the window has its task bar at the bottom.
bool HasBottomTaskbar(const QWidget* window);

// Top-left that centres a window of the given size in area, raised by raise pixels; halves
// round to the even neighbour.
QPoint CenteredIn(const QRect& area, const QSize& size, int raise);

// Top-left of a window of `size` placed beside the picture's view (`view` in screen
// coordinates): right-aligned with the view and level with its top (centred on it when the window
// is shorter), moved just right of the view (`gap` pixels) where the work area has room, and kept
// inside the work area (a view reaching past it included).
QPoint PlaceBesideView(const QRect& view, const QSize& size, const QRect& workArea, int gap);
// Whether a remembered top-left still puts a window on the monitor: at most 150 pixels left of
// it, 30 above it, and 40 and 50 pixels short of its right and bottom edges.
bool IsRememberedPlaceOnMonitor(const QPoint& place, const QRect& monitor);

} // namespace orbipix
