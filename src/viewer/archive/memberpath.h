// How the viewer's file list names an archive member: the archive's path, "/", a zero character,
// "/" and the member's stored path. The name can reach no file: cut at its zero it names the
// archive as a folder, which it is not, so every file operation on it fails as on a missing file,
// while the caches, the pre-load and the list key it like any other path. The passwords of open
// archives are kept here for the workers that read members (in memory only).
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace orbipix {

class TImagoIO;

QString MemberVirtualPath(const QString& archivePath, const QString& storedPath);
bool IsMemberPath(const QString& path);
// False for a path that names no member.
bool SplitMemberPath(const QString& path, QString& archivePath, QString& storedPath);
// How a path is shown to the user: a member as the archive's path, "/" and its stored path.
QString PathForDisplay(const QString& path);

// The password of an open archive (empty: none); cleared (and wiped) when it is closed.
void SetArchivePassword(const QString& archivePath, const QByteArray& password);
void ForgetArchivePassword(const QString& archivePath);
QByteArray ArchivePassword(const QString& archivePath);

// Reads the member a member path names into memory (on any thread); false with the reason in
// error when it could not be read.
bool ReadMemberPathBytes(const QString& path, QByteArray& bytes, QString* error = nullptr);

// Reads the member a member path names into memory and decodes it into io (on any thread); false
// with the reason in error when it could not be read or decoded.
// beforeDecode sees the member's bytes before they are decoded (to set io's parameters by them).
bool LoadMemberPath(TImagoIO& io, const QString& path, QString* error = nullptr,
                    const std::function<void(const QByteArray& bytes)>& beforeDecode = {});

} // namespace orbipix
