/*
 * Turns shapes given as coordinates into painter paths and paints them, with helpers for font
 * sizes, ellipse geometry, dash patterns and cap sizes. A line with caps becomes one filled area:
 * StrokeSilhouette joins the stroked body, arrows, dots and round ends, and FillSilhouette paints
 * a border and then the fill over it. Closed figures are stroked directly, or go through the same
 * silhouette step when they have an outline. Functions with an antialias flag set the painter's
 * hint and leave it that way, and FillSilhouette relies on the hint it finds. Nothing is kept
 * between calls.
 */
#include "imaging/vector/draw/ievdrawprims.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include "imaging/container/iehelpers.h"

namespace orbipix {

namespace {

// The product is taken in 64 bits, so it cannot overflow, and the quotient is rounded with halves
// away from zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. A zero divisor yields -1 instead of a
// fault.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    return int32_t(std::llround(double(int64_t(a) * b) / c));
}

} // namespace

// The result is negative, the Windows convention for a height that measures the characters without
// internal leading. 10 points at 96 pixels per inch are 13.33 pixels, so -13.
int32_t PointsToFontHeight(int32_t points, int32_t pixelsPerInch) {
    return -MulDiv(points, pixelsPerInch, 72);
}

// Undoes PointsToFontHeight within rounding: -13 at 96 pixels per inch is 9.75 and comes back as
// 10 points. Zero pixels per inch gives 1, the negated error value of MulDiv.
int32_t FontHeightToPoints(int32_t height, int32_t pixelsPerInch) {
    return -MulDiv(height, 72, pixelsPerInch);
}

// Alpha is fixed at 255, so the result is opaque.
QColor ColorToGPColor(TColor color) {
    const TRGB p = ColorToRGBTriple(color);
    return QColor(p.r, p.g, p.b, 255);
}

// The offset is subtracted: the points become relative to (dx, dy), so (10, 5) with offset (3, 1)
// turns into (7, 4).
void OffsetPointArray(std::vector<QPoint>& points, int32_t dx, int32_t dy) {
    for (QPoint& pt : points)
        pt -= QPoint(dx, dy);
}

// Finds where the ray from the ellipse's centre toward (tx, ty) crosses its edge. The sizes of dx
// and dy are computed first without sign, and the quadrant of the angle then gives the signs. A
// target on the centre itself counts as angle 0 and yields the rightmost point.
QPointF EllipsePointToward(double tx, double ty, double left, double top, double right,
                           double bottom) {
    double w = right - left, h = bottom - top;
    // A box without width or height gets a tenth of a unit, so the formula below does not divide
    // zero by zero.
    if (w == 0)
        w = 0.1;
    if (h == 0)
        h = 0.1;
    const double a = std::abs(w) / 2, b = std::abs(h) / 2;
    const double cx = left + w / 2, cy = top + h / 2;
    double u = std::atan2(ty - cy, tx - cx);
    // atan2 returns -pi to pi; the quadrant tests below expect 0 to 2 pi.
    if (u < 0)
        u += 2 * std::numbers::pi;
    const double t = std::tan(u);
    // Comes from putting y = t * x into the ellipse equation. With a 100, b 50 and a ray at 45
    // degrees, t is 1 and dx is 5000 / sqrt(12500), about 44.7, and dy is the same.
    double dx = a * b / std::sqrt(b * b + a * a * t * t);
    double dy = std::abs(dx * t);
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        // Straight up or down: the tangent is unbounded.
        dx = 0;
        dy = b;
    }
    // With y growing downward the first quadrant is the lower right, where both offsets are
    // already positive, so its branch is empty.
    if (u <= std::numbers::pi / 2) {
    } else if (u <= std::numbers::pi) {
        dx = -dx;
    } else if (u <= 3 * std::numbers::pi / 2) {
        dx = -dx;
        dy = -dy;
    } else {
        dy = -dy;
    }
    return QPointF(float(cx + dx), float(cy + dy));
}

void GetEllipseInnerRect(double left, double top, double right, double bottom, QPointF& topLeft,
                         QPointF& bottomRight) {
    // Aiming from the centre at two opposite corners gives the corners of the inscribed rectangle.
    // A circle in the box 0 to 100 yields about 14.6 and 85.4 on both axes.
    topLeft = EllipsePointToward(left, top, left, top, right, bottom);
    bottomRight = EllipsePointToward(right, bottom, left, top, right, bottom);
}

// Returns radians from 0 to 2 pi. With y growing downward the angle runs clockwise on screen, so a
// line straight up gives 3 pi / 2. Two equal points give 0.
double LineAngle(double x1, double y1, double x2, double y2) {
    double a = std::atan2(y2 - y1, x2 - x1);
    if (a < 0)
        a += 2 * std::numbers::pi;
    return a;
}

// The doubling is there because the border is stroked centred on the silhouette's edge and the
// fill then hides its inner half. For n 1 the factor is 3, of which 1.5 stays visible; at a draw
// scale above 1.5, or for a shade, it is 2 with 1 visible.
double GetOutlinePenWidthFactor(int32_t n, const TIEVDrawScale& ds) {
    if (ds.DpiDrawScale > 1.5 || ds.OutlineIsShade)
        return (n * 0.5 + 0.5) * 2;
    return (n * 0.5 + 1) * 2;
}

// Lengths alternate between dash and gap and are multiples of the pen width, as Qt expects. Option
// 1 is dashes, 2 dots, 3 dash and dot, 4 dash and two dots; any other value returns an empty list,
// which MakePen takes as a solid line.
std::vector<qreal> GPPenDashPattern(int32_t option, int32_t penWidth, bool outlined) {
    if (option < 1 || option > 4)
        return {};
    double d, g;
    const bool dot = option == 2;
    if (penWidth == 1) {
        d = outlined ? (dot ? 3.0 : 8.0) : (dot ? 2.0 : 5.33333);
        g = outlined ? 3.0 : 2.0;
    } else if (penWidth == 2) {
        d = outlined ? 5.33333 : (dot ? 1.425 : 3.8);
        g = outlined ? 2.0 : 1.425;
    } else {
        // Applies to width 3 and above: a plain pen of width 4 with option 1 draws 12 units and
        // skips 4.5.
        d = outlined ? 4.0 : 3.0;
        g = outlined ? 1.5 : 1.125;
    }
    switch (option) {
    case 1:
        return {d, g};
    case 2:
        return {g, g};
    case 3:
        return {d, g, g, g};
    default:
        return {d, g, g, g, g, g};
    }
}

// The sizes are factors that CapShape multiplies by the pen width, so a cap grows with its line.
// They differ for widths 1 and 2, and one set serves the remaining widths.
TIEVArrowCapMetrics GetArrowCapMetrics(int32_t penWidth, double scale, const TIEVDrawScale& ds) {
    TIEVArrowCapMetrics m;
    if (penWidth == 1)
        m = {8, 5, 2, 1.5f};
    else if (penWidth == 2)
        m = {10, 6, 2, 1.68f};
    else
        m = {9.1f, 4.7f, 1.8f, 1.5f};
    m.Height *= 0.85f;
    m.Width *= 1.2f;
    // Below a scale of 0.95 the caps shrink with it, but no further than 0.6: scale 0.8 multiplies
    // by 0.8, and 0.3 still by 0.6. At a draw scale of 2 or more, pens wider than 1 keep the full
    // size.
    if (scale < 0.95 && !(ds.DpiDrawScale >= 2 && penWidth > 1)) {
        const float f = float(std::max(scale, 0.6));
        m.Height *= f;
        m.Width *= f;
        m.MiddleInset *= f;
        m.DotRadius *= f;
    }
    return m;
}

namespace {

// Direction (unit) of the path at its start, pointing away from the line, and at its end.
bool EndDirection(const QPainterPath& path, bool atEnd, QPointF& tip, QPointF& dir) {
    // Looks inward from the end for the first point that differs from the tip, as repeated points
    // give no direction. On a curve that is normally the nearest control point, so the direction
    // follows the tangent there.
    const int n = path.elementCount();
    if (n < 2)
        return false;
    if (atEnd) {
        tip = path.elementAt(n - 1);
        for (int i = n - 2; i >= 0; --i) {
            const QPointF prev = path.elementAt(i);
            if (prev != tip) {
                dir = tip - prev;
                break;
            }
        }
    } else {
        tip = path.elementAt(0);
        for (int i = 1; i < n; ++i) {
            const QPointF next = path.elementAt(i);
            if (next != tip) {
                dir = tip - next;
                break;
            }
        }
    }
    // When all points coincide dir keeps the caller's value. StrokeSilhouette passes zero vectors,
    // so the length is 0 and the caller learns that this end has no direction.
    const double l = std::hypot(dir.x(), dir.y());
    if (l == 0)
        return false;
    dir /= l;
    return true;
}

// Arrow or dot at `tip`, pointing along dir; also how far back the stroke should stop so that
// it does not poke through the arrow's point.
QPainterPath CapShape(TIEVCapKind kind, QPointF tip, QPointF dir, double w,
                      const TIEVArrowCapMetrics& m, double& pullBack) {
    QPainterPath cap;
    pullBack = 0;
    const QPointF across(-dir.y(), dir.x());
    // A dot is centred on the tip and leaves pullBack at 0, so the line runs on to the dot's
    // centre.
    if (kind == ckDot) {
        const double r = m.DotRadius * w;
        cap.addEllipse(tip, r, r);
    } else if (kind == ckArrow || kind == ckArrowFlat) {
        const double h = m.Height * w, half = m.Width * w / 2;
        const double inset = kind == ckArrow ? m.MiddleInset * w : 0.0;
        const QPointF base = tip - dir * h;
        // For a tip at (100, 0) pointing right, with h 30, half 12 and inset 6, the corners are
        // (100, 0), (70, 12), the notch (76, 0) and (70, -12). pullBack is then 24, so the line
        // ends at the notch. A flat arrow has no notch and the line ends at its base.
        QPolygonF poly{tip, base + across * half, base + dir * inset, base - across * half};
        cap.addPolygon(poly);
        cap.closeSubpath();
        pullBack = h - inset;
    }
    return cap;
}

// The path shortened at its start and end by the given lengths (lines only; curves keep their
// shape and move their end points).
QPainterPath Shorten(const QPainterPath& path, double atStart, double atEnd) {
    if (atStart <= 0 && atEnd <= 0)
        return path;
    const double len = path.length();
    // The caps take up the whole line, so no body is left and StrokeSilhouette adds the caps
    // alone.
    if (len <= atStart + atEnd)
        return QPainterPath();
    QPainterPath out;
    const int steps = std::max(2, int(len));
    const double t0 = path.percentAtLength(atStart), t1 = path.percentAtLength(len - atEnd);
    // A straight path keeps two points; a curved one is followed closely enough.
    const bool straight = path.elementCount() == 2;
    if (straight) {
        out.moveTo(path.pointAtPercent(t0));
        out.lineTo(path.pointAtPercent(t1));
        return out;
    }
    // There is about one step per unit of length, 250 for a path of 250.7. The first and last
    // samples fall on the shortened ends.
    for (int i = 0; i <= steps; ++i) {
        const QPointF pt = path.pointAtPercent(t0 + (t1 - t0) * i / steps);
        if (i == 0)
            out.moveTo(pt);
        else
            out.lineTo(pt);
    }
    return out;
}

// A negative width becomes 0, which Qt paints as a one-pixel line, so a caller that wants no frame
// must test the width first. The dash pattern goes by the width cut to an integer: 2.9 uses the
// lengths for 2.
QPen MakePen(const TIEVPen& pen, Qt::PenCapStyle cap, Qt::PenJoinStyle join, bool outlined) {
    QPen qp(pen.Color, std::max(pen.Width, 0.0), Qt::SolidLine, cap, join);
    const auto dash = GPPenDashPattern(pen.DashOption, int32_t(pen.Width), outlined);
    if (!dash.empty())
        qp.setDashPattern(QList<qreal>(dash.begin(), dash.end()));
    return qp;
}

void SetAntialias(QPainter& p, bool on) {
    p.setRenderHint(QPainter::Antialiasing, on);
}

// The figure's stroke (with pen's caps and joins) as a filled silhouette with its border.
void DrawPathOutlined(QPainter& p, const QPainterPath& figure, const TIEVPen& pen,
                      Qt::PenCapStyle cap, Qt::PenJoinStyle join, const TIEVOutline& outline,
                      const TIEVDrawScale& ds) {
    // The outlined dash lengths are used because the border spreads into the gaps. Simplifying
    // merges overlapping pieces, so the border does not run across the inside of the stroke.
    QPainterPathStroker stroker(MakePen(pen, cap, join, true));
    QPainterPath sil = stroker.createStroke(figure).simplified();
    FillSilhouette(p, sil, pen.Color, outline, ds);
}

// A frame of the figure: its silhouette with the outline border, or a plain stroke.
void DrawFrame(QPainter& p, const QPainterPath& figure, const TIEVPen& pen, Qt::PenCapStyle cap,
               Qt::PenJoinStyle join, const TIEVOutline& outline, const TIEVDrawScale& ds,
               bool antialias) {
    // The outline is tested first, so a figure with an outline is drawn even at pen width 0; a
    // plain figure with that width draws nothing.
    SetAntialias(p, antialias);
    if (outline.Width > 0)
        DrawPathOutlined(p, figure, pen, cap, join, outline, ds);
    else if (pen.Width > 0)
        p.strokePath(figure, MakePen(pen, cap, join, false));
}

} // namespace

QPainterPath StrokeSilhouette(const QPainterPath& path, const TIEVPen& pen, Qt::PenJoinStyle join,
                              TIEVCapKind startCap, TIEVCapKind endCap,
                              const TIEVArrowCapMetrics& caps, bool dashOutlined) {
    QPainterPath result;
    // Body, caps and round ends overlap. With Qt's default odd-even rule the shared areas would
    // become holes.
    result.setFillRule(Qt::WindingFill);
    // Cap sizes are multiples of the width, so a thinner pen counts as 1 here to keep its caps
    // from vanishing.
    const double w = std::max(pen.Width, 1.0);
    QPointF startTip, startDir, endTip, endDir;
    const bool hasStart = EndDirection(path, false, startTip, startDir);
    const bool hasEnd = EndDirection(path, true, endTip, endDir);
    double pullStart = 0, pullEnd = 0;
    QPainterPath capStart, capEnd;
    if (hasStart && startCap != ckNone)
        capStart = CapShape(startCap, startTip, startDir, w, caps, pullStart);
    if (hasEnd && endCap != ckNone)
        capEnd = CapShape(endCap, endTip, endDir, w, caps, pullEnd);
    // The caps have to be built first, because they decide how far the body is cut back at each
    // end.
    const QPainterPath body = Shorten(path, pullStart, pullEnd);
    // Flat caps stop the body exactly at the cut; rounding is added separately below, only at the
    // ends without a cap.
    QPainterPathStroker stroker(MakePen(pen, Qt::FlatCap, join, dashOutlined));
    if (!body.isEmpty())
        result.addPath(stroker.createStroke(body));
    // Round ends where no cap sits, for pens wider than a pixel.
    if (pen.Width > 1 && pen.DashOption < 1) {
        // Dashed lines are left without round ends. An end without a cap is not pulled back, so
        // the circle sits on the original tip.
        const double r = pen.Width / 2;
        if (hasStart && startCap == ckNone)
            result.addEllipse(startTip, r, r);
        if (hasEnd && endCap == ckNone)
            result.addEllipse(endTip, r, r);
    }
    result.addPath(capStart);
    result.addPath(capEnd);
    return result;
}

void FillSilhouette(QPainter& painter, const QPainterPath& silhouette, const QColor& fill,
                    const TIEVOutline& outline, const TIEVDrawScale& ds) {
    // The border goes first and the fill covers its inner half. In the mask pass the border takes
    // the fill colour, so the mask covers line and border alike.
    if (outline.Width > 0) {
        const QColor border = outline.Mask ? fill : outline.Color;
        QPen pen(border, outline.Scale * GetOutlinePenWidthFactor(outline.Width, ds), Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(silhouette.simplified(), pen);
    }
    painter.fillPath(silhouette, fill);
}

void GPDrawRectangle(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEVPen& pen, const QColor& brush, bool antialias) {
    SetAntialias(p, antialias);
    // The corners may come in either order. The right and bottom edges are exclusive: x 10 to 30
    // fills pixels 10 to 29.
    const int32_t l = std::min(x1, x2), t = std::min(y1, y2);
    const int32_t w = std::abs(x2 - x1), h = std::abs(y2 - y1);
    p.fillRect(QRect(l, t, w, h), brush);
    if (pen.Width > 0) {
        // A pen is centred on the edge: odd widths are inset by a pixel so that the frame keeps
        // inside the filled area on its right and bottom.
        const int iw = int(pen.Width);
        // For x 10 to 30 and width 1 the frame's path runs from 10.5 to 29.5, and its stroke
        // covers 10 to 30, the filled area exactly. Width 2 uses 10 to 30 and reaches one pixel
        // beyond on each side.
        const double inset = iw % 2 == 1 ? 0.5 : 0.0;
        QRectF r(l + inset, t + inset, w - (iw % 2 == 1 ? 1 : 0), h - (iw % 2 == 1 ? 1 : 0));
        p.strokePath(
            [&] {
                QPainterPath pp;
                pp.addRect(r);
                return pp;
            }(),
            MakePen(pen, Qt::SquareCap, Qt::MiterJoin, false));
    }
}

void GPDrawEllipse(QPainter& p, double x1, double y1, double x2, double y2, const TIEVPen& pen,
                   const QColor& brush, bool antialias) {
    SetAntialias(p, antialias);
    // normalized() accepts the corners in either order. Fill and frame share one path, so half the
    // pen lies outside the given box.
    const QRectF r = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
    QPainterPath e;
    e.addEllipse(r);
    p.fillPath(e, brush);
    if (pen.Width > 0)
        p.strokePath(e, MakePen(pen, Qt::RoundCap, Qt::RoundJoin, false));
}

void GPDrawEllipseOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                           const TIEVPen& pen, const TIEVOutline& outline, const TIEVDrawScale& ds,
                           bool antialias) {
    QPainterPath e;
    e.addEllipse(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    DrawFrame(p, e, pen, Qt::RoundCap, Qt::RoundJoin, outline, ds, antialias);
}

QPainterPath RoundRectanglePath(double x1, double y1, double x2, double y2, double rx, double ry) {
    const QRectF r = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
    // rx and ry are the full size of the corner boxes, so the corner radius is half of each: 20
    // gives a radius of 10. The limits keep them between 1 and the side length, and at the full
    // width and height the shape becomes an ellipse.
    rx = std::max(1.0, std::min(rx, r.width()));
    ry = std::max(1.0, std::min(ry, r.height()));
    // Four quarter arcs whose boxes are the radii, closed.
    QPainterPath path;
    // Qt measures angles counter-clockwise from three o'clock, so sweeps of -90 go clockwise from
    // the left side over the top. arcTo joins each arc to the previous one with a straight line,
    // which makes the sides; closing adds the left one.
    path.arcMoveTo(QRectF(r.left(), r.top(), rx, ry), 180);
    path.arcTo(QRectF(r.left(), r.top(), rx, ry), 180, -90);
    path.arcTo(QRectF(r.right() - rx, r.top(), rx, ry), 90, -90);
    path.arcTo(QRectF(r.right() - rx, r.bottom() - ry, rx, ry), 0, -90);
    path.arcTo(QRectF(r.left(), r.bottom() - ry, rx, ry), 270, -90);
    path.closeSubpath();
    return path;
}

void GPDrawRoundRectangle(QPainter& p, double x1, double y1, double x2, double y2, double rx,
                          double ry, const TIEVPen& pen, const QColor& brush, bool antialias) {
    SetAntialias(p, antialias);
    const QPainterPath path = RoundRectanglePath(x1, y1, x2, y2, rx, ry);
    p.fillPath(path, brush);
    if (pen.Width > 0)
        p.strokePath(path, MakePen(pen, Qt::RoundCap, Qt::RoundJoin, false));
}

void GPDrawRoundRectangleOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                                  double rx, double ry, const TIEVPen& pen,
                                  const TIEVOutline& outline, const TIEVDrawScale& ds,
                                  bool antialias) {
    DrawFrame(p, RoundRectanglePath(x1, y1, x2, y2, rx, ry), pen, Qt::RoundCap, Qt::RoundJoin,
              outline, ds, antialias);
}

void GPDrawRectangleOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                             const TIEVPen& pen, const TIEVOutline& outline,
                             const TIEVDrawScale& ds, bool antialias) {
    QPainterPath path;
    path.addRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    // Square caps and mitred joins keep the corners sharp, unlike the rounded joins of the ellipse
    // and polygon frames.
    DrawFrame(p, path, pen, Qt::SquareCap, Qt::MiterJoin, outline, ds, antialias);
}

void GPFillPolygon(QPainter& p, const std::vector<QPointF>& points, const QColor& brush,
                   bool antialias) {
    if (points.size() < 2)
        return;
    SetAntialias(p, antialias);
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
    path.closeSubpath();
    p.fillPath(path, brush);
}

void GPDrawPolygonFilled(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                         const QColor& brush, bool antialias) {
    if (points.size() < 2)
        return;
    GPFillPolygon(p, points, brush, antialias);
    // The frame needs a width of at least 1 here, while GPDrawPolygonOutlined strokes any width
    // above 0.
    if (pen.Width >= 1) {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
        path.closeSubpath();
        p.strokePath(path, MakePen(pen, Qt::RoundCap, Qt::RoundJoin, false));
    }
}

void GPDrawPolygonOutlined(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                           const TIEVOutline& outline, const TIEVDrawScale& ds, bool antialias) {
    if (points.size() < 2)
        return;
    SetAntialias(p, antialias);
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
    path.closeSubpath();
    if (outline.Width > 0)
        DrawPathOutlined(p, path, pen, Qt::RoundCap, Qt::RoundJoin, outline, ds);
    else if (pen.Width > 0)
        p.strokePath(path, MakePen(pen, Qt::RoundCap, Qt::RoundJoin, false));
}

void GPDrawPolyline(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                    const TIEVOutline& outline, const TIEVDrawScale& ds, bool antialias) {
    // The scale only affects cap sizes, so with no caps the fixed 1.0 has no influence.
    GPDrawPolylineWithCaps(p, points, false, pen, ckNone, ckNone, 1.0, outline, ds, antialias);
}

void GPDrawPolylineWithCaps(QPainter& p, const std::vector<QPointF>& points, bool bezier,
                            const TIEVPen& pen, TIEVCapKind startCap, TIEVCapKind endCap,
                            double scale, const TIEVOutline& outline, const TIEVDrawScale& ds,
                            bool antialias) {
    // A single cubic piece needs a start, two control points and an end; shorter lists draw
    // nothing.
    if (points.size() < (bezier ? 4u : 2u))
        return;
    SetAntialias(p, antialias);
    QPainterPath path(points[0]);
    if (bezier) {
        // Each piece takes three more points and starts where the last one ended, so a full list
        // has 3n + 1 points. Leftovers are ignored: of 9 points, 7 are used.
        for (size_t i = 1; i + 2 < points.size(); i += 3)
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
    } else {
        for (size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
    }
    const auto caps = GetArrowCapMetrics(int32_t(pen.Width), scale, ds);
    QPainterPath sil =
        StrokeSilhouette(path, pen, Qt::RoundJoin, startCap, endCap, caps, outline.Width > 0);
    if (outline.Width > 0 && !bezier) // flatten so that the border follows straight pieces
        sil = sil.simplified();
    FillSilhouette(p, sil, pen.Color, outline, ds);
}

void GPDrawLineWithCaps(QPainter& p, QPointF a, QPointF b, const TIEVPen& pen, TIEVCapKind startCap,
                        TIEVCapKind endCap, double scale, const TIEVOutline& outline,
                        const TIEVDrawScale& ds, bool antialias) {
    GPDrawPolylineWithCaps(p, {a, b}, false, pen, startCap, endCap, scale, outline, ds, antialias);
}

void GPDrawBezierWithCaps(QPainter& p, QPointF a, QPointF c1, QPointF c2, QPointF b,
                          const TIEVPen& pen, TIEVCapKind startCap, TIEVCapKind endCap,
                          double scale, const TIEVOutline& outline, const TIEVDrawScale& ds,
                          bool antialias) {
    GPDrawPolylineWithCaps(p, {a, c1, c2, b}, true, pen, startCap, endCap, scale, outline, ds,
                           antialias);
}

void GPDrawMarkerStroke(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                        bool marker, double scale, bool antialias) {
    if (points.size() < 2)
        return;
    SetAntialias(p, antialias);
    QPainterPath path(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    TIEVPen solid = pen;
    // Marker strokes are solid whatever dash option the caller's pen carries.
    solid.DashOption = 0;
    if (!marker) {
        p.strokePath(path, MakePen(solid, Qt::RoundCap, Qt::RoundJoin, false));
        return;
    }
    const Qt::PenCapStyle cap = pen.Width > 1 ? Qt::SquareCap : Qt::FlatCap;
    // The flat nib starts above width 3, or above three times the scale from scale 2 on: 3 at
    // scale 1.9, 6 at scale 2. Thinner strokes are drawn with an ordinary pen.
    const double limit = scale >= 2 ? 3 * scale : 3;
    if (pen.Width > limit) {
        // A flat calligraphic nib: the stroke of a circular pen squeezed to a third across, done
        // by stroking in a space stretched three times vertically.
        const QTransform squeeze = QTransform::fromScale(1.0, 1.0 / 0.33333);
        const QPainterPath stretched = squeeze.map(path);
        QPainterPathStroker stroker(MakePen(solid, cap, Qt::BevelJoin, false));
        const QPainterPath nib = squeeze.inverted().map(stroker.createStroke(stretched));
        p.fillPath(nib, pen.Color);
        return;
    }
    p.strokePath(path, MakePen(solid, cap, Qt::BevelJoin, false));
}

void GPDrawStraightLine(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TIEVPen& pen, const TIEVOutline& outline, const TIEVDrawScale& ds,
                        bool antialias) {
    SetAntialias(p, antialias);
    const int iw = int(pen.Width);
    // Unless the width is a positive even number, the larger end coordinate is left out: (0, 0) to
    // (10, 0) at width 1 stops at x 9. Only the second point moves, so a line given from right to
    // left keeps both ends.
    if (!(iw > 0 && iw % 2 == 0)) {
        if (x2 > x1)
            --x2;
        if (y2 > y1)
            --y2;
    }
    QPainterPath path(QPointF(x1, y1));
    path.lineTo(x2, y2);
    // There is no width test here, so a pen of width 0 still draws Qt's one-pixel line.
    if (outline.Width > 0)
        DrawPathOutlined(p, path, pen, Qt::FlatCap, Qt::RoundJoin, outline, ds);
    else
        p.strokePath(path, MakePen(pen, Qt::FlatCap, Qt::RoundJoin, false));
}

} // namespace orbipix
