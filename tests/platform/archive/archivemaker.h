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

} // namespace orbipix::test
