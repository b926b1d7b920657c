/*
 * Draws the grips of selected vector objects and the previews of drawing tools over the image
 * view, and finds the object or grip under the pointer. Records come from store_ in bitmap
 * coordinates and reach view pixels through ViewCorners or ToView; pointer positions go back
 * through ToBitmap. DrawObjectGrips with DrawGrip and HitObjectGrips with HitGrip are two halves
 * of one layout: they use the same corners, directions and zoom shift, so a change to one needs
 * the same change in the other. The constructor hooks the store to this view and the destructor
 * takes the hooks off again.
 */
#include "imaging/vector/view/imagovect.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QPaintEvent>
#include <QPainter>

#include "imaging/container/ieutils.h"
#include "imaging/vector/text/ievcurvecache.h"
#include "imaging/vector/view/ievecthandles.h"

namespace orbipix {

namespace {

int32_t RoundI(double v) {
    return int32_t(std::lround(v));
}

// A grip this far from the view is on no screen (handles from files may lie anywhere): it is
// neither drawn nor hit, and its square's arithmetic cannot overflow.
bool GripFarOff(int32_t x, int32_t y) {
    // The limit is about 16.7 million pixels, which leaves ample room in 32 bits for the zoom
    // shift and the square's size.
    constexpr int32_t kFar = 1 << 24;
    return x > kFar || x < -kFar || y > kFar || y < -kFar;
}

} // namespace

// Percentages outside 0 to 100 give the end points. From x = 10 to x = 50, 25 % is 20.
QPoint PercentPoint(QPoint a, QPoint b, double pct) {
    pct = std::clamp(pct, 0.0, 100.0);
    return QPoint(RoundI(a.x() + (b.x() - a.x()) * pct / 100.0),
                  RoundI(a.y() + (b.y() - a.y()) * pct / 100.0));
}

TImagoVect::TImagoVect(QWidget* parent) : TImagoView(parent) {
    // Sizes in view pixels, scaled once here for the screen's DPI: the basic grip size and the
    // upper limit of the extra reach that HitGrip adds with zoom.
    gripSize_ = RoundI(5 * DpiFactor());
    gripReach_ = RoundI(10 * DpiFactor());
    store_.OnRepaint = [this] { viewport()->update(); };
    store_.OnStopEditing = [this] { StopEditing(); };
    // A drawing tool takes the mouse from the view's own selection and zoom gestures.
    store_.OnMouseInteractOff = [this] { TImagoView::SetMouseInteract(0); };
    // The scale is read through this when the hook runs, so a later change of DpiDrawScale takes
    // effect without setting the hook again.
    store_.SetRectKeepTails = [this](TIEVObjectRecord& record, const TIEVRect& corners) {
        SetObjectRectKeepTails(record, corners, DpiDrawScale);
    };
    // Without tracking, Qt sends move events only while a button is held, and hovering over
    // objects would go unnoticed.
    viewport()->setMouseTracking(true);
    ConnectParts();
}

TImagoVect::~TImagoVect() {
    DisconnectParts();
    // The store's hooks point back here; the store is destroyed after this body.
    store_.OnRepaint = nullptr;
    store_.OnStopEditing = nullptr;
    store_.OnMouseInteractOff = nullptr;
    store_.SetRectKeepTails = nullptr;
}

// ---- Geometry ----

TIEVHitContext TImagoVect::HitContext() {
    TIEVHitContext c;
    c.Zoom = ZoomFactor();
    c.ScreenDpi = store_.CreationDpi();
    c.TouchTolerance = TouchTolerance;
    c.MaxHitDistance = MaxPickDistance;
    const QRect v = VisibleSourceRect();
    // While nothing is visible the area keeps its default. QRect's right and bottom are the last
    // pixels inside, so the limits passed on are inclusive.
    if (v.width() > 0 && v.height() > 0)
        c.VisibleArea = TIEVRect{v.left(), v.top(), v.right(), v.bottom()};
    return c;
}

QPoint TImagoVect::ToBitmap(QPoint view) {
    return QPoint(ScreenToBitmapX(view.x()), ScreenToBitmapY(view.y()));
}

QPoint TImagoVect::ToView(QPoint bitmap) {
    return QPoint(BitmapToScreenX(bitmap.x()), BitmapToScreenY(bitmap.y()));
}

// ---- Picking and object events ----

int32_t TImagoVect::FindObjectAtScreen(int32_t x, int32_t y, double& distance) {
    const QPoint b = ToBitmap(QPoint(x, y));
    return store_.FindNearestObject(b.x(), b.y(), false, distance, HitContext());
}

// Looks at selected objects only and drops the index of the one that was hit; 0 means no grip.
int32_t TImagoVect::GetGripAt(int32_t x, int32_t y) {
    int32_t grip = 0;
    HitTestGrips(x, y, grip);
    return grip;
}

void TImagoVect::DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX,
                                    int32_t& offsetY) {
    if (OnObjectMoveResize)
        OnObjectMoveResize(this, hobj, grip, offsetX, offsetY);
}

void TImagoVect::DoObjectClick(int32_t hobj) {
    if (OnObjectClick)
        OnObjectClick(this, hobj);
}

void TImagoVect::DoObjectDblClick(int32_t hobj) {
    if (OnObjectDblClick)
        OnObjectDblClick(this, hobj);
}

void TImagoVect::DoObjectOver(int32_t hobj) {
    if (OnObjectOver)
        OnObjectOver(this, hobj);
}

void TImagoVect::SetLayerFlag(uint8_t value) {
    layerFlag_ = value;
    Update();
}

void TImagoVect::GetPolylineScale(const TIEVObjectRecord& r, double& sx, double& sy) {
    // The subtraction is done in double, since coordinates far apart could overflow 32 bits. A
    // frame from 0 to 100 shown in a box from 10 to 60 gives 0.5; a frame without extent gives 1,
    // which avoids a division by zero.
    const double ex = double(r.PointsFrame.Right) - r.PointsFrame.Left;
    const double ey = double(r.PointsFrame.Bottom) - r.PointsFrame.Top;
    sx = ex != 0 ? (double(r.X2) - r.X1) / ex : 1.0;
    sy = ey != 0 ? (double(r.Y2) - r.Y1) / ey : 1.0;
}

// Fits box and frame to the points without touching the points. With a frame of 0 to 100, a box of
// 10 to 60 and points from 20 to 120, the box becomes 20 to 70 and the frame 20 to 120, so the
// scale stays 0.5 and the drawing stays where it was.
void TImagoVect::NormalizePolylineBounds(TIEVObjectRecord& r) {
    double sx = 1, sy = 1;
    GetPolylineScale(r, sx, sy);
    int64_t minX = 1000000, minY = 1000000, maxX = -1000000, maxY = -1000000;
    for (const QPoint& p : r.Points) {
        // These positions depend on the old frame and corners, so r is not written to until the
        // loop is done. The sums are kept in 64 bits and limited when they are stored.
        const int64_t x = int64_t(r.X1) + std::llround((p.x() - r.PointsFrame.Left) * sx);
        const int64_t y = int64_t(r.Y1) + std::llround((p.y() - r.PointsFrame.Top) * sy);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const auto clamp32 = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    r.X1 = clamp32(minX);
    r.Y1 = clamp32(minY);
    r.X2 = clamp32(maxX);
    r.Y2 = clamp32(maxY);
    TIEVRect frame{1000000, 1000000, -1000000, -1000000};
    for (const QPoint& p : r.Points) {
        frame.Left = std::min(frame.Left, p.x());
        frame.Top = std::min(frame.Top, p.y());
        frame.Right = std::max(frame.Right, p.x());
        frame.Bottom = std::max(frame.Bottom, p.y());
    }
    r.PointsFrame = frame;
}

// ---- Grips ----

TImagoVect::TGripPoints TImagoVect::ViewCorners(const TIEVObjectRecord& r) {
    // The hook is optional; without it the corners stay where the zoom puts them.
    const QPoint shift = PixelAlignOffset ? PixelAlignOffset(r) : QPoint(0, 0);
    TGripPoints g{};
    g.x1 = BitmapToScreenX(r.X1) + shift.x();
    g.y1 = BitmapToScreenY(r.Y1) + shift.y();
    g.x2 = BitmapToScreenX(r.X2) + shift.x();
    g.y2 = BitmapToScreenY(r.Y2) + shift.y();
    if (r.Kind == ovkELLIPSE && std::abs(Zoom() - 400.0) < 1e-9 &&
        (shift.x() > 0 || shift.y() > 0)) {
        g.x2 -= 2;
        g.y2 -= 2;
    }
    // Taken after the shift and the ellipse's correction, so the edge grips sit halfway between
    // the corners as drawn.
    g.midX = (g.x1 + g.x2) / 2;
    g.midY = (g.y1 + g.y2) / 2;
    return g;
}

bool TImagoVect::MeetsDisplayed(const TIEVObjectRecord& r) {
    const QRect v = VisibleSourceRect();
    // With no visible area to compare against, the object counts as displayed rather than losing
    // its grips.
    if (v.width() <= 0 || v.height() <= 0)
        return true;
    // Sorts the corners first, as an object may be stored with its second corner left of or above
    // the first.
    const auto meets = [&](const TIEVRect& b) {
        const int32_t l = std::min(b.Left, b.Right), rr = std::max(b.Left, b.Right);
        const int32_t t = std::min(b.Top, b.Bottom), bb = std::max(b.Top, b.Bottom);
        return l <= v.right() && rr >= v.left() && t <= v.bottom() && bb >= v.top();
    };
    if (meets(TIEVRect{r.X1, r.Y1, r.X2, r.Y2}))
        return true;
    // The tests from here on cover parts that reach beyond the corners: tails, curves, a lens and
    // text along a line. An object whose box is scrolled away keeps its grips while such a part is
    // in view.
    if (r.Kind == ovkMEMO && r.BrushStyle == bsSolid && meets(store_.GetBalloonBounds(r)))
        return true;
    if (r.Kind == ovkLINE && (r.Curve1 || r.Curve2) && meets(store_.GetLineBounds(r)))
        return true;
    if (r.Kind == ovkELLIPSE && r.Magnifier && meets(store_.GetMagnifierBounds(r)))
        return true;
    TIEVRect text;
    if (r.Kind == ovkLINE && r.LineMode == 100 && store_.CurveShapes.TextBounds &&
        store_.CurveShapes.TextBounds(r, text) && meets(text))
        return true;
    return false;
}

void TImagoVect::CurveHandlePoints(const TIEVObjectRecord& r, QPoint& h1, QPoint& h2) {
    std::tie(h1, h2) = IEVCurveHandlePoints(r);
}

void TImagoVect::DrawGrip(QPainter& painter, int32_t x, int32_t y, int32_t dirX, int32_t dirY,
                          int32_t style) {
    if (GripFarOff(x, y))
        return;
    const double zoom = ZoomFactor();
    const double f = DpiFactor();
    int32_t h = 0;
    if (zoom >= 2) {
        // A bitmap pixel covers several view pixels here, so the grip moves within it by
        // direction. At zoom 4 k is 2: direction -1 adds nothing, 0 adds 2 and 1 adds 4. HitGrip
        // repeats this shift.
        const int32_t k = RoundI(zoom) / 2;
        x += k * (dirX + 1);
        y += k * (dirY + 1);
        // Grows the half size by at most one DPI-scaled pixel: at f = 1 it is 0 for zoom 2 and 1
        // from zoom 5 on.
        h = RoundI(std::min(1.0, (zoom - 1) * 0.125) * f);
    }
    const int32_t s = gripSize_;
    // The colour holds red in its lowest byte, then green, then blue.
    const QColor outline = QColor(int(GripOutlineColor & 0xFF), int(GripOutlineColor >> 8 & 0xFF),
                                  int(GripOutlineColor >> 16 & 0xFF));
    QColor fill = Qt::white;
    QColor line = outline;
    int32_t half = 0;
    bool oneLarger = false;
    switch (style) {
    // The one style that is an unfilled diamond; it returns before the square below is drawn.
    case gsCentre: {
        const int32_t d = s - 1;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(x - d, y, x, y - d);
        painter.drawLine(x, y - d, x + d, y);
        painter.drawLine(x + d, y, x, y + d);
        painter.drawLine(x, y + d, x - d, y);
        painter.restore();
        return;
    }
    case gsCalloutBox:
        half = h + RoundI(4 * f);
        break;
    case gsTailTip:
    case gsTail2:
        half = h + RoundI(4 * f);
        fill = QColor(0, 255, 0);
        line = QColor(64, 128, 64);
        break;
    case gsLineHandle:
        half = h + RoundI(4 * f) - 1;
        line = QColor(64, 64, 64);
        // Gives small handles an even side: at f = 1 and low zoom half is 3, so the side is 6
        // pixels instead of 5.
        oneLarger = half <= 3;
        break;
    case gsCurvePoint:
        half = h + RoundI(4 * f);
        fill = QColor(0, 255, 0);
        line = QColor(64, 128, 64);
        break;
    case gsLensSource:
        half = h + RoundI(5 * f);
        fill = QColor(255, 0, 0);
        line = QColor(128, 128, 128);
        break;
    default:
        half = h + s - 1;
        break;
    }
    // A square of half size h spans 2h - 1 pixels from (x - h, y - h).
    const int32_t side = std::max(1, 2 * half - 1 + (oneLarger ? 1 : 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(x - half, y - half, side, side), fill);
    const int32_t width = std::max(1, RoundI(DpiDrawScale));
    QPen pen(line, width);
    // Keeps the corners sharp on scaled screens, where the outline is wider than one pixel and
    // Qt's default join would bevel them.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With a pen one pixel wide drawRect covers one pixel more than the size it is given, so side
    // - 1 puts the outline on the rim of the filled square.
    painter.drawRect(QRect(x - half, y - half, side - 1, side - 1));
    painter.restore();
}

// Tests one grip and, on a hit, lowers best to its distance. Passing the same best through a
// series of calls therefore leaves the nearest grip as the last one to return true; at equal
// distance the later call wins.
bool TImagoVect::HitGrip(int32_t dirX, int32_t dirY, int32_t x, int32_t y, int32_t px, int32_t py,
                         double& best) {
    if (GripFarOff(x, y))
        return false;
    const double zoom = ZoomFactor();
    if (zoom >= 2) {
        const int32_t k = RoundI(zoom) / 2;
        x += k * (dirX + 1);
        y += k * (dirY + 1);
    }
    // The reach grows with the zoom up to gripReach_. At DPI factor 1 and no touch tolerance it is
    // 5 + 3 = 8 at zoom 1, and 5 + 10 = 15 at zoom 4, where 12 is cut to 10.
    const int32_t r =
        gripSize_ + std::min(RoundI(std::max(zoom, DpiFactor()) * 3), gripReach_) + TouchTolerance;
    if (px < x - r || px >= x + r || py < y - r || py >= y + r)
        return false;
    const double d = std::hypot(double(px) - x, double(py) - y);
    if (d > best)
        return false;
    best = d;
    return true;
}

void TImagoVect::DrawObjectGrips(QPainter& painter, const TIEVObjectRecord& r) {
    try {
        if (!MeetsDisplayed(r))
            return;
        const TGripPoints g = ViewCorners(r);
        const int32_t basic =
            r.Kind == ovkMEMO && r.Highlight && r.GroupId > 0 ? gsCalloutBox : gsCorner;
        // An angle has grips on its own points instead of a box; those not yet placed are marked
        // by their x and skipped.
        if (r.Kind == ovkANGLE) {
            for (const QPoint& p : r.AnglePoints)
                if (p.x() != kIEVUnplacedPoint) {
                    const QPoint v = ToView(p);
                    DrawGrip(painter, v.x(), v.y(), 0, 0, gsCorner);
                }
            return;
        }
        // The curve handles and their dotted guides come first, so that the end grips are painted
        // over them.
        if (r.Kind == ovkLINE && r.LineMode != 200) {
            QPoint h1, h2;
            CurveHandlePoints(r, h1, h2);
            const QPoint v1 = ToView(h1), v2 = ToView(h2);
            painter.save();
            painter.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
            if (r.Curve1 || r.Curve2) {
                painter.drawLine(QPoint(g.x1, g.y1), v1);
                painter.drawLine(QPoint(g.x2, g.y2), v2);
            } else if (r.LineMode == 100) {
                painter.drawLine(QPoint(g.x1, g.y1), QPoint(g.x2, g.y2));
            }
            painter.restore();
            const int32_t style = r.Curve1 || r.Curve2 ? gsCurvePoint : gsLineHandle;
            DrawGrip(painter, v1.x(), v1.y(), 0, 0, style);
            DrawGrip(painter, v2.x(), v2.y(), 0, 0, style);
        }
        // Directions say which way a grip lies from the object's middle. Lines and single points
        // use 0, which centres the grip on its bitmap pixel; a box without width or height does so
        // along that axis alone.
        const bool directed = r.Kind == ovkLINE || (r.X1 == r.X2 && r.Y1 == r.Y2);
        int32_t d1x = -1, d2x = 1, d1y = -1, d2y = 1;
        if (directed)
            d1x = d2x = d1y = d2y = 0;
        else if (r.X1 == r.X2)
            d1x = d2x = 0;
        else if (r.Y1 == r.Y2)
            d1y = d2y = 0;
        DrawGrip(painter, g.x1, g.y1, d1x, d1y, basic);
        DrawGrip(painter, g.x2, g.y2, d2x, d2y, basic);
        if (r.Kind != ovkLINE && r.Kind != ovkRULER && r.Kind != ovkLABELLINE) {
            DrawGrip(painter, g.x2, g.y1, d2x, d1y, basic);
            DrawGrip(painter, g.x1, g.y2, d1x, d2y, basic);
            // A fixed polyline gets corner grips but none on its edges; HitObjectGrips makes the
            // same exception.
            if (!(r.Kind == ovkPOLYLINE && r.FixedPolyline)) {
                DrawGrip(painter, g.x1, g.midY, d1x, 0, basic);
                DrawGrip(painter, g.x2, g.midY, d2x, 0, basic);
                DrawGrip(painter, g.midX, g.y1, 0, d1y, basic);
                DrawGrip(painter, g.midX, g.y2, 0, d2y, basic);
            }
        }
        DrawSpecialGrips(painter, r);
    } catch (...) {
        // A failing object ends its own grips only.
    }
}

void TImagoVect::DrawSelectionGrips(QPainter& painter) {
    // The store may have no record for a selected entry; such an entry is skipped.
    for (int32_t i = 0; i < store_.SelectedCount(); ++i)
        if (const TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i)))
            DrawObjectGrips(painter, *r);
}

// Returns the number of the grip at a view point: 1, 2, 4 and 5 are corners, 6 to 9 edges, 3 the
// body, 16 and 17 the curve handles, 0 none. The candidates compete through one shared best, so
// the steps below depend on their order.
int32_t TImagoVect::HitObjectGrips(const TIEVObjectRecord& r, int32_t x, int32_t y) {
    if (!MeetsDisplayed(r))
        return 0;
    const TGripPoints g = ViewCorners(r);
    double best = 1000.0;
    int32_t grip = 0;
    const bool flat = r.Kind == ovkLINE || (r.X1 == r.X2 && r.Y1 == r.Y2);
    int32_t dX1 = r.X1 == r.X2 ? 0 : -1, dX2 = r.X1 == r.X2 ? 0 : 1;
    int32_t dY1 = r.Y1 == r.Y2 ? 0 : -1, dY2 = r.Y1 == r.Y2 ? 0 : 1;
    if (flat)
        dX1 = dX2 = dY1 = dY2 = 0;
    const auto tryGrip = [&](int32_t number, int32_t gx, int32_t gy, int32_t dx, int32_t dy) {
        if (HitGrip(dx, dy, gx, gy, x, y, best))
            grip = number;
    };
    tryGrip(1, g.x1, g.y1, dX1, dY1);
    tryGrip(2, g.x2, g.y2, dX2, dY2);
    if (r.Kind != ovkLINE && r.Kind != ovkRULER && r.Kind != ovkLABELLINE) {
        tryGrip(4, g.x2, g.y1, dX2, dY1);
        tryGrip(5, g.x1, g.y2, dX1, dY2);
        if (!(r.Kind == ovkPOLYLINE && r.FixedPolyline)) {
            tryGrip(6, g.x1, g.midY, dX1, 0);
            tryGrip(7, g.x2, g.midY, dX2, 0);
            tryGrip(8, g.midX, g.y1, 0, dY1);
            tryGrip(9, g.midX, g.y2, 0, dY2);
        }
    }
    // Gets best and grip by reference, so the special grips compete with the corners by distance
    // instead of simply replacing them.
    HitSpecialGrips(r, g, x, y, best, grip);
    // Objects that cannot be resized, and angles, turn a hit on a grip into a move of the whole
    // object.
    if (grip != 0 && (r.Kind == ovkANGLE || (r.Flags & ievfSizeable) == 0))
        grip = 3;
    const QPoint b = ToBitmap(QPoint(x, y));
    const TIEVHitContext context = HitContext();
    // Kept as a lambda so that the distance to the object is computed only where a branch needs
    // it.
    const auto inside = [&] { return store_.ObjectDistance(r, b.x(), b.y(), context) < 1.0; };
    if (grip == 0 && inside())
        grip = 3;
    if (grip != 0 && grip != 3 && grip != 18 && grip != 19 && g.x1 != g.x2 && g.y1 != g.y2 &&
        inside()) {
        // A small object can always be moved from its middle.
        const int32_t quarter = std::abs(g.x2 - g.x1) / 4;
        // best still holds the distance to the grip found above, so the middle wins only where it
        // is at least as near. In a box 12 pixels wide the three points lie at 3, 6 and 9, and a
        // pointer at 6 moves the box although the edge grips are within reach.
        if (HitGrip(0, 0, g.midX, g.midY, x, y, best) ||
            HitGrip(0, 0, g.midX - quarter, g.midY, x, y, best) ||
            HitGrip(0, 0, g.midX + quarter, g.midY, x, y, best))
            grip = 3;
    }
    if (r.Kind == ovkLINE && r.LineMode != 200 && (grip == 0 || grip == 3)) {
        QPoint h1, h2;
        CurveHandlePoints(r, h1, h2);
        const QPoint v1 = ToView(h1), v2 = ToView(h2);
        // A fresh limit lets the curve handles win over the body, whose hit is no nearer grip to
        // compare with; end grips are kept, as the branch is entered for 0 and 3 alone.
        double curveBest = 1000.0;
        if (HitGrip(0, 0, v1.x(), v1.y(), x, y, curveBest))
            grip = 16;
        if (HitGrip(0, 0, v2.x(), v2.y(), x, y, curveBest))
            grip = 17;
    }
    return grip;
}

// Returns an index into the selection, not an object handle, or kIEVAll if nothing was hit. The
// first selected object with a hit wins, even if a later one has a closer grip.
int32_t TImagoVect::HitTestGrips(int32_t x, int32_t y, int32_t& grip) {
    grip = 0;
    for (int32_t i = 0; i < store_.SelectedCount(); ++i) {
        const TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i));
        if (r == nullptr)
            continue;
        grip = HitObjectGrips(*r, x, y);
        if (grip != 0)
            return i;
    }
    return kIEVAll;
}

// ---- Painting ----

void TImagoVect::paintEvent(QPaintEvent* event) {
    TImagoView::paintEvent(event);
    try {
        QPainter painter(viewport());
        // A preview copy is used only while it matches the viewport's size; after a resize the
        // normal painting below takes over.
        if (previewActive_ && previewCopy_.size() == viewport()->size()) {
            painter.drawImage(event->rect(), previewCopy_, event->rect());
            DrawMeasureHint(painter);
            return;
        }
        const QRect client(QPoint(0, 0), viewport()->size());
        // paintArea_ holds the part to repaint while the DrawObjects hook runs and is emptied
        // right after it. Grips, marks and previews follow so that they lie on top of the objects.
        paintArea_ = event->rect() & client;
        if (DrawObjects)
            DrawObjects(*this, painter, client);
        paintArea_ = QRect();
        DrawSelectionGrips(painter);
        DrawPolylineMarks(painter);
        DrawMeasureHint(painter);
        if (rubberBand_ && leftHeld_)
            PreviewFrame(painter);
        if (liveDraw_) {
            const TIEVObjectRecord& d = store_.Defaults();
            // Bitmap pixels per view pixel: zoom 4 gives 0.25. A zoom of 0 falls back to 1 instead
            // of dividing by it.
            const double scale = ZoomFactor() > 0 ? 1.0 / ZoomFactor() : 1.0;
            if (drawingKind_ == ovkRULER && DrawRulerPreview)
                DrawRulerPreview(painter, d, pressPoint_, dragEnd_, scale);
            if (drawingKind_ == ovkANGLE && DrawAnglePreview)
                if (const TIEVObjectRecord* a = store_.Record(angleHandle_)) {
                    // Works on a copy, so the pointer's position stands in for the points still to
                    // be placed without being written to the record.
                    std::array<QPoint, 3> points = a->AnglePoints;
                    for (QPoint& p : points)
                        if (p.x() == kIEVUnplacedPoint)
                            p = ToBitmap(rawPointer_);
                    DrawAnglePreview(painter, *a, points, scale);
                }
        }
    } catch (...) {
        // The overlay is left as far as it got.
    }
}

} // namespace orbipix
