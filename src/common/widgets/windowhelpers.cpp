/*
 * Wraps Qt calls for keyboard, cursor, window state and focus, and computes window positions.
 * Nothing is remembered between calls: input state is asked for afresh, and the placement
 * functions are plain arithmetic on the rectangles passed in. Functions taking a widget accept
 * null and do nothing or return an empty answer, except that HasBottomTaskbar turns to the primary
 * screen.
 */
#include "common/widgets/windowhelpers.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orbipix {
namespace {

// Asks the window system for the state now; keyboardModifiers() would give the state as of the
// last event handled.
Qt::KeyboardModifiers Modifiers() {
    return QGuiApplication::queryKeyboardModifiers();
}

// Relies on the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

bool IsCtrlDown() {
    return Modifiers().testFlag(Qt::ControlModifier);
}

bool IsShiftDown() {
    return Modifiers().testFlag(Qt::ShiftModifier);
}

bool IsAltDown() {
    return Modifiers().testFlag(Qt::AltModifier);
}

bool IsModifierKeyDown() {
    return IsCtrlDown() || IsShiftDown() || IsAltDown();
}

QPoint GetCursorPosOrZero() {
    return QCursor::pos();
}

bool IsCursorOverControl(const QWidget* control) {
    if (!control)
        return false;
    const QPoint p = control->mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.y() >= 0 && p.x() <= control->width() && p.y() <= control->height();
}

void ShowWindowNoAnimation(QWidget* window, int showCommand) {
    if (!window)
        return;
    switch (showCommand) {
    case SW_HIDE:
        window->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        window->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        window->showMaximized();
        break;
    case SW_RESTORE:
        // Clears the minimised bit alone, so a window that was maximised before comes back
        // maximised.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        break;
    default:
        window->show();
        break;
    }
}

QRect GetWindowNormalRect(const QWidget* window) {
    if (!window)
        return QRect();
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    return window->geometry();
}

void SetWindowNormalRect(QWidget* window, int left, int top, int width, int height) {
    if (window)
        window->setGeometry(left, top, width, height);
}

bool ForceForegroundWindow(QWidget* window) {
    if (!window)
        return false;
    if (window->isMinimized())
        ShowWindowNoAnimation(window, SW_RESTORE);
    if (window->isActiveWindow())
        return true;
    window->raise();
    window->activateWindow();
    // Activation may take effect only later, so false does not prove that it was refused.
    return window->isActiveWindow();
}

void SetRedrawLock(QWidget* control, bool lock) {
    if (!control)
        return;
    // A switch, not a count: one unlock ends any number of locks.
    control->setUpdatesEnabled(!lock);
    if (!lock)
        control->update();
}

void FocusIfPossible(QWidget* control) {
    if (control && QGuiApplication::applicationState() == Qt::ApplicationActive &&
        control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus &&
        !control->hasFocus())
        control->setFocus();
}

bool HasBottomTaskbar(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect m = screen->geometry();
    const QRect w = screen->availableGeometry();
    // The other three edges must match and more than 5 pixels be missing below. On a monitor with
    // bottom 1079, a 40 pixel bar leaves 1039 and counts; a 5 pixel strip leaves 1074 and does
    // not.
    return w.top() == m.top() && w.left() == m.left() && w.right() == m.right() &&
           w.bottom() < m.bottom() - 5 && w.bottom() > m.top();
}

QPoint CenteredIn(const QRect& area, const QSize& size, int raise) {
    // The raise comes off the height before halving, so a raise of 40 lifts the window by 20.
    return QPoint(area.left() + RoundHalfEven((area.width() - size.width()) / 2.0),
                  area.top() + RoundHalfEven((area.height() - raise - size.height()) / 2.0));
}

QPoint PlaceBesideView(const QRect& view, const QSize& size, const QRect& workArea, int gap) {
    // Edges are x plus width, because QRect::right() is one less.
    const int viewRight = view.x() + view.width();
    const int workRight = workArea.x() + workArea.width();
    const int workBottom = workArea.y() + workArea.height();
    int left = viewRight - size.width();
    int top = view.y();
    if (size.height() < view.height())
        top += (view.height() - size.height()) / 2;
    // With a view from 100 to 900, a width of 300 and a gap of 10, left goes from 600 to 910. Near
    // the work area's edge the window stops there and overlaps the view.
    if (left + size.width() < workRight)
        left = std::min(workRight - size.width(), left + gap + size.width());
    if (top + size.height() > workBottom)
        top = workBottom - size.height();
    // A view reaching past the work area does not take the window off it.
    left = std::min(left, workRight - size.width());
    // A window larger than the work area keeps its top-left corner on it.
    return QPoint(std::max(left, workArea.x()), std::max(top, workArea.y()));
}

bool IsRememberedPlaceOnMonitor(const QPoint& place, const QRect& monitor) {
    const int right = monitor.x() + monitor.width();
    const int bottom = monitor.y() + monitor.height();
    // Only the corner is tested. A 1920 by 1080 monitor at the origin accepts x from -150 to 1880
    // and y from -30 to 1030.
    return place.x() >= monitor.x() - 150 && place.x() <= right - 40 &&
           place.y() >= monitor.y() - 30 && place.y() <= bottom - 50;
}

} // namespace orbipix
