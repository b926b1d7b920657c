/*
 * Gives timers two ways to run: on the system clock a TClockTimer passes its work to a QTimer, on
 * a manual clock it only records a due time that Advance compares and fires. Manual clocks keep a
 * list of their timers, which SetClock and Detach maintain, so neither side is left pointing at a
 * destroyed one.
 */
#include "ui/controls/touchclock.h"

#include <algorithm>

#include <QDateTime>

namespace orbipix {

TTouchClock& TTouchClock::System() {
    static TTouchClock system;
    return system;
}

TTouchClock::TTouchClock(qint64 startMs) : manual_(true), now_(startMs) {}

TTouchClock::~TTouchClock() {
    // Walks a copy, since Detach erases each timer from timers_.
    for (TClockTimer* timer : std::vector<TClockTimer*>(timers_))
        timer->Detach();
}

qint64 TTouchClock::NowMs() const {
    return manual_ ? now_ : QDateTime::currentMSecsSinceEpoch();
}

void TTouchClock::Advance(qint64 ms) {
    if (!manual_)
        return;
    const qint64 target = now_ + std::max<qint64>(ms, 0);
    for (;;) {
        TClockTimer* next = nullptr;
        // The search starts afresh after each firing, because a handler may start, stop or remove
        // timers.
        for (TClockTimer* timer : timers_)
            if (timer->active_ && timer->due_ <= target && (!next || timer->due_ < next->due_))
                next = timer;
        if (!next)
            break;
        now_ = std::max(now_, next->due_);
        // The timer's state is settled before the signal, so a handler can restart or stop it. A
        // repeating timer of 16 started at 0 fires at 16, 32 and 48 during Advance(50).
        if (next->single_)
            next->active_ = false;
        else
            next->due_ = now_ + std::max(1, next->interval_);
        emit next->timeout();
    }
    now_ = target;
}

TClockTimer::TClockTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (single_)
            active_ = false;
        emit timeout();
    });
}

TClockTimer::~TClockTimer() {
    Detach();
}

void TClockTimer::Detach() {
    stop();
    if (clock_->manual_) {
        auto& list = clock_->timers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Back on the system clock, the timer stays usable after its manual clock is gone.
        clock_ = &TTouchClock::System();
    }
}

void TClockTimer::SetClock(TTouchClock& clock) {
    if (&clock == clock_)
        return;
    Detach();
    clock_ = &clock;
    if (clock.manual_)
        clock.timers_.push_back(this);
}

void TClockTimer::setInterval(int ms) {
    interval_ = std::max(0, ms);
    // As Qt's timer: a running one starts its new interval from now.
    if (clock_->manual_ && active_)
        due_ = clock_->now_ + std::max(single_ ? 0 : 1, interval_);
    else if (!clock_->manual_)
        timer_.setInterval(interval_);
}

void TClockTimer::start(int ms) {
    setInterval(ms);
    start();
}

void TClockTimer::start() {
    active_ = true;
    if (clock_->manual_) {
        // A single shot of 0 is due at once; a repeating timer waits at least 1 ms, or Advance
        // would never get past it.
        due_ = clock_->now_ + std::max(single_ ? 0 : 1, interval_);
        return;
    }
    timer_.setSingleShot(single_);
    timer_.start(interval_);
}

void TClockTimer::stop() {
    active_ = false;
    timer_.stop();
}

bool TClockTimer::isActive() const {
    return active_;
}

} // namespace orbipix
