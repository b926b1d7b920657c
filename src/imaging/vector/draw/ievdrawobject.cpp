/*
 * Draws one vector object onto an image. DrawObject converts the record's corners to target
 * pixels, gathers painter, zoom, pen and brush in a per-call state, drops objects outside the
 * view, and passes the state to the method for the object's kind. Lines, texts, rulers and angles
 * are set up here and drawn by shared helpers, while arcs and pictures are worked out in place.
 * The coordinate conversions read two members, useViewZoom_ and quality_, that DrawObject sets on
 * each call, so they give that call's scale. The record is also an output: its bounds and draw
 * values are rewritten while drawing.
 */
#include "imaging/vector/draw/ievdrawobject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPathStroker>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawcolor.h"
#include "imaging/vector/draw/ievdrawhelpers.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/text/ievcurve.h"
#include "imaging/vector/text/ievmeasure.h"
#include "imaging/vector/text/ievtextdraw.h"
#include "imaging/vector/text/ievtextline.h"

namespace orbipix {

namespace {

// Start value for bounds: left and top begin at plus this, right and bottom at minus this, so the
// rectangle is inside out until a point widens it. It still fits an int32_t.
constexpr int32_t kBoundsReset = 2000000000;

} // namespace

// The origin is not subtracted here; callers do that. With Zoom 1.5, quality 2 and no
// ImageToClient, x = 10 gives 30; without the view zoom it gives 20.
double TIEVObjectDrawer::BitmapToTargetX(double x) const {
    if (!useViewZoom_)
        return x * quality_;
    const double v = View.ImageToClient ? View.ImageToClient(x, 0).x() : x * View.Zoom;
    return v * quality_;
}

// The other coordinate is passed as 0, which relies on ImageToClient treating x and y
// independently (no rotation or shear).
double TIEVObjectDrawer::BitmapToTargetY(double y) const {
    if (!useViewZoom_)
        return y * quality_;
    const double v = View.ImageToClient ? View.ImageToClient(0, y).y() : y * View.Zoom;
    return v * quality_;
}

// With width zooming on, the result is at least 1, so a zero-width pen becomes visible; with it
// off, the width comes back as it is, zero included, and supersampling does not thicken it.
int32_t TIEVObjectDrawer::ZoomedPenWidth(int32_t penWidth, double zoom) const {
    if (!View.ZoomObjectsWidth)
        return penWidth;
    // The small subtraction stops rounding noise from adding a pixel: 100 x 1.1 is slightly above
    // 110 in floating point and would otherwise become 111.
    return int32_t(std::ceil(std::max(penWidth * zoom, 1.0) - 1e-9));
}

// Only exactly 200 and 400 shift anything. The width is the unzoomed one: at 400 an ellipse gets 1
// for width 3 and 3 for width 4, while other kinds get 2 and 0.
int32_t TIEVObjectDrawer::OddWidthOffset(int32_t zoom100, TIEVObjectKind kind, int32_t penWidth) {
    if (zoom100 == 200)
        return 1;
    if (zoom100 == 400) {
        if (kind == ovkELLIPSE)
            return (penWidth % 2 == 1 || penWidth < 2) ? 1 : 3;
        return penWidth % 2 == 1 ? 2 : 0;
    }
    return 0;
}

// Reads DrawPoints, so the polyline must have been drawn before at the current view; other kinds
// are ignored. The painter's state is restored afterwards.
void TIEVObjectDrawer::DrawPolylineVertices(QPainter& painter, const TIEVObjectRecord& polyline) {
    if (polyline.Kind != ovkPOLYLINE)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 0, 0));
    for (const QPoint& pt : polyline.DrawPoints)
        painter.drawEllipse(QRect(pt.x() - 3, pt.y() - 3, 6, 6));
    painter.restore();
}

// Tries the cheap corner rectangle first and asks the store for wider extents only when that
// misses. An empty visible area means no culling.
bool TIEVObjectDrawer::Visible(const TState& s) const {
    if (!s.r.IsVisible())
        return false;
    if (View.VisibleArea.isEmpty())
        return true;
    // The visible area is in view pixels but the state's corners are supersampled, so it is scaled
    // by the same factor: a width of 100 becomes 200 at factor 2.
    const QRectF area(View.VisibleArea.left() * double(s.Q), View.VisibleArea.top() * double(s.Q),
                      View.VisibleArea.width() * double(s.Q),
                      View.VisibleArea.height() * double(s.Q));
    auto meets = [&](double x1, double y1, double x2, double y2) {
        // Corners may come in either order, hence normalized. The extra pixel gives a horizontal
        // or vertical line some area, because QRectF::intersects is false for an empty rectangle.
        const QRectF r = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().adjusted(0, 0, 1, 1);
        return r.intersects(area);
    };
    if (meets(s.X1, s.Y1, s.X2, s.Y2))
        return true;
    // Balloons with their tails, curved lines, text along a line and lens sources reach beyond
    // their rectangles.
    if (View.Store) {
        // Right below Left marks "no wider extent"; kinds that match no branch keep it and are
        // skipped by the test below.
        TIEVRect ext{0, 0, -1, -1};
        const TIEVObjectRecord& r = s.r;
        if ((r.Kind == ovkBOX || r.Kind == ovkELLIPSE) && r.GroupId == kIEVBalloonGroupId &&
            r.BrushStyle == bsSolid)
            ext = View.Store->GetBalloonBounds(r);
        else if (r.Kind == ovkELLIPSE && r.Magnifier != 0)
            ext = View.Store->GetMagnifierBounds(r);
        else if (r.Kind == ovkLINE || r.Kind == ovkLABELLINE)
            ext = View.Store->GetLineBounds(r);
        // Store extents are in bitmap pixels and need the same conversion as the corners before
        // they can be compared with the area.
        if (ext.Right >= ext.Left && meets(BitmapToTargetX(ext.Left), BitmapToTargetY(ext.Top),
                                           BitmapToTargetX(ext.Right), BitmapToTargetY(ext.Bottom)))
            return true;
    }
    return false;
}

bool TIEVObjectDrawer::DrawObject(TIEVObjectRecord& obj, int32_t hobj, QImage& target,
                                  bool clipToView, bool useViewZoom, TIEBitmap* alphaBitmap,
                                  int32_t qualityFactor, bool maskPass, bool antialias) {
    double zoom = useViewZoom ? View.Zoom : 1.0;
    // Tested before the quality factor is multiplied in, so supersampling cannot lift a tiny zoom
    // over the limit. NaN passes the first comparison and is caught by the second.
    if (0.009 > zoom || !std::isfinite(zoom))
        return false;
    const int32_t Q = std::max(qualityFactor, 1);
    if (Q > 1)
        zoom *= Q;
    if (View.SuppressPainting || target.isNull())
        return false;
    // Both members must be set before the first BitmapToTargetX or BitmapToTargetY call below, and
    // before Visible, which uses them too.
    useViewZoom_ = useViewZoom;
    quality_ = Q;

    QPainter painter(&target);
    // The values are matched by position, so a change to the order of TState's members must be
    // repeated here. The corner coordinates are placeholders until the lines below fill them.
    TState s{obj, hobj, target, painter, alphaBitmap, zoom,        Q,  maskPass, antialias,
             1,   0,    0,      0,       0,           View.Origin, {}, {}};
    s.X1 = BitmapToTargetX(obj.X1);
    s.Y1 = BitmapToTargetY(obj.Y1);
    s.X2 = BitmapToTargetX(obj.X2);
    s.Y2 = BitmapToTargetY(obj.Y2);
    // Changes the record itself, not just this drawing, and must come before the zoomed width is
    // computed from it.
    if (obj.Kind == ovkBOX && obj.Highlight != 0)
        obj.PenWidth = 1;
    s.W = ZoomedPenWidth(obj.PenWidth, zoom);
    s.canvas.PenColor = obj.PenColor;
    s.canvas.PenStyle = obj.PenStyle;
    s.canvas.PenWidth = s.W;
    s.drawScale.DpiDrawScale = View.ObjectDpiScale;
    s.drawScale.OutlineIsShade = IsShadeOf(obj.PenColor, obj.OutlineColor);
    // Reset ahead of the visibility test, so a hidden or culled object reports inside-out bounds
    // rather than those of an earlier drawing. The early returns above leave the record untouched.
    obj.LabelRect = TIEVRect{kBoundsReset, kBoundsReset, -kBoundsReset, -kBoundsReset};
    obj.DrawValue = s.W;

    const bool clip = clipToView && !View.VisibleArea.isEmpty();
    if (!obj.IsVisible() || (clip && !Visible(s)))
        return false;

    // A range test on the enum: where a kind stands in its declaration decides whether it gets the
    // record's brush.
    if (obj.Kind >= ovkBOX && obj.Kind <= ovkMEMO) {
        s.canvas.BrushColor = obj.BrushColor;
        s.canvas.BrushStyle = obj.BrushStyle;
    }
    // These kinds start their bounds with both corners. Lines, rulers and angles are left out
    // because their own drawing code receives LabelRect to widen.
    switch (obj.Kind) {
    case ovkBOX:
    case ovkELLIPSE:
    case ovkARC:
    case ovkBITMAP:
    case ovkTEXT:
    case ovkPOLYLINE:
    case ovkMEMO:
        Widen(obj.LabelRect, s.X1, s.Y1);
        Widen(obj.LabelRect, s.X2, s.Y2);
        break;
    default:
        break;
    }
    try {
        switch (obj.Kind) {
        case ovkNONE:
            break;
        case ovkLINE:
        case ovkLABELLINE:
            DrawLine(s);
            break;
        case ovkBOX:
            DrawBox(s);
            break;
        case ovkELLIPSE:
            DrawEllipse(s);
            break;
        case ovkARC:
            DrawArc(s);
            break;
        case ovkBITMAP:
            DrawBitmapObject(s);
            break;
        case ovkPOLYLINE:
            DrawPolyline(s);
            break;
        case ovkTEXT:
        case ovkMEMO:
            DrawTextKind(s);
            break;
        case ovkRULER:
        case ovkANGLE:
            DrawMeasureKind(s);
            break;
        }
    } catch (const std::exception&) {
        // A failing kind leaves what it drew; the object still counts as drawn.
    }
    return true;
}

void TIEVObjectDrawer::DrawLine(TState& s) {
    const TIEVObjectRecord& r = s.r;
    // The zoom here includes the quality factor, so 100 % at factor 2 counts as 200 and shifts the
    // line by one pixel. Label lines are never shifted.
    const int32_t P =
        r.Kind == ovkLABELLINE ? 0 : OddWidthOffset(Round(s.zoom * 100), ovkLINE, r.PenWidth);
    const QPointF p1(s.X1 + P - s.origin.x(), s.Y1 + P - s.origin.y());
    const QPointF p2(s.X2 + P - s.origin.x(), s.Y2 + P - s.origin.y());
    TIEVLineContext c;
    c.Painter = &s.p;
    c.PenColor = Q(r.PenColor);
    c.PenWidth = s.W;
    c.Scale = s.zoom;
    c.MaskPass = s.mask;
    c.Origin = s.origin;
    c.LabelRect = &s.r.LabelRect;
    c.DrawScale = s.drawScale;
    if (View.Store)
        c.DpiScale = [store = View.Store](int32_t v) { return store->DpiScale(v); };
    // Applies the same offset and origin as p1 and p2, so a curve's control points stay aligned
    // with its ends. It holds s by reference and must not outlive this call.
    c.ToTarget = [this, &s, P](double x, double y) {
        return QPointF(BitmapToTargetX(x) + P - s.origin.x(),
                       BitmapToTargetY(y) + P - s.origin.y());
    };
    c.TextAlongLine = View.TextAlongLine;
    c.ArrowAlongCurve = View.ArrowAlongCurve;
    DrawLineByMode(r, c, p1, p2);
}

TIEVTextAlongLine IEVDefaultTextAlongLine() {
    return &IEVLineTextGlyphs;
}

TIEVArrowAlongCurve IEVDefaultArrowAlongCurve() {
    // Captures nothing, so it can be stored in a view for any length of time. On false the
    // caller's shape is left as it was.
    return [](const TIEVObjectRecord& r, int32_t mode, const TIEVArrowFrame& f, QPointF c1,
              QPointF c2, QPainterPath& shape) {
        const bool rounded = r.Freehand != 0, tailBall = r.OptionFlagA != 0;
        const bool outlined = r.OutlineWidth > 0, noNotch = r.OptionFlagB != 0;
        // Modes 1 to 10: the straight arrow with every edge a cubic, so it can be bent.
        const TIEVStraightArrowBuilder straight =
            [&f](QPainterPath& path, int m, int step, int dash, double halfWidth, QPointF tail,
                 QPointF tip, bool round, bool ball, bool notchless, bool outline) {
                // Works on a copy, so frame values not overridden here carry over from the
                // original arrow.
                TIEVArrowFrame g = f;
                g.S = tail;
                g.T = tip;
                g.HalfWidth = halfWidth;
                g.Step = step;
                g.DashOption = dash;
                // The last two flags change places: this builder takes outline before notchless,
                // while the lambda receives notchless first.
                BuildArrowModePath(path, false, m, g, round, ball, outline, notchless);
                return !path.isEmpty();
            };
        // The four curve points are rounded to whole pixels here, whereas the half width stays
        // fractional.
        const std::optional<QPainterPath> bent = BuildArrowAlongCurvePath(
            mode, f.Step, f.DashOption, f.HalfWidth, f.S.toPoint(), c1.toPoint(), c2.toPoint(),
            f.T.toPoint(), rounded, tailBall, noNotch, outlined, straight);
        if (!bent || bent->isEmpty())
            return false;
        shape = *bent;
        return true;
    };
}

void TIEVObjectDrawer::DrawTextKind(TState& s) {
    const TIEVObjectRecord& r = s.r;
    // A single text's box takes the object's pen and brush.
    if (r.PenStyle == psClear || s.W <= 0)
        s.p.setPen(Qt::NoPen);
    else
        s.p.setPen(QPen(Q(r.PenColor), s.W));
    if (r.BrushStyle == bsClear)
        s.p.setBrush(Qt::NoBrush);
    else
        s.p.setBrush(Q(r.BrushColor));
    s.p.setRenderHint(QPainter::Antialiasing, s.aa);
    s.p.setRenderHint(QPainter::TextAntialiasing, true);
    // The box is ordered, so a text object dragged from right to left still gets left <= right and
    // top <= bottom.
    const TIEVRect box{
        ToInt(std::min(s.X1, s.X2)) - s.origin.x(), ToInt(std::min(s.Y1, s.Y2)) - s.origin.y(),
        ToInt(std::max(s.X1, s.X2)) - s.origin.x(), ToInt(std::max(s.Y1, s.Y2)) - s.origin.y()};
    TIEVTextDrawContext c;
    c.Zoom = s.zoom;
    c.MaskPass = s.mask;
    c.MaskColour = r.PenColor;
    c.Edited = s.hobj == View.EditedObject;
    c.Origin = s.origin;
    c.DrawnBounds = &s.r.LabelRect;
    DrawTextObject(s.p, box, r, c);
}

void TIEVObjectDrawer::DrawMeasureKind(TState& s) {
    const TIEVObjectRecord& r = s.r;
    // Guards the division for q below.
    if (!(s.zoom > 0))
        return;
    TIEVMeasureStyle style =
        View.Store ? IEVMeasureUnitSizes(r.RulerUnit, View.Store->DpiX(), View.Store->DpiY(),
                                         View.Store->MeasureScale())
                   : IEVMeasureUnitSizes(r.RulerUnit, 96, 96, 1.0);
    if (View.Store) {
        style.FloatDigits = View.Store->FloatDigits;
        style.FloatPrecision = View.Store->FloatPrecision;
    }
    // Bitmap pixels per target pixel, quality factor included: at a total zoom of 2 it is 0.5, so
    // 100 drawn pixels stand for 50 in the image.
    const double q = 1.0 / s.zoom;
    s.p.setRenderHint(QPainter::Antialiasing, s.aa);
    if (r.Kind == ovkRULER) {
        // Unlike the line and arc code, this passes the corners with the origin still in them and
        // hands the origin over separately.
        DrawRulerMeasure(s.p, ToInt(s.X1), ToInt(s.Y1), ToInt(s.X2), ToInt(s.Y2), r.RulerUnit,
                         r.PenColor, std::max(s.W, 1), r.RulerType, q, s.r.LabelRect,
                         r.LogFont.value_or(TLogFontA{}), s.origin, style);
        Widen(s.r.LabelRect, s.X1, s.Y1);
        Widen(s.r.LabelRect, s.X2, s.Y2);
        return;
    }
    // An angle is drawn from its own points rather than the corner rectangle, so they are
    // converted one by one through the callback.
    DrawAngleMeasure(
        s.p, r.AnglePoints, r.PenColor, std::max(s.W, 1), s.r.LabelRect,
        [this](QPoint b) {
            return QPoint(ToInt(BitmapToTargetX(b.x())), ToInt(BitmapToTargetY(b.y())));
        },
        q, s.origin, style);
}

void TIEVObjectDrawer::DrawArc(TState& s) {
    const TIEVObjectRecord& r = s.r;
    if (s.canvas.PenStyle == psClear || s.W <= 0)
        return;
    const double x1 = s.X1 - s.origin.x(), y1 = s.Y1 - s.origin.y();
    const double x2 = s.X2 - s.origin.x(), y2 = s.Y2 - s.origin.y();
    const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    // ArcStart and ArcEnd are radians with y pointing down. For a box from 0 to 100 on both axes,
    // angle 0 gives the point (100, 50).
    const QPointF a(x1 + std::trunc(std::cos(r.ArcStart) * rx + rx),
                    y1 + std::trunc(std::sin(r.ArcStart) * ry + ry));
    const QPointF b(x1 + std::trunc(std::cos(r.ArcEnd) * rx + rx),
                    y1 + std::trunc(std::sin(r.ArcEnd) * ry + ry));
    const QRectF box = QRectF(QPointF(x1, y1), QPointF(x2 + 1, y2 + 1)).normalized();
    const QPointF c = box.center();
    // Counter-clockwise on the screen from the start point's direction to the end point's; the
    // same two directions give the whole ellipse.
    const double sa = -std::atan2(a.y() - c.y(), a.x() - c.x()) * 180 / std::numbers::pi;
    // The sign is flipped because screen y grows downwards while Qt counts angles
    // counter-clockwise.
    const double ea = -std::atan2(b.y() - c.y(), b.x() - c.x()) * 180 / std::numbers::pi;
    // Adding 720 keeps the operand positive, since fmod keeps the sign of its input: from 170 to
    // -170 degrees gives 380, hence a sweep of 20.
    double sweep = std::fmod(ea - sa + 720.0, 360.0);
    if (sweep == 0)
        sweep = 360;
    s.p.setRenderHint(QPainter::Antialiasing, s.aa);
    s.p.setPen(QPen(Q(s.canvas.PenColor), s.W));
    s.p.setBrush(Qt::NoBrush);
    // Qt takes arc angles in sixteenths of a degree, so 90 degrees is passed as 1440.
    s.p.drawArc(box, int(std::lround(sa * 16)), int(std::lround(sweep * 16)));
}

void TIEVObjectDrawer::DrawBitmapObject(TState& s) {
    TIEVObjectRecord& r = s.r;
    // Cleared first so that a fast-draw mark from an earlier drawing does not survive a
    // full-quality one.
    r.DrawValue2 = 0;
    int32_t x1 = ToInt(s.X1) - s.origin.x(), y1 = ToInt(s.Y1) - s.origin.y();
    int32_t x2 = ToInt(s.X2) - s.origin.x(), y2 = ToInt(s.Y2) - s.origin.y();
    TIEBitmap* picture =
        View.Store && r.BitmapIndex >= 0 ? View.Store->BitmapOfEntry(r.BitmapIndex) : nullptr;
    if (r.BitmapIndex < 0 || !picture) {
        // No picture: a cross, then the rectangle with the current pen and brush over it.
        s.p.setRenderHint(QPainter::Antialiasing, false);
        const QPen pen =
            s.canvas.PenStyle == psClear ? QPen(Qt::NoPen) : QPen(Q(s.canvas.PenColor), s.W);
        s.p.setPen(pen);
        s.p.drawLine(x1, y1, x2, y2);
        s.p.drawLine(x2, y1, x1, y2);
        s.p.setBrush(s.canvas.BrushStyle == bsSolid ? QBrush(Q(s.canvas.BrushColor))
                                                    : QBrush(Qt::NoBrush));
        s.p.drawRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                           QPoint(std::max(x1, x2), std::max(y1, y2))));
        return;
    }
    // The sizes below are computed as x2 - x1 + 1 and need ordered corners. As a result, reversed
    // corners do not mirror the picture.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    if (r.FrameFlag != 0) {
        // Draws the frame as nested one-pixel rectangles and moves the corners inwards each time,
        // leaving the rest for the picture: 10 to 50 with width 3 leaves 13 to 47, or 35 pixels.
        for (int32_t i = 0; i < s.W && x1 <= x2 && y1 <= y2; ++i) {
            s.p.setRenderHint(QPainter::Antialiasing, false);
            s.p.setPen(QPen(Q(s.canvas.PenColor), 1));
            s.p.setBrush(Qt::NoBrush);
            // With a one-pixel pen, drawRect covers one pixel more than the rectangle's width and
            // height; the adjustment puts the last edge exactly on x2 and y2.
            s.p.drawRect(QRect(QPoint(x1, y1), QPoint(x2, y2)).adjusted(0, 0, -1, -1));
            // The painter draws the frame's colour only, so its pixels are made opaque in the
            // alpha channel by hand. Every index is clipped to that channel's size.
            if (s.alpha && s.alpha->HasAlphaChannel()) {
                TIEBitmap* a = s.alpha->AlphaChannel();
                for (int32_t x = std::max(x1, 0); x <= std::min(x2, a->Width() - 1); ++x) {
                    if (y1 >= 0 && y1 < a->Height())
                        a->Scanline(y1)[x] = 255;
                    if (y2 >= 0 && y2 < a->Height())
                        a->Scanline(y2)[x] = 255;
                }
                for (int32_t y = std::max(y1, 0); y <= std::min(y2, a->Height() - 1); ++y) {
                    if (x1 >= 0 && x1 < a->Width())
                        a->Scanline(y)[x1] = 255;
                    if (x2 >= 0 && x2 < a->Width())
                        a->Scanline(y)[x2] = 255;
                }
            }
            ++x1;
            ++y1;
            --x2;
            --y2;
        }
    }
    // A frame at least half as wide as the picture can use up the whole area, leaving nothing to
    // stretch into.
    if (x1 > x2 || y1 > y2)
        return;
    TResampleFilter filter;
    // This case goes first: dragging, or a magnified view without antialiasing, takes the
    // unfiltered path and leaves the mark for a later redraw. It looks at View.Zoom, so
    // supersampling alone does not trigger it.
    if (useViewZoom_ && (View.FastDrawing > 0 || (View.Zoom > 1.0 && !s.aa))) {
        filter = rfNone;
        r.DrawValue2 = kIEVFastDrawMark;
    } else if (r.Highlight != 0 || !s.aa) {
        if (r.EmojiCode <= 0 || r.FramedPicture != 0)
            filter = View.BitmapResampleFilter;
        else if (r.EmojiCode >= 127 && r.EmojiCode <= 138)
            filter = rfTriangle;
        else
            filter = rfLanczos3;
    } else {
        filter = rfLanczos2;
    }
    const int32_t opacity = std::clamp(r.Opacity, 0, 255);
    s.p.end(); // the container writes the pixels itself
    // When an alpha bitmap is given, it is the destination passed on instead of s.target. Both
    // calls take the full picture as source and count the inclusive corners as sizes.
    if (s.alpha)
        picture->StretchRectWithAlpha(*s.alpha, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0,
                                      picture->Width(), picture->Height(), filter, opacity);
    else
        picture->StretchToTBitmap(s.target, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0,
                                  picture->Width(), picture->Height(), true, false, opacity, filter,
                                  0, false);
    // Reopened so that the state's painter is active again on return; begin resets pen, brush and
    // render hints to their defaults.
    s.p.begin(&s.target);
}

} // namespace orbipix
