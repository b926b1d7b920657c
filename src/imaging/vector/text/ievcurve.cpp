/*
 * Bends a path laid out along a straight horizontal axis so that it follows a cubic curve.
 * TIEVCurve turns control points into polynomial coefficients, and measuring a segment fills a
 * table of running lengths that WarpPoints uses to turn distance into a curve parameter. The table
 * holds one segment at a time, so MeasureSegment must run for a segment before that segment is
 * warped. BuildArrowAlongCurvePath goes through the whole sequence for a single cubic, flattening
 * the shape before bending it.
 */
#include "imaging/vector/text/ievcurve.h"

#include <algorithm>
#include <cmath>

namespace orbipix {

namespace {

QPointF ToF(float x, float y) {
    return QPointF(double(x), double(y));
}

float Len(QPointF p) {
    return float(std::sqrt(p.x() * p.x() + p.y() * p.y()));
}

// Subdivisions per curve are capped: a curve from hostile coordinates stays affordable.
constexpr int kMaxSubdivisions = 4096;

} // namespace

TIEVCurve::TIEVCurve(const TCurvePoints& points) {
    for (const TCurvePoint& cp : points) {
        if (entries_.size() >= 4) {
            // Consecutive segments join smoothly: the reflected control through the joint.
            const QPointF last = entries_.back(), prev = entries_[entries_.size() - 2];
            // With a joint at (10, 0) and the control before it at (8, 3), the added control is
            // (12, -3), which keeps the tangent continuous.
            entries_.push_back(2 * last - prev);
        }
        entries_.push_back(ToF(cp.X, cp.Y));
        entries_.push_back(ToF(cp.XTo, cp.YTo));
    }
    for (int s = 0; s < SegmentCount(); ++s) {
        // Neighbouring segments share their joint, so segment s starts at entry 3s.
        const size_t i = size_t(s) * 3;
        // A segment short of points becomes a constant at its start, with length 0. Storing it
        // anyway keeps coefficient indices equal to segment numbers.
        if (i + 3 >= entries_.size()) {
            coeffs_.push_back({{}, {}, {}, entries_[i]});
            continue;
        }
        const QPointF p0 = entries_[i], c1 = entries_[i + 1], c2 = entries_[i + 2],
                      p3 = entries_[i + 3];
        // Power form of the cubic, highest degree first: at t = 0 only p0 is left, and at t = 1
        // the four terms add up to p3.
        coeffs_.push_back(
            {p3 - 3 * c2 + 3 * c1 - p0, 3 * c2 - 6 * c1 + 3 * p0, 3 * c1 - 3 * p0, p0});
    }
}

QPointF TIEVCurve::Evaluate(int segment, float t) const {
    if (segment < 0 || segment >= int(coeffs_.size()))
        return {};
    const Coefficients& k = coeffs_[size_t(segment)];
    const double d = t;
    return ((k.A * d + k.B) * d + k.C) * d + k.D;
}

QPointF TIEVCurve::Derivative(int segment, float t) const {
    if (segment < 0 || segment >= int(coeffs_.size()))
        return {};
    const Coefficients& k = coeffs_[size_t(segment)];
    const double d = t;
    return 3 * k.A * d * d + 2 * k.B * d + k.C;
}

// Approximates arc length by summing chords between evenly spaced parameters. The first sample is
// 0 and the last is the segment's total length.
void TIEVCurve::MeasureSegment(int segment) {
    samples_.clear();
    float running = 0;
    QPointF previous = Evaluate(segment, 0);
    for (int i = 0; i < kSamples; ++i) {
        const QPointF current = Evaluate(segment, float(i) / float(kSamples - 1));
        running += Len(current - previous);
        samples_.push_back(running);
        previous = current;
    }
}

// Leaves samples_ holding the last segment's table, whichever segment is warped next.
void TIEVCurve::MeasureCurve() {
    segmentLengths_.clear();
    for (int s = 0; s < SegmentCount(); ++s) {
        MeasureSegment(s);
        segmentLengths_.push_back(samples_.back());
    }
}

// Maps a fraction of the arc length to a parameter by interpolating in the current table. With
// samples 0, 2, 6 and f = 0.5, the target 3 lies a quarter of the way from 2 to 6, giving (1 +
// 0.25) / 2 = 0.625.
float TIEVCurve::ArcLengthToParameter(float f) const {
    const int n = int(samples_.size());
    if (n <= 0)
        return f;
    const float target = f * samples_[size_t(n - 1)];
    int j = 0;
    while (j + 1 < n && samples_[size_t(j + 1)] < target)
        ++j;
    const float sj = samples_[size_t(j)];
    if (sj == target)
        return float(j) / float(n - 1);
    // Requiring a larger next sample avoids dividing by zero where the curve stands still. Targets
    // past the end fall through and return f, which WarpPoints clamps to 1.
    if (j < n - 1 && samples_[size_t(j + 1)] > sj)
        return (float(j) + (target - sj) / (samples_[size_t(j + 1)] - sj)) / float(n - 1);
    return f;
}

// Reads x as distance along the segment, ls being its length, and y as offset along the normal.
// Only element positions move, so the path keeps its structure.
void TIEVCurve::WarpPoints(QPainterPath& path, int segment, float ls) const {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const float f = ls > 0 ? float(e.x) / ls : 0.0f;
        const float t = std::clamp(ArcLengthToParameter(f), 0.0f, 1.0f);
        const QPointF q = Evaluate(segment, t), v = Derivative(segment, t);
        const float len = Len(v);
        // A zero derivative, as at t = 0 when the first control equals the start, has no
        // direction, so the point lands on the curve itself.
        const QPointF normal = len > 0 ? QPointF(-v.y() / len, v.x() / len) : QPointF();
        const QPointF moved = q + float(e.y) * normal;
        path.setElementPositionAt(i, moved.x(), moved.y());
    }
}

QPainterPath IEVFlattenPath(const QPainterPath& path, double tolerance) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    // Keeps the division below away from zero and the square root away from negative values.
    tolerance = std::max(tolerance, 1e-6);
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.moveTo(e);
            current = e;
        } else if (e.isLineTo()) {
            out.lineTo(e);
            current = e;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c1 = e, c2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
            // Wang's bound on the subdivisions for a cubic within the tolerance.
            const QPointF d1 = current - 2 * c1 + c2, d2 = c1 - 2 * c2 + p3;
            const double m = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
            const double want = std::ceil(std::sqrt(0.75 * m / tolerance));
            // Clamping before the cast keeps huge values within int range, and NaN or infinity
            // takes the cap. At tolerance 0.001, m = 12 gives sqrt(9000), rounded up to 95 pieces.
            const int n = std::isfinite(want) ? int(std::clamp(want, 1.0, double(kMaxSubdivisions)))
                                              : kMaxSubdivisions;
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                out.lineTo(u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 +
                           t * t * t * p3);
            }
            current = p3;
            // Skips the curve's two remaining elements, already read as c2 and p3.
            i += 2;
        }
    }
    return out;
}

// Returns nullopt for a non-finite length or width, or for modes 1 to 10 without a builder. A
// builder that reports false, or a mode not handled here, yields an empty path instead.
std::optional<QPainterPath> BuildArrowAlongCurvePath(int mode, int sizeStep, int dashOption,
                                                     double halfWidth, QPoint p0, QPoint c1,
                                                     QPoint c2, QPoint p3, bool rounded,
                                                     bool tailBall, bool noNotch, bool outlined,
                                                     const TIEVStraightArrowBuilder& builder) {
    TIEVCurve curve({{float(p0.x()), float(p0.y()), float(c1.x()), float(c1.y())},
                     {float(c2.x()), float(c2.y()), float(p3.x()), float(p3.y())}});
    curve.MeasureCurve();
    const float length = curve.SegmentLengths().empty() ? 0.0f : curve.SegmentLengths()[0];
    if (!std::isfinite(length) || !std::isfinite(halfWidth))
        return std::nullopt;
    const double lr = std::nearbyint(double(length));
    // Rounded or ball tails start at x = 1, or at 0 when the curve is shorter than 1.
    const double tx = (rounded || tailBall) ? std::floor(std::min(double(length), 1.0)) : 0.0;
    QPainterPath straight;
    if (mode >= 1 && mode <= 10) {
        QPainterPath shape;
        if (builder && builder(shape, mode, sizeStep, dashOption, halfWidth, QPointF(tx, 0),
                               QPointF(lr, 0), rounded, tailBall, noNotch, outlined))
            straight = IEVFlattenPath(shape, 0.001);
        else if (!builder)
            return std::nullopt;
    } else if (mode == 100) {
        const double r = std::nearbyint(halfWidth);
        straight.moveTo(tx, r);
        straight.lineTo(lr, r);
    }
    // The table must describe segment 0 here, since WarpPoints reads it without checking which
    // segment it belongs to.
    curve.MeasureSegment(0);
    curve.WarpPoints(straight, 0, length);
    // Bending can fold the outline over itself; under the winding rule, overlaps running the same
    // way stay filled, where odd-even would leave holes.
    straight.setFillRule(Qt::WindingFill);
    return straight;
}

} // namespace orbipix
