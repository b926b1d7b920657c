/*
 * Carries a list of import entries from shot dates to finished copies, with the entries themselves
 * as the shared state between steps. Dates have to be settled first, because folders, names and
 * shared serials all derive from them; serials come next, because the target name contains them.
 * ComputeStatuses and RunImportCopy each build the target path anew from the naming, so changing
 * the naming in between sends files elsewhere than the status check looked.
 * DeleteImportedOriginals then relies on the Status, Copied and Destination values left by the
 * earlier steps.
 */
#include "devices/import/importcopy.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "imaging/exif/exifvalues.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

namespace {

// Bounds the memory used per read, both when copying and when comparing two files.
constexpr int64_t kChunk = 1024 * 1024;
// Longer digit runs do not fit a 64-bit number; such names (hashes, long stamps) carry no
// serial.
constexpr int kMaxSerialDigits = 18;

// Gives different spellings of a folder one cache key: "/photos//2024/" and "/photos/2024" both
// clean to the same path. Without it each spelling would start its own count and hand out the same
// serials twice.
QString FolderKey(const QString& folder) {
    return AddTrailingBackslash(QDir::cleanPath(folder));
}

// Returns -1 for a missing path or a directory, which keeps "no file" apart from an empty file of
// size 0. Callers test for a negative value or clamp it to 0.
int64_t FileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

// A new file with an unguessable name in folder, created exclusively.
int CreateTemporaryIn(const QString& folder, QString& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64();
        path = AddTrailingBackslash(folder) + QStringLiteral(".import-") +
               QString::number(random, 16) + QStringLiteral(".part");
        // O_EXCL makes the call fail if the name is taken, so no existing file is ever opened and
        // overwritten. The folder is the target's own, which lets PlaceFile link or rename without
        // moving data between file systems.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision is worth another random name. Other errors, such as a missing
        // folder or no permission, would repeat, so they return -1 at once with errno left for the
        // caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Loops because write may accept fewer bytes than asked: of 1000 bytes, 600 may go out first, and
// the next round then sends the remaining 400 from the advanced pointer. An interrupted call is
// simply repeated.
bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Moves the finished temporary file to target; without replace an existing target wins.
bool PlaceFile(const QString& temporary, const QString& target, bool replace) {
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    if (!replace) {
        // link refuses an existing target in one atomic step, so a file that appeared after the
        // caller's own check is not overwritten. On success both names point to the same data, and
        // only the temporary one is dropped.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        // File systems without hard links: test, then rename.
        if (errno == EEXIST || QFileInfo::exists(target))
            return false;
    }
    // rename swaps the new file in for an existing target in one step, so a reader sees either the
    // old file or the complete new one.
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

int64_t HighestSerialInFolder(const QString& folder) {
    int64_t highest = 0;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The positive second argument makes a name without digits count as "0", which leaves the
        // highest value unchanged. For "IMG_0042.JPG" the digits are "0042" and the value compared
        // is 42.
        const QString digits = SerialFromName(name, 15);
        if (digits.size() > kMaxSerialDigits)
            continue;
        highest = std::max<int64_t>(highest, digits.toLongLong());
    }
    return highest;
}

// Scans the folder once per key and counts in memory from then on. With 41 as the highest number
// on disk the answers are 42, 43, 44, even though none of those files exists yet. Files added to
// the folder by others after the first call are not noticed.
int64_t TSerialCache::Next(const QString& folder) {
    const QString key = FolderKey(folder);
    auto found = next_.find(key);
    if (found == next_.end())
        return next_[key] = HighestSerialInFolder(folder) + 1;
    return ++found.value();
}

// Chooses the metadata reader by extension alone, without regard to letter case. Other file types
// return 0 unopened, and ReadShotDates takes that to mean that the entry keeps the date it has.
TDateTime ReadDateTaken(const QString& path) {
    const QString ext = ExtractExtW(path).toUpper();
    if (ext == u".JPG" || ext == u".JPEG" || ext == u".JFIF")
        return ExifDateTaken(path);
    if (ext == u".HEIC" || ext == u".HEIF" || ext == u".HIF" || ext == u".TIF" || ext == u".TIFF" ||
        IsCameraRawExtension(ext))
        return GetDateTaken(path);
    return 0;
}

// Entries without a date taken keep their earlier date, and that date is then held against the
// range, both ends included. Nothing is removed during the loop, so the index given to beforeEach
// matches the list throughout. After an early stop the entries not reached stay in the list with
// their old dates.
void ReadShotDates(TImportEntries& entries, bool rangeOn, TDateTime rangeFrom, TDateTime rangeTo,
                   const std::function<bool(int)>& beforeEach) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (beforeEach && !beforeEach(int(i)))
            break;
        TMCOject& entry = *entries[i];
        const TDateTime taken = ReadDateTaken(entry.Source);
        if (taken > 0)
            entry.Date = taken;
        // An empty Source serves as the removal mark for the pass below, so with a range on, an
        // entry that arrives with an empty Source is removed as well.
        if (rangeOn && (entry.Date < rangeFrom || entry.Date > rangeTo))
            entry.Source.clear();
    }
    if (rangeOn) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto& e) { return e->Source.isEmpty(); }),
                      entries.end());
    }
}

// AssignSerials shares a number only between equal dates, so a raw file and its JPEG get one
// serial only if this runs first. Each comparison uses the date the previous entry has just
// received: with dates 10.0, 10.8 and 11.2 under one name, the second becomes 10.0 and the third,
// now 1.2 days away, keeps its own.
void ApplyCompanionDates(TImportEntries& entries) {
    for (size_t i = 1; i < entries.size(); ++i) {
        const TMCOject& first = *entries[i - 1];
        TMCOject& second = *entries[i];
        if (first.SourceNoExt.compare(second.SourceNoExt, Qt::CaseInsensitive) == 0 &&
            first.Source.compare(second.Source, Qt::CaseInsensitive) != 0 &&
            std::abs(first.Date - second.Date) <= 1.0) {
            second.Date = first.Date;
            second.DateText = first.DateText;
        }
    }
}

// Looks only at the direct predecessor, so files that belong together must be neighbours in the
// list. With a specified start of 5, the entries A.CR2, A.JPG (same date) and B.JPG get 5, 5 and
// 6.
void AssignSerials(TImportEntries& entries, const TImportNaming& naming, TSerialCache& cache) {
    if (entries.empty())
        return;
    const int32_t mode = naming.SerialMode;
    int64_t running =
        (mode == snFromSpecified || mode == snFromOriginalName) ? int64_t(naming.StartNumber) : 1;
    // In the original-name mode the digits come from the file itself, and the running number,
    // though still counted, is not used. The 0 keeps the serial empty when a name has no digits.
    auto serialOf = [&](const TMCOject& entry) {
        return mode == snFromOriginalName ? SerialFromName(entry.SourceNoExt, 0)
                                          : QString::number(running);
    };
    // The first entry has no predecessor, so its number is drawn here before the loop. Drawing it
    // again inside the loop would leave a gap.
    if (mode == snHighestInFolder)
        running = cache.Next(BuildTargetFolder(naming, *entries.front()));
    entries.front()->Serial = serialOf(*entries.front());
    for (size_t i = 1; i < entries.size(); ++i) {
        const TMCOject& previous = *entries[i - 1];
        TMCOject& entry = *entries[i];
        // A companion takes its predecessor's serial without advancing the counter or the folder
        // cache, so sharing leaves no hole in the numbering.
        if (entry.Date == previous.Date &&
            entry.SourceNoExt.compare(previous.SourceNoExt, Qt::CaseInsensitive) == 0) {
            entry.Serial = previous.Serial;
            continue;
        }
        // Numbers restart whenever the calendar day differs from the previous entry's: 1 May, 1
        // May, 2 May gives 1, 2, 1. A day that returns later in the list starts at 1 again, so
        // entries need to be in date order.
        if (mode == snFromOneEachDay) {
            const QString format = QStringLiteral("yyyy-mm-dd");
            running = FormatDateTimeW(format, entry.Date) != FormatDateTimeW(format, previous.Date)
                          ? 1
                          : running + 1;
        } else if (mode == snHighestInFolder) {
            // Each target folder has its own sequence, so entries that alternate between two month
            // folders advance two separate counts.
            running = cache.Next(BuildTargetFolder(naming, entry));
        } else {
            ++running;
        }
        entry.Serial = serialOf(entry);
    }
}

// Size is the only evidence used here: a file of equal size at the destination counts as already
// imported, whatever its bytes. For folder sources the size is read afresh from disk, and a source
// that has vanished stays isNew with size 0.
void ComputeStatuses(TImportEntries& entries, const TImportNaming& naming, int32_t sourceKind,
                     bool skipImported) {
    for (auto& item : entries) {
        TMCOject& entry = *item;
        entry.Destination =
            BuildTargetFolder(naming, entry) + BuildTargetName(naming, entry, 0, false);
        entry.Status = isNew;
        if (sourceKind == skFolder) {
            entry.Size = std::max<int64_t>(0, FileSize(entry.Source));
            entry.DateText =
                FormatDateTimeW(QStringLiteral("yyyy-mm-dd hh:nn:ss"), entry.Date).toLatin1();
            if (!QFileInfo(entry.Source).isFile())
                continue;
        }
        const int64_t existing = FileSize(entry.Destination);
        if (existing < 0)
            continue;
        if (existing == entry.Size) {
            entry.Status = isAlreadyImported;
            continue;
        }
        entry.Status = isDiffSize;
        if (!skipImported)
            continue;
        const QString folder = ExtractPathW(entry.Destination);
        const QString name = ExtractNameW(entry.Destination);
        const QString base = ExtractNameNoExtW(name);
        const QString ext = ExtractExtW(name);
        // An earlier import may have stored this file under a numbered name. If IMG_1.JPG holds
        // 400 bytes and the source 500, a 500-byte IMG_1_2.JPG marks the entry as imported.
        // RunImportCopy numbers from 2 without gaps, so the first missing number ends the search.
        for (int n = 2; n <= 9; ++n) {
            const int64_t twin = FileSize(folder + base + u'_' + QString::number(n) + ext);
            if (twin < 0)
                break;
            if (twin == entry.Size) {
                entry.Status = isAlreadyImported;
                break;
            }
        }
    }
    if (skipImported) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto& e) { return e->Status == isAlreadyImported; }),
                      entries.end());
    }
}

// An empty source is copied as an empty file and succeeds, since all the sizes agree at 0. On
// failure the temporary file is removed and error, if given, receives the reason.
bool CopyFileForImport(const QString& source, const QString& target, bool replace,
                       const std::function<void(int)>& progress, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    const int64_t total = in.size();
    QString temporary;
    const int fd = CreateTemporaryIn(ExtractPathW(target), temporary);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    // At least one byte is reserved, because reading into an empty buffer would return 0 and look
    // like the end of the file.
    QByteArray buffer(int(std::min<int64_t>(kChunk, std::max<int64_t>(total, 1))),
                      Qt::Uninitialized);
    int64_t copied = 0;
    bool ok = true;
    while (ok) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ok = WriteAll(fd, buffer.constData(), got);
        copied += got;
        // The test for total avoids a division by zero, and the cap at 100 covers a source that
        // grows while it is being read.
        if (progress && total > 0)
            progress(int(std::min<int64_t>(100, copied * 100 / total)));
    }
    // The copy keeps the original's last-write time, as a file manager's copy does.
    struct stat sourceStat {};
    // Times are set after the last write, since a later write would move the modification time
    // again. A failure here does not fail the copy.
    if (ok && ::fstat(in.handle(), &sourceStat) == 0) {
        const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
        ::futimens(fd, times);
    }
    // Data is forced to disk before PlaceFile gives it the final name, so a crash is less likely
    // to leave that name on an incomplete file. The close below stands left of the && so that it
    // also runs after a failure and the descriptor is not leaked.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // A source that changed size while it was read is no complete copy.
    if (!ok || copied != total || FileSize(temporary) != FileSize(source)) {
        ::unlink(temporaryName.constData());
        return fail(QStringLiteral("incomplete copy"));
    }
    if (!PlaceFile(temporary, target, replace)) {
        ::unlink(temporaryName.constData());
        return fail(QStringLiteral("the target could not be written"));
    }
    return true;
}

bool CopyDeviceObjectForImport(TImportDevice& device, const QString& objectId, int64_t expectedSize,
                               const QString& target, bool replace,
                               const std::function<void(int)>& progress) {
    QString temporary;
    const int fd = CreateTemporaryIn(ExtractPathW(target), temporary);
    if (fd < 0)
        return false;
    bool ok = false;
    {
        QFile out;
        // DontCloseHandle keeps fd open when the QFile goes out of scope, because fsync and close
        // still need it. The flush has to come first, as fsync does not reach bytes still held in
        // QFile's own buffer.
        if (out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            ok = device.CopyObjectToFile(objectId, out, expectedSize, progress);
            ok = out.flush() && ok;
        }
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    const int64_t written = FileSize(temporary);
    ok = ok && (expectedSize > 0 ? written == expectedSize : written > 0);
    if (ok)
        ok = PlaceFile(temporary, target, replace);
    // One exit covers each failure, including a target name taken in the meantime, so no temporary
    // file stays behind.
    if (!ok)
        ::unlink(QFile::encodeName(temporary).constData());
    return ok;
}

// Comparing the sizes first spares reading files that cannot match. Empty files count as
// different, which keeps DeleteImportedOriginals from removing an empty original. A failed read
// gives an empty block and also ends in false.
bool FilesIdentical(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    if (first.size() != second.size() || first.size() == 0)
        return false;
    while (!first.atEnd()) {
        const QByteArray x = first.read(kChunk);
        const QByteArray y = second.read(kChunk);
        if (x.isEmpty() || x != y)
            return false;
    }
    return second.atEnd();
}

// Entries are handled one at a time, and a cancel or folder failure leaves the remaining ones
// untouched while finished ones keep their results. A single failed copy is only counted, and the
// run goes on.
TCopyRunResult RunImportCopy(TImportEntries& entries, const TImportNaming& naming,
                             int32_t sourceKind, TImportCounters& counters,
                             const TCopyRunHooks& hooks, QString* failedFolder) {
    if (entries.empty())
        return crDone;
    TImportDevice* device = sourceKind == skPortableDevice ? hooks.Device : nullptr;
    if (sourceKind == skPortableDevice && (!device || !device->OpenContent()))
        return crDeviceFailed;
    // Closes the device on every return below. It is built after OpenContent has succeeded, so a
    // failed opening is not followed by a close.
    struct Closer {
        TImportDevice* device;
        ~Closer() {
            if (device)
                device->CloseContent();
        }
    } closer{device};

    constexpr int64_t kProgressAbove = 20480000;
    const QString destRoot = AddTrailingBackslash(naming.DestFolder);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (hooks.BeforeEach && !hooks.BeforeEach(int(i)))
            return crCancelled;
        TMCOject& entry = *entries[i];
        const QString folder = BuildTargetFolder(naming, entry);
        // The result of mkpath is not used; the test that follows decides, so a folder created by
        // someone else in the meantime is fine.
        if (!QFileInfo(folder).isDir())
            QDir().mkpath(folder);
        if (!QFileInfo(folder).isDir()) {
            if (failedFolder)
                *failedFolder = folder;
            return crFolderFailed;
        }
        counters.CurrentDestFolder = folder;
        QString target = folder + BuildTargetName(naming, entry, 0, false);
        // The hook receives the plain target, before a duplicate answer can change it to a
        // numbered one.
        if (hooks.FileStarting)
            hooks.FileStarting(entry, target);
        bool replacing = false;
        bool skip = false;
        // Copies are placed as the run goes, so a file written by an earlier entry of this run
        // counts as a duplicate too. Without an AskDuplicate hook the entry is skipped.
        if (QFileInfo::exists(target)) {
            const int32_t answer = hooks.AskDuplicate ? hooks.AskDuplicate(entry, target) : daSkip;
            if (answer == daCancel)
                return crCancelled;
            if (answer == daNumber) {
                // Every existing name takes one step, so the search ends.
                for (int32_t n = 2;; ++n) {
                    // IMG_1.JPG becomes IMG_1_2.JPG, then IMG_1_3.JPG, until a name is free.
                    // Replacing stays off, so if that name is taken before the copy is placed, the
                    // entry fails rather than overwriting.
                    target = folder + BuildTargetName(naming, entry, n, false);
                    if (!QFileInfo::exists(target))
                        break;
                }
            } else if (answer == daReplace) {
                replacing = true;
            } else {
                skip = true;
            }
        }
        if (skip) {
            ++counters.Skipped;
            entry.Status = isSkipped;
        } else {
            entry.Destination = target;
            // Small files copy without a progress text.
            const int64_t size = sourceKind == skFolder ? FileSize(entry.Source) : entry.Size;
            const auto progress =
                size > kProgressAbove ? hooks.FileProgress : std::function<void(int)>();
            bool good = false;
            // A target that does not lie below the destination folder is not written, and the
            // entry counts as failed.
            if (!IsPathInsideFolder(target, destRoot))
                good = false;
            else if (sourceKind == skFolder)
                good = CopyFileForImport(entry.Source, target, replacing, progress);
            else if (device)
                good = CopyDeviceObjectForImport(*device, entry.ObjectID, entry.Size, target,
                                                 replacing, progress);
            entry.Copied = good;
            if (good) {
                const int64_t size = std::max<int64_t>(0, FileSize(target));
                counters.BytesTransferred += size;
                // Corrects a planned total that already includes entry.Size. With 1000 bytes
                // expected and 1200 written it grows by 200; with an unknown size of 0 it grows by
                // the full 1200.
                counters.BytesPlanned += entry.Size > 0 ? size - entry.Size : size;
                ++counters.Imported;
                const QString ext = ExtractExtW(target).toUpper();
                if (counters.FirstImportedFile.isEmpty() && hooks.IsViewable &&
                    hooks.IsViewable(ext))
                    counters.FirstImportedFile = target;
                if (replacing)
                    ++counters.Replaced;
                entry.Status = replacing ? isReplaced : isImported;
                // Folder copies already carry the source's time from CopyFileForImport; device
                // copies get the entry's date here.
                if (sourceKind != skFolder)
                    SetFileModifiedTime(target, entry.Date);
            } else {
                ++counters.Failed;
                entry.Status = isFailed;
            }
        }
        if (hooks.FileDone)
            hooks.FileDone(int(i));
    }
    return crDone;
}

// Works backwards so that erasing an entry does not shift the ones still to be visited. If a
// device cannot be opened, no entry qualifies and the result is 0.
int32_t DeleteImportedOriginals(TImportEntries& entries, int32_t sourceKind, TImportDevice* device,
                                const std::function<void(int)>& removed) {
    int32_t deleted = 0;
    const bool deviceOpened = sourceKind == skPortableDevice && device && device->OpenContent();
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        TMCOject& entry = *entries[size_t(i)];
        if (!CountsAsImported(entry.Status))
            continue;
        bool gone = false;
        if (sourceKind == skFolder) {
            // The imported status may rest on equal size alone, so the bytes are compared before
            // the original goes.
            if (FilesIdentical(entry.Source, entry.Destination)) {
                QFile::remove(entry.Source);
                gone = !QFileInfo::exists(entry.Source);
            }
        } else if (deviceOpened) {
            // A device object is only known to be safe when this run copied it whole.
            gone = entry.Copied && entry.Status != isAlreadyImported && entry.Size > 0 &&
                   FileSize(entry.Destination) == entry.Size &&
                   device->DeleteObject(entry.ObjectID);
        }
        // Only originals that are really gone leave the list. The callback comes before the erase,
        // while index i still refers to this entry.
        if (gone) {
            ++deleted;
            if (removed)
                removed(i);
            entries.erase(entries.begin() + i);
        }
    }
    if (deviceOpened)
        device->CloseContent();
    return deleted;
}

} // namespace orbipix
