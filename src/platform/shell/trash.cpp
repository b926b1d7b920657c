/*
 * Moves one item to a trash folder by a rename, so the trash must lie on the item's own file
 * system. MoveToTrash takes the item's device number, FindTrash uses it to pick and prepare a
 * folder, and WriteInfo then reserves a free name by creating the info record. Only after that is
 * the item renamed to the reserved name, and the record is removed again if the rename fails.
 */
#include "platform/shell/trash.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/widefiles.h"

namespace orbipix {
namespace {

struct TTrashFolder {
    QByteArray Path;   // the trash folder, holding "files" and "info"
    QByteArray TopDir; // the file system's top folder for a file-system trash, else empty
};

// An existing path passes only if it is itself a folder: lstat does not follow links, so a
// symbolic link to a folder is refused.
bool MakePrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool PrepareTrash(const QByteArray& trash) {
    return MakePrivateFolder(trash) && MakePrivateFolder(trash + "/files") &&
           MakePrivateFolder(trash + "/info");
}

QByteArray ParentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The top folder of the file system that holds path.
QByteArray TopDirOf(const QByteArray& path, dev_t device) {
    // Climbs while the parent is on the same device. With a file system mounted at /mnt/usb,
    // "/mnt/usb/a/b" climbs to "/mnt/usb" and stops there, since /mnt has another device number.
    QByteArray top = path;
    while (top != "/") {
        const QByteArray parent = ParentOf(top);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

bool FindTrash(const QByteArray& item, dev_t device, TTrashFolder& trash) {
    const QByteArray home =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash"));
    struct stat st;
    const QByteArray homeParent = ParentOf(home);
    // The trash itself may not exist yet, so its parent is created and its device compared
    // instead.
    if (QDir().mkpath(QFile::decodeName(homeParent)) && ::stat(homeParent.constData(), &st) == 0 &&
        st.st_dev == device) {
        trash = {home, QByteArray()};
        // A home trash that cannot be prepared ends the search; the file system's own folders are
        // tried only for items on another device.
        return PrepareTrash(home);
    }
    const QByteArray top = TopDirOf(ParentOf(item), device);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::getuid());
    // A shared ".Trash" counts only when it is a sticky folder and not a link.
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        PrepareTrash(shared + "/" + uid)) {
        trash = {shared + "/" + uid, top};
        return true;
    }
    const QByteArray own = base + "/.Trash-" + uid;
    if (PrepareTrash(own)) {
        trash = {own, top};
        return true;
    }
    return false;
}

// Creates the info record under a free name; returns the name taken, empty when none.
QByteArray WriteInfo(const TTrashFolder& trash, const QByteArray& item) {
    QByteArray origin = item;
    // A file-system trash records the path relative to its top folder: "/mnt/usb/a/b.png" under
    // "/mnt/usb" becomes "a/b.png".
    if (!trash.TopDir.isEmpty())
        origin = trash.TopDir == "/" ? item.mid(1) : item.mid(trash.TopDir.size() + 1);
    const QByteArray record =
        "[Trash Info]\nPath=" + origin.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
        "\n";
    const QByteArray name = item.mid(item.lastIndexOf('/') + 1);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = n == 1 ? name : name + "." + QByteArray::number(n);
        const QByteArray info = trash.Path + "/info/" + candidate + ".trashinfo";
        // O_EXCL makes the creation fail if the record exists, so two deletes at once cannot take
        // the same name; "b.png" is followed by "b.png.2", then "b.png.3".
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return QByteArray();
        }
        const bool written = ::write(fd, record.constData(), record.size()) == record.size();
        if (::close(fd) == 0 && written) {
            // A name whose trashed item is still there from an interrupted attempt is not used.
            struct stat st;
            if (::lstat((trash.Path + "/files/" + candidate).constData(), &st) != 0)
                return candidate;
        }
        ::unlink(info.constData());
        if (!written)
            return QByteArray();
    }
    return QByteArray();
}

} // namespace

bool MoveToTrash(const QString& path) {
    // The path is made absolute without resolving links, so a symbolic link is trashed itself and
    // its target stays.
    const QByteArray item = EncodeFileName(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (path.isEmpty() || ::lstat(item.constData(), &st) != 0)
        return false;
    TTrashFolder trash;
    if (!FindTrash(item, st.st_dev, trash))
        return false;
    const QByteArray name = WriteInfo(trash, item);
    if (name.isEmpty())
        return false;
    if (::rename(item.constData(), (trash.Path + "/files/" + name).constData()) == 0)
        return true;
    ::unlink((trash.Path + "/info/" + name + ".trashinfo").constData());
    return false;
}

} // namespace orbipix
