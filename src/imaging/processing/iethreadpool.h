// Worker threads of the banded pixel algorithms: the pool that hands work to them and joins it, and
// the split of n rows (or columns) into the bands they work on. The threads themselves are the
// process's persistent workers (ieworkerpool.h). The result of a banded pass must not depend on
// the number of workers: each band owns its lines and its scratch memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/processing/ieprocstate.h"

namespace orbipix {

class TIEPoolTask;

// Hands work to the persistent workers and joins it. Used from one thread, the caller's; workers
// never touch it.
class TIEThreadPool {
public:
    TIEThreadPool();
    ~TIEThreadPool();
    TIEThreadPool(const TIEThreadPool&) = delete;
    TIEThreadPool& operator=(const TIEThreadPool&) = delete;

    // Starts `work` on a free worker. An exception escaping the work ends only that work.
    void AddAndStart(std::function<void()> work);
    // Waits for every work in the order they were added, running on the calling thread any that
    // no worker has taken yet; the pool is empty afterwards.
    void WaitForAll();
    int32_t Count() const { return int32_t(tasks_.size()); }

private:
    std::vector<std::unique_ptr<TIEPoolTask>> tasks_;
};

// Workers limits of the banded passes: resampling uses up to 9, Gaussian blurs up to 5.
constexpr int32_t kResampleWorkerLimit = 9;
constexpr int32_t kBlurWorkerLimit = 5;
// min(limit, max(1, IEWorkerCount)).
int32_t IEBandWorkerCount(int32_t limit);

// Lines first..last (inclusive); empty when last < first.
struct TIEBand {
    int32_t first;
    int32_t last;
    bool Empty() const { return last < first; }
    friend bool operator==(const TIEBand&, const TIEBand&) = default;
};
// n lines on k workers: bands of trunc(n / k) lines, band i starting at i * trunc(n / k), the
// last band taking all remaining lines. 1000 lines on 3 workers: 0-332, 333-665, 666-999.
std::vector<TIEBand> IESplitBands(int32_t n, int32_t k);
// Runs work(first, last) over the bands of n lines on k workers: on the calling thread when k is
// 1, else each non-empty band on the calling thread or a pool worker, all ended before it returns.
// The first exception a band raised is raised again here after the join.
void IERunBands(int32_t n, int32_t k, const std::function<void(int32_t first, int32_t last)>& work);

} // namespace orbipix
