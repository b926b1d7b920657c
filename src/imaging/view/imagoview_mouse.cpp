// The mouse on the image view: the interaction modes (zoom, scroll, the selection shapes, layer
// moves), the wheel, the right-button pan and the scrolling at the edges while dragging.
// Client coordinates are the viewport's.
#include <algorithm>
#include <climits>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "imaging/container/iegeometry.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/view/imagoview.h"
#include "imaging/view/imagoview_round.h"

namespace orbipix {

namespace {

using viewround::Round;
using viewround::Trunc;

// Outside a left-button drag, HandleMove looks for selection grips under the pointer only when one
// of these modes is set. miSelectZoom is left out, so its hover leaves the cursor alone.
constexpr TIEMouseInteract kSelectionModes =
    miSelect | miSelectPolygon | miSelectCircle | miSelectMagicWand | miSelectLasso;
constexpr int32_t crPanning = 1782;
constexpr int32_t crOpenHand = 1225;

// Grips are numbered from 1 in the order of LayerGripPoints: 1 to 4 are the corners clockwise from
// the top left, 5 and 6 the left and right edges, 7 and 8 the top and bottom. Opposite corners
// share a diagonal. The default takes 7 and 8, so callers test for grip 0 before they ask.
Qt::CursorShape GripCursor(TIEGrip grip) {
    switch (grip) {
    case 1:
    case 3:
        return Qt::SizeFDiagCursor;
    case 2:
    case 4:
        return Qt::SizeBDiagCursor;
    case 5:
    case 6:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeVerCursor;
    }
}

} // namespace

// ---- modes ----------------------------------------------------------------------------------

void TImagoView::SetMouseInteract(TIEMouseInteract value) {
    if (value == mouseInteract_)
        return;
    // The test reads the old mode, so it must run before mouseInteract_ is assigned. Leaving the
    // polygon mode halfway finishes the outline: the last point goes, the box is recomputed and
    // the mask is rebuilt from what is left. Emptying the mask first keeps older areas out of it.
    if (selection_.polygonInProgress_ && (mouseInteract_ & miSelectPolygon)) {
        if (!selection_.polygon_.Points.empty())
            selection_.polygon_.Points.pop_back();
        selection_.polygon_.UpdateBox();
        selection_.mask_.Empty();
        MaskFromPolygon();
        selection_.polygonInProgress_ = false;
        viewport()->update();
    }
    // Only the bits that are newly set choose the group, and the first match in the chain wins.
    // With miZoom and miSelect on, a value that adds miScroll gives added = miScroll and keep =
    // miZoom | miScroll, so miSelect drops out and miZoom stays. When bits are only taken away,
    // added is 0 and the value passes whole, unless it holds a layer mode.
    const TIEMouseInteract added = value & ~mouseInteract_;
    TIEMouseInteract keep;
    if (added & miScroll)
        keep = miZoom | miScroll;
    else if (added & miSelect)
        keep = miZoom | miSelect;
    else if (added & miSelectPolygon)
        keep = miSelectPolygon;
    else if (added & miSelectCircle)
        keep = miZoom | miSelectCircle;
    else if (added & miSelectLasso)
        keep = miZoom | miSelectLasso;
    else if (added & miSelectZoom)
        keep = miZoom | miSelectZoom;
    else if (added & miZoom)
        keep = miZoom | miScroll | miSelect | miSelectCircle | miSelectZoom | miSelectLasso;
    else if (added & miSelectMagicWand)
        keep = miSelectMagicWand;
    else if (value & (miMoveLayers | miResizeLayers))
        keep = miMoveLayers | miResizeLayers;
    else
        keep = ~TIEMouseInteract(0);
    // The group only masks the requested value, so a mode the caller did not ask for is never
    // switched on.
    mouseInteract_ = value & keep;
}

// True when some part of the image lies outside the viewport. The far sides are tested with the
// last pixel, imageWidth_ - 1 and imageHeight_ - 1, so an image that exactly fills the view does
// not count as draggable.
bool TImagoView::ImageDraggable() {
    if (IsEmpty())
        return false;
    return BitmapToScreenX(0) < 0 || BitmapToScreenY(0) < 0 ||
           BitmapToScreenX(imageWidth_ - 1) >= GetViewWidth() ||
           BitmapToScreenY(imageHeight_ - 1) >= GetViewHeight();
}

// The upper bound is inclusive and lies one past the last image column or row: with an offset of
// 10 and an extent of 200, an x of 500 becomes 210. Code that needs a real pixel has to clamp
// again after converting to bitmap coordinates.
QPoint TImagoView::ClampToImageArea(QPoint p) const {
    return QPoint(std::clamp(p.x(), offsetX_, offsetX_ + extentX_),
                  std::clamp(p.y(), offsetY_, offsetY_ + extentY_));
}

// The arguments are the movement of the view's origin. When the origin moves right, the picture
// moves left on the screen, hence the subtraction. downPoint_ is not touched here; the callers
// move it themselves.
void TImagoView::OffsetSelectionPoints(int32_t dx, int32_t dy) {
    const QPoint d(dx, dy);
    rubberEnd_ -= d;
    lastPoint_ -= d;
    lastRawPoint_ -= d;
}

// The two values belong together: panning computes the new origin as originAtDown_ + downPoint_ -
// pointer, so a new press point with an old origin would make the view jump.
void TImagoView::SetMouseDownPoint(int32_t x, int32_t y) {
    downPoint_ = QPoint(x, y);
    originAtDown_ = QPoint(viewX_, viewY_);
}

// ---- layer grips -----------------------------------------------------------------------------

std::array<QPoint, 8> TImagoView::LayerGripPoints(const QRect& r) {
    // The right and bottom values are the last pixels inside the rectangle. A rectangle at (10,
    // 20) of 100 by 50 gives l = 10, rr = 109, t = 20, b = 69, and midpoints mx = 59, my = 44. The
    // order of the returned points fixes the grip numbers, since HitLayerGrip returns the index
    // plus one, and GripCursor and ResizeLayerByGrip rely on it.
    const int32_t l = r.left(), t = r.top(), rr = r.left() + r.width() - 1,
                  b = r.top() + r.height() - 1;
    const int32_t mx = (l + rr) / 2, my = (t + b) / 2;
    return {QPoint(l, t),  QPoint(rr, t),  QPoint(rr, b), QPoint(l, b),
            QPoint(l, my), QPoint(rr, my), QPoint(mx, t), QPoint(mx, b)};
}

// Returns the first grip that matches, or 0 when there is no current layer or no grip is near.
// Corners come before edges in the list, so on a small layer whose grips overlap the corner wins.
TIEGrip TImagoView::HitLayerGrip(int32_t x, int32_t y) {
    TIELayer* layer = GetCurrentLayer();
    if (layer == nullptr)
        return 0;
    const int32_t h = gripHalfSize_, t = GripTolerance;
    const std::array<QPoint, 8> points = LayerGripPoints(layer->ClientRect);
    for (size_t i = 0; i < points.size(); ++i) {
        const QPoint& p = points[i];
        // The hit box is 2 * (h + t) pixels on each side. With h = 4, t = 2 and a grip at x = 100,
        // it accepts 95 to 106.
        if (x >= p.x() - h + 1 - t && x <= p.x() + h + t && y >= p.y() - h + 1 - t &&
            y <= p.y() + h + t)
            return TIEGrip(i + 1);
    }
    return 0;
}

// Runs once per move and mixes two kinds of reference. Some grips measure from savedLayerRect_, in
// client coordinates, others from the layer's current position and size in bitmap pixels or from
// the previous pointer position. HandleMove has to keep both savedLayerRect_ and lastRawPoint_ in
// step with the view.
void TImagoView::ResizeLayerByGrip(QPoint raw, Qt::KeyboardModifiers shift) {
    TIELayer* layer = GetCurrentLayer();
    if (layer == nullptr || layer->Locked)
        return;
    const int32_t w = layer->GetWidth(), h = layer->GetHeight();
    const int32_t L = savedLayerRect_.left(), T = savedLayerRect_.top();
    // R and B are one past the last pixel, unlike the inclusive corners in LayerGripPoints.
    const int32_t R = L + savedLayerRect_.width(), B = T + savedLayerRect_.height();
    int32_t fx = ScreenToBitmapX(raw.x()), fy = ScreenToBitmapY(raw.y());
    const int32_t hx = ScreenToBitmapX(lastRawPoint_.x()), hy = ScreenToBitmapY(lastRawPoint_.y());
    const int32_t grip = layerGrip_;
    // KeepLayerAspect counts for the corners only. Alt and AltAlways also set keep for the edge
    // grips, but the switch below has no case for them, so an edge still changes one dimension.
    const bool keep = (shift & Qt::AltModifier) || AltAlways || (KeepLayerAspect && grip <= 4);
    // The test on the bitmap's width guards the division for the ratio.
    if (keep && layer->Bitmap->Width() > 0) {
        // The height follows the width through the picture's own ratio.
        const double k = double(layer->Bitmap->Height()) / layer->Bitmap->Width();
        const int32_t X = raw.x();
        // The pointer's own y is replaced by one derived from its x. For grip 3 with a 200 by 100
        // bitmap, k is 0.5; with R = 300, B = 200 and the pointer at x = 340, the client y becomes
        // 0.5 * 40 + 200 = 220. The signs differ because at grips 2 and 4 widening moves the
        // pointer against the direction in which the y grows with x.
        switch (grip) {
        case 1:
            fy = ScreenToBitmapY(Trunc(k * (X - L)) + T);
            break;
        case 2:
            fy = ScreenToBitmapY(Trunc(k * (R - X)) + T);
            break;
        case 3:
            fy = ScreenToBitmapY(Trunc(k * (X - R)) + B);
            break;
        case 4:
            fy = ScreenToBitmapY(Trunc(k * (L - X)) + B);
            break;
        default:
            break;
        }
    }
    // Dragging the left side keeps the right side still: with PosX = 50, w = 100 and fx = 70 the
    // width becomes 80 and PosX 70, so the right edge stays at 150. The width must be computed
    // before PosX changes, because it uses the old PosX. A width held at 1 leaves PosX alone, so
    // the layer is not pushed along by the pointer.
    const auto widthFromLeft = [&] {
        layer->Width = std::max(1, layer->PosX + w - fx);
        if (layer->Width > 1)
            layer->PosX = fx;
    };
    const auto heightFromTop = [&] {
        layer->Height = std::max(1, layer->PosY + h - fy);
        if (layer->Height > 1)
            layer->PosY = fy;
    };
    switch (grip) {
    case 1:
        widthFromLeft();
        heightFromTop();
        break;
    case 2:
        layer->Width = std::max(1, fx - layer->PosX);
        heightFromTop();
        break;
    case 3:
        // The fixed corner is the saved client position converted back to the bitmap. If the view
        // scrolls during the drag, savedLayerRect_ has to be read again, or the size would be off
        // by the scrolled distance.
        layer->Width = std::max(1, fx - ScreenToBitmapX(L));
        layer->Height = std::max(1, fy - ScreenToBitmapY(T));
        break;
    case 4:
        widthFromLeft();
        layer->Height = std::max(1, fy - ScreenToBitmapY(T));
        break;
    case 5:
        // This edge works from the step since the previous move: with w = 100, hx = 50 and fx = 45
        // the width becomes 105 and PosX drops by 5, so the right edge does not move. That needs
        // lastRawPoint_ to still hold the previous position when this runs.
        layer->Width = std::max(1, w + hx - fx);
        if (layer->Width > 1)
            layer->PosX += fx - hx;
        break;
    case 6:
        layer->Width = std::max(1, fx - ScreenToBitmapX(L));
        break;
    case 7:
        heightFromTop();
        break;
    case 8:
        layer->Height = std::max(1, h + fy - hy);
        break;
    default:
        break;
    }
}

// ---- scrolling while dragging -----------------------------------------------------------------

bool TImagoView::AutoScrolling() const {
    return autoScrollTimer_ != nullptr && autoScrollTimer_->isActive();
}

// Scrolls one step when the pointer is at or beyond an edge of the image area, and returns true
// only if the view really moved. It reads pointer_, the unclamped position, because a clamped one
// could not tell how far outside the pointer is.
bool TImagoView::AutoScroll() {
    bool scrolled = false;
    autoScrollFlag_ = true;
    try {
        const int32_t x = pointer_.x(), y = pointer_.y();
        int32_t sx = 0, sy = 0;
        // The step grows with the distance but has a floor and a limit. If IEScaleByDPI leaves the
        // figures as they are, a pointer 5 pixels left of the edge scrolls by 20, one 25 pixels
        // out by 25, and one 50 pixels out is held at 30. Vertically the distance counts half: 50
        // pixels above gives 25.
        if (x <= offsetX_)
            sx = std::min(IEScaleByDPI(-20), x - offsetX_);
        else if (x >= offsetX_ + extentX_ - 1)
            sx = std::max(IEScaleByDPI(20), x - offsetX_ - extentX_ + 1);
        if (y <= offsetY_)
            sy = std::min(IEScaleByDPI(-15), (y - offsetY_) / 2);
        else if (y >= offsetY_ + extentY_ - 1)
            sy = std::max(IEScaleByDPI(15), (y - offsetY_ - extentY_ + 1) / 2);
        const int32_t limit = IEScaleByDPI(30);
        sx = std::clamp(sx, -limit, limit);
        sy = std::clamp(sy, -limit, limit);
        if (sx != 0 || sy != 0) {
            const QPoint before(viewX_, viewY_);
            SetViewXY(viewX_ + sx, viewY_ + sy);
            // The distance is measured after the call, not taken from sx and sy, so a step that
            // SetViewXY shortens or refuses still shifts the stored points by the right amount.
            const QPoint moved = QPoint(viewX_, viewY_) - before;
            if (!moved.isNull()) {
                // What was under the stored points moved with the image.
                downPoint_ -= moved;
                OffsetSelectionPoints(moved.x(), moved.y());
                scrolled = true;
            }
        }
    } catch (...) {
        // The view stays where it is; the next tick scrolls again.
    }
    autoScrollFlag_ = false;
    // Further steps come from the timer for as long as the button is held outside the image.
    if (scrolled && leftDown_ && !inAutoScrollTick_ && !autoScrollTimer_->isActive())
        autoScrollTimer_->start();
    return scrolled;
}

void TImagoView::AutoScrollTick() {
    // With the left button up there is no gesture left to feed, so the timer ends itself here.
    if (!leftDown_) {
        autoScrollTimer_->stop();
        return;
    }
    // The flag covers both calls below, because HandleMove can reach AutoScroll again through the
    // gesture it continues. While it is set, AutoScroll does not start the timer; this function
    // alone decides whether it goes on.
    inAutoScrollTick_ = true;
    const bool scrolled = AutoScroll();
    // A pointer at rest sends no move events. Replaying the last move with the stored buttons and
    // modifiers lets the selection or layer follow the picture that has just scrolled beneath it.
    if (scrolled)
        HandleMove(heldButtons_, heldModifiers_, pointer_);
    inAutoScrollTick_ = false;
    // Once the view can go no further, or the pointer is back inside, ticking is pointless. A
    // later move that scrolls starts the timer again.
    if (!scrolled)
        autoScrollTimer_->stop();
}

void TImagoView::ScrollByDrag(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0)
        return;
    autoScrollFlag_ = true;
    const QPoint before(viewX_, viewY_);
    SetViewXY(viewX_ + dx, viewY_ + dy);
    const QPoint moved = QPoint(viewX_, viewY_) - before;
    if (!moved.isNull()) {
        downPoint_ -= moved;
        OffsetSelectionPoints(dx, dy);
    }
    autoScrollFlag_ = false;
}

// ---- the wheel ------------------------------------------------------------------------------

void TImagoView::MouseWheel(int32_t delta, int32_t x, int32_t y, bool ctrl) {
    const TIEMouseWheelParams& w = wheelParams_;
    if (w.Action == 0 || AutoFit)
        return;
    // Only the sign of delta counts, so one call is one step however large the delta. Without
    // inversion a positive delta lowers the scroll position, and in the zoom action it lowers the
    // zoom.
    int32_t e = delta > 0 ? -1 : 1;
    if (w.InvertDirection)
        e = -e;
    if (w.Action == 1) {
        int32_t maxX = 0, maxY = 0;
        GetViewLimits(maxX, maxY);
        // Ctrl asks for sideways scrolling. Without it, an image that overflows only in width
        // scrolls sideways too, since a vertical step would have nowhere to go.
        const bool horizontal = ctrl || (maxX > 0 && maxY == 0);
        int32_t step;
        // Variation 1 takes Value as a percentage of the visible size: 10 in a view 600 high gives
        // 60 pixels, and never less than 1. Variation 0 multiplies Value by the whole part of the
        // zoom factor: 20 at a factor of 2.5 gives 40, and a factor below 1 counts as 1. Other
        // variations do nothing.
        if (w.Variation == 1)
            step = std::max(
                Round(double(horizontal ? GetViewWidth() : GetViewHeight()) * w.Value / 100), 1);
        else if (w.Variation == 0)
            step = w.Value * std::max(Trunc(zf_), 1);
        else
            return;
        if (horizontal)
            SetViewX(viewX_ + e * step);
        else
            SetViewY(viewY_ + e * step);
    } else if (w.Action == 2) {
        // Variation 0 adds Value to the zoom as it is; otherwise it is a percentage of the current
        // zoom. At a zoom of 250 with Value 10 the step is 25; at a zoom of 4 it would round to 0
        // and is raised to 1, so the wheel cannot get stuck at small zooms.
        double zoom = w.Variation == 0 ? zoom_ + e * w.Value
                                       : zoom_ + e * std::max(Round(w.Value * zoom_ / 100), 1);
        if (zoom > zoom_ && OnZoomIn)
            OnZoomIn(this, zoom);
        else if (zoom < zoom_ && OnZoomOut)
            OnZoomOut(this, zoom);
        if (w.ZoomAtMouse == 1)
            ZoomAt(x, y, zoom, false);
        else
            SetZoom(zoom);
    }
}

void TImagoView::wheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A purely sideways wheel motion has a y of zero, so the x part stands in for it.
    const int32_t delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    bool handled = false;
    // The handler comes before the view's own scrolling and zooming. If handled is set afterwards,
    // the event is accepted and the view does nothing more with it.
    if (OnMouseWheel)
        OnMouseWheel(this, event->modifiers(), delta, pos, handled);
    if (handled) {
        event->accept();
        return;
    }
    if (wheelParams_.Action == 0 || AutoFit) {
        // The view does nothing with it: the window around it may.
        event->ignore();
        return;
    }
    MouseWheel(delta, pos.x(), pos.y(), (event->modifiers() & Qt::ControlModifier) != 0);
    event->accept();
}

// ---- buttons --------------------------------------------------------------------------------

void TImagoView::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers shift = event->modifiers();
    const QPoint raw = event->position().toPoint();
    event->accept();
    // The handler runs before the press is looked at, so a mode it sets is already in force for
    // this press.
    if (OnMouseDown)
        OnMouseDown(this, button, shift, raw.x(), raw.y());
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    // The release writes this value back to zoomFilter_ and userZoomFilter_, so the filter from
    // before the press survives the gesture.
    filterAtDown_ = zoomFilter_;
    heldButtons_ = event->buttons();
    heldModifiers_ = shift;
    pointer_ = raw;
    // A right press during a left drag must not disturb the gesture under way. The held buttons
    // and the pointer are already stored above, so the scroll timer still works with current
    // values.
    if (button == Qt::RightButton && (event->buttons() & Qt::LeftButton))
        return;
    QPoint p = raw;
    const bool alt = (shift & Qt::AltModifier) || AltAlways;
    // In zoom mode the other buttons need a press point as well: the release zooms out on the
    // right button only when it comes close to downPoint_.
    if (button == Qt::LeftButton || (mouseInteract_ & miZoom)) {
        // During the gesture the selection works in client coordinates. The caller's base is put
        // back after the catch block, so a throw inside the try does not leave the base switched.
        selection_.callerSelectionBase_ = selection_.selectionBase_;
        selection_.selectionBase_ = iesbClientArea;
        try {
            if (!IsVectorView())
                p = ClampToImageArea(raw);
            downPoint_ = lastPoint_ = p;
            lastRawPoint_ = raw;
            // The anchor is kept in bitmap coordinates and exists only when a rectangle mode
            // starts without a selection; (-1, -1) means there is none.
            anchor_ = (mouseInteract_ & miSelect) && !selection_.selected_
                          ? QPoint(ScreenToBitmapClampedX(p.x()), ScreenToBitmapClampedY(p.y()))
                          : QPoint(-1, -1);
            originAtDown_ = QPoint(viewX_, viewY_);
            rubberEnd_ = p;
            // RectangleGesture cuts the outline back to this count before it draws the next
            // rectangle of a Shift drag. It has to be taken before the gesture adds points of its
            // own.
            pointCountAtDown_ = selection_.polygon_.Count();
            if (button == Qt::LeftButton) {
                leftDown_ = true;
                selection_.EnsureMaskSize();
                if (mouseInteract_ & (miSelectPolygon | miSelectLasso)) {
                    selection_.FireSelectionEvent(OnBeforeSelectionChange);
                    selection_.selectionHit_ = GetSelectionHit(raw.x(), raw.y(), shift);
                    // A negative hit means that the press missed the existing selection, so it
                    // places a point. Otherwise nothing is added and HandleMove drags the
                    // selection instead.
                    if (selection_.selectionHit_ < 0) {
                        int32_t x = p.x(), y = p.y();
                        // Alt snaps the new side to an angle from the previous point. After a
                        // break there is no previous point in this outline, so the pointer is
                        // taken as it is.
                        if (alt && selection_.polygonInProgress_ &&
                            !selection_.polygon_.Points.empty() &&
                            !TIESelectionPolygon::IsBreak(selection_.polygon_.Points.back())) {
                            const QPoint& last = selection_.polygon_.Points.back();
                            IESnapLineAngle(BitmapToScreenX(last.x()), BitmapToScreenY(last.y()), x,
                                            y);
                        }
                        // Only the first press of an outline gets here. Shift with MultiSelect
                        // puts a break after the existing outlines so that they stay; without it
                        // the old selection goes. Later presses just add points.
                        if (!selection_.polygonInProgress_) {
                            if ((shift & Qt::ShiftModifier) && MultiSelect)
                                selection_.polygon_.AddBreak();
                            else
                                ClearSelection(true);
                        }
                        // Points may lie on the far border: for an image 640 wide x runs from 0 to
                        // 640, so an outline can take in the last column completely.
                        selection_.polygon_.Add({std::clamp(ScreenToBitmapX(x), 0, imageWidth_),
                                                 std::clamp(ScreenToBitmapY(y), 0, imageHeight_)});
                        selection_.polygonInProgress_ = true;
                        // The lasso sets both flags and shares the polygon's drawing code. The
                        // second flag lets the release close a lasso while a polygon stays open.
                        selection_.lassoInProgress_ = (mouseInteract_ & miSelectLasso) != 0;
                        selection_.ShowOutline();
                        selection_.FireSelectionEvent(OnSelectionChanging);
                    }
                } else if (mouseInteract_ & miSelect) {
                    selection_.FireSelectionEvent(OnBeforeSelectionChange);
                    selection_.draggedGrip_ = GetGripAt(raw.x(), raw.y(), shift);
                    // A grip takes precedence over the selection's body. Forcing the hit to -1
                    // keeps one press from resizing and moving at once.
                    selection_.selectionHit_ = selection_.draggedGrip_ == 0
                                                   ? GetSelectionHit(raw.x(), raw.y(), shift)
                                                   : -1;
                    if (selection_.draggedGrip_ == 0 && selection_.selectionHit_ < 0) {
                        if (!selection_.rectInProgress_ &&
                            !((shift & Qt::ShiftModifier) && MultiSelect))
                            ClearSelection(true);
                        selection_.rectInProgress_ = true;
                        // An aspect ratio of 0 stands for the fixed size, which needs no drag, so
                        // the rectangle appears at the press. With other values it waits for the
                        // first move.
                        if (selection_.selectionAspectRatio_ == 0)
                            RectangleGesture(p, shift);
                        selection_.FireSelectionEvent(OnSelectionChanging);
                    } else if (selection_.draggedGrip_ != 0) {
                        // The box is brought up to date first, because the four grip start values
                        // are copied from it.
                        selection_.polygon_.UpdateBox();
                        selection_.gripStart_[0] = selection_.polygon_.X1;
                        selection_.gripStart_[1] = selection_.polygon_.Y1;
                        selection_.gripStart_[2] = selection_.polygon_.X2;
                        selection_.gripStart_[3] = selection_.polygon_.Y2;
                    }
                } else if (mouseInteract_ & miSelectZoom) {
                    selection_.rectInProgress_ = true;
                    selection_.FireSelectionEvent(OnSelectionChanging);
                    // Saves the user's selection while the zoom box is drawn; the release takes it
                    // back with PopSelection.
                    PushSelection();
                } else if (mouseInteract_ & miSelectCircle) {
                    selection_.FireSelectionEvent(OnBeforeSelectionChange);
                    selection_.selectionHit_ = GetSelectionHit(raw.x(), raw.y(), shift);
                    if (selection_.selectionHit_ < 0) {
                        selection_.ellipseInProgress_ = true;
                        selection_.polygon_.Shown = true;
                        if (selection_.selectionAspectRatio_ == 0)
                            selection_.SelectEllipse(p.x(), p.y(), p.x(), p.y(), shift);
                        selection_.FireSelectionEvent(OnSelectionChanging);
                    }
                } else if (mouseInteract_ & miSelectMagicWand) {
                    selection_.FireSelectionEvent(OnBeforeSelectionChange);
                    selection_.selectionHit_ = GetSelectionHit(raw.x(), raw.y(), shift);
                } else if (mouseInteract_ & (miMoveLayers | miResizeLayers)) {
                    TIELayer* current = GetCurrentLayer();
                    if ((mouseInteract_ & miResizeLayers) && current != nullptr)
                        layerGrip_ = HitLayerGrip(raw.x(), raw.y());
                    // Layers are searched only when no grip was hit, so grabbing a grip never
                    // starts a move of whatever layer lies beneath it.
                    const int32_t index = layerGrip_ == 0 && (mouseInteract_ & miMoveLayers)
                                              ? FindLayerAt(raw.x(), raw.y())
                                              : -1;
                    if (layerGrip_ != 0) {
                        savedLayerRect_ = current->ClientRect;
                    } else if (index >= 0) {
                        // A locked layer still becomes the current one, but keeps the normal
                        // cursor, and HandleMove refuses to move it.
                        layerMoving_ = index;
                        SetLayersCurrent(index);
                        if (!GetLayer(index)->Locked)
                            viewport()->setCursor(Qt::SizeAllCursor);
                    }
                }
                if ((mouseInteract_ & miScroll) && IsScrollable())
                    ApplyCursor(crPanning);
            }
        } catch (...) {
            // The gesture starts without its anchor.
            anchor_ = QPoint(-1, -1);
        }
        selection_.selectionBase_ = selection_.callerSelectionBase_;
    }
    if (RightClickToDrag && button == Qt::RightButton) {
        // Decided once at the press and kept for the whole drag. HandleMove pans only if it is
        // true, and the release uses it to choose how far a right click may wander.
        imageDraggable_ = ImageDraggable();
        if (savedCursor_ < 0)
            savedCursor_ = currentCursor_;
        if (imageDraggable_ && currentCursor_ == crOpenHand) {
            ApplyCursor(crPanning);
            cursorChanged_ = true;
        }
        rightDragPending_ = true;
        rightDownScreen_ = viewport()->mapToGlobal(p);
        originAtRightDown_ = QPoint(viewX_, viewY_);
    }
}

void TImagoView::RectangleGesture(QPoint p, Qt::KeyboardModifiers shift) {
    try {
        // Scrolling has to come first, because it moves downPoint_ along with the picture and the
        // rectangle below is measured from there.
        AutoScroll();
        int32_t x = p.x(), y = p.y();
        if (selection_.selectionAspectRatio_ == 0) {
            // The fixed size, centred on the pointer.
            const int32_t hw = Round(SelectionFixedWidth * zf_) / 2;
            const int32_t hh = Round(SelectionFixedHeight * zf_) / 2;
            downPoint_ = QPoint(x - hw, y - hh);
            x = x + hw - 1;
            y = y + hh - 1;
        }
        const bool square = (shift & Qt::AltModifier) || AltAlways;
        const bool keepInside = !(selection_.selectionOptions_ & iesoSizeable);
        const int32_t dx = std::abs(x - downPoint_.x()), dy = std::abs(y - downPoint_.y());
        const bool rounded = RoundedSelection && dx > 2 * zf_ && dy > 2 * zf_;
        // The radius is 15 image pixels, limited to half of either side. At a factor of 2 with dx
        // = 40 and dy = 100 it is min(30, 20, 50) = 20. Rectangles of two image pixels or less in
        // either direction stay square-cornered.
        const int32_t radius = std::max(1, std::min({Round(zf_ * 15), dx / 2, dy / 2}));
        const bool anchored = selection_.selectionAspectRatio_ != 0;
        if ((shift & Qt::ShiftModifier) && MultiSelect) {
            // Points beyond the count at the press belong to the rectangle of the previous move
            // and are dropped, or each move would leave another one behind. With 4 points at the
            // press and 9 now, 4 remain. Trailing breaks go as well, and the box is recomputed
            // from what is left.
            if (selection_.polygon_.Count() > pointCountAtDown_) {
                selection_.polygon_.Points.resize(size_t(pointCountAtDown_));
                while (!selection_.polygon_.Points.empty() &&
                       TIESelectionPolygon::IsBreak(selection_.polygon_.Points.back()))
                    selection_.polygon_.Points.pop_back();
                selection_.polygon_.UpdateBox();
            }
            if (rounded)
                selection_.SelectRoundRect(downPoint_.x(), downPoint_.y(), x, y, radius,
                                           pointCountAtDown_ > 0 ? 1 : 0);
            else
                selection_.SelectRect(downPoint_.x(), downPoint_.y(), x, y, false, keepInside,
                                      square, 1);
        } else if (rounded) {
            selection_.SelectRoundRect(downPoint_.x(), downPoint_.y(), x, y, radius, 0);
        } else {
            selection_.SelectRect(downPoint_.x(), downPoint_.y(), x, y, anchored, keepInside,
                                  square, 0);
        }
        selection_.FireSelectionEvent(OnSelectionChanging);
    } catch (...) {
        // The selection keeps its last rectangle; the next move draws it again.
    }
}

void TImagoView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint raw = event->position().toPoint();
    event->accept();
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, event->modifiers(), raw.x(), raw.y());
    // Kept for AutoScrollTick, which replays this move while the pointer rests.
    heldButtons_ = event->buttons();
    heldModifiers_ = event->modifiers();
    pointer_ = raw;
    HandleMove(event->buttons(), event->modifiers(), raw);
}

void TImagoView::HandleMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint raw) {
    selection_.callerSelectionBase_ = selection_.selectionBase_;
    selection_.selectionBase_ = iesbClientArea;
    // Selections use the clamped point. Panning and layer work use raw, since they may go on
    // beyond the image.
    const QPoint p = IsVectorView() ? raw : ClampToImageArea(raw);
    const bool alt = (shift & Qt::AltModifier) || AltAlways;
    QPoint rubber = p;
    try {
        if (leftDown_ && (buttons & Qt::LeftButton)) {
            if (mouseInteract_ & miScroll) {
                // The origin is computed from the press, not from the previous move, so errors
                // cannot add up. With an origin of 100, a press at 300 and the pointer at 250 the
                // view goes to 150.
                SetViewXY(originAtDown_.x() + downPoint_.x() - raw.x(),
                          originAtDown_.y() + downPoint_.y() - raw.y());
            } else if (selection_.draggedGrip_ != 0) {
                AutoScroll();
                const bool keep = alt || selection_.selectionAspectRatio_ > 0;
                // The resize returns the grip to go on with, and the next move uses that one.
                selection_.draggedGrip_ =
                    ResizeSelectionByGrip(selection_.draggedGrip_, p.x(), p.y(), keep);
                selection_.FireSelectionEvent(OnSelectionChanging);
            } else if (selection_.selectionHit_ >= 0) {
                if (selection_.selectionOptions_ & iesoCanScroll)
                    AutoScroll();
                // With DragOutNeedsModifier, Alt or Ctrl must be held; without it Alt must be up.
                // Shift rules out dragging the selection out in both cases.
                const bool modifierOk = DragOutNeedsModifier
                                            ? (shift & (Qt::AltModifier | Qt::ControlModifier)) != 0
                                            : !(shift & Qt::AltModifier);
                if (DragOutSelection && OnTolvexBeforeDragSelection &&
                    !(shift & Qt::ShiftModifier) && modifierOk) {
                    // The event fires only when the pointer is over another bitmap pixel than
                    // lastPoint_, so a twitch within one magnified pixel does not start a drag.
                    if (ScreenToBitmapX(p.x()) != ScreenToBitmapX(lastPoint_.x()) ||
                        ScreenToBitmapY(p.y()) != ScreenToBitmapY(lastPoint_.y()))
                        OnTolvexBeforeDragSelection(shift, p.x(), p.y());
                    // The early return skips the common ending, so the caller's base must be
                    // restored here. lastPoint_ also keeps its old value.
                    selection_.selectionBase_ = selection_.callerSelectionBase_;
                    return;
                }
                // Both ends are converted before subtracting. At a zoom factor of 4, moves of one
                // client pixel would each convert to 0, while the difference of converted
                // positions yields one image pixel on each fourth move, so a slow drag loses
                // nothing.
                selection_.selectionHit_ =
                    MoveSelection(selection_.selectionHit_,
                                  ScreenToBitmapX(p.x()) - ScreenToBitmapX(lastPoint_.x()),
                                  ScreenToBitmapY(p.y()) - ScreenToBitmapY(lastPoint_.y()));
                selection_.FireSelectionEvent(OnSelectionChanging);
            } else if (selection_.rectInProgress_) {
                RectangleGesture(p, shift);
            } else if (selection_.polygonInProgress_) {
                AutoScroll();
                selection_.polygon_.Add({ScreenToBitmapX(p.x()), ScreenToBitmapY(p.y())});
                selection_.ShowOutline();
                selection_.FireSelectionEvent(OnSelectionChanging);
            } else if (selection_.ellipseInProgress_) {
                selection_.SelectEllipse(downPoint_.x(), downPoint_.y(), p.x(), p.y(), shift);
            } else if (layerMoving_ >= 0 && layerMoving_ < LayersCount() &&
                       !GetLayer(layerMoving_)->Locked) {
                AutoScroll();
                TIELayer* layer = GetLayer(layerMoving_);
                // AutoScroll has already shifted lastRawPoint_ by the scrolled distance, so the
                // difference holds both the pointer's step and the scroll, and the layer stays
                // under the pointer.
                layer->PosX += ScreenToBitmapX(raw.x()) - ScreenToBitmapX(lastRawPoint_.x());
                layer->PosY += ScreenToBitmapY(raw.y()) - ScreenToBitmapY(lastRawPoint_.y());
                Update();
                // Notification 3 goes out for each step of a move and 4 for each step of a resize;
                // the release sends 1 and 2 when they end.
                DoLayerNotify(LayersCurrent(), 3);
            } else if (layerGrip_ != 0 && GetCurrentLayer() != nullptr &&
                       !GetCurrentLayer()->Locked) {
                // The saved rectangle is in client coordinates, which no longer fit once the view
                // has scrolled.
                if (AutoScroll())
                    savedLayerRect_ = GetCurrentLayer()->ClientRect;
                ResizeLayerByGrip(raw, shift);
                Update();
                DoLayerNotify(LayersCurrent(), 4);
            }
        } else if (!(buttons & Qt::LeftButton) &&
                   (!selection_.polygonInProgress_ || selection_.lassoInProgress_)) {
            if (mouseInteract_ & kSelectionModes) {
                const TIEGrip grip = GetGripAt(raw.x(), raw.y(), shift);
                if (OnMouseInResizingGrip)
                    OnMouseInResizingGrip(this, grip);
                if (grip != 0)
                    viewport()->setCursor(GripCursor(grip));
                else if (GetSelectionHit(raw.x(), raw.y(), shift) == 0)
                    viewport()->setCursor(Qt::SizeAllCursor);
                else
                    RestoreCursor();
            } else if (mouseInteract_ & (miMoveLayers | miResizeLayers)) {
                const TIEGrip grip = (mouseInteract_ & miResizeLayers) &&
                                             GetCurrentLayer() != nullptr &&
                                             !GetCurrentLayer()->Locked
                                         ? HitLayerGrip(raw.x(), raw.y())
                                         : 0;
                const int32_t index =
                    (mouseInteract_ & miMoveLayers) ? FindLayerAt(raw.x(), raw.y()) : -1;
                if (grip != 0)
                    viewport()->setCursor(GripCursor(grip));
                else if (index > 0 && !GetLayer(index)->Locked)
                    viewport()->setCursor(Qt::SizeAllCursor);
                else
                    RestoreCursor();
            }
        } else if (!(buttons & Qt::LeftButton) && selection_.polygonInProgress_) {
            // The rubber line follows the pointer, snapped like the next point would be.
            int32_t x = p.x(), y = p.y();
            if (alt && !selection_.polygon_.Points.empty() &&
                !TIESelectionPolygon::IsBreak(selection_.polygon_.Points.back())) {
                const QPoint& last = selection_.polygon_.Points.back();
                IESnapLineAngle(BitmapToScreenX(last.x()), BitmapToScreenY(last.y()), x, y);
            }
            rubber = QPoint(x, y);
            rubberEnd_ = rubber;
            viewport()->update();
            selection_.FireSelectionEvent(OnSelectionChanging);
        }
        if (selection_.mask_.IsPointInside(ScreenToBitmapX(p.x()), ScreenToBitmapY(p.y())) &&
            OnMouseInSel)
            selection_.FireSelectionEvent(OnMouseInSel);
    } catch (...) {
        // The move is dropped; the selection keeps its state.
    }
    // The stored positions change only now, because the branches above read them as the previous
    // position.
    rubberEnd_ = rubber;
    lastPoint_ = p;
    lastRawPoint_ = raw;
    selection_.selectionBase_ = selection_.callerSelectionBase_;

    // The right-button pan.
    if (!(RightClickToDrag && rightDragPending_ && (buttons & Qt::RightButton))) {
        // The drag also ends when a move arrives without the right button, in case no release
        // reached the view. The INT32_MAX point stands for no press.
        rightDragPending_ = false;
        rightDownScreen_ = QPoint(INT32_MAX, INT32_MAX);
    } else if (imageDraggable_) {
        const QPoint screen = viewport()->mapToGlobal(p);
        // The panning cursor appears once the pointer has left the press point, so a plain right
        // click does not flash it.
        if (screen != rightDownScreen_ && currentCursor_ != crPanning) {
            ApplyCursor(crPanning);
            cursorChanged_ = true;
        }
        SetViewXY(originAtRightDown_.x() + rightDownScreen_.x() - screen.x(),
                  originAtRightDown_.y() + rightDownScreen_.y() - screen.y());
    }
    if (cursorChanged_ && !(buttons & (Qt::LeftButton | Qt::RightButton))) {
        if (currentCursor_ == crPanning)
            ApplyCursor(savedCursor_ >= 0 ? savedCursor_ : cursor_);
        cursorChanged_ = false;
    }
}

void TImagoView::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers shift = event->modifiers();
    const QPoint raw = event->position().toPoint();
    event->accept();
    if (OnMouseUp)
        OnMouseUp(this, button, shift, raw.x(), raw.y());
    bool rightClick = false;
    bool zoomLocked = false;
    bool changed = false;
    selection_.callerSelectionBase_ = selection_.selectionBase_;
    try {
        const QPoint p = IsVectorView() ? raw : ClampToImageArea(raw);
        if (rightDragPending_) {
            if (button == Qt::RightButton) {
                const QPoint screen = viewport()->mapToGlobal(p);
                // Where the image can be panned, more than 3 pixels is a drag: a release at 403
                // after a press at 400 is still a click, one at 404 is not. With nothing to pan,
                // up to 20 pixels is forgiven.
                const int32_t tolerance = imageDraggable_ ? 3 : 20;
                rightClick = std::abs(screen.x() - rightDownScreen_.x()) <= tolerance &&
                             std::abs(screen.y() - rightDownScreen_.y()) <= tolerance;
            }
            if (cursorChanged_ && currentCursor_ == crPanning)
                ApplyCursor(savedCursor_ >= 0 ? savedCursor_ : cursor_);
            cursorChanged_ = false;
            rightDragPending_ = false;
            rightDownScreen_ = QPoint(INT32_MAX, INT32_MAX);
        }
        selection_.selectionBase_ = iesbClientArea;
        const bool nearDown =
            std::abs(raw.x() - downPoint_.x()) < 4 && std::abs(raw.y() - downPoint_.y()) < 4;
        // downPoint_ may have been clamped at the press. Comparing p as well as raw recognises a
        // click outside the image, where raw differs from the stored point.
        const bool atDown = p == downPoint_ || raw == downPoint_;
        // A click in zoom mode comes before scrolling and the selection modes: left zooms in,
        // right zooms out. Moving 4 pixels or more in either direction makes it a drag for the
        // branches below.
        if ((mouseInteract_ & miZoom) && nearDown && !IsEmpty() &&
            (button == Qt::LeftButton || button == Qt::RightButton)) {
            // An image that fits the view uses 100. A larger one uses the zoom that shows all of
            // it: 2000 by 1000 in a view of 800 by 600 gives min(0.6, 0.4) * 100 = 40.
            double fit = 100;
            const int32_t vw = GetViewWidth(), vh = GetViewHeight();
            if (imageWidth_ > 0 && imageHeight_ > 0 && (imageWidth_ > vw || imageHeight_ > vh))
                fit = std::min(std::min(double(vh) / imageHeight_, double(vw) / imageWidth_) * 100,
                               5000.0);
            if (button == Qt::LeftButton && (mouseInteract_ & miScroll))
                RestoreCursor();
            const double zoom =
                button == Qt::LeftButton ? IENextZoomIn(fit, zoom_) : IENextZoomOut(fit, zoom_);
            if (zoom != zoom_)
                ZoomAt(raw.x(), raw.y(), zoom, false);
            selection_.polygonInProgress_ = false;
        } else if (button == Qt::LeftButton) {
            if ((mouseInteract_ & miScroll) && IsScrollable()) {
                SetViewXY(originAtDown_.x() + downPoint_.x() - raw.x(),
                          originAtDown_.y() + downPoint_.y() - raw.y());
                RestoreCursor();
            } else if (mouseInteract_ & miSelectZoom) {
                // The lock spans the zoom and the return of the old selection. zoomLocked tells
                // the catch block that the unlock is still owed, and is cleared before
                // UnlockUpdate so that a throw from there is not answered with a second unlock.
                LockUpdate();
                zoomLocked = true;
                if (selection_.selected_)
                    ZoomToSelection(false);
                selection_.rectInProgress_ = false;
                // The selection pushed at button down comes back whether or not a box was drawn.
                PopSelection();
                zoomLocked = false;
                UnlockUpdate();
            } else if (mouseInteract_ & miSelect) {
                // A click that draws nothing clears the selection. The fixed size is exempt,
                // because there a click is how the rectangle is placed.
                if (atDown && selection_.draggedGrip_ == 0 && selection_.selectionHit_ < 0 &&
                    selection_.selectionAspectRatio_ != 0) {
                    ClearSelection(true);
                } else {
                    if (selection_.rectInProgress_ || selection_.draggedGrip_ != 0) {
                        if (!((shift & Qt::ShiftModifier) && MultiSelect))
                            selection_.mask_.Empty();
                        MaskFromPolygon();
                        selection_.rectInProgress_ = false;
                        selection_.draggedGrip_ = 0;
                        if (selection_.selectionOptions_ & iesoMarkOuter)
                            Update();
                    }
                    // A selection dragged to a new place has changed as much as a drawn one.
                    changed = true;
                }
            } else if (mouseInteract_ & miSelectCircle) {
                if (atDown && selection_.selectionHit_ < 0 &&
                    selection_.selectionAspectRatio_ != 0) {
                    ClearSelection(true);
                } else {
                    if (selection_.ellipseInProgress_) {
                        if (!((shift & Qt::ShiftModifier) && MultiSelect))
                            selection_.mask_.Empty();
                        MaskFromPolygon();
                        selection_.ellipseInProgress_ = false;
                        if (selection_.selectionOptions_ & iesoMarkOuter)
                            Update();
                    }
                    changed = true;
                }
            } else if (mouseInteract_ & miSelectLasso) {
                if (atDown && selection_.selectionHit_ < 0) {
                    ClearSelection(true);
                } else {
                    if (selection_.lassoInProgress_) {
                        if (!((shift & Qt::ShiftModifier) && MultiSelect))
                            selection_.mask_.Empty();
                        MaskFromPolygon();
                        selection_.lassoInProgress_ = false;
                        selection_.polygonInProgress_ = false;
                    }
                    Update();
                    changed = true;
                }
            } else if (mouseInteract_ & miSelectPolygon) {
                // The press has already added the point, so a release changes the selection only
                // if it was being dragged.
                changed = selection_.selectionHit_ >= 0;
                selection_.selectionHit_ = -1;
                Update();
            } else if (mouseInteract_ & miSelectMagicWand) {
                // A press outside the selection picks an area on release; one inside was a drag
                // and only needs the hit reset.
                if (selection_.selectionHit_ < 0) {
                    viewport()->setCursor(Qt::WaitCursor);
                    SelectMagicWand(p.x(), p.y(),
                                    (shift & Qt::ShiftModifier) && MultiSelect ? 1 : 0);
                    RestoreCursor();
                } else {
                    selection_.selectionHit_ = -1;
                }
                Update();
                changed = true;
            }
        }
        if (button == Qt::LeftButton) {
            // After a move the mask still describes the old place, so it is rebuilt before
            // OnSelectionChange goes out below.
            if (selection_.movingRect_) {
                selection_.mask_.Empty();
                MaskFromPolygon();
            }
            if (layerMoving_ >= 0) {
                DoLayerNotify(LayersCurrent(), 1);
                RestoreCursor();
            }
            if (layerGrip_ != 0) {
                DoLayerNotify(LayersCurrent(), 2);
                Update();
            }
            layerGrip_ = 0;
            // The polygon alone goes on until the double click.
            selection_.rectInProgress_ = selection_.ellipseInProgress_ =
                selection_.lassoInProgress_ = false;
            if (!(mouseInteract_ & miSelectPolygon))
                selection_.polygonInProgress_ = false;
            selection_.draggedGrip_ = 0;
            selection_.movingRect_ = false;
            selection_.selectionHit_ = -1;
            layerMoving_ = -1;
            leftDown_ = false;
            autoScrollTimer_->stop();
            // Sent last, when the mask is final and the gesture's flags are cleared, so a handler
            // does not meet a half-finished selection.
            if (changed)
                selection_.FireSelectionEvent(OnSelectionChange);
        }
    } catch (...) {
        if (zoomLocked)
            UnlockUpdate();
    }
    // Qt leaves the released button out of buttons(), so this also ends the left drag when an
    // exception skipped the cleanup above.
    if (!(event->buttons() & Qt::LeftButton)) {
        leftDown_ = false;
        autoScrollTimer_->stop();
    }
    zoomFilter_ = filterAtDown_;
    userZoomFilter_ = filterAtDown_;
    selection_.selectionBase_ = selection_.callerSelectionBase_;
    // These handlers run after selectionBase_ is restored, so they see the base the caller had
    // set.
    if (OnTolvexMouseUp)
        OnTolvexMouseUp(button, shift, raw.x(), raw.y());
    if (rightClick && OnTolvexRightClick)
        OnTolvexRightClick(shift, raw.x(), raw.y());
}

void TImagoView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press counts as a press, as the first one did.
    mousePressEvent(event);
    // Qt sends a double click in place of the second press, so the point is added above before
    // EndSelect closes the selection.
    if (event->button() == Qt::LeftButton)
        EndSelect((event->modifiers() & Qt::ShiftModifier) != 0);
}

} // namespace orbipix
