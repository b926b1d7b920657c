// One piece of work on a worker thread for a window that must keep answering: the worker polls
// `Cancelled` and reports progress; progress and the end reach the owner's thread by queued
// calls. The job owns its thread: destroying it cancels and joins. Start, Cancel and the
// callbacks belong to the owner's thread; Cancelled and ReportProgress to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <QObject>
#include <QString>

namespace orbipix {

class TBackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit TBackgroundJob(QObject* parent = nullptr);
    ~TBackgroundJob() override;

    using TWork = std::function<void(TBackgroundJob&)>;
    // Runs work on a new worker; finished(cancelled) runs on this object's thread once the
    // worker has returned. False (and nothing started) while an earlier work still runs.
    bool Start(TWork work, std::function<void(bool)> finished);
    bool Running() const { return worker_.joinable(); }
    void Cancel() { cancelled_.store(true); }
    bool Cancelled() const { return cancelled_.load(); }
    // Worker side: the latest value reaches OnProgress; values reported faster than the owner
    // takes them are merged.
    void ReportProgress(int32_t value);
    // Worker side: call runs on the owner's thread, in the order posted, before the end; calls
    // still queued when the job is destroyed are dropped.
    void Post(std::function<void()> call);
    // The message of an exception the work ended with (empty: none).
    QString Error() const { return error_; }

    std::function<void(int32_t)> OnProgress;

    // Tests: runs on each worker before its work, so that a test can hold the work there.
    static std::function<void()> WorkerTestHook;

private:
    void Finish();

    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int32_t> progress_{0};
    std::atomic<bool> progressPosted_{false};
    std::function<void(bool)> finished_;
    QString error_;
    QString workerError_;
};

} // namespace orbipix
