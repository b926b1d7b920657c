#include "imaging/vector/draw/ievdrawhelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "imaging/vector/draw/ievdrawprims.h"

namespace orbipix {

// Inside test of a balloon tail tip against the box (offsets from the top-left corner).
bool TipInsideRect(const TIEVObjectRecord& r, int32_t dx, int32_t dy) {
    const int64_t w = std::abs(int64_t(r.X2) - r.X1), h = std::abs(int64_t(r.Y2) - r.Y1);
    return dx >= -1 && dx <= w + 1 && dy >= -1 && dy <= h + 1;
}

bool TipInsideEllipse(const TIEVObjectRecord& r, int32_t dx, int32_t dy) {
    const double w = std::abs(double(r.X2) - r.X1), h = std::abs(double(r.Y2) - r.Y1);
    if (w <= 0 || h <= 0)
        return true;
    const double x = (dx - w / 2) / (w / 2), y = (dy - h / 2) / (h / 2);
    return x * x + y * y <= 1;
}

// The two base points of a rectangular balloon's tail on its side, in image pixels.
bool RectTailBasePoints(const TIEVObjectRecord& r, bool second, QPointF& b1, QPointF& b2) {
    const double l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    const double w = std::abs(double(r.X2) - r.X1), h = std::abs(double(r.Y2) - r.Y1);
    const int32_t side = second ? r.Tail2Side : r.TailSide;
    const double s = second ? r.Tail2BaseStart : r.TailBaseStart;
    const double e = second ? r.Tail2BaseEnd : r.TailBaseEnd;
    switch (side) {
    case 1:
    case 2:
        b1 = QPointF(l + std::nearbyint(w * s / 100), side == 1 ? t : t + h);
        b2 = QPointF(l + std::nearbyint(w * e / 100), side == 1 ? t : t + h);
        return true;
    case 3:
    case 4:
        b1 = QPointF(side == 3 ? l : l + w, t + std::nearbyint(h * s / 100));
        b2 = QPointF(side == 3 ? l : l + w, t + std::nearbyint(h * e / 100));
        return true;
    default:
        return false;
    }
}

// Base points of a tail of the ellipse inscribed in the rectangle towards tip, on the ellipse
// and symmetric about the ray from its centre; also their angles in degrees (screen sense).
void EllipseTailPoints(const QRectF& e, QPointF tip, double spread, QPointF& b1, QPointF& b2,
                       double& a1, double& a2) {
    const double a = e.width() / 2, c = e.height() / 2;
    const double small = std::min(a, c), large = std::max(a, c);
    const double half = std::min(0.6 * small, 0.3 * (small + large) * spread);
    const QPointF ctr = e.center();
    const double phi = std::atan2((tip.y() - ctr.y()) * a, (tip.x() - ctr.x()) * c);
    const double speed = std::hypot(a * std::sin(phi), c * std::cos(phi));
    const double delta = speed > 0 ? half / speed : 0;
    b1 = QPointF(ctr.x() + a * std::cos(phi - delta), ctr.y() + c * std::sin(phi - delta));
    b2 = QPointF(ctr.x() + a * std::cos(phi + delta), ctr.y() + c * std::sin(phi + delta));
    a1 = (phi - delta) * 180 / std::numbers::pi;
    a2 = (phi + delta) * 180 / std::numbers::pi;
}

// A GDI-like one-pixel-wide (or wider) polyline that ANDs the pen colour into a 32-bit target.
void AndPolyline(QPainter& p, const std::vector<QPointF>& pts, TColor color, double width,
                 bool mask) {
    if (pts.size() < 2)
        return;
    QPainterPath path(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QColor c = ColorToGPColor(color);
    if (!mask) {
        // Destination AND NOT(NOT pen): the stroke ANDs the pen colour into the picture.
        p.setCompositionMode(QPainter::RasterOp_NotSourceAndDestination);
        c = QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
    }
    p.strokePath(path, QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

} // namespace orbipix
