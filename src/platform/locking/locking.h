// Named locks between the program's processes, in place of named mutexes: one lock file per
// name in a folder private to the user.
#pragma once

#include <memory>

#include <QString>

#include "common/processlock.h"

class QLockFile;

namespace orbipix {

// A lock that one holder at a time owns, across every process of the user. A holder that
// died leaves no lock behind.
class TNamedLock final : public TProcessLock {
public:
    // folder: where the lock file lives; empty: the user's runtime folder.
    explicit TNamedLock(const QString& name, const QString& folder = QString());
    ~TNamedLock() override;
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // Takes the lock when nobody holds it; never waits.
    bool TryAcquire() override;
    void Release() override;
    bool Held() const { return held_; }

    // The user's runtime folder (private to the user).
    static QString DefaultFolder();

private:
    std::unique_ptr<QLockFile> file_;
    bool held_ = false;
};

// A TNamedLock, for the code that takes its locks through TProcessLockMaker.
std::unique_ptr<TProcessLock> MakeNamedLock(const QString& name, const QString& folder);

} // namespace orbipix
