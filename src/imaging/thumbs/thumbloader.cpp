#include "imaging/thumbs/thumbloader.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "imaging/io/core/imagoio_registry.h"
#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

struct TIEThumbLoader::TRun {
    QStringList files;
    TIEThumbShape shape;
    std::atomic<bool> cancelled{false};
    mutable std::mutex lock;
    std::condition_variable done;
    std::vector<uint8_t> taken; // 1 once a thread has begun the file
    int32_t remaining = 0;
    int32_t first = 0;
    int32_t last = -1;
    // Search hints: nothing before them in their direction is still waiting.
    int32_t forward = 0;
    int32_t backward = -1;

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
    Cancel();
    auto run = std::make_shared<TRun>();
    run->files = files;
    run->shape = shape;
    run->taken.assign(size_t(files.size()), 0);
    run->remaining = int32_t(files.size());
    run->first = 0;
    run->last = int32_t(files.size()) - 1;
    run->forward = 0;
    run->backward = -1;
    run_ = run;
    const int32_t count = std::min<int32_t>(std::clamp<int32_t>(threads, 1, kIEPoolMaxWorkers),
                                            int32_t(std::max<qsizetype>(files.size(), 1)));
    driver_ = std::thread([this, run, count] {
        try {
            IERunTasks(count, count - 1, [this, &run](int32_t) { Work(run); });
        } catch (...) {
            // A load that raised was handed over as failed already.
        }
    });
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

void TIEThumbLoader::Work(const std::shared_ptr<TRun>& run) {
    for (;;) {
        int32_t index;
        QString path;
        {
            std::lock_guard guard(run->lock);
            if (run->cancelled)
                return;
            index = run->Take();
            if (index < 0)
                return;
            path = run->files[index];
        }
        try {
            TIEThumbLoad load = IELoadThumbnail(path, run->shape);
            if (run->cancelled)
                return;
            deliver_(index, std::move(load));
        } catch (...) {
            // Out of memory for one picture: the others still come, and Wait still returns.
        }
        std::lock_guard guard(run->lock);
        if (--run->remaining == 0)
            run->done.notify_all();
    }
}

void TIEThumbLoader::Cancel() {
    if (run_) {
        run_->cancelled = true;
        run_->done.notify_all();
    }
    if (driver_.joinable())
        driver_.join();
    run_.reset();
}

void TIEThumbLoader::Wait() {
    if (!run_)
        return;
    {
        std::unique_lock guard(run_->lock);
        run_->done.wait(guard, [this] { return run_->remaining == 0 || run_->cancelled; });
    }
    if (driver_.joinable())
        driver_.join();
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
