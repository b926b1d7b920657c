#include "common/filesave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/widefiles.h"

namespace orbipix {

namespace {

void SyncFolder(const QString& folder) {
    const int fd = ::open(folder.isEmpty() ? "." : QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

mode_t ProcessUmask() {
    // Read, not set and reset: umask() would race with other threads creating files.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
        return static_cast<mode_t>(022);
    }();
    return mask;
}

bool WriteAllToDescriptor(int fd, const void* data, int64_t size) {
    const auto* in = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < size) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(size - done, 1 << 30));
        const ssize_t n = ::write(fd, in + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC; // a file that takes nothing more without telling why
            return false;
        }
        done += n;
    }
    return true;
}

int CheckCloseOfDescriptor(int fd) {
    // Closing a duplicate runs the file's flush as the last close would.
    const int probe = ::dup(fd);
    if (probe < 0)
        return errno;
    return ::close(probe) == 0 || errno == EINTR ? 0 : errno;
}

bool SaveFileWhole(const QString& name, const QByteArray& bytes, QString* error) {
    const QString target = ResolveForReplace(name);
    const QByteArray path = QFile::encodeName(target);
    const auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2")
                         .arg(name, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    if (path.isEmpty())
        return fail(ENOENT);
    struct stat st {};
    mode_t mode = 0666 & ~ProcessUmask();
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(EINVAL);
        mode = st.st_mode & 07777;
    }
    QString temp;
    const int fd = CreateExclusiveTempFile(ExtractPathW(target), temp);
    if (fd < 0)
        return fail(errno);
    const QByteArray tempPath = QFile::encodeName(temp);
    int code = 0;
    if (!WriteAllToDescriptor(fd, bytes.constData(), bytes.size()) || ::fchmod(fd, mode) != 0 ||
        ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    if (code == 0 && ::rename(tempPath.constData(), path.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(tempPath.constData());
        return fail(code);
    }
    SyncFolder(ExtractPathW(target));
    return true;
}

} // namespace orbipix
