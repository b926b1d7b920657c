// Program-wide values of the processing code, set once by the main window at start-up (before
// any image work) and only read afterwards, so worker threads read them without locks.
#pragma once

#include <atomic>
#include <cstdint>

namespace orbipix {

// Band workers the banded pixel algorithms may start (1 until the main window sets it). Atomic:
// the start-up picture's decode begins on its own thread before the main window sets it.
extern std::atomic<int32_t> IEWorkerCount;
// What the main window sets IEWorkerCount to: the processor count clamped to 1..5.
int32_t IEStartupWorkerCount();

// Switches of the system codec layer and scaler (all off until the main window decides).
extern bool WICAvailable;
extern bool WICFallback;
extern bool NoWICForPNG;
extern bool WICScalerAvailable;

} // namespace orbipix
