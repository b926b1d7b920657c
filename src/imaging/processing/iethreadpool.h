// Worker threads of the banded pixel algorithms: the pool that starts and joins them, and the
// split of n rows (or columns) into the bands they work on. The result of a banded pass must not
// depend on the number of workers: each worker owns its band and its scratch memory.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "imaging/processing/ieprocstate.h"

namespace orbipix {

// Starts workers and joins them. Used from one thread, the caller's; workers never touch it.
class TIEThreadPool {
public:
    TIEThreadPool() = default;
    ~TIEThreadPool() { WaitForAll(); }
    TIEThreadPool(const TIEThreadPool&) = delete;
    TIEThreadPool& operator=(const TIEThreadPool&) = delete;

    // Starts `work` on a new thread. An exception escaping the work ends only that worker.
    void AddAndStart(std::function<void()> work);
    // Waits for every worker in the order they were started; the pool is empty afterwards.
    void WaitForAll();
    int32_t Count() const { return int32_t(threads_.size()); }

private:
    std::vector<std::thread> threads_;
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
// 1, else one worker per non-empty band, all joined before it returns. The first exception a
// band raised is raised again here after the join.
void IERunBands(int32_t n, int32_t k, const std::function<void(int32_t first, int32_t last)>& work);

} // namespace orbipix
