// Drawing one vector object onto a target picture: the common frame (coordinates, zoom with
// supersampling, pen set-up, visibility culling, the bounds it reports) and the kinds drawn
// here: lines, boxes (plain, rounded, highlighters, balloons), ellipses (plain, balloons,
// magnifying lenses), arcs, pictures and polylines. The layer drawing calls it twice per object:
// a coverage pass (colours already replaced by the grey of the opacity) and a colour pass.
#pragma once

#include <functional>

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include "imaging/container/iedefs.h"
#include "imaging/vector/draw/ievdrawlines.h"
#include "imaging/vector/ievectrecord.h"

class QPainter;

namespace orbipix {

class TIEBitmap;
class TIEVObjectStore;

// The balloon group id the layer gives a text box's frame while it draws it.
constexpr int32_t kIEVBalloonGroupId = 1829800;
// FastDrawMark of a picture drawn unfiltered, to be redrawn with full quality later.
constexpr int32_t kIEVFastDrawMark = 36826394;

// What the drawing reads of the view and the layer.
struct TIEVDrawView {
    double Zoom = 1.0; // 1.0 at 100 %
    // The view's image-to-client conversion; unset: the image point times the zoom.
    std::function<QPointF(double x, double y)> ImageToClient;
    QRect VisibleArea;       // view pixels; empty: no culling
    QPoint Origin;           // the drawing origin, subtracted from every target coordinate
    int32_t FastDrawing = 0; // above 0 while objects are dragged
    bool SuppressPainting = false;
    bool ZoomObjectsWidth = true;
    TResampleFilter BitmapResampleFilter = rfFastLinear;
    double ObjectDpiScale = 1.0;  // 2.0 while an object made at 168 DPI or more is drawn
    int32_t ScreenDpi = 96;       // for lengths given at 96 DPI
    int32_t DrawingPolyline = -3; // the polyline the mouse is drawing
    bool IsDrawingPolyline = false;
    const TIEVObjectStore* Store = nullptr; // pictures, DPI scale, widened extents
    const QImage* Background = nullptr;     // the picture the view shows (magnifiers)
    // Instead of Background: the picture's size and its pixels in a rectangle of it (already
    // clipped to it), read where they lie, so that a lens copies only the area it enlarges.
    QSize BackgroundSize;
    std::function<QImage(const QRect& area)> BackgroundArea;
    TIEVTextAlongLine TextAlongLine;     // line mode 100
    TIEVArrowAlongCurve ArrowAlongCurve; // arrow shapes on curved lines
    int32_t EditedObject = -3;           // the text being edited in place: frame only
};

// Text along a line and arrows bent along curved lines, by the curve and text kit: what a
// TIEVDrawView is given where these are drawn.
TIEVTextAlongLine IEVDefaultTextAlongLine();
TIEVArrowAlongCurve IEVDefaultArrowAlongCurve();

class TIEVObjectDrawer {
public:
    TIEVDrawView View;

    // Draws the object onto target (32-bit colour, or 8-bit grey for the coverage pass; no other
    // painter may be active on it); false when it was not drawn (zoom below 0.009, painting
    // suppressed, hidden, or outside the visible area). Writes LabelRect (the drawn bounds),
    // DrawValue (the zoomed pen width), DrawValue2 (fast-draw mark of pictures), DrawPoints (a
    // polyline's view points) and a highlighter box's pen width (1).
    bool DrawObject(TIEVObjectRecord& obj, int32_t hobj, QImage& target, bool clipToView,
                    bool useViewZoom, TIEBitmap* alphaBitmap, int32_t qualityFactor, bool maskPass,
                    bool antialias);

    // Image pixel to target pixel (before the origin is subtracted).
    double BitmapToTargetX(double x) const;
    double BitmapToTargetY(double y) const;
    // The drawing pen width at the zoom.
    int32_t ZoomedPenWidth(int32_t penWidth, double zoom) const;
    // Pixel offset of lines, boxes, ellipses and polylines at a zoom x 100.
    static int32_t OddWidthOffset(int32_t zoom100, TIEVObjectKind kind, int32_t penWidth);
    // The picture area a lens of w x h target pixels shows around its point (TailX, TailY):
    // its size is the lens plus 4 pixels, divided by the zoom and the lens's magnification.
    static QRectF MagnifierSourceRect(const TIEVObjectRecord& lens, int32_t w, int32_t h,
                                      double zoom);
    // Red dots with a black rim at the view points of a polyline (the selection's only one).
    static void DrawPolylineVertices(QPainter& painter, const TIEVObjectRecord& polyline);

private:
    struct TState;
    void DrawLine(TState& s);
    void DrawBox(TState& s);
    void DrawHighlighter(TState& s);
    void DrawBoxTails(TState& s, bool rounded, int32_t E, int32_t P);
    void DrawEllipse(TState& s);
    void DrawMagnifier(TState& s, int32_t P);
    void DrawArc(TState& s);
    void DrawBitmapObject(TState& s);
    void DrawPolyline(TState& s);
    void DrawTextKind(TState& s);
    void DrawMeasureKind(TState& s);
    bool Visible(const TState& s) const;

    bool useViewZoom_ = true;
    int32_t quality_ = 1;
};

} // namespace orbipix
