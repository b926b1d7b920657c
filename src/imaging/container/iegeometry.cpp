/*
 * Measures distances from a point to lines, segments and polylines, tests points and rectangles
 * against shapes, and computes snapped lines, turning angles and curve points. The functions keep
 * no state and depend only on their arguments. The polyline distance and the polygon test map each
 * vertex through the same origin, scale and offset, so the tested point must be given in the
 * mapped coordinates. Differences are mostly widened to double or 64 bits before they are
 * multiplied, which keeps large coordinates from overflowing 32 bits.
 */
#include "imaging/container/iegeometry.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace orbipix {

namespace {

// Beyond this a squared difference would overflow the 32-bit arithmetic the callers' coordinates
// were made for.
constexpr int64_t kDistanceGuard = 45001;
// Answer for "nothing near" and the starting value of the polyline minimum. It exceeds any
// end-point distance that passes the guard, which is at most about 63,640.
constexpr double kTooFar = 1000000;

struct TMapped {
    double x, y;
};

// The origin is taken off before scaling and the offset added after it: x 110 with origin 10,
// scale 2 and offset 5 gives 205.
TMapped MapPoint(const QPoint& p, int32_t originX, int32_t originY, int32_t offsetX,
                 int32_t offsetY, double scaleX, double scaleY) {
    return {(p.x() - originX) * scaleX + offsetX, (p.y() - originY) * scaleY + offsetY};
}

} // namespace

// Negative input and NaN both fail the comparison and give 0.
double IESqrt0(double x) {
    return x > 0 ? std::sqrt(x) : 0;
}

double IEPointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// Distance to the endless line through both points: the numerator is twice the area of the
// triangle they form with the point, and dividing by the base leaves its height. For (0, 5) and
// the line (0, 0)-(10, 0) that is 50 / 10 = 5.
double IEDistPointToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double length = IEPointDistance(x1, y1, x2, y2);
    if (length == 0)
        return IEPointDistance(x, y, x1, y1);
    const double numerator = double(y1 - int64_t(y2)) * x + double(x2 - int64_t(x1)) * y +
                             double(x1) * y2 - double(x2) * y1;
    return std::fabs(numerator) / length;
}

// Points outside the segment's bounding box get 99999, not kTooFar. The box of a horizontal
// segment is a single row, so a point one pixel above it is already outside.
double IEDistPointToSegmentInBox(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2) {
    if (x < std::min(x1, x2) || x > std::max(x1, x2) || y < std::min(y1, y2) ||
        y > std::max(y1, y2))
        return 99999;
    const double length = IEPointDistance(x1, y1, x2, y2);
    if (length == 0)
        return IEPointDistance(x, y, x1, y1);
    const int64_t numerator =
        (int64_t(y1) - y2) * x + (int64_t(x2) - x1) * y + int64_t(x1) * y2 - int64_t(x2) * y1;
    return double(std::llabs(numerator)) / length;
}

double IEDistPointToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 == x2 && y1 == y2)
        return IEPointDistance(x, y, x1, y1);
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // Position of the point's projection along the segment, 0 at the first end and 1 at the
    // second. For (15, 0) and (0, 0)-(10, 0) it is 150 / 100 = 1.5, so the distance is taken to
    // the second end: 5.
    const double t = ((double(x) - x1) * dx + (double(y) - y1) * dy) / (dx * dx + dy * dy);
    if (!std::isfinite(t))
        return kTooFar;
    auto guarded = [&](int32_t px, int32_t py) {
        if (std::llabs(int64_t(x) - px) >= kDistanceGuard ||
            std::llabs(int64_t(y) - py) >= kDistanceGuard)
            return kTooFar;
        return IEPointDistance(x, y, px, py);
    };
    if (t > 1)
        return guarded(x2, y2);
    if (t < 0)
        return guarded(x1, y1);
    return IEDistPointToLine(x, y, x1, y1, x2, y2);
}

double IEDistPointToPolyline(int32_t x, int32_t y, const QPoint* points, int32_t count,
                             int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY,
                             double scaleX, double scaleY, bool closed) {
    if (count <= 0 || points == nullptr)
        return kTooFar;
    // Vertices are rounded to whole pixels before measuring, whereas IEPointInPolygon uses the
    // unrounded positions.
    auto rounded = [&](int32_t i) {
        const TMapped m = MapPoint(points[i], originX, originY, offsetX, offsetY, scaleX, scaleY);
        return QPoint(int(std::nearbyint(m.x)), int(std::nearbyint(m.y)));
    };
    double best = kTooFar;
    QPoint previous = rounded(0);
    // A single vertex becomes a segment of no length, which is measured as a plain point distance.
    if (count == 1)
        return IEDistPointToSegment(x, y, previous.x(), previous.y(), previous.x(), previous.y());
    const QPoint first = previous;
    for (int32_t i = 1; i < count; ++i) {
        const QPoint p = rounded(i);
        best = std::min(best, IEDistPointToSegment(x, y, previous.x(), previous.y(), p.x(), p.y()));
        previous = p;
    }
    if (closed)
        best = std::min(
            best, IEDistPointToSegment(x, y, previous.x(), previous.y(), first.x(), first.y()));
    return best;
}

// Even-odd rule: each edge crossed to the right of the point flips the answer. The polygon is
// closed implicitly, since j starts at the last vertex.
bool IEPointInPolygon(int32_t x, int32_t y, const QPoint* points, int32_t count, int32_t originX,
                      int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX,
                      double scaleY) {
    if (count <= 0 || points == nullptr)
        return false;
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const TMapped pi = MapPoint(points[i], originX, originY, offsetX, offsetY, scaleX, scaleY);
        const TMapped pj = MapPoint(points[j], originX, originY, offsetX, offsetY, scaleX, scaleY);
        // Counting a vertex on the row as belonging to one side keeps a shared vertex from being
        // crossed twice. It also skips horizontal edges, so the division below never has a zero
        // divisor. Edge (0, 0)-(10, 10) at y = 5 crosses at 5, so x = 3 flips.
        if ((y >= pi.y) != (y >= pj.y)) {
            const double crossing = pi.x + (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y);
            if (x < crossing)
                inside = !inside;
        }
    }
    return inside;
}

// Sign of the cross product of the vectors from point 1 to points 2 and 3; 0 means collinear. With
// y pointing down, 1 is a clockwise turn: (0, 0), (10, 0), (10, 10) gives 100, hence 1.
int32_t IEOrientation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const int64_t v =
        (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool IEPointInTriangle(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t x3, int32_t y3) {
    const int32_t a = IEOrientation(x1, y1, x2, y2, x, y);
    const int32_t b = IEOrientation(x2, y2, x3, y3, x, y);
    const int32_t c = IEOrientation(x3, y3, x1, y1, x, y);
    // Equal signs put the point on the same side of all three edges, whichever way round the
    // corners are given.
    if (a == b && b == c)
        return true;
    // Two zeros place the point on two edge lines at once, which is a corner. A point between two
    // corners on one edge gives a single zero and counts as outside.
    return (a == 0) + (b == 0) + (c == 0) >= 2;
}

bool IEPointInRect(int32_t x, int32_t y, const QRect& rect) {
    return x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom();
}

bool IEPointInRectAnyOrder(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Both rectangles include their far edges, so sharing one row or column of pixels is enough.
bool IERectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QRect& second) {
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    return x1 <= second.right() && second.left() <= x2 && y1 <= second.bottom() &&
           second.top() <= y2;
}

// 2 when second lies wholly in first, 1 when some of its edges do in a partial overlap. 0 is not
// proof of separation: a second that encloses first on all sides also gives 0.
int32_t IERectRelation(const QRect& first, const QRect& second) {
    auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    const bool xIn1 = within(second.left(), first.left(), first.right());
    const bool xIn2 = within(second.right(), first.left(), first.right());
    const bool yIn1 = within(second.top(), first.top(), first.bottom());
    const bool yIn2 = within(second.bottom(), first.top(), first.bottom());
    if (xIn1 && xIn2 && yIn1 && yIn2)
        return 2;
    if ((xIn1 != xIn2 && (yIn1 || yIn2)) || ((xIn1 || xIn2) && yIn1 != yIn2))
        return 1;
    return 0;
}

// The rectangle should already hold a point: a default QRect extended by (5, 5) spans 0 to 5,
// because its left and top start at 0.
void IEExtendRect(QRect& rect, int32_t x, int32_t y) {
    if (x < rect.left())
        rect.setLeft(x);
    if (x > rect.right())
        rect.setRight(x);
    if (y < rect.top())
        rect.setTop(y);
    if (y > rect.bottom())
        rect.setBottom(y);
}

// Moves the free end so that the line is horizontal, vertical or diagonal. A side under half the
// other is flattened: from anchor (0, 0), (10, 3) becomes (10, 0), while (10, 7) has d = 3 and
// becomes (10, 10).
void IESnapLineAngle(int32_t anchorX, int32_t anchorY, int32_t& x, int32_t& y) {
    const int64_t dx = int64_t(anchorX) - x, dy = int64_t(anchorY) - y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    if (2 * adx < ady) {
        x = anchorX;
        return;
    }
    if (2 * ady < adx) {
        y = anchorY;
        return;
    }
    const auto d = int32_t(std::llabs(adx - ady));
    const bool wide = adx >= ady;
    if (dx < 0 && dy < 0) // right of and below the anchor: the shorter side grows
        (wide ? y : x) += d;
    else if (dx > 0 && dy > 0) // left of and above: the longer side shrinks
        (wide ? x : y) += d;
    else if (dx > 0) // left of and below
        wide ? y += d : x -= d;
    else // right of and above
        wide ? y -= d : x += d;
}

// Rounding can push the cosine of two aligned segments just above 1, where std::acos would give
// NaN; 0 is then the right angle to report for a straight course.
double IEArcCos(double c) {
    // -1 is a valid cosine (a reversal); answering 0 there would call a U-turn straight.
    if (c >= -1 && c <= 1)
        return std::acos(c);
    return 0;
}

// Turn at the middle point in radians, without telling left from right: 0 straight on, pi for a
// reversal. (0, 0), (10, 0), (10, 10) has a dot product of 0 and gives pi / 2. A segment of no
// length counts as no turn.
double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const double ax = double(x2) - x1, ay = double(y2) - y1;
    const double bx = double(x3) - x2, by = double(y3) - y2;
    const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    if (la == 0 || lb == 0)
        return 0;
    return IEArcCos((ax * bx + ay * by) / (la * lb));
}

float IELineAngleF(float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x2, by = y3 - y2;
    const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    if (la == 0 || lb == 0)
        return 0;
    return float(IEArcCos(double((ax * bx + ay * by) / (la * lb))));
}

// Writes count points at t = 1/count up to 1, so p0 is left out and the last point is exactly p3.
// out must have room for count points. The four weights add up to 1; at t = 0.5 they are 0.125,
// 0.375, 0.375 and 0.125.
void IEBezierPoints(QPoint p0, QPoint p1, QPoint p2, QPoint p3, int32_t count, QPoint* out) {
    for (int32_t i = 1; i <= count; ++i) {
        const double t = double(i) / count;
        const double t2 = t * t, t3 = t2 * t;
        const double u = 1 - 3 * t + 3 * t2 - t3, v = 3 * t - 6 * t2 + 3 * t3, w = 3 * t2 - 3 * t3;
        out[i - 1] =
            QPoint(int(std::nearbyint(u * p0.x() + v * p1.x() + w * p2.x() + t3 * p3.x())),
                   int(std::nearbyint(u * p0.y() + v * p1.y() + w * p2.y() + t3 * p3.y())));
    }
}

} // namespace orbipix
