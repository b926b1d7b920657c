/*
 * Plays a picture's frames onto a canvas, either on a thread of its own or, without dfThreaded, on
 * the thread that calls Execute. RunFrames times each frame, fires the events and has the frame
 * painted; painting steps and most events go through RunPaintStep, which moves them to the
 * context's thread and waits for them. Pictures that need areas restored are composed in backup_
 * and then copied to the canvas, others are drawn straight onto it. Stop ends playing through
 * terminated_, the shared step state and the wake signal, and the destructor joins the thread.
 */
#include "imaging/gifanim/gifpainter.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QThread>

namespace orbipix {

// Shared by the painter and every step it has queued, so a step delivered after the painter is
// gone can still look at `stopped` without touching the painter. `posted` numbers the steps;
// `finished` is the number of the last one run.
struct TGIFPainter::TStepState {
    std::mutex mutex;
    std::condition_variable done;
    uint64_t posted = 0;
    uint64_t finished = 0;
    bool stopped = false;
};

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounds to the nearest whole number; `c` must not be 0. A delay of 10 units is 120 ms, which at
// speed 200 gives 120 * 100 / 200 = 60.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    return std::llround(double(a) * double(b) / double(c));
}

// TColor keeps red in the low byte, QRgb in the third: 0x0000FF becomes 0xFFFF0000, with alpha
// full.
QRgb ColorToRgb(uint32_t color) {
    return qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

TGIFPainter::TGIFPainter(const TGIFImage& picture, TGIFDrawFlags options, QImage* canvas,
                         QRect rect, QObject* context)
    : picture_(picture), options_(options), canvas_(canvas), rect_(rect), context_(context),
      steps_(std::make_shared<TStepState>()) {
    AnimationSpeed = picture.AnimationSpeed();
    if (picture.BackgroundColor() != clNone)
        bufferColor_ = ColorToRgb(picture.BackgroundColor());
    else if (picture.GlobalColorMap().Count() == 0)
        bufferColor_ = qRgb(255, 255, 255); // the window colour
    else
        bufferColor_ = ColorToRgb(picture.ScreenBackgroundColor());

    // Buffers are needed only when something must be restored: a frame of disposal 2 or 3, or
    // clearing on loop. Otherwise backup_ stays null, which is what makes RunFrames choose
    // PaintDirect.
    bool toBackground = (options_ & dfClearOnLoop) != 0, toPrevious = false;
    for (int32_t i = 0; i < picture.FrameCount(); ++i)
        if (const auto* gce = picture.Frame(i).GraphicControlExtension()) {
            toBackground = toBackground || gce->Disposal() == 2;
            toPrevious = toPrevious || gce->Disposal() == 3;
        }
    const QImage under = canvas_ != nullptr
                             ? canvas_->copy(rect_).convertToFormat(QImage::Format_ARGB32)
                             : QImage(rect_.size(), QImage::Format_ARGB32);
    // What lay under the animation, kept so that transparent playing can put it back.
    if (toBackground && (options_ & dfTransparent) != 0)
        background_ = under;
    if (toBackground || toPrevious) {
        backup_ = under;
        frameBuffer_ = QImage(rect_.size(), QImage::Format_ARGB32);
        frameBuffer_.fill(bufferColor_);
    }
}

TGIFPainter::~TGIFPainter() {
    // Stop comes before join: it releases a thread waiting for a paint step, which could not be
    // delivered while this thread blocks in join.
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void TGIFPainter::Start() {
    // A thread that has finished is still joinable, so a painter plays only once.
    if ((options_ & dfThreaded) != 0 && !thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void TGIFPainter::Stop() {
    // Set before the signals, so that the thread finds it when it wakes. Stop only asks for the
    // end and does not wait for it.
    terminated_ = true;
    {
        std::lock_guard lock(steps_->mutex);
        steps_->stopped = true;
    }
    steps_->done.notify_all();
    {
        std::lock_guard lock(mutex_);
        // Stays set when nobody is waiting, so a Wait that begins just after Stop returns at once.
        woken_ = true;
    }
    wake_.notify_all();
}

void TGIFPainter::RunPaintStep(const std::function<void()>& step) {
    if (terminated_)
        return;
    // On the context's own thread the step must run directly: queueing it and then waiting would
    // block the very thread that has to deliver it.
    if ((options_ & dfThreaded) == 0 || context_.isNull() ||
        QThread::currentThread() == context_->thread()) {
        step();
        return;
    }
    const std::shared_ptr<TStepState> state = steps_;
    uint64_t ticket = 0;
    {
        std::lock_guard lock(state->mutex);
        ticket = ++state->posted;
    }
    // The step runs on the context's thread, which is also where Stop is called: a step that
    // arrives after Stop finds `stopped` and leaves the painter alone.
    QMetaObject::invokeMethod(
        context_.data(),
        [state, step, ticket] {
            {
                std::lock_guard lock(state->mutex);
                if (state->stopped)
                    return;
            }
            // Run with the mutex released, because the step may call Stop, which takes the same
            // mutex.
            step();
            {
                std::lock_guard lock(state->mutex);
                state->finished = ticket;
            }
            state->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->mutex);
    // Ends when the step has run or Stop was called. In the second case a step still queued finds
    // `stopped` and does nothing.
    state->done.wait(lock, [&] { return state->finished >= ticket || state->stopped; });
}

void TGIFPainter::FireEvent(const std::function<void(TGIFPainter&)>& event) {
    // An unset event costs no trip to the context's thread.
    if (event)
        RunPaintStep([this, &event] { event(*this); });
}

void TGIFPainter::Wait(int64_t ms) {
    // Called directly on the waiting thread, unlike the events sent through FireEvent.
    if (OnWait)
        OnWait(ms);
    std::unique_lock lock(mutex_);
    bool signalled = false;
    // A negative time waits until woken. The condition on woken_ keeps stray wake-ups from ending
    // the wait early.
    if (ms < 0)
        wake_.wait(lock, [this] { return woken_; }), signalled = true;
    else
        signalled = wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    woken_ = false; // auto-reset
    (void)signalled;
}

void TGIFPainter::Execute() {
    activeFrame_ = 0;
    FireEvent(OnAnimationStart);
    // Painting sets this; until then RunFrames fires no OnAnimationLoop, so the first pass does
    // not count as a loop.
    started_ = false;
    RunFrames();
    activeFrame_ = -1;
    // Not delivered after Stop, since RunPaintStep returns at once when terminated_ is set.
    FireEvent(OnAnimationEnd);
}

void TGIFPainter::RunFrames() {
    const bool threaded = (options_ & dfThreaded) != 0;
    // One pass unless a loop extension says otherwise. A count of 3 is set during the first pass
    // and lowered after each, so three passes are played in all; -1 is never lowered and means
    // endless.
    int32_t loopsLeft = 1, restartFrame = 0;
    bool loopSeen = false;
    // Delay to wait before the next frame, in units of DelayUnitMs. On a thread the first frame is
    // shown at once; otherwise it waits one unit, 12 ms.
    delayUnits_ = threaded ? 0 : 1;
    previousDisposal_ = 1;
    // When the frame last shown was due: each frame is due its delay after the one before it
    // was, so that the time spent building and painting frames does not add to the delays.
    int64_t shownDue = NowMs();

    while ((loopsLeft != 0 || (options_ & dfLoopForever) != 0) && !terminated_) {
        activeFrame_ = restartFrame;
        if (started_)
            FireEvent(OnAnimationLoop);
        do {
            if (activeFrame_ >= picture_.FrameCount() || terminated_ ||
                picture_.Frame(activeFrame_).Empty())
                break;
            const TGIFSubImage& frame = picture_.Frame(activeFrame_);
            if (delayUnits_ < 1) {
                std::this_thread::yield();
                shownDue = NowMs();
            } else {
                // The next frame's picture is built before the wait, off the painting thread.
                nextBitmap_ = frame.FrameBitmap();
                nextBitmapFrame_ = activeFrame_;
                const int64_t now = NowMs();
                int64_t wait = 0;
                // At speed 0 the thread sleeps until woken, while playing without a thread waits
                // 1000 * 12 = 12000 ms per frame.
                if (AnimationSpeed < 1) {
                    wait = threaded ? -1 : int64_t(MaxFrameDelay) * DelayUnitMs;
                } else {
                    const int64_t step =
                        MulDiv(int64_t(delayUnits_) * DelayUnitMs, 100, AnimationSpeed);
                    // With a step of 120 and the last frame due at 1000, at 1050 the wait is 70.
                    // At 1200 the frame is 80 late and shown without waiting, its due time staying
                    // 1120 so that the next catches up. At 1300 it is 180 late, and counting
                    // restarts from 1300.
                    int64_t due = shownDue + step;
                    // More than a frame late (a stall): counted afresh from now rather than
                    // hurrying the frames after it.
                    if (now - due > step)
                        due = now;
                    wait = due - now;
                    shownDue = due;
                }
                if (threaded) {
                    if (wait > 0 || AnimationSpeed == 0)
                        Wait(AnimationSpeed == 0 ? -1 : wait);
                } else {
                    // Sleeps in slices of at most 100 ms so that Stop is noticed soon. The time
                    // really slept is taken off, at least 1 ms, so the loop always gets nearer its
                    // end.
                    for (int64_t left = std::max<int64_t>(wait, 1); left > 0 && !terminated_;) {
                        const int64_t slice = std::min<int64_t>(left, 100);
                        const int64_t before = NowMs();
                        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
                        left -= std::max<int64_t>(NowMs() - before, 1);
                    }
                }
                // The length of a pause says nothing about the schedule, so timing starts anew
                // from here.
                if (AnimationSpeed < 1)
                    shownDue = NowMs();
            }
            if (terminated_)
                break;
            FireEvent(OnFramePaint);
            if (terminated_)
                break;

            disposal_ = 1;
            for (const auto& extension : frame.Extensions()) {
                if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extension.get())) {
                    // Only the first loop extension met counts; later passes begin at the frame
                    // that carries it.
                    if (!loopSeen) {
                        loopSeen = true;
                        const bool endless =
                            (loop->Loops == 0 || (options_ & dfLoopForever) != 0) && threaded;
                        loopsLeft = endless ? -1 : loop->Loops;
                        restartFrame = activeFrame_;
                    }
                } else if (const auto* gce =
                               dynamic_cast<const TGIFGraphicControlExtension*>(extension.get())) {
                    disposal_ = gce->Disposal();
                }
            }
            RunPaintStep([this] {
                if (!backup_.isNull())
                    PaintBuffered();
                else
                    PaintDirect();
            });
            // Taken after painting, because PaintBuffered may turn disposal_ into 0.
            previousDisposal_ = disposal_;
            if (terminated_)
                break;

            // This frame's delay is waited before the next one, also across the start of a new
            // pass. No delay gives 10 units or 120 ms, and a delay of 1 is raised to 3 units or 36
            // ms.
            delayUnits_ = DefaultFrameDelay;
            if (const auto* gce = frame.GraphicControlExtension();
                gce != nullptr && gce->Delay() > 0) {
                delayUnits_ = std::max(gce->Delay(), MinFrameDelay);
                if (delayUnits_ > MaxFrameDelay && !threaded)
                    delayUnits_ = MaxFrameDelay;
            }
            const int32_t shown = activeFrame_;
            FireEvent(OnFramePainted);
            if (terminated_)
                break;
            // A handler may have set another frame to go on with; only an unchanged index is
            // advanced.
            if (activeFrame_ == shown)
                ++activeFrame_;
        } while ((options_ & dfAnimate) != 0 && activeFrame_ < picture_.FrameCount() &&
                 !terminated_);
        if (loopsLeft > 0)
            --loopsLeft;
        if ((options_ & dfAnimate) == 0 || (options_ & dfLoop) == 0)
            break;
    }
}

void TGIFPainter::DrawActiveFrame(QImage& surface, const QRect& area, bool transparent) {
    const TGIFSubImage& frame = picture_.Frame(activeFrame_);
    // The picture built ahead is used only if it belongs to the active frame, which an event may
    // have changed since.
    const QImage bitmap = nextBitmapFrame_ == activeFrame_ ? nextBitmap_ : frame.FrameBitmap();
    if (bitmap.isNull())
        return;
    const bool masked = transparent && frame.Transparent();
    const QRect target = frame.MapFrameRect(area);
    // At its own size the frame is copied pixel by pixel, clipped to the surface. The rows are
    // written as 32-bit pixels, so the surface must have such a format.
    if (target.size() == bitmap.size()) {
        const QRect clip = target.intersected(surface.rect());
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            const auto* src =
                reinterpret_cast<const uint32_t*>(bitmap.constScanLine(y - target.top())) +
                (clip.left() - target.left());
            auto* dst = reinterpret_cast<uint32_t*>(surface.scanLine(y)) + clip.left();
            const int n = clip.width();
            if (masked) {
                for (int x = 0; x < n; ++x)
                    if (src[x] >> 24 != 0)
                        dst[x] = src[x];
            } else {
                for (int x = 0; x < n; ++x)
                    dst[x] = src[x] | 0xFF000000u;
            }
        }
        return;
    }
    QImage source = bitmap;
    if (!masked) {
        // Drawn opaque: the transparent index shows its colour.
        for (int y = 0; y < source.height(); ++y) {
            // scanLine detaches `source` from the shared pixels, so the alpha change does not
            // reach nextBitmap_.
            auto* p = reinterpret_cast<uint32_t*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                p[x] |= 0xFF000000u;
        }
    }
    QPainter painter(&surface);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target, source);
}

void TGIFPainter::DisposeToBackground() {
    if (backup_.isNull() || activeFrame_ < 0 || activeFrame_ >= picture_.FrameCount())
        return;
    // backup_ starts at the corner of rect_, so the frame is mapped onto the buffer's own
    // rectangle. The intersection keeps the row writes below inside it.
    const QRect area =
        picture_.Frame(activeFrame_).MapFrameRect(backup_.rect()).intersected(backup_.rect());
    if (area.isEmpty())
        return;
    if ((options_ & dfTransparent) != 0 && !background_.isNull()) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(reinterpret_cast<uint32_t*>(backup_.scanLine(y)) + area.left(),
                        reinterpret_cast<const uint32_t*>(background_.constScanLine(y)) +
                            area.left(),
                        size_t(area.width()) * 4);
    } else {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* p = reinterpret_cast<uint32_t*>(backup_.scanLine(y)) + area.left();
            std::fill(p, p + area.width(), bufferColor_);
        }
    }
}

void TGIFPainter::PaintDirect() {
    if (canvas_ != nullptr)
        DrawActiveFrame(*canvas_, rect_, (options_ & dfTransparent) != 0);
    started_ = true;
}

// Composes the frame according to its disposal and that of the frame before. backup_ holds the
// state the next frame builds on, so a frame of disposal 3 must not be drawn into it.
void TGIFPainter::PaintBuffered() {
    bool clearOnLoop = (options_ & dfClearOnLoop) != 0 && activeFrame_ == 0;
    if (clearOnLoop && !background_.isNull() && picture_.BackgroundColor() != clNone &&
        background_.width() > 1 && background_.height() > 1)
        background_.fill(ColorToRgb(picture_.BackgroundColor()));

    enum { kNone, kBackup, kCanvas, kFrameBuffer } target = kNone;
    bool restoreAfter = false, copyFirst = false;
    switch (disposal_) {
    case 0:
    case 1:
        target = kBackup;
        break;
    case 2:
        target = kBackup;
        restoreAfter = true;
        break;
    case 3:
        // After disposal 0 or 1 the canvas shows the same as backup_, so the frame can go straight
        // onto it. After 2 or 3 the canvas still shows the previous frame, so this one is drawn on
        // a fresh copy of backup_.
        if (previousDisposal_ == 0 || previousDisposal_ == 1) {
            target = kCanvas;
        } else if (previousDisposal_ == 2 || previousDisposal_ == 3) {
            target = kFrameBuffer;
            copyFirst = true;
        }
        break;
    default:
        break;
    }
    if (target == kNone || (target == kCanvas && canvas_ == nullptr)) {
        // Nothing to draw on: drawn as disposal 0, and no more clearing on loop.
        options_ = TGIFDrawFlags(options_ & ~dfClearOnLoop);
        disposal_ = 0;
        clearOnLoop = restoreAfter = copyFirst = false;
        target = kBackup;
    }
    // Clearing comes before the copy, so that a frame drawn in frameBuffer_ starts from the
    // cleared state too.
    if (clearOnLoop)
        DisposeToBackground();
    if (copyFirst)
        frameBuffer_ = backup_.copy();
    const bool transparent = (options_ & dfTransparent) != 0;
    QImage* surface = target == kBackup        ? &backup_
                      : target == kFrameBuffer ? &frameBuffer_
                                               : canvas_;
    // The canvas uses its own coordinates and needs rect_; the buffers begin at 0, 0.
    DrawActiveFrame(*surface, target == kCanvas ? rect_ : surface->rect(), transparent);
    if (target != kCanvas && canvas_ != nullptr) {
        if (canvas_->rect() == rect_ && canvas_->format() == surface->format()) {
            // Row by row into the canvas's own buffer: a new one each frame costs an
            // allocation and its page faults for every frame played.
            const size_t bytes = size_t(surface->width()) * 4;
            for (int y = 0; y < surface->height(); ++y)
                std::memcpy(canvas_->scanLine(y), surface->constScanLine(y), bytes);
        } else {
            QPainter painter(canvas_);
            // Source mode replaces the canvas pixels, alpha included, instead of blending the
            // buffer over the previous frame.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(rect_.topLeft(), *surface);
        }
    }
    // Done after the copy to the canvas: the frame stays visible during its delay while backup_ is
    // already cleared for the next one.
    if (restoreAfter)
        DisposeToBackground();
    started_ = true;
}

} // namespace orbipix
