// Mouse gestures sent straight to a view's viewport, with the held buttons and modifiers stated
// on every event.
#pragma once

#include <initializer_list>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "imaging/view/imagoview.h"

namespace orbipix::test {

// Builds the event on the stack and hands it to sendEvent, which delivers it at once, so the view
// has handled it when this returns. The target is the viewport, and the point is in its
// coordinates.
inline void SendMouse(TImagoView& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = view.viewport();
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(target, &event);
}

// The pressed button also counts as held, as Qt reports it for a press.
inline void Press(TImagoView& view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {}) {
    SendMouse(view, QEvent::MouseButtonPress, at, button, button, modifiers);
}

// No button causes a move, so the buttons held carry the gesture.
inline void MoveHeld(TImagoView& view, QPoint at, Qt::MouseButtons held = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = {}) {
    SendMouse(view, QEvent::MouseMove, at, Qt::NoButton, held, modifiers);
}

// Qt leaves the released button out of the held ones, hence none here.
inline void Release(TImagoView& view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = {}) {
    SendMouse(view, QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
}

// Press at the first point, move through the others with the button held, release at the last.
inline void Drag(TImagoView& view, std::initializer_list<QPoint> path,
                 Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
    // The path needs at least one point, as the first is read unchecked. Points A, B, C give press
    // A, move B, move C, release C.
    const QPoint* p = path.begin();
    Press(view, *p, button, modifiers);
    for (++p; p != path.end(); ++p)
        MoveHeld(view, *p, button, modifiers);
    Release(view, *(path.end() - 1), button, modifiers);
}

inline void Click(TImagoView& view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {}) {
    Press(view, at, button, modifiers);
    Release(view, at, button, modifiers);
}

// Follows Qt's order of press, release, double click, release: the double click event stands in
// for the second press.
inline void DoubleClick(TImagoView& view, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    Click(view, at, Qt::LeftButton, modifiers);
    SendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    Release(view, at, Qt::LeftButton, modifiers);
}

// The delta is vertical, in eighths of a degree: 120 is one common notch of 15 degrees.
inline void Wheel(TImagoView& view, QPoint at, int delta, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = view.viewport();
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace orbipix::test
