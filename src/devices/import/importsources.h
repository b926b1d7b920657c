// The source side of an import: which extensions count as photos and videos, the file filter,
// the folder listing into entries, the two orders of entries and the removable cards that hold
// a "DCIM" folder.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

#include "devices/import/mcobject.h"

namespace orbipix {

enum TImportFilterMode { fmNoFilter, fmAllFiles, fmListFilter };

// Upper-case extensions with their dot.
struct TImportTypeLists {
    TImportFilterMode Mode = fmNoFilter;
    QStringList IncludeExts;
    QSet<QString> Include;
    QSet<QString> Exclude;
};

// The built-in lists; modern says whether HEIC and AVIF pictures can be decoded.
QStringList BuiltInWantedExtensions(bool modern);
QStringList BuiltInExcludedExtensions(bool modern);

TImportTypeLists BuildTypeLists(bool useFilter, const QString& filterText, bool modern);
// Whether a file with this extension (any case, dot included) is taken.
bool TakesExtension(const TImportTypeLists& lists, const QString& ext);
// The test for a portable device's object: without a filter, objects outside DCIM need a wanted
// extension.
bool TakesDeviceObject(const TImportTypeLists& lists, const QString& ext, bool underDcim);

using TImportEntries = std::vector<std::unique_ptr<TMCOject>>;

// Lists folder and its sub-folders into entries (files of folders holding a wanted file that
// the lists take). Folder links that lead back into the tree are passed over. afterFile runs
// after each entry and may ask to stop by returning false; the answer is whether the listing
// ran to its end.
bool ScanFolder(const QString& folder, const TImportTypeLists& lists, bool showHidden,
                TImportEntries& entries, const std::function<bool()>& afterFile = {});
bool FolderHasWantedFiles(const QString& folder, const TImportTypeLists& lists, bool showHidden);

// Upper-cased sources in numbers-aware order.
int CompareEntriesByName(const TMCOject& a, const TMCOject& b);
// Earlier date first, then by name.
int CompareEntriesByDate(const TMCOject& a, const TMCOject& b);
void SortEntriesByName(TImportEntries& entries);
void SortEntriesByDate(TImportEntries& entries);

// A mounted volume as the source list sees it.
struct TImportVolume {
    QString DisplayName; // label, else the device name
    QString Root;        // mount point, ending in "/"
    bool Removable = false;
};

// One offered source: its display text and its path (empty for "( Not Found )").
struct TImportSource {
    QString DisplayText;
    QString Path;
};

// The mounted volumes of the system, with the removable flag read from /sys.
std::vector<TImportVolume> MountedVolumes();
// The removable volumes holding a "DCIM" folder: "LABEL - /media/u/LABEL/DCIM/" and the DCIM
// folder.
std::vector<TImportSource> RemovableDcimSources(const std::vector<TImportVolume>& volumes);

} // namespace orbipix
