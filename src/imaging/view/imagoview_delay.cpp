// The delayed high-quality zoom: below 100 % the view draws unfiltered while the user zooms and
// scrolls, and a few timer ticks after the last change draws the visible part with its filter,
// which a worker thread computes from a copy of the visible part taken on the view's thread, so
// that the picture may change or go while it runs. The worker and the view share two atomic
// flags; the view joins the worker before it frees or reuses anything the worker touches.
#include <QRect>

#include "imaging/container/ieutils.h"
#include "imaging/processing/resample.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

std::function<void()> IEZoomWorkerTestHook;

namespace {

// Visible parts up to this many pixels are filtered fast enough on the user-interface thread.
constexpr int64_t kThreadedMinimumPixels = 250000;

} // namespace

void TImagoView::JoinZoomWorker() {
    if (job_.Worker.joinable())
        job_.Worker.join();
}

void TImagoView::CancelDelayedZoom(bool wait) {
    try {
        displayCache_.Valid = false;
        prepared_ = {};
        if (UseZoomThread) {
            job_.Abort.store(true);
            if (wait)
                WaitForDelayedZoom();
        }
        AbortTransition();
    } catch (...) {
        // The cache is marked invalid first, so no stale picture is shown; the next paint rebuilds
        // it.
    }
}

void TImagoView::WaitForDelayedZoom() {
    // The worker reads only its own copy: the caller may change the picture at once. It is told
    // to stop, and its result is never taken.
    if (UseZoomThread)
        job_.Abort.store(true);
}

bool TImagoView::IsDelayedZoomPending() {
    return qualityCountdown_ > 0 && timer_ != nullptr && timer_->isActive();
}

void TImagoView::FlushDelayedZoom() {
    try {
        backBufferDirty_ = true;
        qualityCountdown_ = 0;
        hidingCountdown_ = 0;
        Paint();
    } catch (...) {
        // The countdowns are ended; the next paint draws the filtered picture.
    }
}

bool TImagoView::JobConditionsHold() {
    TIEBitmap* b = GetIEBitmap();
    return UseZoomThread && b->PixelFormat() == ie24RGB && !b->HasAlphaChannel() && sx_ >= 0 &&
           sy_ >= 0 && sx_ + sw_ <= b->Width() && sy_ + sh_ <= b->Height() && dw_ > 0 && dh_ > 0 &&
           dw_ < sw_ && dh_ < sh_ && int64_t(sw_) * sh_ > kThreadedMinimumPixels;
}

void TImagoView::StartZoomJob() {
    // The previous worker has reported that it finished; joining it returns at once.
    JoinZoomWorker();
    TIEBitmap* image = PaintSource();
    job_.Picture = image;
    job_.OffsetX = offsetX_;
    job_.OffsetY = offsetY_;
    job_.DW = dw_;
    job_.DH = dh_;
    job_.SX = sx_;
    job_.SY = sy_;
    job_.SW = sw_;
    job_.SH = sh_;
    job_.Filter = zoomFilter_;
    if (job_.SourceCopy && (job_.SourceCopy->Width() != sw_ || job_.SourceCopy->Height() != sh_))
        job_.SourceCopy.reset();
    // Whatever its size, the worker reads a copy of the visible part: nothing the view's thread
    // does to the picture meanwhile can reach it.
    if (!job_.SourceCopy)
        job_.SourceCopy = std::make_unique<TIEBitmap>(sw_, sh_, ie24RGB);
    image->CopyRectTo(*job_.SourceCopy, sx_, sy_, 0, 0, sw_, sh_);
    job_.Source = job_.SourceCopy.get();
    job_.Generation = pixelVersion_;
    if (job_.Result && (job_.Result->Width() != dw_ || job_.Result->Height() != dh_))
        job_.Result.reset();
    if (!job_.Result)
        job_.Result = std::make_unique<TIEBitmap>(dw_, dh_, ie24RGB);
    job_.Abort.store(false);
    job_.Finished.store(false);
    ++Stats.ZoomJobsStarted;
    TIEBaseBitmap* source = job_.Source;
    TIEBitmap* dest = job_.Result.get();
    const TResampleFilter filter = job_.Filter;
    job_.Worker = std::thread([this, source, dest, filter, hook = IEZoomWorkerTestHook] {
        try {
            if (hook)
                hook();
            ResampleWithFilterAbortable(source, dest, filter, &job_.Abort);
        } catch (...) {
            // A half-made result must not be shown: the paint filters the picture itself.
            job_.Abort.store(true);
        }
        job_.Finished.store(true, std::memory_order_release);
    });
}

// Runs on every timer tick and every paint: steps the quality and hiding countdowns.
void TImagoView::SelectionTick() {
    if (!HasParentWindow())
        return;
    const bool active =
        qualityCountdown_ > 0 || hidingCountdown_ > 0 || selection_.SelectionAnimating();
    if (active && !timer_->isActive())
        timer_->start();
    else if (!active && timer_->isActive())
        timer_->stop();
    bool reachedZero = false;
    if (qualityCountdown_ > 2) {
        job_.Abort.store(true);
        --qualityCountdown_;
    } else if (qualityCountdown_ == 2) {
        job_.Abort.store(true);
        if (job_.Finished.load(std::memory_order_acquire)) {
            if (JobConditionsHold())
                StartZoomJob();
            --qualityCountdown_;
        }
    } else if (qualityCountdown_ == 1) {
        if (job_.Finished.load(std::memory_order_acquire)) {
            JoinZoomWorker();
            job_.SourceCopy.reset();
            qualityCountdown_ = 0;
            reachedZero = true;
        }
    }
    if (reachedZero) {
        // The pixels changed while the worker ran (not every change stops it): its result is of
        // the old ones. Else it stays good through the one count the update below adds.
        if (job_.Generation == pixelVersion_)
            ++job_.Generation;
        else
            job_.Abort.store(true);
        try {
            Update();
        } catch (...) {
            // The tick is dropped; the next tick or paint updates again.
        }
        if (timer_->interval() < 50)
            timer_->setInterval(210);
    }
    if (hidingCountdown_ > 0)
        --hidingCountdown_;
}

} // namespace orbipix
