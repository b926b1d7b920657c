// Polylines of the object drawing: open strokes with arrow ends, closed filled shapes, closed
// highlighter regions, closed outlines and marker strokes, with freehand thinning and smoothing.
#include <algorithm>
#include <cmath>

#include <QPainter>

#include "imaging/vector/draw/ievdrawhelpers.h"
#include "imaging/vector/draw/ievdrawobject.h"

namespace orbipix {

namespace {

// Keeps points farther than t from the last kept one; a close last point replaces the last
// kept one (when three are kept already), then the list is smoothed.
std::vector<QPointF> ThinAndSmooth(const std::vector<QPointF>& pts, double t, double near) {
    // Works in two steps: thin by distance from the last kept point, then settle the end, so that
    // the list handed to the smoother finishes at the last input point. With t 10 and near 4, x
    // positions 0, 12, 24, 27 keep 0, 12, 24, and then 27 takes the place of 24; a last point at
    // 30 is 6 away and is appended instead.
    if (pts.empty())
        return {};
    std::vector<QPointF> kept{pts.front()};
    bool lastKept = true;
    for (size_t i = 1; i < pts.size(); ++i) {
        const QPointF d = pts[i] - kept.back();
        lastKept = std::hypot(d.x(), d.y()) > t;
        if (lastKept)
            kept.push_back(pts[i]);
    }
    if (!lastKept && pts.size() > 1) {
        const QPointF d = pts.back() - kept.back();
        if (std::hypot(d.x(), d.y()) <= near && kept.size() >= 3)
            kept.back() = pts.back();
        else
            kept.push_back(pts.back());
    }
    return SmoothPolylinePoints(kept, 4, 0.5);
}

void Dot(QPainter& p, QPointF c, double r, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addEllipse(c, r, r);
    p.fillPath(path, color);
}

// A GDI-like polygon or polyline for fewer than three points (or a live stroke).
void GdiPolygon(QPainter& p, const std::vector<QPointF>& pts, const QColor& pen,
                const QColor& brush, bool fill) {
    // The path is closed in every case, so two points give a line there and back. The outline is
    // one unit wide whatever the record's pen width is.
    if (pts.empty())
        return;
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath path(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    path.closeSubpath();
    if (fill)
        p.fillPath(path, brush);
    p.strokePath(path, QPen(pen, 1));
}

} // namespace

void TIEVObjectDrawer::DrawPolyline(TState& s) {
    TIEVObjectRecord& r = s.r;
    s.canvas.BrushColor = r.BrushColor;
    s.canvas.BrushStyle = (r.BrushStyle == 6 || r.BrushStyle == 7) ? bsSolid : r.BrushStyle;
    const double ox = s.origin.x(), oy = s.origin.y();
    int32_t P = 0;
    std::vector<QPointF> pts; // drawing coordinates
    if (!r.Points.empty()) {
        int32_t minX = r.Points[0].x(), maxX = minX, minY = r.Points[0].y(), maxY = minY;
        for (const QPoint& pt : r.Points) {
            minX = std::min(minX, pt.x());
            maxX = std::max(maxX, pt.x());
            minY = std::min(minY, pt.y());
            maxY = std::max(maxY, pt.y());
        }
        // When all points coincide there is nothing to scale: pts stays empty, DrawPoints is left
        // cleared and nothing is drawn.
        if (minX != maxX || minY != maxY) {
            // Points from x 10 to 110 in a box from X1 200 to X2 400 get a factor of 2, so x 60
            // lands at 200 + 50 * 2 = 300. An axis without extent takes 1, which avoids a division
            // by zero, and X2 below X1 gives a negative factor that mirrors the stroke.
            const double sx = maxX != minX ? (double(r.X2) - r.X1) / (double(maxX) - minX) : 1.0;
            const double sy = maxY != minY ? (double(r.Y2) - r.Y1) / (double(maxY) - minY) : 1.0;
            P = OddWidthOffset(Round(s.zoom * 100), ovkPOLYLINE, r.PenWidth);
            pts.reserve(r.Points.size());
            for (const QPoint& pt : r.Points)
                pts.emplace_back(
                    std::floor(BitmapToTargetX(r.X1 + std::nearbyint((pt.x() - minX) * sx))) + P,
                    std::floor(BitmapToTargetY(r.Y1 + std::nearbyint((pt.y() - minY) * sy))) + P);
            // The count stays the same, so the first two points are equal from here on. A stroke
            // of two points is therefore a single spot, which matters to the branches for fewer
            // than three points.
            if (pts.size() >= 2)
                pts[0] = pts[1]; // a stroke starts at the first movement, not at the press
        }
    }
    // View points at quality 1, for the vertex marks and picking.
    r.DrawPoints.clear();
    // Must run before the origin is subtracted below: these points keep their full position and
    // lose only the offset P.
    for (const QPointF& pt : pts)
        r.DrawPoints.emplace_back(ToInt(pt.x() - P) / s.Q, ToInt(pt.y() - P) / s.Q);
    if (pts.empty())
        return;
    for (QPointF& pt : pts)
        pt -= QPointF(ox, oy);

    QPainter& p = s.p;
    const bool live = View.IsDrawingPolyline && s.hobj == View.DrawingPolyline;
    // Closed alone is not enough: without SmoothPolyline the object goes on to the open strokes,
    // where a freehand one is closed by repeating its first point.
    const bool closedShape = r.Closed != 0 && r.SmoothPolyline != 0;
    const bool variant = r.Freehand != 0;
    const QColor pen = Q(r.PenColor), fill = Q(r.BrushColor);
    const double W = r.PenWidth == 0 && closedShape ? 0.0 : double(s.W);
    const TIEVOutline outline{r.OutlineWidth, Q(r.OutlineColor), s.mask, s.zoom};
    // Both distances follow screen DPI and zoom: at 96 DPI and zoom 1, points within 10 of the
    // last kept one are thinned out, and a last point within 4 may replace its neighbour.
    const double thin = View.ScreenDpi / 96.0 * 10 * s.zoom;
    const double near = View.ScreenDpi / 96.0 * 4 * s.zoom;
    auto andColour = [&](const std::vector<QPointF>& line, TColor c, double width) {
        AndPolyline(p, line, c, width, s.mask);
    };

    if (closedShape && (r.BrushStyle == 6 || (r.BrushStyle == 7 && s.mask))) {
        // A closed filled shape (in the mask pass also the highlighter region's coverage).
        const TIEVPen framePen{
            r.PenWidth == 0 ? fill : pen,
            r.PenWidth == 0 ? std::ceil(std::max(std::min(s.zoom, 2.0) * 2, 1.0)) : W, 0};
        std::vector<QPointF> smooth;
        if (variant && pts.size() >= 3) {
            // r refers to s.r, so the option stays cleared there after this call.
            r.PenOption = 0;
            smooth = ThinAndSmooth(pts, thin, near);
        }
        if (!smooth.empty()) {
            // While it is being drawn, the shape shows as an open stroke without fill. With pen
            // width 0 the frame takes the fill colour and a width from the zoom, or nothing would
            // mark the stroke: zoom 0.3 gives 1, zoom 1 gives 2, and zoom 2 or more gives 4.
            if (live) {
                GPDrawPolylineWithCaps(p, smooth, false, framePen, ckNone, ckNone, s.zoom,
                                       TIEVOutline{}, s.drawScale, true);
            } else {
                GPDrawPolygonFilled(p, smooth, TIEVPen{pen, W, 0}, fill, true);
            }
            return;
        }
        if (pts.size() < 3) {
            if (live)
                andColour(pts, r.PenColor, 1);
            else
                GdiPolygon(p, pts, pen, fill, true);
        } else if (live) {
            GPDrawPolylineWithCaps(p, pts, false, framePen, ckNone, ckNone, s.zoom, TIEVOutline{},
                                   s.drawScale, true);
        } else {
            GPDrawPolygonFilled(p, pts, TIEVPen{pen, W, 0}, fill, true);
        }
        return;
    }
    if (closedShape && r.BrushStyle == 7) {
        // Colour pass of a closed highlighter region: tint its box, then its outline.
        QRectF box;
        for (const QPointF& pt : pts)
            box = box.isNull() ? QRectF(pt, QSizeF(0, 0)) : box.united(QRectF(pt, QSizeF(0, 0)));
        const int32_t g = Round(View.ObjectDpiScale * s.zoom) + 1;
        // The painter is ended while AndFillRect changes s.target directly, then begun on it
        // again. Beginning resets the painter's settings, so the outline call below has to set
        // antialiasing itself, which it does.
        p.end();
        AndFillRect(s.target, ToInt(box.left()) - g, ToInt(box.top()) - g,
                    ToInt(box.right()) + g - 1, ToInt(box.bottom()) + g - 1,
                    live && r.PenWidth > 0 ? r.PenColor : r.BrushColor);
        p.begin(&s.target);
        if (r.PenWidth >= 1) {
            const std::vector<QPointF> line =
                variant && pts.size() >= 3 ? ThinAndSmooth(pts, thin, near) : pts;
            GPDrawPolygonOutlined(p, line, TIEVPen{pen, W, 0}, TIEVOutline{}, s.drawScale, true);
        }
        return;
    }
    if (closedShape && !variant) {
        // A closed outline.
        if (pts.size() < 3) {
            if (live)
                andColour(pts, r.PenColor, 1);
            else
                GdiPolygon(p, pts, pen, fill, false);
        } else if (s.mask || r.OutlineWidth >= 1) {
            // The pen option is passed on here, so a closed outline can be dashed, while the
            // filled shape above uses solid pens.
            const TIEVPen framePen{pen, W, r.PenOption};
            if (live)
                GPDrawPolylineWithCaps(p, pts, false, framePen, ckNone, ckNone, s.zoom, outline,
                                       s.drawScale, true);
            else
                GPDrawPolygonOutlined(p, pts, framePen, outline, s.drawScale, true);
        }
        return;
    }

    // Open strokes.
    TIEVCapKind sc = ckNone, ec = ckNone;
    if (r.Highlight == 0)
        GetLineCapKinds(r, sc, ec);
    auto isArrow = [](TIEVCapKind k) { return k == ckArrow || k == ckArrowFlat; };
    if (isArrow(sc) || isArrow(ec)) {
        // Each arrow needs its own room: if one needs 20, two need 40. A stroke whose farthest
        // point lies 30 from its start then keeps a single arrow but loses a pair.
        double need = GetMinArrowLineLength(r.PenWidth, s.zoom);
        if (isArrow(sc) && isArrow(ec))
            need *= 2;
        // This is the straight distance from the start, not the length along the line, so a long
        // scribble that stays near its start counts as short.
        bool far = false;
        for (const QPointF& pt : pts)
            far = far || std::hypot(pt.x() - pts[0].x(), pt.y() - pts[0].y()) > need;
        // Only arrows are dropped; a dot cap stays on a short stroke.
        if (!far) {
            if (isArrow(sc))
                sc = ckNone;
            if (isArrow(ec))
                ec = ckNone;
        }
    }
    if (r.Highlight != 0) {
        // Marker stroke: the colour pass ANDs a wider stroke into the picture.
        if (pts.size() < 2)
            return;
        if (!s.mask) {
            andColour(pts, r.PenColor, W + 8);
            return;
        }
        std::vector<QPointF> line = pts;
        // A path without length has no direction, so EndDirection would fail and the round ends
        // would be left out. A small step to the right makes the spot drawable.
        if (line.size() == 2 && line[0] == line[1])
            line[1].rx() += r.HighlightMode != 0 ? 1 : 0.01;
        if (line.size() == 2 && r.HighlightMode == 0)
            GPDrawPolylineWithCaps(p, line, false, TIEVPen{pen, W, 0}, ckNone, ckNone, s.zoom,
                                   TIEVOutline{}, s.drawScale, true);
        else
            GPDrawMarkerStroke(p, line, TIEVPen{pen, W, 0}, r.HighlightMode != 0, s.zoom, true);
        return;
    }
    // Two equal points remain here, so one spot stands for the stroke. The halving is on integers:
    // s.W 4 and 5 both give radius 3.
    if (pts.size() < 3) {
        if (r.PenWidth < 2) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRectF(pts[0], QSizeF(1, 1)), pen);
        } else {
            Dot(p, pts[0], std::max(1, s.W / 2 + 1), pen);
        }
        return;
    }
    if (r.OptionFlagF != 0 && r.PenOption != 0)
        r.PenOption = 0;
    const TIEVPen strokePen{pen, W, r.PenOption};
    if (variant) {
        std::vector<QPointF> smooth = ThinAndSmooth(pts, thin, near);
        if (!smooth.empty()) {
            // The ring is closed only when no polyline is being drawn, so a stroke in progress
            // stays open. Caps are dropped in both cases, as a closed line has no ends to carry
            // them.
            const bool close = r.Closed != 0 && !View.IsDrawingPolyline;
            if (close)
                smooth.push_back(smooth.front());
            if (r.Closed != 0)
                sc = ec = ckNone;
            GPDrawPolylineWithCaps(p, smooth, false, strokePen, sc, ec, s.zoom, outline,
                                   s.drawScale, true);
            return;
        }
    }
    // Strokes that are not freehand arrive here with their raw points, as does a freehand one if
    // smoothing returns nothing.
    GPDrawPolylineWithCaps(p, pts, false, strokePen, sc, ec, s.zoom, outline, s.drawScale, true);
}

} // namespace orbipix
