/*
 * Paints a picture button itself while it is flat and leaves the drawing to the base class
 * otherwise. paintEvent chooses between no frame, the hover frame and a sunken face from the
 * enabled, down and hot states and the tag, then draws the picture on top. The setters call
 * update(), so a new value shows at the next paint.
 */
#include "drawing/widgets/tolvexpngspeedbutton.h"

#include <QPainter>
#include <QPolygon>

namespace orbipix {
namespace {

// TColor values are red in the low byte; these are greys and white, so the order is moot.
const QColor kOuterOutline(0xC8, 0xC8, 0xC8);
const QColor kInnerDisabled(0xA0, 0xA0, 0xA0);
const QColor kInnerHover(0x80, 0x80, 0x80);
const QColor kInnerDown(0x60, 0x60, 0x60);
const QColor kPressedFace(0xFA, 0xFA, 0xFA);
const QColor kPressedEdge(0xBE, 0xBE, 0xBE);

void Line(QPainter& p, const QColor& colour, QPoint from, QPoint to) {
    p.setPen(QPen(colour, 1));
    p.drawLine(from, to);
}

} // namespace

// Uses the painter's current pen, so the caller sets it first. A rectangle of 20 x 20 at 0,0 has
// 19 as its last column; with cuts of 1 the top side runs from (1,0) to (18,0) and the corner goes
// on to (19,1).
void DrawCutCornerFrame(QPainter& painter, const QRect& rect, int32_t a, int32_t b) {
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.left() + rect.width() - 1;
    const int bottom = rect.top() + rect.height() - 1;
    const QPolygon outline({QPoint(l + a, t), QPoint(r - b, t), QPoint(r, t + b),
                            QPoint(r, bottom - b), QPoint(r - b, bottom), QPoint(l + a, bottom),
                            QPoint(l, bottom - a), QPoint(l, t + a), QPoint(l + a, t)});
    painter.drawPolyline(outline);
}

TTolvexPngSpeedButton::TTolvexPngSpeedButton(QWidget* parent) : TPngSpeedButton(parent) {}

void TTolvexPngSpeedButton::SetFlat(bool value) {
    flat_ = value;
    update();
}

void TTolvexPngSpeedButton::SetTag(int32_t tag) {
    tag_ = tag;
    update();
}

// Both outlines follow the same rectangle, so the second covers the sides of the first. The light
// grey stays visible just at the corners, where the first starts at (1,0) and the second at (2,0).
void TTolvexPngSpeedButton::DrawHoverFrame(QPainter& p) {
    const QRect full(0, 0, width(), height());
    p.setPen(QPen(kOuterOutline, 1));
    DrawCutCornerFrame(p, full, 1, 1);
    p.setPen(QPen(isEnabled() ? kInnerHover : kInnerDisabled, 1));
    DrawCutCornerFrame(p, full, 2, 2);
}

void TTolvexPngSpeedButton::paintEvent(QPaintEvent* event) {
    if (!flat_) {
        TPngSpeedButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QImage picture = isEnabled() ? PngImage() : DisabledPicture(PngImage(), PngOptions());
    // A disabled button is never drawn as down, whatever its state.
    const bool down = isEnabled() && (isDown() || Down());
    int shift = 0;
    if (!down) {
        if (Hot())
            DrawHoverFrame(p);
    } else if (tag_ == kSpeedButtonHoverWhenDownTag) {
        DrawHoverFrame(p);
        // A down button moves its picture one pixel right and down.
        shift = 1;
    } else {
        const QRect full(0, 0, width(), height());
        p.fillRect(full.adjusted(1, 1, -1, -1), kPressedFace);
        p.setPen(QPen(kOuterOutline, 1));
        DrawCutCornerFrame(p, full, 1, 1);
        p.setPen(QPen(kInnerDown, 1));
        DrawCutCornerFrame(p, full, 2, 2);
        // Edges inside the rectangle shrunk by one: L, T, R, B as its sides.
        const int l = 1;
        const int t = 1;
        const int r = width() - 1;
        const int b = height() - 1;
        // With a width of 20, l is 1 and r is 19, so the top edge runs from x = 2 to 18. The white
        // edges come last and win the pixels they share with the grey ones.
        Line(p, kPressedEdge, {l + 1, t}, {r - 1, t});
        Line(p, kPressedEdge, {l, b - 2}, {l, t});
        Line(p, Qt::white, {r - 1, b - 2}, {r - 1, t});
        Line(p, Qt::white, {l + 1, b - 1}, {r - 1, b - 1});
        shift = 1;
    }
    // Without a picture just the frame or face remains.
    if (!picture.isNull())
        p.drawImage(QPoint((width() - picture.width()) / 2 + shift,
                           (height() - picture.height()) / 2 + shift),
                    picture);
}

} // namespace orbipix
