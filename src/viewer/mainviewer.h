// What the main window needs of the viewer frame. The frame is built by its own library, which
// registers a factory here; while none is registered the main window shows its empty client
// panel and opens nothing.
#pragma once

#include <functional>
#include <memory>

#include <QSize>
#include <QString>

class QWidget;

namespace orbipix {

class TFImageViewer;
class TViewerHost;
class TViewerSettingsSource;

class TMainViewer {
public:
    virtual ~TMainViewer() = default;

    // The frame's widget; the main window puts it into its client panel.
    virtual QWidget* Frame() = 0;
    virtual void ApplyStartupMenuState() = 0;
    virtual bool IsImageViewVisible() const = 0;
    virtual void FocusImageView() = 0;
    // upperExtension: the extension with its dot, upper case (".JPG").
    virtual bool IsSupportedExtension(const QString& upperExtension) const = 0;
    virtual void OpenImageFile(const QString& path) = 0;
    virtual void OpenArchive(const QString& path) = 0;
    virtual bool IsArchiveMode() const = 0;
    // An archive is being opened (listed); Esc abandons it.
    virtual bool IsArchiveOpenPending() const { return false; }
    virtual void AbandonArchiveOpen() {}
    // Called once when the pending open ends: opened tells whether the archive came up. Called at
    // once when none is pending.
    virtual void WhenArchiveOpenEnds(std::function<void(bool opened)> then) {
        if (then)
            then(IsArchiveMode());
    }
    // folder ends with "/".
    virtual void OpenFolder(const QString& folder) = 0;
    // A file handed over by a second start, opened shortly from the frame's own timer: tag 123
    // as an image, tag 0 tried as an archive.
    virtual void OpenHandedOverFile(const QString& path, int tag) = 0;
    // A path given to be opened (command line, hand-over) that names no file or folder: the
    // viewer says so.
    virtual void ReportMissingPath(const QString& path) = 0;
    // False when the user keeps the image (unsaved changes); may ask.
    virtual bool ConfirmLeaveImage() = 0;
    // Before the settings are saved: remember the archive position, stop the thumbnail thread,
    // release the frame's resources.
    virtual void PrepareClose() = 0;
    virtual TViewerSettingsSource* SettingsSource() = 0;
    // The full viewer frame, which the program's windows and commands are built around; null for
    // a frame that is only this interface (the main window then offers the bare shell).
    virtual TFImageViewer* ImageViewer() { return nullptr; }
};

using TMainViewerFactory = std::function<std::unique_ptr<TMainViewer>(TViewerHost& owner)>;

// Registered once at start-up, before the main window is created.
void SetMainViewerFactory(TMainViewerFactory factory);
const TMainViewerFactory& MainViewerFactory();

// Called by the main block with the command-line path before the user interface exists (viewHint
// the desktop's size), and again once this process is the one that will show it, as soon as the
// main window's size is known and before it is shown: the viewer may begin decoding the image
// meanwhile. viewHint is the largest size the image view can have; a decode already running
// for a view at least as large is kept. An empty path stops a decode that was not taken.
using TStartupPrefetch = std::function<void(const QString& path, QSize viewHint)>;
void SetStartupPrefetch(TStartupPrefetch prefetch);
const TStartupPrefetch& StartupPrefetch();

} // namespace orbipix
