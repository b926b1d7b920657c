#include "app/filesources.h"

#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "app/mform.h"
#include "common/filelocks.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "ui/classicdialogs/openimagodialog.h"
#include "ui/droptarget/mytntdroptarget.h"
#include "ui/filedialogs/filedialoghelpers.h"
#include "viewer/imageviewer.h"
#include "viewer/rawload.h"

namespace orbipix {

namespace {

constexpr int kSmartRefreshMs = 1500;
constexpr int kDropDelayMs = 50;
// A last-write time that moved by no more than this is the same time (file systems and copies
// round it).
constexpr qint64 kSameFileTimeMs = 864;

// The open dialog's preview of what its own reading leaves to the viewer: a camera RAW file's
// embedded preview (never a development), and PSD documents and the rest as the viewer reads
// them. Runs on the dialog's worker.
bool LoadOpenDialogPreview(const QString& file, TIEBitmap& picture, TIOParamsVals& params,
                           int32_t width, int32_t height) {
    if (IsCameraRawExtension(ExtractExtW(file))) {
        TRawRequest request;
        request.Stage = TRawStage::First;
        request.ViewSize = 0;
        request.Target.TargetWidth = request.Target.ViewWidth = width;
        request.Target.TargetHeight = request.Target.ViewHeight = height;
        const std::atomic<bool> abort{false};
        return DecodeRawStage(file, request, picture, params, abort);
    }
    TImagoIO io;
    io.AttachIEBitmap(&picture);
    io.LoadFromFile(file);
    params.Assign(io.IOParams());
    return !io.AbortFlag();
}

} // namespace

TViewerFileSources::TViewerFileSources(TMForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ViewerFileSources"));
    DropFileTimer.setSingleShot(true);
    connect(&DropFileTimer, &QTimer::timeout, this, &TViewerFileSources::DropFileTimerTimer);
    SmartRefreshTimer.setInterval(kSmartRefreshMs);
    connect(&SmartRefreshTimer, &QTimer::timeout, this,
            &TViewerFileSources::SmartRefreshTimerTimer);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &TViewerFileSources::FolderChanged);
    if (TFImageViewer* viewer = Viewer())
        connect(viewer, &TFImageViewer::ImageShown, this, &TViewerFileSources::WatchShownFolder);
    SmartRefreshTimer.start();
}

TViewerFileSources::~TViewerFileSources() = default;

TFImageViewer* TViewerFileSources::Viewer() const {
    return form_.ImageViewer();
}

// ---- the Open command ----

QString TViewerFileSources::OpenDialogStartFolder() const {
    if (TFImageViewer* viewer = Viewer();
        viewer && !viewer->CurrentFolder().isEmpty() && IsExistingFolder(viewer->CurrentFolder()))
        return viewer->CurrentFolder();
    if (const TProgramSettings* s = form_.Settings();
        s && !s->StartUpFolderW().trimmed().isEmpty() && IsExistingFolder(s->StartUpFolderW()))
        return s->StartUpFolderW();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && IsExistingFolder(desktop))
        return desktop;
    return {};
}

bool TViewerFileSources::RunClassicOpenDialog(QWidget* owner, QString& file) {
    TOpenImagoDialog classic(owner);
    classic.Title = QStringLiteral("Open");
    // The viewer's own types: the images with the archives it opens.
    classic.AutoSetFilter = false;
    QStringList filter;
    for (const TFileTypeItem& type : ImageFileTypes(ifmImagesAndArchives))
        filter << type.DisplayName << QString::fromLatin1(type.FileMask);
    classic.SetFilter(filter.join(QLatin1Char('|')));
    classic.SetInitialDir(OpenDialogStartFolder());
    if (OnClassicOpenDialog)
        OnClassicOpenDialog(classic);
    if (!classic.Execute())
        return false;
    file = classic.GetLongFileName();
    return true;
}

void TViewerFileSources::ExecuteOpenDialog() {
    TFImageViewer* viewer = Viewer();
    if (!viewer || !viewer->ConfirmLeaveImage())
        return;
    // In full screen the dialog belongs to the full-screen window, which holds the viewer then.
    QWidget* owner = viewer->window();
    if (!owner || !owner->isVisible())
        owner = &form_;
    TFileOpenDialog dialog(owner);
    SetImageFileFilters(dialog, false, ifmImagesAndArchives, QStringLiteral("Open"));
    dialog.SetDefaultFolder(OpenDialogStartFolder());
    form_.IsModalDialogOpen = true;
    form_.SuspendTopMost();
    bool chosen = false;
    QString file;
    try {
        if (UseClassicFileDialogs()) {
            chosen = RunClassicOpenDialog(owner, file);
        } else {
            chosen = ExecuteVistaFileDialog(dialog, owner, false, form_.Settings());
            file = dialog.GetLongFileName();
        }
    } catch (...) {
        // Nothing chosen: the viewer goes on with what it shows.
        chosen = false;
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    if (!chosen)
        return;
    if (!IsExistingFile(file) || !IsExistingFolder(ExtractPathW(file)))
        return;
    if (viewer->IsSupportedExtension(ExtractExtW(file).toUpper()))
        viewer->OpenImageFile(file);
    else
        viewer->OpenArchive(file);
}

// ---- the drop target ----

void TViewerFileSources::RegisterDropTarget(QWidget* window) {
    if (!window || window->findChild<TTntDropFileTarget*>(QStringLiteral("DropFileTarget"),
                                                          Qt::FindDirectChildrenOnly))
        return;
    auto* target = new TTntDropFileTarget(window);
    target->setObjectName(QStringLiteral("DropFileTarget"));
    target->Dragtypes = {dtCopy, dtMove, dtLink};
    // Only a first item that exists can be opened.
    const auto refuseMissing = [](QObject* sender, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        if (FirstDroppedPath(static_cast<TTntDropTarget*>(sender)->Data()).isEmpty())
            effect = DROPEFFECT_NONE;
    };
    target->OnEnter = refuseMissing;
    target->OnDragOver = refuseMissing;
    QPointer<TViewerFileSources> self(this);
    target->OnDrop = [self](QObject* sender, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        const QString path = FirstDroppedPath(static_cast<TTntDropTarget*>(sender)->Data());
        if (!self || path.isEmpty()) {
            effect = DROPEFFECT_NONE;
            return;
        }
        // Opened from the timer: the drag source gets its answer before the picture loads.
        self->FDropFile = path;
        self->DropFileTimer.start(kDropDelayMs);
    };
    target->Register(window);
}

QString TViewerFileSources::FirstDroppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Only the first item counts.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    if (IsExistingFile(path) || IsExistingFolder(AddTrailingBackslash(path)))
        return path;
    return {};
}

void TViewerFileSources::DropFileTimerTimer() {
    DropFileTimer.stop();
    TFImageViewer* viewer = Viewer();
    const QString path = std::exchange(FDropFile, QString());
    if (!viewer || path.isEmpty())
        return;
    if (form_.IsHandOverBusy || form_.IsArchiveOpening || form_.IsModalDialogOpen) {
        form_.BringToFrontAndFocus();
        return;
    }
    form_.ShowHourglass();
    try {
        if (IsExistingFolder(AddTrailingBackslash(path))) {
            viewer->OpenFolder(AddTrailingBackslash(path));
        } else if (!viewer->IsSupportedExtension(ExtractExtW(path).toUpper())) {
            viewer->OpenArchive(path);
        } else {
            // A picture of the shown folder is taken from the list, not read again.
            viewer->ShowFolderFile(LongExpandFileName(path));
        }
    } catch (...) {
        // Whatever was shown stays; the viewer reports its own failures.
    }
    form_.RestoreDefaultCursor();
    if (QWidget* window = viewer->window()) {
        window->raise();
        window->activateWindow();
    }
    viewer->FocusImageView();
}

// ---- the smart refresh ----

QString TViewerFileSources::WatchedFolder() const {
    return watchedFolder_;
}

void TViewerFileSources::WatchShownFolder() {
    TFImageViewer* viewer = Viewer();
    const QString folder = viewer && !viewer->IsArchiveMode() ? viewer->CurrentFolder() : QString();
    if (folder == watchedFolder_)
        return;
    if (!watchedFolder_.isEmpty())
        watcher_.removePath(watchedFolder_);
    watchedFolder_.clear();
    FFolderChanged = false;
    if (!folder.isEmpty() && IsExistingFolder(folder) && watcher_.addPath(folder))
        watchedFolder_ = folder;
}

void TViewerFileSources::FolderChanged() {
    TFImageViewer* viewer = Viewer();
    if (watchedFolder_.isEmpty() || !viewer || viewer->IsArchiveMode())
        return;
    FFolderChanged = true;
}

bool TViewerFileSources::ReloadIfChangedOnDisk() {
    TFImageViewer* viewer = Viewer();
    if (!viewer || viewer->IsArchiveMode())
        return false;
    const QString file = viewer->CurrentFile();
    const QDateTime shownTime = viewer->CurrentImageInfo().FileTime;
    if (file.isEmpty() || !shownTime.isValid() || viewer->IsLoadPending())
        return false;
    if (file != diskFile_) {
        diskFile_ = file;
        diskFileMissing_ = false;
    }
    // A missing file is not looked at again until another file is shown.
    if (diskFileMissing_)
        return false;
    const QFileInfo info(file);
    if (!info.exists()) {
        diskFileMissing_ = true;
        return false;
    }
    if (std::abs(info.lastModified().msecsTo(shownTime)) <= kSameFileTimeMs)
        return false;
    // Still being written by another program: looked at again on the next tick.
    if (IsFileLockedForRead(file))
        return false;
    viewer->LoadAndShowFile(file, 0, QDateTime(), viewer->GetNextFileName());
    return true;
}

void TViewerFileSources::SmartRefreshTimerTimer() {
    TFImageViewer* viewer = Viewer();
    if (!form_.IsReady || !viewer)
        return;
    WatchShownFolder();
    if (FRefreshSuspended || viewer->IsArchiveMode())
        return;
    SmartRefreshTimer.stop();
    try {
        if (ReloadIfChangedOnDisk())
            FFolderChanged = true;
        if (FFolderChanged) {
            FFolderChanged = false;
            // On a worker: a folder of many thousand files never holds the window up.
            viewer->StartFolderRefresh();
        }
    } catch (...) {
        // The next tick tries again.
    }
    SmartRefreshTimer.start(kSmartRefreshMs);
}

TViewerFileSources* FileSourcesOf(TMForm& form) {
    return form.findChild<TViewerFileSources*>(QStringLiteral("ViewerFileSources"),
                                               Qt::FindDirectChildrenOnly);
}

TViewerFileSources* SetupFileSources(TMForm& form) {
    if (TViewerFileSources* sources = FileSourcesOf(form))
        return sources;
    auto* sources = new TViewerFileSources(form);
    SetPreviewLoaderHook(LoadOpenDialogPreview);
    form.Commands().SetHandler(TViewerCommand::OpenFile, [sources] {
        // Run after the event that asked (a key, a double click) has ended.
        QTimer::singleShot(0, sources, [sources] { sources->ExecuteOpenDialog(); });
    });
    sources->RegisterDropTarget(&form);
    return sources;
}

} // namespace orbipix
