/*
 * Turns an archive path and a member's stored path into one string and back, and reads or decodes
 * the member so named. A load splits the name, reads the bytes with the password kept for that
 * archive and hands them to DecodeArchiveMember. The passwords lie in one table behind
 * passwordLock, keyed by the exact archive path, so a reader must use the same spelling as the one
 * who set it.
 */
#include "viewer/archive/memberpath.h"

#include <mutex>

#include <QHash>

#include "imaging/io/imagoio.h"
#include "platform/archive/archivefile.h"
#include "viewer/archive/memberdecode.h"

namespace orbipix {

namespace {

// Three characters long: "a.zip", this and "b/c.jpg" split at 5, and the stored path starts at 5 +
// 3 = 8.
const QString kSeparator = QStringLiteral("/") + QChar(0) + QStringLiteral("/");

std::mutex passwordLock;
// The reference may be used only while passwordLock is held.
QHash<QString, QByteArray>& Passwords() {
    static QHash<QString, QByteArray> passwords;
    return passwords;
}

} // namespace

QString MemberVirtualPath(const QString& archivePath, const QString& storedPath) {
    return archivePath + kSeparator + storedPath;
}

bool IsMemberPath(const QString& path) {
    return path.contains(kSeparator);
}

bool SplitMemberPath(const QString& path, QString& archivePath, QString& storedPath) {
    const qsizetype at = path.indexOf(kSeparator);
    if (at < 0)
        return false;
    archivePath = path.left(at);
    storedPath = path.mid(at + kSeparator.size());
    return true;
}

QString PathForDisplay(const QString& path) {
    QString archivePath, storedPath;
    if (!SplitMemberPath(path, archivePath, storedPath))
        return path;
    return archivePath + QLatin1Char('/') + storedPath;
}

void SetArchivePassword(const QString& archivePath, const QByteArray& password) {
    std::lock_guard guard(passwordLock);
    Passwords()[archivePath] = password;
}

void ForgetArchivePassword(const QString& archivePath) {
    std::lock_guard guard(passwordLock);
    auto it = Passwords().find(archivePath);
    if (it != Passwords().end()) {
        it->fill('\0');
        Passwords().erase(it);
    }
}

QByteArray ArchivePassword(const QString& archivePath) {
    std::lock_guard guard(passwordLock);
    // value() gives an empty array for an archive without an entry and adds none.
    return Passwords().value(archivePath);
}

bool ReadMemberPathBytes(const QString& path, QByteArray& bytes, QString* error) {
    QString archivePath, storedPath, reason;
    if (!SplitMemberPath(path, archivePath, storedPath))
        return false;
    archive::TArchiveFile file(archivePath);
    QByteArray password = ArchivePassword(archivePath);
    file.SetPassword(password);
    // The fill detaches first, so the table's entry keeps its password.
    password.fill('\0');
    if (file.ReadMemberByPath(storedPath, bytes, reason) != archive::TArchiveStatus::Ok) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

bool LoadMemberPath(TImagoIO& io, const QString& path, QString* error,
                    const std::function<void(const QByteArray& bytes)>& beforeDecode) {
    QString archivePath, storedPath;
    if (!SplitMemberPath(path, archivePath, storedPath))
        return false;
    QByteArray bytes;
    if (!ReadMemberPathBytes(path, bytes, error))
        return false;
    // Runs on the calling thread, and only once the read has succeeded.
    if (beforeDecode)
        beforeDecode(bytes);
    if (!DecodeArchiveMember(io, bytes, storedPath)) {
        if (error)
            *error = io.ErrorText();
        return false;
    }
    return true;
}

} // namespace orbipix
