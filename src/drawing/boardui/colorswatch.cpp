/*
 * Draws a framed box filled with one colour and emits clicked() when the left button is released
 * over it. Setting a colour only stores it and asks for a repaint, so a change made by code emits
 * nothing.
 */
#include "drawing/boardui/colorswatch.h"

#include <QMouseEvent>
#include <QPainter>

#include "common/dpiscale.h"

namespace orbipix {

TColorSwatch::TColorSwatch(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for example in a text editor.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(ScaleByDPI(24), ScaleByDPI(21));
}

void TColorSwatch::SetColor(TColor color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

QSize TColorSwatch::sizeHint() const {
    return QSize(ScaleByDPI(24), ScaleByDPI(21));
}

void TColorSwatch::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // TColor keeps red in the low byte.
    painter.fillRect(
        contentsRect().adjusted(1, 1, -1, -1),
        QColor(int(color_ & 0xFF), int((color_ >> 8) & 0xFF), int((color_ >> 16) & 0xFF)));
}

void TColorSwatch::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes back here.
    event->accept();
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the swatch cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace orbipix
