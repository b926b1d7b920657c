// Workers that may outlive the window that started them: work that cannot be stopped halfway (an
// encode of a whole picture) whose result nobody may want any more. The process keeps them: each
// is joined once it has ended, and the program's end waits for those still running. One that
// still runs when the program must end is left to the operating system: the program then ends
// without its static destructors, which the worker might still use.
#pragma once

#include <cstdint>
#include <functional>

class QObject;

namespace orbipix {

class TWorkerKeeper {
public:
    // Runs work on a new thread that the process keeps; ended threads are joined as new ones
    // start and at the end. False (nothing run) when no thread can be had.
    static bool Start(std::function<void()> work);
    // Waits at most ms milliseconds for every kept worker to end and joins those that ended;
    // true when none runs any more.
    static bool WaitForAll(int32_t ms);
    static int32_t Running();
    // Worker side: call runs on context's thread by a queued call (dropped when context is gone
    // first). The worker holds a lock while it posts and the call takes it before it runs: Qt's
    // queue orders the two by locks the race checker cannot see, this one it can.
    static void Post(QObject* context, std::function<void()> call);
};

} // namespace orbipix
