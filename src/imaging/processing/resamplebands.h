// What the two-pass resamplers share: their intermediate image, and how they run a pass in bands of
// rows on band workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/container/ieutils.h"
#include "imaging/processing/iethreadpool.h"

namespace orbipix {

// The result of a first pass: `rows` rows of `stride` bytes in one block, not cleared (the passes
// write every byte they read). Raises EOutOfMemory when no block can be had.
class TResampleIntermediate {
public:
    TResampleIntermediate(int32_t rows, int32_t stride);
    ~TResampleIntermediate();
    TResampleIntermediate(const TResampleIntermediate&) = delete;
    TResampleIntermediate& operator=(const TResampleIntermediate&) = delete;

    uint8_t* Row(int32_t y) const { return data_ + intptr_t(y) * stride_; }
    uint8_t* Data() const { return data_; }
    int32_t Stride() const { return stride_; }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    int32_t stride_;
};

// Workers of a resampling pass: min(9, max(1, IEWorkerCount)).
int32_t ResampleWorkerCount();

// True when the image keeps its pixels in a temporary file, whose rows are mapped one at a time
// and so cannot be handed to workers.
bool IsFileStored(TIEBaseBitmap* bitmap);

// What every banded pass asks before it uses workers: two or more workers, no progress handler
// (progress calls stay on the calling thread), images in memory, and the pass's own size rule.
bool CanUseWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* source, TIEBaseBitmap* dest);

// Band `index` of n lines cut as IESplitBands cuts them but counted from the bottom: band i ends
// trunc(n / k) x i lines above the bottom and the last band, which holds the top line, takes the
// rest.
TIEBand SplitBandFromBottom(int32_t n, int32_t k, int32_t index);

// One pass of a banded resample: its lines cut into the workers' bands, the work of one band, and
// what runs once, on one thread, after every band of the pass is done (may be empty).
struct TResamplePhase {
    int32_t Lines = 0;
    std::function<void(int32_t worker, TIEBand band)> Band;
    std::function<void()> Then;
};

// Runs the phases in order, each in k bands over the calling thread and the pool's workers, every
// band of a phase ending before the next phase starts; with k = 1 everything runs on the calling
// thread. A failing band or Then ends the run after the phase it belongs to (no later phase
// starts), and its exception passes on once every worker has stopped.
void RunResamplePhases(int32_t k, const std::vector<TResamplePhase>& phases);

// Runs body(index, band) for the k bands of n lines on the calling thread and the pool's workers,
// and returns when all have ended; with k = 1 everything
// runs on the calling thread. The first exception of any band passes on once every band has
// ended. Empty bands are skipped.
void RunResampleBands(int32_t n, int32_t k, const std::function<void(int32_t, TIEBand)>& body,
                      bool fromBottom = false);

} // namespace orbipix
