// Encrypted RAR 5 archives, which libarchive lists but cannot decrypt. Their headers and the
// data of the wanted member are decrypted here (AES-256-CBC, keys by PBKDF2-HMAC-SHA256, through
// libcrypto bound when first needed) and the archive is rebuilt in memory without encryption,
// for libarchive's own RAR 5 reader to unpack. Nothing is written to the disk and no other
// program sees the password. The password check value the archive keeps tells a wrong password
// before anything is unpacked; a member's checksum that the password has keyed is checked here
// once the member is unpacked. Derived keys are kept for the process (a few, by a digest of the
// password, salt and cost): each costs tens of milliseconds, and every member read opens the
// archive afresh.
//
// Every count and size is bounded by the bytes that hold it and by the archive limits: headers
// of at most 2 MB, data within the file, no more entries than the limits allow and a key
// derivation no dearer than 2^20 rounds. Multi-volume archives are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/archive/archivefile.h"
#include "platform/archive/sevenzipheader.h"

namespace orbipix::archive {

// Whether the bytes begin as a RAR 5 archive does.
bool IsRar5Signature(const QByteArray& head);

// An encrypted RAR rebuilt without its encryption (rar3crypt.h makes the same of RAR 2.9/3.x).
struct TRarPlain {
    // The rebuilt archive: every file entry, the data only of the one asked for (and, in a solid
    // archive, of those before it, which its unpacking needs).
    QByteArray Archive;
    // The headers were encrypted (so were the names); the listing cannot be read without this.
    bool HeadersEncrypted = false;
    // Whether any data or header is encrypted at all.
    bool Encrypted = false;
    // Per file entry, in order: its data are encrypted.
    std::vector<bool> EntryEncrypted;
    // The entry whose data were decrypted, or -1.
    int32_t Found = -1;
    // Set when the found entry's checksum is keyed by the password: what its CRC32 must turn
    // into (see Rar5KeyedCrc).
    bool KeyedCrc = false;
    uint32_t StoredCrc = 0;
    QByteArray HashKey;
    // Nothing in the archive tells a wrong password but the found entry's own checksum (RAR
    // 2.9/3.x data): an unpacking that fails, or a CRC32 other than StoredCrc, is taken as one.
    bool PasswordUnchecked = false;
};

// Rebuilds the archive of `size` bytes. `wanted` picks the entry (its number among file
// entries, its stored path) whose data are decrypted; none when null. Ok, PasswordNeeded (a key
// is needed and the password is empty), WrongPassword,
// EncryptionUnsupported (a method or a cost not handled), TooManyEntries, MemberTooLarge (the
// data to decrypt beyond dataCap), Damaged or NotArchive.
TArchiveStatus DecryptRar5(const TReadAt& readAt, int64_t size, const QByteArray& password,
                           const std::function<bool(int32_t, const QString&)>& wanted,
                           const TArchiveLimits& limits, int64_t dataCap, TRarPlain& out);

// The CRC32 of a member as an archive keyed by the password stores it.
uint32_t Rar5KeyedCrc(const QByteArray& hashKey, uint32_t crc);

} // namespace orbipix::archive
