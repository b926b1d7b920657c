/*
 * Decides which files an import takes, collects them as entries and finds cards to import from.
 * BuildTypeLists turns the user's filter into a mode and extension sets, which TakesExtension,
 * TakesDeviceObject and FolderHasWantedFiles then consult. ScanFolder walks a folder tree depth
 * first and appends an entry for each accepted file; the Sort functions put these in order
 * afterwards. Separately, MountedVolumes describes the mounted file systems, and
 * RemovableDcimSources narrows that list to removable ones with a DCIM folder.
 */
#include "devices/import/importsources.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

namespace {

QStringList Words(const char* text) {
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

QStringList BuiltInWantedExtensions(bool modern) {
    QStringList list = Words(".JPG .JPE .JPEG .BMP .GIF .WEBP .TIF .TIFF .CUR .ICO .PNG .PCX .JP2 "
                             ".J2K .TGA .PPM .WMF .EMF .PSD .EPS .JFIF .FAX");
    if (modern)
        list << Words(".HEIC .HEIF .HIF .AVIF");
    for (const QString& raw : CameraRawExtensions())
        list << raw;
    list << Words(".AVI .MPEG .MPG .WMV .MOV .MP4 .MTS .MKV .M4V .M2TS .TS .ASF .WEBM");
    list << Words(".THM");
    return list;
}

QStringList BuiltInExcludedExtensions(bool modern) {
    QStringList list;
    if (!modern)
        list << Words(".WEBP .HEIF .HIF .HEVC .HEIC .AVIF");
    list << Words(".NULL .SCREEN .THUMB .TMP .AAE .INI .TXT .DAT .EXE .HTM .HTML .DLL .INFO .BAT "
                  ".LNK .ZIP .RAR .7Z .TAR");
    return list;
}

// Works by turning separators into line breaks, so the order of the replacements matters little to
// the user's spelling. "*.jpg; *.png" becomes "JPG" and "PNG" among blank lines and ends as ".JPG"
// and ".PNG". A dot also separates: "*.tar.gz" yields ".TAR" and ".GZ".
TImportTypeLists BuildTypeLists(bool useFilter, const QString& filterText, bool modern) {
    TImportTypeLists lists;
    const QString trimmed = filterText.trimmed();
    if (!useFilter || trimmed.isEmpty())
        lists.Mode = fmNoFilter;
    else if (trimmed == u"*.*")
        lists.Mode = fmAllFiles;
    else
        lists.Mode = fmListFilter;

    if (lists.Mode == fmListFilter) {
        QString text = trimmed;
        text.replace(u';', u'+');
        text.remove(u'*');
        text.replace(u',', u'+');
        text.remove(u' ');
        text.replace(u'.', u'\n');
        text.replace(u'+', u'\n');
        text = text.toUpper();
        for (const QString& line : text.split(u'\n')) {
            if (line.trimmed().isEmpty())
                continue;
            lists.IncludeExts << (line.contains(u'.') ? line : u'.' + line);
        }
    }
    // Reached without a filter, with "*.*", and with a filter such as "*" that names no extension.
    // In that last case the mode stays fmListFilter, so just the built-in wanted extensions pass
    // and Exclude is left empty.
    if (lists.IncludeExts.isEmpty()) {
        lists.IncludeExts = BuiltInWantedExtensions(modern);
        if (lists.Mode != fmListFilter) {
            for (const QString& ext : BuiltInExcludedExtensions(modern))
                lists.Exclude.insert(ext);
        }
    }
    for (const QString& ext : lists.IncludeExts)
        lists.Include.insert(ext);
    return lists;
}

bool TakesExtension(const TImportTypeLists& lists, const QString& ext) {
    const QString upper = ext.toUpper();
    switch (lists.Mode) {
    case fmAllFiles:
        return true;
    case fmListFilter:
        return lists.Include.contains(upper);
    case fmNoFilter:
        break;
    }
    // Without a filter this is a deny list: an unknown extension passes if it is not excluded and
    // has at most six characters with its dot. ".XYZ" passes, ".TORRENT" does not.
    return !lists.Exclude.contains(upper) && !upper.isEmpty() && upper != u"." && upper.size() < 7;
}

bool TakesDeviceObject(const TImportTypeLists& lists, const QString& ext, bool underDcim) {
    if (lists.Mode != fmNoFilter)
        return TakesExtension(lists, ext);
    if (!TakesExtension(lists, ext))
        return false;
    // Under DCIM the deny list alone decides; elsewhere on the device an unknown extension is not
    // enough and it must be a wanted one.
    return underDcim || lists.Include.contains(ext.toUpper());
}

namespace {

QDir::Filters ListingFilters(bool showHidden) {
    // On Unix, System also lists sockets, pipes, device files and broken links, so callers must
    // still check what an item is.
    QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System;
    if (showHidden)
        filters |= QDir::Hidden;
    return filters;
}

// Recursive part of ScanFolder. False means that afterFile asked to stop, and it is handed up
// through every level at once; a folder that does not exist counts as finished.
bool ScanInto(const QString& folder, const TImportTypeLists& lists, bool showHidden,
              TImportEntries& entries, const std::function<bool()>& afterFile,
              QSet<QString>& visited) {
    // Canonical paths have their links resolved, so a folder reached by two routes is listed once
    // and a link to a parent cannot recurse for ever.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return true;
    visited.insert(canonical);
    // Decided once per folder. One .JPG lets an unknown "a.xyz" beside it in as well when there is
    // no filter; with no wanted file the folder gives no entries, but its sub-folders are still
    // walked.
    const bool wanted = FolderHasWantedFiles(folder, lists, showHidden);
    const QFileInfoList items = QDir(folder).entryInfoList(ListingFilters(showHidden), QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            if (!ScanInto(AddTrailingBackslash(item.filePath()), lists, showHidden, entries,
                          afterFile, visited))
                return false;
            continue;
        }
        if (!wanted || !item.isFile() || !TakesExtension(lists, ExtractExtW(item.fileName())))
            continue;
        auto entry = std::make_unique<TMCOject>();
        entry->Source = item.filePath();
        entry->SourceNoExt = ExtractPathW(entry->Source) + ExtractNameNoExtW(item.fileName());
        entry->Date = GetFileModifiedTime(entry->Source);
        // Added before the callback runs, so afterFile already sees the new entry and the entry
        // stays in the list if the scan stops there.
        entries.push_back(std::move(entry));
        if (afterFile && !afterFile())
            return false;
    }
    return true;
}

} // namespace

// Looks at the folder's own files, not those of its sub-folders. With fmAllFiles every folder
// qualifies, even an empty one.
bool FolderHasWantedFiles(const QString& folder, const TImportTypeLists& lists, bool showHidden) {
    if (lists.Mode == fmAllFiles)
        return true;
    QDir::Filters filters = QDir::Files | QDir::System;
    if (showHidden)
        filters |= QDir::Hidden;
    const QStringList names = QDir(folder).entryList(filters);
    return std::any_of(names.begin(), names.end(), [&lists](const QString& name) {
        return lists.Include.contains(ExtractExtW(name).toUpper());
    });
}

bool ScanFolder(const QString& folder, const TImportTypeLists& lists, bool showHidden,
                TImportEntries& entries, const std::function<bool()>& afterFile) {
    QSet<QString> visited;
    return ScanInto(AddTrailingBackslash(folder), lists, showHidden, entries, afterFile, visited);
}

// Compares whole paths, so the folder weighs before the file name. Returns -1, 0 or 1.
int CompareEntriesByName(const TMCOject& a, const TMCOject& b) {
    // Runs of digits compare by their value, everything else case-insensitively, so IMG9 comes
    // before IMG10 whatever the locale.
    const QString x = a.Source.toUpper();
    const QString y = b.Source.toUpper();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        if (x.at(i).isDigit() && y.at(j).isDigit()) {
            qsizetype i2 = i;
            qsizetype j2 = j;
            // Leading zeros carry no value, so IMG007 and IMG7 compare as equal. A run of zeros
            // alone becomes an empty run, which sorts below any other number.
            while (i2 < x.size() && x.at(i2) == u'0')
                ++i2;
            while (j2 < y.size() && y.at(j2) == u'0')
                ++j2;
            qsizetype iEnd = i2;
            qsizetype jEnd = j2;
            while (iEnd < x.size() && x.at(iEnd).isDigit())
                ++iEnd;
            while (jEnd < y.size() && y.at(jEnd).isDigit())
                ++jEnd;
            // With the zeros gone, the longer run is the larger number: in IMG9 and IMG10 the
            // lengths 1 and 2 decide. Nothing is converted to an integer, so a very long run
            // cannot overflow.
            if (iEnd - i2 != jEnd - j2)
                return iEnd - i2 < jEnd - j2 ? -1 : 1;
            const int digits =
                QStringView(x).mid(i2, iEnd - i2).compare(QStringView(y).mid(j2, jEnd - j2));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (x.at(i) != y.at(j))
            return x.at(i) < y.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is the beginning of the other, apart from leading zeros; the shorter one comes
    // first.
    if (i < x.size() || j < y.size())
        return i < x.size() ? 1 : -1;
    return 0;
}

int CompareEntriesByDate(const TMCOject& a, const TMCOject& b) {
    if (a.Date < b.Date)
        return -1;
    if (a.Date > b.Date)
        return 1;
    return CompareEntriesByName(a, b);
}

// The sort is stable, so entries that compare as equal, such as IMG7 and IMG007, keep the order in
// which they were listed.
void SortEntriesByName(TImportEntries& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return CompareEntriesByName(*a, *b) < 0; });
}

void SortEntriesByDate(TImportEntries& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return CompareEntriesByDate(*a, *b) < 0; });
}

namespace {

// Whether the block device behind a partition such as /dev/sdb1 reports removable media.
bool BlockDeviceRemovable(const QByteArray& device) {
    QString name = QString::fromLocal8Bit(device);
    // Mounts without a device node, such as tmpfs or network shares, are never removable here.
    if (!name.startsWith(u"/dev/"))
        return false;
    // Follows links such as those below /dev/disk to the node whose name /sys uses. A missing node
    // gives an empty path and ends in false.
    name = QFileInfo(name).canonicalFilePath();
    const QString base = QFileInfo(name).fileName();
    if (base.isEmpty())
        return false;
    // /sys/class/block/<partition> links into its disk's folder; the disk holds "removable".
    QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + base).canonicalFilePath();
    // The first round serves a file system on the whole disk, such as sdb. For sdb1 there is no
    // such file in the partition's own folder, and the second round looks in the parent, sdb.
    for (int depth = 0; depth < 2 && !sysPath.isEmpty(); ++depth) {
        QFile flag(sysPath + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.read(4).trimmed() == "1";
        sysPath = QFileInfo(sysPath).path();
    }
    return false;
}

} // namespace

std::vector<TImportVolume> MountedVolumes() {
    std::vector<TImportVolume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        TImportVolume volume;
        volume.Root = AddTrailingBackslash(storage.rootPath());
        volume.DisplayName = storage.name().trimmed();
        // A volume without a label is shown by its device, for example "sdb1" for /dev/sdb1.
        if (volume.DisplayName.isEmpty())
            volume.DisplayName = QFileInfo(QString::fromLocal8Bit(storage.device())).fileName();
        volume.Removable = BlockDeviceRemovable(storage.device());
        volumes.push_back(volume);
    }
    return volumes;
}

// Keeps the order of the given volumes. The DCIM test reads the file system at the time of the
// call, so a card removed since MountedVolumes drops out.
std::vector<TImportSource> RemovableDcimSources(const std::vector<TImportVolume>& volumes) {
    std::vector<TImportSource> sources;
    for (const TImportVolume& volume : volumes) {
        if (!volume.Removable || volume.DisplayName.trimmed().isEmpty())
            continue;
        const QString dcim = AddTrailingBackslash(volume.Root) + QStringLiteral("DCIM/");
        if (!QFileInfo(dcim).isDir())
            continue;
        sources.push_back({volume.DisplayName.trimmed() + QStringLiteral(" - ") + dcim, dcim});
    }
    return sources;
}

} // namespace orbipix
