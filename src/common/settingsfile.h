// Where the settings live, how they are read at start-up and repaired, and how they are
// written back when the program closes: one file "QNOXSettings.db" per user (or beside the
// program in portable use), holding the settings object as a component stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QRect>
#include <QString>

#include "common/processlock.h"
#include "common/programsettings.h"
#include "common/waits.h"

namespace orbipix {

// The per-user folders below which the settings folder "Quarnlite/QNOX/" is made: the
// roaming and the local application-data folders, both the user's configuration folder here.
struct TSpecialFolders {
    QString Roaming;
    QString Local;
};
TSpecialFolders UserSettingsBaseFolders();

// The folder of the program file, with a trailing "/".
QString ProgramFolderPath();

// The settings side of the main window: its folders (each with a trailing "/"), the one
// settings object and the lists built from its texts.
struct TSettingsStore {
    QString ProgramFolder;
    // Where the settings file is written: the program folder or the per-user folder.
    QString SettingsFolder;
    // A second per-user folder written too, or empty.
    QString SecondSettingsFolder;
    std::unique_ptr<TProgramSettings> Settings;
    TExProgramList ExternalEditorList;
    TSlideShowMP3List MusicList;

    // What the settings constructor reads of the screen.
    TSettingsEnvironment Environment = CurrentSettingsEnvironment();
    // The lock between saving instances (none: saves take no lock), where it lives (empty: the
    // user's runtime folder), and how a save sleeps while another instance holds it.
    TProcessLockMaker MakeLock;
    QString LockFolder;
    TSleepFunction Sleep = SleepMilliseconds;
};

// What the save reads of the viewer frame, and the archive history that it lets the viewer
// write after the settings.
class TViewerSettingsSource {
public:
    virtual ~TViewerSettingsSource() = default;
    // The folder shown (may be empty).
    virtual QString CurrentFolder() const = 0;
    virtual int32_t MagnifierSize() const = 0;
    virtual double MagnifierMagnification() const = 0;
    // The shown view's zoom in per cent.
    virtual double ZoomPercent() const = 0;
    virtual void SaveArchiveHistory() = 0;
};

// What the save reads of the main window's place on the desktop.
struct TMainWindowPlacement {
    bool Maximized = false;
    // The restored rectangle; absent when the system could not report it.
    std::optional<QRect> NormalRect;
    // The archive side panel, when it is in use.
    bool ZipPanelInUse = false;
    int32_t ZipPanelWidth = 0;
    bool ZipSplitterVisible = false;
    int32_t ZipSplitterWidth = 0;
    int32_t FolderTreePanelHeight = 0;
    // The virtual desktop (every screen).
    QRect VirtualDesktop;
};

// "QNOXSettings.db".
QString SettingsFileName();

// Sets the three folders: the program folder, then (without "Portable.db" beside the program)
// the per-user folders, made when missing.
void ResolveFolders(TSettingsStore& store, const QString& programFolder,
                    const TSpecialFolders& special = UserSettingsBaseFolders());
// Reads the first readable settings file of the second, the settings and the program folder
// (else takes the defaults), repairs it and builds the lists. A file of a folder that will be
// written which cannot be read is first kept aside as "QNOXSettings.db.bak", so that the save
// cannot destroy settings that a newer version wrote. Returns true.
bool LoadSettings(TSettingsStore& store);
// One attempt to read one file; null (and the reason) when it cannot be read or is not a
// settings file.
std::unique_ptr<TProgramSettings>
ReadSettingsFile(const QString& name, const TSettingsEnvironment& env, QString* error = nullptr);
// ReadSettingsFile followed by the repairs of every load.
std::unique_ptr<TProgramSettings>
LoadSettingsFile(const QString& name, const TSettingsEnvironment& env, QString* error = nullptr);
// Moves older narrow texts into their wide twins and forces and clamps what an older or
// damaged file left, as every load does.
void RepairLoadedSettings(TProgramSettings& settings);

// Copies the main window's state into the settings before they are saved.
void StoreWindowPlacement(TProgramSettings& settings, const TMainWindowPlacement& placement);
// Saves while holding the settings lock "QNOrbipix_Lock1Viewer": up to 10 tries one second
// apart, then saves anyway. viewer may be null (no viewer frame).
void SaveSettings(TSettingsStore& store, TViewerSettingsSource* viewer);
// The save itself: the viewer's state into the settings, both folders' files, the archive
// history.
void SaveSettingsNow(TSettingsStore& store, TViewerSettingsSource* viewer);
// Writes one file whole: a temporary file in the same folder renamed over the old one once it
// is safely on disk, so a failure (a full disk among them) leaves the old file as it was. False
// on failure, with the reason in `error` when given.
bool WriteSettingsFile(const TProgramSettings& settings, const QString& name,
                       QString* error = nullptr);

// The default paper sizes and pixel sizes, one per line, each line ended by CR LF.
QByteArray GetDefaultPaperSizes();
QByteArray GetDefaultPixelSizes();

// Deletes every file in the per-user settings folders (for the uninstall switch).
void RemoveSettingsFiles(const TSpecialFolders& special = UserSettingsBaseFolders());

} // namespace orbipix
