// The main window: the program's root object. It owns the settings, the viewer frame and the
// program's folders; other windows reach it through MForm. Its creation probes the system, sets
// the program-wide switches, loads the settings and places the window; the viewer frame is
// created by the deferred start in the first turn of the event loop, and closing saves the
// settings. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "app/commandtable.h"
#include "common/settingsfile.h"
#include "common/widgets/messager.h"
#include "imaging/container/iedefs.h"
#include "viewer/mainviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

// Where a main window starts: the command-line path and, for tests, other folders.
struct TMFormStart {
    QString CommandLinePath;
    // Empty: the folder of the program file.
    QString ProgramFolder;
    // Absent: the user's folders.
    std::optional<TSpecialFolders> SpecialFolders;
    // Where the settings lock lives (empty: the user's runtime folder).
    QString LockFolder;
};

// The screens a placement is computed for.
struct TDesktopGeometry {
    QRect Desktop;      // every screen
    QRect FirstMonitor; // bounds of the first monitor
    QRect FirstMonitorWork;
};

struct TMainWindowStartPlace {
    QRect Rect;
    bool Maximized = false;
    // False: the saved place did not fit this desktop and the window is centred.
    bool FromSettings = false;
};

// The saved place when it fits the desktop, else three quarters of the first monitor centred
// in its work area.
TMainWindowStartPlace ComputeMainWindowPlace(const TProgramSettings& settings,
                                             const TDesktopGeometry& desktop);
TDesktopGeometry CurrentDesktopGeometry();

// The viewer's display filter: from Viewer3ZoomFilter when the system scaler is there, else
// from Viewer2ZoomFilter.
TResampleFilter GetViewerResampleFilter(const TProgramSettings& settings, bool systemScaler);
// The same for the main window's settings and the scaler found at start-up.
TResampleFilter GetViewerResampleFilter();

class TMainShell;

class TMForm : public QMainWindow, public TViewerHost {
    Q_OBJECT
public:
    explicit TMForm(const TMFormStart& start = {}, QWidget* parent = nullptr);
    ~TMForm() override;

    // Shows the window in its start state (maximised when the settings say so).
    void ShowAtStart();
    // Whether ShowAtStart shows the window maximized.
    bool StartsMaximized() const { return startPlace_.Maximized; }

    TProgramSettings* Settings() const override { return store_.Settings.get(); }
    QMainWindow* HostWindow() override { return this; }
    TResampleFilter ViewerResampleFilter() const override { return GetViewerResampleFilter(); }
    TSettingsStore& SettingsStore() { return store_; }
    TMainViewer* Viewer() const { return viewer_.get(); }
    // The viewer frame behind Viewer(), or null while there is none.
    TFImageViewer* ImageViewer() const { return viewer_ ? viewer_->ImageViewer() : nullptr; }
    QWidget* ClientPanel() const { return clientPanel_; }
    TMyMessager& Messager() { return messager_; }
    // The commands the viewer frame asks for (its CommandRequested) and who carries them out.
    TCommandTable& Commands() { return commands_; }
    std::mutex& ArchiveLock() { return archiveLock_; }
    // The menus, toolbar, themes and the window's own keys.
    TMainShell* Shell() const { return shell_; }

    QString ProgramFolder;
    QString SettingsFolder;
    QString LocalSettingsFolder;
    QString CommandLinePath;
    int32_t OSCode = 0;
    int32_t WorkerCount = 1;
    int32_t DPILevel = 0;
    int32_t ScreenPPI = 96;
    int32_t ThumbSize = 150;

    // IsReady, IsFullScreen, IsSlideShowRunning, IsModalDialogOpen, IsLockedMode and
    // VScrollWidth are the viewer's host state (TViewerHostState).
    bool IsArchiveOpening = false;
    bool IsHandOverBusy = false;
    // How many times a held hand-over found the window still busy and waited again.
    int HandOverRetries() const { return handOverRetries_; }
    bool IsStartupOpening = false;
    bool ShowMainAfterFullScreen = true;
    bool IsTopMostActive = false;
    // The launch mode asked for full screen (a path given and "Full Screen" chosen).
    bool WantsFullScreenStart = false;

    // The hand-over from a second start.
    void WMBringForward();
    void WMCopyData(const QString& path);
    void BringToFrontAndFocus();

    // Shared placement of the program's windows on the main window's monitor.
    void CenterOnMainFormMonitor(QWidget* form);
    void CenterOnFormMonitor(QWidget* form, QWidget* second);
    void CenterDialog(QWidget* form);
    void CenterOnMonitor(QWidget* form, int index);
    void PlaceAtHeight(QWidget* form, int y);
    void SetFormClientSize(QWidget* form, int width, int height);

    void SetTopMost(bool on);
    void SuspendTopMost() override;
    void RestoreTopMost() override;
    std::vector<QString> ArchiveHistoryFolders() const override;
    bool ArchiveHistoryShared() const override;
    void ApplyTopMost();

    // The program's message box with stay-on-top suspended; 0 when the box failed.
    int ShowMessageBox(const QString& text, TMsgDlgType kind, const QString& caption,
                       QWidget* owner, TMsgDlgButtons buttons) override;
    void ShowMessageBoxNoWait(const QString& text, TMsgDlgType kind, const QString& caption,
                              QWidget* owner) override;

    void ShowHourglass() override;
    void ShowHourglassAlways() override;
    void RestoreDefaultCursor() override;
    // Hidden files are those whose names start with a dot: 2.
    int32_t GetHiddenFilesAttributeMask() const { return 2; }

signals:
    // The deferred start has run (the viewer exists when a factory is registered).
    void DeferredStartDone();
    // The close was accepted; no hand-over is served from here on.
    void ClosingStarted();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const TMFormStart& start);
    void LoadingTimerTimer();
    void HandOverWhenFree(const QString& path);
    void AppActivate();
    bool FormCloseQuery();
    void FormClose();
    void FreeOwnedObjects();
    QRect MonitorRectOf(QWidget* window) const;

    TSettingsStore store_;
    std::unique_ptr<TMainViewer> viewer_;
    QWidget* clientPanel_ = nullptr;
    TMyMessager messager_;
    TCommandTable commands_;
    TMainShell* shell_ = nullptr;
    QTimer loadingTimer_;
    int handOverRetries_ = 0;
    std::mutex archiveLock_;
    TMainWindowStartPlace startPlace_;
    bool deferredStartArmed_ = false;
    // Paths handed over before the viewer existed, opened once it does.
    QStringList earlyHandOvers_;
    bool closed_ = false;
    int hourglassDepth_ = 0;
};

// The main window, while one exists.
extern TMForm* MForm;

} // namespace orbipix
