// Holds workers at a point of the test's choosing until the test lets them through, so that a
// test can look at the window while work is under way without timing anything.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orbipix::test {

class TWorkerGate {
public:
    TWorkerGate() = default;
    // Lets every worker through and waits until none is held, as they refer to the gate.
    ~TWorkerGate() {
        std::unique_lock guard(lock_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return holding_ == 0; });
    }
    TWorkerGate(const TWorkerGate&) = delete;
    TWorkerGate& operator=(const TWorkerGate&) = delete;

    // On a worker: waits until the gate lets it through, or until `stop` holds (a cancel the
    // program sets without telling the gate, so it is looked at every millisecond). False when
    // `limitMs` went by first: a window that wrongly waits for the held work then fails its test
    // instead of hanging it.
    bool Hold(const std::function<bool()>& stop = {}, int limitMs = 60000) {
        using Clock = std::chrono::steady_clock;
        std::unique_lock guard(lock_);
        ++arrived_;
        ++holding_;
        changed_.notify_all();
        const int generation = generation_;
        const auto limit = Clock::now() + std::chrono::milliseconds(limitMs);
        bool passed = false;
        for (;;) {
            if (open_ || generation_ != generation || (stop && stop())) {
                passed = true;
                break;
            }
            if (permits_ > 0) {
                --permits_;
                passed = true;
                break;
            }
            const auto now = Clock::now();
            if (now >= limit)
                break;
            changed_.wait_until(guard,
                                stop ? std::min(limit, now + std::chrono::milliseconds(1)) : limit);
        }
        --holding_;
        changed_.notify_all();
        return passed;
    }
    // Lets every worker through, now and later.
    void Open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Holds the workers that come from now on again.
    void Close() {
        std::lock_guard guard(lock_);
        open_ = false;
        permits_ = 0;
    }
    // Lets the workers held now through and keeps holding those that come later.
    void PassHeld() {
        std::lock_guard guard(lock_);
        ++generation_;
        changed_.notify_all();
    }
    // Lets one worker through: one held now, or else the next to come.
    void Pass() {
        std::lock_guard guard(lock_);
        ++permits_;
        changed_.notify_all();
    }
    // Workers held now, and that came to the gate so far.
    int Holding() const {
        std::lock_guard guard(lock_);
        return holding_;
    }
    int Arrived() const {
        std::lock_guard guard(lock_);
        return arrived_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int generation_ = 0, permits_ = 0, holding_ = 0, arrived_ = 0;
};

} // namespace orbipix::test
