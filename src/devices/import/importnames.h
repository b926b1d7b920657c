// How an imported file's new name and destination folder are formed: the file-name template
// (date tokens, the source name, a run of "#" for the serial), the extension case, the duplicate
// number and the date sub-folder schemes.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "common/systemhelpers.h"
#include "devices/import/mcobject.h"

namespace orbipix {

// Items of the sequence-mode list.
enum TSerialMode : int32_t {
    snFromOne = 0,
    snFromOneEachDay = 1,
    snHighestInFolder = 2,
    snFromSpecified = 3,
    snFromOriginalName = 4,
};

// Items of the extension-case list.
enum TExtCase : int32_t { ecNoChange = 0, ecLower = 1, ecUpper = 2 };

// Items of the sub-folder list.
enum TSubFolderScheme : int32_t {
    sfYearMonth = 0,
    sfYearMonthDate = 1,
    sfYearMonthDay = 2,
    sfYearDate = 3,
    sfMonth = 4,
    sfDate = 5,
    sfSpecified = 6,
    sfNone = 7,
};

// What the import window's controls say about naming.
struct TImportNaming {
    QString Template; // trimmed
    bool Rename = false;
    int32_t ExtCase = ecLower;
    int32_t SerialMode = snHighestInFolder;
    int32_t StartNumber = 1;
    int32_t SubFolderScheme = sfYearDate;
    // Ends in "/"; holds the specified sub-folder when that scheme is chosen.
    QString DestFolder;
};

// The built-in templates, in the order the template box offers them.
QStringList BuiltInImportTemplates();
// The sub-folder list's items and the tips shown beside it ("(No subfolder)" for the last).
QStringList SubFolderSchemeItems();
QString SubFolderSchemeTip(int32_t scheme);

// The new file name without folder. n > 0 appends "_n" before the extension; force applies the
// template even when renaming is off. The result is always one plain name: separators and
// control characters become "_", and "", "." and ".." never come out.
QString BuildTargetName(const TImportNaming& naming, const TMCOject& entry, int32_t n, bool force);
// The destination folder of the entry, ending in "/".
QString BuildTargetFolder(const TImportNaming& naming, const TMCOject& entry);
// The last run of digits of the base name; "0" when it has none and limit is above 0, else
// empty.
QString SerialFromName(const QString& name, int32_t limit);
// The example line under the template: the sample's new name, three blanks and "(Example)".
QString ExampleFilename(const TImportNaming& naming, TDateTime showTime);

// A name from outside (a device, a template) reduced to one file-name component.
QString SafeFileNameComponent(const QString& name);
// A typed sub-folder reduced to a relative path below the destination: "\" and "/" both split,
// empty, "." and ".." components are dropped. Empty when nothing remains.
QString SafeRelativeFolder(const QString& text);
// Whether path lies inside folder (both absolute; compared after lexical normalising).
bool IsPathInsideFolder(const QString& path, const QString& folder);

} // namespace orbipix
