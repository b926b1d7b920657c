// Emptying a folder of files, and short waits for files that another program still holds.
#pragma once

#include <QString>

#include "common/waits.h"

namespace orbipix {

// Deletes every plain file directly in the folder (not hidden ones, not sub-folders); files
// that cannot be deleted stay.
void DeleteFilesInFolder(const QString& folder);

// Whether an existing file cannot be opened for reading while others may read it
// (ForRead), or with nothing shared (Exclusive).
bool IsFileLockedForRead(const QString& path);
bool IsFileLockedExclusive(const QString& path);
// Up to 8 rounds of one second while the file stays locked; paths with "?" are never waited
// for.
void WaitWhileFileLockedForRead(const QString& path, bool onlyWhenExisting,
                                const TSleepFunction& sleep = SleepMilliseconds);
void WaitWhileFileLocked(const QString& path, const TSleepFunction& sleep = SleepMilliseconds);

} // namespace orbipix
