#include "imaging/processing/resamplebands.h"

#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <QString>

#include "common/exceptions.h"
#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

namespace {

// The memory of the last intermediate, kept for the next resample: the viewer scales one image
// after another to the same size, and fresh memory would cost page faults on the calling thread
// every time, while the workers wait. The blocks are the container's pixel blocks, mapped with
// huge pages, so that even the first resample of a process faults in few pages; a kept block is
// used again as it is, without the zero fill the container gives a block it hands out again.
constexpr size_t kSpareLimit = size_t(256) << 20;

struct TSpare {
    std::mutex lock;
    void* block = nullptr;
    size_t size = 0;
};

// Never destroyed: a resample may still run while the program ends, and the container's block
// cache may already be gone by then.
TSpare& Spare() {
    static TSpare* spare = new TSpare;
    return *spare;
}

} // namespace

TResampleIntermediate::TResampleIntermediate(int32_t rows, int32_t stride) : stride_(stride) {
    const size_t size = size_t(rows) * size_t(stride);
    {
        TSpare& spare = Spare();
        std::lock_guard guard(spare.lock);
        if (spare.block != nullptr && spare.size >= size && spare.size / 2 <= size) {
            data_ = static_cast<uint8_t*>(spare.block);
            capacity_ = spare.size;
            spare.block = nullptr;
            spare.size = 0;
            return;
        }
    }
    data_ = static_cast<uint8_t*>(IEGlobalAllocZero(int64_t(size)));
    if (data_ == nullptr)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    capacity_ = size;
}

TResampleIntermediate::~TResampleIntermediate() {
    void* mine = data_;
    if (capacity_ <= kSpareLimit) {
        TSpare& spare = Spare();
        std::lock_guard guard(spare.lock);
        if (spare.block == nullptr || capacity_ >= spare.size) {
            std::swap(spare.block, mine);
            spare.size = capacity_;
        }
    }
    IEGlobalFree(mine);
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

namespace {

// The first exception of any band of a run, passed on once every band has ended: a band that
// failed leaves its lines unwritten, so the result must not be taken for a whole one.
class TBandFailure {
public:
    void Catch(const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            std::lock_guard guard(lock_);
            if (first_ == nullptr)
                first_ = std::current_exception();
        }
    }
    bool Failed() {
        std::lock_guard guard(lock_);
        return first_ != nullptr;
    }
    void Rethrow() {
        if (first_ != nullptr)
            std::rethrow_exception(first_);
    }

private:
    std::mutex lock_;
    std::exception_ptr first_;
};

} // namespace

void RunResampleBands(int32_t n, int32_t k, const std::function<void(int32_t, TIEBand)>& body,
                      bool fromBottom) {
    if (k <= 1) {
        if (n > 0)
            body(0, TIEBand{0, n - 1});
        return;
    }
    const std::vector<TIEBand> bands = IESplitBands(n, k);
    auto band = [&](int32_t i) { return fromBottom ? SplitBandFromBottom(n, k, i) : bands[i]; };
    TBandFailure failure;
    IERunTasks(k, k - 1, [&](int32_t i) {
        const TIEBand b = band(i);
        if (!b.Empty())
            failure.Catch([&] { body(i, b); });
    });
    failure.Rethrow();
}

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
    // Each phase ends (every band joined) before the next starts, so a band may read what any
    // band of an earlier phase wrote; no later phase starts on the lines of a failed one.
    TBandFailure failure;
    for (const TResamplePhase& phase : phases) {
        const std::vector<TIEBand> bands = IESplitBands(phase.Lines, k);
        IERunTasks(k, k - 1, [&](int32_t i) {
            const TIEBand& b = bands[size_t(i)];
            if (!b.Empty())
                failure.Catch([&] { phase.Band(i, b); });
        });
        if (failure.Failed())
            break;
        if (phase.Then)
            failure.Catch(phase.Then);
        if (failure.Failed())
            break;
    }
    failure.Rethrow();
}

} // namespace orbipix
