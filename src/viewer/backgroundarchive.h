// The listing of an archive on a worker thread, for the viewer's opening of it: a compressed TAR
// is decompressed whole to be listed, which takes seconds for a large one. The worker tells how
// far it is, asks its owner for a password when the archive needs one and waits for the answer,
// and produces a plain value. A job that becomes stale is told to stop (it stops at its next
// entry) and left to end on its own thread; it counts among the viewer's jobs of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/archive/archivefile.h"

namespace orbipix {

struct TArchiveListResult {
    archive::TArchiveStatus Status = archive::TArchiveStatus::ReadError;
    QString Error;
    std::vector<archive::TArchiveMember> Members;
    // Why the listing stopped before the archive's end, when it did.
    archive::TArchiveListInfo Info;
    // The password the listing was given, when one was asked for and given.
    QByteArray Password;
    bool PasswordAsked = false;
    bool PasswordCancelled = false;
    // The password was tried on an encrypted member here, on the worker: decrypting (or running
    // the 7-Zip program) may take long, and the window need not wait for it.
    bool PasswordVerified = false;
};

class TBackgroundArchiveList {
public:
    TBackgroundArchiveList();
    ~TBackgroundArchiveList();
    TBackgroundArchiveList(const TBackgroundArchiveList&) = delete;
    TBackgroundArchiveList& operator=(const TBackgroundArchiveList&) = delete;

    // Leaves a running listing to end on its own (see Clear) and starts the new one.
    void Start(const QString& path);
    // The same for reading one member with the password (asking the owner for one only when
    // mayAsk): the result's Status, Error, Password and the password flags tell how it went,
    // PasswordVerified that the member was read. Its bytes are not kept.
    void StartMemberRead(const QString& path, const QByteArray& password, bool mayAsk,
                         const archive::TArchiveMember& member);
    // The archive of the last listing started (empty when none or taken).
    const QString& Path() const { return path_; }
    bool Started() const { return job_ != nullptr; }
    bool Busy() const;
    // How much of the archive file the listing has read, 0 to 100.
    int32_t Progress() const;
    // The worker waits for a password: the owner asks the user and answers with AnswerPassword
    // (none: the user cancelled).
    bool PasswordWanted() const;
    void AnswerPassword(const std::optional<QByteArray>& answer);
    // Waits at most ms milliseconds; true when no listing runs any more.
    bool WaitFor(int32_t ms);
    // Waits for the listing and hands its result over; none when none was started. The lister
    // is idle afterwards.
    std::optional<TArchiveListResult> Take();
    // Forgets the listing: asks it to stop and drops its result without waiting for its end.
    void Clear();

    // Test hook: run by the worker before it lists or reads; CurrentJobPath and CurrentJobAborted
    // tell it which archive it lists and whether that listing was told to stop.
    static std::function<void()> WorkerTestHook;
    // The bounds the listing is held to (the archive layer's own unless a test sets smaller).
    static archive::TArchiveLimits Limits;
    static QString CurrentJobPath();
    static bool CurrentJobAborted();

    struct TJob;

private:
    void StartJob(const QString& path,
                  std::function<void(const std::shared_ptr<TJob>&, TArchiveListResult&)> work);

    QString path_;
    std::shared_ptr<TJob> job_;
};

} // namespace orbipix
