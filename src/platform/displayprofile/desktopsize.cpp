/*
 * Asks the X server for its screen size on a private connection that is closed before returning;
 * each failure gives an empty size.
 */
#include "platform/displayprofile/desktopsize.h"

#include <xcb/xcb.h>

#include <QByteArray>

namespace orbipix {

QSize DesktopSizeBeforeGui() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    QSize size;
    // xcb_connect returns an object even when connecting fails, so the error state decides.
    if (connection != nullptr && xcb_connection_has_error(connection) == 0) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The display name selects the screen: ":0.1" steps once, to the second.
        for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0 && it.data != nullptr)
            size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    if (connection != nullptr)
        xcb_disconnect(connection);
    return size;
}

} // namespace orbipix
