// A folder on another file system than a given path, for the moves and deletes that cross one:
// under /dev/shm when that is another file system, else on a small tmpfs mounted for the test
// (which needs root). The folder goes, and the tmpfs is unmounted, with the object.
#pragma once

#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace orbipix::test {

class TOtherFileSystem {
public:
    explicit TOtherFileSystem(const QString& near) {
        const QString shm = QStringLiteral("/dev/shm");
        if (Differs(shm, near) && QFileInfo(shm).isWritable()) {
            top_ = shm;
        } else if (mountPoint_.isValid() &&
                   ::mount("tmpfs", QFile::encodeName(mountPoint_.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, "size=64m,mode=0700") == 0) {
            mounted_ = true;
            top_ = mountPoint_.path();
        } else {
            problem_ = QStringLiteral("no second file system: /dev/shm is none, and mounting a "
                                      "tmpfs needs root");
            return;
        }
        folder_ = std::make_unique<QTemporaryDir>(top_ + QStringLiteral("/orbipix-XXXXXX"));
        if (!folder_->isValid() || !Differs(folder_->path(), near))
            problem_ = QStringLiteral("no folder on another file system under ") + top_;
    }
    ~TOtherFileSystem() {
        folder_.reset();
        if (mounted_)
            ::umount2(QFile::encodeName(top_).constData(), MNT_DETACH);
    }
    TOtherFileSystem(const TOtherFileSystem&) = delete;
    TOtherFileSystem& operator=(const TOtherFileSystem&) = delete;

    // Empty when there is such a folder; else why not.
    QString Problem() const { return problem_; }
    // The top of that file system (where its trash goes) and the folder in it.
    QString Top() const { return top_; }
    QString Folder() const { return folder_ ? folder_->path() : QString(); }

private:
    static bool Differs(const QString& a, const QString& b) {
        struct stat sa {
        }, sb{};
        return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
               ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev != sb.st_dev;
    }

    QTemporaryDir mountPoint_;
    bool mounted_ = false;
    QString top_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString problem_;
};

} // namespace orbipix::test
