// The shape primitives of the object drawing on a QPainter: rectangles, rounded rectangles,
// ellipses, polygons, polylines and Bezier chains with arrow or dot ends, marker strokes and
// straight lines, each with an optional outline (the figure's stroke silhouette bordered in a
// second colour). Also the pen metrics they share and a few unit and geometry helpers.
// Conventions: colours are drawn opaque; a pen wider than one pixel gets round ends; dash
// options 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, anything else solid.
#pragma once

#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>

#include "imaging/container/iedefs.h"

class QPainter;

namespace orbipix {

int32_t PointsToFontHeight(int32_t points, int32_t pixelsPerInch = 96);
int32_t FontHeightToPoints(int32_t height, int32_t pixelsPerInch = 96);
// The colour resolved (system colours too), alpha 255.
QColor ColorToGPColor(TColor color);
// Subtracts dx and dy from every point.
void OffsetPointArray(std::vector<QPoint>& points, int32_t dx, int32_t dy);
// Where the ray from the centre of the ellipse inscribed in the box towards the target meets
// the ellipse (a side of length 0 counts as 0.1).
QPointF EllipsePointToward(double tx, double ty, double left, double top, double right,
                           double bottom);
// The rectangle inscribed in the ellipse along its diagonals.
void GetEllipseInnerRect(double left, double top, double right, double bottom, QPointF& topLeft,
                         QPointF& bottomRight);
// Direction of a line in 0 .. 2 pi.
double LineAngle(double x1, double y1, double x2, double y2);

// What the outline and arrow metrics read of the layer: the drawing's DPI scale and whether
// the outline colour is a shade of the pen colour.
struct TIEVDrawScale {
    double DpiDrawScale = 1.0;
    bool OutlineIsShade = false;
};

double GetOutlinePenWidthFactor(int32_t outlineWidth, const TIEVDrawScale& ds);
// The dash array (in pen widths) of a dash option; empty for solid.
std::vector<qreal> GPPenDashPattern(int32_t dashOption, int32_t penWidth, bool outlined);

struct TIEVArrowCapMetrics {
    float Height = 0; // along the line, in pen widths
    float Width = 0;  // across
    float MiddleInset = 0;
    float DotRadius = 0;
};
TIEVArrowCapMetrics GetArrowCapMetrics(int32_t penWidth, double scale, const TIEVDrawScale& ds);

// Line-end cap kinds: 0 none, 1 arrow, 2 arrow without inset, 3 dot.
enum TIEVCapKind : int32_t { ckNone = 0, ckArrow = 1, ckArrowFlat = 2, ckDot = 3 };

// An optional outline: Width 0 none. In the mask pass (Mask set) the border takes the figure's
// own colour, so that the mask covers it too.
struct TIEVOutline {
    int32_t Width = 0;
    QColor Color = Qt::white;
    bool Mask = false;
    double Scale = 1.0;
};

// Pen of the primitives.
struct TIEVPen {
    QColor Color = Qt::black;
    double Width = 1;
    int32_t DashOption = 0;
};

// The silhouette of a stroked path (flat ends; round ends added where no cap is given and the
// pen is wider than one pixel) with the arrow or dot caps at its two ends. The end directions
// come from the path's first and last elements.
QPainterPath StrokeSilhouette(const QPainterPath& path, const TIEVPen& pen, Qt::PenJoinStyle join,
                              TIEVCapKind startCap, TIEVCapKind endCap,
                              const TIEVArrowCapMetrics& caps, bool dashOutlined);
// Fills the silhouette in the pen colour, bordered first by the outline when it has a width.
void FillSilhouette(QPainter& painter, const QPainterPath& silhouette, const QColor& fill,
                    const TIEVOutline& outline, const TIEVDrawScale& ds);

void GPDrawRectangle(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEVPen& pen, const QColor& brush, bool antialias);
void GPDrawEllipse(QPainter& p, double x1, double y1, double x2, double y2, const TIEVPen& pen,
                   const QColor& brush, bool antialias);
// Ellipse frame with dash pattern and outline.
void GPDrawEllipseOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                           const TIEVPen& pen, const TIEVOutline& outline, const TIEVDrawScale& ds,
                           bool antialias);
// Radii at least 1 and at most the rectangle's width and height.
QPainterPath RoundRectanglePath(double x1, double y1, double x2, double y2, double rx, double ry);
void GPDrawRoundRectangle(QPainter& p, double x1, double y1, double x2, double y2, double rx,
                          double ry, const TIEVPen& pen, const QColor& brush, bool antialias);
void GPDrawRoundRectangleOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                                  double rx, double ry, const TIEVPen& pen,
                                  const TIEVOutline& outline, const TIEVDrawScale& ds,
                                  bool antialias);
void GPDrawRectangleOutlined(QPainter& p, double x1, double y1, double x2, double y2,
                             const TIEVPen& pen, const TIEVOutline& outline,
                             const TIEVDrawScale& ds, bool antialias);
void GPFillPolygon(QPainter& p, const std::vector<QPointF>& points, const QColor& brush,
                   bool antialias);
void GPDrawPolygonFilled(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                         const QColor& brush, bool antialias);
void GPDrawPolygonOutlined(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                           const TIEVOutline& outline, const TIEVDrawScale& ds, bool antialias);
// Open polyline (round joins; round caps above width 1); fewer than 2 points draw nothing.
void GPDrawPolyline(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                    const TIEVOutline& outline, const TIEVDrawScale& ds, bool antialias);
// Polyline (bezier clear, 2 points or more) or Bezier chain (bezier set, 4 points or more)
// with line-end caps, dash pattern and outline.
void GPDrawPolylineWithCaps(QPainter& p, const std::vector<QPointF>& points, bool bezier,
                            const TIEVPen& pen, TIEVCapKind startCap, TIEVCapKind endCap,
                            double scale, const TIEVOutline& outline, const TIEVDrawScale& ds,
                            bool antialias);
void GPDrawLineWithCaps(QPainter& p, QPointF a, QPointF b, const TIEVPen& pen, TIEVCapKind startCap,
                        TIEVCapKind endCap, double scale, const TIEVOutline& outline,
                        const TIEVDrawScale& ds, bool antialias);
void GPDrawBezierWithCaps(QPainter& p, QPointF a, QPointF c1, QPointF c2, QPointF b,
                          const TIEVPen& pen, TIEVCapKind startCap, TIEVCapKind endCap,
                          double scale, const TIEVOutline& outline, const TIEVDrawScale& ds,
                          bool antialias);
// Highlighter polyline: with marker set, square caps above width 1, bevel joins and, above
// width 3 (3 x scale from scale 2), a nib flattened to a third across; else round; solid.
void GPDrawMarkerStroke(QPainter& p, const std::vector<QPointF>& points, const TIEVPen& pen,
                        bool marker, double scale, bool antialias);
// Straight line, flat caps; the far end pulled in by a pixel where it lies beyond the start,
// except for an even pen width.
void GPDrawStraightLine(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TIEVPen& pen, const TIEVOutline& outline, const TIEVDrawScale& ds,
                        bool antialias);

} // namespace orbipix
