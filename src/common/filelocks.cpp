/*
 * Tests for a lock by trying to open the file and closing the handle at once, so an answer holds
 * only for that moment. The waiting functions repeat this test, sleeping between rounds, and
 * return nothing: a caller cannot tell a freed file from one still held after the last round.
 */
#include "common/filelocks.h"

#include <unistd.h>

#include "common/widefiles.h"

namespace orbipix {
namespace {

constexpr int kWaitRounds = 8;
constexpr int kWaitMilliseconds = 1000;

} // namespace

void DeleteFilesInFolder(const QString& folder) {
    if (!IsExistingFolder(folder))
        return;
    const QString base = AddTrailingBackslash(folder);
    TSearchRecW rec;
    for (int r = LongFindFirst(base + QStringLiteral("*.*"), faDirectory | faArchive, rec); r == 0;
         r = LongFindNext(rec)) {
        // The search mask also names folders, so those are skipped by attribute.
        if (!(rec.Attr & faDirectory))
            LongDeleteFile(base + rec.Name);
    }
    LongFindClose(rec);
}

namespace {

bool IsFileLocked(const QString& path, uint16_t mode) {
    if (path.trimmed().isEmpty())
        return false;
    const int handle = LongFileOpen(path, mode);
    if (handle >= 0) {
        ::close(handle);
        return false;
    }
    // A failed open counts as a lock only if the file exists; a missing file is not locked.
    return IsExistingFile(path);
}

} // namespace

bool IsFileLockedForRead(const QString& path) {
    return IsFileLocked(path, fmOpenRead | fmShareDenyWrite);
}

bool IsFileLockedExclusive(const QString& path) {
    return IsFileLocked(path, fmOpenRead | fmShareExclusive);
}

void WaitWhileFileLockedForRead(const QString& path, bool onlyWhenExisting,
                                const TSleepFunction& sleep) {
    if ((onlyWhenExisting && !IsExistingFile(path)) || path.contains(QLatin1Char('?')))
        return;
    for (int round = 0; round < kWaitRounds; ++round) {
        // Looks for the file again, as it may have been deleted since the open failed.
        if (!IsFileLockedForRead(path) || !IsExistingFile(path))
            return;
        sleep(kWaitMilliseconds);
    }
}

void WaitWhileFileLocked(const QString& path, const TSleepFunction& sleep) {
    if (!IsExistingFile(path) || path.contains(QLatin1Char('?')))
        return;
    for (int round = 0; round < kWaitRounds; ++round) {
        if (!IsFileLockedExclusive(path))
            return;
        sleep(kWaitMilliseconds);
    }
}

} // namespace orbipix
