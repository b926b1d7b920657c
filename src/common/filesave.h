// Saving a whole file so that a failure can never cost the old one: a disk that fills up, a
// quota, an I/O error or a crash part way leaves the file as it was and the save says so.
#pragma once

#include <cstdint>

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace orbipix {

// Puts `bytes` in place of the file `name` (of the file a symbolic link names, so the link stays
// a link), or leaves it untouched. The bytes go to a new file beside it with the old one's
// permissions; every write, the fsync and the close are checked before the new file takes the
// name. On failure the new file is removed and `error`, when given, tells the name and the
// reason.
bool SaveFileWhole(const QString& name, const QByteArray& bytes, QString* error = nullptr);

// The same in pieces, for data too large to hold at once: the new file is made beside the old
// one when the writer is created, and takes the name only when Commit has checked every write,
// the fsync and the close. A writer destroyed without a successful Commit removes the new file.
class TWholeFileWriter {
public:
    // `mode`: the permissions of the new file; -1 keeps those of the file it replaces (new
    // files get the usual ones).
    explicit TWholeFileWriter(const QString& name, int mode = -1);
    ~TWholeFileWriter();
    TWholeFileWriter(const TWholeFileWriter&) = delete;
    TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

    // False once anything has failed; later calls do nothing.
    bool Write(const void* data, int64_t size);
    // durable: the file and its folder are synced to the disk first; without it the new file
    // still only takes the name whole, but a power cut may lose it (for scratch output).
    bool Commit(bool durable = true);
    // The name and the reason of the first failure.
    QString Error() const { return error_; }

private:
    bool Fail(int code);

    QString name_;
    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    mode_t mode_ = 0;
    bool committed_ = false;
    QString error_;
};

// Writes all of `size` bytes to a descriptor, riding out interrupted and partial writes; false
// with errno set when the file takes no more (a full disk, a quota, a size limit).
bool WriteAllToDescriptor(int fd, const void* data, int64_t size);

// Makes a write past the process's file-size limit fail with EFBIG, as a full disk does, instead
// of ending the process by SIGXFSZ with a hidden temporary file left beside the target: the
// program and the tool call it first, so every save reports the failure and keeps the old file.
void IgnoreFileSizeSignal();

// The permission bits a new file of this process leaves out.
mode_t ProcessUmask();

// What a close would report of the descriptor's file (a write-back that failed late, as network
// file systems report it), without closing the descriptor: 0 or an errno value.
int CheckCloseOfDescriptor(int fd);

} // namespace orbipix
