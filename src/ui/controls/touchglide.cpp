/*
 * Tracks a finger's speed while it moves and, after a quick enough release, carries the motion on
 * in shrinking whole-pixel steps. Begin, Move and Release feed the speed; Release starts the
 * timer, and Tick reports steps through OnStep until the speed runs out and OnEnd is called.
 */
#include "ui/controls/touchglide.h"

#include <algorithm>
#include <cmath>

namespace orbipix {

TTouchGlide::TTouchGlide(QObject* parent) : QObject(parent) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &TClockTimer::timeout, this, [this] { Tick(); });
}

void TTouchGlide::SetClock(TTouchClock& clock) {
    Stop();
    clock_ = &clock;
    timer_.SetClock(clock);
    timer_.setInterval(kTickMs);
}

void TTouchGlide::Begin(QPointF at) {
    Stop();
    velocity_ = QPointF();
    last_ = at;
    lastMove_ = clock_->NowMs();
    down_ = true;
}

void TTouchGlide::Move(QPointF at) {
    if (!down_) {
        Begin(at);
        return;
    }
    const qint64 now = clock_->NowMs();
    // At least 1 ms, so two moves in the same millisecond do not divide by zero.
    const double ms = double(std::max<qint64>(1, now - lastMove_));
    // The finger's speed, smoothed over its last moves.
    velocity_ = velocity_ * 0.5 + (at - last_) / ms * 0.5;
    last_ = at;
    lastMove_ = now;
}

bool TTouchGlide::Release() {
    if (!down_)
        return false;
    down_ = false;
    // A finger that had come to rest before lifting does not glide.
    if (clock_->NowMs() - lastMove_ >= kRestMs ||
        std::hypot(velocity_.x(), velocity_.y()) < kStartSpeed)
        return false;
    velocity_ = QPointF(std::clamp(velocity_.x(), -kMaxSpeed, kMaxSpeed),
                        std::clamp(velocity_.y(), -kMaxSpeed, kMaxSpeed));
    rest_ = QPointF();
    lastTick_ = clock_->NowMs();
    timer_.start();
    return true;
}

void TTouchGlide::Stop() {
    timer_.stop();
}

void TTouchGlide::Tick() {
    const qint64 now = clock_->NowMs();
    const double ms = double(std::max<qint64>(1, now - lastTick_));
    lastTick_ = now;
    // The fraction is carried over: 0.4 pixels per ms over 16 ms makes 6.4, so 6 are reported and
    // 0.4 waits for the next tick.
    rest_ += velocity_ * ms;
    const QPoint step = rest_.toPoint();
    rest_ -= step;
    // Scaled by the time passed, so a late tick of 32 ms slows the glide as much as two of 16.
    velocity_ *= std::pow(kDecayPer16Ms, ms / 16.0);
    const bool done = std::hypot(velocity_.x(), velocity_.y()) < kStopSpeed;
    if (done)
        timer_.stop();
    if (!step.isNull() && OnStep)
        OnStep(step);
    // OnStep may have started a new glide; the timer then runs again and the end is not reported.
    if (done && !timer_.isActive() && OnEnd)
        OnEnd();
}

} // namespace orbipix
