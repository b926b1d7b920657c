// The one set of worker threads that every banded pixel pass runs on. The threads are started the
// first time they are needed and then stay, parked, for the life of the process, so a pass pays a
// wake-up rather than a thread start per worker.
//
// A run hands out the indices of its tasks to the calling thread and to up to `helpers` parked
// workers; each index runs exactly once, on whichever thread takes it. The caller always works
// too, so a run completes even when every worker is busy with another caller's run (several
// threads may run at once: the user-interface thread, a view's delayed zoom, a pre-load). A task
// must therefore never wait for another task of the same run.
#pragma once

#include <cstdint>
#include <functional>

namespace orbipix {

// The most workers the pool ever starts.
constexpr int32_t kIEPoolMaxWorkers = 16;

// Runs task(i) for i in 0..count - 1 on the calling thread and up to `helpers` pool workers,
// returning once every task that started has ended. The first exception a task raised is raised
// again here after that; with skipAfterFailure the tasks nobody had taken by then are skipped,
// otherwise they all still run.
void IERunTasks(int32_t count, int32_t helpers, const std::function<void(int32_t)>& task,
                bool skipAfterFailure = false);

// One task handed to the pool on its own, which a worker starts as soon as one is free; Join
// waits for it (running it on the calling thread when no worker has taken it yet).
class TIEPoolTask {
public:
    explicit TIEPoolTask(std::function<void()> work);
    ~TIEPoolTask();
    TIEPoolTask(const TIEPoolTask&) = delete;
    TIEPoolTask& operator=(const TIEPoolTask&) = delete;
    // Raises what the work raised.
    void Join();

private:
    struct TState;
    TState* state_;
};

// Workers started so far (for tests and measurements).
int32_t IEPoolWorkersStarted();

} // namespace orbipix
