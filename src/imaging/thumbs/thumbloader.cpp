#include "imaging/thumbs/thumbloader.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "common/workerkeeper.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

struct TIEThumbLoader::TRun {
    TItemLoad load;
    TDelivery deliver;
    std::atomic<bool> cancelled{false};
    // Held while a result is handed over: once a cancel has taken it, no delivery follows, so
    // the receiver may go while loads of the run still end on their threads.
    std::mutex delivering;
    mutable std::mutex lock;
    std::condition_variable done;
    // Wakes the loading threads when a pause ends or the run is cancelled.
    std::condition_variable resumed;
    bool paused = false;
    std::vector<uint8_t> taken; // 1 once a thread has begun the file
    int32_t remaining = 0;
    int32_t first = 0;
    int32_t last = -1;
    // Search hints: nothing before them in their direction is still waiting.
    int32_t forward = 0;
    int32_t backward = -1;
    // The driver has left the pool: nothing of the run runs any more.
    bool ended = false;
    // The run's loading threads are in the pool (not given back for a pause, nor ended).
    bool loading = false;

    bool Waiting() const {
        return std::find(taken.begin(), taken.end(), uint8_t{0}) != taken.end();
    }
    // The next file to load, -1 when none waits. Visible items first, then those after them,
    // then those before, nearest first.
    int32_t Take() {
        const int32_t n = int32_t(taken.size());
        for (; forward < n; ++forward)
            if (!taken[size_t(forward)]) {
                taken[size_t(forward)] = 1;
                return forward++;
            }
        for (; backward >= 0; --backward)
            if (!taken[size_t(backward)]) {
                taken[size_t(backward)] = 1;
                return backward--;
            }
        return -1;
    }
};

TIEThumbLoader::TIEThumbLoader(TDelivery deliver) : deliver_(std::move(deliver)) {}

TIEThumbLoader::~TIEThumbLoader() {
    Cancel();
}

void TIEThumbLoader::Start(const QStringList& files, const TIEThumbShape& shape, int32_t threads) {
    Start(
        int32_t(files.size()),
        [files, shape](int32_t index) { return IELoadThumbnail(files[index], shape); }, threads);
}

void TIEThumbLoader::Start(int32_t items, TItemLoad load, int32_t threads) {
    Cancel();
    auto run = std::make_shared<TRun>();
    run->load = std::move(load);
    run->deliver = deliver_;
    run->paused = paused_;
    run->taken.assign(size_t(std::max(items, 0)), 0);
    run->remaining = std::max(items, 0);
    run->first = 0;
    run->last = items - 1;
    run->forward = 0;
    run->backward = -1;
    run_ = run;
    const int32_t count =
        std::min<int32_t>(std::clamp<int32_t>(threads, 1, kIEPoolMaxWorkers), std::max(items, 1));
    // The driver holds only the run: a cancelled run ends on its own thread, which the process
    // keeps, and the window that cancelled it never waits for a load in flight.
    const bool started = TWorkerKeeper::Start([run, count] {
        for (;;) {
            {
                std::lock_guard guard(run->lock);
                run->loading = true;
            }
            try {
                IERunTasks(count, count - 1, [&run](int32_t) { Work(run); });
            } catch (...) {
                // A load that raised was handed over as failed already.
            }
            // The loading threads left the pool for a pause (the workers serve the others
            // meanwhile): they come back when it ends, unless nothing is left to begin.
            std::unique_lock guard(run->lock);
            run->loading = false;
            run->resumed.wait(guard, [&run] { return !run->paused || run->cancelled; });
            if (run->cancelled || !run->Waiting())
                break;
        }
        {
            std::lock_guard guard(run->lock);
            run->ended = true;
        }
        run->done.notify_all();
    });
    if (!started) {
        // No thread to be had: nothing is loaded, and nothing is waited for.
        std::lock_guard guard(run->lock);
        run->cancelled = true;
        run->ended = true;
    }
}

void TIEThumbLoader::SetVisibleRange(int32_t first, int32_t last) {
    if (!run_)
        return;
    std::lock_guard guard(run_->lock);
    const int32_t n = int32_t(run_->taken.size());
    first = std::clamp(first, 0, std::max(n - 1, 0));
    last = std::clamp(last, first, std::max(n - 1, 0));
    run_->first = first;
    run_->last = last;
    run_->forward = first;
    run_->backward = first - 1;
}

void TIEThumbLoader::SetPaused(bool paused) {
    paused_ = paused;
    if (!run_)
        return;
    {
        std::lock_guard guard(run_->lock);
        run_->paused = paused;
    }
    run_->resumed.notify_all();
}

void TIEThumbLoader::Work(const std::shared_ptr<TRun>& run) {
    for (;;) {
        int32_t index;
        {
            std::lock_guard guard(run->lock);
            if (run->cancelled || run->paused)
                return;
            index = run->Take();
            if (index < 0)
                return;
        }
        try {
            TIEThumbLoad load = run->load(index);
            std::lock_guard handing(run->delivering);
            if (run->cancelled)
                return;
            run->deliver(index, std::move(load));
        } catch (...) {
            // Out of memory for one picture: the others still come, and Wait still returns.
        }
        std::lock_guard guard(run->lock);
        if (--run->remaining == 0)
            run->done.notify_all();
    }
}

void TIEThumbLoader::Cancel() {
    if (!run_)
        return;
    {
        std::lock_guard guard(run_->lock);
        run_->cancelled = true;
    }
    run_->done.notify_all();
    run_->resumed.notify_all();
    // Waits only for a hand-over under way (a short one), never for a load.
    { std::lock_guard handing(run_->delivering); }
    run_.reset();
}

void TIEThumbLoader::Wait() {
    if (!run_)
        return;
    std::unique_lock guard(run_->lock);
    run_->done.wait(guard,
                    [this] { return run_->cancelled || (run_->remaining == 0 && run_->ended); });
}

bool TIEThumbLoader::Loading() const {
    if (!run_)
        return false;
    std::lock_guard guard(run_->lock);
    return run_->loading;
}

int32_t TIEThumbLoader::Remaining() const {
    if (!run_)
        return 0;
    std::lock_guard guard(run_->lock);
    return run_->remaining;
}

QStringList IEThumbFolderFiles(const QString& folder) {
    const std::vector<QString> known = ReadableExtensions();
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo& entry : entries) {
        const QString extension = QLatin1Char('.') + entry.suffix().toUpper();
        if (std::find(known.begin(), known.end(), extension) != known.end())
            files.append(entry.absoluteFilePath());
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

} // namespace orbipix
