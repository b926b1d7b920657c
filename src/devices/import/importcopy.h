// The work of the "Import Process" window without its controls: shot dates and the date range,
// companion dates, serial numbers, target paths and statuses, the copy run with its duplicate
// question, and the deletion of imported originals. Runs on the user-interface thread; the
// window gives callbacks for questions, progress and cancelling.
#pragma once

#include <cstdint>
#include <functional>

#include <QHash>
#include <QIODevice>
#include <QString>

#include "devices/import/importdevice.h"
#include "devices/import/importnames.h"
#include "devices/import/importsources.h"

namespace orbipix {

// The per-folder numbering of the "highest number in the destination" mode.
class TSerialCache {
public:
    // One more than the highest number at the end of a base name in folder on the first call,
    // one more than the previous answer on each later call for the same folder.
    int64_t Next(const QString& folder);

private:
    QHash<QString, int64_t> next_;
};

// The highest number found at the end of the base names of the files in folder (0 when none).
// Digit runs too long for a number are passed over.
int64_t HighestSerialInFolder(const QString& folder);

// The date a photo was taken, from the metadata of JPEG, HEIF, TIFF and raw files; 0 when the
// file has none.
TDateTime ReadDateTaken(const QString& path);

// Reads the dates taken of card files (JPEG EXIF, TIFF-structured files and raws). With a
// range, entries outside it are removed afterwards. afterEach runs before each entry and may
// stop the reading by returning false.
void ReadShotDates(TImportEntries& entries, bool rangeOn, TDateTime rangeFrom, TDateTime rangeTo,
                   const std::function<bool(int index)>& beforeEach = {});
// Neighbours (in name order) with the same base name and dates at most a day apart share the
// first one's date.
void ApplyCompanionDates(TImportEntries& entries);
// Serial numbers by the naming's mode, in list order.
void AssignSerials(TImportEntries& entries, const TImportNaming& naming, TSerialCache& cache);
// Destination and status of each entry; with skipImported, entries already imported are
// removed.
void ComputeStatuses(TImportEntries& entries, const TImportNaming& naming, int32_t sourceKind,
                     bool skipImported);

// Copies a file under a temporary name in the target's folder and renames it into place once
// its size matches the source's; the target is never touched before the copy is complete. A
// target that exists is replaced only with replace set. progress (may be empty) gets 0..100.
bool CopyFileForImport(const QString& source, const QString& target, bool replace,
                       const std::function<void(int)>& progress, QString* error = nullptr);
// The same for a device object: complete only when the written size equals expectedSize, or,
// with an unknown size (0), when something was written.
bool CopyDeviceObjectForImport(TImportDevice& device, const QString& objectId, int64_t expectedSize,
                               const QString& target, bool replace,
                               const std::function<void(int)>& progress);
// Whether two files have the same bytes (and are not empty).
bool FilesIdentical(const QString& a, const QString& b);

// Answers of the duplicate question.
enum TDuplicateAnswer : int32_t { daCancel = 0, daNumber = 1, daReplace = 2, daSkip = 3 };

struct TImportCounters {
    int32_t Imported = 0;
    int32_t Replaced = 0;
    int32_t Skipped = 0;
    int32_t Failed = 0;
    int32_t Deleted = 0;
    int64_t BytesTransferred = 0;
    int64_t BytesPlanned = 0;
    QString FirstImportedFile;
    QString CurrentDestFolder;
};

// How a copy run ended.
enum TCopyRunResult { crDone, crCancelled, crFolderFailed, crDeviceFailed };

struct TCopyRunHooks {
    // The duplicate answer for an incoming entry whose target exists (asked once per run by the
    // caller, which remembers the answer).
    std::function<int32_t(const TMCOject& entry, const QString& existing)> AskDuplicate;
    // Runs before each entry; false stops the run (a cancel request).
    std::function<bool(int index)> BeforeEach;
    // The file being copied, its target and the percentage within it.
    std::function<void(const TMCOject& entry, const QString& target)> FileStarting;
    std::function<void(int percent)> FileProgress;
    // After each entry with its new status.
    std::function<void(int index)> FileDone;
    // Whether the viewer opens files of this upper-case extension.
    std::function<bool(const QString& upperExt)> IsViewable;
    // Device sources only.
    TImportDevice* Device = nullptr;
};

// Copies every entry in list order. folderOut receives the folder that could not be created.
TCopyRunResult RunImportCopy(TImportEntries& entries, const TImportNaming& naming,
                             int32_t sourceKind, TImportCounters& counters,
                             const TCopyRunHooks& hooks, QString* failedFolder = nullptr);

// Deletes the originals of the imported entries (from the last to the first) and removes their
// entries. A card original goes only when its copy exists with the same bytes; a device object
// only when it was copied in this run with its full size. removed(index) runs for each removed
// entry before it goes.
int32_t DeleteImportedOriginals(TImportEntries& entries, int32_t sourceKind, TImportDevice* device,
                                const std::function<void(int index)>& removed = {});

} // namespace orbipix
