// Small helpers the kinds of the object drawing share: balloon tail tips and base points, and
// the marker stroke that ANDs its colour into the picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "imaging/vector/draw/ievdrawobject.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/ievectrecord.h"

class QPainter;

namespace orbipix {

// The canvas state the kinds share: GDI-like pen and brush values.
struct TIEVDrawCanvas {
    TColor PenColor = 0;
    int32_t PenWidth = 1;
    uint8_t PenStyle = psSolid;
    TColor BrushColor = 0xFFFFFF;
    uint8_t BrushStyle = bsClear;
};

struct TIEVObjectDrawer::TState {
    TIEVObjectRecord& r;
    int32_t hobj;
    QImage& target;
    QPainter& p;
    TIEBitmap* alpha;
    double zoom;
    int32_t Q;
    bool mask;
    bool aa;
    int32_t W;
    double X1, Y1, X2, Y2; // target pixels (origin not subtracted)
    QPoint origin;
    TIEVDrawCanvas canvas;
    TIEVDrawScale drawScale;
};

inline int32_t Round(double v) {
    return int32_t(std::nearbyint(v));
}

inline QColor Q(TColor c) {
    return ColorToGPColor(c);
}

// A target coordinate as an integer, saturated well inside the int range: coordinates come
// from files and are multiplied by zoom and supersampling.
inline int32_t ToInt(double v) {
    return std::isfinite(v) ? int32_t(std::clamp(std::floor(v), -1e9, 1e9)) : 0;
}

// Widens drawn bounds by a point (clamped into the bounds' reset range).
inline void Widen(TIEVRect& b, double x, double y) {
    const auto clamp = [](double v) {
        return int32_t(std::clamp(std::floor(v), -2000000000.0, 2000000000.0));
    };
    b.Left = std::min(b.Left, clamp(x));
    b.Top = std::min(b.Top, clamp(y));
    b.Right = std::max(b.Right, clamp(x));
    b.Bottom = std::max(b.Bottom, clamp(y));
}

// A tail tip (offsets from the box's top-left corner, image pixels) inside the box, or inside
// the ellipse inscribed in it.
bool TipInsideRect(const TIEVObjectRecord& r, int32_t dx, int32_t dy);
bool TipInsideEllipse(const TIEVObjectRecord& r, int32_t dx, int32_t dy);
// The two base points of a rectangular balloon's tail on its side, in image pixels.
bool RectTailBasePoints(const TIEVObjectRecord& r, bool second, QPointF& b1, QPointF& b2);
// Base points of a tail of the ellipse inscribed in e towards tip (spread the share of the
// half axes), and their angles in degrees.
void EllipseTailPoints(const QRectF& e, QPointF tip, double spread, QPointF& b1, QPointF& b2,
                       double& a1, double& a2);
// A polyline that, outside the mask pass, ANDs its colour into a 32-bit picture.
void AndPolyline(QPainter& p, const std::vector<QPointF>& pts, TColor color, double width,
                 bool mask);

} // namespace orbipix
