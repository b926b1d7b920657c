#include "viewer/filewrites.h"

#include <exception>

namespace orbipix {

std::function<void()> TFileWriteQueue::WorkerTestHook;

namespace {
// Often enough for a progress text, rarely enough to cost nothing.
constexpr int kPollMs = 40;
} // namespace

TFileWriteQueue::TFileWriteQueue() {
    poll_.setInterval(kPollMs);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
}

TFileWriteQueue::~TFileWriteQueue() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void TFileWriteQueue::Post(const QString& caption, TWork work, TEnd end) {
    ++posted_;
    auto job = std::make_shared<TJob>();
    job->Caption = caption;
    job->Work = std::move(work);
    job->End = std::move(end);
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(job);
        if (!worker_.joinable())
            worker_ = std::thread([this] { WorkerLoop(); });
    }
    wake_.notify_all();
    poll_.start();
    Poll();
}

bool TFileWriteQueue::Busy() const {
    std::lock_guard guard(lock_);
    return !jobs_.empty();
}

void TFileWriteQueue::WaitForAll() {
    {
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] {
            for (const auto& job : jobs_)
                if (!job->Done)
                    return false;
            return true;
        });
    }
    Poll();
}

void TFileWriteQueue::WorkerLoop() {
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || nextToRun_ < jobs_.size(); });
            // Stopping, the jobs still queued are written all the same.
            if (nextToRun_ >= jobs_.size())
                return;
            job = jobs_[nextToRun_++];
        }
        if (WorkerTestHook)
            WorkerTestHook();
        try {
            job->Work(job->Progress);
        } catch (...) {
            // The work reports its own failures; nothing may end the worker.
        }
        {
            std::lock_guard guard(lock_);
            job->Done = true;
        }
        done_.notify_all();
    }
}

void TFileWriteQueue::Poll() {
    // An ending that shows a message runs the event loop: the next ending waits for it.
    if (polling_)
        return;
    polling_ = true;
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::lock_guard guard(lock_);
            if (jobs_.empty() || !jobs_.front()->Done)
                break;
            job = jobs_.front();
            jobs_.pop_front();
            --nextToRun_;
        }
        try {
            if (job->End)
                job->End();
        } catch (...) {
            // Whatever an ending throws, the endings after it still run.
        }
    }
    QString text;
    {
        std::lock_guard guard(lock_);
        if (!jobs_.empty()) {
            const TJob& running = *jobs_.front();
            text = running.Caption;
            const int32_t progress = running.Progress;
            if (progress > 0 && progress < 100)
                text += QStringLiteral(" %1 %").arg(progress);
        }
    }
    if (text != shown_) {
        shown_ = text;
        if (OnStatus)
            OnStatus(text);
    }
    if (text.isEmpty())
        poll_.stop();
    polling_ = false;
}

} // namespace orbipix
