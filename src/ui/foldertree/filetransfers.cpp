/*
 * Runs queued copy and move batches one at a time on a background job, with a single progress
 * window and job reused for each batch. Adding a batch starts it when nothing runs; otherwise it
 * waits its turn. The completion callback clears the running flag, reports the items that
 * succeeded and schedules the next start through the event loop, which works through the queue
 * batch by batch.
 */
#include "ui/foldertree/filetransfers.h"

#include <QTimer>
#include <QWidget>

#include "platform/shell/shelloperations.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/myprogressdialog.h"

namespace orbipix {

TFileTransfers::TFileTransfers(QWidget* owner)
    : owner_(owner), dialog_(std::make_unique<TMyProgressDialog>()),
      job_(std::make_unique<TBackgroundJob>()) {}

TFileTransfers::~TFileTransfers() {
    // Emptied first, so that a StartNext reached during the shutdown would find nothing to start.
    queue_.clear();
    job_->Cancel();
    job_.reset();
}

void TFileTransfers::Add(TBatch batch) {
    if (batch.Files.isEmpty())
        return;
    queue_.push_back(std::move(batch));
    if (!running_)
        StartNext();
}

void TFileTransfers::StartNext() {
    if (running_ || queue_.empty())
        return;
    TBatch batch = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // Filled by the worker and read by the completion callback; shared ownership keeps it alive
    // after this call returns.
    auto done = std::make_shared<QStringList>();
    dialog_->Caption = batch.Copy ? QStringLiteral("Copying") : QStringLiteral("Moving");
    dialog_->LabelCaption = batch.Destination;
    QWidget* owner = owner_ ? owner_->window() : nullptr;
    const QStringList files = batch.Files;
    const QString destination = batch.Destination;
    const bool copy = batch.Copy;
    QWidget* asker = owner_.data();
    RunWithProgress(
        *dialog_, *job_, owner, true,
        [files, destination, copy, done, asker](TBackgroundJob& job) {
            const TShellWorkerScope scope([&job] { return job.Cancelled(); });
            for (qsizetype i = 0; i < files.size() && !job.Cancelled(); ++i) {
                const TShellResult result = copy ? ShellCopy(asker, files[i], destination, 0)
                                                 : ShellMove(asker, files[i], destination, 0);
                if (result.Done)
                    done->append(files[i]);
                else if (result.Aborted)
                    break;
                // With 3 files the reports are 33, 66 and 100. A failed item counts too, as only
                // an abort ends the batch.
                job.ReportProgress(int32_t((i + 1) * 100 / files.size()));
            }
        },
        [this, done, finished = std::move(batch.Finished)](bool) {
            running_ = false;
            if (finished)
                finished(*done);
            // The next batch starts once this job has wound up.
            QTimer::singleShot(0, this, [this] { StartNext(); });
        });
}

} // namespace orbipix
