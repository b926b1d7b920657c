// Line objects by line mode: a plain line or curve with arrow or dot ends (0), text laid along
// the line (100), a bracket figure (200) and the filled arrow shapes (others, 1..10). Also the
// raster highlighter fills, freehand smoothing and the small line helpers they share.
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>

#include "imaging/vector/draw/ievdrawgeom.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/ievectrecord.h"

class QPainter;

namespace orbipix {

// The start and end cap kinds of a line's StartShape and EndShape.
void GetLineCapKinds(const TIEVObjectRecord& r, TIEVCapKind& startCap, TIEVCapKind& endCap);
// The dash values of the arrow shapes from the record's pen width, outline width and the DPI
// scale.
TIEVArrowDash ArrowDashValues(int32_t penWidth, int32_t outlineWidth, double dpiDrawScale);
// R = Q + (Q - P) x distance / |PQ| (Q when P = Q).
QPointF ExtendSegment(QPointF p, QPointF q, double distance);
// The shortest extent a polyline needs before it gets arrow ends.
int32_t GetMinArrowLineLength(int32_t penWidth, double scale);
// One corner-cutting round: every segment P, Q becomes (1 - r)P + rQ and rP + (1 - r)Q; the
// first and last points stay.
std::vector<QPointF> ChaikinStep(const std::vector<QPointF>& points, double ratio);
// clamp(iterations, 1, 10) rounds with ratio max(min(strength, 1), 0) x 0.4 + 0.05; fewer
// than 3 points are returned unchanged.
std::vector<QPointF> SmoothPolylinePoints(const std::vector<QPointF>& points, int32_t iterations,
                                          double strength);
// Marker fill of the rectangle (corners inclusive, clipped): 8-bit images take the colour's
// red byte, 24/32-bit ones AND each channel with the colour's.
void AndFillRect(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color);
// As AndFillRect, but where the mask (same size, 8-bit) lies below its highest value in the
// rectangle (less one) the inside colour is stored instead.
void AndFillRectByMask(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const QImage& mask, TColor inside, TColor outside);

// The bracket figure of a mode-200 line between p1 and p2 (types 0..7; others empty).
QPainterPath BuildBracketPath(int32_t type, double scale, QPointF p1, QPointF p2,
                              const std::function<int32_t(int32_t)>& dpiScale);

// The glyph outline of a line's text laid along the straight line or the curve from p1 to p2
// (c1, c2 its control points when curved) at the given scale; false when there is none.
using TIEVTextAlongLine =
    std::function<bool(const TIEVObjectRecord& r, QPointF p1, QPointF c1, QPointF c2, QPointF p2,
                       bool curved, double scale, QPainterPath& glyphs)>;
// An arrow shape of the line mode bent along the curve p1, c1, c2, p2.
using TIEVArrowAlongCurve =
    std::function<bool(const TIEVObjectRecord& r, int32_t mode, const TIEVArrowFrame& frame,
                       QPointF c1, QPointF c2, QPainterPath& shape)>;

// Where and how a line is drawn: coordinates are the drawing's (origin subtracted).
struct TIEVLineContext {
    QPainter* Painter = nullptr;
    QColor PenColor = Qt::black; // the canvas pen colour (a grey of the opacity in the mask pass)
    int32_t PenWidth = 1;        // zoomed
    double Scale = 1.0;          // zoom x quality factor
    bool MaskPass = false;
    QPoint Origin;                 // added back for LabelRect
    TIEVRect* LabelRect = nullptr; // widened by every end point, in layer coordinates
    TIEVDrawScale DrawScale;
    std::function<int32_t(int32_t)> DpiScale;            // unset: values unchanged
    std::function<QPointF(double x, double y)> ToTarget; // bitmap point -> drawing point
    TIEVTextAlongLine TextAlongLine;
    TIEVArrowAlongCurve ArrowAlongCurve;
};

// The control points of a curved line in bitmap pixels: the stored offsets from the start, or
// the points at one and two thirds of the line for a handle not in use.
void CurveHandlePoints(const TIEVObjectRecord& r, QPointF& c1, QPointF& c2);

// Line mode 0 (straight line or Bezier with caps), 100 (text along the line), 200 (bracket)
// and the arrow shapes; the ends are drawing coordinates.
void DrawStraightLine(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2);
void DrawLineText(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2);
void DrawBracketLine(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2);
void DrawShapedArrow(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2);
// The renderer of the record's line mode.
void DrawLineByMode(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2);

} // namespace orbipix
