/*
 * Fills the grid in batches. LoadItems cancels the running batch, rebuilds the grid's items and
 * starts the loader; finished pictures then go from the loading threads through the locked
 * arrived_ list to TakeArrivals and Deliver, which hand them to the grid. Each arrival carries the
 * batch number generation_, so those queued before a Cancel are dropped. pending_ and files_ have
 * no lock and belong to the grid's thread.
 */
#include "ui/thumbgrid/thumbgridfiller.h"

#include <QFileInfo>

#include "imaging/processing/ieprocstate.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {

TThumbGridFiller::TThumbGridFiller(TImagoMView* grid, QObject* parent)
    : QObject(parent), grid_(grid) {
    loader_ = std::make_unique<TIEThumbLoader>([this](int32_t index, TIEThumbLoad&& load) {
        // Runs on a loading thread: the grid is touched only on its own thread. The pictures
        // pass through a locked list (the event queue only says that some are waiting), so that
        // the hand-over is one the thread checker can see.
        bool first = false;
        {
            std::lock_guard guard(arrivedLock_);
            // Only the arrival that finds the list empty posts an event, since TakeArrivals
            // empties the whole list at once: three pictures arriving before it runs cost one
            // event.
            first = arrived_.empty();
            arrived_.push_back(
                {generation_.load(), index, std::make_shared<TIEThumbLoad>(std::move(load))});
        }
        if (first)
            QMetaObject::invokeMethod(this, "TakeArrivals", Qt::QueuedConnection);
    });
    grid_->OnViewMoved = [this](void*) { FollowView(); };
}

TThumbGridFiller::~TThumbGridFiller() {
    Cancel();
    // The hook captured this, so it must not outlive the filler.
    grid_->OnViewMoved = nullptr;
}

void TThumbGridFiller::Cancel() {
    ++generation_;
    loader_->Cancel();
    pending_ = 0;
}

void TThumbGridFiller::LoadFolder(const QString& folder, int32_t threads) {
    LoadFiles(IEThumbFolderFiles(folder), threads);
}

void TThumbGridFiller::LoadFiles(const QStringList& files, int32_t threads) {
    QStringList names;
    names.reserve(files.size());
    for (const QString& file : files)
        names.append(QFileInfo(file).fileName());
    const TIEThumbShape shape = grid_->Shape();
    LoadItems(
        names, [files, shape](int32_t index) { return IELoadThumbnail(files[index], shape); },
        threads);
    // LoadItems stored the bare names; the full paths replace them, equal in number, so the totals
    // stand.
    files_ = files;
}

void TThumbGridFiller::LoadItems(const QStringList& names, TIEThumbLoader::TItemLoad load,
                                 int32_t threads) {
    Cancel();
    files_ = names;
    grid_->LockUpdate();
    grid_->Clear();
    grid_->AppendImages(int32_t(names.size()));
    for (int32_t i = 0; i < names.size(); ++i) {
        grid_->SetImageName(i, names[i]);
        grid_->SetImageUserState(i, 0);
    }
    grid_->UnlockUpdate();
    pending_ = int32_t(names.size());
    loader_->Start(int32_t(names.size()), std::move(load),
                   threads > 0 ? threads : IEWorkerCount.load());
    FollowView();
}

void TThumbGridFiller::FollowView() {
    int32_t first = 0, last = -1;
    grid_->VisibleRange(first, last);
    if (first >= 0)
        loader_->SetVisibleRange(first, last);
}

void TThumbGridFiller::TakeArrivals() {
    std::vector<TArrival> arrived;
    {
        std::lock_guard guard(arrivedLock_);
        // Swapping frees the lock before Deliver runs, so loading threads need not wait for the
        // grid.
        arrived.swap(arrived_);
    }
    for (TArrival& a : arrived)
        Deliver(a.Generation, a.Index, std::move(a.Load));
}

void TThumbGridFiller::Deliver(int32_t generation, int32_t index,
                               std::shared_ptr<TIEThumbLoad> load) {
    if (generation != generation_.load() || index >= grid_->ImageCount())
        return;
    if (!load->Ok || !load->Picture) {
        // A failed load gets a substitute picture and still counts as in, so pending_ can reach 0.
        load->Picture = std::make_unique<TIEBitmap>();
        grid_->DoWrongImage(load->Picture.get(), index);
    }
    grid_->UpdateImageBitmap(index, load->Picture.get());
    if (load->Ok)
        grid_->SetImageOriginalSize(index, load->OriginalWidth, load->OriginalHeight);
    grid_->SetImageUserState(index, 1);
    --pending_;
    // With 10 files and pending_ down to 7, 3 are reported as loaded.
    if (OnProgress)
        OnProgress(index, int32_t(files_.size()) - pending_, int32_t(files_.size()));
}

} // namespace orbipix
