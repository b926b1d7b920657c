// The view's transition engine: plays a transition between the two frames the view prepared,
// one frame per refresh of the display, each at the progress the clock gives, shown in place of
// the view's own painting, which is held back until the end.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "imaging/view/imagoview.h"
#include "imaging/view/transitions/transitionframes.h"

namespace orbipix {

class TIETransitionEffects : public QObject, public TIETransitionEngine {
public:
    explicit TIETransitionEffects(TImagoView& view);
    ~TIETransitionEffects() override;

    bool Running() const override { return running_; }
    void PrepareBitmaps(int32_t width, int32_t height) override;
    QImage& CurrentFrame() override { return frames_.Current; }
    QImage& NextFrame() override { return frames_.Next; }
    void Start(int32_t effect, int32_t durationMs, TIEBitmap* source, int32_t option) override;
    void Stop() override;

    // The progress of the running transition, 0..1024.
    int32_t Progress() const { return progress_; }
    int32_t Type() const { return type_; }
    // Called with the milliseconds between two shown frames of a run (for frame-time logs; the
    // "orbipix.transition.frames" debug category logs them too).
    std::function<void(double)> OnFrameShown;
    // Milliseconds between frames: the display's refresh period, rounded down to the timer's
    // whole milliseconds so that no refresh goes without a new frame.
    int32_t FramePeriodMs() const { return period_; }
    // Hands the run's time to the caller: from now on the engine arms no timer and its clock
    // stands still, counted from 0 at each start, until Advance moves it.
    void UseManualClock() { manualClock_ = true; }
    // Moves the hand-driven clock on by `ms` and runs the frame step due at the new time.
    void Advance(int32_t ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    // Draws the frame of progress `p` (0..1024) into the pending frame.
    void DrawStep(int32_t p);
    // Nanoseconds since the run started, on the steady clock or the hand-driven one.
    qint64 ElapsedNs() const;
    qint64 ElapsedMs() const { return ElapsedNs() / 1000000; }
    // The next step in `ms` (none with the hand-driven clock: Advance runs it).
    void ScheduleTick(qint64 ms);

    TImagoView& view_;
    TIETransitionFrames frames_;
    // The frame on the window and the next one, drawn ahead of its time so that showing it is
    // a copy: both in the window's own 32-bit format.
    QImage shown_, pending_;
    QImage blend_;   // the cross-fade's running blend (24 bits)
    QImage overlay_; // the frame the owner draws over, so the steps' own frames stay clean
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastShown_ = -1; // nanoseconds on the clock
    int32_t period_ = 16;
    int32_t framesShown_ = 0;
    int32_t type_ = iettNone;
    int32_t duration_ = 1000;
    int32_t progress_ = 0;
    int32_t pendingProgress_ = -1; // -1: nothing drawn ahead
    bool freshFrame_ = false;      // the next paint shows a new frame
    bool running_ = false;
    bool blended_ = false;
    bool frameEvent_ = false; // each frame goes through the view's OnDrawBackBuffer
    bool manualClock_ = false;
    qint64 manualNs_ = 0;
    double opacity_ = 1.0;
};

// Installs the factory that gives every view created from now on a transition engine.
void InstallTransitionEngine();

} // namespace orbipix
