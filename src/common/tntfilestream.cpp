#include "common/tntfilestream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>

#include "common/exceptions.h"
#include "common/filesave.h"
#include "common/widefiles.h"

namespace orbipix {

namespace {

constexpr int kReadTries = 8;
constexpr int kWriteTries = 6;
constexpr int kRetryWaitMs = 1000;
// Not an errno value: the existing file is read-only.
constexpr int kReadOnlyFile = -2;

void SleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// What a file held by someone else looks like here: our own share locks and record locks of
// other programs (EWOULDBLOCK), a running program's image (ETXTBSY), a busy device (EBUSY).
bool IsBusy(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == ETXTBSY || error == EBUSY;
}

bool IsReadOnlyFile(const QString& name) {
    const int32_t attr = LongFileGetAttr(name);
    return attr != -1 && (attr & faDirectory) == 0 && (attr & faReadOnly) != 0;
}

// Set by TTntFileStream::TNoBusyWait on its thread.
thread_local int noBusyWaitDepth = 0;
thread_local int busyFilesMet = 0;

// Runs one try after another, waiting between them, while a try fails because the file is busy;
// any other failure (a missing file among them) ends the tries at once. 0 or the last error.
template <class Try>
int RetryWhileBusy(int tries, Try attempt) {
    if (noBusyWaitDepth > 0) {
        const int error = attempt();
        if (error != 0 && IsBusy(error))
            ++busyFilesMet;
        return error;
    }
    int error = 0;
    for (int i = 1; i <= tries; ++i) {
        error = attempt();
        if (error == 0 || !IsBusy(error))
            break;
        if (i < tries)
            TTntFileStream::RetrySleep(kRetryWaitMs);
    }
    return error;
}

void CopyExtendedAttributes(const QByteArray& from, int to) {
    const ssize_t listSize = ::listxattr(from.constData(), nullptr, 0);
    if (listSize <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::listxattr(from.constData(), names.data(), names.size());
    for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* key = names.data() + at;
        const ssize_t size = ::getxattr(from.constData(), key, nullptr, 0);
        if (size < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(size));
        if (::getxattr(from.constData(), key, value.data(), value.size()) == size)
            ::fsetxattr(to, key, value.data(), value.size(), 0);
    }
}

void SyncFolderOf(const QString& name) {
    const QString folder = ExtractPathW(name);
    const int fd = ::open(folder.isEmpty() ? "." : EncodeFileName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAllAt(int fd, const char* data, int64_t size, int64_t offset) {
    for (int64_t done = 0; done < size;) {
        const ssize_t n =
            ::pwrite(fd, data + done, static_cast<size_t>(std::min<int64_t>(size - done, 1 << 30)),
                     offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadAllAt(int fd, char* data, int64_t size, int64_t offset) {
    for (int64_t done = 0; done < size;) {
        const ssize_t n =
            ::pread(fd, data + done, static_cast<size_t>(std::min<int64_t>(size - done, 1 << 30)),
                    offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO; // the file shrank meanwhile
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool WriteZerosAt(int fd, int64_t from, int64_t to) {
    static const std::vector<char> zeros(1 << 16);
    for (int64_t at = from; at < to; at += int64_t(zeros.size()))
        if (!WriteAllAt(fd, zeros.data(), std::min<int64_t>(to - at, int64_t(zeros.size())), at))
            return false;
    return true;
}

// An unnamed file in the temporary folder, gone with its descriptor; -1 when none can be had.
int CreateUnnamedFile() {
    QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty())
        folder = "/tmp";
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    QByteArray name = folder + "/.orbipix-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

} // namespace

TTntFileStream::TRetrySleep TTntFileStream::RetrySleep = SleepMilliseconds;

TTntFileStream::TNoBusyWait::TNoBusyWait() : metBefore_(busyFilesMet) {
    ++noBusyWaitDepth;
}

TTntFileStream::TNoBusyWait::~TNoBusyWait() {
    --noBusyWaitDepth;
}

bool TTntFileStream::TNoBusyWait::MetBusyFile() const {
    return busyFilesMet != metBefore_;
}

struct TTntFileStream::TReplacement {
    QString target;
    QString temp;
    int lock = -1; // holds the old file exclusively while the new one is written
    bool existed = false;
    mode_t mode = 0;
    int uncaught = 0;

    // Writing over the old file itself: its bytes wait aside (in an unnamed file, else in
    // memory) until the new ones are all in, and go back on any failure. The file keeps its old
    // length until the commit, so nothing past what was written needs restoring.
    bool inPlace = false;
    int backupFd = -1;
    std::vector<char> backupBytes;
    int64_t oldSize = 0;
    int64_t size = 0;    // the length the new content has reached
    int64_t touched = 0; // the end of what was overwritten

    // 0 or an errno value; on failure the file was not changed.
    int KeepOldBytes(int fd);
    bool RestoreOldBytes(int fd) const;

    ~TReplacement() {
        if (lock >= 0)
            ::close(lock);
        if (backupFd >= 0)
            ::close(backupFd);
    }
};

TTntFileStream::TTntFileStream(const QString& name, uint16_t mode) {
    if (mode == fmCreate) {
        handle_ = LongFileCreate(name);
        if (handle_ < 0 && IsExistingFile(name)) {
            if (IsReadOnlyFile(name))
                LongFileSetAttr(name, faArchive);
            handle_ = LongFileCreate(name);
        }
        if (handle_ < 0)
            throw EFCreateError(QStringLiteral("Cannot create file ") + LongExpandFileName(name));
    } else {
        handle_ = LongFileOpen(name, mode);
        if (handle_ < 0)
            throw EFOpenError(QStringLiteral("Cannot open file ") + LongExpandFileName(name));
    }
}

std::unique_ptr<TTntFileStream> TTntFileStream::CreateRetryRead(const QString& name) {
    std::unique_ptr<TTntFileStream> stream(new TTntFileStream());
    int& fd = stream->handle_;
    if (RetryWhileBusy(kReadTries, [&] {
            fd = LongFileOpen(name, fmOpenRead | fmShareDenyWrite);
            return fd >= 0 ? 0 : errno;
        }) != 0)
        throw EFOpenError(QStringLiteral("Cannot open file ") + name);
    return stream;
}

std::unique_ptr<TTntFileStream> TTntFileStream::CreateRetryReadWrite(const QString& name) {
    std::unique_ptr<TTntFileStream> stream(new TTntFileStream());
    int& fd = stream->handle_;
    const int error = RetryWhileBusy(kWriteTries, [&] {
        fd = LongFileOpen(name, fmOpenReadWrite);
        return fd >= 0 ? 0 : errno;
    });
    if (error == 0)
        return stream;
    if (error == EACCES && IsReadOnlyFile(name))
        throw EFOpenError(QStringLiteral("Cannot open file %1. The file is read-only.").arg(name));
    throw EFOpenError(QStringLiteral("Cannot open file ") + name);
}

std::unique_ptr<TTntFileStream> TTntFileStream::CreateRetryWrite(const QString& name) {
    std::unique_ptr<TTntFileStream> stream(new TTntFileStream());
    const QString target = ResolveForReplace(name);
    const int error = RetryWhileBusy(kWriteTries, [&] { return stream->BeginReplace(target); });
    if (error == 0)
        return stream;
    if (error == kReadOnlyFile)
        throw EFCreateError(
            QStringLiteral("Cannot create file %1. The file is read-only.").arg(name));
    throw EFCreateError(QStringLiteral("Cannot create file ") + name);
}

// One try of CreateRetryWrite: 0, kReadOnlyFile or an errno value.
int TTntFileStream::BeginReplace(const QString& target) {
    auto replacement = std::make_unique<TReplacement>();
    replacement->target = target;
    replacement->uncaught = std::uncaught_exceptions();
    const QByteArray path = EncodeFileName(target);
    if (path.isEmpty())
        return ENOENT;
    struct stat st {};
    replacement->existed = ::stat(path.constData(), &st) == 0;
    bool inPlace = false;
    if (replacement->existed) {
        if (!S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if ((st.st_mode & 0222) == 0)
            return kReadOnlyFile;
        replacement->lock = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (replacement->lock >= 0) {
            if (const int error = LockFileForSharing(replacement->lock, true))
                return error;
        } else if (errno != EACCES) {
            return errno;
        }
        replacement->mode = st.st_mode & 07777;
        // A file with several names would lose the others by a replacement.
        inPlace = st.st_nlink > 1;
    } else {
        replacement->mode = 0666 & ~ProcessUmask();
    }
    int fd = -1;
    if (!inPlace) {
        fd = CreateExclusiveTempFile(ExtractPathW(target), replacement->temp);
        // Only a folder closed to new files leaves writing in place: where a new file finds no
        // room (a full disk, a quota), writing over the old one would lose it as well.
        if (fd < 0 && (!replacement->existed || (errno != EACCES && errno != EPERM)))
            return errno;
        // The new file must keep the old one's owner; where that cannot be had, write in place.
        if (fd >= 0 && replacement->existed &&
            (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            ::close(fd);
            ::unlink(EncodeFileName(replacement->temp).constData());
            fd = -1;
        }
    }
    if (fd < 0) {
        if (!replacement->existed)
            return errno;
        // Our own lock would stand in the way of the in-place open.
        ::close(replacement->lock);
        replacement->lock = -1;
        handle_ = LongFileOpen(target, fmOpenReadWrite);
        if (handle_ < 0)
            return errno;
        if (const int error = replacement->KeepOldBytes(handle_)) {
            ::close(handle_);
            handle_ = -1;
            return error;
        }
        replacement_ = std::move(replacement);
        return 0;
    }
    handle_ = fd;
    replacement_ = std::move(replacement);
    return 0;
}

int TTntFileStream::TReplacement::KeepOldBytes(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    inPlace = true;
    oldSize = st.st_size;
    backupFd = CreateUnnamedFile();
    std::vector<char> chunk(static_cast<size_t>(std::min<int64_t>(oldSize, 1 << 20)));
    for (int64_t at = 0; backupFd >= 0 && at < oldSize; at += int64_t(chunk.size())) {
        const int64_t n = std::min<int64_t>(oldSize - at, int64_t(chunk.size()));
        if (!ReadAllAt(fd, chunk.data(), n, at))
            return errno;
        // A temporary folder that is full or a file-size limit: the copy goes to memory.
        if (!WriteAllAt(backupFd, chunk.data(), n, at)) {
            ::close(backupFd);
            backupFd = -1;
        }
    }
    if (backupFd < 0) {
        try {
            backupBytes.resize(static_cast<size_t>(oldSize));
        } catch (const std::bad_alloc&) {
            return ENOMEM; // no copy, no overwrite
        }
        if (!ReadAllAt(fd, backupBytes.data(), oldSize, 0))
            return errno;
    }
    return 0;
}

bool TTntFileStream::TReplacement::RestoreOldBytes(int fd) const {
    const int64_t length = std::min(touched, oldSize);
    bool ok = true;
    if (backupFd < 0) {
        ok = WriteAllAt(fd, backupBytes.data(), length, 0);
    } else {
        std::vector<char> chunk(static_cast<size_t>(std::min<int64_t>(length, 1 << 20)));
        for (int64_t at = 0; ok && at < length; at += int64_t(chunk.size())) {
            const int64_t n = std::min<int64_t>(length - at, int64_t(chunk.size()));
            ok = ReadAllAt(backupFd, chunk.data(), n, at) && WriteAllAt(fd, chunk.data(), n, at);
        }
    }
    // The length comes back even when some bytes could not.
    ok = ::ftruncate(fd, oldSize) == 0 && ok;
    return ::fsync(fd) == 0 && ok;
}

void TTntFileStream::Commit() {
    if (!replacement_)
        return;
    const std::unique_ptr<TReplacement> replacement = std::move(replacement_);
    if (replacement->inPlace) {
        if (writeFailed_ || ::ftruncate(handle_, replacement->size) != 0 || ::fsync(handle_) != 0 ||
            CheckCloseOfDescriptor(handle_) != 0) {
            replacement->RestoreOldBytes(handle_);
            throw EFCreateError(QStringLiteral("Cannot create file ") + replacement->target);
        }
        return;
    }
    const QByteArray temp = EncodeFileName(replacement->temp);
    const QByteArray target = EncodeFileName(replacement->target);
    if (replacement->existed)
        CopyExtendedAttributes(target, handle_);
    // Everything that could still fail is checked before the new file takes the name: writes
    // that fell short, the permissions, the write-back to disk and what a close would report.
    if (writeFailed_ || ::fchmod(handle_, replacement->mode) != 0 || ::fsync(handle_) != 0 ||
        CheckCloseOfDescriptor(handle_) != 0 ||
        ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        throw EFCreateError(QStringLiteral("Cannot create file ") + replacement->target);
    }
    SyncFolderOf(replacement->target);
}

void TTntFileStream::Discard() {
    if (!replacement_)
        return;
    if (replacement_->inPlace)
        replacement_->RestoreOldBytes(handle_);
    else
        ::unlink(EncodeFileName(replacement_->temp).constData());
    replacement_.reset();
}

TTntFileStream::~TTntFileStream() {
    if (replacement_) {
        if (std::uncaught_exceptions() > replacement_->uncaught) {
            Discard();
        } else {
            try {
                Commit();
            } catch (...) {
                // The old file is intact; nobody is left to tell.
            }
        }
    }
    if (handle_ >= 0)
        ::close(handle_);
}

TTntFileStream::TReplacement* TTntFileStream::InPlace() const {
    return replacement_ && replacement_->inPlace ? replacement_.get() : nullptr;
}

int64_t TTntFileStream::Read(void* buffer, int64_t count) {
    // Past the new content lie old bytes, which are not part of the stream.
    if (const TReplacement* inPlace = InPlace())
        count = std::min(count, std::max<int64_t>(0, inPlace->size - Position()));
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::read(handle_, out + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TTntFileStream::Write(const void* buffer, int64_t count) {
    TReplacement* inPlace = InPlace();
    const int64_t at = inPlace ? Position() : 0;
    // A gap left by a seek past the end holds zeros, as in a new file, not old bytes.
    if (inPlace && at > inPlace->size) {
        const bool zeroed = WriteZerosAt(handle_, inPlace->size, at);
        inPlace->touched = std::max(inPlace->touched, at);
        if (!zeroed) {
            writeFailed_ = true;
            return 0;
        }
    }
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::write(handle_, in + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeFailed_ = true; // the file now lacks bytes its writer meant it to hold
            break;
        }
        done += n;
    }
    if (inPlace) {
        inPlace->size = std::max(inPlace->size, at + done);
        inPlace->touched = std::max(inPlace->touched, at + done);
    }
    return done;
}

int64_t TTntFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent)
        base = ::lseek(handle_, 0, SEEK_CUR);
    else if (origin == soEnd)
        base = Size();
    // A position before the start is clamped, as in the memory stream.
    const off_t position = ::lseek(handle_, std::max<int64_t>(0, base + offset), SEEK_SET);
    return position >= 0 ? position : ::lseek(handle_, 0, SEEK_CUR);
}

int64_t TTntFileStream::Size() {
    if (const TReplacement* inPlace = InPlace())
        return inPlace->size;
    struct stat st {};
    return ::fstat(handle_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void TTntFileStream::SetSize(int64_t newSize) {
    newSize = std::max<int64_t>(0, newSize);
    if (TReplacement* inPlace = InPlace()) {
        // The old bytes stay until the commit; a longer stream reads as zeros past its content.
        if (newSize > inPlace->size) {
            const bool zeroed = WriteZerosAt(handle_, inPlace->size, newSize);
            inPlace->touched = std::max(inPlace->touched, newSize);
            if (!zeroed)
                throw EOSError(errno);
        }
        inPlace->size = newSize;
        Seek(newSize, soBeginning);
        return;
    }
    if (::ftruncate(handle_, newSize) != 0)
        throw EOSError(errno);
    Seek(newSize, soBeginning);
}

} // namespace orbipix
