// Fills a thumbnail grid with the pictures of a list of files: one item per file (its name in
// the item's text, user state 0 while pending and 1 once loaded), read on pool workers by the
// thumbnail loader, the cells on screen first, and handed to the grid on its own thread. The
// window answers while the folder loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QStringList>

#include "imaging/thumbs/thumbloader.h"

namespace orbipix {

class TImagoMView;

class TThumbGridFiller : public QObject {
    Q_OBJECT
public:
    // The grid must outlive the filler.
    explicit TThumbGridFiller(TImagoMView* grid, QObject* parent = nullptr);
    ~TThumbGridFiller() override;

    // Replaces the grid's items by one per file and starts loading them on `threads` workers
    // (0: the program's worker count).
    void LoadFiles(const QStringList& files, int32_t threads = 0);
    void LoadFolder(const QString& folder, int32_t threads = 0);
    // One item per name, each picture made by `load` on a loading thread.
    void LoadItems(const QStringList& names, TIEThumbLoader::TItemLoad load, int32_t threads = 0);
    // Drops the loads not yet begun and leaves those running to end on their own threads;
    // nothing more reaches the grid.
    void Cancel();
    // While paused no load is begun: other work has the processors.
    void SetPaused(bool paused) { loader_->SetPaused(paused); }
    bool Paused() const { return loader_->Paused(); }
    // Items are being loaded.
    bool Busy() const { return pending_ > 0; }
    // Items whose picture has not reached the grid yet.
    int32_t Pending() const { return pending_; }
    const QStringList& Files() const { return files_; }

    // After each picture reached the grid: its item, and how many of how many are in.
    std::function<void(int32_t index, int32_t loaded, int32_t total)> OnProgress;

private:
    struct TArrival {
        int32_t Generation;
        int32_t Index;
        std::shared_ptr<TIEThumbLoad> Load;
    };
    // Posted by name, so that no object of ours crosses the threads inside Qt's queue.
    Q_INVOKABLE void TakeArrivals();
    void Deliver(int32_t generation, int32_t index, std::shared_ptr<TIEThumbLoad> load);
    void FollowView();

    TImagoMView* grid_;
    std::unique_ptr<TIEThumbLoader> loader_;
    QStringList files_;
    std::atomic<int32_t> generation_{0};
    std::mutex arrivedLock_;
    std::vector<TArrival> arrived_;
    int32_t pending_ = 0;
};

} // namespace orbipix
