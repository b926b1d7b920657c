#include "imaging/processing/resamplebands.h"

#include <barrier>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <QString>

#include "common/exceptions.h"

namespace orbipix {

namespace {

// The memory of the last intermediate, kept for the next resample: the viewer scales one image
// after another to the same size, and fresh memory would cost a zero fill or page faults on the
// calling thread every time, while the workers wait.
constexpr size_t kSpareLimit = size_t(256) << 20;
std::mutex spareLock;
std::unique_ptr<uint8_t[]> spare;
size_t spareSize = 0;

} // namespace

TResampleIntermediate::TResampleIntermediate(int32_t rows, int32_t stride) : stride_(stride) {
    const size_t size = size_t(rows) * size_t(stride);
    {
        std::lock_guard guard(spareLock);
        if (spare != nullptr && spareSize >= size && spareSize / 2 <= size) {
            data_ = spare.release();
            capacity_ = spareSize;
            spareSize = 0;
            return;
        }
    }
    data_ = new (std::nothrow) uint8_t[size];
    if (data_ == nullptr)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    capacity_ = size;
}

TResampleIntermediate::~TResampleIntermediate() {
    std::unique_ptr<uint8_t[]> mine(data_);
    if (capacity_ > kSpareLimit)
        return;
    std::lock_guard guard(spareLock);
    if (spare == nullptr || capacity_ >= spareSize) {
        spare.swap(mine);
        spareSize = capacity_;
    }
}

int32_t ResampleWorkerCount() {
    return IEBandWorkerCount(kResampleWorkerLimit);
}

bool IsFileStored(TIEBaseBitmap* bitmap) {
    const auto* image = dynamic_cast<TIEBitmap*>(bitmap);
    return image != nullptr && image->Location() == ieFile;
}

bool CanUseWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* source, TIEBaseBitmap* dest) {
    return IEWorkerCount >= 2 && sizesAllow && !hasProgress && !IsFileStored(source) &&
           !IsFileStored(dest);
}

TIEBand SplitBandFromBottom(int32_t n, int32_t k, int32_t index) {
    const int32_t size = n / k;
    if (index == k - 1)
        return {0, n - 1 - index * size};
    return {n - (index + 1) * size, n - 1 - index * size};
}

void RunResampleBands(int32_t n, int32_t k, const std::function<void(int32_t, TIEBand)>& body,
                      bool fromBottom) {
    if (k <= 1) {
        if (n > 0)
            body(0, TIEBand{0, n - 1});
        return;
    }
    const std::vector<TIEBand> bands = IESplitBands(n, k);
    auto band = [&](int32_t i) { return fromBottom ? SplitBandFromBottom(n, k, i) : bands[i]; };
    auto quietly = [&](int32_t i) {
        const TIEBand b = band(i);
        if (b.Empty())
            return;
        try {
            body(i, b);
        } catch (...) {
            // A failing band ends alone; the others complete.
        }
    };
    // The calling thread works band 0 (and any band no thread could be started for).
    std::vector<int32_t> mine{0};
    TIEThreadPool pool;
    for (int32_t i = 1; i < k; ++i) {
        const int32_t started = pool.Count();
        pool.AddAndStart([&quietly, i] { quietly(i); });
        if (pool.Count() == started)
            mine.push_back(i);
    }
    for (int32_t i : mine)
        quietly(i);
    pool.WaitForAll();
}

namespace {

void RunBandQuietly(const TResamplePhase& phase, int32_t worker, const TIEBand& band) {
    if (band.Empty())
        return;
    try {
        phase.Band(worker, band);
    } catch (...) {
        // A failing band ends alone; the others complete.
    }
}

} // namespace

void RunResamplePhases(int32_t k, const std::vector<TResamplePhase>& phases) {
    if (k <= 1) {
        for (const TResamplePhase& phase : phases) {
            if (phase.Lines > 0)
                phase.Band(0, TIEBand{0, phase.Lines - 1});
            if (phase.Then)
                phase.Then();
        }
        return;
    }
    std::vector<std::vector<TIEBand>> bands;
    for (const TResamplePhase& phase : phases)
        bands.push_back(IESplitBands(phase.Lines, k));
    // The barrier's completion step runs each phase's Then before any worker goes on.
    size_t current = 0;
    std::exception_ptr failure;
    auto then = [&]() noexcept {
        try {
            if (failure == nullptr && phases[current].Then)
                phases[current].Then();
        } catch (...) {
            failure = std::current_exception();
        }
        ++current;
    };
    std::barrier sync(k, then);
    std::vector<int32_t> mine{0}; // the bands the calling thread works: its own and unstarted ones
    {
        TIEThreadPool pool;
        for (int32_t i = 1; i < k; ++i) {
            const int32_t started = pool.Count();
            pool.AddAndStart([&, i] {
                for (size_t p = 0; p < phases.size(); ++p) {
                    if (failure == nullptr)
                        RunBandQuietly(phases[p], i, bands[p][size_t(i)]);
                    sync.arrive_and_wait();
                }
            });
            if (pool.Count() == started) {
                // No thread to be had: its bands are worked here, and the barrier stops waiting
                // for it.
                mine.push_back(i);
                sync.arrive_and_drop();
            }
        }
        for (size_t p = 0; p < phases.size(); ++p) {
            if (failure == nullptr)
                for (int32_t i : mine)
                    RunBandQuietly(phases[p], i, bands[p][size_t(i)]);
            sync.arrive_and_wait();
        }
        pool.WaitForAll();
    }
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

} // namespace orbipix
