// Waits that the program makes while another process finishes with something; callers (and
// tests) may put their own sleep in place of the real one.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orbipix {

using TSleepFunction = std::function<void(int milliseconds)>;

inline void SleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace orbipix
