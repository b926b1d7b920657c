// Encrypted RAR 2.9/3.x archives (the block format before RAR 5), which libarchive lists but
// cannot decrypt. Their data, and with encrypted headers every block after the main header, are
// AES-128-CBC under a key that 2^18 rounds of SHA-1 draw from the password and an 8-byte salt;
// they are decrypted here and the archive is rebuilt in memory without its encryption, for
// libarchive's own RAR reader to unpack, as rar5crypt.h does for RAR 5. Nothing is written to
// the disk and no other program sees the password. The format keeps no password check: a wrong
// one shows as encrypted headers whose checksums fail, or as a member whose unpacking or CRC32
// fails. Derived keys are kept for the process by a digest of password and salt.
//
// Every size is bounded by the bytes that hold it, the data of the wanted member by the cap and
// the entries by the limits; one rebuild derives at most a few dozen keys (each costs about ten
// milliseconds). Multi-volume archives and the older ciphers (before version 2.9) are refused.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

#include "platform/archive/archivefile.h"
#include "platform/archive/rar5crypt.h"
#include "platform/archive/sevenzipheader.h"

namespace orbipix::archive {

bool IsRar3Signature(const QByteArray& head);

// As DecryptRar5, but `wanted` is asked with the entry's number only (the path comes empty: the
// names' own encoding is left to libarchive, which lists the rebuilt archive).
TArchiveStatus DecryptRar3(const TReadAt& readAt, int64_t size, const QByteArray& password,
                           const std::function<bool(int32_t, const QString&)>& wanted,
                           const TArchiveLimits& limits, int64_t dataCap, TRarPlain& out);

} // namespace orbipix::archive
