// The animation painter: plays the frames of a TGIFImage onto a canvas (a QImage and a
// rectangle in it), waiting each frame's delay and applying its disposal, transparency and the
// looping extension. A threaded painter times frames and builds the next frame's picture on
// its own thread; every paint step and event runs on the thread of `context` (the user-interface
// thread), which owns the canvas. The picture must outlive the painter; it is only read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QImage>
#include <QPointer>
#include <QRect>

#include "imaging/gifanim/gifimage.h"

class QObject;

namespace orbipix {

class TGIFPainter {
public:
    // `canvas` is drawn on only in paint steps (on `context`'s thread for a threaded painter;
    // on the caller's thread when context is null, or the painter is not threaded).
    TGIFPainter(const TGIFImage& picture, TGIFDrawFlags options, QImage* canvas, QRect rect,
                QObject* context = nullptr);
    // Stops the run and waits for its thread.
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Starts the thread (threaded painters); a non-threaded painter runs in Execute.
    void Start();
    // Asks the run to end and wakes it from its wait; does not wait.
    void Stop();
    // The whole run on the calling thread.
    void Execute();
    bool Terminated() const { return terminated_.load(); }

    // The five events, each called with the painter, in paint steps.
    std::function<void(TGIFPainter&)> OnAnimationStart, OnFramePaint, OnFramePainted,
        OnAnimationLoop, OnAnimationEnd;
    // Called on the run's thread as a threaded wait begins, with its length in ms (-1: until
    // woken), so that a test can see the wait rather than time it.
    std::function<void(int64_t)> OnWait;

    int32_t ActiveFrame() const { return activeFrame_; }
    void SetActiveFrame(int32_t frame) { activeFrame_ = frame; }
    // Delay units (DelayUnitMs each) of the frame just painted.
    int32_t DelayUnits() const { return delayUnits_; }
    // Per cent; below 1 waits without end (threaded), negative plays without waits.
    int32_t AnimationSpeed = DefaultAnimationSpeed;
    TGIFDrawFlags Options() const { return options_; }

private:
    void RunFrames();
    void RunPaintStep(const std::function<void()>& step);
    void FireEvent(const std::function<void(TGIFPainter&)>& event);
    void Wait(int64_t ms);
    void PaintBuffered();
    void PaintDirect();
    // Draws the active frame into `surface` over `area` (scaled from the logical screen).
    void DrawActiveFrame(QImage& surface, const QRect& area, bool transparent);
    void DisposeToBackground();

    const TGIFImage& picture_;
    TGIFDrawFlags options_;
    QImage* canvas_;
    QRect rect_;
    QPointer<QObject> context_;

    int32_t activeFrame_ = -1;
    int32_t disposal_ = 0;
    int32_t previousDisposal_ = 1;
    int32_t delayUnits_ = 0;
    bool started_ = false;
    uint32_t bufferColor_ = 0; // QRgb
    QImage backup_, frameBuffer_, background_;
    QImage nextBitmap_;
    int32_t nextBitmapFrame_ = -1;

    std::atomic<bool> terminated_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::thread thread_;
    // Shared with paint steps queued to the context: a step that arrives after the painter
    // stopped does nothing.
    struct TStepState;
    std::shared_ptr<TStepState> steps_;
};

} // namespace orbipix
