#include "platform/locking/locking.h"

#include <fcntl.h>
#include <unistd.h>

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

bool CanOpenForReading(const QString& path, bool shareReaders) {
    if (path.isEmpty())
        return false;
    // Non-blocking, so that a named pipe cannot hold the caller.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = shareReaders ? F_RDLCK : F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool free = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK;
    ::close(fd);
    return free;
}

} // namespace orbipix
