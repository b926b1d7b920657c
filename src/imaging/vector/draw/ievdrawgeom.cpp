/*
 * Computes distances, angles, intersections and rounded corners, and builds the outlines of ten
 * arrow modes as painter paths. A mode selects a builder, which sets up the arrow's frame first
 * and then describes head, tail and ball in multiples of a unit width. One common routine turns
 * that description into figures: the head alone for a short arrow, a closed outline for a solid
 * one, or separate dashes followed by a last piece with the head. Figures are appended to the
 * caller's path, so what it already holds stays. With `asLines` false, straight edges are written
 * as cubic curves.
 */
#include "imaging/vector/draw/ievdrawgeom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace orbipix {

// Negative input and NaN both fail the comparison and give 0. Infinity passes through, which is
// why callers test the result with isfinite.
double SafeSqrt(double x) {
    return x > 0 ? std::sqrt(x) : 0.0;
}

double Distance(double x1, double y1, double x2, double y2) {
    return SafeSqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

float DistanceF(float x1, float y1, float x2, float y2) {
    return float(SafeSqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1)));
}

// The angle grows from +x towards +y, clockwise on a y-down screen. A direction of (1, 1) gives
// 45, (-1, 1) gives 135, (-1, -1) gives 225 and (1, -1) gives 315. Two equal points give 0.
double LineAngleDeg(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dy == 0)
        return dx < 0 ? 180.0 : 0.0;
    if (dx == 0)
        return dy > 0 ? 90.0 : 270.0;
    const double a = std::atan(dy / dx) * 180.0 / std::numbers::pi;
    if (dx > 0)
        return dy >= 0 ? a : a + 360.0;
    // atan covers only the right half-plane, so directions with negative dx are turned by half a
    // circle.
    return a + 180.0;
}

// Both `along` and `across` are fractions of the line's length. For the line (0, 0) to (10, 0)
// with along 0.5 and across 0.2, the left side gives (5, -2) and the right side (5, 2).
QPointF PointBesideLine(bool left, float x1, float y1, float x2, float y2, double across,
                        double along) {
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double len = SafeSqrt(dx * dx + dy * dy);
    // Without a usable length there is no normal to divide out, so the first point is the answer.
    if (len == 0 || !std::isfinite(len))
        return QPointF(x1, y1);
    // The left-hand normal on a y-down screen, scaled back to the line's length by `across`.
    double nx = dy / len, ny = -dx / len;
    if (!left) {
        nx = -nx;
        ny = -ny;
    }
    return QPointF(float(x1 + along * dx + across * len * nx),
                   float(y1 + along * dy + across * len * ny));
}

// Measures to the endless line through a and b, not to the piece between them; when a and b
// coincide it is the distance to that point.
double DistanceToLine(double px, double py, double ax, double ay, double bx, double by) {
    const double den = SafeSqrt((ay - by) * (ay - by) + (bx - ax) * (bx - ax));
    if (den == 0)
        return Distance(px, py, ax, ay);
    // The numerator is the line's equation with the point put in: zero on the line, otherwise the
    // distance times the length of ab.
    return std::abs((ay - by) * px + (bx - ax) * py + (ax * by - ay * bx)) / den;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    constexpr double kFar = 1000000.0;
    if (ax == bx && ay == by)
        return Distance(px, py, ax, ay);
    const double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    // t is the foot of the perpendicular as a fraction of ab. For the segment (0, 0) to (10, 0),
    // the point (5, 3) has t = 0.5 and distance 3; (13, 4) has t = 1.3 and is measured to b,
    // giving 5.
    const double t = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / l2;
    double result;
    // Past an end, a point more than 45000 away on either axis gets the fixed far value instead of
    // its true distance.
    if (t > 1)
        result = (std::abs(px - bx) > 45000 || std::abs(py - by) > 45000)
                     ? kFar
                     : Distance(px, py, bx, by);
    else if (t >= 0)
        result = DistanceToLine(px, py, ax, ay, bx, by);
    else
        result = (std::abs(px - ax) > 45000 || std::abs(py - ay) > 45000)
                     ? kFar
                     : Distance(px, py, ax, ay);
    // Non-finite coordinates end up as "far", so a caller comparing with a tolerance sees no hit.
    return std::isfinite(result) ? result : kFar;
}

// Two proper lines are treated as endless, so the point may lie outside both pieces. If one is a
// single point, that point is returned, and the result tells whether it lies exactly on the other
// segment.
bool IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                    double y4, QPointF& point) {
    point = QPointF(0, 0);
    const bool first = x1 != x2 || y1 != y2;
    const bool second = x3 != x4 || y3 != y4;
    if (first && second) {
        const double c = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
        // For (0, 0) to (10, 0) against (4, -5) to (4, 5), c is 100 and u is 0.4, giving (4, 0).
        // Parallel lines have c = 0 and take u = -1, which still returns true.
        const double u = c != 0 ? ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / c : -1.0;
        point = QPointF(x1 + u * (x2 - x1), y1 + u * (y2 - y1));
        return true;
    }
    if (!first) {
        point = QPointF(x1, y1);
        return DistanceToSegment(x1, y1, x3, y3, x4, y4) == 0;
    }
    point = QPointF(x3, y3);
    return DistanceToSegment(x3, y3, x1, y1, x2, y2) == 0;
}

namespace {

// The tolerance lets points that went through float count as the same position, so edges join up
// instead of starting a new subpath.
bool Near(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) < 1e-4 && std::abs(a.y() - b.y()) < 1e-4;
}

// A straight edge from the current position.
void EdgeTo(QPainterPath& path, bool asLines, QPointF to) {
    if (asLines)
        path.lineTo(to);
    else
        path.cubicTo(path.currentPosition(), to, to);
}

} // namespace

// A move is made only when the path is not already at the start, which keeps successive edges in
// one connected subpath.
void AddEdge(QPainterPath& path, bool asLines, float x1, float y1, float x2, float y2) {
    if (path.elementCount() == 0 || !Near(path.currentPosition(), QPointF(x1, y1)))
        path.moveTo(x1, y1);
    EdgeTo(path, asLines, QPointF(x2, y2));
}

namespace {

double AngleOf(QPointF v) {
    return std::atan2(v.y(), v.x());
}

double Len(QPointF v) {
    return SafeSqrt(v.x() * v.x() + v.y() * v.y());
}

QPointF Unit(QPointF v) {
    const double l = Len(v);
    return l > 0 ? v / l : QPointF(0, 0);
}

// An arc of the circle (c, radius) from `from` to `to` with the given sweep in degrees
// (positive towards +y on the screen).
void AddArc(QPainterPath& path, QPointF c, double radius, QPointF from, double sweepDeg) {
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    // Only the direction of `from` counts here; it should lie on the circle, as arcTo otherwise
    // joins the gap with a line.
    const double start = -AngleOf(from - c) * 180.0 / std::numbers::pi;
    // Qt measures angles counter-clockwise on the screen: the opposite sense of ours.
    path.arcTo(box, start, -sweepDeg);
}

// Brings an angle difference into -180 to 180, the shorter way round: 350 becomes -10.
double NormaliseSweep(double sweep) {
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    return sweep;
}

} // namespace

// Rounds the corner q between its neighbours r and p. `start` and `end` return the points where
// the arc leaves side qr and meets side qp; both are q when no arc can be made. With `leadIn` the
// edge from `from` up to the arc is drawn too.
void AddRoundedCorner(QPainterPath& path, bool asLines, bool leadIn, QPointF from, QPointF r,
                      QPointF q, QPointF p, double radius, QPointF& start, QPointF& end) {
    start = end = q;
    const double qr = Len(r - q), qp = Len(p - q);
    double rho = std::max(std::min(radius, std::min(qr, qp) / 2), 1.0);
    // Half the angle between the sides. The difference of two atan2 values can be off by a full
    // turn, which is half a turn here; tan repeats after that and the sine is used without its
    // sign, so the result is unaffected.
    const double delta = (AngleOf(p - q) - AngleOf(r - q)) / 2;
    const double tanD = std::tan(delta);
    auto lead = [&](QPointF to) {
        if (path.elementCount() == 0 || !Near(path.currentPosition(), from))
            path.moveTo(from);
        EdgeTo(path, asLines, to);
    };
    // Sides folded onto each other or of zero length leave no room for an arc, so the corner stays
    // sharp.
    if (tanD == 0 || !std::isfinite(tanD) || qr == 0 || qp == 0) {
        if (leadIn)
            lead(q);
        return;
    }
    // The distance from the corner to the tangent points. At a right angle tanD is 1, so a radius
    // of 5 on sides of 20 starts the arc 5 from q.
    double g = rho / tanD;
    const double half = std::min(qr, qp) / 2;
    // In sharp corners the tangent points would pass the middle of a side and could run into the
    // neighbouring corner's arc. With sides of 20, an angle of 60 degrees and radius 10, g would
    // be 17.3; it is cut to 10 and the radius shrinks to 5.77.
    if (std::abs(g) > qr / 2 || std::abs(g) > qp / 2) {
        g = std::copysign(half, g);
        rho = g * tanD;
    }
    const QPointF ur = Unit(r - q), up = Unit(p - q);
    start = q + std::abs(g) * ur;
    end = q + std::abs(g) * up;
    if (leadIn)
        lead(start);
    else if (path.elementCount() == 0 || !Near(path.currentPosition(), start))
        path.moveTo(start);
    const double sinD = std::abs(std::sin(delta));
    // The centre lies on the bisector at radius / sin of the half angle, which makes the circle
    // touch both sides.
    const QPointF bis = Unit(ur + up);
    const double rr = std::abs(rho);
    const QPointF centre = q + bis * (sinD > 0 ? rr / sinD : 0.0);
    const double sweep = NormaliseSweep((AngleOf(end - centre) - AngleOf(start - centre)) * 180.0 /
                                        std::numbers::pi);
    AddArc(path, centre, rr, start, sweep);
}

// Step 5 gives 1.2 and each step adds 0.1, so step 8 gives 1.5. The two wide scales below grow by
// a thirtieth per step and are applied to a unit twice as large.
double ArrowSizeScale(int32_t step) {
    return double(step - 5) / 10.0 + 1.2;
}
double WideArrowSizeScale(int32_t step) {
    return double(step - 5) / 30.0 + 0.56;
}
double WideSweptArrowSizeScale(int32_t step) {
    return double(step - 5) / 30.0 + 0.6;
}

namespace {

// One vertex of an outline: a corner (rounded when Radius > 0) or the start of a spline run.
struct TVertex {
    QPointF P;
    double Radius = 0;
    // Only the first vertex of a run carries the count; the emitters then skip the whole run at
    // once.
    int Spline = 0; // >0: this and the next Spline-1 vertices form one cardinal spline
};

using TOutline = std::vector<TVertex>;

// Cubic pieces of a cardinal spline (tension as the 2-D libraries define it) through pts.
void AddCardinal(QPainterPath& path, const std::vector<QPointF>& pts, double tension) {
    const size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        // The end points serve as their own missing neighbours. For points at 0, 30 and 60 on a
        // line with tension 0.2, the second piece gets its controls at 34 and 58.
        const QPointF p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1];
        const QPointF p3 = pts[i + 2 < n ? i + 2 : n - 1];
        path.cubicTo(p1 + (p2 - p0) * tension / 3.0, p2 - (p3 - p1) * tension / 3.0, p2);
    }
}

// Emits one closed figure.
void EmitOutline(QPainterPath& path, bool asLines, const TOutline& v) {
    const size_t n = v.size();
    if (n == 0)
        return;
    bool started = false;
    // Remembers where the figure really begins: a rounded first corner starts at its arc, not at
    // the vertex.
    QPointF firstStart;
    auto edgeTo = [&](QPointF to) {
        if (!started) {
            path.moveTo(to);
            firstStart = to;
            started = true;
        } else {
            EdgeTo(path, asLines, to);
        }
    };
    for (size_t i = 0; i < n;) {
        if (v[i].Spline > 1) {
            std::vector<QPointF> pts;
            for (size_t j = i; j < std::min(n, i + size_t(v[i].Spline)); ++j)
                pts.push_back(v[j].P);
            edgeTo(pts.front());
            AddCardinal(path, pts, 0.2);
            i += pts.size();
            continue;
        }
        // A corner needs two distinct neighbours, so figures of one or two vertices stay sharp.
        if (v[i].Radius > 0 && n > 2) {
            const QPointF prev = v[(i + n - 1) % n].P, next = v[(i + 1) % n].P;
            QPointF s, e;
            if (!started) {
                // The arc's start is known only after the corner has been computed, so a throwaway
                // path is used to find it before the figure is opened there.
                QPainterPath probe;
                AddRoundedCorner(probe, asLines, false, prev, prev, v[i].P, next, v[i].Radius, s,
                                 e);
                edgeTo(s);
                AddRoundedCorner(path, asLines, false, s, prev, v[i].P, next, v[i].Radius, s, e);
            } else {
                AddRoundedCorner(path, asLines, true, path.currentPosition(), prev, v[i].P, next,
                                 v[i].Radius, s, e);
            }
        } else {
            edgeTo(v[i].P);
        }
        ++i;
    }
    // The closing edge is written out so that it has the same kind as the other edges;
    // closeSubpath alone would add a plain line.
    if (started && !Near(path.currentPosition(), firstStart))
        EdgeTo(path, asLines, firstStart);
    path.closeSubpath();
}

// Emits the vertices as an open run of edges (no fillets, splines kept).
void EmitOpen(QPainterPath& path, bool asLines, const TOutline& v) {
    for (size_t i = 0; i < v.size();) {
        if (i == 0)
            path.moveTo(v[0].P);
        if (v[i].Spline > 1) {
            std::vector<QPointF> pts;
            for (size_t j = i; j < std::min(v.size(), i + size_t(v[i].Spline)); ++j)
                pts.push_back(v[j].P);
            // A spline at the very start needs no edge, as the path has just been moved to its
            // first point.
            if (i > 0)
                EdgeTo(path, asLines, pts[0]);
            AddCardinal(path, pts, 0.2);
            i += pts.size();
            continue;
        }
        if (i > 0)
            EdgeTo(path, asLines, v[i].P);
        ++i;
    }
}

enum TTail { tlPoint, tlCorners, tlNotch };

// The whole description of one arrow, from which the solid, short and dashed forms are made.
struct TArrow {
    // Frame.
    QPointF S, T, d, n;
    // The distance from S to T in pixels, the unit width that the proportions are multiplied by,
    // and the scale of the head.
    double len = 0, u = 0, k = 1;
    // Head: plus-side points as (back from tip, across), from the head base outwards.
    std::vector<QPointF> head;
    // When set, the head is drawn from the two spline lists, but head[0] is still needed as the
    // place where the shaft ends.
    bool roundedHead = false;
    std::vector<QPointF> roundedPlus; // spline points, plus side, base to tip side
    std::vector<QPointF> roundedMinus;
    double H = 0;     // head length for the short form; < 0 no short form
    double Hbase = 0; // head base for the dashed shaft
    // Tail.
    TTail tail = tlPoint;
    double tailHalf = 0;   // across, in pixels
    double tailRadius = 0; // fillet of the tail corners
    double notchDepth = 0; // forward from S, pixels
    double notchRadius = 0;
    // Ball.
    bool ball = false;
    // Where the shaft edges leave the ball, in units: forward of its centre and across. The radius
    // is derived from these two, so the points lie on the circle.
    double ballC = 0, ballT = 0;
    // The ball is a circle of its own even on a solid arrow, not an arc joined to the shaft.
    bool ballSeparate = false;
    double dashRadius = 0; // fillet of dash corners (0 none)
    double finalRadius = 0;

    // Back counts from the tip towards the tail, Fwd from the tail towards the tip; both take the
    // offset across along n.
    QPointF Back(double a, double b) const { return T - a * d + b * n; }
    QPointF Fwd(double s, double b) const { return S + s * d + b * n; }
};

void SetFrame(TArrow& a, QPointF s, QPointF t) {
    a.S = s;
    a.T = t;
    const double dx = t.x() - s.x(), dy = t.y() - s.y();
    a.len = DistanceF(float(s.x()), float(s.y()), float(t.x()), float(t.y()));
    // With a zero direction and normal, every Back point falls on T and every Fwd point on S, so
    // nothing is divided by zero.
    if (a.len <= 0 || !std::isfinite(a.len)) {
        a.len = 0;
        a.d = a.n = QPointF(0, 0);
        return;
    }
    a.d = QPointF(dx, dy) / a.len;
    const QPointF right(-a.d.y(), a.d.x());
    // Picks the side that counts as plus. On a horizontal axis n points to +y whichever way the
    // arrow runs; on a slanted one it points towards -y. From (0, 0) to (3, 4), d is (0.6, 0.8)
    // and n is (0.8, -0.6).
    bool plusRight;
    if (dy == 0)
        plusRight = dx > 0;
    else
        plusRight = dx < 0;
    a.n = plusRight ? right : -right;
}

QPointF HeadPoint(const TArrow& a, QPointF ab, int sign) {
    return a.Back(ab.x(), sign * ab.y());
}

// Head from plus base through the tip to minus base, as outline vertices.
void AppendHead(const TArrow& a, TOutline& out, size_t skipBase = 0) {
    if (a.roundedHead) {
        // Both sides go into a single run, so the curve passes round the tip without a break.
        std::vector<QPointF> pts = a.roundedPlus;
        pts.insert(pts.end(), a.roundedMinus.begin(), a.roundedMinus.end());
        TVertex first{pts[0], 0, int(pts.size())};
        out.push_back(first);
        for (size_t i = 1; i < pts.size(); ++i)
            out.push_back(TVertex{pts[i], 0, 0});
        return;
    }
    for (size_t i = skipBase; i < a.head.size(); ++i)
        out.push_back({HeadPoint(a, a.head[i], +1)});
    out.push_back({a.T});
    // The test happens before the decrement, so the unsigned index stops at the base without
    // wrapping. Two head points give plus 0, plus 1, tip, minus 1, minus 0.
    for (size_t i = a.head.size(); i-- > skipBase;)
        out.push_back({HeadPoint(a, a.head[i], -1)});
}

// Point on the shaft edge from e to b at distance x (pixels) forward of S along the axis.
QPointF OnEdge(const TArrow& a, QPointF e, QPointF b, double x) {
    const double se = QPointF::dotProduct(e - a.S, a.d), sb = QPointF::dotProduct(b - a.S, a.d);
    if (sb == se)
        return e;
    const double lambda = (x - se) / (sb - se);
    return e + lambda * (b - e);
}

// The arrow is taken by value because a separate ball moves its S and len. The head list must hold
// at least one point, as its first entry ends the shaft.
void BuildArrow(QPainterPath& path, bool asLines, TArrow a, const TIEVArrowFrame& f) {
    const bool dashed = f.DashOption > 0;
    const double u = a.u;
    const double gap = f.Dash.ArrowDashGap, dashLen = f.Dash.ArrowDashLength;
    // Short form: the head alone, at full size.
    if (a.H >= 0 && a.H > a.len) {
        TOutline out;
        AppendHead(a, out);
        EmitOutline(path, asLines, out);
        return;
    }
    const double R = u * std::sqrt(a.ballC * a.ballC + a.ballT * a.ballT);
    bool arcBall = false;
    if (a.ball) {
        const bool separate = dashed || a.ballSeparate;
        // A ball joined to the shaft needs room for itself and the head; if there is too little,
        // it is dropped and the ordinary tail is drawn.
        if (!separate) {
            const double need = a.H >= 0 ? 2 * R + a.H : 2 * R + a.Hbase + gap * u;
            arcBall = a.len > need;
        } else {
            const double need = a.ballSeparate && !dashed
                                    ? u * (11 * a.k + 2 * a.ballC + 2 + gap)
                                    : 2 * R + (a.H >= 0 ? a.H : a.Hbase) + gap * u;
            if (a.len > need) {
                // The circle touches S from inside the arrow, and the shaft then starts behind it
                // at a new S.
                path.addEllipse(a.Fwd(R, 0), R, R);
                // Dashes leave a gap after the ball, while a rounded head makes the shaft overlap
                // it by half a unit. With u = 2, ballC 3.5 and ballT 1, 2R is 14.56: the shaft
                // moves by 15 pixels, or 14 when rounded.
                double m = dashed ? 2 * R + gap * u : (a.roundedHead ? 2 * R - 0.5 * u : 2 * R);
                m = std::round(m);
                const QPointF s2 = a.S + m * a.d;
                a.S = s2;
                a.len = std::max(a.len - m, 0.0);
            }
        }
    }
    // Shaft start points (plus, minus) and the tail outline before the head.
    QPointF ePlus, eMinus;
    TOutline tailVerts; // emitted before the head, plus side first
    TOutline tailAfter; // emitted after the head (minus side)
    if (arcBall) {
        ePlus = a.Fwd(R + a.ballC * u, a.ballT * u);
        eMinus = a.Fwd(R + a.ballC * u, -a.ballT * u);
    } else if (dashed && a.tail == tlNotch) {
        // Dashes start from the two tail corners; the notch point is left out.
        ePlus = a.Fwd(0, a.tailHalf);
        eMinus = a.Fwd(0, -a.tailHalf);
        tailVerts.push_back({ePlus, a.tailRadius});
        tailAfter.push_back({eMinus, a.tailRadius});
    } else if (a.tail == tlPoint) {
        // Both shaft edges start in one point, so the shaft widens from nothing towards the head.
        ePlus = eMinus = a.S;
        tailVerts.push_back({a.S});
    } else {
        ePlus = a.Fwd(0, a.tailHalf);
        eMinus = a.Fwd(0, -a.tailHalf);
        // The notch point opens the outline, and the closing edge from the minus corner returns to
        // it, which cuts the V into the tail.
        if (a.tail == tlNotch)
            tailVerts.push_back({a.Fwd(a.notchDepth, 0), a.notchRadius});
        tailVerts.push_back({ePlus, a.tailRadius});
        tailAfter.push_back({eMinus, a.tailRadius});
    }
    const QPointF bPlus = HeadPoint(a, a.head[0], +1), bMinus = HeadPoint(a, a.head[0], -1);

    if (!dashed) {
        if (arcBall) {
            // Shaft from E+ into the head and back to E-, then the major arc of the ball round
            // the back through S to E+.
            TOutline full;
            full.push_back({ePlus});
            AppendHead(a, full);
            full.push_back({eMinus});
            QPainterPath whole;
            EmitOpen(whole, asLines, full);
            const QPointF c = a.Fwd(R, 0);
            double sweep = NormaliseSweep((AngleOf(ePlus - c) - AngleOf(eMinus - c)) * 180.0 /
                                          std::numbers::pi);
            // The short way between the edges runs across the front of the ball, inside the shaft;
            // its complement goes round the back. With ballC 2.75 and ballT 1 the short sweep is
            // about 40 degrees, so 320 are drawn in the other sense.
            sweep = sweep > 0 ? sweep - 360 : sweep + 360;
            AddArc(whole, c, R, eMinus, sweep);
            whole.closeSubpath();
            path.addPath(whole);
            return;
        }
        TOutline out = tailVerts;
        AppendHead(a, out);
        out.insert(out.end(), tailAfter.begin(), tailAfter.end());
        EmitOutline(path, asLines, out);
        return;
    }

    // Dashed shaft: dashes between the two shaft edges, then the last piece with the head.
    const double sBase = QPointF::dotProduct(bPlus - a.S, a.d);
    // The length available for dashes, in pixels, while p and q below count in units of u.
    const double D = std::max(sBase, 1.0);
    double p = arcBall ? (R + a.ballC * u) / u : 0.0;
    // p is where the next dash starts and q how long it is. With length 4 and gap 2, option 3
    // gives 0-4, 6-8, 10-14, and option 4 gives 0-4, 6-8, 10-12, 14-18. Option 2 uses the gap as
    // the length throughout.
    double q = f.DashOption == 2 ? gap : dashLen;
    int count = 0;
    const int option = f.DashOption > 4 ? 1 : f.DashOption;
    // A dash of no length is not drawn, and the count bounds the loop for extreme proportions.
    if (u > 0 && q > 0) {
        // A dash has to end more than a quarter pixel before the head base; otherwise it becomes
        // part of the last piece.
        while (D - 0.25 > u * (p + q) && count < 100000) {
            TOutline dash{{OnEdge(a, ePlus, bPlus, u * p), a.dashRadius},
                          {OnEdge(a, ePlus, bPlus, u * (p + q)), a.dashRadius},
                          {OnEdge(a, eMinus, bMinus, u * (p + q)), a.dashRadius},
                          {OnEdge(a, eMinus, bMinus, u * p), a.dashRadius}};
            EmitOutline(path, asLines, dash);
            p += q + gap;
            ++count;
            if (option == 3)
                q = (count % 2 == 1) ? gap : dashLen;
            else if (option == 4)
                q = (count % 3 == 0) ? dashLen : gap;
        }
    }
    TOutline last;
    // When the next dash would start at or past the head base, the head stands alone.
    if (D > u * p) {
        last.push_back({OnEdge(a, ePlus, bPlus, u * p), a.finalRadius});
        AppendHead(a, last);
        last.push_back({OnEdge(a, eMinus, bMinus, u * p), a.finalRadius});
    } else {
        AppendHead(a, last);
    }
    EmitOutline(path, asLines, last);
}

// The percentage is the share of a that remains: Keep(0, 10, 30) is 7.
QPointF Keep(QPointF a, QPointF b, double percent) {
    return a + (1 - percent / 100.0) * (b - a);
}

// The rounded head of the straight-barbed builders: 8 spline points.
void RoundHead(TArrow& a) {
    // Needs the frame and two head points, base and wing. The spline points lie 70 percent of the
    // way from base to wing, then 10 and 90 percent from wing to tip, so the curve passes wing and
    // tip without touching their corners.
    const QPointF bp = HeadPoint(a, a.head[0], +1), wp = HeadPoint(a, a.head[1], +1);
    const QPointF bm = HeadPoint(a, a.head[0], -1), wm = HeadPoint(a, a.head[1], -1);
    a.roundedHead = true;
    a.roundedPlus = {bp, Keep(bp, wp, 30), Keep(wp, a.T, 90), Keep(wp, a.T, 10)};
    a.roundedMinus = {Keep(wm, a.T, 10), Keep(wm, a.T, 90), Keep(bm, wm, 30), bm};
}

// Has to come before any head or tail point is computed, since those are measured in this frame.
TArrow Start(const TIEVArrowFrame& f, double u, double k) {
    TArrow a;
    SetFrame(a, f.S, f.T);
    a.u = u;
    a.k = k;
    return a;
}

} // namespace

void BuildTaperedArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f, bool swept,
                           bool rounded, bool tailBall, bool outlined) {
    const double h = f.HalfWidth, u = h, k = ArrowSizeScale(f.Step);
    TArrow a = Start(f, u, k);
    // Swept wings sit behind the head base. With half width 2 and step 5, k is 1.2: the base lies
    // 27.36 pixels from the tip, the wings 31.2 back and 13.2 across.
    a.head = swept ? std::vector<QPointF>{{11.4 * k * u, 2.5 * u}, {13 * k * u, 5.5 * k * u}}
                   : std::vector<QPointF>{{12 * k * u, 2.5 * u}, {12 * k * u, 5.5 * k * u}};
    a.H = a.Hbase = swept ? 11.4 * k * u : 12 * k * u;
    a.ball = tailBall;
    a.ballC = 2.75;
    a.ballT = 0.1;
    const bool dashed = f.DashOption > 0;
    if (dashed) {
        // The first flag that applies decides the tail width; with none of them the tail stays a
        // point.
        const double half = tailBall ? 0.15 * u : rounded ? 0.1 * u : outlined ? 0.01 * u : 0.0;
        if (half > 0) {
            a.tail = tlCorners;
            a.tailHalf = half;
        }
    } else if (rounded) {
        a.tail = tlCorners;
        a.tailHalf = 0.12 * u;
        // Two pixels come off the half width, with 1 as the least: a half width of 5 gives a
        // radius of 2.
        a.tailRadius = std::max(h - 2, 1.0) / 1.5;
    } else if (outlined && !tailBall) {
        a.tail = tlCorners;
        a.tailHalf = 0.01 * u;
    }
    if (rounded) {
        RoundHead(a);
        a.dashRadius = a.finalRadius = std::max(h - 2, 1.0) / 1.5;
        if (dashed)
            a.dashRadius = std::max(u - 2, 1.0) / 1.5;
    }
    BuildArrow(path, asLines, a, f);
}

void BuildShaftArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f, bool swept,
                         bool flaredTail, bool rounded, bool tailBall, int32_t widthKind) {
    const double h = f.HalfWidth;
    // The wide kinds double the unit, which also doubles the shaft; their smaller scales keep the
    // head in proportion.
    const double u = widthKind == 0 ? h : 2 * h;
    const double k = widthKind == 0   ? ArrowSizeScale(f.Step)
                     : widthKind == 1 ? WideArrowSizeScale(f.Step)
                                      : WideSweptArrowSizeScale(f.Step);
    TArrow a = Start(f, u, k);
    const double base = swept ? 9.6 * k * u : 12 * k * u;
    // The base lies one unit off the axis, the same as a plain tail, so that shaft has parallel
    // edges; a flared tail of three units narrows towards the head.
    a.head = {{base, u}, {12 * k * u, 5.05 * k * u}};
    a.H = a.Hbase = base;
    a.tail = tlCorners;
    a.tailHalf = flaredTail ? 3 * u : u;
    if (widthKind == 0 && !flaredTail)
        a.tailRadius = 2 * u / 3; // modes 3 and 4 always round their tail corners
    // Replaces the radius set just above; the wide kinds keep sharp tail corners even when
    // rounded.
    if (rounded && widthKind == 0)
        a.tailRadius = flaredTail ? 2 * u : 2 * u / 3;
    a.ball = tailBall;
    a.ballC = widthKind == 0 ? (flaredTail ? 4.5 : 2.75) : 1.65;
    a.ballT = flaredTail ? 3 : 1;
    if (widthKind == 0 && !flaredTail)
        a.dashRadius = std::max(u - 2, 1.0) / 1.5;
    if (rounded) {
        RoundHead(a);
        a.dashRadius = std::max(u - 2, 1.0) / 1.5;
        a.finalRadius = std::max(h - 2, 1.0) / 1.5;
    }
    BuildArrow(path, asLines, a, f);
}

void BuildDoubleBarbArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f,
                              bool rounded, bool tailBall) {
    const double h = f.HalfWidth, u = h, k = ArrowSizeScale(f.Step);
    TArrow a = Start(f, u, k);
    const QPointF iAB =
        rounded ? QPointF(10.2 * k * u, 3.9 * k * u) : QPointF(11.81 * k * u, 3.9 * k * u);
    // N: where the shaft edge (offset u) meets the line through I and J = [6ku, ku].
    auto notchAB = [&](int sign) {
        const QPointF i = HeadPoint(a, iAB, sign), j = a.Back(6 * k * u, sign * k * u);
        // Two points on the shaft edge, from tail to tip, offset by one unit to the side asked
        // for.
        const QPointF e1 = a.Fwd(0, sign * u), e2 = a.Back(0, sign * u);
        QPointF hit;
        IntersectLines(e1.x(), e1.y(), e2.x(), e2.y(), i.x(), i.y(), j.x(), j.y(), hit);
        return hit;
    };
    const QPointF nPlus = notchAB(+1), nMinus = notchAB(-1);
    // Head points in (back, across) form for the mirror, N from its computed position.
    const double nBack = QPointF::dotProduct(a.T - nPlus, a.d);
    a.head = {{nBack, u}, iAB, {11 * k * u, 5.5 * k * u}};
    // There is no head-only form here, so the room for a ball is worked out from the head base
    // plus one gap.
    a.H = -1;
    a.Hbase = 6 * k * u;
    a.tail = tlCorners;
    a.tailHalf = u;
    a.ball = tailBall;
    a.ballC = 2.75;
    a.ballT = 1;
    if (rounded) {
        a.tailRadius = 2 * u / 3;
        a.dashRadius = std::max(u - 2, 1.0) / 1.5;
        a.finalRadius = std::max(h - 2, 1.0) / 1.5;
        const QPointF ip = HeadPoint(a, iAB, +1), im = HeadPoint(a, iAB, -1);
        const QPointF wp = a.Back(11 * k * u, 5.5 * k * u), wm = a.Back(11 * k * u, -5.5 * k * u);
        a.roundedHead = true;
        // Both lists meet at the tip, and their percentages are set separately for each side: a
        // change to one does not carry over to the other.
        a.roundedPlus = {nPlus,
                         Keep(nPlus, ip, 7),
                         Keep(wp, ip, 40),
                         Keep(ip, wp, 40),
                         Keep(a.T, wp, 5),
                         Keep(wp, a.T, 12)};
        a.roundedMinus = {Keep(wm, a.T, 12), Keep(a.T, wm, 5),    Keep(im, wm, 50),
                          Keep(wm, im, 20),  Keep(nMinus, im, 8), nMinus};
    }
    BuildArrow(path, asLines, a, f);
}

void BuildSwallowtailArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f,
                               bool deepTail, bool rounded, bool tailBall, bool noNotch) {
    const double h = f.HalfWidth, u = h, k = ArrowSizeScale(f.Step);
    TArrow a = Start(f, u, k);
    a.head = {{9.6 * k * u, u / 6}, {12 * k * u, 5.05 * k * u}};
    // Slightly more than the head base, so the head-only form takes over while a short piece of
    // shaft would still fit.
    a.H = 11 * k * u;
    a.Hbase = 9.6 * k * u;
    a.tail = tlNotch;
    a.tailHalf = deepTail ? 8 * u : 3 * u;
    // The unit, limited to a twelfth of the shaft and never below 1, so that short arrows get a
    // shallower notch. With u = 4 and a shaft of 24, q is 2 and the notch 6 deep, or 12 for the
    // deep tail.
    const double q = std::max(std::min(u, std::max(a.len - 9.6 * k * u, 1.0) / 12), 1.0);
    a.notchDepth = deepTail ? 3 * (q + 2) : 3 * q;
    // A depth of 0 puts the notch point on the line between the tail corners, which leaves a flat
    // end.
    if (noNotch && !tailBall)
        a.notchDepth = 0;
    a.ball = tailBall;
    a.ballSeparate = true;
    a.ballC = deepTail ? 8.0 : 3.5;
    a.ballT = 1;
    if (rounded) {
        a.tailRadius = a.notchRadius = std::max(h - 2, 1.0) * (deepTail ? 3 : 1.25);
        a.dashRadius = std::max(u - 2, 1.0) / 1.5;
        a.finalRadius = std::max(h - 2, 1.0) / 1.5;
        RoundHead(a);
    }
    BuildArrow(path, asLines, a, f);
}

void BuildArrowModePath(QPainterPath& path, bool asLines, int32_t mode, const TIEVArrowFrame& f,
                        bool rounded, bool tailBall, bool outlined, bool noNotch) {
    // Modes out of range take the nearest valid one: 0 draws mode 1 and 12 draws mode 10, which is
    // the default branch.
    switch (std::clamp(mode, 1, 10)) {
    case 1:
        return BuildTaperedArrowPath(path, asLines, f, true, rounded, tailBall, outlined);
    case 2:
        return BuildTaperedArrowPath(path, asLines, f, false, rounded, tailBall, outlined);
    case 3:
        return BuildShaftArrowPath(path, asLines, f, true, false, rounded, tailBall, 0);
    case 4:
        return BuildShaftArrowPath(path, asLines, f, false, false, rounded, tailBall, 0);
    case 5:
        return BuildShaftArrowPath(path, asLines, f, false, true, rounded, tailBall, 0);
    case 6:
        return BuildDoubleBarbArrowPath(path, asLines, f, rounded, tailBall);
    case 7:
        return BuildSwallowtailArrowPath(path, asLines, f, false, rounded, tailBall, noNotch);
    case 8:
        return BuildSwallowtailArrowPath(path, asLines, f, true, rounded, tailBall, noNotch);
    case 9:
        return BuildShaftArrowPath(path, asLines, f, true, false, rounded, tailBall, 2);
    default:
        return BuildShaftArrowPath(path, asLines, f, false, false, rounded, tailBall, 1);
    }
}

} // namespace orbipix
