// Placing windows on monitors for the imaging windows: centring on a whole monitor or its work
// area, keeping a window on its monitor, the monitor at a point, the nearest window of a widget
// and the DPI scaling of a form. IECenterMonitor and IECenterWindowProc (common/windowsettings.h)
// steer them.
// User-interface thread only; failures leave the window where it was.
#pragma once

#include <cstdint>

class QObject;
class QWidget;

namespace orbipix {

// Index of the first monitor whose bounds contain the point; 0 when none or only one.
int32_t IEMonitorAtPoint(int32_t x, int32_t y);
// Centres the window on a monitor (keeping its size): IECenterMonitor when valid, else the main
// window's monitor (monitor 0 without one); a visible reference window's monitor wins. With
// IECenterWindowProc set, that is called instead.
void IECenterWindow(QWidget* window, QWidget* referenceWindow = nullptr);
// The same on the monitor's work area.
void IECenterWindowInWorkArea(QWidget* window, QWidget* referenceWindow = nullptr);
// Shifts a window whose centre lies on the chosen monitor into its work area; centres it there
// when its centre lies elsewhere.
void IEKeepWindowOnMonitor(QWidget* window);
// The widget itself or its nearest parent that is a window; nullptr when none.
QWidget* IEFindWindowHandle(QObject* component);
// With IEScaleFormsByDPI on and a screen above 96 DPI, resizes the form by round(DPI / 96 x 100)
// per cent.
void IEScaleFormByDPI(QWidget* form);

} // namespace orbipix
