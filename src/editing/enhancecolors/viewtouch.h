// Touch on an adjustment window's picture view: one finger pans (and the picture glides on after
// a quick lift), two fingers pinch, and two quick taps in one place are a double tap. The view's
// touches are taken whole (no mouse presses are made of them), and the window decides what each
// gesture does. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPoint>
#include <QPointF>

#include "ui/controls/touchglide.h"

namespace orbipix {

class TImagoView;

// Sets a view's zoom and scrolls it so that a point of its picture (in the picture's pixels)
// lies under a point of its drawing area.
void ZoomWithPointAt(TImagoView& view, double zoom, QPointF picturePoint, QPoint at);
// The middle of the picture's pixel under a point of the drawing area, times `scale` (for a
// view showing a reduced copy of the picture).
QPointF PicturePointAt(TImagoView& view, QPoint at, double scale = 1);

class TViewTouch : public QObject {
    Q_OBJECT
public:
    explicit TViewTouch(TImagoView* view);

    // The finger moved by this much (viewport pixels) since the last step.
    std::function<void(QPoint delta)> OnPan;
    // Two fingers: their distance over the distance when the pinch began, and their centre.
    // `begin` is set on the first step of each pinch.
    std::function<void(double factor, QPoint centre, bool begin)> OnPinch;
    std::function<void(QPoint at)> OnDoubleTap;

    // A touch that moved less than this and lifted within kTapMs is a tap; two taps within
    // kDoubleTapMs and kDoubleTapTravel of each other are a double tap.
    static constexpr int32_t kTapTravel = 10, kTapMs = 500;
    static constexpr int32_t kDoubleTapMs = 400, kDoubleTapTravel = 40;
    // The glide after a pan (the finger's speed carried on, slowing): see TTouchGlide.
    static constexpr int32_t kGlideRestMs = TTouchGlide::kRestMs;
    bool Gliding() const { return glide_.Gliding(); }
    // The clock taps and the glide are timed by (the system's unless a test gives its own).
    void SetClock(TTouchClock& clock) {
        if (&clock == &glide_.Clock())
            return;
        glide_.SetClock(clock);
        hadTap_ = false; // a tap timed by the old clock cannot pair with one on the new
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint start_, last_;
    TTouchGlide glide_;
    bool moved_ = false;
    bool pinching_ = false;
    double pinchStart_ = 0;
    qint64 pressMs_ = 0;
    qint64 tapMs_ = 0;
    QPoint lastTap_;
    bool hadTap_ = false;
};

} // namespace orbipix
