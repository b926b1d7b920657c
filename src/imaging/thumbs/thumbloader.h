// The thumbnail loader: reads the thumbnails of a list of files on the worker pool, the cells the
// user sees first, then those after them, then those before, and hands each one over as soon
// as it is ready. A grid that wants visible cells first tells the loader what it shows whenever
// that changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QStringList>

#include "imaging/thumbs/thumbreduce.h"

namespace orbipix {

class TIEThumbLoader {
public:
    // Runs on a loading thread, once per file, in the order the files finish.
    using TDelivery = std::function<void(int32_t index, TIEThumbLoad&& load)>;
    // Makes the thumbnail of one item, on a loading thread (several at once).
    using TItemLoad = std::function<TIEThumbLoad(int32_t index)>;

    explicit TIEThumbLoader(TDelivery deliver);
    ~TIEThumbLoader();
    TIEThumbLoader(const TIEThumbLoader&) = delete;
    TIEThumbLoader& operator=(const TIEThumbLoader&) = delete;

    // Loads every file for cells of the shape on `threads` loading threads (1 or more); a run
    // already going is cancelled first.
    void Start(const QStringList& files, const TIEThumbShape& shape, int32_t threads);
    // The same for `count` items that are no files: each is made by `load`.
    void Start(int32_t count, TItemLoad load, int32_t threads);
    // While paused, no load is begun (those running end); the setting holds for later runs.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // The items shown now, first to last; the loads not yet begun follow this order.
    void SetVisibleRange(int32_t first, int32_t last);
    // Drops the loads not yet begun without waiting for the ones running, which end on their
    // own (the process keeps their thread); no delivery follows its return.
    void Cancel();
    // Waits until every file of the run has been delivered or the run was cancelled.
    void Wait();
    // Files of the run not delivered yet.
    int32_t Remaining() const;
    // The run's loading threads are at work: false once they were given back for a pause or
    // the run ended.
    bool Loading() const;

private:
    struct TRun;
    static void Work(const std::shared_ptr<TRun>& run);

    TDelivery deliver_;
    std::shared_ptr<TRun> run_;
    bool paused_ = false;
};

} // namespace orbipix

namespace orbipix {

// The image files of a folder (every file with a readable extension), by name regardless of
// case. Windows that show a folder in the viewer's own order hand the grid their list instead.
QStringList IEThumbFolderFiles(const QString& folder);

} // namespace orbipix
