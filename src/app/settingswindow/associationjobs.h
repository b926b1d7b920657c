// The settings window's reads and writes of the file associations, on a worker of their own:
// each one runs the desktop's tool once or more per type, and a busy desktop takes seconds. The
// work runs one job at a time in the order asked, so that a read asked after OK sees what OK
// wrote. A newer read replaces an older one that has not answered yet; a write is always carried
// out, even when the window goes while it waits. The answers come back on the owner's thread.
// User-interface thread only (the worker aside).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/settingswindow/associations.h"

namespace orbipix {

class TAssociationJobs : public QObject {
    Q_OBJECT
public:
    TAssociationJobs(std::shared_ptr<TFileAssociations> associations, QObject* parent);
    // Drops the reads that have not answered, finishes the writes asked for and ends the worker.
    ~TAssociationJobs() override;

    using TAnswers = std::map<QString, bool>;
    // Reads whether each extension opens with the program; answered runs on this object's
    // thread unless a newer read was asked for in the meantime.
    void Read(const QStringList& extensions, std::function<void(const TAnswers&)> answered);
    // Gives back the restored types' defaults, takes the others, then tells the desktop.
    void Write(QStringList restore, std::vector<TAssociationRequest> take, QString programFile);
    // A read or a write is under way or waiting.
    bool Busy() const;

private:
    struct TJob {
        std::function<void()> Work;
        bool Read = false;
    };
    void Queue(TJob job);
    void Run();

    std::shared_ptr<TFileAssociations> associations_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TJob> queue_;
    bool running_ = false;
    bool ending_ = false;
    // Counts the reads asked for: a read whose number is not the last one stops and stays quiet.
    std::shared_ptr<std::atomic<int>> lastRead_ = std::make_shared<std::atomic<int>>(0);
    std::thread worker_;
};

} // namespace orbipix
