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

// Writes all of `size` bytes to a descriptor, riding out interrupted and partial writes; false
// with errno set when the file takes no more (a full disk, a quota, a size limit).
bool WriteAllToDescriptor(int fd, const void* data, int64_t size);

// The permission bits a new file of this process leaves out.
mode_t ProcessUmask();

// What a close would report of the descriptor's file (a write-back that failed late, as network
// file systems report it), without closing the descriptor: 0 or an errno value.
int CheckCloseOfDescriptor(int fd);

} // namespace orbipix
