// Keeps the mouse pointer inside a rectangle of the screen until released: on X11 by a pointer
// grab confined to an input-only window laid over the rectangle. Elsewhere (Wayland, offscreen)
// nothing is held and Confine answers false.
#pragma once

#include <QRect>

class QWindow;

namespace orbipix {

class TPointerConfine {
public:
    TPointerConfine() = default;
    TPointerConfine(const TPointerConfine&) = delete;
    TPointerConfine& operator=(const TPointerConfine&) = delete;
    ~TPointerConfine();

    // Holds the pointer in `rect` (device-independent pixels, in `window`'s coordinates; cut to
    // the window). The window keeps receiving the pointer's events. A second call moves the
    // hold. False when nothing is held: no X11, an empty rectangle or a refused grab.
    bool Confine(QWindow* window, const QRect& rect);
    // Lets the pointer go (nothing when none is held).
    void Release();
    bool Active() const { return confineWindow_ != 0; }

private:
    uint32_t confineWindow_ = 0; // the input-only window, 0 while nothing is held
};

} // namespace orbipix
