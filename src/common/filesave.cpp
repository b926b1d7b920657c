/*
 * Replaces a file as a whole: the bytes go to a temporary file in the target's folder, and only
 * Commit renames it over the target, so until then the old content stays in place. The first
 * failure is kept in error_, which makes later Write and Commit calls fail too; the destructor
 * then removes the temporary file. Callers write, then commit once, as SaveFileWhole shows.
 */
#include "common/filesave.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/widefiles.h"

namespace orbipix {

namespace {

void SyncFolder(const QString& folder) {
    const int fd = ::open(folder.isEmpty() ? "." : EncodeFileName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void IgnoreFileSizeSignal() {
    struct sigaction action {};
    // With the default action, exceeding the file size limit would end the process; ignored,
    // write() fails with EFBIG instead.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

// The text is parsed as octal, so "0022" becomes 022. The result is kept, and a later change of
// the umask goes unseen.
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
        // One call asks for at most 1 GiB, and a short write resumes at done, so 2.5 GiB takes at
        // least three calls.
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

// Returns 0 or an errno value, and leaves fd itself open.
int CheckCloseOfDescriptor(int fd) {
    // Closing a duplicate runs the file's flush as the last close would.
    const int probe = ::dup(fd);
    if (probe < 0)
        return errno;
    return ::close(probe) == 0 || errno == EINTR ? 0 : errno;
}

TWholeFileWriter::TWholeFileWriter(const QString& name, int mode) : name_(name) {
    const QString target = ResolveForReplace(name);
    target_ = EncodeFileName(target);
    if (target_.isEmpty()) {
        Fail(ENOENT);
        return;
    }
    struct stat st {};
    mode_ = 0666 & ~ProcessUmask();
    if (::stat(target_.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            Fail(EISDIR);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            Fail(EINVAL);
            return;
        }
        // Keeps the permissions of the file being replaced; a new file gets 0666 less the umask,
        // 0644 for 022.
        mode_ = st.st_mode & 07777;
    }
    if (mode >= 0)
        mode_ = static_cast<mode_t>(mode) & 07777;
    QString temp;
    // Same folder, so that the rename in Commit stays within one file system, as rename()
    // requires.
    fd_ = CreateExclusiveTempFile(ExtractPathW(target), temp);
    if (fd_ < 0) {
        Fail(errno);
        return;
    }
    temp_ = EncodeFileName(temp);
}

TWholeFileWriter::~TWholeFileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.isEmpty())
        ::unlink(temp_.constData());
}

bool TWholeFileWriter::Fail(int code) {
    if (error_.isEmpty())
        error_ = QStringLiteral("Cannot write %1: %2")
                     .arg(name_, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

bool TWholeFileWriter::Write(const void* data, int64_t size) {
    if (!error_.isEmpty() || fd_ < 0)
        return false;
    return WriteAllToDescriptor(fd_, data, size) || Fail(errno);
}

bool TWholeFileWriter::Commit(bool durable) {
    if (!error_.isEmpty() || fd_ < 0 || committed_)
        return error_.isEmpty() && committed_;
    int code = 0;
    // With durable set, the data reaches the disk before the rename, else a crash could leave the
    // name on an incomplete file. Unlike a mode given at creation, fchmod is not reduced by the
    // umask.
    if (::fchmod(fd_, mode_) != 0 || (durable && ::fsync(fd_) != 0))
        code = errno;
    if (::close(fd_) != 0 && code == 0 && errno != EINTR)
        code = errno;
    // Linux frees the descriptor even when close reports an error, so the destructor must not
    // close it again.
    fd_ = -1;
    if (code == 0 && ::rename(temp_.constData(), target_.constData()) != 0)
        code = errno;
    if (code != 0)
        return Fail(code);
    committed_ = true;
    if (durable)
        SyncFolder(ExtractPathW(DecodeFileName(target_)));
    return true;
}

bool SaveFileWhole(const QString& name, const QByteArray& bytes, QString* error) {
    TWholeFileWriter writer(name);
    if (writer.Write(bytes.constData(), bytes.size()) && writer.Commit())
        return true;
    if (error)
        *error = writer.Error();
    return false;
}

} // namespace orbipix
