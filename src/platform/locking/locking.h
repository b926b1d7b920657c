// Locks between the program's processes: named locks that stand in for named mutexes (one
// lock file per name in a folder private to the user), and the test whether another process
// holds a file locked against reading.
#pragma once

#include <memory>

#include <QString>

class QLockFile;

namespace orbipix {

// A lock that one holder at a time owns, across every process of the user. A holder that
// died leaves no lock behind.
class TNamedLock {
public:
    // folder: where the lock file lives; empty: the user's runtime folder.
    explicit TNamedLock(const QString& name, const QString& folder = QString());
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // Takes the lock when nobody holds it; never waits.
    bool TryAcquire();
    void Release();
    bool Held() const { return held_; }

    // The user's runtime folder (private to the user).
    static QString DefaultFolder();

private:
    std::unique_ptr<QLockFile> file_;
    bool held_ = false;
};

// Whether the file opens for reading now: false when it cannot be opened or another open
// file holds a lock that conflicts with reading (shareReaders: a write lock only) or with
// any use of the file (a read or a write lock).
bool CanOpenForReading(const QString& path, bool shareReaders);

} // namespace orbipix
