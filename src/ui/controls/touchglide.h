// The glide after a finger's pan: the finger's speed, smoothed over its last moves, carried on
// after it lifts and slowing down until the movement nearly stops. Timed by a touch clock, so
// that a test can play it through. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPoint>
#include <QPointF>

#include "ui/controls/touchclock.h"

namespace orbipix {

class TTouchGlide : public QObject {
    Q_OBJECT
public:
    explicit TTouchGlide(QObject* parent = nullptr);

    // It starts at the finger's speed (pixels a millisecond, at most kMaxSpeed on each axis)
    // when that is at least kStartSpeed and the finger moved within kRestMs of lifting, loses
    // 10 % of its speed every 16 ms, and stops below kStopSpeed.
    static constexpr double kStartSpeed = 0.3, kMaxSpeed = 6, kStopSpeed = 0.05;
    static constexpr double kDecayPer16Ms = 0.9;
    static constexpr int32_t kRestMs = 80, kTickMs = 16;

    void SetClock(TTouchClock& clock);
    TTouchClock& Clock() const { return *clock_; }
    // A finger came down at `at`: a glide under way stops there.
    void Begin(QPointF at);
    // The finger moved to `at`.
    void Move(QPointF at);
    // The finger lifted: true when the movement glides on.
    bool Release();
    // Stops a glide without OnEnd.
    void Stop();
    bool Gliding() const { return timer_.isActive(); }
    QPointF Velocity() const { return velocity_; }

    // Each step of the glide: how far it moved since the last step (whole pixels).
    std::function<void(QPoint delta)> OnStep;
    // The glide came to rest by itself.
    std::function<void()> OnEnd;

private:
    void Tick();

    TTouchClock* clock_ = &TTouchClock::System();
    TClockTimer timer_;
    QPointF last_;
    qint64 lastMove_ = 0, lastTick_ = 0;
    QPointF velocity_, rest_;
    bool down_ = false;
};

} // namespace orbipix
