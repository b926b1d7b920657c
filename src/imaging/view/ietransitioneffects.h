// The view's transition engine: plays a transition between the two frames the view prepared,
// one frame per refresh of the display, each at the progress the clock gives, shown in place of
// the view's own painting, which is held back until the end. The frames are drawn ahead on a
// worker thread of the engine's own, so that a slow step or a busy window thread costs no
// refresh.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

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
    // The frames are the worker's while it draws: the view gets them once it is idle.
    QImage& CurrentFrame() override {
        WaitIdle();
        return frames_.Current;
    }
    QImage& NextFrame() override {
        WaitIdle();
        return frames_.Next;
    }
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
    // Moves the hand-driven clock on by `ms` and runs the frame step due at the new time. With
    // this clock the frame being drawn is always in time: the step waits for the worker.
    void Advance(int32_t ms);
    // Holds the worker before each frame until released, so that a frame can miss its tick (the
    // window keeps the previous frame and shows the late one once it is ready); a step of the
    // hand-driven clock does not wait for a held worker.
    void HoldWorker(bool hold);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    // A frame the worker finished after its tick: shown at once rather than a tick later.
    void FrameReady();
    // Shows the ready frame, if there is one; false when there is none.
    bool ShowReady();
    // Has the frame due at `dueMs` drawn: by the worker, or on this thread when the owner draws
    // over every frame (its handler belongs to the window's thread).
    void Request(qint64 dueMs);
    void WaitIdle();
    void WorkerLoop();
    // Draws the frame of progress `p` (0..1024) into the drawing frame; false when it failed.
    bool DrawStep(int32_t p);
    // Hands the drawing frame over as the ready one (when `drawn`) and marks the worker idle.
    void Publish(int32_t p, qint64 dueMs, bool drawn);
    // Nanoseconds since the run started, on the steady clock or the hand-driven one.
    qint64 ElapsedNs() const;
    qint64 ElapsedMs() const { return ElapsedNs() / 1000000; }
    // The next step, due at `dueMs` on the clock (none with the hand-driven clock: Advance runs
    // it).
    void ScheduleTick(qint64 dueMs);

    TImagoView& view_;
    TIETransitionFrames frames_;
    // The frame on the window (the window thread's), the ready one waiting for its tick (under
    // mutex_) and the one being drawn (the worker's while busy_): all in the window's own 32-bit
    // format, so that showing one is a copy. While busy_ the worker also owns frames_, blend_,
    // opacity_ and overlay_.
    QImage shown_, pending_, drawing_;
    QImage blend_;   // the cross-fade's running blend (24 bits)
    QImage overlay_; // the frame the owner draws over, so the steps' own frames stay clean
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastShown_ = -1; // nanoseconds on the clock
    qint64 tickDueNs_ = 0;
    qint64 asked_ = 0; // when the last repaint was asked for, for the frame log
    int32_t period_ = 16;
    int32_t framesShown_ = 0;
    int32_t type_ = iettNone;
    int32_t duration_ = 1000;
    int32_t progress_ = 0;
    int32_t pendingProgress_ = -1; // -1: nothing drawn ahead
    qint64 pendingDue_ = 0;        // ms on the clock
    bool freshFrame_ = false;      // the next paint shows a new frame
    bool running_ = false;
    bool blended_ = false;
    bool frameEvent_ = false; // each frame goes through the view's OnDrawBackBuffer
    bool manualClock_ = false;
    qint64 manualNs_ = 0;
    double opacity_ = 1.0;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool busy_ = false; // a frame is asked for and not yet published
    bool quit_ = false;
    bool hold_ = false;
    int32_t requestProgress_ = -1; // the frame the worker is to draw, -1: none
    qint64 requestDue_ = 0;
};

// Installs the factory that gives every view created from now on a transition engine.
void InstallTransitionEngine();

} // namespace orbipix
