// The two measuring kinds: the ruler (a segment with tick marks or a length label in its unit)
// and the angle (a polyline through three points with an arc and a label in degrees). They draw
// on a painter at layer positions less an origin, and widen the object's label rectangle, in
// layer coordinates, by everything they draw. User-interface thread only (fonts).
#pragma once

#include <array>
#include <functional>

#include <QPainter>
#include <QPoint>
#include <QString>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

// A label rectangle that holds nothing yet; widening it by a point makes it that point.
constexpr TIEVRect kIEVNoRect{0, 0, -1, -1};
// Widens r (edges included) to hold (x, y).
void IEVWidenRect(TIEVRect& r, int32_t x, int32_t y);

// The measure unit's name ("pixels", "inches", ... "nanometers"); empty beyond the last.
QString IEVUnitName(uint8_t unit);

// How the measures show their numbers: the size of one image pixel in the ruler's unit (times
// the measure scale; 1 and 1 for pixels), and the fixed-point format.
struct TIEVMeasureStyle {
    double UnitX = 1.0;
    double UnitY = 1.0;
    int32_t FloatPrecision = 15;
    int32_t FloatDigits = 2;
};

// The unit sizes of a unit at the view's DPI and measure scale (the store's rule for its own
// measure unit, applied to any unit).
TIEVMeasureStyle IEVMeasureUnitSizes(uint8_t unit, int32_t dpiX, int32_t dpiY, double measureScale);

// The value as the measure labels write it: fixed-point with the style's digits.
QString IEVFormatMeasure(double value, const TIEVMeasureStyle& style);

// The length label of a ruler between two layer points ("11.05 pixels"), q the inverse of the
// drawing scale; and the label of an angle ("90.00" and the degree sign).
QString IEVRulerLabelText(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t unit, double q,
                          const TIEVMeasureStyle& style);
QString IEVAngleLabelText(double radians, const TIEVMeasureStyle& style);

// Ticks closer than this many pixels on the canvas are thinned out, and a ruler draws at most
// kIEVMaxRulerTicks of them: a ruler in nanometres from a file must not take minutes.
constexpr double kIEVMinTickSpacing = 2.0;
constexpr int kIEVMaxRulerTicks = 20000;

// The direction of p1 -> p2 counter-clockwise on the screen, 0 <= angle < 2 pi.
double IEVLineAngle(double x1, double y1, double x2, double y2);
// The angle at p1 swept counter-clockwise on the screen from the ray to p0 to the ray to p2,
// in radians, 0 .. 2 pi.
double VertexAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Orientation of three points: 1, -1, or 0 (collinear with p2 between p0 and p1).
int32_t CCWTurn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// A ruler from (x1, y1) to (x2, y2) in layer coordinates. labelStyle 0 ticks, 1 .. 3 a length
// label at the start, centred or at the end, 4 and above the segment alone; q is the inverse of
// the drawing scale; the label font takes the face and height of `font`.
void DrawRulerMeasure(QPainter& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint8_t unit, TColor penColor, int32_t penWidth, uint8_t labelStyle, double q,
                      TIEVRect& labelRect, const TLogFontA& font, QPoint origin,
                      const TIEVMeasureStyle& style);

// An angle through up to three points in bitmap coordinates (an unplaced point ends it);
// toLayer maps a bitmap point to the layer.
void DrawAngleMeasure(QPainter& canvas, const std::array<QPoint, 3>& points, TColor penColor,
                      int32_t penWidth, TIEVRect& labelRect,
                      const std::function<QPoint(QPoint)>& toLayer, double q, QPoint origin,
                      const TIEVMeasureStyle& style);

} // namespace orbipix
