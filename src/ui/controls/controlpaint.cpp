/*
 * Draws with whole pixels only: lines and frames are built from filled rectangles of one pixel, so
 * neither pen width nor line rasterising plays a part. PolyLine is the base of both frame
 * functions, and its rule of leaving out the last point explains their closing points.
 * FlatFaceColors chooses the colours of a button face and DrawFlatFace paints them, so a button
 * asks for the first and hands the result to the second.
 */
#include "ui/controls/controlpaint.h"

#include <algorithm>

#include <QPainter>

namespace orbipix {

QColor MixColors(const QColor& a, const QColor& b, int32_t p, int32_t q) {
    // The 50 rounds to the nearest value for positive sums: 240 and 160 at 55/45 give 20450 / 100
    // = 204. The clamp matters when p and q do not add up to 100.
    auto mix = [p, q](int x, int y) { return std::clamp((x * p + y * q + 50) / 100, 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor BlendColors(const QColor& first, const QColor& second, int32_t weight) {
    const int32_t w = std::clamp(weight, 0, 255);
    // The division is by 256 although the weights add up to 255, so results fall slightly low: 255
    // mixed with 255 gives 254 at any weight.
    auto blend = [w](int x, int y) { return (w * x + (255 - w) * y) / 256; };
    return QColor(blend(first.red(), second.red()), blend(first.green(), second.green()),
                  blend(first.blue(), second.blue()));
}

void PutPixel(QPainter& painter, int32_t x, int32_t y, const QColor& colour) {
    painter.fillRect(QRect(x, y, 1, 1), colour);
}

void PolyLine(QPainter& painter, std::initializer_list<QPoint> points, const QColor& colour) {
    const QPoint* prev = nullptr;
    for (const QPoint& p : points) {
        if (prev) {
            // The step is -1, 0 or 1 per axis. From (2, 0) to (5, 0) the pixels 2, 3 and 4 are
            // set; the end point is left to the next line, which starts there. Two equal points
            // draw nothing.
            const int dx = (p.x() > prev->x()) - (p.x() < prev->x());
            const int dy = (p.y() > prev->y()) - (p.y() < prev->y());
            QPoint at = *prev;
            while (at != p) {
                PutPixel(painter, at.x(), at.y(), colour);
                // A slanted line that is not at 45 degrees would step past its end without meeting
                // it, hence the check below.
                at += QPoint(dx, dy);
                // Only straight and 45-degree lines are drawn; stop when either axis arrives.
                if ((dx != 0 && at.x() == p.x()) || (dy != 0 && at.y() == p.y()))
                    if (dx != 0 && dy != 0)
                        break;
            }
        }
        prev = &p;
    }
}

void FillBox(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const QColor& colour) {
    if (x2 > x1 && y2 > y1)
        painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), colour);
}

void FillVerticalGradient(QPainter& painter, const QRect& r, const QColor& top,
                          const QColor& bottom) {
    const int n = r.height();
    // Counting from 1 makes the last row exactly the bottom colour, while the first is already one
    // step away from the top: four rows from 0 to 100 give 25, 50, 75, 100. A height of 0 skips
    // the loop and with it the division.
    for (int i = 1; i <= n; ++i) {
        auto ch = [i, n](int t, int b) { return t + (b - t) * i / n; };
        painter.fillRect(QRect(r.left(), r.top() + i - 1, r.width(), 1),
                         QColor(ch(top.red(), bottom.red()), ch(top.green(), bottom.green()),
                                ch(top.blue(), bottom.blue())));
    }
}

void DrawCornerCutFrame(QPainter& painter, const QRect& r, const QColor& frame,
                        const QColor& base) {
    const int left = r.left(), top = r.top();
    const int rr = r.right(), b = r.bottom(); // right - 1 and bottom - 1 of the exclusive form
    // The last point repeats the first to close the outline, since each line omits its end.
    PolyLine(painter,
             {{left + 2, top},
              {rr - 2, top},
              {rr, top + 2},
              {rr, b - 2},
              {rr - 2, b},
              {left + 2, b},
              {left, b - 2},
              {left, top + 2},
              {left + 2, top}},
             frame);
    // Softens the cut: a base of 240 and a frame of 100 give 184. The outermost corner pixels are
    // not touched.
    const QColor side = MixColors(base, frame, 60, 40);
    for (const QPoint& p :
         {QPoint(left + 1, top), QPoint(left, top + 1), QPoint(left + 1, b), QPoint(left, b - 1),
          QPoint(rr - 1, top), QPoint(rr, top + 1), QPoint(rr - 1, b), QPoint(rr, b - 1)})
        PutPixel(painter, p.x(), p.y(), side);
}

void Frame3D(QPainter& painter, QRect& r, const QColor& topLeft, const QColor& bottomRight,
             int32_t width) {
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
        PolyLine(painter, {{left, bottom}, {left, top}, {right, top}}, topLeft);
        // Starts at the top right pixel, which the first line left out, and runs to left - 1 so
        // that the bottom left pixel is included; that one is painted over in the second colour.
        PolyLine(painter, {{right, top}, {right, bottom}, {left - 1, bottom}}, bottomRight);
        // The caller's rectangle changes: 10 x 10 with width 2 comes back as 6 x 6, ready for the
        // content.
        r.adjust(1, 1, -1, -1);
    }
}

// The skin matters only for the default and normal states, where a value other than 2 counts as
// gray. grayNormalBorder is used by the gray normal face alone.
TFaceColors FlatFaceColors(TFaceState state, int32_t darkSkin, const QColor& grayNormalBorder) {
    switch (state) {
    case fsDisabled:
        return {QColor(191, 191, 191), QColor(204, 204, 204)};
    case fsPressed:
        return {QColor(0, 84, 153), QColor(204, 228, 247)};
    case fsHot:
        return {QColor(0, 120, 215), QColor(229, 241, 251)};
    case fsDefault:
        return {QColor(0, 120, 215), darkSkin == 2 ? QColor(225, 225, 225) : QColor(240, 240, 240)};
    case fsNormal:
    default:
        return darkSkin == 2 ? TFaceColors{QColor(173, 173, 173), QColor(225, 225, 225)}
                             : TFaceColors{grayNormalBorder, QColor(240, 240, 240)};
    }
}

void DrawFlatFace(QPainter& painter, const QRect& r, const TFaceColors& colours) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The border is what remains visible of this fill after the inner one.
    painter.fillRect(r, colours.Border);
    painter.fillRect(r.adjusted(1, 1, -1, -1), colours.Fill);
}

} // namespace orbipix
