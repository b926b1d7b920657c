// Cubic Bezier curves of line objects: arc-length tables, and laying a shape built on a straight
// horizontal base line onto a curve (curved arrows, the band of a text line, glyph outlines).
// Plain values, no shared state; float arithmetic as the stored curves use.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPainterPath>
#include <QPoint>
#include <QPointF>

namespace orbipix {

// The first curve point is the start (X, Y) with its outgoing control (XTo, YTo); every further
// one is an incoming control (X, Y) and the point it leads to (XTo, YTo).
struct TCurvePoint {
    float X = 0;
    float Y = 0;
    float XTo = 0;
    float YTo = 0;
};
using TCurvePoints = std::vector<TCurvePoint>;

// A curve of one or more cubic segments with its power-form coefficients and length tables.
class TIEVCurve {
public:
    static constexpr int kSamples = 102; // entries of one segment's cumulative length table

    explicit TIEVCurve(const TCurvePoints& points);

    int SegmentCount() const { return int(entries_.size() / 3); }
    // Control points of segment s: entries 3s .. 3s + 3 (the last segment may lack its end).
    const std::vector<QPointF>& Entries() const { return entries_; }
    QPointF Evaluate(int segment, float t) const;
    QPointF Derivative(int segment, float t) const;

    // Fills the sample list with the cumulative lengths of segment s at t = i / 101.
    void MeasureSegment(int segment);
    // Fills the segment list with each segment's length (the sample list ends with the last's).
    void MeasureCurve();
    const std::vector<float>& Samples() const { return samples_; }
    const std::vector<float>& SegmentLengths() const { return segmentLengths_; }

    // The parameter at fraction f of the sample list's total length (f itself when there are no
    // samples or f lies beyond the table).
    float ArcLengthToParameter(float f) const;
    // Moves every point of the path: x is the distance along segment s (of length ls), y the
    // distance across, to the left of the curve's direction for y < 0 (y-down plane). Element
    // types are kept, so Bezier control points of an unflattened path are moved as points.
    void WarpPoints(QPainterPath& path, int segment, float ls) const;

private:
    struct Coefficients {
        QPointF A, B, C, D;
    };
    std::vector<QPointF> entries_;
    std::vector<Coefficients> coeffs_;
    std::vector<float> samples_;
    std::vector<float> segmentLengths_;
};

// The path with every curve replaced by lines no farther than tolerance from it (at least one
// line per curve; subdivisions are capped, so a huge curve costs a bounded amount).
QPainterPath IEVFlattenPath(const QPainterPath& path, double tolerance);

// Builds the straight arrow of line modes 1 to 10 from tail to tip (the line-end shape builders'
// job): every straight edge a degenerate Bezier. False when the mode has no shape.
using TIEVStraightArrowBuilder = std::function<bool(
    QPainterPath& path, int mode, int sizeStep, int dashOption, double halfWidth, QPointF tail,
    QPointF tip, bool rounded, bool tailBall, bool noNotch, bool outlined)>;

// The arrow of the given mode laid along the Bezier p0, c1, c2, p3, fill rule winding. Mode 100
// is the curve offset sideways by halfWidth rounded; modes 1 to 10 need the straight builder;
// other modes give an empty path. Nothing on an arithmetic fault.
std::optional<QPainterPath> BuildArrowAlongCurvePath(int mode, int sizeStep, int dashOption,
                                                     double halfWidth, QPoint p0, QPoint c1,
                                                     QPoint c2, QPoint p3, bool rounded,
                                                     bool tailBall, bool noNotch, bool outlined,
                                                     const TIEVStraightArrowBuilder& builder = {});

} // namespace orbipix
