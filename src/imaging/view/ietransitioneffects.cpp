#include "imaging/view/ietransitioneffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

#include "imaging/container/iehelpers.h"

namespace orbipix {

Q_LOGGING_CATEGORY(lcTransitionFrames, "orbipix.transition.frames", QtWarningMsg)

namespace {

// Whole milliseconds between frames for a display of `refreshRate` Hz: rounded down, since
// the timer counts whole milliseconds and a frame a little early costs nothing to see, while
// one late leaves a refresh without a new frame.
int32_t FramePeriodFor(double refreshRate) {
    if (!(refreshRate >= 1 && refreshRate <= 1000))
        refreshRate = 60;
    return std::max(1, int32_t(1000.0 / refreshRate));
}

inline uint32_t Load32(const uchar* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 24-bit blue-green-red to 32-bit pixels of the same size: in memory the same bytes with a
// fourth, four pixels from three words at a time.
void ToWindowPixels(const QImage& in, QImage& out) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const int32_t width = in.width();
    for (int32_t y = 0; y < in.height(); ++y) {
        const uchar* p = in.constScanLine(y);
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        int32_t x = 0;
        for (; x + 4 <= width; x += 4, p += 12) {
            const uint32_t a = Load32(p), b = Load32(p + 4), c = Load32(p + 8);
            o[x] = 0xff000000u | a;
            o[x + 1] = 0xff000000u | a >> 24 | b << 8;
            o[x + 2] = 0xff000000u | b >> 16 | c << 16;
            o[x + 3] = 0xff000000u | c >> 8;
        }
        for (; x < width; ++x, p += 3)
            o[x] = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

// How long before a frame is due the timer wakes the window's thread: a thread woken on a busy
// machine can wait a while for a processor, so it wakes early and waits out the rest awake.
constexpr qint64 kWakeAheadNs = 2'000'000;

// Held by the worker while it posts a frame's notice, and taken on the window's thread before
// the notice reads what it holds: Qt's event queue orders the two with locks the race checker
// cannot see; this one it can. Static, since the notice may read its captures only after it.
std::mutex& PostLock() {
    static std::mutex lock;
    return lock;
}

void WaitForPost() {
    const std::lock_guard guard(PostLock());
}

} // namespace

TIETransitionEffects::TIETransitionEffects(TImagoView& view) : view_(view) {
    frames_.Prepare(1, 1);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    view_.viewport()->installEventFilter(this);
}

TIETransitionEffects::~TIETransitionEffects() {
    timer_.stop();
    if (worker_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
            hold_ = false;
        }
        wake_.notify_all();
        worker_.join();
    }
}

void TIETransitionEffects::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (requestProgress_ >= 0 && !hold_); });
        if (quit_)
            return;
        const int32_t p = requestProgress_;
        const qint64 due = requestDue_;
        requestProgress_ = -1;
        lock.unlock();
        const bool drawn = DrawStep(p);
        Publish(p, due, drawn);
        // Posted to the window's thread; dropped there if the engine is gone by then.
        {
            const std::lock_guard posting(PostLock());
            QMetaObject::invokeMethod(
                this,
                [this] {
                    WaitForPost();
                    FrameReady();
                },
                Qt::QueuedConnection);
        }
        lock.lock();
    }
}

void TIETransitionEffects::Publish(int32_t p, qint64 dueMs, bool drawn) {
    {
        const std::lock_guard lock(mutex_);
        if (drawn) {
            std::swap(drawing_, pending_);
            pendingProgress_ = p;
            pendingDue_ = dueMs;
        }
        busy_ = false;
    }
    idle_.notify_all();
}

void TIETransitionEffects::Request(qint64 dueMs) {
    const int32_t p = int32_t(double(dueMs) / duration_ * 1024.0);
    {
        const std::lock_guard lock(mutex_);
        busy_ = true;
        if (!frameEvent_) {
            if (!worker_.joinable())
                worker_ = std::thread([this] { WorkerLoop(); });
            requestProgress_ = p;
            requestDue_ = dueMs;
        }
    }
    if (frameEvent_) {
        Publish(p, dueMs, DrawStep(p));
        return;
    }
    wake_.notify_all();
}

void TIETransitionEffects::WaitIdle() {
    std::unique_lock lock(mutex_);
    if (busy_ && hold_) {
        hold_ = false; // a held frame would never end
        wake_.notify_all();
    }
    idle_.wait(lock, [this] { return !busy_; });
}

void TIETransitionEffects::HoldWorker(bool hold) {
    {
        std::unique_lock lock(mutex_);
        // The frame already asked for is still drawn: the hold starts with the next one.
        if (hold)
            idle_.wait(lock, [this] { return !busy_; });
        hold_ = hold;
    }
    wake_.notify_all();
}

bool TIETransitionEffects::ShowReady() {
    {
        const std::lock_guard lock(mutex_);
        if (pendingProgress_ < 0)
            return false;
        std::swap(shown_, pending_);
        progress_ = pendingProgress_;
        pendingProgress_ = -1;
    }
    freshFrame_ = true;
    asked_ = ElapsedNs();
    view_.viewport()->repaint();
    return true;
}

void TIETransitionEffects::PrepareBitmaps(int32_t width, int32_t height) {
    Stop();
    WaitIdle();
    frames_.Prepare(width, height);
}

void TIETransitionEffects::Start(int32_t effect, int32_t durationMs, TIEBitmap* source,
                                 int32_t option) {
    if (effect <= iettNone || effect >= kIETransitionTypeCount)
        return;
    WaitIdle();
    if (running_)
        view_.UnlockUpdateNoPaint(); // raised again below: the lock stays one level up
    timer_.stop();
    type_ = effect;
    duration_ = std::max(durationMs, 1);
    progress_ = 0;
    pendingProgress_ = -1;
    opacity_ = 1.0;
    lastShown_ = -1;
    framesShown_ = 0;
    frameEvent_ = option != 0;
    const bool prepared = (frames_.Width() >= 2 || frames_.Height() >= 2) &&
                          frames_.Current.size() == frames_.Output.size() &&
                          frames_.Next.size() == frames_.Output.size();
    if (!prepared) {
        running_ = false;
        return;
    }
    const QScreen* screen = view_.screen();
    period_ = FramePeriodFor(screen ? screen->refreshRate() : 60);
    blended_ = effect == iettCrossDissolve && (!screen || screen->depth() >= 24);
    const TRGB background = ColorToRGBTriple(view_.Background());
    frames_.Background = qRgb(background.r, background.g, background.b);
    frames_.Begin();
    blend_ = blended_ ? frames_.Current.copy() : QImage();
    // The window frames are made before the clock starts: fresh memory can take long to touch
    // (over 100 ms for a full-screen frame on a busy machine), and they are kept for the next
    // run, since a slide show runs one after the other.
    for (QImage* image : {&shown_, &pending_, &drawing_})
        if (image->size() != frames_.Output.size() || image->format() != QImage::Format_RGB32) {
            *image = QImage(frames_.Output.size(), QImage::Format_RGB32);
            image->fill(0);
        }
    if (DrawStep(0))
        std::swap(shown_, drawing_);
    pendingProgress_ = -1;
    freshFrame_ = true;
    view_.LockUpdate();
    running_ = true;
    clock_.start();
    manualNs_ = 0;
    // The second frame is drawn now, ahead of its time, like every one after it.
    const int32_t first = std::min(period_, duration_);
    if (first < duration_)
        Request(first);
    ScheduleTick(first);
    view_.viewport()->update();
}

void TIETransitionEffects::Stop() {
    if (!running_ || type_ == iettNone)
        return;
    timer_.stop();
    WaitIdle();
    running_ = false;
    qCDebug(lcTransitionFrames, "type %d: %d frames in %lld ms (%d ms run, %d ms a frame)",
            int(type_), int(framesShown_), qint64(ElapsedMs()), int(duration_), int(period_));
    frames_.Prepare(1, 1);
    blend_ = QImage();
    overlay_ = QImage();
    pendingProgress_ = -1;
    view_.UnlockUpdateNoPaint();
    view_.Update();
    view_.viewport()->update();
}

// Frames fall on a fixed grid of the frame period from the start, so that a late tick does not
// push the later ones back. Each frame is drawn on the worker at the progress of the moment it is
// due, one period ahead, so that when it is due showing it is only a copy to the window; it is
// painted at once, since a posted update would wait on whatever loop runs the events (one that
// sleeps between its passes would set the pace). A frame not ready at its tick leaves the
// previous one on the window and is shown as soon as it is ready; the slots it overran are given
// up rather than bunched after it.
void TIETransitionEffects::Tick() {
    if (!running_)
        return;
    if (manualClock_) {
        // The frame being drawn is in time for this clock; one held back is not.
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busy_ || (hold_ && requestProgress_ >= 0); });
    } else {
        while (clock_.nsecsElapsed() < tickDueNs_) {
        }
        const qint64 lateNs = clock_.nsecsElapsed() - tickDueNs_;
        if (lateNs > 1'000'000)
            qCDebug(lcTransitionFrames, "tick due at %lld ms woke %.2f ms late",
                    tickDueNs_ / 1'000'000, double(lateNs) / 1e6);
    }
    ShowReady();
    if (!running_)
        return;
    const qint64 now = ElapsedMs();
    if (now >= duration_) {
        // The last frame is the next picture itself; then the view paints normally again.
        progress_ = 1024;
        Stop();
        return;
    }
    const qint64 next = (now / period_ + 1) * period_;
    bool busy;
    {
        const std::lock_guard lock(mutex_);
        busy = busy_;
    }
    // A worker still busy draws this tick's frame: FrameReady shows it and asks for the next.
    if (!busy && next < duration_)
        Request(next);
    ScheduleTick(std::min<qint64>(next, duration_));
}

void TIETransitionEffects::FrameReady() {
    if (!running_)
        return;
    const qint64 now = ElapsedMs();
    {
        const std::lock_guard lock(mutex_);
        if (busy_ || pendingProgress_ < 0 || pendingDue_ > now)
            return; // on time: its tick shows it
        qCDebug(lcTransitionFrames, "frame due at %lld ms ready %lld ms late", pendingDue_,
                now - pendingDue_);
    }
    ShowReady();
    if (!running_)
        return;
    const qint64 next = (now / period_ + 1) * period_;
    if (next < duration_)
        Request(next);
}

qint64 TIETransitionEffects::ElapsedNs() const {
    return manualClock_ ? manualNs_ : clock_.nsecsElapsed();
}

void TIETransitionEffects::ScheduleTick(qint64 dueMs) {
    if (manualClock_)
        return;
    tickDueNs_ = dueMs * 1'000'000;
    const qint64 wait = tickDueNs_ - kWakeAheadNs - clock_.nsecsElapsed();
    timer_.start(int(std::max<qint64>(wait, 0) / 1'000'000));
}

void TIETransitionEffects::Advance(int32_t ms) {
    if (!manualClock_ || !running_)
        return;
    manualNs_ += qint64(std::max(ms, 0)) * 1000000;
    Tick();
}

// One frame at progress `p`, into the drawing frame in the window's format. A failed step
// leaves nothing pending: the previous frame stays on screen and the run still ends on time.
bool TIETransitionEffects::DrawStep(int32_t p) {
    try {
        const QImage* frame = &frames_.Output;
        if (!blended_) {
            frames_.Step(type_, p);
        } else if (p > 0) {
            // The blend keeps the previous step: each step blends the next picture over it
            // with the weight that leaves (1 - q)^2 of the current picture visible.
            const double q = p / 1024.0, remain = (1 - q) * (1 - q);
            double a = opacity_ > 0 ? 1 - remain / opacity_ : 1.0;
            a = std::clamp(a, 0.0, 1.0);
            opacity_ = (1 - a) * opacity_;
            const uint32_t alpha = uint32_t(IENear(a * 255)), keep = 255 - alpha;
            const size_t bytes = size_t(blend_.width()) * 3;
            for (int32_t y = 0; y < blend_.height(); ++y) {
                uchar* out = blend_.scanLine(y);
                const uchar* next = frames_.Next.constScanLine(y);
                for (size_t i = 0; i < bytes; ++i)
                    out[i] = uchar((out[i] * keep + next[i] * alpha + 127) / 255);
            }
        }
        if (blended_)
            frame = &blend_;
        if (frameEvent_) {
            // The owner draws over a copy: the steps build on their own last frame, and an
            // overlay drawn into it would be carried into the next one.
            if (overlay_.size() != frame->size() || overlay_.format() != frame->format())
                overlay_ = QImage(frame->size(), frame->format());
            if (!overlay_.isNull() && overlay_.bytesPerLine() == frame->bytesPerLine()) {
                std::memcpy(overlay_.bits(), frame->constBits(), size_t(frame->sizeInBytes()));
                view_.DrawBackBufferOnto(overlay_);
                frame = &overlay_;
            }
        }
        if (drawing_.size() != frame->size() || drawing_.format() != QImage::Format_RGB32)
            drawing_ = QImage(frame->size(), QImage::Format_RGB32);
        if (drawing_.isNull())
            return false; // no memory for it
        ToWindowPixels(*frame, drawing_);
        return true;
    } catch (...) {
        return false;
    }
}

bool TIETransitionEffects::eventFilter(QObject* watched, QEvent* event) {
    if (!running_ || event->type() != QEvent::Paint || watched != view_.viewport())
        return false;
    QPainter painter(view_.viewport());
    if (!shown_.isNull())
        painter.drawImage(0, 0, shown_);
    if (freshFrame_) {
        freshFrame_ = false;
        const qint64 now = ElapsedNs();
        // On X the paint first waits for the server to take the last frame.
        if (now - asked_ > 3'000'000)
            qCDebug(lcTransitionFrames, "the window's paint began %.2f ms after it was asked for",
                    double(now - asked_) / 1e6);
        if (lastShown_ >= 0) {
            const double interval = double(now - lastShown_) / 1e6;
            qCDebug(lcTransitionFrames,
                    "frame %d at %.2f ms, progress %d/1024, %.2f ms after the last",
                    int(framesShown_), double(now) / 1e6, int(progress_), interval);
            if (OnFrameShown)
                OnFrameShown(interval);
        }
        lastShown_ = now;
        ++framesShown_;
    }
    return true;
}

void InstallTransitionEngine() {
    IETransitionFactory = [](TImagoView& view) -> std::unique_ptr<TIETransitionEngine> {
        return std::make_unique<TIETransitionEffects>(view);
    };
}

} // namespace orbipix
