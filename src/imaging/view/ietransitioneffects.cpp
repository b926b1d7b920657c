#include "imaging/view/ietransitioneffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QEvent>
#include <QPainter>
#include <QScreen>

#include "imaging/container/iehelpers.h"

namespace orbipix {

TIETransitionEffects::TIETransitionEffects(TImagoView& view) : view_(view) {
    frames_.Prepare(1, 1);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    view_.viewport()->installEventFilter(this);
}

TIETransitionEffects::~TIETransitionEffects() {
    timer_.stop();
}

void TIETransitionEffects::PrepareBitmaps(int32_t width, int32_t height) {
    Stop();
    frames_.Prepare(width, height);
}

void TIETransitionEffects::Start(int32_t effect, int32_t durationMs, TIEBitmap* source,
                                 int32_t option) {
    if (effect <= iettNone || effect >= kIETransitionTypeCount)
        return;
    if (running_)
        view_.UnlockUpdateNoPaint(); // raised again below: the lock stays one level up
    type_ = effect;
    duration_ = std::max(durationMs, 1);
    progress_ = 0;
    opacity_ = 1.0;
    firstTickDone_ = false;
    lastShown_ = -1;
    const bool prepared = (frames_.Width() >= 2 || frames_.Height() >= 2) &&
                          frames_.Current.size() == frames_.Output.size() &&
                          frames_.Next.size() == frames_.Output.size();
    if (!prepared) {
        running_ = false;
        return;
    }
    const QScreen* screen = view_.screen();
    blended_ = effect == iettCrossDissolve && (!screen || screen->depth() >= 24);
    const TRGB background = ColorToRGBTriple(view_.Background());
    frames_.Background = qRgb(background.r, background.g, background.b);
    frames_.Begin();
    canvas_ = frames_.Current.copy();
    view_.LockUpdate();
    running_ = true;
    stepPending_ = true;
    clock_.start();
    timer_.start();
    view_.viewport()->update();
}

void TIETransitionEffects::Stop() {
    if (!running_ || type_ == iettNone)
        return;
    timer_.stop();
    running_ = false;
    frames_.Prepare(1, 1);
    canvas_ = QImage();
    view_.UnlockUpdateNoPaint();
    view_.Update();
    view_.viewport()->update();
}

void TIETransitionEffects::Tick() {
    if (!running_)
        return;
    const qint64 elapsed = clock_.elapsed();
    if (elapsed >= duration_) {
        // The last frame is the next picture itself; then the view paints normally again.
        progress_ = 1024;
        Stop();
        return;
    }
    progress_ = std::min<int32_t>(int32_t(double(elapsed) / duration_ * 1024.0), 1024);
    stepPending_ = true;
    view_.viewport()->update();
}

// One frame at the present progress, into the canvas the window shows.
void TIETransitionEffects::DrawStep() {
    const int32_t p = progress_;
    if (!blended_) {
        frames_.Step(type_, p);
        std::swap(canvas_, frames_.Output);
        if (frames_.Output.size() != canvas_.size() || frames_.Output.format() != canvas_.format())
            frames_.Output = canvas_.copy();
        else
            std::memcpy(frames_.Output.bits(), canvas_.constBits(), size_t(canvas_.sizeInBytes()));
        return;
    }
    // The canvas keeps the previous blend: each step blends the next picture over it with the
    // weight that leaves (1 - q)^2 of the current picture visible.
    if (p == 0)
        return;
    const double q = p / 1024.0, remain = (1 - q) * (1 - q);
    double a = opacity_ > 0 ? 1 - remain / opacity_ : 1.0;
    a = std::clamp(a, 0.0, 1.0);
    opacity_ = (1 - a) * opacity_;
    const uint32_t alpha = uint32_t(IENear(a * 255)), keep = 255 - alpha;
    const size_t bytes = size_t(canvas_.width()) * 3;
    for (int32_t y = 0; y < canvas_.height(); ++y) {
        uchar* out = canvas_.scanLine(y);
        const uchar* next = frames_.Next.constScanLine(y);
        for (size_t i = 0; i < bytes; ++i)
            out[i] = uchar((out[i] * keep + next[i] * alpha + 127) / 255);
    }
}

bool TIETransitionEffects::eventFilter(QObject* watched, QEvent* event) {
    if (!running_ || event->type() != QEvent::Paint || watched != view_.viewport())
        return false;
    try {
        if (stepPending_) {
            DrawStep();
            stepPending_ = false;
        }
        QPainter painter(view_.viewport());
        painter.drawImage(0, 0, canvas_);
        const qint64 now = clock_.elapsed();
        if (lastShown_ >= 0 && OnFrameShown)
            OnFrameShown(double(now - lastShown_));
        lastShown_ = now;
    } catch (...) {
        // A failed step leaves the previous frame on screen; the run still ends on time.
    }
    return true;
}

void InstallTransitionEngine() {
    IETransitionFactory = [](TImagoView& view) -> std::unique_ptr<TIETransitionEngine> {
        return std::make_unique<TIETransitionEffects>(view);
    };
}

} // namespace orbipix
