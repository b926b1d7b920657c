#include "slideshow/slideprepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QPainter>

#include "common/workerkeeper.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/ieview.h"

namespace orbipix {

std::optional<QRect> CropToFitRect(QSize image, QSize view) {
    const int iw = image.width(), ih = image.height(), vw = view.width(), vh = view.height();
    if (iw <= 9 || ih <= 9 || vw <= 0 || vh <= 0)
        return std::nullopt;
    // A picture turned the other way than the screen would lose too much.
    if (!((vw >= vh && iw >= ih) || (vh >= vw && ih >= iw)))
        return std::nullopt;
    const double aspect = double(vw) / vh;
    int w = iw, h = ih;
    if (aspect < double(iw) / ih)
        w = std::max(1, int(std::lround(aspect * ih)));
    else
        h = std::max(1, int(std::lround(iw / aspect)));
    const int x1 = (iw - w) / 2, y1 = (ih - h) / 2;
    if (x1 < 0 || y1 < 0 || x1 + w - 1 > iw || y1 + h - 1 > ih)
        return std::nullopt;
    return QRect(x1, y1, std::min(w, iw - x1), std::min(h, ih - y1));
}

namespace {

// Held by a worker while it posts a slide back, and taken by the window's thread before the
// posted call reads what the worker put into it. Qt's event queue orders the two but with locks
// the race checker cannot see; this one it can, so the hand-back is ordered for it too.
std::mutex& HandBackLock() {
    static std::mutex lock;
    return lock;
}

// Transparent parts show the slides' background; the rest is copied as 24-bit colour.
QImage Flatten(const QImage& picture, TColor colour) {
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_BGR888);
    QImage flat(picture.size(), QImage::Format_BGR888);
    if (flat.isNull())
        return flat;
    flat.fill(IEToQColor(colour));
    QPainter(&flat).drawImage(0, 0, picture);
    return flat;
}

} // namespace

QImage ResampleImage(const QImage& picture, QSize size, TResampleFilter filter) {
    const QImage rows = picture.convertToFormat(QImage::Format_BGR888);
    if (rows.isNull() || size.isEmpty())
        return {};
    TIEBitmap source(rows.width(), rows.height(), ie24RGB);
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(source.Scanline(y), rows.constScanLine(y), size_t(rows.width()) * 3);
    TIEBitmap target(size.width(), size.height(), ie24RGB);
    ResampleBitmap(&source, &target, filter);
    return IEBitmapToQImage(target);
}

QImage PrepareSlide(const TSlideRequest& request) {
    QImage picture = request.Picture;
    if (picture.isNull())
        return {};
    const QSize area = request.Area;
    if (!area.isEmpty() && request.Stretch && request.CropToFit)
        if (const std::optional<QRect> part = CropToFitRect(picture.size(), area))
            picture = picture.copy(*part);
    picture = Flatten(picture, request.Color);
    if (picture.isNull())
        return {};
    if (!area.isEmpty()) {
        const bool larger = picture.width() > area.width() || picture.height() > area.height();
        const QSize size = picture.size().scaled(area, Qt::KeepAspectRatio).expandedTo({1, 1});
        if ((larger || request.Stretch) && size != picture.size()) {
            if (request.Smooth && request.Filter != rfNone)
                picture = ResampleImage(picture, size, request.Filter);
            else
                picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
    }
    return picture.convertToFormat(QImage::Format_RGB888);
}

std::function<void()> TSlidePreparer::WorkerTestHook;

struct TSlidePreparer::TMailbox {
    std::mutex lock;          // guards everything below
    TSlidePreparer* preparer; // null once the preparer is gone
    unsigned current = 0;     // the job whose slide is wanted
};

TSlidePreparer::TSlidePreparer(QObject* owner)
    : owner_(owner), mailbox_(std::make_shared<TMailbox>()) {
    mailbox_->preparer = this;
}

TSlidePreparer::~TSlidePreparer() {
    std::lock_guard guard(mailbox_->lock);
    mailbox_->preparer = nullptr;
}

bool TSlidePreparer::Start(TSlideRequest request, std::function<void(QImage)> done) {
    const unsigned job = ++generation_;
    {
        std::lock_guard guard(mailbox_->lock);
        mailbox_->current = job;
    }
    busy_ = true;
    const std::function<void()> hook = WorkerTestHook;
    QObject* owner = owner_;
    const bool started =
        TWorkerKeeper::Start([mailbox = mailbox_, job, owner, hook, request = std::move(request),
                              done = std::move(done)]() mutable {
            if (hook)
                hook();
            QImage slide;
            try {
                slide = PrepareSlide(request);
            } catch (...) {
                slide = QImage(); // no memory for it: the slide shows the background
            }
            request.Picture = QImage();
            std::lock_guard guard(mailbox->lock);
            if (!mailbox->preparer || mailbox->current != job)
                return;
            // Posted while the owner cannot go away (its preparer waits for this lock); a post
            // that its destruction finds queued is dropped with it.
            std::lock_guard posting(HandBackLock());
            QMetaObject::invokeMethod(
                owner,
                [mailbox, job, slide = std::move(slide), done = std::move(done)]() mutable {
                    { std::lock_guard posted(HandBackLock()); }
                    TSlidePreparer* preparer = mailbox->preparer;
                    if (!preparer || preparer->generation_ != job)
                        return;
                    preparer->busy_ = false;
                    done(std::move(slide));
                },
                Qt::QueuedConnection);
        });
    if (!started)
        busy_ = false;
    return started;
}

void TSlidePreparer::Cancel() {
    ++generation_;
    busy_ = false;
    std::lock_guard guard(mailbox_->lock);
    mailbox_->current = generation_;
}

} // namespace orbipix
