// The monitors of the desktop and their ICC profiles: colord's profile file for the monitor when
// the colour daemon runs, else the profile that the X server publishes in the root window's
// "_ICC_PROFILE" property ("_ICC_PROFILE_n" for the n-th monitor), else none (the monitor is
// taken as sRGB). A profile from the X server has no file: it is named by its monitor and a
// digest of its bytes, and those bytes are kept for SystemReadMonitorProfile. The daemon is asked
// once per monitor; the X server's property is read each time.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

class QWindow;

namespace orbipix {

// Sends the questions to the colour daemon for every monitor without waiting for the answers,
// so that they are in by the first paint; each monitor is asked once per process.
void SystemStartMonitorProfileLookup();
// The index in QGuiApplication::screens() of the screen showing the window (the primary screen
// for none), -1 without screens.
int32_t SystemMonitorFromWindow(const QWindow* window);
// The profile's name for a monitor index, empty when it has none.
QString SystemMonitorProfileName(int32_t monitor);
// The bytes of a profile named by SystemMonitorProfileName; empty when missing or unreadable.
QByteArray SystemReadMonitorProfile(const QString& name);

} // namespace orbipix
