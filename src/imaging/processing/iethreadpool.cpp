/*
 * Splits a banded pixel pass into line ranges and runs them on the shared workers. Independent
 * jobs go through the pool object, where a failure stays inside its job; IERunBands goes through
 * IERunTasks, which raises the first failure again.
 */
#include "imaging/processing/iethreadpool.h"

#include <algorithm>

#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

TIEThreadPool::TIEThreadPool() = default;

TIEThreadPool::~TIEThreadPool() {
    WaitForAll();
}

// The inner try keeps a failure from reaching the task, so Join has nothing to raise and
// WaitForAll reaches its clear().
void TIEThreadPool::AddAndStart(std::function<void()> work) {
    try {
        tasks_.push_back(std::make_unique<TIEPoolTask>([work = std::move(work)] {
            try {
                work();
            } catch (...) {
                // A worker's failure leaves its band as it was; the others go on.
            }
        }));
    } catch (...) {
        // Nothing could be queued: this worker's band stays undone, as if it had failed.
    }
}

void TIEThreadPool::WaitForAll() {
    for (auto& task : tasks_)
        task->Join();
    tasks_.clear();
}

int32_t IEBandWorkerCount(int32_t limit) {
    return std::min(limit, std::max<int32_t>(1, IEWorkerCount));
}

// With fewer lines than workers the early bands are empty: n = 2, k = 3 gives size 0, so 0..-1,
// 0..-1 and 0..1.
std::vector<TIEBand> IESplitBands(int32_t n, int32_t k) {
    k = std::max(1, k);
    n = std::max(0, n);
    const int32_t size = n / k;
    std::vector<TIEBand> bands(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i)
        bands[size_t(i)] = TIEBand{i * size, i == k - 1 ? n - 1 : (i + 1) * size - 1};
    return bands;
}

void IERunBands(int32_t n, int32_t k,
                const std::function<void(int32_t first, int32_t last)>& work) {
    if (k <= 1) {
        if (n > 0)
            work(0, n - 1);
        return;
    }
    const std::vector<TIEBand> bands = IESplitBands(n, k);
    // One helper fewer than bands, because the calling thread takes bands too.
    IERunTasks(k, k - 1, [&](int32_t i) {
        const TIEBand& band = bands[size_t(i)];
        if (!band.Empty())
            work(band.first, band.last);
    });
}

} // namespace orbipix
