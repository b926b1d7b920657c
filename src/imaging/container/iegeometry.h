// Geometry of points, lines, rectangles, polygons and curves in integer image coordinates, shared
// by the view's selections and the vector layer's drawing and hit testing. The tested point comes
// first, then the shape; rectangles include their edges. Distances are doubles; where the square
// of a coordinate difference could overflow, a large distance is reported instead.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QRect>

class QFont;

namespace orbipix {

// Square root for x > 0, else 0.
double IESqrt0(double x);
double IEPointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance to the infinite line through the two points (to the first point when they coincide).
double IEDistPointToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 99999 outside the segment's bounding box, else the distance to its line.
double IEDistPointToSegmentInBox(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);
// Distance to the segment; 1000000 when the point is too far to compute it safely.
double IEDistPointToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest segment distance over the points mapped by round((p - origin) * scale + offset);
// the closing segment counts when `closed`. 1000000 for no points.
double IEDistPointToPolyline(int32_t x, int32_t y, const QPoint* points, int32_t count,
                             int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY,
                             double scaleX, double scaleY, bool closed);
// Even-odd test against the polygon mapped as above (without rounding).
bool IEPointInPolygon(int32_t x, int32_t y, const QPoint* points, int32_t count, int32_t originX,
                      int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX,
                      double scaleY);
// 1, 0 or -1: the sign of (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1).
int32_t IEOrientation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
bool IEPointInTriangle(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t x3, int32_t y3);
// The rectangle as left, top, right, bottom (QRect's right() and bottom()), edges included.
bool IEPointInRect(int32_t x, int32_t y, const QRect& rect);
bool IEPointInRectAnyOrder(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The first rectangle by two corners in any order; true when they overlap or touch.
bool IERectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QRect& second);
// 2 when the second rectangle lies within the first, 1 when they partly overlap, else 0.
int32_t IERectRelation(const QRect& first, const QRect& second);
// Grows the rectangle to contain the point.
void IEExtendRect(QRect& rect, int32_t x, int32_t y);
// Moves (x, y) onto the horizontal, vertical or diagonal through the anchor nearest to it.
void IESnapLineAngle(int32_t anchorX, int32_t anchorY, int32_t& x, int32_t& y);
// Arc cosine for -1 <= c <= 1 (pi for -1), else 0.
double IEArcCos(double c);
// Angle in radians between the direction 1 -> 2 and the direction 2 -> 3; 0 when either has no
// length.
double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
float IELineAngleF(float x1, float y1, float x2, float y2, float x3, float y3);
// 1 bold, 2 italic, 4 underline, 8 strike-out; 0 for no font.
int32_t IELogFontToStyles(const QFont* font);
// `count` points of the cubic curve p0..p3 at t = i / count, i = 1..count (the last is p3).
void IEBezierPoints(QPoint p0, QPoint p1, QPoint p2, QPoint p3, int32_t count, QPoint* out);

} // namespace orbipix
