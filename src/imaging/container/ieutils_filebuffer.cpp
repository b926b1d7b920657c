// The temporary file that holds the pixels of images kept out of memory.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/exceptions.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// Repeats a positioned read or write from offset at until count bytes are done, the file ends
// or it fails; returns the bytes done.
template <typename Byte, typename Call>
int64_t WholeTransfer(Byte* data, int64_t count, int64_t at, Call call) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = call(data + done, size_t(count - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Opens an unnamed file in `folder`; where the file system cannot hold one, an exclusive file with
// an unguessable name that is unlinked at once. Either way nothing is left behind, even when the
// process is killed. -1 on failure.
int OpenTemporaryFile(const QString& folder, const QString& prefix) {
    const QByteArray dir = QFile::encodeName(folder);
    if (!IEAllocationTestHooks.noUnnamedTempFiles) {
        const int fd = open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
    }
    QByteArray path = dir + '/' + QFile::encodeName(prefix) + "-XXXXXX.tmp";
    const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd >= 0)
        unlink(path.constData());
    return fd;
}

// The largest temporary file: no limit in the program. Test runs, which go many at a time and
// declare huge sizes on purpose, set one with ORBIPIX_TEMP_FILE_LIMIT (bytes): a larger file
// fails as on a full disk, so that together they cannot fill the disk.
int64_t TemporaryFileLimit() {
    static const int64_t limit = [] {
        bool ok = false;
        const qlonglong v = qgetenv("ORBIPIX_TEMP_FILE_LIMIT").toLongLong(&ok);
        return ok && v >= 0 ? int64_t(v) : INT64_MAX;
    }();
    return limit;
}

} // namespace

TIETemporaryFileStream::TIETemporaryFileStream(const QString& folder, const QString& prefix)
    : fd_(OpenTemporaryFile(folder, prefix)) {
    if (fd_ < 0)
        throw EFCreateError(QStringLiteral("Unable to create ") + folder + QLatin1Char('/') +
                            prefix);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
    if (fd_ >= 0)
        close(fd_);
}

int64_t TIETemporaryFileStream::Read(void* buffer, int64_t count) {
    const int64_t done =
        WholeTransfer(static_cast<uint8_t*>(buffer), count, position_,
                      [this](uint8_t* p, size_t n, int64_t at) { return pread(fd_, p, n, at); });
    position_ += done;
    return done;
}

int64_t TIETemporaryFileStream::Write(const void* buffer, int64_t count) {
    const int64_t done = WholeTransfer(
        static_cast<const uint8_t*>(buffer), count, position_,
        [this](const uint8_t* p, size_t n, int64_t at) { return pwrite(fd_, p, n, at); });
    position_ += done;
    return done;
}

int64_t TIETemporaryFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent)
        base = position_;
    else if (origin == soEnd)
        base = Size();
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

int64_t TIETemporaryFileStream::Size() {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
}

void TIETemporaryFileStream::SetSize(int64_t newSize) {
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Invalid temporary file size"));
    if (newSize > Size()) {
        if (newSize > TemporaryFileLimit())
            throw EWriteError(QStringLiteral("Unable to enlarge the temporary file: ") +
                              QString::fromLocal8Bit(std::strerror(ENOSPC)));
        // Reserve the blocks now: a sparse file would only fail at some later row write.
        if (fallocate(fd_, 0, 0, newSize) == 0)
            return;
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            throw EWriteError(QStringLiteral("Unable to enlarge the temporary file: ") +
                              QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (ftruncate(fd_, newSize) != 0)
        throw EWriteError(QStringLiteral("Unable to resize the temporary file: ") +
                          QString::fromLocal8Bit(std::strerror(errno)));
}

TIEFileBuffer::~TIEFileBuffer() {
    try {
        Close();
    } catch (...) {
        // A row that cannot be written back while the image goes away is lost either way.
        for (const TMapping& mapping : mappings_)
            IEAccountPixelMemory(-std::max<int64_t>(mapping.size, 0));
        mappings_.clear();
        Stream.reset();
    }
}

bool TIEFileBuffer::AllocateFile(const QString& prefix, bool onFile, int64_t size) {
    Close();
    FileName = prefix;
    try {
        if (onFile) {
            Stream = std::make_unique<TIETemporaryFileStream>(IEEffectiveTempFolder(), prefix);
        } else {
            // A memory stream never holds more than the machine has.
            const int64_t physical = IEGetPhysicalMemory(false);
            if (size < 0 || (physical > 0 && size > physical))
                return false;
            Stream = std::make_unique<TMemoryStream>();
        }
        Stream->SetSize(size);
        return true;
    } catch (...) {
        Stream.reset();
        return false;
    }
}

void TIEFileBuffer::SetFileSize(int64_t size) {
    if (Stream)
        Stream->SetSize(size);
}

void TIEFileBuffer::Close() {
    if (!Stream)
        return;
    try {
        UnmapAll();
    } catch (...) {
        Stream.reset();
        throw;
    }
    Stream.reset();
}

uint8_t* TIEFileBuffer::MapBuffer(TIEDataAccess access, int64_t size, int64_t offset) {
    // Value-initialised, so a write-only mapping never carries stale heap bytes into the file.
    auto data = std::make_unique<uint8_t[]>(size_t(std::max<int64_t>(size, 0)));
    if (Stream && (access & iedRead) != 0 && size > 0) {
        Stream->SetPosition(offset);
        Stream->ReadBuffer(data.get(), size);
    }
    uint8_t* address = data.get();
    mappings_.push_back(TMapping{offset, size, std::move(data), access});
    IEAccountPixelMemory(std::max<int64_t>(size, 0));
    return address;
}

void TIEFileBuffer::UnmapBuffer(const uint8_t* address) {
    auto it = std::find_if(mappings_.rbegin(), mappings_.rend(),
                           [address](const TMapping& m) { return m.data.get() == address; });
    if (it == mappings_.rend())
        return;
    TMapping mapping = std::move(*it);
    mappings_.erase(std::next(it).base());
    IEAccountPixelMemory(-std::max<int64_t>(mapping.size, 0));
    if (Stream && (mapping.access & iedWrite) != 0 && mapping.size > 0) {
        Stream->SetPosition(mapping.offset);
        Stream->WriteBuffer(mapping.data.get(), mapping.size);
        IEAccountFileWrite(mapping.size);
    }
}

void TIEFileBuffer::UnmapAll() {
    while (!mappings_.empty())
        UnmapBuffer(mappings_.back().data.get());
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& dest, int64_t size, int64_t offset) {
    if (!IsAllocated() || !dest.IsAllocated())
        return;
    UnmapAll();
    dest.UnmapAll();
    Stream->SetPosition(offset);
    dest.Stream->SetPosition(offset);
    constexpr int64_t kBlock = 1048576;
    std::vector<uint8_t> buffer(size_t(std::min(std::max<int64_t>(size, 0), kBlock)));
    for (int64_t left = size; left > 0;) {
        const int64_t n = std::min(left, kBlock);
        Stream->ReadBuffer(buffer.data(), n);
        dest.Stream->WriteBuffer(buffer.data(), n);
        IEAccountFileWrite(n);
        left -= n;
    }
}

} // namespace orbipix
