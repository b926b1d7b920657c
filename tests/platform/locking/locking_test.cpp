/*
 * Checks that lock objects sharing a name and a folder exclude each other even within one process,
 * and that a lock file left by a dead process can be taken over.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/locking/locking.h"

namespace orbipix {
namespace {

TEST(TNamedLock, OneHolderAtATime) {
    QTemporaryDir folder;
    TNamedLock a(QStringLiteral("QNOrbipix_Lock1Viewer"), folder.path());
    auto b = std::make_unique<TNamedLock>(QStringLiteral("QNOrbipix_Lock1Viewer"), folder.path());
    TNamedLock other(QStringLiteral("OtherLock"), folder.path());
    ASSERT_TRUE(a.TryAcquire());
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_FALSE(b->TryAcquire());
    EXPECT_TRUE(other.TryAcquire());
    a.Release();
    EXPECT_TRUE(b->TryAcquire());
    EXPECT_FALSE(a.TryAcquire());
    // b is destroyed while it holds the lock, without a Release.
    b.reset();
    EXPECT_TRUE(a.TryAcquire());
}

TEST(TNamedLock, ADeadHoldersLockIsTakenOver) {
    QTemporaryDir folder;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Waiting reaps the child, so its pid no longer names a process, not even a zombie, when the
    // file below claims it as holder.
    waitpid(child, nullptr, 0);
    QFile stale(folder.filePath(QStringLiteral("QNOrbipix_Lock1Viewer")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(child) + "\norbipix\n" + QSysInfo::machineHostName().toUtf8() +
                "\n");
    stale.close();
    TNamedLock lock(QStringLiteral("QNOrbipix_Lock1Viewer"), folder.path());
    EXPECT_TRUE(lock.TryAcquire());
}

} // namespace
} // namespace orbipix
