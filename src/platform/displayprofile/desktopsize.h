// The size of the desktop before the program's own connection to the display exists, so that work
// that depends on it (decoding the command-line picture at the scale the screen needs) can start
// while the user interface is still coming up.
#pragma once

#include <QSize>

namespace orbipix {

// The X server's root window size, asked on a short connection of its own; empty when the
// program will not show on an X server (no DISPLAY, or another platform chosen by
// QT_QPA_PLATFORM). With several monitors it is the whole desktop, never less than one monitor.
QSize DesktopSizeBeforeGui();

} // namespace orbipix
