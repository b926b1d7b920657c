/*
 * Positions and sizes top-level windows against Qt's list of screens, which is read afresh on each
 * call, so nothing goes stale when a monitor comes or goes. Both centring calls run through
 * Center: it hands over to IECenterWindowProc when that is set, else ChosenMonitor picks the
 * screen and CenterOn moves the window within the full bounds or the work area.
 * IEKeepWindowOnMonitor uses the same two helpers but does not consult the hook.
 */
#include "common/widgets/iewindowplace.h"

#include <cmath>

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include "common/windowsettings.h"

namespace orbipix {

namespace {

QList<QScreen*> Monitors() {
    return QGuiApplication::screens();
}

// A screen that is not in the list counts as index 0, so callers cannot tell it from the first
// monitor.
int32_t ScreenIndex(const QScreen* screen) {
    const int32_t index = int32_t(Monitors().indexOf(const_cast<QScreen*>(screen)));
    return index < 0 ? 0 : index;
}

QWidget* MainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) != nullptr)
            return widget;
    return nullptr;
}

// The monitor of the rules: IECenterMonitor when valid, else the main window's, else 0; a
// visible reference window's monitor wins.
QScreen* ChosenMonitor(QWidget* referenceWindow) {
    const QList<QScreen*> monitors = Monitors();
    if (monitors.isEmpty())
        return nullptr;
    const auto count = int32_t(monitors.size());
    int32_t index = 0;
    // An index outside the list, such as 2 with two monitors, falls through to the main window's
    // monitor.
    if (IECenterMonitor >= 0 && IECenterMonitor < count)
        index = IECenterMonitor;
    else if (QWidget* main = MainForm(); main != nullptr && main->screen() != nullptr)
        index = std::clamp(ScreenIndex(main->screen()), 0, count - 1);
    // A child widget passed as reference fails isWindow() and leaves the choice above as it
    // stands.
    if (referenceWindow != nullptr && referenceWindow->isWindow() && referenceWindow->isVisible() &&
        referenceWindow->screen() != nullptr) {
        const int32_t reference = ScreenIndex(referenceWindow->screen());
        if (reference >= 0 && reference < count)
            index = reference;
    }
    return monitors[index];
}

void CenterOn(QWidget* window, const QRect& area) {
    // The frame size includes title bar and borders, matching move(), which places the frame's
    // corner. An 800 wide frame on an area starting at 1920 and 1920 wide goes to 1920 + 560 =
    // 2480. A window larger than the area sticks out evenly on both sides.
    const QSize size = window->frameGeometry().size();
    window->move(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2);
}

void Center(QWidget* window, QWidget* referenceWindow, bool workArea) {
    if (window == nullptr)
        return;
    // The hook receives just the window; the reference window and the choice of work area do not
    // reach it.
    if (IECenterWindowProc) {
        IECenterWindowProc(window);
        return;
    }
    const QScreen* monitor = ChosenMonitor(referenceWindow);
    if (monitor == nullptr)
        return;
    CenterOn(window, workArea ? monitor->availableGeometry() : monitor->geometry());
}

} // namespace

int32_t IEMonitorAtPoint(int32_t x, int32_t y) {
    const QList<QScreen*> monitors = Monitors();
    if (monitors.size() <= 1)
        return 0;
    // Where bounds overlap, as with mirrored screens, the lowest index wins.
    for (qsizetype i = 0; i < monitors.size(); ++i)
        if (monitors[i]->geometry().contains(x, y))
            return int32_t(i);
    return 0;
}

void IECenterWindow(QWidget* window, QWidget* referenceWindow) {
    Center(window, referenceWindow, false);
}

void IECenterWindowInWorkArea(QWidget* window, QWidget* referenceWindow) {
    Center(window, referenceWindow, true);
}

void IEKeepWindowOnMonitor(QWidget* window) {
    if (window == nullptr)
        return;
    const QScreen* monitor = ChosenMonitor(nullptr);
    if (monitor == nullptr)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint centre = frame.center();
    // The second test is needed because IEMonitorAtPoint also answers 0 for a point on no monitor,
    // which would pass for a match when monitor 0 is the chosen one.
    if (Monitors().value(IEMonitorAtPoint(centre.x(), centre.y())) != monitor ||
        !monitor->geometry().contains(centre)) {
        CenterOn(window, monitor->geometry());
        return;
    }
    const QRect area = monitor->availableGeometry();
    // QRect's right() and bottom() are inclusive on both sides, so their difference is the exact
    // shift: a frame from 1800 to 2199 in an area ending at 1919 gets dx = -280 and starts at
    // 1520.
    int32_t dx = 0, dy = 0;
    if (frame.left() < area.left())
        dx = area.left() - frame.left();
    else if (frame.right() > area.right())
        dx = area.right() - frame.right();
    if (frame.top() < area.top())
        dy = area.top() - frame.top();
    else if (frame.bottom() > area.bottom())
        dy = area.bottom() - frame.bottom();
    if (dx != 0 || dy != 0)
        window->move(frame.left() + dx, frame.top() + dy);
}

QWidget* IEFindWindowHandle(QObject* component) {
    // Climbing QObject parents lets a non-widget, such as an action owned by a form, lead to its
    // window.
    for (QObject* o = component; o != nullptr; o = o->parent())
        if (auto* widget = qobject_cast<QWidget*>(o); widget != nullptr)
            return widget->window();
    return nullptr;
}

void IEScaleFormByDPI(QWidget* form) {
    if (form == nullptr || !IEScaleFormsByDPI || form->screen() == nullptr)
        return;
    const double dpi = form->screen()->logicalDotsPerInch();
    if (dpi <= 96)
        return;
    // The percentage is rounded before it is applied: 100 DPI gives 104, so a width of 500 becomes
    // 520. The current size is the base, so a second call enlarges the form again.
    const double percent = std::nearbyint(dpi / 96 * 100);
    form->resize(int(std::nearbyint(form->width() * percent / 100)),
                 int(std::nearbyint(form->height() * percent / 100)));
}

} // namespace orbipix
