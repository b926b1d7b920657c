#include "ui/controls/backgroundjob.h"

#include <exception>
#include <mutex>

namespace orbipix {

namespace {

// Held by the worker while it posts a call, and taken by the owner's thread before the posted
// call reads what it holds. Qt's event queue orders the two with locks the race checker cannot
// see; this one it can. Static, since the posted call may only read its captures after it.
std::mutex& HandBackLock() {
    static std::mutex lock;
    return lock;
}

void WaitForHandBack() {
    std::lock_guard guard(HandBackLock());
}

} // namespace

std::function<void()> TBackgroundJob::WorkerTestHook;

TBackgroundJob::TBackgroundJob(QObject* parent) : QObject(parent) {}

TBackgroundJob::~TBackgroundJob() {
    Cancel();
    if (worker_.joinable())
        worker_.join();
}

bool TBackgroundJob::Start(TWork work, std::function<void(bool)> finished) {
    if (worker_.joinable())
        return false;
    cancelled_.store(false);
    progressPosted_.store(false);
    error_.clear();
    workerError_.clear();
    finished_ = std::move(finished);
    worker_ = std::thread([this, work = std::move(work), hook = WorkerTestHook] {
        try {
            if (hook)
                hook();
            work(*this);
        } catch (const std::exception& e) {
            workerError_ = QString::fromLocal8Bit(e.what());
        } catch (...) {
            workerError_ = QStringLiteral("Unknown error");
        }
        // Queued to the owner's thread; dropped when the job is destroyed first (its destructor
        // joins this thread before the object goes).
        std::lock_guard guard(HandBackLock());
        QMetaObject::invokeMethod(
            this,
            [this] {
                WaitForHandBack();
                Finish();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TBackgroundJob::ReportProgress(int32_t value) {
    progress_.store(value);
    std::lock_guard guard(HandBackLock());
    if (!progressPosted_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                WaitForHandBack();
                progressPosted_.store(false);
                if (OnProgress)
                    OnProgress(progress_.load());
            },
            Qt::QueuedConnection);
}

void TBackgroundJob::Post(std::function<void()> call) {
    std::lock_guard guard(HandBackLock());
    QMetaObject::invokeMethod(
        this,
        [call = std::move(call)] {
            WaitForHandBack();
            call();
        },
        Qt::QueuedConnection);
}

void TBackgroundJob::Finish() {
    if (worker_.joinable())
        worker_.join();
    error_ = workerError_;
    auto finished = std::move(finished_);
    finished_ = nullptr;
    if (finished)
        finished(cancelled_.load());
}

} // namespace orbipix
