#include "viewer/imageviewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"
#include "imaging/cms/desktop/desktopprofiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "imaging/view/transitions/transitiontypes.h"
#include "platform/pointer/pointerconfine.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/myprogressdialog.h"
#include "viewer/archive/archivehistory.h"
#include "viewer/archive/archivestate.h"
#include "viewer/archive/memberpath.h"
#include "viewer/backgroundarchive.h"
#include "viewer/backgroundload.h"
#include "viewer/filewrites.h"
#include "viewer/gifhost.h"
#include "viewer/loadintoview.h"
#include "viewer/reducedload.h"
#include "viewer/touch/viewertouch.h"
#include "viewer/uprightturn.h"
#include "viewer/viewercaches.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerzoom.h"

namespace orbipix {
namespace {

const QString kTitleText = QStringLiteral("Quarnlite Orbipix 3.5");

// The last write of a file as a local time; invalid when it cannot be read.
QDateTime FileModifiedTime(const QString& path) {
    struct stat st {};
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 +
                                          st.st_mtim.tv_nsec / 1000000);
}

int64_t FileSizeOf(const QString& path) {
    struct stat st {};
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

QString FormatNameOf(const TIOParamsVals& p) {
    const auto row = FindFileFormatEntry(p.FileType);
    if (row && !row->StatusName.isEmpty())
        return row->StatusName;
    // Camera RAW has no row: the codes of its cameras name it.
    if (!row && p.FileType >= ioRAW && p.FileType < ioPlugins)
        return QStringLiteral("RAW Image");
    return p.GetFileTypeStr();
}

// Why a file gave no picture: its size, the format its content was taken for (0: none) and
// whether that format can be read tell it.
TLoadProblem ProblemOf(const QString& path, int64_t size, int32_t detected) {
    if (size == 0)
        return TLoadProblem::Empty;
    const auto readable = [](const std::optional<TIOFormatEntry>& row) {
        return row && row->ReadProc && !row->WriteOnly;
    };
    if (detected == ioUnknown) {
        // Named as a format that is only written (a document), it is one the program cannot
        // read rather than no picture at all.
        const auto named = FindFileFormatByExt(ExtractExtW(path).toUpper());
        return named && !readable(named) ? TLoadProblem::Unsupported : TLoadProblem::NotAPicture;
    }
    if (detected == ioRAW || detected >= ioPlugins || readable(FindFileFormatEntry(detected)))
        return TLoadProblem::Damaged;
    return TLoadProblem::Unsupported;
}

bool SameZoom(double a, double b) {
    return std::abs(a - b) <= 0.01;
}

// Edits belong to the picture they were made on: another picture starts with no undo or redo.
void ForgetEdits(TImagoView& view) {
    try {
        if (TImagoProc* proc = view.GetProc();
            proc && (proc->UndoCount() > 0 || proc->RedoCount() > 0)) {
            proc->ClearAllUndo();
            proc->ClearAllRedo();
        }
    } catch (...) {
        // The history is left as it is: the next picture's load clears it with the view.
    }
}

// Restores the cursor and clears a flag however the step ends.
struct TStepGuard {
    TViewerHost& form;
    bool* flag = nullptr;
    ~TStepGuard() {
        if (!form.IsSlideShowRunning)
            form.RestoreDefaultCursor();
        if (flag)
            *flag = false;
    }
};

} // namespace

TFImageViewer::TFImageViewer(TViewerHost& owner) : QWidget(nullptr), form_(owner) {
    setObjectName(QStringLiteral("FImageViewer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imago_ = new TImagoView(this);
    imago_->setObjectName(QStringLiteral("Imago"));
    imago_->SetBackground(0);
    imago_->SetBorderStyle(bsNone);
    // Transparent parts of a picture show the background through them.
    imago_->SetEnableAlphaChannel(true);
    imago_->setFocusPolicy(Qt::StrongFocus);
    SetUpUndo();
    layout->addWidget(imago_);
    imago_->installEventFilter(this);
    gifPic_ = new TGifPic(this);
    gifPic_->hide();
    connect(gifPic_, &TGifPic::Loaded, this, &TFImageViewer::GifPicLoaded);
    // A resize restarts the animation once the sizing has settled, not at every step of a drag.
    gifPic_->installEventFilter(this);
    replayGifTimer_ = new QTimer(this);
    replayGifTimer_->setSingleShot(true);
    replayGifTimer_->setInterval(200);
    connect(replayGifTimer_, &QTimer::timeout, this, &TFImageViewer::ReplayGif);
    layout->addWidget(gifPic_);
    // Scroll bars that come or go resize only the viewport.
    imago_->viewport()->installEventFilter(this);
    installEventFilter(this);
    if (TProgramSettings* s = Settings()) {
        imago_->SetBackground(s->NormalBKColor());
        if (s->SmoothView2())
            imago_->SetZoomFilter(form_.ViewerResampleFilter());
        imago_->SetDelayZoomFilter(s->NoZoom2FileterWhen());
        imago_->SetNoZoomFileterWhenZoomIn(s->NoZoomFileterAbove());
    }
    StartColorManagement();
    CreateCaches();
    LoadFileIntoViewSlot() = [this](const QString& path, TImagoView& view, int32_t w, int32_t h) {
        LoadFileIntoView(path, view, w, h, Settings());
    };
    fileWrites_ = std::make_unique<TFileWriteQueue>();
    fileWrites_->OnStatus = [this](const QString& text) {
        workStatus_ = text;
        if (statusPanels_[3] && !caches_->Pending.Active)
            statusPanels_[3]->setText(text.isEmpty() ? status_.Panels[3] : text);
    };
    // The status line exists before the first image, so that the view's size is settled when
    // the image is fitted.
    QStatusBar* bar = form_.HostWindow()->statusBar();
    for (int i = 0; i < 4; ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(statusPanels_[i], i == 3 ? 1 : 0);
    }
    zoomLabel_ = new QLabel(bar);
    zoomLabel_->setObjectName(QStringLiteral("ZoomBox"));
    bar->addPermanentWidget(zoomLabel_);
    LoadCustomCursors();
    imago_->OnDrawBackBuffer = [this](void* sender) { ImagoDrawBackBuffer(sender); };
    connect(imago_, &TImagoView::ViewChanged, this, [this](int) {
        if (!form_.IsReady)
            return;
        const int32_t c = ViewCursor();
        const bool hidden = c == crNone && form_.IsFullScreen && Settings() &&
                            Settings()->AutoHideMouseCursorInFullScreen();
        if (!hidden && !buttonDown_ && c != crMyCloseHand)
            UpdateCursorForPosition(false, -1, -1);
        UpdateZoomCombo();
    });
    imago_->viewport()->setMouseTracking(true);
    connect(this, &TFImageViewer::ImageShown, this, [this] {
        UpdateArrowCursorState();
        HideCursorInFullScreen();
    });
    CreateInfoPanel();
    CreateLoupe();
    // Touch on the view: the fingers' own events, and the three-finger swipe.
    touch_ = new TViewerTouch(*this);
    imago_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    imago_->viewport()->grabGesture(Qt::SwipeGesture);
    UpdateCaption();
}

void TFImageViewer::StartColorManagement() {
    // The monitors' profiles come from the desktop in the viewer (the tool knows no monitor).
    InstallDesktopDisplayProfiles();
    TProgramSettings* s = Settings();
    const bool wanted = s != nullptr && s->UseCMS2();
    const bool loaded = wanted && LoadCMSPlugin(QStringLiteral("4"));
    SetColorManagementActive(loaded);
    if (wanted && !loaded)
        qWarning("%s", qUtf8Printable(CMSUnavailableMessage()));
    if (loaded && s->UseDisPlayICC())
        SetUseDisplayProfile(true);
}

TFImageViewer::~TFImageViewer() {
    LoadFileIntoViewSlot() = {};
    PrepareClose();
}

TProgramSettings* TFImageViewer::Settings() const {
    return form_.Settings();
}

bool TFImageViewer::IsImageViewVisible() const {
    return imago_->isVisible();
}

void TFImageViewer::FocusImageView() {
    try {
        // While an animation plays in place of the view, the animated picture takes the keys.
        QWidget* shown = imago_->isVisible()               ? static_cast<QWidget*>(imago_)
                         : gifPic_ && gifPic_->isVisible() ? static_cast<QWidget*>(gifPic_)
                                                           : nullptr;
        if (!form_.IsSlideShowRunning && shown != nullptr && !shown->hasFocus())
            shown->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        // The focus stays where it is; a click on the view gives it.
    }
}

bool TFImageViewer::IsSupportedExtension(const QString& upperExtension) const {
    return SupportedExtensions().contains(upperExtension);
}

int32_t TFImageViewer::MagnifierSize() const {
    return Settings() ? Settings()->MagnifierSize() : 0;
}

double TFImageViewer::MagnifierMagnification() const {
    return Settings() ? Settings()->MagnifierZoom() / 10.0 : 2.0;
}

double TFImageViewer::ZoomPercent() const {
    return imago_->Zoom();
}

void TFImageViewer::PrepareClose() {
    try {
        // An archive still being listed is for nobody now.
        DropArchiveOpen();
        RememberArchivePosition();
        DropPendingLoad();
        DropPendingPage();
        caches_->FolderScan.Clear();
        caches_->PollTimer.stop();
        StopPendingRender();
        ClearNextImageCache();
        DropHeadStart();
        imago_->CancelDelayedZoom(true);
        if (TImagoIO* io = imago_->GetIO())
            io->WaitForIOThread(true);
        // The workers left to end on their own were told to stop; nobody waits for them here:
        // the process keeps their threads and ends them before it goes.
    } catch (...) {
        // The window closes all the same: the workers were told to stop, and the process ends them
        // before it goes.
    }
    FFileList.Clear();
}

// ---- opening ----

void TFImageViewer::OpenImageFile(const QString& path) {
    if (!IsExistingFile(path))
        return;
    const QString file = LongExpandFileName(path);
    try {
        DropArchiveOpen();
        CloseArchive();
        FPreviousDirection = 0;
        // The folder is read on a worker while the picture is shown: a large folder delays only
        // the list, the file number and the pre-load.
        StartFolderList(ExtractPathW(file), TFolderScanThen::FindShown, file);
        form_.ShowHourglass();
        caches_->NextFromList = true;
        LoadAndShowFile(file, 0, QDateTime(), QString());
        caches_->NextFromList = false;
        form_.RestoreDefaultCursor();
        FocusImageView();
    } catch (...) {
        // The view shows what it showed; a load that began reports its own failure.
        caches_->NextFromList = false;
        form_.RestoreDefaultCursor();
    }
}

void TFImageViewer::ReportMissingPath(const QString& path) {
    form_.ShowMessageBox(FileNameForDisplay(path) + QStringLiteral("\n\nFile or folder not found."),
                         mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
}

void TFImageViewer::OpenFolder(const QString& folder) {
    if (!IsExistingFolder(folder))
        return;
    try {
        DropArchiveOpen();
        CloseArchive();
        DropPendingLoad();
        StartFolderList(LongExpandFileName(folder), TFolderScanThen::ShowFirst, QString());
        // The first picture comes with the folder's names; steps asked for meanwhile follow it.
        if (LoadWaitMs > 0 && caches_->FolderScan.WaitFor(LoadWaitMs))
            ApplyFolderScan();
    } catch (...) {
        // The view shows what it showed; a scan that began applies its list when it ends.
    }
}

void TFImageViewer::OpenHandedOverFile(const QString& path, int tag) {
    QTimer::singleShot(1, this, [this, path, tag] {
        if (tag == 123)
            OpenImageFile(path);
        else
            OpenArchive(path);
    });
}

void TFImageViewer::SetCurrentFolder(const QString& folder) {
    // Another folder: its pictures are not the cached ones' neighbours.
    if (!FCurrentFolder.trimmed().isEmpty() && !folder.trimmed().isEmpty() &&
        FCurrentFolder != folder) {
        ClearResampleCache(false);
        ClearNextImageCache();
    }
    FCurrentFolder = folder;
}

void TFImageViewer::BuildFolderList(const QString& folder) {
    DropDeferredStep();
    caches_->FolderScan.Clear();
    caches_->FolderNamesApplied = false;
    FFileList.Clear();
    const QString withSlash = AddTrailingBackslash(folder);
    SetCurrentFolder(withSlash);
    const bool hidden = Settings() ? Settings()->ShowHiddenFiles() : false;
    TFolderScan scan = ScanFolderImages(withSlash, hidden);
    folderReadError_ = scan.ReadError;
    FFileList.Assign(std::move(scan.Entries));
}

bool TFImageViewer::IsFolderListPending() const {
    return caches_->FolderScan.Started();
}

void TFImageViewer::StartFolderList(const QString& folder, TFolderScanThen then,
                                    const QString& file) {
    TViewerCaches& c = *caches_;
    const QString withSlash = AddTrailingBackslash(folder);
    const int oldIndex = FCurrentIndex;
    SetCurrentFolder(withSlash);
    if (then != TFolderScanThen::Refresh) {
        FFileList.Clear();
        FCurrentIndex = -1;
    }
    DropDeferredStep();
    c.FolderScan.Start(withSlash, Settings() ? Settings()->ShowHiddenFiles() : false);
    c.FolderNamesApplied = false;
    c.FolderScanThen = then;
    c.FolderScanFile = file;
    c.FolderScanOldIndex = oldIndex;
    c.PollTimer.start();
}

void TFImageViewer::WaitForFolderList() {
    TViewerCaches& c = *caches_;
    if (!c.FolderScan.Started())
        return;
    // A step needs the names in their order, not the sizes and times of every file (a stat
    // each, slow on a network folder): those join the list when the scan ends. A refresh keeps
    // the list it replaces until then and is waited for.
    const bool namesDo = c.FolderScanThen != TFolderScanThen::Refresh;
    if (namesDo && c.FolderNamesApplied)
        return;
    const bool busy = namesDo ? !c.FolderScan.WaitForNames(0) : c.FolderScan.Busy();
    if (busy)
        form_.ShowHourglassAlways();
    if (namesDo) {
        while (!c.FolderScan.WaitForNames(100)) {
        }
    }
    if (!namesDo || !c.FolderScan.Busy())
        ApplyFolderScan();
    else
        ApplyFolderNames();
    if (busy)
        form_.RestoreDefaultCursor();
}

bool TFImageViewer::FolderListReady() {
    TViewerCaches& c = *caches_;
    if (!c.FolderScan.Started())
        return true;
    const bool namesDo = c.FolderScanThen != TFolderScanThen::Refresh;
    if (namesDo && c.FolderNamesApplied)
        return true;
    if (namesDo ? !c.FolderScan.WaitForNames(0) : c.FolderScan.Busy())
        return false;
    // In already: taken without a wait.
    WaitForFolderList();
    return true;
}

bool TFImageViewer::StepsHaveList() {
    if (!FolderListReady())
        return false;
    // A step recorded before goes first; this one follows from where it went.
    if (caches_->Deferred.Active())
        CarryOutDeferredStep();
    return true;
}

bool TFImageViewer::IsStepDeferred() const {
    return caches_->Deferred.Active();
}

void TFImageViewer::DeferStep(int offset, bool wrap) {
    TDeferredStep& d = caches_->Deferred;
    if (!d.Active())
        d.From = TDeferredFrom::Shown;
    d.Offset += offset;
    d.Wrap = wrap;
    d.WholeImage = WholeImageStep;
    ShowReadingFolderStatus();
}

void TFImageViewer::DeferStepFrom(TDeferredFrom from, int index, const QString& file, bool reload) {
    TDeferredStep& d = caches_->Deferred;
    const bool hourglass = d.HourglassShown;
    d = {};
    d.From = from;
    d.Index = index;
    d.File = file;
    d.Reload = reload;
    d.WholeImage = WholeImageStep;
    d.HourglassShown = hourglass;
    ShowReadingFolderStatus();
}

void TFImageViewer::ShowReadingFolderStatus() {
    TViewerCaches& c = *caches_;
    if (!c.Deferred.Active())
        return;
    if (!c.PollTimer.isActive())
        c.PollTimer.start();
    if (!statusPanels_[3])
        return;
    QString folder = c.FolderScan.Folder();
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString text =
        QStringLiteral(" Reading folder ") + FileNameForDisplay(folder) + QStringLiteral(" ...");
    if (statusPanels_[3]->text() != text)
        statusPanels_[3]->setText(text);
}

void TFImageViewer::DropDeferredStep() {
    TViewerCaches& c = *caches_;
    if (!c.Deferred.Active())
        return;
    const bool hourglass = c.Deferred.HourglassShown;
    c.Deferred = {};
    if (hourglass)
        form_.RestoreDefaultCursor();
    UpdateStatusInfo();
}

bool TFImageViewer::AbandonPendingStep() {
    const bool step = caches_->Deferred.Active(), page = IsPageLoadPending();
    DropDeferredStep();
    DropPendingPage();
    const bool command = DropCommandAfterLoad();
    return step || page || command;
}

void TFImageViewer::RunOnLoadedPicture(std::function<void()> command) {
    TViewerCaches& c = *caches_;
    DropCommandAfterLoad();
    if (!command)
        return;
    if (!c.Pending.Active && !FullResolutionDecoding())
        return command();
    c.AfterLoad.Command = std::move(command);
    c.AfterLoad.File = c.Pending.Active ? c.Pending.File : FCurrentFile;
    form_.ShowHourglass();
    RunCommandAfterLoad();
}

bool TFImageViewer::IsCommandAwaitingLoad() const {
    return bool(caches_->AfterLoad.Command);
}

bool TFImageViewer::DropCommandAfterLoad() {
    TViewerCaches::TAfterLoad& a = caches_->AfterLoad;
    ++a.Serial;
    if (!a.Command)
        return false;
    a.Command = {};
    a.File.clear();
    // The pending load keeps its own hourglass.
    if (!caches_->Pending.HourglassShown)
        form_.RestoreDefaultCursor();
    return true;
}

void TFImageViewer::RunCommandAfterLoad() {
    TViewerCaches::TAfterLoad& a = caches_->AfterLoad;
    if (!a.Command || caches_->Pending.Active)
        return;
    // Out of the poll that showed the picture: the command may open a window of its own.
    QTimer::singleShot(0, this, [this, serial = a.Serial] { TryCommandAfterLoad(serial); });
}

bool TFImageViewer::FullResolutionDecoding() {
    TViewerCaches& c = *caches_;
    // A reduced first decode stands in for the picture: the commands work on the full
    // resolution, decoded on its worker now.
    if (c.JPEGLoadTimer.isActive() || c.RefiningPreview) {
        try {
            JPEGLoadTimerTimer(false);
        } catch (...) {
            return false;
        }
    }
    return c.UpdateImageTimer.isActive() && c.ImagoCache2.Busy();
}

void TFImageViewer::TryCommandAfterLoad(uint64_t serial) {
    TViewerCaches::TAfterLoad& now = caches_->AfterLoad;
    if (now.Serial != serial || !now.Command || caches_->Pending.Active)
        return;
    if (FullResolutionDecoding()) {
        // Looked at again as the poll looks at a load.
        QTimer::singleShot(10, this, [this, serial] { TryCommandAfterLoad(serial); });
        return;
    }
    const std::function<void()> command = std::exchange(now.Command, {});
    const QString file = std::exchange(now.File, QString());
    ++now.Serial;
    form_.RestoreDefaultCursor();
    // A load that failed leaves another picture up: not the one the command was asked on.
    if (file == FCurrentFile && !imago_->IsEmpty())
        command();
}

void TFImageViewer::CarryOutDeferredStep() {
    TViewerCaches& c = *caches_;
    const TDeferredStep d = std::exchange(c.Deferred, {});
    if (!d.Active())
        return;
    if (d.HourglassShown)
        form_.RestoreDefaultCursor();
    UpdateStatusInfo();
    // The deleted entry leaves the list first: the one that took its place is shown.
    const int removedAt = d.From == TDeferredFrom::Removed ? RemoveListed(d.File) : -1;
    const int count = FFileList.Count();
    int from = -1;
    bool reload = d.Reload;
    switch (d.From) {
    case TDeferredFrom::Removed:
        from = removedAt;
        reload = true;
        break;
    case TDeferredFrom::Shown:
        from = FCurrentIndex;
        break;
    case TDeferredFrom::First:
        from = 0;
        break;
    case TDeferredFrom::Last:
        from = count - 1;
        break;
    case TDeferredFrom::Index:
        from = d.Index >= 0 && d.Index < count ? d.Index : -1;
        break;
    case TDeferredFrom::File:
        from = FFileList.IndexOf(d.File);
        if (from < 0)
            return OpenImageFile(d.File);
        break;
    default:
        break;
    }
    if (count == 0) {
        if (d.From == TDeferredFrom::First || d.From == TDeferredFrom::Last ||
            d.From == TDeferredFrom::Removed)
            ClearView();
        return;
    }
    // As the steps one at a time would go: on an entry that is not listed only a wrapping step
    // goes anywhere (the first forwards, the last backwards).
    int target = from;
    if (from < 0) {
        if (!d.Wrap || d.Offset == 0)
            return;
        target = d.Offset > 0 ? d.Offset - 1 : count + d.Offset;
    } else {
        target = from + d.Offset;
    }
    target = d.Wrap ? ((target % count) + count) % count : std::clamp(target, 0, count - 1);
    if (!reload && target == FCurrentIndex)
        return;
    FPreviousDirection = d.Offset < 0 ? 1 : 0;
    WholeImageStep = d.WholeImage;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{WholeImageStep};
    try {
        FCurrentIndex = target;
        ShowEntry(target, d.Offset < 0 ? GetPreviousFileName() : GetNextFileName());
    } catch (...) {
        // The index is set: the next step shows from there; a load that began reports its own
        // failure.
    }
}

int TFImageViewer::RemoveListed(const QString& file) {
    int index = FFileList.IndexOf(file);
    if (index >= 0) {
        FFileList.RemoveAt(index);
    } else {
        // Read after it went: the entry that sorts after it took its place.
        TMyFileInfo gone;
        gone.Path = file;
        index = 0;
        while (index < FFileList.Count() && CompareFileInfoPaths(*FFileList.Get(index), gone) < 0)
            ++index;
    }
    return FFileList.IsEmpty() ? -1 : std::clamp(index, 0, FFileList.Count() - 1);
}

void TFImageViewer::ShowAfterRemoved(const QString& file) {
    const int index = RemoveListed(file);
    if (index < 0)
        return ClearView();
    FCurrentIndex = index;
    ShowEntry(FCurrentIndex, GetNextFileName());
}

void TFImageViewer::ShowFolderFile(const QString& file) {
    if (ExtractPathW(file) != CurrentFolder() || IsArchiveMode())
        return OpenImageFile(file);
    if (!FolderListReady() || caches_->Deferred.Active()) {
        if (!ConfirmLeaveImage())
            return;
        DeferStepFrom(TDeferredFrom::File, -1, file, false);
        if (FolderListReady())
            CarryOutDeferredStep();
        return;
    }
    const int index = FFileList.IndexOf(file);
    if (index >= 0)
        JumpToIndex(index);
    else
        OpenImageFile(file);
}

void TFImageViewer::ShowFirstOfList() {
    // A step recorded while the folder was read goes on from the first picture, after it.
    TDeferredStep kept = std::exchange(caches_->Deferred, {});
    ShowFirstImage();
    if (kept.Active()) {
        caches_->Deferred = std::move(kept);
        ShowReadingFolderStatus();
    }
}

void TFImageViewer::ApplyFolderNames() {
    TViewerCaches& c = *caches_;
    FFileList.Assign(c.FolderScan.Names());
    c.FolderNamesApplied = true;
    try {
        if (c.FolderScanThen == TFolderScanThen::ShowFirst) {
            ShowFirstOfList();
        } else {
            FCurrentIndex = FFileList.IndexOf(c.Pending.Active ? c.Pending.File : FCurrentFile);
            UpdateStatusInfo();
        }
    } catch (...) {
        // The list is in; the shown picture and status line catch up at the next step.
    }
}

void TFImageViewer::ApplyFolderScan() {
    TViewerCaches& c = *caches_;
    if (!c.FolderScan.Started())
        return;
    TFolderScan scan = c.FolderScan.Take();
    folderReadError_ = scan.ReadError;
    FFileList.Assign(std::move(scan.Entries));
    if (std::exchange(c.FolderNamesApplied, false)) {
        // The steps taken on the names go on in the whole list.
        FCurrentIndex = FFileList.IndexOf(c.Pending.Active ? c.Pending.File : FCurrentFile);
        UpdateStatusInfo();
        if (c.FolderScanThen == TFolderScanThen::ShowFirst && folderReadError_ != 0 &&
            FFileList.IsEmpty())
            ReportFolderError(FCurrentFolder, folderReadError_);
        // Still on the picture opened by name: its neighbour is known now.
        if (c.FolderScanThen == TFolderScanThen::FindShown && !c.Pending.Active &&
            FCurrentFile == c.FolderScanFile)
            QueuePreload(GetNextFileName());
        return;
    }
    try {
        switch (c.FolderScanThen) {
        case TFolderScanThen::FindShown:
            FCurrentIndex = FFileList.IndexOf(c.FolderScanFile);
            UpdateStatusInfo();
            // A picture still loading queues its neighbour when it is shown.
            if (!c.Pending.Active && FCurrentFile == c.FolderScanFile)
                QueuePreload(GetNextFileName());
            break;
        case TFolderScanThen::ShowFirst:
            ShowFirstOfList();
            if (folderReadError_ != 0 && FFileList.IsEmpty())
                ReportFolderError(FCurrentFolder, folderReadError_);
            break;
        case TFolderScanThen::Refresh: {
            const QString shown = c.Pending.Active ? c.Pending.File : FCurrentFile;
            const int index = FFileList.IndexOf(shown);
            if (index >= 0 && IsExistingFile(shown)) {
                FCurrentIndex = index;
                UpdateStatusInfo();
            } else if (FFileList.IsEmpty()) {
                ClearView();
            } else {
                // The nearest remaining entry: the one that took the old place, else the last.
                FCurrentIndex = std::clamp(c.FolderScanOldIndex, 0, FFileList.Count() - 1);
                ShowEntry(FCurrentIndex, GetNextFileName());
            }
            break;
        }
        }
    } catch (...) {
        // The list is in; the shown picture and status line catch up at the next step.
    }
}

void TFImageViewer::PollBackgroundWork() {
    TViewerCaches& c = *caches_;
    if (c.Pending.Active) {
        if (!c.ImagoLoad.Busy()) {
            FinishPendingLoad(false);
        } else if (c.LastLoadAsked.elapsed() >= LoadHourglassMs) {
            // A short decode comes in without the hourglass or the status flickering.
            if (!c.Pending.HourglassShown) {
                form_.ShowHourglass();
                c.Pending.HourglassShown = true;
            }
            ShowLoadingStatus();
        }
    }
    if (c.Deferred.Active()) {
        if (FolderListReady()) {
            CarryOutDeferredStep();
        } else {
            if (!c.Deferred.HourglassShown && !form_.IsSlideShowRunning) {
                form_.ShowHourglass();
                c.Deferred.HourglassShown = true;
            }
            ShowReadingFolderStatus();
        }
    }
    if (c.FolderScan.Started() && !c.FolderScan.Busy())
        ApplyFolderScan();
    else if (c.FolderScan.Started() && c.FolderScanThen == TFolderScanThen::ShowFirst &&
             !c.FolderNamesApplied && c.FolderScan.WaitForNames(0))
        // The names are enough to show the first picture; the files' facts join the list later.
        ApplyFolderNames();
    if (c.PageLoad.Started() && !c.PageLoad.Busy())
        ShowLoadedPage();
    if (!c.Pending.Active && !c.FolderScan.Started() && !c.PageLoad.Started() &&
        !c.Deferred.Active())
        c.PollTimer.stop();
}

void TFImageViewer::ShowLoadingStatus() {
    TViewerCaches& c = *caches_;
    if (!c.Pending.Active || !statusPanels_[3])
        return;
    const int32_t progress = c.ImagoLoad.Progress();
    QString text = QStringLiteral(" Loading ") + FileNameForDisplay(ExtractNameW(c.Pending.File)) +
                   QStringLiteral(" ...");
    if (progress > 0 && progress < 100)
        text += QStringLiteral(" %1 %").arg(progress);
    if (statusPanels_[3]->text() != text)
        statusPanels_[3]->setText(text);
}

bool TFImageViewer::IsLoadPending() const {
    return caches_->Pending.Active;
}

QString TFImageViewer::PendingFile() const {
    return caches_->Pending.Active ? caches_->Pending.File : QString();
}

void TFImageViewer::DropPendingLoad() {
    TViewerCaches& c = *caches_;
    DropCommandAfterLoad();
    if (!c.Pending.Active)
        return;
    c.ImagoLoad.Clear();
    if (c.Pending.HourglassShown)
        form_.RestoreDefaultCursor();
    c.Pending = {};
    UpdateStatusInfo();
}

void TFImageViewer::FinishPendingLoad(bool wait) {
    TViewerCaches& c = *caches_;
    if (!c.Pending.Active)
        return;
    if (wait && c.Pending.Adopted) {
        // At most one more decode.
        FinishPendingLoad(false);
        if (!c.Pending.Active)
            return;
    }
    const TPendingLoad load = c.Pending;
    c.Pending = {};
    std::unique_ptr<TDecodeResult> result = c.ImagoLoad.Take();
    if (load.Adopted && (!result || !result->Bitmap || !result->Params ||
                         result->Identity != IdentifyFile(load.File) ||
                         WantsLastPage(*result->Params, load.File))) {
        // Begun before the file was asked for, it failed or the file changed since: decoded
        // afresh, the picture before staying up meanwhile.
        c.Pending = load;
        c.Pending.Adopted = c.Pending.FromPreload = false;
        NoteUiDecode();
        c.ImagoLoad.Start(load.Fresh);
        c.PollTimer.start();
        return;
    }
    if (load.HourglassShown && !c.AfterLoad.Command)
        form_.RestoreDefaultCursor();
    ShowLoadedImage(load, std::move(result), false);
    RunCommandAfterLoad();
}

void TFImageViewer::ReportFolderError(const QString& folder, int error) {
    // Not fatal: the view stays empty and the status line says why.
    status_.Panels[3] = QStringLiteral(" Cannot read the folder ") + folder + QStringLiteral(" (") +
                        QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")");
    if (statusPanels_[3])
        statusPanels_[3]->setText(status_.Panels[3]);
}

// ---- load and show ----

int32_t TFImageViewer::LoadWaitMs = 0;
int32_t TFImageViewer::DecodeWaitMs = 0;
const int32_t TFImageViewer::LoadHourglassMs = 50;
int32_t TFImageViewer::QuickStepMs = 1000;
int32_t TFImageViewer::RapidStepMs = 400;
// As long as the next step would still be a rapid one: a pace just under it keeps its previews.
int32_t TFImageViewer::PreviewSettleMs = 400;

void TFImageViewer::LoadAndShowFile(const QString& fileName, int64_t fileSize,
                                    const QDateTime& fileTime, const QString& nextFileName) {
    TViewerCaches& c = *caches_;
    TImagoView& view = *imago_;
    TProgramSettings* s = Settings();
    // A load still running is for a picture nobody waits for now.
    DropPendingLoad();
    DropPendingPage();
    try {
        view.CancelDelayedZoom(true);
        view.AbortTransition();
    } catch (...) {
        // A transition that cannot stop ends on its own; the load goes on.
    }
    StopPendingRender();
    DropTakenCacheCopy();
    c.ShownSlide = QImage();
    ForgetEdits(view);

    if (!IsExistingFile(fileName) && !IsMemberPath(fileName)) {
        // Deleted or renamed since it was listed: an empty view and no facts.
        FCurrentFile.clear();
        FCurrentImageInfo = {};
        loadProblem_ = TLoadProblem::None;
        FImageWidth = FImageHeight = 0;
        try {
            view.ClearImage();
            view.SetZoom(100);
        } catch (...) {
            // The view keeps its old picture until the new one replaces it.
        }
        UpdateStatusInfo();
        UpdateCaption();
        emit ImageShown();
        return;
    }

    BeginSwipeTransition();
    TPendingLoad load;
    load.File = fileName;
    load.Size = fileSize;
    load.Time = fileTime;
    load.Next = nextFileName;
    load.NextFromList = c.NextFromList;
    const qint64 sinceLast = c.LastLoadAsked.isValid() ? c.LastLoadAsked.elapsed() : -1;
    load.QuickStep = !nextFileName.isEmpty() && sinceLast >= 0 && sinceLast < QuickStepMs;
    load.RapidStep = load.QuickStep && sinceLast < RapidStepMs && !form_.IsSlideShowRunning;
    c.LastLoadAsked.restart();
    emit LoadStarting();
    try {
        TPreparedPicture preloadDisplay;
        TCacheTake taken = TCacheTake::None;
        {
            // A cached picture goes in at the old one's zoom: the layout that follows is no
            // resize of the user's, which would turn the filter off and refuse the picture's
            // display-size copy.
            struct TLoading {
                bool& flag;
                ~TLoading() { flag = false; }
            } loading{FLoadActive};
            FLoadActive = true;
            taken = TakeFromCaches(fileName, nextFileName, &preloadDisplay);
        }
        if (taken == TCacheTake::Shown)
            return ShowLoadedImage(load, nullptr, true, &preloadDisplay);
        // A member is found by its content on the worker: its extension tells a JPEG here.
        const bool member = IsMemberPath(fileName);
        const auto row =
            member ? FindFileFormatByExt(ExtractExtW(fileName).toUpper()) : std::nullopt;
        TDecodeRequest& request = load.Fresh;
        request.Path = fileName;
        request.AutoOrientation = s ? s->AutoOrientation() : true;
        request.LastPage = FPreviousDirection == 1 && !WholeImageStep;
        // A file someone holds busy is waited for on the worker, never here: the worker finds
        // its format and its first-decode scale.
        TTntFileStream::TNoBusyWait noWait;
        int32_t code = member ? (row ? row->FileType : ioUnknown) : FindFileFormat(fileName);
        if (code == ioJPEG && member) {
            request.MemberScale = ShownScaleInput();
        } else if (code == ioJPEG) {
            QSize stored;
            request.JpegScale = ShownJpegScale(fileName, &stored);
            // Faster than a full decode, a step shows what can be had at once: the file's
            // EXIF thumbnail, else a coarse decode.
            if (load.RapidStep && MakePreviewRequest(request, stored))
                request.ExifThumbnail = true;
        } else if (code == ioRAW)
            request.Raw = RawRequestFor(TRawStage::First);
        if (noWait.MetBusyFile()) {
            code = ioUnknown;
            request.DetectFormat = true;
            request.JpegScale = 1;
            // The worker chooses the scale of a file it finds the format of: no preview.
            request.Preview = request.ExifThumbnail = false;
            request.FitWidth = request.FitHeight = 0;
            request.MemberScale = ShownScaleInput();
        }
        request.FileType = code;
        if (form_.IsSlideShowRunning) {
            request.Slide = c.SlideMaker;
            request.SlideTag = c.SlideMakerTag;
        }
        // A TIFF page is shown at its full size: its worker draws it for the view too.
        if (code == ioTIFF)
            request.Display = DisplayRequestFor(!s || s->BestFitWhenOpen() != 3);
        // A full pre-load still running is slower than the preview a rapid step wants.
        if (taken == TCacheTake::Running && request.Preview && !c.FCachedPreview) {
            c.ImagoCacheNext.Clear();
            taken = TCacheTake::None;
        }
        if (taken == TCacheTake::Running) {
            c.ImagoLoad.TakeOver(c.ImagoCacheNext);
            load.FromPreload = true;
            load.Adopted = true;
        } else if (code == ioJPEG && AdoptHeadStart(fileName, request.JpegScale, c.ImagoLoad)) {
            load.Adopted = true;
        } else {
            NoteUiDecode();
            c.ImagoLoad.Start(request);
        }
        // Stepping quickly, the next picture is decoded beside this one: the next press finds
        // it under way or done instead of starting it only then.
        if (load.QuickStep && nextFileName != fileName && nextFileName != FCurrentFile) {
            QueuePreload(nextFileName, true, load.RapidStep);
            if (c.FNextRequestFile == nextFileName)
                CacheTimerTimer();
        }
    } catch (...) {
        // The pending load is dropped, so the view shows its previous picture rather than a
        // half-started one.
        c.ImagoLoad.Clear();
    }
    // The decode runs on its worker and the window never waits for it: the poll swaps the new
    // picture in, and the old picture and its caption stay up until then.
    c.Pending = load;
    c.Pending.Active = true;
    // One already done is shown at once; an early decode that failed is followed by one of the
    // load's own.
    while (c.Pending.Active && c.ImagoLoad.WaitFor(DecodeWaitMs))
        FinishPendingLoad(false);
    if (!c.Pending.Active)
        return;
    c.PollTimer.start();
}

void TFImageViewer::ShowLoadedImage(const TPendingLoad& load, std::unique_ptr<TDecodeResult> result,
                                    bool inView, TPreparedPicture* inViewDisplay) {
    TViewerCaches& c = *caches_;
    TImagoView& view = *imago_;
    const QString& fileName = load.File;
    FImageWidth = FImageHeight = 0;
    FLoadActive = true;
    // Bars that the old picture needed must not narrow the new one's fit.
    try {
        if (view.ScrollBars() != ssNone) {
            view.SetScrollBars(ssNone);
            view.UpdateNoPaint();
        }
    } catch (...) {
        // Bars that stay shown only take a little room; the fit below measures without them.
    }
    FCurrentFile = fileName;
    UpdateCaption();
    bool locked = false;
    if (!form_.IsSlideShowRunning) {
        view.LockUpdate();
        locked = true;
    }
    TImagoIO& io = *view.GetIO();
    TIOParamsVals& p = io.IOParams();
    bool unknown = false;
    TPreparedPicture display;
    if (inView && inViewDisplay)
        display = std::move(*inViewDisplay);
    try {
        // A decode that failed or was refused shows as unknown.
        if (!inView)
            unknown = !PutDecodeInView(std::move(result), fileName, load.FromPreload, &display);
        unknown = unknown || !HoldsDecodedPicture(view.IEBitmap(), p);
    } catch (...) {
        // A decode that cannot be put into the view is a file that gave no picture.
        unknown = true;
    }
    const int64_t fileSize = load.Size > 0 ? load.Size : FileSizeOf(fileName);
    // A picture whose data ended early is shown as far as it was read, and said to be cut.
    loadProblem_ = unknown            ? ProblemOf(fileName, fileSize, load.Fresh.FileType)
                   : p.ReadIncomplete ? TLoadProblem::Damaged
                                      : TLoadProblem::None;
    if (unknown) {
        try {
            view.CancelDelayedZoom(true);
            view.ClearImage();
            view.UpdateNoPaint();
            // Nothing of the picture before may remain in the facts shown.
            if (!inView)
                p.ResetToDefaults();
            p.ClearMetadata();
            p.FileType = ioUnknown;
        } catch (...) {
            // The unknown file's stand-in may keep some old facts; the status line says the file is
            // unknown.
        }
    } else {
        ApplyOrientation();
        OrientReducedSize();
        try {
            // Converted here, the picture no longer matches the worker's copies of it.
            if (TIEBitmap* bmp = view.IEBitmap(); bmp && ApplyEmbeddedColorProfile(*bmp, p)) {
                DropTakenCacheCopy();
                display = {};
                c.ShownSlide = QImage();
            }
        } catch (...) {
            // The picture stays shown in its stored colours.
        }
    }

    try {
        // The empty stand-in of a file that gave no picture has no size of its own.
        if (TIEBitmap* bmp = unknown ? nullptr : view.IEBitmap()) {
            FImageWidth = ReducedOrigWidth() > 0 ? ReducedOrigWidth() : bmp->Width();
            FImageHeight = ReducedOrigWidth() > 0 ? ReducedOrigHeight() : bmp->Height();
            // BMP and TGA alpha is rarely meant as transparency; a metafile is drawn on paper.
            if ((p.FileType == ioBMP || p.FileType == ioTGA) && bmp->HasAlphaChannel())
                view.FlattenAlpha(false);
            else if (p.FileType == ioWMF && bmp->HasAlphaChannel())
                IEFlattenAlphaOnColor(*bmp, 0xFFFFFF, 0);
        }
        if (!unknown)
            PrescaleShownImage();
        RefitAfterLayout();
    } catch (...) {
        // The picture is shown unfitted; the next resize fits it.
    }

    const bool animated = SwitchGifPic(fileName, unknown);
    FCurrentImageInfo = {};
    FCurrentImageInfo.FileName = fileName;
    FCurrentImageInfo.FileSize = fileSize;
    if (load.Time.isValid()) {
        FCurrentImageInfo.FileTime = load.Time;
    } else {
        FCurrentImageInfo.FileTime = FileModifiedTime(fileName);
        FCurrentImageInfo.DiskFileTime = FCurrentImageInfo.FileTime;
    }
    FCurrentImageInfo.DateText =
        FCurrentImageInfo.FileTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FCurrentImageInfo.Width = FImageWidth;
    FCurrentImageInfo.Height = FImageHeight;
    FCurrentImageInfo.FileType = p.FileType;
    FCurrentImageInfo.FormatName = FormatNameOf(p);
    UpdateStatusInfo();

    try {
        if (!form_.IsFullScreen)
            view.SetScrollBars(ssBoth);
        const bool swipe = swipeEffect_ != 0 && locked && !animated;
        if (swipe)
            view.UnlockUpdateNoPaint();
        else if (locked)
            view.UnlockUpdate();
        else
            view.Update();
        view.ResetUpdateLock();
        if (swipe)
            RunSwipeTransition();
    } catch (...) {
        // The picture is shown; bars, lock and transition settle with the next paint or resize.
    }
    swipeEffect_ = 0;
    FLoadActive = false;
    if (!unknown && !animated) {
        if (load.NextFromList && load.Next.isEmpty()) {
            // Opened by name: its neighbour is known once the folder is read.
            if (!c.FolderScan.Started())
                QueuePreload(GetNextFileName());
        } else {
            QueuePreload(load.Next, load.QuickStep, load.RapidStep);
        }
    }
    ShowRawTipOnce(fileName);
    if (!unknown && !animated)
        OfferDisplay(display);
    emit ImageShown();
}

void TFImageViewer::BeginSwipeTransition() {
    swipeEffect_ = 0;
    if (!touch_)
        return;
    try {
        const int32_t direction = touch_->SwipeTime() != swipeTaken_ ? touch_->SwipeDirection() : 0;
        swipeTaken_ = touch_->SwipeTime();
        TProgramSettings* s = Settings();
        const int32_t effect = s ? s->TouchEffect() : 0;
        const qint64 age = touch_->NowMs() - touch_->SwipeTime();
        if (direction < 1 || std::llabs(age) >= 1000 || effect < 1 || effect > 3 ||
            !gifPic_->isHidden() || form_.IsSlideShowRunning || !imago_->TransitionEngine())
            return;
        swipeEffect_ = effect;
        swipeBack_ = direction == 1;
        // What is on screen now, the pull of the swipe with it.
        imago_->PrepareTransitionFromBuffer();
    } catch (...) {
        // No transition is played: the next picture is shown at once.
        swipeEffect_ = 0;
    }
}

void TFImageViewer::RunSwipeTransition() {
    TProgramSettings* s = Settings();
    const int32_t width = ViewAreaWidth();
    if (swipeEffect_ == 1) {
        // The fade carries the full-screen name over its frames.
        imago_->TransitionOption = form_.IsFullScreen && s && s->DisplayFilenameInFull();
        imago_->RunTransition(iettCrossDissolve, 100);
        return;
    }
    imago_->TransitionOption = 0;
    const int32_t duration =
        swipeEffect_ == 2 ? std::max(std::min(int32_t(std::lrint(width * 400 / 1600.0)), 400), 150)
                          : std::max(std::min(int32_t(std::lrint(width * 200 / 1600.0)), 200), 100);
    imago_->RunTransition(swipeBack_ ? iettMoveLeftRight1 : iettMoveRightLeft1, duration);
}

void TFImageViewer::ApplyOrientation() {
    TProgramSettings* s = Settings();
    if (s && !s->AutoOrientation())
        return;
    try {
        // A picture from a cache or a worker is marked upright already and stays as it is.
        if (TIEBitmap* bmp = imago_->IEBitmap();
            bmp && TurnUpright(*bmp, imago_->GetIO()->IOParams()))
            imago_->UpdateNoPaint();
    } catch (...) {
        // The picture stays shown as stored, which is what a file without orientation gives.
    }
}

double TFImageViewer::BestFitZoom() {
    TIEBitmap* bmp = imago_->IEBitmap();
    if (bmp == nullptr || bmp->Width() <= 0 || bmp->Height() <= 0)
        return 100;
    const QSize area = ViewArea();
    return BestFitZoomFor(bmp->Width(), bmp->Height(), area.width(), area.height(),
                          Settings() ? Settings()->BestFitWhenOpen() : 1);
}

void TFImageViewer::RefitAfterLayout() {
    TProgramSettings* s = Settings();
    const int32_t mode = s ? s->BestFitWhenOpen() : 1;
    if (mode != 3) {
        if (mode == 0) {
            if (!SameZoom(imago_->Zoom(), 100))
                imago_->SetZoom(100);
        } else {
            const double fit = BestFitZoom();
            if (!SameZoom(imago_->Zoom(), fit))
                imago_->SetZoom(fit);
            FitOnResize = true;
        }
    }
    if ((!s || s->ResetImagePosition()) && (imago_->ViewX() != 0 || imago_->ViewY() != 0))
        imago_->SetViewXY(0, 0);
}

// ---- navigation ----

bool TFImageViewer::HasNextEntry() const {
    return FCurrentIndex >= 0 && FCurrentIndex < FFileList.Count() - 1;
}

bool TFImageViewer::HasPreviousEntry() const {
    return FCurrentIndex >= 1 && FCurrentIndex - 1 < FFileList.Count();
}

bool TFImageViewer::CanStep(bool forward) const {
    if (form_.IsLockedMode || IsArchiveOpenPending())
        return false;
    // A step while the folder is read is carried out once its list is in.
    const TViewerCaches& c = *caches_;
    if (c.FolderScan.Started() && c.FolderScanThen != TFolderScanThen::Refresh &&
        !c.FolderNamesApplied)
        return true;
    TProgramSettings* s = Settings();
    if (s && s->RepeatMode() && FFileList.Count() > 1)
        return true;
    return (forward ? HasNextEntry() : HasPreviousEntry()) || HasArchiveFolderStep(forward);
}

QString TFImageViewer::GetNextFileName() const {
    if (FFileList.IsEmpty())
        return {};
    return FFileList.Get(HasNextEntry() ? FCurrentIndex + 1 : 0)->Path;
}

QString TFImageViewer::GetPreviousFileName() const {
    if (FFileList.IsEmpty())
        return {};
    return FFileList.Get(HasPreviousEntry() ? FCurrentIndex - 1 : FFileList.Count() - 1)->Path;
}

void TFImageViewer::ShowEntry(int index, const QString& hint) {
    if (const TMyFileInfo* info = FFileList.Get(index))
        LoadAndShowFile(info->Path, info->Size, info->LastWrite, hint);
}

void TFImageViewer::ClearView() {
    FCurrentIndex = -1;
    ForgetEdits(*imago_);
    try {
        imago_->ClearImage();
        imago_->SetZoom(100);
        if (!imago_->isVisible() && isVisible())
            imago_->show();
    } catch (...) {
        // The view keeps its last state; the next load clears it.
    }
    FCurrentFile.clear();
    FCurrentImageInfo = {};
    FImageWidth = FImageHeight = 0;
    loadProblem_ = TLoadProblem::None;
    UpdateStatusInfo();
    UpdateCaption();
    emit ImageShown();
}

void TFImageViewer::ShowFirstImage() {
    if (!StepsHaveList())
        return DeferStepFrom(TDeferredFrom::First, -1, QString(), false);
    FPreviousDirection = 0;
    if (FFileList.IsEmpty())
        return ClearView();
    FCurrentIndex = 0;
    ShowEntry(0, GetNextFileName());
}

void TFImageViewer::ShowLastImage() {
    if (!StepsHaveList())
        return DeferStepFrom(TDeferredFrom::Last, -1, QString(), false);
    FPreviousDirection = 0;
    if (FFileList.IsEmpty())
        return ClearView();
    FCurrentIndex = FFileList.Count() - 1;
    ShowEntry(FCurrentIndex, QString());
}

void TFImageViewer::ShowNextImage(bool wrap) {
    if (form_.IsLockedMode || !ConfirmLeaveImage())
        return;
    TStepGuard guard{form_};
    // Steps need the list: one asked for while the folder is read is carried out once it is.
    if (!StepsHaveList())
        return DeferStep(1, wrap);
    FPreviousDirection = 0;
    try {
        if (HasNextEntry()) {
            if (!form_.IsSlideShowRunning && !ShowsFromCache(GetNextFileName()))
                form_.ShowHourglass();
            ++FCurrentIndex;
            ShowEntry(FCurrentIndex, GetNextFileName());
        } else if (StepArchiveFolder(true, wrap)) {
        } else if (wrap && !FFileList.IsEmpty()) {
            if (!form_.IsSlideShowRunning)
                form_.ShowHourglass();
            ShowFirstImage();
        }
    } catch (...) {
        // The view stays on the present picture; the next press tries again.
    }
}

void TFImageViewer::ShowPreviousImage(bool wrap) {
    if (form_.IsLockedMode || !ConfirmLeaveImage())
        return;
    TStepGuard guard{form_};
    if (!StepsHaveList())
        return DeferStep(-1, wrap);
    FPreviousDirection = 1;
    try {
        if (HasPreviousEntry()) {
            if (!form_.IsSlideShowRunning && !ShowsFromCache(GetPreviousFileName()))
                form_.ShowHourglass();
            --FCurrentIndex;
            ShowEntry(FCurrentIndex, GetPreviousFileName());
        } else if (StepArchiveFolder(false, wrap)) {
        } else if (wrap && !FFileList.IsEmpty()) {
            if (!form_.IsSlideShowRunning)
                form_.ShowHourglass();
            ShowLastImage();
        }
    } catch (...) {
        // The view stays on the present picture; the next press tries again.
    }
}

void TFImageViewer::JumpToIndex(int index) {
    if (!StepsHaveList()) {
        if (index >= 0 && !form_.IsLockedMode && ConfirmLeaveImage())
            DeferStepFrom(TDeferredFrom::Index, index, QString(), false);
        return;
    }
    if (index == FCurrentIndex || index < 0 || index >= FFileList.Count() || form_.IsLockedMode ||
        !ConfirmLeaveImage())
        return;
    TStepGuard guard{form_};
    try {
        form_.ShowHourglass();
        FCurrentIndex = index;
        ShowEntry(index, GetNextFileName());
    } catch (...) {
        // The index is set: the next step shows from there; a load that began reports its own
        // failure.
    }
}

void TFImageViewer::ReloadCurrentImage() {
    if (!StepsHaveList()) {
        if (!caches_->Deferred.Active())
            DeferStepFrom(TDeferredFrom::Shown, -1, QString(), true);
        caches_->Deferred.Reload = true;
        return;
    }
    if (FFileList.Get(FCurrentIndex))
        ShowEntry(FCurrentIndex, GetNextFileName());
}

bool TFImageViewer::IsMultiPageImage() {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    return !FCurrentFile.isEmpty() && p.FileType == ioTIFF && p.TIFF_ImageCount >= 2;
}

void TFImageViewer::LoadPage(int index) {
    TViewerCaches& c = *caches_;
    TProgramSettings* s = Settings();
    if (!c.PageLoad.Started())
        c.PageAtBestFit = SameZoom(imago_->Zoom(), BestFitZoom());
    TDecodeRequest request;
    request.Path = FCurrentFile;
    request.FileType = ioTIFF;
    request.Page = index;
    request.AutoOrientation = s ? s->AutoOrientation() : true;
    request.Display = DisplayRequestFor(c.PageAtBestFit);
    // A newer step replaces one still decoding.
    c.PageLoad.Start(request);
    c.PageFile = FCurrentFile;
    c.PageIndex = index;
    if (!form_.IsSlideShowRunning && !c.PageHourglass) {
        form_.ShowHourglass();
        c.PageHourglass = true;
    }
    // Handed back by the poll: the window only swaps the page in.
    c.PollTimer.start();
}

bool TFImageViewer::IsPageLoadPending() const {
    return caches_->PageLoad.Started();
}

void TFImageViewer::FinishPendingPage() {
    if (IsPageLoadPending())
        ShowLoadedPage();
}

int32_t TFImageViewer::PageAskedFor() const {
    const TViewerCaches& c = *caches_;
    return c.PageLoad.Started() ? c.PageIndex : imago_->GetIO()->IOParams().TIFF_ImageIndex;
}

void TFImageViewer::DropPendingPage() {
    TViewerCaches& c = *caches_;
    if (!c.PageLoad.Started())
        return;
    c.PageLoad.Clear();
    c.PageFile.clear();
    c.PageIndex = -1;
    if (c.PageHourglass)
        form_.RestoreDefaultCursor();
    c.PageHourglass = false;
}

void TFImageViewer::ShowLoadedPage() {
    TViewerCaches& c = *caches_;
    TImagoView& view = *imago_;
    std::unique_ptr<TDecodeResult> result = c.PageLoad.Take();
    const QString file = std::exchange(c.PageFile, QString());
    c.PageIndex = -1;
    if (std::exchange(c.PageHourglass, false))
        form_.RestoreDefaultCursor();
    // The page of another picture, or one that failed: the page shown stays, and whoever waits
    // for the step is told it has ended.
    if (file != FCurrentFile || !result || !result->Params || result->Params->FileType != ioTIFF) {
        UpdateStatusInfo();
        emit ImageShown();
        return;
    }
    TPreparedPicture display;
    view.LockUpdate();
    try {
        if (view.ScrollBars() != ssNone) {
            view.SetScrollBars(ssNone);
            view.UpdateNoPaint();
        }
        ForgetEdits(view);
        if (PutDecodeInView(std::move(result), file, false, &display)) {
            if (TIEBitmap* bmp = view.IEBitmap()) {
                FImageWidth = FCurrentImageInfo.Width = bmp->Width();
                FImageHeight = FCurrentImageInfo.Height = bmp->Height();
            }
            const int32_t mode = Settings() ? Settings()->BestFitWhenOpen() : 1;
            if (c.PageAtBestFit && mode != 0 && mode != 5) {
                const double fit = BestFitZoom();
                if (!SameZoom(view.Zoom(), fit))
                    view.SetZoom(fit);
            }
            if ((!Settings() || Settings()->ResetImagePosition()) &&
                (view.ViewX() != 0 || view.ViewY() != 0))
                view.SetViewXY(0, 0);
        }
    } catch (...) {
        // Bars that stay shown only take a little room; the page is shown all the same.
    }
    try {
        if (!form_.IsFullScreen)
            view.SetScrollBars(ssBoth);
        view.UnlockUpdate();
        view.ResetUpdateLock();
    } catch (...) {
        // The page is shown; bars and lock settle with the next paint or resize.
    }
    UpdateStatusInfo();
    OfferDisplay(display);
    emit ImageShown();
}

bool TFImageViewer::WantsLastPage(const TIOParamsVals& params, const QString& fileName) const {
    return FPreviousDirection == 1 && !WholeImageStep && !IsMemberPath(fileName) &&
           params.FileType == ioTIFF && params.TIFF_ImageCount >= 2 &&
           params.TIFF_ImageIndex != params.TIFF_ImageCount - 1;
}

bool TFImageViewer::ShowNextPage() {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    const int32_t at = PageAskedFor();
    if (!IsMultiPageImage() || !IsExistingFile(FCurrentFile) || at >= p.TIFF_ImageCount - 1) {
        ShowNextImage(Settings() && Settings()->RepeatMode());
        return false;
    }
    LoadPage(at + 1);
    return true;
}

bool TFImageViewer::ShowPreviousPage() {
    const int32_t at = PageAskedFor();
    if (!IsMultiPageImage() || !IsExistingFile(FCurrentFile) || at <= 0) {
        ShowPreviousImage(Settings() && Settings()->RepeatMode());
        return false;
    }
    LoadPage(at - 1);
    return true;
}

bool TFImageViewer::eventFilter(QObject* watched, QEvent* event) {
    try {
        // Esc gives back the pointer the loupe holds, whatever else it does.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && CursorClipped())
            ClipCursorToImage(false);
        if (HandleInputEvent(watched, event))
            return true;
        if (event->type() == QEvent::Resize && watched == gifPic_ && gifPic_->isVisible())
            replayGifTimer_->start();
        if (event->type() == QEvent::Resize &&
            (watched == imago_ || watched == imago_->viewport()) && !FLoadActive)
            ImagePanelResize();
    } catch (...) {
        // The event goes on to the watched widget as if unfiltered.
    }
    return QWidget::eventFilter(watched, event);
}

// ---- texts ----

void TFImageViewer::ShownPictureEdited() {
    // A reduced first decode still stands for the full picture; otherwise the picture is its size.
    if (const TIEBitmap* bmp = imago_->IEBitmap(); bmp && ReducedOrigWidth() <= 0) {
        FImageWidth = FCurrentImageInfo.Width = bmp->Width();
        FImageHeight = FCurrentImageInfo.Height = bmp->Height();
    }
    UpdateStatusInfo();
}

void TFImageViewer::UpdateStatusInfo() {
    try {
        TStatusInput in;
        in.ShownPath = FCurrentFile;
        in.Index = FCurrentIndex;
        in.Count = FFileList.Count();
        in.Width = FImageWidth;
        in.Height = FImageHeight;
        in.FileSize = FCurrentImageInfo.FileSize;
        in.DateText = FCurrentImageInfo.DateText;
        const TIOParamsVals& p = imago_->GetIO()->IOParams();
        in.FileType = FCurrentFile.isEmpty() ? 0 : p.FileType;
        in.GifImageCount = p.GIF_ImageCount;
        in.GifImageIndex = p.GIF_ImageIndex;
        in.DpiX = p.DpiX;
        in.DpiY = p.DpiY;
        in.BitsPerSample = p.BitsPerSample;
        in.SamplesPerPixel = p.SamplesPerPixel;
        in.UnitCm = Settings() && Settings()->DefaultUnit() != 0;
        if (!FCurrentFile.isEmpty())
            in.Problem = LoadProblemText(loadProblem_);
        status_ = BuildStatusTexts(in);
        for (int i = 0; i < 4; ++i)
            if (statusPanels_[i])
                statusPanels_[i]->setText(i == 3 && !workStatus_.isEmpty() ? workStatus_
                                                                           : status_.Panels[i]);
        UpdateZoomCombo();
        emit StatusChanged();
    } catch (...) {
        // The status line keeps its last texts until the next update.
    }
}

void TFImageViewer::UpdateCaption() {
    // An archive is named by itself; its members are named in the status line.
    const QString title =
        archive_
            ? FileNameForDisplay(ExtractNameW(archive_->Path)) + QStringLiteral(" - ") + kTitleText
        : FCurrentFile.isEmpty()
            ? kTitleText
            : FileNameForDisplay(ExtractNameW(FCurrentFile)) + QStringLiteral(" - ") + kTitleText;
    form_.HostWindow()->setWindowTitle(title);
}

void RegisterViewerFrame() {
    SetMainViewerFactory([](TViewerHost& owner) -> std::unique_ptr<TMainViewer> {
        return std::make_unique<TFImageViewer>(owner);
    });
    SetStartupPrefetch(PrefetchStartupImage);
}

} // namespace orbipix
