// Bounds of the objects (for drawing, repainting and the capture reader's crop) and hit testing:
// the distance from a bitmap point to an object and the search for the nearest object.
// Coordinates come from files, so the sums are made in 64 bits or doubles and clamped.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/container/iegeometry.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

constexpr int32_t kBalloonFrameGroup = 1829800; // a box or ellipse drawn as a balloon
// Stands for a distance that cannot be measured, such as that of a polyline without points. It is
// finite, so it can be compared and reduced like any other distance.
constexpr double kFar = 1000000.0;

// Brings a 64-bit sum back to a coordinate by saturating, so an oversized object ends at the edge
// of the range instead of wrapping to the other side.
int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Round (ties to even), clamped into 32 bits; not-a-number gives 0.
int64_t Round(double v) {
    // Infinities and not-a-number are dealt with first, because converting them to an integer is
    // undefined.
    if (!std::isfinite(v))
        return std::isnan(v) ? 0
                             : (v > 0 ? std::numeric_limits<int32_t>::max()
                                      : std::numeric_limits<int32_t>::min());
    // The inner clamp keeps the value convertible to 64 bits; the outer one narrows it to the
    // 32-bit range.
    return std::clamp<int64_t>(int64_t(std::nearbyint(std::clamp(v, -4e18, 4e18))),
                               std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max());
}

// Objects may be stored with swapped corners, as a line drawn from right to left is. The bounds
// and box tests work on this ordered copy, while lines keep using the raw corners for their
// direction.
TIEVRect Ordered(const TIEVObjectRecord& r) {
    return TIEVRect{std::min(r.X1, r.X2), std::min(r.Y1, r.Y2), std::max(r.X1, r.X2),
                    std::max(r.Y1, r.Y2)};
}

// Extends the rectangle just far enough to contain the point; a point already inside changes
// nothing.
void Include(TIEVRect& rect, int64_t x, int64_t y) {
    rect.Left = Clamp32(std::min<int64_t>(rect.Left, x));
    rect.Top = Clamp32(std::min<int64_t>(rect.Top, y));
    rect.Right = Clamp32(std::max<int64_t>(rect.Right, x));
    rect.Bottom = Clamp32(std::max<int64_t>(rect.Bottom, y));
}

// Including two opposite corners covers the whole of the other rectangle. A zero rectangle is not
// treated as empty: it would pull in the point (0, 0).
void Unite(TIEVRect& rect, const TIEVRect& other) {
    Include(rect, other.Left, other.Top);
    Include(rect, other.Right, other.Bottom);
}

void Grow(TIEVRect& rect, int64_t dx, int64_t dy) {
    rect.Left = Clamp32(int64_t(rect.Left) - dx);
    rect.Top = Clamp32(int64_t(rect.Top) - dy);
    rect.Right = Clamp32(int64_t(rect.Right) + dx);
    rect.Bottom = Clamp32(int64_t(rect.Bottom) + dy);
}

// Corners are inclusive, so rectangles that share just an edge or a corner meet.
bool Meets(const TIEVRect& a, const TIEVRect& b) {
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

// The distance between two coordinates, subtracted in 64 bits because the difference of two 32-bit
// values may not fit in 32.
int32_t Abs32(int32_t a, int32_t b) {
    return Clamp32(std::llabs(int64_t(a) - b));
}

// Turns a tail tip stored relative to the box's top left corner into a bitmap point.
QPoint Offset(const TIEVRect& box, int32_t dx, int32_t dy) {
    return QPoint(Clamp32(int64_t(box.Left) + dx), Clamp32(int64_t(box.Top) + dy));
}

// Points on the outline count as inside. An ellipse without width or height contains nothing,
// which also avoids dividing by zero.
bool InsideEllipse(double x, double y, double l, double t, double r, double b) {
    const double a = (r - l) / 2, c = (b - t) / 2;
    if (a <= 0 || c <= 0)
        return false;
    const double dx = (x - (l + r) / 2) / a, dy = (y - (t + b) / 2) / c;
    return dx * dx + dy * dy <= 1;
}

// The base points of a tail of the ellipse (l, t, r, b) towards the tip: two points on the
// ellipse, symmetric about the ray from the centre to the tip, u apart from that ray.
void EllipseTailBase(double l, double t, double r, double b, QPoint tip, QPoint& b1, QPoint& b2) {
    const double a = (r - l) / 2, c = (b - t) / 2, cx = (l + r) / 2, cy = (t + b) / 2;
    const double small = std::min(a, c), large = std::max(a, c);
    // The half width of the base is limited by the smaller half axis, so a flat ellipse does not
    // get a base wider than itself. Half axes of 100 and 50 give min(30, 15.75) = 15.75.
    const double u = std::min(0.6 * small, 0.3 * 0.35 * (small + large));
    // The parameter of the point where the ray to the tip meets the ellipse.
    const double phi = std::atan2((tip.y() - cy) * a, (tip.x() - cx) * c);
    // How far the outline point moves per radian of the parameter. Dividing u by it turns the
    // wanted distance into an angle: for half axes 100 and 50 and a tip straight to the right, the
    // speed is 50 and delta 0.315.
    const double speed = std::hypot(a * std::sin(phi), c * std::cos(phi));
    const double delta = speed > 0 ? u / speed : 0;
    b1 = QPoint(int(Round(cx + a * std::cos(phi - delta))),
                int(Round(cy + c * std::sin(phi - delta))));
    b2 = QPoint(int(Round(cx + a * std::cos(phi + delta))),
                int(Round(cy + c * std::sin(phi + delta))));
}

// The base points of a rectangular balloon's tail on its side.
bool RectTailBase(const TIEVRect& box, int32_t side, double start, double end, QPoint& b1,
                  QPoint& b2) {
    // The start and end are percentages along the side. On the top of a box from 10 to 210, 25 and
    // 50 give base points at x = 60 and x = 110. Sides are 1 top, 2 bottom, 3 left and 4 right;
    // any other value returns false and leaves the points unset.
    const double w = double(box.Right) - box.Left, h = double(box.Bottom) - box.Top;
    const auto along = [](double from, double size, double percent) {
        return int(Round(from + Round(size * percent / 100)));
    };
    switch (side) {
    case 1:
    case 2: {
        const int y = side == 1 ? box.Top : box.Bottom;
        b1 = QPoint(along(box.Left, w, start), y);
        b2 = QPoint(along(box.Left, w, end), y);
        return true;
    }
    case 3:
    case 4: {
        const int x = side == 3 ? box.Left : box.Right;
        b1 = QPoint(x, along(box.Top, h, start));
        b2 = QPoint(x, along(box.Top, h, end));
        return true;
    }
    default:
        return false;
    }
}

// Distance from a point to a segment, in doubles (mapped points may lie beyond 32 bits).
double SegmentDistance(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double length2 = dx * dx + dy * dy;
    // Projects the point onto the segment, with 0 at the first end and 1 at the second; the clamp
    // below makes points beyond an end measure to that end. A segment of zero length is treated as
    // its first point.
    double t = length2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / length2 : 0;
    if (!std::isfinite(t))
        t = 0;
    t = std::clamp(t, 0.0, 1.0);
    const double d = std::hypot(x - (x1 + t * dx), y - (y1 + t * dy));
    return std::isfinite(d) ? d : kFar;
}

// A polyline's points mapped from the frame they were recorded in onto the object's corners:
// x = X1 + round((px - frame left) * sx), likewise y.
std::vector<TIEVPointF> MappedPoints(const TIEVObjectRecord& r) {
    // With a frame 100 wide and corners at 20 and 220, the scale is 2, so a point 30 from the
    // frame's left lands at 80. Swapped corners give a negative scale and mirror the shape. A
    // frame without width or height cannot define a scale, so the points are only shifted along
    // that axis.
    const TIEVRect& frame = r.PointsFrame;
    const double fw = double(frame.Right) - frame.Left, fh = double(frame.Bottom) - frame.Top;
    const double sx = fw != 0 ? (double(r.X2) - r.X1) / fw : 1.0;
    const double sy = fh != 0 ? (double(r.Y2) - r.Y1) / fh : 1.0;
    std::vector<TIEVPointF> mapped;
    mapped.reserve(r.Points.size());
    for (const QPoint& p : r.Points)
        mapped.push_back({r.X1 + std::nearbyint((double(p.x()) - frame.Left) * sx),
                          r.Y1 + std::nearbyint((double(p.y()) - frame.Top) * sy)});
    return mapped;
}

double PolylineDistance(double x, double y, const std::vector<TIEVPointF>& points, bool closed) {
    if (points.empty())
        return kFar;
    // Starting with the first point as a zero-length segment makes a polyline of one point
    // measurable.
    double best = SegmentDistance(x, y, points[0].X, points[0].Y, points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i)
        best = std::min(best, SegmentDistance(x, y, points[i - 1].X, points[i - 1].Y, points[i].X,
                                              points[i].Y));
    // The closing side joins the last point to the first and is the only difference between an
    // open and a closed polyline.
    if (closed && points.size() > 1)
        best = std::min(best, SegmentDistance(x, y, points.back().X, points.back().Y, points[0].X,
                                              points[0].Y));
    return best;
}

// Even-odd rule.
bool InsidePolygon(double x, double y, const std::vector<TIEVPointF>& points) {
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing side is tested too. Without
    // points j wraps around, but the loop body never runs.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const TIEVPointF& a = points[i];
        const TIEVPointF& b = points[j];
        // The first condition selects sides that cross the point's height, counting an end at
        // exactly that height on one side only so that a shared vertex is not counted twice. It
        // also excludes horizontal sides, for which the division would be by zero.
        if ((y >= a.Y) != (y >= b.Y) && x < a.X + (b.X - a.X) * (y - a.Y) / (b.Y - a.Y))
            inside = !inside;
    }
    return inside;
}

} // namespace

// Code 1 and unknown codes give 2.0, so the factor is never below 1.5 and callers can divide by
// it.
double LensZoomFactor(int32_t code) {
    switch (code) {
    case 0:
        return 1.5;
    case 2:
        return 2.5;
    case 3:
        return 3.0;
    default:
        return 2.0;
    }
}

// Counts from the front and stops at the first unplaced point, so a placed point behind a gap is
// not counted.
int32_t CountPlacedAnglePoints(const std::array<QPoint, 3>& points) {
    int32_t n = 0;
    while (n < 3 && points[size_t(n)].x() != kIEVUnplacedPoint)
        ++n;
    return n;
}

// Distance from a point to an ellipse given by its edges. With filled set, the inside and the
// outline give 0; otherwise a point inside measures to the outline as well.
double DistanceToEllipseOutline(double x, double y, double left, double top, double right,
                                double bottom, bool filled) {
    const double a = (right - left) / 2, b = (bottom - top) / 2;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    // The ellipse is symmetric about both axes, so the point is folded into one quadrant and only
    // that quarter is searched.
    const double px = std::fabs(x - cx), py = std::fabs(y - cy);
    if (!std::isfinite(px) || !std::isfinite(py))
        return kFar;
    if (a <= 0 || b <= 0) {
        // A flat ellipse is the segment between its ends.
        const double hx = std::max(a, 0.0), hy = std::max(b, 0.0);
        return std::hypot(std::max(px - hx, 0.0), std::max(py - hy, 0.0));
    }
    if (filled && (px / a) * (px / a) + (py / b) * (py / b) <= 1)
        return 0;
    // The nearest point of the outline, by a few steps along the evolute.
    double tx = 0.70710678118654752, ty = 0.70710678118654752;
    // Each step replaces the outline near the current guess by a circle around its centre of
    // curvature (ex, ey) and moves the guess towards the point on that circle. For a circle the
    // centre is exact: with radius 10 and a point 20 from the centre on the x axis, the first step
    // already gives the distance 10.
    for (int i = 0; i < 4; ++i) {
        const double ex = (a * a - b * b) * tx * tx * tx / a;
        const double ey = (b * b - a * a) * ty * ty * ty / b;
        const double rx = a * tx - ex, ry = b * ty - ey;
        const double qx = px - ex, qy = py - ey;
        const double rr = std::hypot(rx, ry), q = std::hypot(qx, qy);
        // The point coincides with the centre of curvature, so no direction is defined and the
        // division below would fail; the current guess is kept.
        if (q <= 0)
            break;
        tx = std::clamp((qx * rr / q + ex) / a, 0.0, 1.0);
        ty = std::clamp((qy * rr / q + ey) / b, 0.0, 1.0);
        const double t = std::hypot(tx, ty);
        tx /= t;
        ty /= t;
    }
    return std::hypot(px - a * tx, py - b * ty);
}

// ---- Bounds ----

TIEVRect TIEVObjectStore::GetObjectRect(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr)
        return TIEVRect{};
    TIEVRect rect = Ordered(*r);
    TIEVRect text;
    if (r->Kind == ovkLINE && r->LineMode == 100 && CurveShapes.TextBounds &&
        CurveShapes.TextBounds(*r, text))
        Unite(rect, text);
    return rect;
}

TIEVRect TIEVObjectStore::GetLineBounds(const TIEVObjectRecord& r) const {
    TIEVRect rect = Ordered(r);
    if (r.Kind != ovkLINE)
        return rect;
    // The control points are offsets from the line's raw first corner, not from the ordered
    // rectangle's top left.
    if (r.Curve1 != 0)
        Include(rect, int64_t(r.X1) + r.Curve1DX, int64_t(r.Y1) + r.Curve1DY);
    if (r.Curve2 != 0)
        Include(rect, int64_t(r.X1) + r.Curve2DX, int64_t(r.Y1) + r.Curve2DY);
    const int64_t pen = r.PenWidth, outline = r.OutlineWidth;
    if (r.LineMode == 100) {
        TIEVRect text;
        if (CurveShapes.TextBounds && CurveShapes.TextBounds(r, text))
            Unite(rect, text);
    } else if (r.LineMode == 200) {
        if (r.HighlightMode == 6 || r.HighlightMode == 7)
            Grow(rect, Round(0.15 * std::fabs(double(r.Y2) - r.Y1)) + pen + outline,
                 Round(0.15 * std::fabs(double(r.X2) - r.X1)) + pen + outline);
        else
            Grow(rect, DpiScale(40) + outline, DpiScale(40) + outline);
    } else if (r.LineMode >= 1 && r.LineMode <= 10) {
        // The margin is a multiple of the pen width that grows with OptionValueA. At value 5 the
        // factor is 1.75 for modes 1 to 7 and 3.0 for modes 8 to 10, so a pen of 4 with an outline
        // of 1 gives margins of 8 and 13.
        const double f = r.LineMode >= 8 ? (r.OptionValueA - 1.0) * 2 / 10 + 2.2
                                         : (r.OptionValueA - 1.0) * 2.5 / 10 + 0.75;
        const int64_t m = Round(f * double(pen) + double(outline));
        Grow(rect, m, m);
    }
    return rect;
}

TIEVRect TIEVObjectStore::GetBalloonBounds(const TIEVObjectRecord& r) const {
    TIEVRect rect = Ordered(r);
    if ((r.Kind == ovkMEMO || r.GroupId == kBalloonFrameGroup) && r.BrushStyle == bsSolid) {
        // Both tips are measured from the original box, so a copy is needed: with the left at 100
        // and a first tip at -30, rect.Left becomes 70, yet a second tip at 10 still belongs at
        // 110.
        const TIEVRect box = rect;
        Include(rect, int64_t(box.Left) + r.TailX, int64_t(box.Top) + r.TailY);
        if (r.SecondTail != 0)
            Include(rect, int64_t(box.Left) + r.Tail2X, int64_t(box.Top) + r.Tail2Y);
    }
    return rect;
}

// The bounds of a lens together with the spot it magnifies. For a lens TailX and TailY are
// absolute bitmap coordinates, unlike the box-relative tips of a balloon.
TIEVRect TIEVObjectStore::GetMagnifierBounds(const TIEVObjectRecord& r) const {
    TIEVRect rect = Ordered(r);
    if (r.Kind != ovkELLIPSE || r.Magnifier == 0)
        return rect;
    // Without this flag only the source point itself is included, not the area around it.
    if (r.OptionFlagC == 0) {
        Include(rect, r.TailX, r.TailY);
        return rect;
    }
    const double z = LensZoomFactor(r.MagnifierZoom);
    // The source area is the lens size divided by the zoom. Corners 101 apart at zoom 2 give 50,
    // so the area reaches 25 to either side of the source point.
    const int64_t hw = Round(std::max(0.0, double(Abs32(r.X2, r.X1)) - 1) / z) / 2;
    const int64_t hh = Round(std::max(0.0, double(Abs32(r.Y2, r.Y1)) - 1) / z) / 2;
    Include(rect, int64_t(r.TailX) - hw, int64_t(r.TailY) - hh);
    Include(rect, int64_t(r.TailX) + hw, int64_t(r.TailY) + hh);
    return rect;
}

// The area to repaint for an object: its bounds for the kind, plus a margin m for whatever is
// drawn outside them. An unresolved handle gives a one-pixel rectangle at the origin.
TIEVRect TIEVObjectStore::GetObjectUpdateRect(int32_t hobj, const TIEVHitContext& view) const {
    const TIEVObjectRecord* found = Resolve(hobj);
    if (found == nullptr)
        return TIEVRect{0, 0, 1, 1};
    const TIEVObjectRecord& r = *found;
    const int64_t pen = r.PenWidth;
    const bool shapes = r.StartShape != 0 || r.EndShape != 0;
    // The margin is at least 6, and a pen of 3 gives 12. Lines and polylines with end shapes use
    // the larger of the pen and 6, plus twice the pen, so a pen of 10 gives 30 instead of 26.
    int64_t m = std::max<int64_t>(6, 2 * pen + 6);
    TIEVRect rect = Ordered(r);
    if (r.Kind == ovkLINE) {
        rect = GetLineBounds(r);
        if (shapes)
            m = std::max<int64_t>(6, std::max<int64_t>(pen, 6) + 2 * pen);
        if (r.LineMode <= 10 && r.OutlineWidth > 0)
            m += r.OutlineWidth;
    } else if (r.Kind == ovkMEMO && r.BrushStyle == bsSolid) {
        rect = GetBalloonBounds(r);
    } else if (r.Kind == ovkBITMAP && r.FramedPicture != 0 && r.FrameOption != 0 &&
               r.FrameFlag != 0) {
        // The frame's margin is proportional to the longer side of the picture: at frame scale 1 a
        // side of 100 needs 185 pixels around it.
        double k = view.FrameScale == 1 ? 1.85 : 2.0;
        if (view.FrameScale > 1 && r.FrameValue == 0 && r.EmojiCode >= 0 && r.EmojiCode <= 2)
            k += 0.075;
        const int64_t side =
            std::max(int64_t(rect.Right) - rect.Left + 1, int64_t(rect.Bottom) - rect.Top + 1);
        m = std::max(m, Round(double(side) * k));
    } else {
        if (r.Kind == ovkPOLYLINE && r.Highlight == 0) {
            if (shapes)
                m = std::max<int64_t>(6, std::max<int64_t>(pen, 6) + 2 * pen);
            if (r.OptionFlagF == 0)
                m += r.OutlineWidth;
        }
        if (r.Kind == ovkELLIPSE && r.Magnifier != 0) {
            // A copy with the flag set makes GetMagnifierBounds include the whole source area,
            // whatever the object's own setting, without altering the stored record.
            TIEVObjectRecord lens = r;
            lens.OptionFlagC = 1;
            rect = GetMagnifierBounds(lens);
        }
    }
    // A shadow can reach out by its larger offset plus its blur: offsets 4 and -6 with a radius of
    // 2 add 6 + 5 = 11 on every side.
    if (r.Shadow.Enabled != 0)
        m +=
            std::max(std::llabs(int64_t(r.Shadow.OffsetX)), std::llabs(int64_t(r.Shadow.OffsetY))) +
            Round(r.Shadow.Radius * 2.5);
    // 2^32 is wider than the whole coordinate range, so the limit loses nothing while keeping the
    // sums below within 64 bits. The extra 1 on the right and bottom puts those edges past the
    // inclusive corners.
    m = std::clamp<int64_t>(m, -int64_t(1) << 32, int64_t(1) << 32);
    return TIEVRect{Clamp32(rect.Left - m), Clamp32(rect.Top - m), Clamp32(rect.Right + m + 1),
                    Clamp32(rect.Bottom + m + 1)};
}

// The union of the update areas of the objects in the z-order. Left and top start at the maximum
// so that the first object sets them, but right and bottom start at 0 and thus never become
// negative. Without objects this starting value is returned unchanged.
TIEVRect TIEVObjectStore::GetObjectsExtent(const TIEVHitContext& view) const {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    TIEVRect extent{kMax, kMax, 0, 0};
    for (const int32_t hobj : zOrder_) {
        Unite(extent, GetObjectUpdateRect(hobj, view));
        const TIEVObjectRecord& r = slots_[size_t(hobj)];
        if (r.Kind == ovkELLIPSE && r.Magnifier != 0) {
            // Reserves the full lens size around the source point. That covers the source area at
            // any zoom, since the zoom factors are all above 1. Parts left of or above the
            // bitmap's origin are cut off.
            const int64_t w = Abs32(r.X2, r.X1) / 2, h = Abs32(r.Y2, r.Y1) / 2;
            Unite(extent, TIEVRect{Clamp32(std::max<int64_t>(0, r.TailX - w)),
                                   Clamp32(std::max<int64_t>(0, r.TailY - h)),
                                   Clamp32(std::max<int64_t>(0, r.TailX + w)),
                                   Clamp32(std::max<int64_t>(0, r.TailY + h))});
        }
    }
    return extent;
}

// ---- Distances ----

double TIEVObjectStore::TailDistance(int32_t x, int32_t y, QPoint tip, QPoint b1, QPoint b2,
                                     double t) const {
    if (IEPointInTriangle(x, y, tip.x(), tip.y(), b1.x(), b1.y(), b2.x(), b2.y()) ||
        IEDistPointToSegmentInBox(x, y, tip.x(), tip.y(), b1.x(), b1.y()) < t + 3 ||
        IEDistPointToSegmentInBox(x, y, tip.x(), tip.y(), b2.x(), b2.y()) < t + 3 ||
        IEPointDistance(x, y, tip.x(), tip.y()) < t + 5)
        return 0;
    return -1;
}

// Gives 0 when the point hits the object and otherwise roughly how far away it is, in bitmap
// pixels. The stored record is never modified; a record without a usable kind gives -1. Each kind
// first measures its bare geometry and then allows for pen width, touch tolerance and zoom.
double TIEVObjectStore::ObjectDistance(const TIEVObjectRecord& source, int32_t x, int32_t y,
                                       const TIEVHitContext& view) const {
    if (source.Kind == ovkNONE || source.Kind > kIEVLastKind)
        return -1;
    const double p = source.PenWidth;
    const double t = view.TouchTolerance;
    const double dpiFactor = view.ScreenDpi / 96.0;
    const TIEVObjectRecord* rp = &source;
    TIEVObjectRecord grown;
    if (source.Kind == ovkMEMO && source.BrushStyle == bsSolid) {
        // A filled text box is easier to hit: measured a little larger.
        grown = source;
        const int32_t d = view.Zoom <= 1.1 ? DpiScale(2) : DpiScale(1);
        grown.OrderCorners();
        grown.X1 = Clamp32(int64_t(grown.X1) - d);
        grown.Y1 = Clamp32(int64_t(grown.Y1) - d);
        grown.X2 = Clamp32(int64_t(grown.X2) + d);
        grown.Y2 = Clamp32(int64_t(grown.Y2) + d);
        rp = &grown;
    }
    const TIEVObjectRecord& r = *rp;
    const TIEVRect box = Ordered(r);
    // Tail tips stay where they are when the box is measured larger.
    const TIEVRect tipBox = Ordered(source);
    // Pen and tolerance: on the stroke within the reach, else the distance to its edge.
    const auto stroke = [&](double dist, double reach) {
        // With a pen of 4 and a reach of 8, a distance of 7 counts as a hit and a distance of 9
        // becomes 7, measured to the stroke's edge. Without a pen the distance is passed on
        // unchanged and the reach is not used.
        if (p > 0)
            return reach > dist ? 0.0 : std::max(dist - p / 2, 0.0);
        return dist;
    };
    const auto tail = [&](double dist, QPoint tip, QPoint b1, QPoint b2) {
        return TailDistance(x, y, tip, b1, b2, t) == 0 ? 0.0 : dist;
    };
    // Corners are inclusive pixels, so the far edges lie one further out: corners 0 and 99
    // describe an ellipse 100 wide.
    const double l = box.Left, tp = box.Top, rt = double(box.Right) + 1,
                 bt = double(box.Bottom) + 1;
    double dist = 0;
    switch (r.Kind) {
    case ovkLINE:
    case ovkLABELLINE: {
        double shape = 0;
        const bool curved = r.Kind == ovkLINE && (r.Curve1 != 0 || r.Curve2 != 0 ||
                                                  r.LineMode == 100 || r.LineMode == 200);
        if (curved) {
            // The hook measures the real curve; if it is not set or declines, the straight line
            // between the ends stands in.
            if (!(CurveShapes.Distance && CurveShapes.Distance(r, x, y, shape)))
                shape = IEDistPointToSegment(x, y, r.X1, r.Y1, r.X2, r.Y2);
            dist = shape;
        } else {
            dist = stroke(IEDistPointToSegment(x, y, r.X1, r.Y1, r.X2, r.Y2),
                          DpiScale(3) + p / 2 + 1.5 * t);
        }
        // Lines get an extra allowance of 2 pixels at 96 dpi, or 3 at 144. What is left below one
        // and a half tolerances becomes 0, which also removes a negative result of these
        // subtractions.
        dist -= double(Round(2 * dpiFactor));
        if (r.Kind == ovkLINE && r.LineMode >= 8 && r.LineMode <= 10)
            dist -= p / 2;
        if (dist < 1.5 * t)
            dist = 0;
        return dist;
    }
    case ovkBOX:
    case ovkBITMAP:
    case ovkTEXT:
    case ovkMEMO: {
        const QPoint tip1 = Offset(tipBox, r.TailX, r.TailY);
        const QPoint tip2 = Offset(tipBox, r.Tail2X, r.Tail2Y);
        // Such a text box is measured as a filled ellipse. A tip inside the ellipse has no visible
        // tail, so only tips outside it are tested, and only while nothing has been hit yet.
        if (r.Kind == ovkMEMO && r.Freehand != 0) {
            dist = DistanceToEllipseOutline(x, y, l, tp, rt, bt, true);
            QPoint b1, b2;
            if (dist > 0 && !InsideEllipse(tip1.x(), tip1.y(), l, tp, rt, bt)) {
                EllipseTailBase(l, tp, rt, bt, tip1, b1, b2);
                dist = tail(dist, tip1, b1, b2);
            }
            if (dist > 0 && !InsideEllipse(tip2.x(), tip2.y(), l, tp, rt, bt)) {
                EllipseTailBase(l, tp, rt, bt, tip2, b1, b2);
                dist = tail(dist, tip2, b1, b2);
            }
            return dist;
        }
        // These highlight modes of a box are also measured as a filled ellipse, so the rectangle's
        // corners do not count as hits.
        if (r.Kind == ovkBOX && r.Highlight != 0 &&
            (r.HighlightMode == 2 || (r.HighlightMode == 100 && r.PenOption == 2))) {
            dist = DistanceToEllipseOutline(x, y, l, tp, rt, bt, true);
        } else {
            const int32_t x1 = box.Left, y1 = box.Top, x2 = box.Right, y2 = box.Bottom;
            dist = std::min({IEDistPointToSegment(x, y, x1, y1, x2, y1),
                             IEDistPointToSegment(x, y, x2, y1, x2, y2),
                             IEDistPointToSegment(x, y, x2, y2, x1, y2),
                             IEDistPointToSegment(x, y, x1, y2, x1, y1)});
            // Only a box with a clear brush is hollow and must be hit at its border; pictures and
            // texts are hit anywhere inside.
            const bool solidInside = r.Kind != ovkBOX || r.BrushStyle != bsClear;
            if (solidInside && x >= x1 && x <= x2 && y >= y1 && y <= y2)
                dist = 0;
        }
        // A filled box has no reach beyond its border except the outer half of the pen.
        if (r.Kind == ovkBOX && r.BrushStyle == bsSolid && p > 0) {
            dist = std::max(dist - p / 2, 0.0);
        } else if (r.Kind == ovkBOX && r.BrushStyle == bsClear) {
            // The extra reach shrinks as the view is enlarged, because one bitmap pixel then
            // covers more of the screen and aiming is easier.
            const double e =
                view.Zoom >= 6 ? DpiScale(1) : (view.Zoom >= 2 ? DpiScale(2) : DpiScale(3));
            dist = stroke(dist, p / 2 + 1.5 * t + e);
        }
        if (r.Kind == ovkMEMO && r.BrushStyle == bsSolid && dist > 0) {
            // A tip within the box draws no tail. The base points lie on the enlarged box, whereas
            // the tip keeps its true position.
            const auto outside = [&](QPoint tip) {
                return tip.x() < box.Left || tip.x() > box.Right || tip.y() < box.Top ||
                       tip.y() > box.Bottom;
            };
            QPoint b1, b2;
            if (outside(tip1) &&
                RectTailBase(box, r.TailSide, r.TailBaseStart, r.TailBaseEnd, b1, b2))
                dist = tail(dist, tip1, b1, b2);
            if (dist > 0 && r.SecondTail != 0 && outside(tip2) &&
                RectTailBase(box, r.Tail2Side, r.Tail2BaseStart, r.Tail2BaseEnd, b1, b2))
                dist = tail(dist, tip2, b1, b2);
        }
        return dist;
    }
    case ovkELLIPSE: {
        const bool lens = r.Magnifier != 0;
        dist = DistanceToEllipseOutline(x, y, l, tp, rt, bt, r.BrushStyle != bsClear || lens);
        if (lens && dist > 0) {
            // From here on source means the magnified point and hides the record parameter of the
            // same name. It is an absolute position, so no box offset is added.
            const QPoint source(r.TailX, r.TailY);
            if (!InsideEllipse(source.x(), source.y(), l, tp, rt, bt)) {
                QPoint b1, b2;
                EllipseTailBase(l, tp, rt, bt, source, b1, b2);
                dist = tail(dist, source, b1, b2);
            }
            if (r.OptionFlagC != 0 && dist > 0) {
                // The source area is hit too: the nearer of the two counts.
                const double z = LensZoomFactor(r.MagnifierZoom);
                // A lens 100 wide at zoom 2 shows an area reaching 25 to either side of the source
                // point.
                const double hw = (rt - l) / z / 2, hh = (bt - tp) / z / 2;
                dist = std::min(dist, DistanceToEllipseOutline(x, y, r.TailX - hw, r.TailY - hh,
                                                               r.TailX + hw, r.TailY + hh, true));
            }
        } else if (!lens && r.BrushStyle == bsClear) {
            const double e = view.Zoom >= 2 ? DpiScale(2) : DpiScale(3);
            dist = stroke(dist, p / 2 + 1.5 * t + e);
        }
        return dist;
    }
    // An arc is measured against the outline of its whole ellipse, and its inside never counts.
    case ovkARC:
        return DistanceToEllipseOutline(x, y, l, tp, rt, bt, false);
    case ovkRULER:
        return IEDistPointToSegment(x, y, r.X1, r.Y1, r.X2, r.Y2);
    case ovkPOLYLINE: {
        const std::vector<TIEVPointF> points = MappedPoints(r);
        // With these two brush styles a point inside the polygon is a hit, whether or not the
        // polyline is marked as closed.
        const bool filled = r.BrushStyle == 6 || r.BrushStyle == 7;
        if (filled && InsidePolygon(x, y, points)) {
            dist = 0;
        } else {
            double shape = 0;
            // Only a freehand line of more than three points is smoothed. If the hook cannot
            // measure the curve, the straight segments between the mapped points are used.
            const bool smooth =
                r.SmoothPolyline != 0 && r.Freehand != 0 && r.PointCount() > 3 && r.Highlight == 0;
            if (smooth && CurveShapes.Distance && CurveShapes.Distance(r, x, y, shape))
                dist = shape;
            else
                dist = PolylineDistance(x, y, points, r.Closed != 0);
        }
        if (p >= 1)
            dist = stroke(dist, DpiScale(3) + p / 2 + 1.5 * t);
        return dist;
    }
    case ovkANGLE: {
        // While an angle is being placed, only the points set so far are measured; with none
        // placed it is out of reach.
        const int32_t placed = CountPlacedAnglePoints(r.AnglePoints);
        if (placed == 0)
            return kFar;
        return IEDistPointToPolyline(x, y, r.AnglePoints.data(), placed, 0, 0, 0, 0, 1.0, 1.0,
                                     false);
    }
    default:
        return -1;
    }
}

// Decides whether an object takes part in the search. The plain corners are tried first; the wider
// bounds of tails, curves, curve text and lenses are computed only when those miss the area.
bool TIEVObjectStore::MeetsVisible(const TIEVObjectRecord& r, const TIEVRect& area) const {
    if (area.Right < area.Left || area.Bottom < area.Top)
        return true; // no visible area given: every object counts
    if (Meets(Ordered(r), area))
        return true;
    if (r.Kind == ovkMEMO && r.BrushStyle == bsSolid && Meets(GetBalloonBounds(r), area))
        return true;
    if (r.Kind == ovkLINE && (r.Curve1 != 0 || r.Curve2 != 0) && Meets(GetLineBounds(r), area))
        return true;
    TIEVRect text;
    if (r.Kind == ovkLINE && r.LineMode == 100 && CurveShapes.TextBounds &&
        CurveShapes.TextBounds(r, text) && Meets(text, area))
        return true;
    return r.Kind == ovkELLIPSE && r.Magnifier != 0 && Meets(GetMagnifierBounds(r), area);
}

// Walks the z-order from its end, the topmost object, and keeps the nearest one. The distance is
// written even if no object is returned, and is then either the one that was too far or the
// starting value 2147483647.
int32_t TIEVObjectStore::FindNearestObject(int32_t x, int32_t y, bool onlySelectable,
                                           double& distance, const TIEVHitContext& view) const {
    double best = 2147483647.0;
    int32_t found = kIEVNone;
    for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
        const TIEVObjectRecord& r = slots_[size_t(*it)];
        if (onlySelectable && !r.IsSelectable())
            continue;
        if (!MeetsVisible(r, view.VisibleArea))
            continue;
        const double d = ObjectDistance(r, x, y, view);
        // Strictly nearer only: on equal distances the upper object wins.
        if (d < best) {
            best = d;
            found = *it;
        }
    }
    // The limit is in screen pixels and the distances are in bitmap pixels, so a limit of 10 at
    // zoom 2 allows 5. A negative limit turns the test off.
    if (view.MaxHitDistance >= 0 && view.Zoom > 0 && best > view.MaxHitDistance / view.Zoom)
        found = kIEVNone;
    distance = best;
    return found;
}

} // namespace orbipix
