/*
 * Tracks a touch sequence in HandleEvent and reduces it to steps with one point, which Gesture
 * passes to the animation's handler or the image's. Pinch zooms, taps, an image pan's swipe and
 * the easing of a pull wait on clickTimer_ or panTimer_; each timer has one tag for what is due,
 * so arming it again replaces what was pending. A glide feeds Pan by the same path with Inertia
 * set, then sends the End that HandleEvent held back. previous_ at INT_MAX marks a pan whose first
 * step is still to come, so a gesture must start with Begin.
 */
#include "viewer/touch/viewertouch.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QEvent>
#include <QGestureEvent>
#include <QImage>
#include <QPainter>
#include <QSwipeGesture>
#include <QTouchEvent>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

namespace {

constexpr int32_t kTagPinch = 0, kTagTap = 1;
// Tags of panTimer_; with 0 in panTag_ the pull eases back instead.
constexpr int32_t kTagSwipeBack = 111, kTagSwipeForward = 222;
// A touch that moved less than this and lifted within kTapMs is a tap.
constexpr int32_t kTapTravel = 10, kTapMs = 500;
// Two taps this close in time and place are a double tap.
constexpr int32_t kDoubleTapMs = 400, kDoubleTapTravel = 40;

int Sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

TViewerTouch::TViewerTouch(TFImageViewer& viewer) : QObject(&viewer), viewer_(viewer) {
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &TClockTimer::timeout, this, [this] { ClickTimerTimer(); });
    connect(&panTimer_, &TClockTimer::timeout, this, [this] { PanTimerTimer(); });
    glide_.OnStep = [this](QPoint delta) { GlideStep(delta); };
    glide_.OnEnd = [this] { GlideEnded(); };
    // The glide belongs to the picture it began on.
    connect(&viewer, &TFImageViewer::ImageShown, this, [this] { StopGlide(); });
}

// One clock serves both timers and the glide, so the times compared here share a source. It is
// held by pointer and must outlive its use here.
void TViewerTouch::SetClock(TTouchClock& clock) {
    StopGlide();
    clock_ = &clock;
    clickTimer_.SetClock(clock);
    clickTimer_.setSingleShot(true);
    panTimer_.SetClock(clock);
    glide_.SetClock(clock);
}

void TViewerTouch::StopGlide() {
    glide_.Stop();
}

// Pan works on differences between points, so the glide's moves are summed into glidePoint_ as if
// the lifted finger had gone on.
void TViewerTouch::GlideStep(QPoint delta) {
    glidePoint_ += delta;
    TGestureStep step;
    step.Kind = TGestureStep::Pan;
    step.Point = glidePoint_;
    step.Inertia = true;
    Gesture(step);
}

void TViewerTouch::GlideEnded() {
    TGestureStep step;
    step.Kind = TGestureStep::End;
    step.Point = glidePoint_;
    Gesture(step);
}

bool TViewerTouch::Fits() const {
    TImagoView* view = viewer_.Imago();
    return viewer_.BestFitZoom() >= view->Zoom();
}

void TViewerTouch::ArmClickTimer(int32_t tag, int32_t ms) {
    clickTag_ = tag;
    clickTimer_.start(ms);
}

void TViewerTouch::ArmPanTimer(int32_t tag, int32_t ms) {
    panTag_ = tag;
    panTimer_.start(ms);
}

bool TViewerTouch::HandleEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        break;
    case QEvent::Gesture: {
        // Three fingers swiped across: one step.
        auto* e = static_cast<QGestureEvent*>(event);
        if (auto* swipe = static_cast<QSwipeGesture*>(e->gesture(Qt::SwipeGesture))) {
            if (swipe->state() == Qt::GestureFinished &&
                swipe->horizontalDirection() != QSwipeGesture::NoDirection)
                SwipeStep(swipe->horizontalDirection() == QSwipeGesture::Right);
            e->accept(swipe);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
    touchInUse_ = true;
    auto* e = static_cast<QTouchEvent*>(event);
    const QList<QEventPoint>& points = e->points();
    // Released fingers are left out of the mean: (100, 100) and (300, 200) give (200, 150) and,
    // once the second lifts, (100, 100). With none down the first point's place is used, and an
    // event without points keeps the last one, so End and taps still have a position.
    int32_t down = 0;
    QPointF sum;
    for (const QEventPoint& p : points)
        if (p.state() != QEventPoint::Released) {
            ++down;
            sum += p.position();
        }
    const qint64 now = clock_->NowMs();
    if (!points.isEmpty()) {
        lastTouch_ = (down > 0 ? sum / down : points.first().position()).toPoint();
        lastTouchTime_ = now;
    }
    TGestureStep step;
    step.Point = lastTouch_;
    if (event->type() == QEvent::TouchBegin) {
        // A finger down catches a gliding picture: the glided gesture ends there.
        if (glide_.Gliding()) {
            glide_.Stop();
            GlideEnded();
        }
        glide_.Begin(lastTouch_);
        fingers_ = down;
        touchStart_ = lastTouch_;
        touchStartTime_ = now;
        touchMoved_ = false;
        pinching_ = false;
        // A new gesture hides every edge panel first.
        HideEdgePanels();
        step.Kind = TGestureStep::Begin;
        Gesture(step);
        return true;
    }
    if (event->type() == QEvent::TouchUpdate && down > 0) {
        // Travel is |dx| + |dy|, so 6 across and 5 down make 11 and rule out a tap, even if the
        // finger returns.
        if ((lastTouch_ - touchStart_).manhattanLength() > kTapTravel)
            touchMoved_ = true;
        if (down >= 2 && points.size() >= 2) {
            if (!pinching_) {
                // The pan ends where the second finger comes down.
                step.Kind = TGestureStep::End;
                // End and Begin clear previous_, so the mean point's jump to between the fingers
                // is not taken for a pan.
                Gesture(step);
                step.Kind = TGestureStep::Begin;
                Gesture(step);
                pinching_ = true;
            }
            touchMoved_ = true;
            const QPointF d = points[0].position() - points[1].position();
            step.Kind = TGestureStep::Zoom;
            step.Distance = std::hypot(d.x(), d.y());
            Gesture(step);
        } else if (!pinching_) {
            // After a pinch drops to one finger, pinching_ stays set until the next TouchBegin, so
            // the rest of the sequence does not pan.
            glide_.Move(lastTouch_);
            step.Kind = TGestureStep::Pan;
            Gesture(step);
        }
        // Keeps the highest count, so a touch that once had two fingers neither glides nor counts
        // as a tap.
        fingers_ = std::max(fingers_, down);
        return true;
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel || down == 0) {
        // A pan on the view lifted while still moving glides on; the gesture ends with the glide.
        if (event->type() == QEvent::TouchEnd && touchMoved_ && !pinching_ && fingers_ == 1 &&
            !viewer_.AnimationInPlace() && glide_.Release()) {
            // Returning without End leaves the gesture open; GlideEnded closes it.
            glidePoint_ = lastTouch_;
            return true;
        }
        step.Kind = TGestureStep::End;
        Gesture(step);
        const bool tap = event->type() == QEvent::TouchEnd && !touchMoved_ && fingers_ == 1 &&
                         now - touchStartTime_ < kTapMs;
        if (!tap)
            return true;
        // With taps 200 ms apart the first one's 250 ms timer still runs, and stopping it drops
        // that tap's zoom. Clearing lastTap_ makes a third tap start a new pair.
        if (now - lastTap_ < kDoubleTapMs &&
            (lastTapPoint_ - touchStart_).manhattanLength() < kDoubleTapTravel) {
            // A double tap toggles full screen; no zoom toggle follows.
            lastTap_ = 0;
            clickTimer_.stop();
            viewer_.lastDoubleClick_ = now;
            viewer_.ToggleFullScreenDebounced();
            return true;
        }
        lastTap_ = now;
        lastTapPoint_ = touchStart_;
        if (now - viewer_.lastDoubleClick_ > 500)
            ArmClickTimer(kTagTap, 250);
        return true;
    }
    return true;
}

// How far a pan can pull the picture sideways. A viewport 1200 wide gives 150 for effects 2 and 3,
// 50 for a fitted picture and 100 otherwise; at 320 wide all three give 40.
int32_t TViewerTouch::SwipeLimit() const {
    const int32_t w = viewer_.Imago()->viewport()->width();
    const TProgramSettings* s = viewer_.Settings();
    const int32_t effect = s ? s->TouchEffect() : 0;
    if (effect == 2 || effect == 3)
        return std::min(150, w / 8);
    return Fits() ? std::min(50, w / 8) : std::min(100, w / 8);
}

void TViewerTouch::Gesture(const TGestureStep& step) {
    if (viewer_.AnimationInPlace())
        HandlePictureGesture(step);
    else
        HandleImageGesture(step);
}

void TViewerTouch::HandlePictureGesture(const TGestureStep& step) {
    try {
        switch (step.Kind) {
        case TGestureStep::Begin:
            previous_ = QPoint(INT_MAX, INT_MAX);
            edgeGesture_ = swipeArmed_ = false;
            return;
        case TGestureStep::End:
            previous_ = QPoint(INT_MAX, INT_MAX);
            return;
        case TGestureStep::Zoom:
            return;
        case TGestureStep::Pan:
            break;
        }
        // The animation does not scroll: a pan across it only steps, once per gesture.
        const QSize panel = viewer_.GifPic()->size();
        if (previous_.x() == INT_MAX) {
            previous_ = step.Point;
            swipeStartX_ = step.Point.x();
            edgeGesture_ = false;
            NoteStepsAvailable();
            ApplyEdgeZone(panel);
            return;
        }
        previous_ = step.Point;
        if (edgeGesture_)
            return;
        // A panel 800 wide needs more than 50 pixels of travel, one 320 wide more than 40. Setting
        // edgeGesture_ keeps the rest of the pan from stepping again.
        const int32_t travel = step.Point.x() - swipeStartX_;
        if (std::abs(travel) > std::min(50, panel.width() / 8)) {
            edgeGesture_ = true;
            SwipeStep(travel > 0);
        }
    } catch (...) {
        // The gesture step is dropped; the next step starts from the view's own state.
    }
}

// Sets the flags that SwipeStep checks and DrawSwipeBands hatches by. Pages count from 0: in a
// TIFF of three, page 0 allows only a page forward and page 2 only one back. A negative current
// index allows neither direction.
void TViewerTouch::NoteStepsAvailable() {
    const TProgramSettings* s = viewer_.Settings();
    const bool wrap = s && s->RepeatMode() && viewer_.FFileList.Count() > 1;
    const TIOParamsVals& io = viewer_.Imago()->GetIO()->IOParams();
    const bool pages =
        !viewer_.FCurrentFile.isEmpty() && io.FileType == ioTIFF && io.TIFF_ImageCount >= 2;
    if (viewer_.FCurrentIndex < 0) {
        previousAvailable_ = nextAvailable_ = false;
    } else {
        previousAvailable_ =
            viewer_.HasPreviousEntry() || wrap || (pages && io.TIFF_ImageIndex > 0);
        nextAvailable_ = viewer_.HasNextEntry() || wrap ||
                         (pages && io.TIFF_ImageIndex < io.TIFF_ImageCount - 1);
    }
}

void TViewerTouch::ApplyEdgeZone(QSize port) {
    if (!viewer_.form_.IsFullScreen)
        return;
    // On a 1920 by 1080 area the edges are y below 51 or from 1030, and x below 31 or from 1890.
    // Tap reads lastTouch_ when the timer fires, so the zone follows the finger's place then.
    if (lastTouch_.y() < 51 || lastTouch_.x() < 31 || lastTouch_.x() >= port.width() - 30 ||
        lastTouch_.y() >= port.height() - 50) {
        // From an edge: neither scroll nor swipe; the tap rule decides.
        edgeGesture_ = true;
        ArmClickTimer(kTagTap, 250);
    }
}

void TViewerTouch::HandleImageGesture(const TGestureStep& step) {
    try {
        TImagoView* view = viewer_.Imago();
        switch (step.Kind) {
        case TGestureStep::Begin:
            previous_ = QPoint(INT_MAX, INT_MAX);
            edgeGesture_ = swipeArmed_ = false;
            swipeStartX_ = swipeCurrentX_ = 0;
            pinchStart_ = pinchLast_ = -1;
            pinchBase_ = view->Zoom();
            return;
        case TGestureStep::End: {
            previous_ = QPoint(INT_MAX, INT_MAX);
            pinchStart_ = pinchLast_ = -1;
            pinchBase_ = view->Zoom();
            const int32_t w = view->viewport()->width();
            // Travel counts from where the pull became full, not from the touch. On a fitted
            // viewport 1200 wide, a pull full at x 350 and still full at 460 has gone 110, over
            // the 100 needed, and steps back.
            const int32_t travel = std::min(100, Fits() ? w / 8 : w / 6);
            if (swipeArmed_ && std::abs(swipeCurrentX_ - swipeStartX_) > travel)
                ArmPanTimer(swipeCurrentX_ > swipeStartX_ ? kTagSwipeBack : kTagSwipeForward, 100);
            return;
        }
        case TGestureStep::Pan:
            Pan(step);
            return;
        case TGestureStep::Zoom:
            Pinch(step);
            return;
        }
    } catch (...) {
        // The gesture step is dropped; the next step starts from the view's own state.
    }
}

void TViewerTouch::Pan(const TGestureStep& step) {
    TImagoView* view = viewer_.Imago();
    const QPoint p = step.Point;
    // The first step only sets the reference, so nothing scrolls yet. ApplyEdgeZone comes after
    // the flags are cleared because it may set edgeGesture_ again.
    if (previous_.x() == INT_MAX) {
        previous_ = p;
        offset_ = QPoint();
        edgeGesture_ = swipeArmed_ = false;
        NoteStepsAvailable();
        ApplyEdgeZone(view->viewport()->size());
        return;
    }
    if (edgeGesture_) {
        // Keeping the tag puts off the pending swipe or easing while the finger moves; a glide's
        // steps let the timer run out.
        if (!step.Inertia)
            ArmPanTimer(panTag_, 100);
        previous_ = p;
        return;
    }
    const QPoint m = p - previous_;
    int32_t maxX = 0, maxY = 0;
    view->GetViewLimits(maxX, maxY);
    const int32_t pos[2] = {view->ViewX(), view->ViewY()};
    const int32_t limit[2] = {maxX, maxY};
    const int32_t move[2] = {m.x(), m.y()};
    int32_t off[2] = {offset_.x(), offset_.y()};
    int32_t target[2] = {pos[0], pos[1]};
    for (int a = 0; a < 2; ++a) {
        // A pull has the opposite sign to the move that made it, so equal signs mean the finger is
        // coming back. With off at -15, a move of -10 leaves -5 and another leaves 0; the surplus
        // does not scroll.
        if (off[a] != 0 && Sign(move[a]) == Sign(off[a])) {
            // The finger moves back: the pull eases first, the picture stays.
            const int32_t eased = off[a] - move[a];
            off[a] = Sign(eased) == Sign(off[a]) ? eased : 0;
            continue;
        }
        target[a] = pos[a] - move[a];
    }
    if (Fits())
        target[1] = pos[1];
    // What passes the edge becomes pull: from position 5 a move of 20 gives target -15, so the
    // position becomes 0 and the pull changes by -15. A target exactly on an edge keeps its pull,
    // which the easing above relies on; one strictly inside clears it.
    for (int a = 0; a < 2; ++a) {
        if (target[a] < 0) {
            off[a] += target[a];
            target[a] = 0;
        } else if (target[a] > limit[a]) {
            off[a] += target[a] - limit[a];
            target[a] = limit[a];
        } else if (target[a] > 0 && target[a] < limit[a]) {
            off[a] = 0;
        }
    }
    const int32_t h = SwipeLimit();
    const int32_t v = std::min(100, h);
    off[0] = std::clamp(off[0], -h, h);
    off[1] = std::clamp(off[1], -v, v);
    offset_ = QPoint(off[0], off[1]);
    if (target[0] != pos[0] || target[1] != pos[1])
        view->SetViewXY(target[0], target[1]);
    else
        view->RepaintBuffer();
    // Only a finger arms the swipe, by pulling to the limit. swipeStartX_ is set once, so further
    // travel counts from there; swipeCurrentX_ follows only while the pull is full.
    if (!step.Inertia && std::abs(off[0]) == h) {
        if (!swipeArmed_)
            swipeStartX_ = p.x();
        swipeArmed_ = true;
        swipeCurrentX_ = p.x();
    }
    if (std::abs(off[0]) == h || std::abs(off[1]) == v) {
        // An unarmed glide that reaches a limit stops scrolling and its pull eases after 10 ms. An
        // armed one swipes by itself: with a fitted picture once the sideways pull is full, with a
        // larger one after more than 100 further pixels.
        if (step.Inertia && !swipeArmed_) {
            edgeGesture_ = true;
        } else if (step.Inertia && std::abs(off[0]) == h &&
                   (Fits() || (swipeArmed_ && std::abs(p.x() - swipeCurrentX_) > 100))) {
            edgeGesture_ = true;
            ArmPanTimer(off[0] < 0 ? kTagSwipeBack : kTagSwipeForward, 100);
            previous_ = p;
            return;
        }
        ArmPanTimer(0, edgeGesture_ ? 10 : 100);
    } else {
        ArmPanTimer(0, 100);
    }
    previous_ = p;
}

void TViewerTouch::Pinch(const TGestureStep& step) {
    const double d = step.Distance;
    TImagoView* view = viewer_.Imago();
    // After a distance of 200, one of 300 or more, or of 150 or less, is a jump. pinchLast_ at -1
    // skips that test.
    if (pinchStart_ < 0 || (pinchLast_ > 0 && (d >= pinchLast_ * 1.5 || d <= pinchLast_ * 0.75))) {
        // A jump in the fingers' distance starts the pinch again rather than zooming by it.
        pinchStart_ = d;
        pinchBase_ = view->Zoom();
        pinchLast_ = -1;
        pinchCentre_ = step.Point;
        pinchTarget_ = -1;
        clickTimer_.stop();
        clickTag_ = kTagPinch;
        return;
    }
    // The test against 0 guards the division. From 200 at zoom 50, a distance of 240 gives 60, and
    // the extra tenth makes 66. An unchanged distance does not arm the timer again.
    if (pinchStart_ > 0 && d != pinchLast_) {
        pinchLast_ = d;
        double target = d / pinchStart_ * pinchBase_;
        if (d > pinchStart_)
            target *= 1.1;
        else if (d < pinchStart_)
            target /= 1.1;
        pinchTarget_ = std::clamp(target, 1.0, 5000.0);
        ArmClickTimer(kTagPinch, 50);
    }
}

void TViewerTouch::ClickTimerTimer() {
    const int32_t tag = clickTag_;
    try {
        if (tag == kTagPinch) {
            TImagoView* view = viewer_.Imago();
            if (touchInUse_ && pinchTarget_ > 0 && view->isVisible()) {
                if (std::abs(pinchTarget_ - view->Zoom()) > 1) {
                    viewer_.FitOnResize = false;
                    view->ZoomAt(pinchCentre_.x(), pinchCentre_.y(), pinchTarget_, false);
                }
                // The next ratio starts from the distance and zoom just reached, so one stretch is
                // not applied twice. After the fingers lift pinchLast_ is -1, so the next pinch
                // starts afresh.
                pinchBase_ = pinchTarget_;
                pinchStart_ = pinchLast_;
            }
        } else if (tag == kTagTap) {
            Tap();
        }
    } catch (...) {
        // The tap or pinch end is dropped; the view keeps its state.
    }
}

// The top is tested first, over the full width. Where ScaleByDPI changes nothing it reaches down
// to 120, while the side zones start at 130 and end 130 above the bottom, so a tap at height 125
// can only be a centre tap.
int32_t TViewerTouch::TapZone(QPoint p) const {
    const QWidget* panel = &viewer_;
    const int32_t w = panel->width(), h = panel->height();
    const bool shown =
        IsEdgePanelShown &&
        (IsEdgePanelShown(EdgeTop) || IsEdgePanelShown(EdgeLeft) || IsEdgePanelShown(EdgeRight));
    const int32_t edgeMargin = ScaleByDPI(130);
    const bool middle = p.y() >= edgeMargin && p.y() <= h - edgeMargin;
    if (p.y() <= ScaleByDPI(120) && p.x() >= 0 && p.x() <= w)
        return EdgeTop;
    if (viewer_.IsArchiveMode() && p.x() <= ScaleByDPI(200) && middle)
        return EdgeLeft;
    if (p.x() >= w - ScaleByDPI(w >= ScaleByDPI(1200) ? 160 : 120) && middle)
        return EdgeRight;
    const bool gif = viewer_.GifPic() && viewer_.GifPic()->isVisible();
    // A new touch has already hidden the panels when Tap runs, so the 500 ms keep a quick tap that
    // closed one from also toggling the zoom.
    if (!gif && !shown && clock_->NowMs() - lastPanelHide_ > 500)
        return EdgeCentre;
    return EdgeNone;
}

void TViewerTouch::Tap() {
    const qint64 now = clock_->NowMs();
    const QPoint p = lastTouch_;
    const bool gif = viewer_.GifPic() && viewer_.GifPic()->isVisible();
    auto toggleZoom = [&] {
        if (Fits())
            viewer_.ToggleZoomAt(true, p.x(), p.y());
        else
            viewer_.ZoomToBestFit();
    };
    if (viewer_.form_.IsFullScreen) {
        // Zones are measured in the viewer but touches in the viewport; toggleZoom keeps the
        // viewport's point.
        const QPoint inPanel = viewer_.Imago()->viewport()->mapTo(&viewer_, p);
        const int32_t zone = TapZone(inPanel);
        if (ShowEdgePanel && IsEdgePanelShown)
            for (const int32_t other : {EdgeTop, EdgeLeft, EdgeRight})
                if (other != zone && IsEdgePanelShown(other)) {
                    ShowEdgePanel(other, false);
                    lastPanelHide_ = now;
                }
        if (zone == EdgeTop || zone == EdgeLeft || zone == EdgeRight) {
            if (ShowEdgePanel)
                ShowEdgePanel(zone, true);
        } else if (zone == EdgeCentre && now - viewer_.lastDoubleClick_ > 500) {
            toggleZoom();
        }
        return;
    }
    if (now - viewer_.lastDoubleClick_ > 500 && !gif)
        toggleZoom();
}

void TViewerTouch::HideEdgePanels() {
    if (!viewer_.form_.IsFullScreen || !ShowEdgePanel || !IsEdgePanelShown)
        return;
    for (const int32_t zone : {EdgeTop, EdgeLeft, EdgeRight})
        if (IsEdgePanelShown(zone)) {
            ShowEdgePanel(zone, false);
            lastPanelHide_ = clock_->NowMs();
        }
}

// The glide stops first, as its further steps would pan the next picture. Multi-page images step
// by page without asking the noted flags; others need the flag for their direction.
void TViewerTouch::SwipeStep(bool back) {
    StopGlide();
    swipeInProgress_ = true;
    swipeArmed_ = false;
    swipeDirection_ = back ? 1 : 2;
    swipeTime_ = clock_->NowMs();
    const TProgramSettings* s = viewer_.Settings();
    const bool wrap = s && s->RepeatMode();
    if (viewer_.IsMultiPageImage()) {
        back ? viewer_.ShowPreviousPage() : viewer_.ShowNextPage();
    } else if (back ? previousAvailable_ : nextAvailable_) {
        back ? viewer_.ShowPreviousImage(wrap) : viewer_.ShowNextImage(wrap);
    }
    swipeInProgress_ = false;
}

void TViewerTouch::DrawSwipeBands(QImage& buffer) const {
    if (offset_.isNull() || buffer.isNull())
        return;
    // The copy is needed because the picture is drawn back into its own buffer. A pull of 30 on a
    // width of 800 shifts it left and leaves columns 770 to 799 for the band.
    const QImage picture = buffer.copy();
    QPainter painter(&buffer);
    painter.drawImage(-offset_.x(), -offset_.y(), picture);
    const QColor back = IEToQColor(viewer_.Imago()->Background());
    const int32_t w = buffer.width(), h = buffer.height(), dx = offset_.x(), dy = offset_.y();
    auto band = [&](const QRect& r, bool hatched) {
        painter.fillRect(r, back);
        if (hatched)
            painter.fillRect(r, QBrush(Qt::red, Qt::BDiagPattern));
    };
    if (dx > 0)
        band(QRect(w - dx, 0, dx, h), !nextAvailable_);
    else if (dx < 0)
        band(QRect(0, 0, -dx, h), !previousAvailable_);
    if (dy > 0)
        band(QRect(0, h - dy, w, dy), false);
    else if (dy < 0)
        band(QRect(0, 0, w, -dy), false);
}

void TViewerTouch::PanTimerTimer() {
    const int32_t tag = panTag_;
    try {
        if (tag == kTagSwipeBack || tag == kTagSwipeForward) {
            // panTimer_ repeats, so tag and timer are cleared before the step; it then runs once
            // even if it throws.
            panTag_ = 0;
            panTimer_.stop();
            SwipeStep(tag == kTagSwipeBack);
            offset_ = QPoint();
            viewer_.Imago()->RepaintBuffer();
            return;
        }
        if (offset_.isNull()) {
            panTimer_.stop();
            return;
        }
        // The pull eases back 10 pixels every 10 ms.
        panTimer_.setInterval(10);
        // A pull of 34 goes to 24, 14, 4 and 0; values within 10 become 0 so that it cannot swing
        // past. The following tick finds no pull and stops the timer.
        auto ease = [](int32_t v) { return std::abs(v) <= 10 ? 0 : v - Sign(v) * 10; };
        offset_ = QPoint(ease(offset_.x()), ease(offset_.y()));
        viewer_.Imago()->RepaintBuffer();
    } catch (...) {
        // The pan step is dropped; the next paint shows the view's own position.
    }
}

} // namespace orbipix
