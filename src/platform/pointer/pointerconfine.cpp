#include "platform/pointer/pointerconfine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

namespace orbipix {

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

TPointerConfine::~TPointerConfine() {
    Release();
}

bool TPointerConfine::Confine(QWindow* window, const QRect& rect) {
    Release();
    xcb_connection_t* c = Connection();
    if (c == nullptr || window == nullptr || !window->isVisible())
        return false;
    const QRect inside = rect & QRect(QPoint(0, 0), window->size());
    if (inside.isEmpty())
        return false;
    // The X window counts device pixels.
    const double ratio = window->devicePixelRatio();
    const int32_t left = int32_t(std::floor(inside.left() * ratio));
    const int32_t top = int32_t(std::floor(inside.top() * ratio));
    const int32_t right = int32_t(std::ceil((inside.right() + 1) * ratio));
    const int32_t bottom = int32_t(std::ceil((inside.bottom() + 1) * ratio));
    const auto parent = xcb_window_t(window->winId());
    // A child of the window, so that the pointer over it shows the window's own cursor; input
    // only, so that nothing of it is seen. Mapped before the grab, which needs it viewable.
    const xcb_window_t area = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, area, parent, int16_t(left), int16_t(top),
                      uint16_t(std::max(right - left, 1)), uint16_t(std::max(bottom - top, 1)), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, area);
    // Events go to the window itself (not to the input-only one), as they did before the grab.
    const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION |
                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    // A held button keeps the server's own grab of the press, which refuses ours: this client
    // holds it, so it may end it and take the pointer over at once.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, parent, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, area,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool held = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (!held) {
        xcb_destroy_window(c, area);
        xcb_flush(c);
        return false;
    }
    confineWindow_ = area;
    xcb_flush(c);
    return true;
}

void TPointerConfine::Release() {
    if (confineWindow_ == 0)
        return;
    if (xcb_connection_t* c = Connection()) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_destroy_window(c, confineWindow_);
        xcb_flush(c);
    }
    confineWindow_ = 0;
}

} // namespace orbipix
