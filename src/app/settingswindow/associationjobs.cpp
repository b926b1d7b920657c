#include "app/settingswindow/associationjobs.h"

#include <algorithm>

namespace orbipix {

TAssociationJobs::TAssociationJobs(std::shared_ptr<TFileAssociations> associations, QObject* parent)
    : QObject(parent), associations_(std::move(associations)) {
    worker_ = std::thread([this] { Run(); });
}

TAssociationJobs::~TAssociationJobs() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        // A read under way stops before its next type.
        ++*lastRead_;
        queue_.erase(
            std::remove_if(queue_.begin(), queue_.end(), [](const TJob& j) { return j.Read; }),
            queue_.end());
    }
    wake_.notify_one();
    worker_.join();
}

void TAssociationJobs::Read(const QStringList& extensions,
                            std::function<void(const TAnswers&)> answered) {
    const int number = ++*lastRead_;
    auto work = [this, associations = associations_, extensions, number, lastRead = lastRead_,
                 answered = std::move(answered)] {
        TAnswers answers;
        for (const QString& e : extensions) {
            if (lastRead->load() != number)
                return;
            try {
                answers[e] = associations->IsFileAssociated(e);
            } catch (...) {
                answers[e] = false;
            }
        }
        // Dropped with this object when the window goes first (its destructor waits for this
        // thread).
        QMetaObject::invokeMethod(
            this,
            [lastRead, number, answers = std::move(answers), answered] {
                if (lastRead->load() == number)
                    answered(answers);
            },
            Qt::QueuedConnection);
    };
    {
        std::lock_guard lock(mutex_);
        queue_.erase(
            std::remove_if(queue_.begin(), queue_.end(), [](const TJob& j) { return j.Read; }),
            queue_.end());
    }
    Queue({std::move(work), true});
}

void TAssociationJobs::Write(QStringList restore, std::vector<TAssociationRequest> take,
                             QString programFile) {
    if (restore.isEmpty() && take.empty())
        return;
    Queue({[associations = associations_, restore = std::move(restore), take = std::move(take),
            programFile = std::move(programFile)] {
               try {
                   associations->RestoreFileAssociations(restore);
               } catch (...) {
                   // The next read shows each type as the desktop holds it, so a refused type is
                   // seen unchanged.
               }
               try {
                   associations->AssociateFileExtensions(take, programFile);
               } catch (...) {
                   // The next read shows each type as the desktop holds it, so a refused type is
                   // seen unchanged.
               }
               try {
                   associations->NotifyAssociationChange();
               } catch (...) {
                   // The desktop picks up the change at its next scan of the entries.
               }
           },
           false});
}

bool TAssociationJobs::Busy() const {
    std::lock_guard lock(mutex_);
    return running_ || !queue_.empty();
}

void TAssociationJobs::Queue(TJob job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TAssociationJobs::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        TJob job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        job.Work();
        job = {};
        lock.lock();
        running_ = false;
    }
}

} // namespace orbipix
