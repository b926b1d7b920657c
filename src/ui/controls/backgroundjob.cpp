#include "ui/controls/backgroundjob.h"

#include <exception>

namespace orbipix {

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
    worker_ = std::thread([this, work = std::move(work)] {
        try {
            work(*this);
        } catch (const std::exception& e) {
            workerError_ = QString::fromLocal8Bit(e.what());
        } catch (...) {
            workerError_ = QStringLiteral("Unknown error");
        }
        // Queued to the owner's thread; dropped when the job is destroyed first (its destructor
        // joins this thread before the object goes).
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
    return true;
}

void TBackgroundJob::ReportProgress(int32_t value) {
    progress_.store(value);
    if (!progressPosted_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                progressPosted_.store(false);
                if (OnProgress)
                    OnProgress(progress_.load());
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
