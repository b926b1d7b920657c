// Plane geometry of the object drawing (distances, angles, points beside a line, intersections,
// rounded corners) and the builders of the filled arrow outlines of the arrow line modes: one
// closed path holding shaft, tail and head. Screen coordinates: x to the right, y downwards.
#pragma once

#include <QPainterPath>
#include <QPointF>

namespace orbipix {

// Square root of a positive value, else 0.
double SafeSqrt(double x);
double Distance(double x1, double y1, double x2, double y2);
float DistanceF(float x1, float y1, float x2, float y2);
// Direction of P1 -> P2 in degrees, 0 <= angle < 360, from +x towards +y.
double LineAngleDeg(double x1, double y1, double x2, double y2);
// P1 + along * (P2 - P1) + across * |P1P2| * n, n the unit normal to the left of P1 -> P2 on
// the screen when left is set, the right one otherwise. P1 = P2 gives P1.
QPointF PointBesideLine(bool left, float x1, float y1, float x2, float y2, double across,
                        double along);
double DistanceToLine(double px, double py, double ax, double ay, double bx, double by);
// 1,000,000 for a point more than 45000 pixels beyond an end of the segment.
double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by);
// Intersection of the lines P1P2 and P3P4 (see the source for the degenerate cases).
bool IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                    double y4, QPointF& point);
// One straight edge: a line, or (asLines clear) a cubic whose controls sit on its ends so that
// flattening splits it.
void AddEdge(QPainterPath& path, bool asLines, float x1, float y1, float x2, float y2);
// A fillet of the given radius at Q on the way R -> Q -> P; with leadIn a line from `from` to
// the fillet's start comes first. The fillet's ends are returned (both Q when nothing fits).
void AddRoundedCorner(QPainterPath& path, bool asLines, bool leadIn, QPointF from, QPointF r,
                      QPointF q, QPointF p, double radius, QPointF& start, QPointF& end);

double ArrowSizeScale(int32_t step);
double WideArrowSizeScale(int32_t step);
double WideSweptArrowSizeScale(int32_t step);

// The dash values the arrow builders read, in units of the arrow's unit width; the line
// drawing sets them from the pen before building (any positive pair works).
struct TIEVArrowDash {
    double ArrowDashGap = 2.0;
    double ArrowDashLength = 6.0;
};

// What every builder takes: tail S, tip T, half pen width h, size step, dash option (0 solid,
// 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, above 4 as 1) and the dash values.
struct TIEVArrowFrame {
    QPointF S;
    QPointF T;
    double HalfWidth = 0.5;
    int32_t Step = 5;
    int32_t DashOption = 0;
    TIEVArrowDash Dash;
};

void BuildTaperedArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f, bool swept,
                           bool rounded, bool tailBall, bool outlined);
// widthKind 0 (modes 3..5), 1 (mode 10), 2 (mode 9).
void BuildShaftArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f, bool swept,
                         bool flaredTail, bool rounded, bool tailBall, int32_t widthKind);
void BuildDoubleBarbArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f,
                              bool rounded, bool tailBall);
void BuildSwallowtailArrowPath(QPainterPath& path, bool asLines, const TIEVArrowFrame& f,
                               bool deepTail, bool rounded, bool tailBall, bool noNotch);

// The builder of an arrow line mode (clamped to 1..10) with its fixed arguments.
void BuildArrowModePath(QPainterPath& path, bool asLines, int32_t mode, const TIEVArrowFrame& f,
                        bool rounded, bool tailBall, bool outlined, bool noNotch);

} // namespace orbipix
