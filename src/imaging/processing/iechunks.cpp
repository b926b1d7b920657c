/*
 * Cuts n lines into numbered chunks and lets the task pool call work with each chunk's inclusive
 * range.
 */
#include "imaging/processing/iechunks.h"

#include <algorithm>

#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

void IERunChunks(int32_t n, int32_t k, int32_t chunk,
                 const std::function<void(int32_t first, int32_t last)>& work) {
    if (n <= 0)
        return;
    chunk = std::max(1, chunk);
    if (k <= 1) {
        work(0, n - 1);
        return;
    }
    // Rounds up, in 64 bits so the sum cannot overflow: 70 lines by 32 make 3 chunks.
    const int32_t chunks = int32_t((int64_t(n) + chunk - 1) / chunk);
    IERunTasks(
        chunks, k - 1,
        [&](int32_t i) {
            const int32_t first = i * chunk;
            work(first, std::min(n - 1, first + chunk - 1));
        },
        true);
}

} // namespace orbipix
