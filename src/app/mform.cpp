#include "app/mform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/aboutwindow.h"
#include "app/adjustsetup.h"
#include "app/archivepanelsetup.h"
#include "app/colourcommands.h"
#include "app/drawingsetup.h"
#include "app/editingsetup.h"
#include "app/fileopssetup.h"
#include "app/filesources.h"
#include "app/fullscreen.h"
#include "app/gpssetup.h"
#include "app/helpsetup.h"
#include "app/importsetup.h"
#include "app/losslesscommands.h"
#include "app/mainshell.h"
#include "app/outputsetup.h"
#include "app/programmain.h"
#include "app/scansetup.h"
#include "app/settingssetup.h"
#include "app/slideshowsetup.h"
#include "app/touchsetup.h"
#include "common/dpiscale.h"
#include "common/graphicstypes.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "common/widgets/wideforms.h"
#include "common/widgets/windowhelpers.h"
#include "common/workerkeeper.h"
#include "imaging/cms/iecms.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/plugins/ieplugins.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/view/ietransitioneffects.h"
#include "platform/locking/locking.h"
#include "ui/filedialogs/filedialogs.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/saveas/saveas.h"

namespace orbipix {

TMForm* MForm = nullptr;

namespace {

const QString kLockedModeMarker = QStringLiteral("lock.bin");
constexpr int kMinWindowSide = 400;
// How far a saved place may lie left of or above the desktop and still be used.
constexpr int kSavedPlaceSlack = 300;
// A handed-over path that finds the viewer busy is tried again after this long.
constexpr int kHandOverRetryMilliseconds = 100;
// Paths kept for a viewer that does not exist yet.
constexpr qsizetype kMaxEarlyHandOvers = 16;

int RoundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

QColor ColorOf(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace

TMainWindowStartPlace ComputeMainWindowPlace(const TProgramSettings& s, const TDesktopGeometry& d) {
    TMainWindowStartPlace place;
    const QRect& desk = d.Desktop;
    const int64_t deskRight = int64_t(desk.left()) + desk.width();
    const int64_t deskBottom = int64_t(desk.top()) + desk.height();
    if (desk.width() == s.lastScreenWidth() && desk.height() == s.lastScreenHeight() &&
        s.lastX() >= int64_t(desk.left()) - kSavedPlaceSlack && s.lastX() < deskRight &&
        s.lastY() >= int64_t(desk.top()) - kSavedPlaceSlack && s.lastY() < deskBottom) {
        const int width = std::min(std::max(s.lastWidth(), kMinWindowSide), desk.width());
        const int height = std::min(std::max(s.lastHeight(), kMinWindowSide), desk.height());
        place.Rect =
            QRect(std::max(desk.left(), s.lastX()), std::max(desk.top(), s.lastY()), width, height);
        place.Maximized = s.Maximized();
        place.FromSettings = true;
        return place;
    }
    const QRect& monitor = d.FirstMonitor;
    int width = RoundHalfEven(monitor.width() * 0.75);
    const int height = RoundHalfEven(monitor.height() * 0.75);
    if (monitor.width() >= 1000)
        width = std::max(width, 870);
    const QRect& work = d.FirstMonitorWork;
    place.Rect = QRect(work.left() + (work.width() - width) / 2,
                       work.top() + (work.height() - height) / 2, width, height);
    return place;
}

TDesktopGeometry CurrentDesktopGeometry() {
    TDesktopGeometry d;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        d.Desktop = d.FirstMonitor = d.FirstMonitorWork = QRect(0, 0, 1024, 768);
        return d;
    }
    d.Desktop = screens.first()->virtualGeometry();
    d.FirstMonitor = screens.first()->geometry();
    d.FirstMonitorWork = screens.first()->availableGeometry();
    return d;
}

TResampleFilter GetViewerResampleFilter(const TProgramSettings& s, bool systemScaler) {
    if (systemScaler) {
        switch (s.Viewer3ZoomFilter()) {
        case 1:
            return rfLanczos5;
        case 2:
            return rfLanczos1;
        case 3:
            return rfLanczos4;
        case 4:
            return rfBilinear;
        default:
            return rfIEWic;
        }
    }
    switch (s.Viewer2ZoomFilter()) {
    case 0:
        return rfLanczos5;
    case 2:
        return rfLanczos4;
    case 3:
        return rfBilinear;
    default:
        return rfLanczos1;
    }
}

TResampleFilter GetViewerResampleFilter() {
    if (!MForm || !MForm->Settings())
        return rfLanczos1;
    return GetViewerResampleFilter(*MForm->Settings(), WICScalerAvailable);
}

TMForm::TMForm(const TMFormStart& start, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MForm"));
    setWindowTitle(QStringLiteral("Quarnlite Orbipix"));
    clientPanel_ = new QWidget(this);
    clientPanel_->setObjectName(QStringLiteral("ClientPanel"));
    clientPanel_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(clientPanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(clientPanel_);
    loadingTimer_.setSingleShot(true);
    connect(&loadingTimer_, &QTimer::timeout, this, &TMForm::LoadingTimerTimer);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            AppActivate();
    });
    FormCreate(start);
    MForm = this;
    shell_ = new TMainShell(*this);
}

TMForm::~TMForm() {
    // A close that never came (the program was ended from its deferred start) frees here.
    viewer_.reset();
    while (hourglassDepth_ > 0)
        RestoreDefaultCursor();
    if (MForm == this)
        MForm = nullptr;
}

void TMForm::FormCreate(const TMFormStart& start) {
    // Each step carries on when one fails: a window with defaults beats no window.
    OSCode = GetWindowsVersionCode();

    const QScreen* screen = QGuiApplication::primaryScreen();
    try {
        ScreenPPI = screen ? std::max(96, RoundHalfEven(screen->logicalDotsPerInch())) : 96;
        // Qt scales the window itself; the icon sets follow the device pixel ratio.
        DPILevel = DPILevelOf(screen ? RoundHalfEven(screen->devicePixelRatio() * 96) : 96);
        SetScreenDPI(ScreenPPI);
        IEScaleFormsByDPI = true;
        IEScaleGlyphs = DPILevel;
        IEDPISetting = ScreenPPI;
    } catch (...) {
        // The defaults of 96 pixels per inch stay, which lays the window out at its plain size.
    }

    WorkerCount = IEStartupWorkerCount();
    if (OSCode > 6 && WorkerCount > 1)
        IEWorkerCount = WorkerCount;

    LongPathsEnabled = IsWin7OrLater();
    // The local time zone's rules are always known here.
    TimeZoneRulesEnabled = IsWin7OrLater();
    KeepFixedFormSize = true;

    SetMessageButtonWidth(85);
    VScrollWidth = std::clamp(style()->pixelMetric(QStyle::PM_ScrollBarExtent), 0, 100);
    SetSystemScrollBarWidth(VScrollWidth);

    setWindowTitle(windowTitle() + QStringLiteral(" ") + QStringLiteral("3.5"));

    try {
        store_.MakeLock = MakeNamedLock;
        store_.LockFolder = start.LockFolder;
        ResolveFolders(store_,
                       start.ProgramFolder.isEmpty() ? ProgramFolderPath() : start.ProgramFolder,
                       start.SpecialFolders ? *start.SpecialFolders : UserSettingsBaseFolders());
        ProgramFolder = store_.ProgramFolder;
        SettingsFolder = store_.SettingsFolder;
        LocalSettingsFolder = store_.SecondSettingsFolder;
        // The file dialogs keep the size the user gives them beside the settings.
        if (!SettingsFolder.isEmpty())
            SetFileDialogSizeFile(QDir(SettingsFolder).filePath(QStringLiteral("FileDialog.ini")));
    } catch (...) {
        // The store keeps its defaults: the program runs with them and saves them at its close.
    }

    // The image-format plug-ins of the plug-in folder, before the first file is listed or
    // decoded: their formats then open as the program's own do, in the viewer, the thumbnail
    // grid and the dialogs. A library that is refused leaves the others.
    try {
        LoadIEXPluginFolder();
    } catch (...) {
        // Without the plug-in folder the program reads its own formats only.
    }

    store_.Environment = CurrentSettingsEnvironment();
    try {
        LoadSettings(store_);
    } catch (...) {
        // The store keeps its defaults: the program runs with them and saves them at its close.
    }
    if (!store_.Settings)
        store_.Settings = std::make_unique<TProgramSettings>(store_.Environment);
    TProgramSettings& s = *store_.Settings;

    if (!s.RememberLastFolder()) {
        s.SetStartUpFolder(QByteArray());
        s.SetStartUpFolderW(QString());
    }
    if (s.StartUpFolderW().isEmpty() && !s.StartUpFolder().isEmpty()) {
        s.SetStartUpFolderW(QString::fromLatin1(s.StartUpFolder()));
        s.SetStartUpFolder(QByteArray());
    }
    s.SetSmoothBeforeShown(true);
    ThumbSize = ScaleByDPI(150);
    s.SetZipThumbnailSize(0);

    QPalette palette = clientPanel_->palette();
    palette.setColor(QPalette::Window, ColorOf(s.NormalBKColor()));
    clientPanel_->setPalette(palette);
    CommandLinePath = start.CommandLinePath;

    startPlace_ = ComputeMainWindowPlace(s, CurrentDesktopGeometry());
    SetWindowNormalRect(this, startPlace_.Rect.left(), startPlace_.Rect.top(),
                        startPlace_.Rect.width(), startPlace_.Rect.height());
    if (!startPlace_.FromSettings)
        s.SetProWX(TProgramSettings::kNoPlaceRemembered);

    ShowMainAfterFullScreen = true;
    IsFullScreen = false;
    IsReady = true;

    // "Full Screen" start with a path: the full-screen window takes over once it exists; until
    // then the main window opens the path itself.
    WantsFullScreenStart = !CommandLinePath.isEmpty() && s.LaunchMode() != 1;
}

void TMForm::ShowAtStart() {
    // A start in full screen never shows the main window first: the deferred start runs at once.
    if (WantsFullScreenStart) {
        deferredStartArmed_ = true;
        loadingTimer_.start(1);
        return;
    }
    if (startPlace_.Maximized)
        showMaximized();
    else
        show();
}

void TMForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (Settings() && Settings()->TopMost() && !IsTopMostActive)
        QTimer::singleShot(0, this, [this] { SetTopMost(true); });
    // The deferred start waits for the first turn of the loop after the window is up, so
    // nothing slow runs before it shows.
    if (!viewer_ && !deferredStartArmed_) {
        deferredStartArmed_ = true;
        loadingTimer_.start(1);
    }
}

void TMForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !viewer_ &&
        !deferredStartArmed_) {
        deferredStartArmed_ = true;
        loadingTimer_.start(1);
    }
}

void TMForm::LoadingTimerTimer() {
    loadingTimer_.stop();
    try {
        // The viewer's view plays the swipes' transitions: its engine is there from the start.
        InstallTransitionEngine();
        if (const TMainViewerFactory& factory = MainViewerFactory())
            viewer_ = factory(*this);
        IsLockedMode = IsExistingFile(ProgramFolder + kLockedModeMarker);
        if (viewer_) {
            viewer_->ApplyStartupMenuState();
            if (auto* frame = ImageViewer()) {
                connect(frame, &TFImageViewer::CommandRequested, this,
                        [this](TViewerCommand command) { commands_.Run(command); });
                SetupLosslessCommands(commands_, *frame);
                SetupColourCommands(commands_, *frame);
                SetupEditingWindows(*this, *frame);
                SetupDrawingBoard(*this, *frame);
                SetupAdjustmentWindows(*this, *frame);
                SetupOutputWindows(*this, *frame);
                SetupFileCommands(commands_, *frame);
                SetupGpsCommands(*this, *frame);
                SetupHelpCommand(*this, *frame);
                SetupImportWindow(*this, *frame);
                commands_.SetHandler(TViewerCommand::SaveAs, MakeSaveAsHandler(*frame, *this));
                shell_->AttachViewer(frame);
            }
            SetupSettingsWindow(*this);
            SetupAboutWindow(*this);
            SetupSlideShow(*this);
            SetupScanBoard(*this);
            SetRedrawLock(clientPanel_, true);
            if (QWidget* frame = viewer_->Frame()) {
                frame->setParent(clientPanel_);
                clientPanel_->layout()->addWidget(frame);
                frame->show();
            }
            SetRedrawLock(clientPanel_, false);
            // The frame's and the status line's places settle now, so that the first picture is
            // fitted to the view it is shown in, not fitted again (and painted again) after.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (auto* frame = ImageViewer())
                SetupArchivePanel(*this, *frame);
            SetupFullScreen(*this);
            if (auto* frame = ImageViewer())
                SetupTouchCommands(*this, *frame);
            SetupFileSources(*this);
            // The commands installed above are available now: the toolbar shows them so without
            // waiting for a first picture (Import and Scan are used with none shown).
            shell_->UpdateToolbarState();
            // A start in full screen: the full-screen window opens the path.
            const bool fullScreenStart = WantsFullScreenStart && StartInFullScreen(*this);
            if (viewer_->IsImageViewVisible() && !fullScreenStart)
                viewer_->FocusImageView();
            if (!CommandLinePath.isEmpty() && !fullScreenStart) {
                IsStartupOpening = true;
                struct TClear {
                    bool& flag;
                    ~TClear() { flag = false; }
                } clear{IsStartupOpening};
                repaint();
                const QString& path = CommandLinePath;
                if (IsExistingFile(path)) {
                    if (viewer_->IsSupportedExtension(ExtractExtW(path).toUpper())) {
                        viewer_->OpenImageFile(path);
                    } else {
                        viewer_->OpenArchive(path);
                        // Neither an image nor an archive: the viewer has said so; the program
                        // has nothing to show.
                        viewer_->WhenArchiveOpenEnds([](bool opened) {
                            if (!opened)
                                QCoreApplication::quit();
                        });
                    }
                } else if (IsExistingFolder(AddTrailingBackslash(path))) {
                    viewer_->OpenFolder(AddTrailingBackslash(path));
                } else {
                    viewer_->ReportMissingPath(path);
                }
            }
        }
    } catch (...) {
        // The window is up, with or without the first picture; an open that began reports its own
        // failure.
    }
    // Paths that second starts handed over meanwhile, in their order.
    const QStringList early = std::exchange(earlyHandOvers_, {});
    if (viewer_)
        for (const QString& path : early)
            QTimer::singleShot(0, this, [this, path] { WMCopyData(path); });
    emit DeferredStartDone();
}

void TMForm::AppActivate() {
    try {
        // A minimised tool window of the program comes back with the program.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isMinimized())
            ShowWindowNoAnimation(modal, SW_RESTORE);
        if (isVisible() && viewer_ && IsFullScreen && isMinimized())
            ShowWindowNoAnimation(this, SW_RESTORE);
    } catch (...) {
        // A window that stays minimised is brought back by the next activation or a click on it.
    }
}

void TMForm::WMBringForward() {
    if (IsReady)
        BringToFrontAndFocus();
}

void TMForm::WMCopyData(const QString& path) {
    if (!IsReady || path.trimmed().isEmpty())
        return;
    if (!viewer_) {
        // The viewer comes with the first turn of the loop: the path waits for it.
        if (earlyHandOvers_.size() < kMaxEarlyHandOvers)
            earlyHandOvers_ << path;
        else
            qWarning("Too many paths handed over before the window was ready: %s not opened",
                     qUtf8Printable(path));
        return;
    }
    if (IsHandOverBusy || IsArchiveOpening) {
        // Opened once the path or archive in hand is done, not dropped.
        BringToFrontAndFocus();
        HandOverWhenFree(path);
        return;
    }
    IsHandOverBusy = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{IsHandOverBusy};
    try {
        if (!path.trimmed().isEmpty() && IsExistingFile(path)) {
            if (viewer_->IsSupportedExtension(ExtractExtW(path).toUpper())) {
                viewer_->OpenHandedOverFile(path, 123);
            } else {
                BringToFrontAndFocus();
                viewer_->OpenHandedOverFile(path, 0);
            }
            return;
        }
    } catch (...) {
        // The handed-over path is dropped; this window stays as it is.
        return;
    }
    const QString folder = AddTrailingBackslash(path);
    if (IsExistingFolder(folder)) {
        viewer_->OpenFolder(folder);
        BringToFrontAndFocus();
        return;
    }
    // Neither a file nor a folder: said in this window, after the second start has its answer.
    BringToFrontAndFocus();
    QTimer::singleShot(0, this, [this, path] {
        if (viewer_ && IsReady)
            viewer_->ReportMissingPath(path);
    });
}

void TMForm::HandOverWhenFree(const QString& path) {
    QTimer::singleShot(kHandOverRetryMilliseconds, this, [this, path] {
        if (IsHandOverBusy || IsArchiveOpening) {
            ++handOverRetries_;
            HandOverWhenFree(path);
        } else
            WMCopyData(path);
    });
}

void TMForm::BringToFrontAndFocus() {
    try {
        if (QWidget* active = QApplication::activeWindow();
            active && active != this && active->isMinimized())
            ShowWindowNoAnimation(active, SW_RESTORE);
    } catch (...) {
        // The other window stays minimised; the main window still comes to the front below.
    }
    try {
        if (isMinimized() && !IsFullScreen)
            ShowWindowNoAnimation(this, SW_RESTORE);
    } catch (...) {
        // The window stays minimised; the desktop's own switcher brings it back.
    }
    try {
        // In full screen the viewer's window is the full-screen one; the main window is hidden.
        QWidget* front =
            IsFullScreen && viewer_ && viewer_->Frame() ? viewer_->Frame()->window() : this;
        if (IsReady)
            ForceForegroundWindow(front);
    } catch (...) {
        // The window stays behind; the desktop's own switcher brings it forward.
    }
    try {
        if (viewer_ && viewer_->IsImageViewVisible() && !IsModalDialogOpen)
            viewer_->FocusImageView();
    } catch (...) {
        // The focus stays where it is; a click on the view gives it.
    }
}

void TMForm::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TMForm::FormCloseQuery() {
    bool canClose = true;
    try {
        canClose = !viewer_ || viewer_->ConfirmLeaveImage();
    } catch (...) {
        // Nothing can be asked: the window closes, as it would for a picture without edits.
        canClose = true;
    }
    if (canClose)
        hide();
    return canClose;
}

std::vector<QString> TMForm::ArchiveHistoryFolders() const {
    // The local copy first (read first, written first), unless it is the settings folder.
    std::vector<QString> folders;
    if (!LocalSettingsFolder.isEmpty() &&
        LocalSettingsFolder.compare(SettingsFolder, Qt::CaseInsensitive) != 0)
        folders.push_back(AddTrailingBackslash(LocalSettingsFolder));
    if (!SettingsFolder.isEmpty())
        folders.push_back(AddTrailingBackslash(SettingsFolder));
    return folders;
}

bool TMForm::ArchiveHistoryShared() const {
    return IsExistingFile(ProgramFolder + MultiInstancesMarkerName());
}

void TMForm::FormClose() {
    closed_ = true;
    IsReady = false;
    emit ClosingStarted();
    try {
        if (viewer_)
            viewer_->PrepareClose();
    } catch (...) {
        // The close goes on: the settings below are saved whatever the viewer left undone.
    }
    // The window waits for no worker; one still running may be inside the colour engine, which
    // then stays loaded until the program's end.
    if (TBackgroundDecode::LiveJobs() == 0 && TWorkerKeeper::Running() == 0)
        UnloadCMSPlugin();
    try {
        if (!IsFullScreen && Settings()) {
            TMainWindowPlacement placement;
            placement.Maximized = isMaximized();
            placement.NormalRect = GetWindowNormalRect(this);
            placement.VirtualDesktop = CurrentDesktopGeometry().Desktop;
            StoreWindowPlacement(*Settings(), placement);
        }
    } catch (...) {
        // The window's last place is not kept; the next start opens at the one saved before.
    }
    try {
        SaveSettings(store_, viewer_ ? viewer_->SettingsSource() : nullptr);
    } catch (...) {
        // The window is closing and has no one left to tell; the settings saved before stay on the
        // disk.
    }
    FreeOwnedObjects();
}

void TMForm::FreeOwnedObjects() {
    try {
        viewer_.reset();
    } catch (...) {
        // The frame goes with the process that is ending now.
    }
    store_.ExternalEditorList.clear();
    store_.MusicList.clear();
}

QRect TMForm::MonitorRectOf(QWidget* window) const {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void TMForm::CenterOnMainFormMonitor(QWidget* form) {
    if (form)
        form->move(CenteredIn(MonitorRectOf(this), form->frameGeometry().size(), ScaleByDPI(30)));
}

void TMForm::CenterOnFormMonitor(QWidget* form, QWidget* second) {
    if (!second) {
        CenterOnMainFormMonitor(form);
        return;
    }
    if (form)
        form->move(CenteredIn(MonitorRectOf(second), form->frameGeometry().size(), ScaleByDPI(30)));
}

void TMForm::CenterDialog(QWidget* form) {
    if (!form)
        return;
    QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    if (owner && owner != form)
        CenterOnFormMonitor(form, owner);
    else
        CenterOnMainFormMonitor(form);
}

void TMForm::CenterOnMonitor(QWidget* form, int index) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!form)
        return;
    if (index < 0 || index >= screens.size()) {
        CenterOnMainFormMonitor(form);
        return;
    }
    form->move(CenteredIn(screens[index]->geometry(), form->frameGeometry().size(), 0));
}

void TMForm::PlaceAtHeight(QWidget* form, int y) {
    if (!form)
        return;
    const QRect monitor = MonitorRectOf(this);
    const QSize size = form->frameGeometry().size();
    const int top =
        monitor.top() +
        std::max(0, std::min(std::max(0, y), monitor.height() - ScaleByDPI(30) - size.height()));
    form->move(CenteredIn(monitor, size, 0).x(), top);
}

void TMForm::SetFormClientSize(QWidget* form, int width, int height) {
    if (form)
        form->resize(width, height);
}

void TMForm::SetTopMost(bool on) {
    IsTopMostActive = on;
    // The IO component's save-options window stays above the main window with it.
    FormsStayOnTop = on;
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flag re-creates the window hidden.
    if (visible)
        show();
}

void TMForm::SuspendTopMost() {
    if (IsTopMostActive)
        SetTopMost(false);
}

void TMForm::RestoreTopMost() {
    if (!IsFullScreen && Settings() && Settings()->TopMost())
        SetTopMost(true);
}

void TMForm::ApplyTopMost() {
    if (!IsFullScreen && Settings())
        SetTopMost(Settings()->TopMost());
}

int TMForm::ShowMessageBox(const QString& text, TMsgDlgType kind, const QString& caption,
                           QWidget* owner, TMsgDlgButtons buttons) {
    SuspendTopMost();
    int result = 0;
    try {
        messager_.Caption = caption;
        result = messager_.MessageDlg(text, kind, buttons, 0, owner ? owner : this);
    } catch (...) {
        // A message that cannot be shown answers 0, which every caller takes as no choice made.
        result = 0;
    }
    RestoreTopMost();
    return result;
}

void TMForm::ShowMessageBoxNoWait(const QString& text, TMsgDlgType kind, const QString& caption,
                                  QWidget* owner) {
    try {
        messager_.Caption = caption;
        std::unique_ptr<TMyMessageForm> made =
            messager_.CreateMyMessageForm(text, kind, MsgButtons({mbOK}), owner ? owner : this);
        if (!made)
            return;
        SuspendTopMost();
        TMyMessageForm* box = made.release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QDialog::finished, this, [this] { RestoreTopMost(); });
        // Modal to its window, but no loop of its own: the caller returns at once.
        box->open();
    } catch (...) {
        // A notice that cannot be shown is only lost; the caller has already gone on.
    }
}

void TMForm::ShowHourglass() {
    if (viewer_ && ((IsFullScreen && Settings() && Settings()->NoHourglassCursorInFullScreen()) ||
                    IsStartupOpening))
        return;
    ShowHourglassAlways();
}

void TMForm::ShowHourglassAlways() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++hourglassDepth_;
}

void TMForm::RestoreDefaultCursor() {
    while (hourglassDepth_ > 0) {
        QGuiApplication::restoreOverrideCursor();
        --hourglassDepth_;
    }
}

} // namespace orbipix
