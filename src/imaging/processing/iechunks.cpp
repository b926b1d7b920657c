#include "imaging/processing/iechunks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::exception_ptr failure;
    auto run = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const int32_t first = next.fetch_add(chunk);
            if (first >= n)
                return;
            try {
                work(first, std::min(n - 1, first + chunk - 1));
            } catch (...) {
                std::lock_guard guard(lock);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int32_t i = 1; i < k; ++i) {
        try {
            threads.emplace_back(run);
        } catch (...) {
            break; // fewer threads; the chunks are still all taken
        }
    }
    run();
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orbipix
