// Touch on the image view: Qt's touch events turned into the gesture steps the viewer acts on
// (begin, one-finger pan, two-finger pinch, end, tap, double tap) and those steps carried out: a
// pan scrolls the picture and, at its edge, pulls it aside up to a limit and swipes to the
// previous or next picture; a pinch zooms about the fingers' centre; a tap toggles the zoom, or
// in full screen opens the edge panel it lands near; a three-finger swipe steps. User-interface
// thread only. A one-finger pan lifted while still moving glides on, slowing down, as steps in
// inertia; the gesture ends when the glide does.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

#include <QObject>
#include <QPoint>
#include <QSize>

#include "ui/controls/touchclock.h"
#include "ui/controls/touchglide.h"

class QEvent;
class QImage;
class QTouchEvent;

namespace orbipix {

class TFImageViewer;

// One step of a running gesture, in viewport coordinates.
struct TGestureStep {
    enum TKind { Begin, Pan, Zoom, End } Kind = Begin;
    QPoint Point;
    // Zoom: the fingers' distance.
    double Distance = 0;
    // The system goes on moving after the finger lifted (never set by Qt's touch events).
    bool Inertia = false;
};

// The edge panels of full screen, by the zone that opens them.
enum TEdgeZone { EdgeNone = 0, EdgeTop = 1, EdgeLeft = 2, EdgeRight = 3, EdgeCentre = 10 };

class TViewerTouch : public QObject {
    Q_OBJECT
public:
    explicit TViewerTouch(TFImageViewer& viewer);

    // The viewport's touch and gesture events; true when used.
    bool HandleEvent(QEvent* event);
    // One gesture step on the view.
    void HandleImageGesture(const TGestureStep& step);
    // One gesture step on the animated picture: a pan steps once, nothing scrolls or zooms.
    void HandlePictureGesture(const TGestureStep& step);
    // One swipe step: back to the previous page or picture, else forward.
    void SwipeStep(bool back);
    // The zone of a point of the view in full screen.
    int32_t TapZone(QPoint point) const;
    // Hides every shown edge panel.
    void HideEdgePanels();
    // The pull of a pan past the picture's edge, on the view's back buffer: the picture moved
    // aside and the band it leaves in the background colour, hatched red where no picture
    // follows in that direction.
    void DrawSwipeBands(QImage& buffer) const;

    // Set by the main window: shows or hides the panel of a zone, and tells whether it is shown.
    std::function<void(int32_t zone, bool show)> ShowEdgePanel;
    std::function<bool(int32_t zone)> IsEdgePanelShown;

    // State for the tests and the overlay.
    QPoint SwipeOffset() const { return offset_; }
    bool SwipeArmed() const { return swipeArmed_; }
    double PinchTarget() const { return pinchTarget_; }
    int32_t SwipeDirection() const { return swipeDirection_; }
    // When the last swipe stepped (milliseconds since the epoch).
    qint64 SwipeTime() const { return swipeTime_; }
    bool TouchInUse() const { return touchInUse_; }
    bool Gliding() const { return glide_.Gliding(); }
    // The clock the gestures are timed by (the system's unless a test gives its own).
    void SetClock(TTouchClock& clock);
    qint64 NowMs() const { return clock_->NowMs(); }

private:
    // To the view or to the animated picture, whichever shows.
    void Gesture(const TGestureStep& step);
    // Whether a step back or forward has somewhere to go, as a pan begins.
    void NoteStepsAvailable();
    // In full screen a pan from an edge of the area is a tap at that edge.
    void ApplyEdgeZone(QSize area);
    void Pan(const TGestureStep& step);
    void Pinch(const TGestureStep& step);
    void ClickTimerTimer();
    void PanTimerTimer();
    void Tap();
    int32_t SwipeLimit() const;
    bool Fits() const;
    void ArmClickTimer(int32_t tag, int32_t ms);
    void ArmPanTimer(int32_t tag, int32_t ms);
    // The glide's steps, as pan steps in inertia; its end ends the gesture.
    void GlideStep(QPoint delta);
    void GlideEnded();
    // A glide under way stops where it is (a new picture, a finger down).
    void StopGlide();

    TFImageViewer& viewer_;
    bool touchInUse_ = false;
    // The last touch: where (viewport) and when.
    QPoint lastTouch_;
    qint64 lastTouchTime_ = 0;
    // The running touch sequence as Qt reports it.
    int32_t fingers_ = 0;
    QPoint touchStart_;
    qint64 touchStartTime_ = 0;
    bool touchMoved_ = false;
    bool pinching_ = false;
    qint64 lastTap_ = 0;
    QPoint lastTapPoint_;
    // Pan.
    QPoint previous_{INT_MAX, INT_MAX};
    bool edgeGesture_ = false;
    bool swipeArmed_ = false;
    int32_t swipeStartX_ = 0, swipeCurrentX_ = 0;
    QPoint offset_;
    bool previousAvailable_ = false, nextAvailable_ = false;
    // Pinch.
    double pinchStart_ = -1, pinchLast_ = -1, pinchBase_ = 100, pinchTarget_ = -1;
    QPoint pinchCentre_;
    // Panels and swipes.
    qint64 lastPanelHide_ = 0;
    int32_t swipeDirection_ = 0;
    qint64 swipeTime_ = 0;
    bool swipeInProgress_ = false;
    TTouchClock* clock_ = &TTouchClock::System();
    TClockTimer clickTimer_;
    int32_t clickTag_ = 0;
    TClockTimer panTimer_;
    int32_t panTag_ = 0;
    TTouchGlide glide_;
    // Where the glide has carried the lifted finger.
    QPoint glidePoint_;
};

} // namespace orbipix
