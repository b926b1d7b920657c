/*
 * Finds, reads, repairs and writes the settings file. ResolveFolders has to run first, since
 * LoadSettings and the saves build their file names from the folders it puts into the
 * TSettingsStore. LoadSettings takes one readable file or the defaults, passes it through
 * RepairLoadedSettings and leaves it in store.Settings, the object that the saves write out again.
 * Loading looks in the second folder, then the settings folder, then the program folder; saving
 * writes the first two in that same order. An Exception thrown while one file is read or written
 * comes back as null or false.
 */
#include "common/settingsfile.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QFile>

#include "common/cp1252.h"
#include "common/exceptions.h"
#include "common/filelocks.h"
#include "common/filesave.h"
#include "common/systemhelpers.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"

namespace orbipix {
namespace {

// Its presence beside the program is what counts; the content is not read here.
const QString kPortableMarker = QStringLiteral("Portable.db");
// Ends with a separator, so that a file name can be appended to the resulting folder directly.
const QString kSubFolder = QStringLiteral("Quarnlite/QNOX/");
// Instances exclude each other only while they use the same name, so changing it lets a changed
// and an unchanged program save at the same time.
const QString kLockName = QStringLiteral("QNOrbipix_Lock1Viewer");
const QString kBackupSuffix = QStringLiteral(".bak");
constexpr int kLockTries = 10;
constexpr int kLockWaitMilliseconds = 1000;
// Far beyond any real settings file; a bigger one is damaged and is not read into memory.
constexpr qint64 kMaxSettingsFileSize = 16 << 20;

// A per-user settings folder below base, made when missing; empty when it cannot be had.
QString UserFolderBelow(const QString& base) {
    // The base has to exist already; what gets made is the part below it.
    if (!IsExistingFolder(base))
        return QString();
    const QString folder = AddTrailingBackslash(base) + kSubFolder;
    if (!IsExistingFolder(folder))
        LongForceDirectoriesRetry(folder);
    // Looking again, rather than relying on the attempt above, turns a failed creation into the
    // empty string that ResolveFolders takes as "no such folder".
    return IsExistingFolder(folder) ? folder : QString();
}

// Fills the wide text only when it is empty: if both hold something, the wide one wins and the
// narrow one stays as it was. Clearing the narrow text after the move keeps the value in one
// place.
void MoveToWideTwin(QByteArray& narrow, QString& wide) {
    if (wide.isEmpty() && !narrow.isEmpty()) {
        wide = Cp1252ToUnicode(narrow);
        narrow.clear();
    }
}

// A value out of range becomes `otherwise`, not the nearest bound: Clamped(7, 0, 3, 1) gives 1,
// not 3. Both bounds are accepted values.
int32_t Clamped(int32_t value, int32_t low, int32_t high, int32_t otherwise) {
    return value < low || value > high ? otherwise : value;
}

// Rounds half to even; false for values an Integer cannot hold.
bool RoundToInt(double value, int32_t& result) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // The range is tested after rounding and still as a double, because casting a NaN or a too
    // large double to an integer is undefined. On false, `result` keeps its old value.
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
        r > std::numeric_limits<int32_t>::max())
        return false;
    result = static_cast<int32_t>(r);
    return true;
}

QByteArray LinesText(std::initializer_list<const char*> lines) {
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

// Keeps a copy of a file that is about to be written over; the copy replaces an older one
// whole.
void KeepBackup(const QString& name) {
    // Best effort: a file that cannot be opened gets no copy, and a failed copy is not reported.
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    // A read that broke off must not replace an older complete copy with a partial one.
    if (in.error() == QFileDevice::NoError)
        SaveFileWhole(name + kBackupSuffix, bytes);
}

} // namespace

TSpecialFolders UserSettingsBaseFolders() {
    // Both calls end at the same location, so by default ResolveFolders sees equal folders and
    // leaves SecondSettingsFolder empty.
    return {GetAppDataFolder(), GetLocalAppDataFolder()};
}

QString ProgramFolderPath() {
    return AddTrailingBackslash(QCoreApplication::applicationDirPath());
}

QString SettingsFileName() {
    return QStringLiteral("QNOXSettings.db");
}

void ResolveFolders(TSettingsStore& store, const QString& programFolder,
                    const TSpecialFolders& special) {
    store.ProgramFolder = AddTrailingBackslash(programFolder);
    // The program folder is the starting value; it stays in portable use and also when no per-user
    // folder can be had.
    store.SettingsFolder = store.ProgramFolder;
    store.SecondSettingsFolder.clear();
    if (IsExistingFile(store.ProgramFolder + kPortableMarker))
        return;
    const QString roaming = UserFolderBelow(special.Roaming);
    if (!roaming.isEmpty())
        store.SettingsFolder = roaming;
    // Equal bases would lead to the same file being written twice in a save.
    if (!special.Local.isEmpty() && special.Local != special.Roaming)
        store.SecondSettingsFolder = UserFolderBelow(special.Local);
}

std::unique_ptr<TProgramSettings>
ReadSettingsFile(const QString& name, const TSettingsEnvironment& env, QString* error) {
    try {
        // Saves replace the file whole, so readers need not exclude each other: two instances
        // starting together both read the settings instead of one of them taking defaults (and
        // saving those over the user's settings when it closes).
        TTntFileStream file(name, fmOpenRead | fmShareDenyWrite);
        const int64_t size = file.Size();
        // Tested before the buffer is allocated, so a huge file costs no memory. The throw is
        // caught below and becomes a null result like other read errors.
        if (size > kMaxSettingsFileSize)
            throw EReadError(QStringLiteral("Settings file too large: %1").arg(name));
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        file.ReadBuffer(bytes.data(), size);
        TMemoryStream stream(std::move(bytes));
        // The loader works on the bytes in memory; an Exception from it also ends in the handler
        // below, with its message passed on when the caller gave `error`.
        return std::make_unique<TProgramSettings>(LoadSettingsFromStream(stream, env));
    } catch (const Exception& e) {
        if (error)
            *error = e.Message();
        return nullptr;
    }
}

bool LoadSettings(TSettingsStore& store) {
    const QString fileName = SettingsFileName();
    // SettingsFolder or SecondSettingsFolder can be the program folder itself; this flag keeps the
    // last step from reading the same unreadable file again.
    bool programFolderTried = false;
    std::unique_ptr<TProgramSettings> settings;
    const auto read = [&](const QString& folder) {
        const QString name = folder + fileName;
        if (folder == store.ProgramFolder)
            programFolderTried = true;
        settings = ReadSettingsFile(name, store.Environment);
        // A file that the save would write over, but that this version cannot read (perhaps
        // because a newer one wrote it), is kept.
        if (!settings && (folder == store.SettingsFolder || folder == store.SecondSettingsFolder))
            KeepBackup(name);
    };
    const QString& second = store.SecondSettingsFolder;
    // The second folder goes first. If it equals SettingsFolder it is left to the next step, which
    // reads that file anyway.
    if (!second.isEmpty() && second != store.SettingsFolder && IsExistingFile(second + fileName))
        read(second);
    if (!settings && IsExistingFile(store.SettingsFolder + fileName))
        read(store.SettingsFolder);
    // The program folder is the last resort, for instance when the per-user folder is still empty.
    // Its settings are then saved to the per-user folder, not back here.
    if (!settings && !programFolderTried && IsExistingFile(store.ProgramFolder + fileName))
        read(store.ProgramFolder);
    if (!settings)
        settings = std::make_unique<TProgramSettings>(store.Environment);
    // Must come before the two lists are built: it moves old narrow texts into the wide ones that
    // the lists are read from. The defaults pass through it too.
    RepairLoadedSettings(*settings);
    store.ExternalEditorList = ExProgramsFromStringText(settings->ExPrograms2StringText());
    store.MusicList = SlideShowMP3FromStringText(settings->SlideShow2MP3StringText());
    // Moved last, because the lines above still read through `settings`.
    store.Settings = std::move(settings);
    return true;
}

std::unique_ptr<TProgramSettings>
LoadSettingsFile(const QString& name, const TSettingsEnvironment& env, QString* error) {
    // Unlike LoadSettings, a failure here gives null: no other folder is tried, no defaults are
    // taken and no backup is kept.
    auto settings = ReadSettingsFile(name, env, error);
    if (settings)
        RepairLoadedSettings(*settings);
    return settings;
}

void RepairLoadedSettings(TProgramSettings& s) {
    // Takes the getters and setters as member pointers, so that one routine serves each narrow and
    // wide pair. Both texts are written back even when nothing moved.
    const auto migrate = [&s](auto getNarrow, auto setNarrow, auto getWide, auto setWide) {
        QByteArray narrow = (s.*getNarrow)();
        QString wide = (s.*getWide)();
        MoveToWideTwin(narrow, wide);
        (s.*setNarrow)(narrow);
        (s.*setWide)(wide);
    };
    using S = TProgramSettings;
    migrate(&S::ExProgramsStringText, &S::SetExProgramsStringText, &S::ExPrograms2StringText,
            &S::SetExPrograms2StringText);
    migrate(&S::SlideShowMP3StringText, &S::SetSlideShowMP3StringText, &S::SlideShow2MP3StringText,
            &S::SetSlideShow2MP3StringText);

    // These three are set whatever the file held, so a loaded value for them has no effect.
    s.SetShowZipList(true);
    s.SetZoomMin(6);
    s.SetZoomMax(4);
    s.SetMagnifierShape(Clamped(s.MagnifierShape(), 0, 2, 0));
    s.SetBestFitWhenOpen(Clamped(s.BestFitWhenOpen(), 0, 3, 1));
    s.SetCanonRawViewSize(Clamped(s.CanonRawViewSize(), 0, 2, 0));
    // The fallback lies inside the range rather than at its edge: a stored 0 becomes 600, not 100.
    s.SetRawGamma(Clamped(s.RawGamma(), 100, 10000, 600));
    s.SetRawBrightness(Clamped(s.RawBrightness(), 100, 10000, 850));
    s.SetRawRed(Clamped(s.RawRed(), 100, 10000, 1000));
    s.SetRawBlue(Clamped(s.RawBlue(), 100, 10000, 1000));

    migrate(&S::CopyMoveHistoryStringText, &S::SetCopyMoveHistoryStringText,
            &S::CopyMove2HistoryStringText, &S::SetCopyMove2HistoryStringText);
    migrate(&S::MCDisk, &S::SetMCDisk, &S::MCDisk2, &S::SetMCDisk2);
    migrate(&S::MCLoation, &S::SetMCLoation, &S::MCLoation2, &S::SetMCLoation2);

    // Negative values down to -2 are valid here, unlike in the other ranges.
    s.SetSS_TransitionalTime(Clamped(s.SS_TransitionalTime(), -2, 2, 0));
    if (s.PaperSizeList().isEmpty())
        s.SetPaperSizeList(GetDefaultPaperSizes());
    s.SetViewerZoomFilter(Clamped(s.ViewerZoomFilter(), 0, 3, 0));
    // A negative value means the filter is derived from ViewerZoomFilter, which must therefore
    // have been clamped first: 1 there gives 2 here, anything else gives 1.
    if (s.Viewer2ZoomFilter() < 0)
        s.SetViewer2ZoomFilter(s.ViewerZoomFilter() == 1 ? 2 : 1);
    // Negative values are already replaced, so this catches those above 3.
    s.SetViewer2ZoomFilter(Clamped(s.Viewer2ZoomFilter(), 0, 3, 1));
    s.SetViewer3ZoomFilter(Clamped(s.Viewer3ZoomFilter(), 0, 4, 0));
    s.SetMagnifierPMLimit(Clamped(s.MagnifierPMLimit(), 4, 15, 5));
    // The fallback comes from LeftRightForNextPrev: a stored 9 becomes 1 when that is set,
    // otherwise 0.
    s.SetMouseClickFunction(
        Clamped(s.MouseClickFunction(), 0, 3, s.LeftRightForNextPrev() ? 1 : 0));
    const int32_t click = s.MouseClickFunction();
    // The fallback is one more than the first function, so it needs that one repaired beforehand:
    // with a first function of 3, a stored 9 becomes 4.
    s.SetMouseClick2Function(
        Clamped(s.MouseClick2Function(), 0, 5, click >= 0 && click <= 3 ? click + 1 : 1));
}

void StoreWindowPlacement(TProgramSettings& s, const TMainWindowPlacement& p) {
    // Recorded even without a rectangle; the sizes stored earlier then stay as they are.
    s.SetMaximized(p.Maximized);
    if (!p.NormalRect)
        return;
    if (p.ZipPanelInUse) {
        // A visible splitter is taken off the panel's width, with a floor of 10: 200 less 5 gives
        // 195, while 12 less 5 gives 10.
        s.SetZipWidth(p.ZipSplitterVisible ? std::max(10, p.ZipPanelWidth - p.ZipSplitterWidth)
                                           : p.ZipPanelWidth);
        s.SetZipHeight(p.FolderTreePanelHeight);
    }
    const QRect& r = *p.NormalRect;
    // Up to 100 pixels beyond the left or top edge is accepted: with a desktop starting at 0, a
    // left of -100 passes and -101 does not. A rejected rectangle leaves the earlier position,
    // size and screen size together, so they keep matching.
    if (r.left() >= p.VirtualDesktop.left() - 100 && r.top() >= p.VirtualDesktop.top() - 100 &&
        r.width() > 100 && r.height() > 100) {
        s.SetlastWidth(r.width());
        s.SetlastHeight(r.height());
        s.SetlastX(r.left());
        s.SetlastY(r.top());
        s.SetlastScreenWidth(p.VirtualDesktop.width());
        s.SetlastScreenHeight(p.VirtualDesktop.height());
    }
}

void SaveSettings(TSettingsStore& store, TViewerSettingsSource* viewer) {
    if (!store.MakeLock) {
        SaveSettingsNow(store, viewer);
        return;
    }
    const std::unique_ptr<TProcessLock> lock = store.MakeLock(kLockName, store.LockFolder);
    // The sleep follows the last failed try as well, so a lock held throughout delays the save by
    // ten waits of 1000 ms.
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (lock->TryAcquire()) {
            SaveSettingsNow(store, viewer);
            lock->Release();
            return;
        }
        store.Sleep(kLockWaitMilliseconds);
    }
    // Another instance kept the lock all along: its save cannot harm ours, which replaces
    // the file whole.
    SaveSettingsNow(store, viewer);
}

void SaveSettingsNow(TSettingsStore& store, TViewerSettingsSource* viewer) {
    // Nothing was loaded, so neither the files nor the archive history are written.
    if (!store.Settings)
        return;
    TProgramSettings& s = *store.Settings;
    if (viewer) {
        const QString folder = viewer->CurrentFolder();
        // A folder that no longer exists is not remembered; the earlier start-up folder stays.
        if (s.RememberLastFolder() && IsExistingFolder(folder)) {
            s.SetStartUpFolderW(AddTrailingBackslash(folder));
            // The narrow form is emptied so that it cannot disagree with the wide one just set.
            s.SetStartUpFolder(QByteArray());
        }
        s.SetMagnifierSize(viewer->MagnifierSize());
        int32_t value = 0;
        // Stored in tenths: a magnification of 2.5 becomes 25. A value that does not fit leaves
        // the old setting.
        if (RoundToInt(viewer->MagnifierMagnification() * 10, value))
            s.SetMagnifierZoom(value);
        const double zoom = viewer->ZoomPercent();
        // A NaN fails both comparisons, so it keeps the last zoom just as a value outside 5 to
        // 5000 does.
        if (zoom >= 5 && zoom <= 5000 && RoundToInt(zoom, value))
            s.SetLastZoomValue(value);
    }
    const QString fileName = SettingsFileName();
    // The results of both writes are ignored: a failure in one folder does not stop the other or
    // the archive history.
    if (!store.SecondSettingsFolder.isEmpty() && store.SecondSettingsFolder != store.SettingsFolder)
        WriteSettingsFile(s, store.SecondSettingsFolder + fileName);
    WriteSettingsFile(s, store.SettingsFolder + fileName);
    if (viewer)
        viewer->SaveArchiveHistory();
}

bool WriteSettingsFile(const TProgramSettings& settings, const QString& name, QString* error) {
    try {
        TMemoryStream stream;
        // The whole stream is built in memory first, so an error here leaves the file on disk
        // untouched.
        SaveSettingsToStream(settings, stream);
        // The program's own file: a read-only mark on it does not stop the save.
        const int32_t attr = LongFileGetAttr(name);
        // The sign test is needed because a negative result such as -1 has the read-only bit set
        // too and would be taken for real attributes.
        if (attr >= 0 && (attr & faReadOnly))
            LongFileSetAttr(name, attr & ~faReadOnly);
        const QByteArray bytes(reinterpret_cast<const char*>(stream.Memory()),
                               static_cast<qsizetype>(stream.Bytes().size()));
        return SaveFileWhole(name, bytes, error);
    } catch (const Exception& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}

QByteArray GetDefaultPaperSizes() {
    // RepairLoadedSettings puts this text in when the stored list is empty.
    return LinesText({"1:1 ratio",     "3:2 ratio", "4:3 ratio",  "16:9 ratio", "640x480 pixel",
                      "800x600 pixel", "5x3 inch",  "5x3.5 inch", "5x4 inch",   "6x3.5 inch",
                      "6x4 inch",      "7x4 inch",  "7x5 inch",   "10x4 inch",  "10x8 inch",
                      "14x11 inch",    "13x9 cm",   "15x10 cm",   "18x13 cm",   "19x13 cm",
                      "20x15 cm",      "27x18 cm",  "30x20 cm",   "45x30 cm",   "60x40 cm",
                      "75x50 cm"});
}

QByteArray GetDefaultPixelSizes() {
    return LinesText({"400 x 300", "640 x 480", "720 x 480", "800 x 600", "1024 x 768",
                      "1200 x 900", "1280 x 720", "1366 x 768", "1600 x 1200", "1920 x 1080",
                      "2048 x 1536", "3200 x 1800", "3840 x 2160"});
}

void RemoveSettingsFiles(const TSpecialFolders& special) {
    // By default both bases are the same folder, and the second pass then goes over what the first
    // has handled. Settings kept beside the program are not touched.
    for (const QString& base : {special.Roaming, special.Local}) {
        if (!IsExistingFolder(base))
            continue;
        const QString folder = AddTrailingBackslash(base) + kSubFolder;
        if (IsExistingFolder(folder))
            DeleteFilesInFolder(folder);
    }
}

} // namespace orbipix
