// The ways a file comes into the viewer besides the command line, and what keeps the shown
// folder current: the Open command with its file dialog, files dropped on the main window or the
// full-screen window, and the smart refresh, which reloads the shown file when another program
// changed it and re-lists the folder when the file system reports a change in it (no reading of
// the folder on a timer). Owned by the main window. User-interface thread only.
#pragma once

#include <functional>

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QDropEvent;
class QMimeData;

namespace orbipix {

class TMForm;
class TFImageViewer;
class TOpenImagoDialog;

class TViewerFileSources : public QObject {
    Q_OBJECT
public:
    explicit TViewerFileSources(TMForm& form);
    ~TViewerFileSources() override;

    // Gives a window (the main window, the full-screen window) a drop target of its own, named
    // "DropFileTarget" and owned by the window: a copy with no key held, a move with Shift, a
    // link with Shift+Ctrl (the viewer only opens the file either way).
    void RegisterDropTarget(QWidget* window);

    // The Open command: the file dialog with the image types, in the shown folder (the classic
    // dialog with its preview where the program asks for it).
    void ExecuteOpenDialog();
    // Called with the classic dialog before it runs (tests look at it).
    std::function<void(TOpenImagoDialog&)> OnClassicOpenDialog;
    // The folder the dialog starts in: the shown folder, else the remembered start folder, else
    // the desktop; empty when none of them exists.
    QString OpenDialogStartFolder() const;

    // The path a drop offers: the first local item, when it exists (file or folder).
    static QString FirstDroppedPath(const QMimeData* data);
    const QString& DropFile() const { return FDropFile; }
    // Opens FDropFile (the drop timer's tick).
    void DropFileTimerTimer();

    // The 1500 ms tick: reloads a shown file changed on disk, re-lists a changed folder.
    void SmartRefreshTimerTimer();
    // The folder the change notifications watch (empty: none).
    QString WatchedFolder() const;
    bool FolderChangedPending() const { return FFolderChanged; }
    // True when the shown file changed on disk and was reloaded.
    bool ReloadIfChangedOnDisk();
    // Set while another command works on the shown file: the refresh leaves it alone.
    bool FRefreshSuspended = false;
    QTimer SmartRefreshTimer;
    QTimer DropFileTimer;

private:
    TFImageViewer* Viewer() const;
    bool RunClassicOpenDialog(QWidget* owner, QString& file);
    void FolderChanged();
    void WatchShownFolder();

    TMForm& form_;
    QString FDropFile;
    bool FFolderChanged = false;
    QFileSystemWatcher watcher_;
    QString watchedFolder_;
    // The shown file's last-write time as the refresh last saw it; invalid: not read yet.
    QString diskFile_;
    QDateTime diskFileTime_;
    bool diskFileMissing_ = false;
};

// The file sources of the main window (made by SetupFileSources), or null.
TViewerFileSources* FileSourcesOf(TMForm& form);
// Makes them, registers the Open command and binds the drop target to the main window; called
// once the viewer exists.
TViewerFileSources* SetupFileSources(TMForm& form);

} // namespace orbipix
