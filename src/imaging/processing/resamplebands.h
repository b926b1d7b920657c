// How the resamplers cut a pass into bands of rows and run them on band workers.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/container/ieutils.h"

namespace orbipix {

// The rows [First, First + Count) of one band.
struct TResampleBand {
    int32_t First = 0;
    int32_t Count = 0;
};

// Band `index` of `rows` rows cut into `bands` bands of trunc(rows / bands) rows, band i starting
// at i x trunc(rows / bands); the last band takes all remaining rows.
TResampleBand ResampleBand(int32_t rows, int32_t bands, int32_t index);

// The same cut counted from the bottom: band i ends trunc(rows / bands) x i rows above the bottom
// and the band that holds the top row (the last one) takes the rest.
TResampleBand ResampleBandFromBottom(int32_t rows, int32_t bands, int32_t index);

// Workers of a resampling pass: min(9, max(1, IEWorkerCount)).
int32_t ResampleWorkerCount();

// True when the image keeps its pixels in a temporary file, whose rows are mapped one at a time
// and so cannot be handed to workers.
bool IsFileStored(TIEBaseBitmap* bitmap);

// What every banded pass asks before it uses workers: two or more workers, no progress handler
// (progress calls stay on the calling thread), images in memory, and the pass's own size rule.
bool CanUseWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* source, TIEBaseBitmap* dest);

// Runs body(index, band) for the bands of a pass, each on its own worker of a TIEThreadPool, and
// returns when all have ended. With one band it runs on the calling thread. An exception ends its
// own band only.
void RunResampleBands(int32_t bands, const std::function<void(int32_t, TResampleBand)>& body,
                      int32_t rows, bool fromBottom = false);

} // namespace orbipix
