/*
 * Stores the shared processing settings and sizes the worker count.
 */
#include "imaging/processing/ieprocstate.h"

#include <algorithm>
#include <thread>

namespace orbipix {

std::atomic<int32_t> IEWorkerCount{1};
bool WICAvailable = false;
bool WICFallback = false;
bool NoWICForPNG = false;
bool WICScalerAvailable = false;

int32_t IEStartupWorkerCount() {
    const auto processors = int32_t(std::thread::hardware_concurrency());
    // An unknown processor count is reported as 0 and becomes 1; 16 becomes 5.
    return std::clamp(processors, 1, 5);
}

} // namespace orbipix
