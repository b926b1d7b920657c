// Copies and moves of files into a folder on a worker, one batch after the other, behind a
// progress window over the owner whose Cancel stops before the next item. The shell's questions
// (replace a file?) are asked on the window's thread while the worker waits. User-interface
// thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace orbipix {

class TBackgroundJob;
class TMyProgressDialog;

class TFileTransfers : public QObject {
    Q_OBJECT
public:
    explicit TFileTransfers(QWidget* owner);
    // Stops the batch under way before its next item (a question up is declined) and waits.
    ~TFileTransfers() override;

    struct TBatch {
        QStringList Files;
        QString Destination;
        bool Copy = true;
        // On this thread once the batch ended: the items carried out.
        std::function<void(const QStringList& done)> Finished;
    };
    void Add(TBatch batch);
    // A batch runs or waits.
    bool Busy() const { return running_ || !queue_.empty(); }
    // The progress window while a batch runs (tests).
    TMyProgressDialog* Progress() const { return dialog_.get(); }

private:
    void StartNext();

    QPointer<QWidget> owner_;
    std::deque<TBatch> queue_;
    bool running_ = false;
    // The window outlives the job.
    std::unique_ptr<TMyProgressDialog> dialog_;
    std::unique_ptr<TBackgroundJob> job_;
};

} // namespace orbipix
