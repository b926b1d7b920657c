#include "imaging/processing/ieworkerpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orbipix {
namespace {

// One run: its tasks, the next index to hand out, and who is inside it.
struct TBatch {
    const std::function<void(int32_t)>* task = nullptr;
    int32_t count = 0;
    bool skipAfterFailure = false;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    // Guarded by the pool's lock: workers that may still join, and workers inside.
    int32_t helpersLeft = 0;
    int32_t active = 0;

    bool Exhausted() const { return next.load(std::memory_order_relaxed) >= count; }

    // Takes indices until none is left (or a failure says stop).
    void Work() {
        while (!(skipAfterFailure && failed.load(std::memory_order_relaxed))) {
            const int32_t i = next.fetch_add(1);
            if (i >= count)
                return;
            try {
                (*task)(i);
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    }
};

class TWorkerPool {
public:
    // Never destroyed: a pass may still run on some thread while the program ends. The parked
    // workers end with the process.
    static TWorkerPool& Global() {
        static TWorkerPool* pool = new TWorkerPool;
        return *pool;
    }

    // Offers the batch to up to batch.helpersLeft workers.
    void Offer(TBatch& batch) {
        if (batch.helpersLeft <= 0 || batch.count <= 0)
            return;
        std::lock_guard guard(lock_);
        const size_t wanted = size_t(std::min(batch.helpersLeft, kIEPoolMaxWorkers));
        while (threads_.size() < wanted) {
            try {
                threads_.emplace_back([this] { Loop(); });
            } catch (...) {
                break; // fewer workers: the caller takes what nobody else does
            }
            started_.store(int32_t(threads_.size()));
        }
        if (threads_.empty())
            return;
        queue_.push_back(&batch);
        for (int32_t i = 0; i < batch.helpersLeft; ++i)
            wake_.notify_one();
    }

    // Works the batch on the calling thread, then waits for the workers inside it.
    void Finish(TBatch& batch) {
        batch.Work();
        std::unique_lock guard(lock_);
        Withdraw(&batch);
        done_.wait(guard, [&] { return batch.active == 0; });
    }

    int32_t Started() const { return started_.load(); }

private:
    void Withdraw(TBatch* batch) {
        queue_.erase(std::remove(queue_.begin(), queue_.end(), batch), queue_.end());
    }

    void Loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return !queue_.empty(); });
            TBatch* batch = queue_.front();
            if (--batch->helpersLeft <= 0 || batch->Exhausted())
                Withdraw(batch);
            if (batch->Exhausted())
                continue;
            ++batch->active;
            guard.unlock();
            batch->Work();
            guard.lock();
            // The caller may free the batch once this is 0: nothing touches it after.
            if (--batch->active == 0)
                done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<TBatch*> queue_;
    std::vector<std::thread> threads_;
    std::atomic<int32_t> started_{0};
};

} // namespace

void IERunTasks(int32_t count, int32_t helpers, const std::function<void(int32_t)>& task,
                bool skipAfterFailure) {
    if (count <= 0)
        return;
    TBatch batch;
    batch.task = &task;
    batch.count = count;
    batch.skipAfterFailure = skipAfterFailure;
    batch.helpersLeft = std::min(helpers, count - 1);
    TWorkerPool& pool = TWorkerPool::Global();
    pool.Offer(batch);
    pool.Finish(batch);
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}

struct TIEPoolTask::TState {
    std::function<void()> work;
    std::function<void(int32_t)> task;
    TBatch batch;
    bool joined = false;
};

TIEPoolTask::TIEPoolTask(std::function<void()> work) : state_(new TState) {
    state_->work = std::move(work);
    state_->task = [s = state_](int32_t) { s->work(); };
    state_->batch.task = &state_->task;
    state_->batch.count = 1;
    state_->batch.helpersLeft = 1;
    TWorkerPool::Global().Offer(state_->batch);
}

TIEPoolTask::~TIEPoolTask() {
    if (!state_->joined)
        TWorkerPool::Global().Finish(state_->batch);
    delete state_;
}

void TIEPoolTask::Join() {
    if (state_->joined)
        return;
    TWorkerPool::Global().Finish(state_->batch);
    state_->joined = true;
    if (state_->batch.failure)
        std::rethrow_exception(state_->batch.failure);
}

int32_t IEPoolWorkersStarted() {
    return TWorkerPool::Global().Started();
}

} // namespace orbipix
