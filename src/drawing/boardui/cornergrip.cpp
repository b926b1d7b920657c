/*
 * Paints a triangle of six dots whose size, spacing and shading depend on the screen scale, and
 * wraps the painting in a small fixed-size widget. Offsets are counted back from the right and
 * bottom edges, so the triangle keeps to that corner whatever the box size.
 */
#include "drawing/boardui/cornergrip.h"

#include <cmath>

#include <QPainter>

#include "common/dpiscale.h"
#include "ui/controls/controlpaint.h"

namespace orbipix {

void PaintCornerGrip(QPainter& painter, int32_t width, int32_t height, double dpiScale) {
    const int32_t r = width, b = height;
    const double x = dpiScale;
    const QColor grey(164, 164, 164);
    if (x >= 2) {
        // The inset grows with the scale: at 2 it is 1 - 4 = -3, so the squares nearest the corner
        // start 11 pixels in from the right and bottom edges; at 3 it is -5 and they start 13 in.
        const int32_t m = 1 - int32_t(std::nearbyint(2 * x));
        for (const QPoint& d : {QPoint(-8, -24), QPoint(-8, -16), QPoint(-8, -8), QPoint(-16, -16),
                                QPoint(-16, -8), QPoint(-24, -8)})
            painter.fillRect(QRect(r + m + d.x(), b + m + d.y(), 4, 4), grey);
        return;
    }
    if (x >= 1.75) {
        for (const QPoint& d : {QPoint(-8, -20), QPoint(-8, -14), QPoint(-8, -8), QPoint(-14, -14),
                                QPoint(-14, -8), QPoint(-20, -8)})
            painter.fillRect(QRect(r + d.x(), b + d.y(), 3, 3), grey);
        return;
    }
    // Small screens: shaded dots, dark at the top left and lit at the bottom right.
    const int32_t o = x >= 1.5 ? -3 : x >= 1.25 ? -2 : -1;
    // k widens the spacing from 4 to 5 pixels at 1.5 and above: the bottom row starts at -14, -9
    // and -4 instead of -12, -8 and -4.
    const int32_t k = x >= 1.5 ? 1 : 0;
    const QColor face = clBtnFace(), shadow = clBtnShadow(), light = clBtnHighlight();
    const struct {
        int32_t dx, dy;
        QColor colour;
    } pixels[] = {
        {0, 0, BlendColors(face, shadow, 16)}, {0, 1, BlendColors(face, shadow, 32)},
        {1, 0, BlendColors(face, shadow, 48)}, {1, 1, BlendColors(face, shadow, 64)},
        {1, 2, BlendColors(face, light, 72)},  {2, 1, BlendColors(face, light, 96)},
        {2, 2, BlendColors(face, light, 128)},
    };
    for (const QPoint& dot : {QPoint(-12 - 2 * k, -4), QPoint(-8 - k, -4), QPoint(-4, -4),
                              QPoint(-8 - k, -8 - k), QPoint(-4, -8 - k), QPoint(-4, -12 - 2 * k)})
        for (const auto& p : pixels)
            PutPixel(painter, r + o + dot.x() + p.dx, b + o + dot.y() + p.dy, p.colour);
}

TCornerGrip::TCornerGrip(QWidget* parent) : QWidget(parent) {
    setFixedSize(ScaleByDPI(20), ScaleByDPI(18));
    setCursor(Qt::SizeFDiagCursor);
}

void TCornerGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintCornerGrip(painter, width(), height(), ScreenDPI() / 96.0);
}

} // namespace orbipix
