// Archives made in the tests with libarchive's own writer.
#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace orbipix::test {

struct TArchiveEntry {
    QString Path;
    QByteArray Bytes;
};

// format: "zip", "7zip" or "tar". A password encrypts ZIP members (traditional or "aes256").
QByteArray MakeArchive(const char* format, const std::vector<TArchiveEntry>& entries,
                       const QByteArray& password = {}, const char* encryption = "zipcrypt");
// A TAR behind a compression filter ("gzip", "bzip2", "xz"; none when null).
QByteArray MakeTar(const std::vector<TArchiveEntry>& entries, const char* filter);
// A TAR whose only member claims `declaredSize` bytes and carries only `carried` of them.
QByteArray MakeTarClaiming(const QString& path, int64_t declaredSize, int carried);

// A RAR 5 archive of stored members encrypted with the password (AES-256, 2^15 rounds, fixed
// salt and IVs), its headers encrypted too when `headers`. No program in Debian writes RAR;
// the tests check these with unar, which reads them independently.
QByteArray MakeEncryptedRar5(const std::vector<TArchiveEntry>& entries, const QByteArray& password,
                             bool headers);

// A RAR 2.9/3.x archive of stored members.
QByteArray MakeRar3(const std::vector<TArchiveEntry>& entries);
// A plain RAR 2.9/3.x archive with every member's data encrypted under the password (AES-128,
// one fixed salt), its headers too when `headers`. The members' version is raised to `version`
// (below 29, the older ciphers are claimed, though AES is what encrypts).
QByteArray EncryptRar3(const QByteArray& plain, const QByteArray& password, bool headers,
                       uint8_t version = 29);

} // namespace orbipix::test
