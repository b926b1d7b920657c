#include "common/workerkeeper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <QMetaObject>
#include <QObject>

namespace orbipix {

namespace {

struct TKept {
    std::mutex lock; // guards everything below
    std::condition_variable ended;
    std::list<std::thread> threads;
    std::vector<std::thread::id> finished;
    int32_t running = 0;

    // Joins the threads that have said they ended (each has only its return left to do).
    void JoinFinished() {
        for (auto it = threads.begin(); it != threads.end();) {
            bool done = false;
            for (const std::thread::id& id : finished)
                done = done || id == it->get_id();
            if (done) {
                it->join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        finished.clear();
    }
};

// Never destroyed: a worker still running when the static objects go finds it intact.
TKept& Kept() {
    static TKept* kept = new TKept;
    return *kept;
}

std::mutex& HandBackLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void TWorkerKeeper::Post(QObject* context, std::function<void()> call) {
    std::lock_guard guard(HandBackLock());
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call)] {
            { std::lock_guard wait(HandBackLock()); }
            call();
        },
        Qt::QueuedConnection);
}

bool TWorkerKeeper::Start(std::function<void()> work) {
    TKept& kept = Kept();
    std::lock_guard guard(kept.lock);
    kept.JoinFinished();
    try {
        kept.threads.emplace_back([&kept, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                // A worker tells its failures through the value it hands back; an escape must not
                // end the process.
            }
            std::lock_guard end(kept.lock);
            kept.finished.push_back(std::this_thread::get_id());
            --kept.running;
            kept.ended.notify_all();
        });
    } catch (...) {
        return false;
    }
    ++kept.running;
    return true;
}

bool TWorkerKeeper::WaitForAll(int32_t ms) {
    TKept& kept = Kept();
    std::unique_lock guard(kept.lock);
    kept.ended.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                        [&kept] { return kept.running == 0; });
    kept.JoinFinished();
    return kept.running == 0;
}

int32_t TWorkerKeeper::Running() {
    TKept& kept = Kept();
    std::lock_guard guard(kept.lock);
    return kept.running;
}

} // namespace orbipix
