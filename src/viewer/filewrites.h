// The viewer's writes of files (Save As, the lossless turn's write-back) on a worker thread, one
// after the other in the order given, so that the window answers while a large picture is coded
// and written, and two writes of one file never overlap. A job gets plain values (a copy of the
// picture, names) and reports how far it is; its ending (reporting a failure, refreshing the
// caches and the list) runs afterwards on the user-interface thread, also in order. Destroying
// the queue waits for the jobs given (a save asked for is never lost), without their endings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>
#include <QTimer>

namespace orbipix {

class TFileWriteQueue {
public:
    // The work, on the worker: sets progress (0..100) as it goes.
    using TWork = std::function<void(std::atomic<int32_t>& progress)>;
    // The ending, on the user-interface thread.
    using TEnd = std::function<void()>;

    TFileWriteQueue();
    ~TFileWriteQueue();
    TFileWriteQueue(const TFileWriteQueue&) = delete;
    TFileWriteQueue& operator=(const TFileWriteQueue&) = delete;

    // Queues a job; caption names it while it runs (" Saving photo.jpg ...").
    void Post(const QString& caption, TWork work, TEnd end);
    // A job is queued, running, or ended with its ending still to run.
    bool Busy() const;
    // How many jobs were ever given: tells a caller whether a command it ran queued a write.
    uint64_t PostedCount() const { return posted_; }
    // Waits for every job and runs the endings due (on the user-interface thread).
    void WaitForAll();

    // Told the text to show while jobs run (the caption with the progress), and an empty text
    // when the last one has ended.
    std::function<void(const QString& text)> OnStatus;

    // Test hook: run by the worker before each job.
    static std::function<void()> WorkerTestHook;

private:
    struct TJob {
        QString Caption;
        TWork Work;
        TEnd End;
        std::atomic<int32_t> Progress{0};
        std::atomic<bool> Done{false};
    };
    void WorkerLoop();
    // Runs the endings of the jobs done, in order, and shows the running job's progress.
    void Poll();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Jobs given and not yet ended on the user-interface thread; the worker takes them in order.
    std::deque<std::shared_ptr<TJob>> jobs_;
    size_t nextToRun_ = 0;
    bool stopping_ = false;
    std::thread worker_;
    QTimer poll_;
    QString shown_;
    bool polling_ = false;
    uint64_t posted_ = 0;
};

} // namespace orbipix
