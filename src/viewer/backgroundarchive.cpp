/*
 * Runs an archive job, a listing or the reading of one member, on a worker thread. Owner and
 * worker meet in a shared TJob: the worker fills a result of its own, moves it into the job and
 * then clears the running flag that Busy, WaitFor and Take look at. Passwords come the other way,
 * through AskOwner, PasswordWanted and AnswerPassword. A new start abandons the old job without
 * joining it, so a stale worker may run beside the new one, each on its own TJob.
 */
#include "viewer/backgroundarchive.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/workerkeeper.h"
#include "viewer/backgroundload.h"

namespace orbipix {

std::function<void()> TBackgroundArchiveList::WorkerTestHook;
archive::TArchiveLimits TBackgroundArchiveList::Limits;

// Held by both the owner and the worker's closure, so the last to let go frees it. The two atomics
// stand outside the lock because the worker uses them while it lists.
struct TBackgroundArchiveList::TJob {
    std::atomic<bool> abort{false};
    std::atomic<int32_t> progress{0};
    std::mutex lock; // guards everything below
    std::condition_variable changed;
    bool running = true;
    // The worker waits for the owner's answer to its question for a password.
    bool passwordWanted = false;
    bool passwordAnswered = false;
    std::optional<QByteArray> password;
    TArchiveListResult result;
};

namespace {

thread_local TBackgroundArchiveList::TJob* currentJob = nullptr;
thread_local QString currentJobPath;

// Asked by the lister on the worker: the owner's thread shows the question.
std::optional<QByteArray> AskOwner(TBackgroundArchiveList::TJob& job) {
    // The answered flag is reset for each question, so a second one waits for a new answer. An
    // abort also ends the wait and gives no password.
    std::unique_lock guard(job.lock);
    job.result.PasswordAsked = true;
    job.passwordWanted = true;
    job.passwordAnswered = false;
    job.changed.wait(guard, [&] { return job.passwordAnswered || job.abort; });
    job.passwordWanted = false;
    if (job.abort)
        return std::nullopt;
    return std::exchange(job.password, std::nullopt);
}

// Runs the job's work with the job named for the test hooks, and stores its result.
void RunJob(const std::shared_ptr<TBackgroundArchiveList::TJob>& job, const QString& path,
            const std::function<void(TArchiveListResult&)>& work) {
    currentJob = job.get();
    currentJobPath = path;
    struct TForget {
        ~TForget() {
            currentJob = nullptr;
            currentJobPath.clear();
        }
    } forget;
    TArchiveListResult result;
    try {
        if (TBackgroundArchiveList::WorkerTestHook)
            TBackgroundArchiveList::WorkerTestHook();
        work(result);
    } catch (...) {
        // Drops whatever was gathered before the exception; Status is back at its default,
        // ReadError.
        result = {};
        result.Error = archive::TArchiveFile::StatusText(archive::TArchiveStatus::ReadError);
    }
    std::lock_guard guard(job->lock);
    // AskOwner notes the question in the job's result, which the next line overwrites, so the flag
    // is carried over first.
    result.PasswordAsked = result.PasswordAsked || job->result.PasswordAsked;
    job->result = std::move(result);
}

void RunList(const std::shared_ptr<TBackgroundArchiveList::TJob>& job, const QString& path,
             TArchiveListResult& result) {
    archive::TArchiveFile file(path, TBackgroundArchiveList::Limits);
    file.SetPasswordSource([&job] { return AskOwner(*job); });
    file.SetListProgress([&job](int64_t read, int64_t size) {
        // A size of zero or less leaves the progress as it was; 50 of 200 bytes read gives 25.
        if (size > 0)
            job->progress = int32_t(std::clamp<int64_t>(read * 100 / size, 0, 100));
        return !job->abort.load();
    });
    if (!job->abort)
        result.Status = file.List(result.Members, result.Error, &result.Info);
    // An encrypted archive's password is tried on its smallest encrypted member: a wrong
    // one is said before the archive replaces what is shown.
    const archive::TArchiveMember* smallest = nullptr;
    // A negative size loses to any other: with sizes -1, 500 and 20 the choice moves from the
    // first to the second to the third. Equal sizes keep the earlier member.
    for (const archive::TArchiveMember& m : result.Members)
        if (m.Encrypted &&
            (!smallest || (m.Size >= 0 && (smallest->Size < 0 || m.Size < smallest->Size))))
            smallest = &m;
    if (result.Status == archive::TArchiveStatus::Ok && smallest && !job->abort) {
        QByteArray bytes;
        QString error;
        const archive::TArchiveStatus read = file.ReadMember(*smallest, bytes, error);
        bytes.fill('\0');
        // A failure other than the two password statuses below leaves the listing Ok, with
        // PasswordVerified false.
        if (read == archive::TArchiveStatus::Ok) {
            result.PasswordVerified = true;
        } else if (read == archive::TArchiveStatus::WrongPassword ||
                   read == archive::TArchiveStatus::PasswordNeeded) {
            result.Status = read;
            result.Error = error;
            result.Members.clear();
        }
    }
    result.Password = file.Password();
    result.PasswordCancelled = file.PasswordCancelled();
}

void RunMemberRead(const std::shared_ptr<TBackgroundArchiveList::TJob>& job, const QString& path,
                   const QByteArray& password, bool mayAsk, const archive::TArchiveMember& member,
                   TArchiveListResult& result) {
    archive::TArchiveFile file(path, TBackgroundArchiveList::Limits);
    if (!password.isEmpty())
        file.SetPassword(password);
    // Without mayAsk, AskOwner is not reached: the worker does not wait and PasswordAsked stays
    // false.
    file.SetPasswordSource([&job, mayAsk]() -> std::optional<QByteArray> {
        if (!mayAsk)
            return std::nullopt;
        return AskOwner(*job);
    });
    if (job->abort)
        return;
    QByteArray bytes;
    result.Status = file.ReadMember(member, bytes, result.Error);
    bytes.fill('\0');
    result.PasswordVerified = result.Status == archive::TArchiveStatus::Ok;
    result.Password = file.Password();
    result.PasswordCancelled = file.PasswordCancelled();
}

} // namespace

QString TBackgroundArchiveList::CurrentJobPath() {
    return currentJobPath;
}

bool TBackgroundArchiveList::CurrentJobAborted() {
    return currentJob != nullptr && currentJob->abort.load();
}

TBackgroundArchiveList::TBackgroundArchiveList() = default;

TBackgroundArchiveList::~TBackgroundArchiveList() {
    Clear();
}

void TBackgroundArchiveList::Start(const QString& path) {
    StartJob(path, [path](const std::shared_ptr<TJob>& job, TArchiveListResult& result) {
        RunList(job, path, result);
    });
}

void TBackgroundArchiveList::StartMemberRead(const QString& path, const QByteArray& password,
                                             bool mayAsk, const archive::TArchiveMember& member) {
    // Captured by value, since the worker may outlive both this call and the object.
    StartJob(path, [path, password, mayAsk, member](const std::shared_ptr<TJob>& job,
                                                    TArchiveListResult& result) {
        RunMemberRead(job, path, password, mayAsk, member, result);
    });
}

void TBackgroundArchiveList::StartJob(
    const QString& path,
    std::function<void(const std::shared_ptr<TJob>&, TArchiveListResult&)> work) {
    Clear();
    path_ = path;
    job_ = std::make_shared<TJob>();
    // Counted before the thread starts, so that the worker's BackgroundJobEnds cannot come first;
    // a failed start takes it back below.
    BackgroundJobBegins();
    const bool started = TWorkerKeeper::Start([job = job_, path, work = std::move(work)] {
        RunJob(job, path, [&](TArchiveListResult& result) { work(job, result); });
        {
            // RunJob has stored the result by now, so whoever sees running false under the lock
            // finds it complete.
            std::lock_guard guard(job->lock);
            job->running = false;
        }
        job->changed.notify_all();
        BackgroundJobEnds();
    });
    if (!started) {
        // No thread to be had: the job fails as an unreadable file does.
        BackgroundJobEnds();
        std::lock_guard guard(job_->lock);
        job_->result.Error = archive::TArchiveFile::StatusText(archive::TArchiveStatus::ReadError);
        job_->running = false;
    }
}

bool TBackgroundArchiveList::Busy() const {
    if (!job_)
        return false;
    std::lock_guard guard(job_->lock);
    return job_->running;
}

int32_t TBackgroundArchiveList::Progress() const {
    return job_ ? job_->progress.load() : 0;
}

bool TBackgroundArchiveList::PasswordWanted() const {
    if (!job_)
        return false;
    std::lock_guard guard(job_->lock);
    // Until the worker wakes, passwordWanted stays set after an answer; the second test keeps the
    // question from showing again.
    return job_->passwordWanted && !job_->passwordAnswered;
}

void TBackgroundArchiveList::AnswerPassword(const std::optional<QByteArray>& answer) {
    if (!job_)
        return;
    {
        std::lock_guard guard(job_->lock);
        if (!job_->passwordWanted)
            return;
        job_->password = answer;
        job_->passwordAnswered = true;
    }
    job_->changed.notify_all();
}

// A negative ms counts as 0 and just reports the state. A worker waiting for a password is still
// running.
bool TBackgroundArchiveList::WaitFor(int32_t ms) {
    if (!job_)
        return true;
    std::unique_lock guard(job_->lock);
    return job_->changed.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                                  [this] { return !job_->running; });
}

// Waits without a time limit, also while the worker waits for a password. The thread that answers
// such questions must therefore call this only once Busy is false.
std::optional<TArchiveListResult> TBackgroundArchiveList::Take() {
    if (job_) {
        std::unique_lock guard(job_->lock);
        job_->changed.wait(guard, [this] { return !job_->running; });
    }
    path_.clear();
    // Leaves job_ null, and the local pointer, declared before the guard, keeps the mutex alive
    // until the guard has released it.
    const std::shared_ptr<TJob> job = std::move(job_);
    if (!job)
        return std::nullopt;
    std::lock_guard guard(job->lock);
    return std::move(job->result);
}

void TBackgroundArchiveList::Clear() {
    if (job_) {
        {
            std::lock_guard guard(job_->lock);
            // Set under the lock although atomic: otherwise AskOwner could find it false, miss the
            // notify below and then sleep on.
            job_->abort = true;
            // A password the worker still waits for is not given.
            job_->password.reset();
        }
        job_->changed.notify_all();
    }
    // A running worker is left to end by itself; the process keeps its thread.
    job_.reset();
    path_.clear();
}

} // namespace orbipix
