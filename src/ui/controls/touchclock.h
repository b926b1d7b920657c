// The clock touch gestures time themselves by: the system's, with Qt's timers, or one that moves
// only when told (Advance) and fires the timers it passes on the way, so that a gesture's timing
// can be played through step by step. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <QObject>
#include <QTimer>

namespace orbipix {

class TClockTimer;

class TTouchClock {
public:
    // The system clock: milliseconds since the epoch, timers on Qt's event loop.
    static TTouchClock& System();
    // A clock of its own, at `startMs`, that moves only by Advance.
    explicit TTouchClock(qint64 startMs);
    ~TTouchClock();
    TTouchClock(const TTouchClock&) = delete;
    TTouchClock& operator=(const TTouchClock&) = delete;

    qint64 NowMs() const;
    bool Manual() const { return manual_; }
    // A clock of its own: moves on by `ms`, firing in order every timer that falls due on the
    // way (a timer started by another's firing too).
    void Advance(qint64 ms);

private:
    friend class TClockTimer;
    TTouchClock() = default;
    bool manual_ = false;
    qint64 now_ = 0;
    std::vector<TClockTimer*> timers_;
};

// QTimer's shape on a touch clock.
class TClockTimer : public QObject {
    Q_OBJECT
public:
    explicit TClockTimer(QObject* parent = nullptr);
    ~TClockTimer() override;
    // Stops the timer and moves it to `clock`.
    void SetClock(TTouchClock& clock);
    void setSingleShot(bool single) { single_ = single; }
    void setInterval(int ms);
    int interval() const { return interval_; }
    void start(int ms);
    void start();
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class TTouchClock;
    void Detach();
    QTimer timer_;
    TTouchClock* clock_ = &TTouchClock::System();
    bool single_ = false, active_ = false;
    int interval_ = 0;
    qint64 due_ = 0;
};

} // namespace orbipix
