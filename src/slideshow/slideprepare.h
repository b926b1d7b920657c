// A slide made ready for the screen off the window's thread: the picture cut to the screen's
// shape when asked, reduced (or enlarged) to the screen with the viewer's resampling filter and
// laid on the show's background. The worker gets plain values and hands back a plain value.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>

#include "common/graphicstypes.h"
#include "imaging/container/iedefs.h"

namespace orbipix {

// The centred part of a picture of `image`'s size that has the view's shape, when the picture
// is cut to fill the view; nothing when it is not (small pictures, a view of the other
// orientation).
std::optional<QRect> CropToFitRect(QSize image, QSize view);

struct TSlideRequest {
    QImage Picture; // the slide's picture, any format; null for none
    QSize Area;     // the screen's (the view's) size
    bool Stretch = true;
    bool CropToFit = false;
    bool Smooth = true;
    TResampleFilter Filter = rfFastLinear;
    TColor Color = 0; // the background under transparent parts
};

// The slide at screen size (24-bit RGB), null when the request has no picture. A picture no
// larger than the screen keeps its size unless Stretch is set.
QImage PrepareSlide(const TSlideRequest& request);

// The picture scaled to `size` (24-bit colour) with the program's resampler and `filter`.
QImage ResampleImage(const QImage& picture, QSize size, TResampleFilter filter);

// Runs PrepareSlide on a worker that the process keeps, and hands the slide back on the thread
// of `owner` through `done`, unless the owner was destroyed or Cancel was called first.
class TSlidePreparer {
public:
    explicit TSlidePreparer(QObject* owner);
    ~TSlidePreparer();
    TSlidePreparer(const TSlidePreparer&) = delete;
    TSlidePreparer& operator=(const TSlidePreparer&) = delete;

    // Forgets a job still running and starts this one; false when no worker could be had.
    bool Start(TSlideRequest request, std::function<void(QImage)> done);
    // The job started last has not handed its slide back yet.
    bool Busy() const { return busy_; }
    // Forgets the running job: its slide is dropped when it ends.
    void Cancel();

    // Test hook: run by the worker before it prepares a slide.
    static std::function<void()> WorkerTestHook;

    struct TMailbox;

private:
    QObject* owner_;
    std::shared_ptr<TMailbox> mailbox_;
    unsigned generation_ = 0;
    bool busy_ = false;
};

} // namespace orbipix
