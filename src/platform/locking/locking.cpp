/*
 * Keeps one lock between processes as a QLockFile at folder/name. held_ remembers whether this
 * object took it, and both taking and releasing look at that flag first.
 */
#include "platform/locking/locking.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

namespace orbipix {

TNamedLock::TNamedLock(const QString& name, const QString& folder)
    : file_(std::make_unique<QLockFile>((folder.isEmpty() ? DefaultFolder() : folder) +
                                        QLatin1Char('/') + name)) {
    // Only a dead holder's lock is taken over, never a living one's however old.
    file_->setStaleLockTime(0);
}

TNamedLock::~TNamedLock() {
    Release();
}

bool TNamedLock::TryAcquire() {
    // Calls do not nest: a second call while held just answers true, and one Release then gives
    // the lock up however many calls succeeded.
    if (!held_)
        held_ = file_->tryLock(0);
    return held_;
}

void TNamedLock::Release() {
    if (held_)
        file_->unlock();
    held_ = false;
}

QString TNamedLock::DefaultFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

std::unique_ptr<TProcessLock> MakeNamedLock(const QString& name, const QString& folder) {
    return std::make_unique<TNamedLock>(name, folder);
}

} // namespace orbipix
