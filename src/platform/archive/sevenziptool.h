// Encrypted 7Z archives through the 7-Zip program (7zz, or p7zip's 7z), which libarchive cannot
// decrypt. The program is run with an argument list (no shell), the archive's path after "--"
// and member names taken literally (-spd), so neither can act as a switch or a wildcard. The
// password goes over its standard input, never on its command line; the member comes back over
// a pipe into memory (-so), nothing is extracted to the disk. Output beyond the caller's cap or
// a run beyond the time limit stops the program.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/archive/archivefile.h"

namespace orbipix::archive {

// The installed 7-Zip program, or empty.
QString SevenZipProgram();

// Whether the bytes begin as a 7Z archive does.
bool IsSevenZipSignature(const QByteArray& head);

// Lists an archive (its headers encrypted) with the password, within the limits' entry count
// and name sizes. WrongPassword when the program refuses the password.
TArchiveStatus SevenZipList(const QString& archivePath, const QByteArray& password,
                            const TArchiveLimits& limits, std::vector<TArchiveMember>& members);

// Reads the member stored at memberPath into memory: declared is its size from the listing (-1
// unknown), cap the most it may grow to (MemberTooLarge or Bomb beyond, as tooLarge says).
TArchiveStatus SevenZipRead(const QString& archivePath, const QString& memberPath,
                            const QByteArray& password, int64_t declared, int64_t cap,
                            TArchiveStatus beyondCap, const TArchiveLimits& limits,
                            QByteArray& bytes);

} // namespace orbipix::archive
