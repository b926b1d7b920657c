#include "imaging/processing/iethreadpool.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace orbipix {

void TIEThreadPool::AddAndStart(std::function<void()> work) {
    try {
        threads_.emplace_back([work = std::move(work)] {
            try {
                work();
            } catch (...) {
                // A worker's failure leaves its band as it was; the others go on.
            }
        });
    } catch (...) {
        // No thread could be started: this worker's band stays undone, as if it had failed.
    }
}

void TIEThreadPool::WaitForAll() {
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
}

int32_t IEBandWorkerCount(int32_t limit) {
    return std::min(limit, std::max(1, IEWorkerCount));
}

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
    std::mutex lock;
    std::exception_ptr failure;
    {
        TIEThreadPool pool;
        for (const TIEBand& band : IESplitBands(n, k)) {
            if (band.Empty())
                continue;
            auto run = [&work, &lock, &failure, band] {
                try {
                    work(band.first, band.last);
                } catch (...) {
                    std::lock_guard guard(lock);
                    if (!failure)
                        failure = std::current_exception();
                }
            };
            const int32_t started = pool.Count();
            pool.AddAndStart(run);
            if (pool.Count() == started)
                run(); // no thread to be had: the band is still done, here
        }
        pool.WaitForAll();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orbipix
