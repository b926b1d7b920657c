/*
 * Runs the viewer's full-screen state by lending the main window's central panel to a separate
 * borderless window and taking it back afterwards. TFullScreenMode drives the switch: commands,
 * keys and the panel buttons set a short timer whose tag picks entering, returning to the window
 * or ending the program. While window_ is set, an application-wide event filter turns key presses
 * and pointer moves into commands and edge panels. Borrowed panels must go home before the
 * full-screen window is deleted, because Qt deletes child widgets with their parent.
 * ShowMainAfterFullScreen decides whether leaving shows the main window again or closes it.
 */
#include "app/fullscreen.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/filesources.h"
#include "app/mform.h"
#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "common/widgets/widemessagedialog.h"
#include "imaging/view/imagoview.h"
#include "viewer/archivepanel/archivepanel.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewer/viewercommand.h"
#include "viewer/viewercursors.h"

namespace orbipix {

namespace {

// TColor keeps red in the lowest byte, then green, then blue, so 0x0000FF gives pure red and
// 0xFF0000 pure blue. Higher bits are ignored.
QColor QColorOf(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QToolButton* PanelButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setAutoRaise(true);
    // Clicking a button must not take the focus from the picture, since full-screen keys are
    // handled from the widget that has the focus.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The application's colours, every role marked as set: a palette that only repeats the
// application's would take the full-screen window's black again.
QPalette EdgePanelPalette() {
    QPalette palette = QApplication::palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            palette.setColor(group, role, palette.color(group, role));
        }
    return palette;
}

} // namespace

// ---- the window ----

TFullScreeWin::TFullScreeWin(TMForm& form)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), form_(form) {
    setObjectName(QStringLiteral("FullScreeWin"));
    setWindowTitle(form.windowTitle());
    // Closing this window never ends the program by itself: the mode decides.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    const TProgramSettings* s = form.Settings();
    palette.setColor(QPalette::Window, QColorOf(s ? s->FullBKColor() : clBlack));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The menu panel floats over the picture at the top edge.
    menuPanel_ = new QWidget(this);
    // This panel is a child of the window but is not added to its layout, so it takes no room from
    // the picture. Its geometry therefore has to be set by hand in ShowMenuPanel and resizeEvent.
    menuPanel_->setObjectName(QStringLiteral("MenuPanel"));
    menuPanel_->setAutoFillBackground(true);
    menuPanel_->setPalette(EdgePanelPalette());
    auto* row = new QHBoxLayout(menuPanel_);
    row->setContentsMargins(0, 0, 0, 0);
    menuBar_ = new QMenuBar(menuPanel_);
    menuBar_->setObjectName(QStringLiteral("FullScreenMenuBar"));
    // Keeps the menu bar inside the panel on platforms that would otherwise move it to a
    // system-wide menu bar.
    menuBar_->setNativeMenuBar(false);
    row->addWidget(menuBar_);
    auto* caption = new QLabel(menuPanel_);
    caption->setObjectName(QStringLiteral("TopMenuPanel"));
    caption->setAlignment(Qt::AlignCenter);
    row->addWidget(caption, 1);
    QToolButton* exit = PanelButton(menuPanel_, "BntExit", QStringLiteral("Exit Full Screen"));
    QToolButton* minimize = PanelButton(menuPanel_, "BntMinimize", QStringLiteral("Minimize"));
    QToolButton* terminate =
        PanelButton(menuPanel_, "BntTerminate", QStringLiteral("Terminate Application"));
    row->addWidget(exit);
    row->addWidget(minimize);
    row->addWidget(terminate);
    connect(exit, &QToolButton::clicked, this, &TFullScreeWin::ExitRequested);
    connect(minimize, &QToolButton::clicked, this, &TFullScreeWin::MinimizeRequested);
    connect(terminate, &QToolButton::clicked, this, &TFullScreeWin::TerminateRequested);
    menuPanel_->hide();
}

void TFullScreeWin::FitToMonitor() {
    // Bounds come from the monitor the main window is on, with the primary one as fallback.
    // Without any screen the geometry is left alone.
    QScreen* screen = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const TProgramSettings* s = form_.Settings();
    const bool taskbar = s && s->ShowWindowTaskBar();
    setGeometry(taskbar ? screen->availableGeometry() : screen->geometry());
}

// Runs each time the panel opens, so menus added to or removed from the main window since then are
// picked up. If the main window's menu widget is not a QMenuBar, the mirrored bar stays empty.
void TFullScreeWin::MirrorMainMenus() {
    menuBar_->clear();
    // The main window's menus are shared, not copied: what enables or fills them on opening
    // works here the same way.
    if (auto* bar = qobject_cast<QMenuBar*>(form_.menuWidget()))
        for (QAction* action : bar->actions())
            menuBar_->addAction(action);
}

void TFullScreeWin::ShowMenuPanel(bool show) {
    if (show == menuPanel_->isVisible())
        return;
    auto* caption = menuPanel_->findChild<QLabel*>(QStringLiteral("TopMenuPanel"));
    if (show) {
        MirrorMainMenus();
        const int w = width();
        // The caption shrinks with the window: 1280 pixels wide shows the full window title, 900
        // shows only the application name, and 640 shows nothing, leaving the room to the menus
        // and buttons.
        if (caption)
            caption->setText(w >= 1024 ? form_.windowTitle()
                             : w < 800 ? QString()
                                       : QGuiApplication::applicationDisplayName());
        menuPanel_->setGeometry(0, 0, w, menuPanel_->sizeHint().height());
        menuPanel_->show();
        // The client panel shares this parent, so the menu panel must be on top of it to be seen.
        menuPanel_->raise();
    } else {
        menuPanel_->hide();
        if (caption)
            caption->clear();
    }
}

void TFullScreeWin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (menuPanel_->isVisible())
        menuPanel_->setGeometry(0, 0, width(), menuPanel_->sizeHint().height());
}

// ---- the mode ----

TFullScreenMode::TFullScreenMode(TMForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("FullScreenMode"));
    FullScreenTimer.setSingleShot(true);
    connect(&FullScreenTimer, &QTimer::timeout, this, &TFullScreenMode::FullScreenTimerTimer);
    // Installed on the application, the filter sees events for every widget, including those
    // inside the borrowed panels, without each having to forward them.
    qApp->installEventFilter(this);
    // The main window closing while full screen is on (a signal, the window's own Exit): the
    // panels go home first, so that the viewer is never freed with the full-screen window, and
    // the program ends although its main window is hidden.
    connect(&form, &TMForm::ClosingStarted, this, [this] {
        // Leave clears window_ before it closes the main window, so a close that comes from there
        // finds nothing to do here.
        if (!window_ || leaving_)
            return;
        QPointer<TFullScreeWin> win = window_;
        // LeaveFullScreenLayout clears the flag. The earlier value is put back so that code
        // running later in the close still sees the state the program was closed in.
        const bool fullScreen = form_.IsFullScreen;
        LeaveFullScreenLayout();
        form_.IsFullScreen = fullScreen;
        window_ = nullptr;
        win->hide();
        win->deleteLater();
        QCoreApplication::quit();
    });
}

TFullScreenMode::~TFullScreenMode() {
    // The application object may already be gone at shutdown. The full-screen window has no Qt
    // parent, so it is deleted here; the QPointer is null if it was deleted earlier, and deleting
    // null does nothing.
    if (qApp)
        qApp->removeEventFilter(this);
    delete window_.data();
}

TFImageViewer* TFullScreenMode::Viewer() const {
    return form_.ImageViewer();
}

// A new request replaces the tag and restarts the 20 ms wait, so the last one wins: a toggle (1)
// followed at once by a close (3) only closes.
void TFullScreenMode::Schedule(int tag) {
    timerTag_ = tag;
    FullScreenTimer.start(20);
}

void TFullScreenMode::FullScreenTimerTimer() {
    // The tag is cleared before acting, so a request made during the switch is kept for the next
    // timeout. When the main window is not ready, the request is dropped, not postponed.
    const int tag = std::exchange(timerTag_, 0);
    if (!form_.IsReady)
        return;
    switch (tag) {
    case 1:
        ToggleFullScreen();
        break;
    case 2:
        BntExitClick();
        break;
    case 3:
        CloseFullScreenAndProgram();
        break;
    default:
        break;
    }
}

// The path counts only when entering; if full screen is already on, it is ignored and the call
// leaves. Enter relies on the checks here that a viewer exists and no full-screen window does.
void TFullScreenMode::ToggleFullScreen(const QString& path) {
    if (!Viewer())
        return;
    if (window_) {
        if (form_.ShowMainAfterFullScreen)
            BntExitClick();
        else
            CloseFullScreenAndProgram();
        return;
    }
    Enter(path);
}

void TFullScreenMode::BntExitClick() {
    if (!Viewer() || !window_)
        return;
    // Overrides the false set by StartInFullScreen, so Leave takes the branch that shows the main
    // window.
    form_.ShowMainAfterFullScreen = true;
    Leave();
}

void TFullScreenMode::CloseFullScreenAndProgram() {
    TFImageViewer* viewer = Viewer();
    if (!viewer || !window_ || !window_->isVisible())
        return;
    // Asked before anything is changed: if the user refuses, full screen stays exactly as it was.
    if (!viewer->ConfirmLeaveImage())
        return;
    form_.ShowMainAfterFullScreen = false;
    Leave();
}

void TFullScreenMode::BntMinimizeClick() {
    if (!window_ || !window_->isVisible())
        return;
    // The panel is hidden first so that it is not still open when the window is restored.
    window_->ShowMenuPanel(false);
    window_->showMinimized();
}

void TFullScreenMode::Enter(const QString& path) {
    TFImageViewer* viewer = Viewer();
    // The placement must be read before the main window is hidden. normalGeometry gives the
    // unmaximised rectangle, which Leave needs even if the window is maximised now.
    mainWasVisible_ = form_.isVisible();
    mainWasMaximized_ = form_.isMaximized();
    mainNormalRect_ = form_.normalGeometry();
    if (mainWasVisible_)
        form_.ShowHourglassAlways();
    auto* win = new TFullScreeWin(form_);
    window_ = win;
    win->FilePath = path;
    // Exit and terminate go through the timer because they destroy the window whose button is
    // still handling its click. Minimising keeps the window, so it runs directly.
    connect(win, &TFullScreeWin::ExitRequested, this, [this] { ScheduleWindowedView(); });
    connect(win, &TFullScreeWin::TerminateRequested, this, [this] { ScheduleCloseFullScreen(); });
    connect(win, &TFullScreeWin::MinimizeRequested, this, [this] { BntMinimizeClick(); });
    if (TViewerFileSources* sources = FileSourcesOf(form_))
        sources->RegisterDropTarget(win);
    // Topmost is switched off for the time in full screen; Leave calls ApplyTopMost when the main
    // window returns.
    if (form_.IsTopMostActive)
        form_.SetTopMost(false);
    // In full screen the information panel comes from the right edge instead.
    propertiesWereShown_ = viewer->PropertiesWindow() && viewer->PropertiesWindow()->isVisible();
    if (propertiesWereShown_)
        viewer->PropertiesWindow()->hide();

    form_.IsFullScreen = true;
    const TProgramSettings* s = form_.Settings();
    if (TImagoView* view = viewer->Imago()) {
        view->SetScrollBars(ssNone);
        if (s)
            view->SetBackground(s->FullBKColor());
    }
    // The client panel, and the viewer in it, move into the full-screen window.
    QWidget* panel = form_.takeCentralWidget();
    // takeCentralWidget hands over ownership, so the panel needs its new parent at once. setParent
    // hides a widget, which is why show follows.
    if (panel) {
        panel->setParent(win);
        win->layout()->addWidget(panel);
        panel->show();
    }
    // Must come after the move above: the archive panel is looked up among the descendants of the
    // full-screen window. The menu panel is raised afterwards because the newly added children lie
    // above it.
    DockArchivePanel();
    win->MenuPanel()->raise();
    win->FitToMonitor();
    // A plain show keeps the work-area bounds from FitToMonitor, whereas showFullScreen would
    // cover the taskbar as well.
    if (s && s->ShowWindowTaskBar())
        win->show();
    else
        win->showFullScreen();
    if (mainWasVisible_) {
        form_.hide();
        form_.RestoreDefaultCursor();
    }
    win->raise();
    win->activateWindow();
    // Delivers the pending layout requests now, so the view has its final size before an image is
    // opened and FitImage works out the zoom.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    if (!win->FilePath.isEmpty()) {
        // The path is taken out so that it is used once. An existing file with a supported
        // extension opens as an image, any other existing file as an archive, and a folder as a
        // folder. A path that does not exist opens nothing.
        const QString file = std::exchange(win->FilePath, QString());
        form_.IsStartupOpening = true;
        if (IsExistingFile(file)) {
            if (viewer->IsSupportedExtension(ExtractExtW(file).toUpper()))
                viewer->OpenImageFile(file);
            else
                viewer->OpenArchive(file);
        } else if (IsExistingFolder(AddTrailingBackslash(file))) {
            viewer->OpenFolder(AddTrailingBackslash(file));
        }
        form_.IsStartupOpening = false;
    }
    FitImage();
    viewer->FocusImageView();
    viewer->HideCursorInFullScreen();

    TProgramSettings* settings = form_.Settings();
    if (settings && settings->FirstTimeInFullScreen()) {
        // Cleared before the box appears, so the hint is given once however the box is closed.
        settings->SetFirstTimeInFullScreen(false);
        // A hint, not a question: it does not hold up the start, and it goes with the window.
        TTntMessageForm* box = CreateWideMessageDialog(
            QStringLiteral("This is the first time that you are viewing an image in Full "
                           "Screen.\r\rDid you know?\r\rIn Full Screen, when you move your "
                           "mouse pointer to the \"borders\" of the screen,\rdifferent windows "
                           "will pop up to provide fast access to different things:\r\r   - "
                           "Top:  Menu Bar\r   - Right:  Image Properties including EXIF "
                           "metadata\r   - Bottom Left / Bottom Right:  Desktop Taskbar"),
            mtInformation, MsgButtons({mbOK}));
        // Passing the box's own window flags keeps it a separate dialog; setParent without them
        // would embed it in the full-screen window. The parent frees it if the user never closes
        // it.
        box->setParent(win, box->windowFlags());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

void TFullScreenMode::FitImage() {
    TFImageViewer* viewer = Viewer();
    if (!viewer || viewer->CurrentFile().isEmpty())
        return;
    const TProgramSettings* s = form_.Settings();
    // Missing settings count as best fit. Only a BestFitWhenOpen of 0 leads to actual size, where
    // the pending render is completed before the zoom is set.
    if (!s || s->BestFitWhenOpen() != 0) {
        viewer->ZoomToBestFit();
    } else {
        viewer->CompletePendingRender();
        viewer->ZoomToActualSize(!s->ResetImagePosition());
    }
}

// Shared by Leave and the closing handler. It returns all borrowed widgets but neither hides nor
// deletes the window, and window_ must still be set, because RestoreInfoPanel uses it to recognise
// a borrowed panel.
void TFullScreenMode::LeaveFullScreenLayout() {
    TFImageViewer* viewer = Viewer();
    form_.IsFullScreen = false;
    if (window_)
        window_->ShowMenuPanel(false);
    RestoreInfoPanel();
    RestoreArchivePanel();
    const TProgramSettings* s = form_.Settings();
    if (viewer) {
        if (TImagoView* view = viewer->Imago()) {
            if (s)
                view->SetBackground(s->NormalBKColor());
            view->SetScrollBars(ssBoth);
        }
        viewer->SetViewCursor(crDefault);
    }
    // Skipped when the panel is already the central widget. Otherwise it has to move back here, or
    // it would be deleted with the full-screen window.
    if (QWidget* panel = form_.ClientPanel(); panel && form_.centralWidget() != panel) {
        panel->setParent(&form_);
        form_.setCentralWidget(panel);
        panel->show();
    }
}

void TFullScreenMode::Leave() {
    if (leaving_ || !window_)
        return;
    // Blocks a second Leave, and the closing handler, while the widgets are being moved.
    leaving_ = true;
    QPointer<TFullScreeWin> win = window_;
    LeaveFullScreenLayout();
    const bool showMain = form_.ShowMainAfterFullScreen;
    if (showMain) {
        // Back where it was: the same placement, maximised or not.
        if (mainNormalRect_.isValid())
            form_.setGeometry(mainNormalRect_);
        if (mainWasMaximized_)
            form_.showMaximized();
        else
            form_.showNormal();
        form_.raise();
        form_.activateWindow();
        form_.ApplyTopMost();
    }
    if (win)
        win->hide();
    // Cleared before the deferred delete, so the event filter and edge panel methods treat full
    // screen as off from here on.
    window_ = nullptr;
    if (win)
        win->deleteLater();
    leaving_ = false;
    if (!showMain) {
        // The main window was never shown or is hidden: closing it does not end the loop by
        // itself.
        if (form_.close())
            QCoreApplication::quit();
        return;
    }
    // The main window's layout must settle first, because the fit depends on the size of the view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    FitImage();
    if (TFImageViewer* viewer = Viewer()) {
        if (std::exchange(propertiesWereShown_, false) && viewer->PropertiesWindow()) {
            if (viewer->InfoPanel()->ExifStale())
                viewer->FillExifTable();
            viewer->PropertiesWindow()->show();
        }
        viewer->FocusImageView();
    }
}

// In window coordinates: with unscaled sizes, a 1920 by 1080 window gives a 300 by 544 panel at x
// 1620, y 268. A smaller window shrinks the panel to fit.
QRect TFullScreenMode::InfoPanelEdgeRect() const {
    if (!window_)
        return {};
    const int w = std::min(ScaleByDPI(300), window_->width());
    const int h = std::min(ScaleByDPI(544), window_->height());
    return QRect(window_->width() - w, (window_->height() - h) / 2, w, h);
}

QWidget* TFullScreenMode::EdgeInfoPanel() const {
    TFImageViewer* viewer = Viewer();
    return viewer && window_ ? viewer->InfoPanel() : nullptr;
}

// Zone 2 is the archive panel at the left edge; numbers other than 1 to 3 do nothing.
void TFullScreenMode::ShowEdgePanel(int zone, bool show) {
    if (!window_ || !window_->isVisible())
        return;
    if (zone == 1)
        window_->ShowMenuPanel(show);
    else if (zone == 2)
        ShowArchivePanelAtEdge(show);
    else if (zone == 3)
        ShowInfoPanelAtEdge(show);
}

bool TFullScreenMode::IsEdgePanelShown(int zone) const {
    if (!window_)
        return false;
    if (zone == 1)
        return window_->MenuPanel()->isVisible();
    if (zone == 2)
        return IsArchivePanelShown();
    return zone == 3 && IsInfoPanelShown();
}

// Works only if the panel sits directly in a QSplitter, which is remembered as the place to return
// it to. Otherwise nothing is docked.
void TFullScreenMode::DockArchivePanel() {
    auto* panel = window_ ? window_->findChild<TArchivePanel*>() : nullptr;
    auto* home = panel ? qobject_cast<QSplitter*>(panel->parentWidget()) : nullptr;
    if (!home)
        return;
    archivePanel_ = panel;
    archiveHome_ = home;
    panel->SetEdgeMode(true);
    panel->setParent(window_);
    panel->hide();
    // A plain widget that only looks like a splitter; eventFilter does the dragging. As a child of
    // the full-screen window it is deleted with it.
    auto* split = new QWidget(window_);
    split->setObjectName(QStringLiteral("MSplit"));
    split->setCursor(Qt::SizeHorCursor);
    split->setAutoFillBackground(true);
    QPalette palette = split->palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    split->setPalette(palette);
    split->hide();
    archiveSplitter_ = split;
}

void TFullScreenMode::RestoreArchivePanel() {
    TArchivePanel* panel = archivePanel_;
    // A panel already back in its splitter is left alone, so calling this twice does no harm.
    if (!panel || !archiveHome_ || panel->parentWidget() == archiveHome_)
        return;
    panel->ShowAtEdge(false);
    if (archiveSplitter_)
        archiveSplitter_->hide();
    panel->SetEdgeMode(false);
    archiveHome_->insertWidget(0, panel);
    // Shown again as the settings say, as wide as it last was (its splitter in full screen may
    // have changed that).
    panel->LayoutPanel();
    if (const TProgramSettings* s = form_.Settings(); s && panel->isVisible()) {
        // With a home 1200 wide and unscaled sizes, a stored width of 250 gives 250 and 950, while
        // 60 is raised to 100 and gives 100 and 1100.
        const int w = std::max(ScaleByDPI(100), s->ZipWidth());
        archiveHome_->setSizes({w, std::max(archiveHome_->width() - w, ScaleByDPI(100))});
    }
}

void TFullScreenMode::PlaceArchivePanel(int width) {
    if (!window_ || !archivePanel_)
        return;
    // At 1920 wide and unscaled, the width stays within 100 to 1820. The inner max keeps the upper
    // bound from falling below the lower one in a very narrow window, which std::clamp does not
    // allow.
    const int w = std::clamp(width, ScaleByDPI(100),
                             std::max(ScaleByDPI(100), window_->width() - ScaleByDPI(100)));
    archivePanel_->setGeometry(0, 0, w, window_->height());
    if (archiveSplitter_)
        archiveSplitter_->setGeometry(w, 0, 4, window_->height());
}

void TFullScreenMode::ShowArchivePanelAtEdge(bool show) {
    TFImageViewer* viewer = Viewer();
    // Showing needs archive mode, but hiding does not, so the panel can still be closed after the
    // archive is gone. A panel not parented to this window is never touched.
    if (!window_ || !archivePanel_ || archivePanel_->parentWidget() != window_ ||
        show == IsArchivePanelShown() || (show && (!viewer || !viewer->IsArchiveMode())))
        return;
    if (show) {
        const TProgramSettings* s = form_.Settings();
        PlaceArchivePanel(s ? s->ZipWidth() : archivePanel_->width());
        archivePanel_->ShowAtEdge(true);
        if (archiveSplitter_) {
            archiveSplitter_->show();
            archiveSplitter_->raise();
        }
        return;
    }
    archivePanel_->ShowAtEdge(false);
    if (archiveSplitter_)
        archiveSplitter_->hide();
    // Ends a drag in progress; a leftover press position would keep PointerMoved from handling the
    // left edge.
    splitPressX_ = -1;
    if (viewer)
        viewer->FocusImageView();
}

bool TFullScreenMode::IsArchivePanelShown() const {
    return archivePanel_ && archivePanel_->parentWidget() == window_ && archivePanel_->isVisible();
}

bool TFullScreenMode::IsInfoPanelShown() const {
    QWidget* panel = EdgeInfoPanel();
    return panel && panel->parentWidget() == window_ && panel->isVisible();
}

void TFullScreenMode::ShowInfoPanelAtEdge(bool show) {
    TFImageViewer* viewer = Viewer();
    if (!viewer || !window_ || show == IsInfoPanelShown())
        return;
    TInfoPanel* panel = viewer->InfoPanel();
    if (!show) {
        panel->hide();
        return;
    }
    // The panel is borrowed on its first showing only and stays a child of this window until
    // RestoreInfoPanel.
    if (panel->parentWidget() != window_) {
        panel->setParent(window_);
        // Dark text on the application's background, not on the window's black.
        panel->setPalette(EdgePanelPalette());
    }
    panel->setGeometry(InfoPanelEdgeRect());
    if (panel->ExifStale())
        viewer->FillExifTable();
    panel->show();
    panel->raise();
}

void TFullScreenMode::RestoreInfoPanel() {
    TFImageViewer* viewer = Viewer();
    if (!viewer || !window_)
        return;
    TInfoPanel* panel = viewer->InfoPanel();
    // A panel that was never shown at the edge still lives in its windowed place and needs no
    // return.
    if (panel->parentWidget() != window_)
        return;
    panel->hide();
    // Back in a window of its own it takes that window's colours again.
    panel->setPalette(QPalette());
    if (TMyImageProperties* properties = viewer->PropertiesWindow()) {
        properties->HostPanel(panel);
    } else {
        // Without a properties window the viewer becomes the parent, so the panel outlives the
        // full-screen window.
        panel->setParent(viewer);
        panel->hide();
    }
}

bool TFullScreenMode::FormKeyDown(int key, Qt::KeyboardModifiers raw) {
    // Drops flags such as the keypad one, so that the exact comparisons below also match keys from
    // the numeric keypad.
    const Qt::KeyboardModifiers mods =
        raw & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (!window_)
        return false;
    if (key == Qt::Key_Escape) {
        // An archive still being listed is given up first.
        if (TFImageViewer* viewer = Viewer(); viewer && viewer->IsArchiveOpenPending()) {
            viewer->AbandonArchiveOpen();
            return true;
        }
        // Esc undoes one thing at a time: a pending archive, then a pending step, and only when
        // neither exists does it leave full screen.
        if (TFImageViewer* viewer = Viewer(); viewer && viewer->AbandonPendingStep())
            return true;
        if (form_.ShowMainAfterFullScreen)
            ScheduleWindowedView();
        else
            ScheduleCloseFullScreen();
        return true;
    }
    if (key == Qt::Key_X && mods == Qt::AltModifier) {
        ScheduleCloseFullScreen();
        return true;
    }
    // The full-screen keys lead back to the window here.
    if (IsKeyOf(TViewerCommand::ToggleFullScreen, key, mods)) {
        ScheduleWindowedView();
        return true;
    }
    if (IsKeyOf(TViewerCommand::OpenFile, key, mods)) {
        form_.Commands().Run(TViewerCommand::OpenFile);
        return true;
    }
    return false;
}

void TFullScreenMode::PointerMoved(const QPoint& global, QWidget* over) {
    // While a menu is open the panels stay as they are, so the menu bar does not vanish under its
    // own popup.
    if (!window_ || !window_->isVisible() || QApplication::activePopupWidget())
        return;
    const QPoint p = window_->mapFromGlobal(global);
    QWidget* panel = window_->MenuPanel();
    // The gap between the two limits stops flicker: with a panel 30 high and unscaled sizes, it
    // opens at y below 5 and closes only beyond 40.
    if (p.y() < ScaleByDPI(5)) {
        window_->ShowMenuPanel(true);
    } else if (panel->isVisible() && p.y() > panel->height() + ScaleByDPI(10)) {
        window_->ShowMenuPanel(false);
    }
    // The archive panel shows at the left edge and goes once the pointer is well right of it;
    // moves over it or its splitter keep it.
    if (archivePanel_ && archivePanel_->parentWidget() == window_ && splitPressX_ < 0) {
        const bool overArchive = over && (over == archivePanel_ || over == archiveSplitter_ ||
                                          archivePanel_->isAncestorOf(over));
        if (!overArchive) {
            // The top and bottom 50 are left out, so corners do not open the panel. With a width
            // of 250 and unscaled sizes, it closes again once x passes 284.
            if (p.x() < ScaleByDPI(5) && p.y() > ScaleByDPI(50) &&
                p.y() < window_->height() - ScaleByDPI(50))
                ShowArchivePanelAtEdge(true);
            else if (IsArchivePanelShown() && p.x() > archivePanel_->width() + 4 + ScaleByDPI(30))
                ShowArchivePanelAtEdge(false);
        }
    }
    // Moves over the information panel itself keep it; at the right edge beside it, it shows.
    QWidget* info = EdgeInfoPanel();
    if (!info || (over && info->isAncestorOf(over)) || over == info)
        return;
    const QRect place = InfoPanelEdgeRect();
    // Evaluated on each move, so leaving the strip also hides the panel. At 1920 wide the strip
    // starts at x 1916; once the panel is under the pointer, the return above keeps it open.
    ShowInfoPanelAtEdge(p.x() > window_->width() - 5 && p.y() > place.top() &&
                        p.y() < place.top() + place.height());
}

bool TFullScreenMode::eventFilter(QObject* watched, QEvent* event) {
    if (!window_)
        return false;
    const QEvent::Type type = event->type();
    if (watched == archiveSplitter_ && archivePanel_ &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
         type == QEvent::MouseButtonRelease)) {
        // The panel's own splitter: its width follows the drag, within 100 of either side.
        auto* e = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
            // Global coordinates are used because the splitter moves during the drag, which would
            // shift positions relative to itself.
            splitPressX_ = e->globalPosition().toPoint().x();
            splitPressWidth_ = archivePanel_->width();
            return true;
        }
        if (event->type() == QEvent::MouseMove && splitPressX_ >= 0) {
            const int before = archivePanel_->width();
            // Always computed from the press, not the last move: pressed at x 252 with width 250,
            // a move to 312 gives 310. The width is stored only if it changed after clamping.
            PlaceArchivePanel(splitPressWidth_ + e->globalPosition().toPoint().x() - splitPressX_);
            if (archivePanel_->width() != before)
                if (TProgramSettings* s = form_.Settings())
                    s->SetZipWidth(archivePanel_->width());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            splitPressX_ = -1;
            return true;
        }
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The full-screen window's own keys, seen once, from the widget with the focus.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Open popups and modal dialogs get their keys untouched, and so do other windows.
        if (!widget || widget->window() != window_ || QApplication::activePopupWidget() ||
            QApplication::activeModalWidget())
            return false;
        // An unhandled key travels up through the parent widgets and passes this filter again for
        // each; acting only for the focus widget runs a command once.
        if (QApplication::focusWidget() && widget != QApplication::focusWidget())
            return false;
        auto* e = static_cast<QKeyEvent*>(event);
        return FormKeyDown(e->key(), e->modifiers());
    }
    case QEvent::MouseMove: {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* e = static_cast<QMouseEvent*>(event);
        // Moves with a button or modifier held, such as dragging the picture, do not open edge
        // panels. The event is passed on in either case.
        if (widget && widget->window() == window_ && e->buttons() == Qt::NoButton &&
            e->modifiers() == Qt::NoModifier)
            PointerMoved(e->globalPosition().toPoint(), widget);
        return false;
    }
    default:
        return false;
    }
}

TFullScreenMode* FullScreenModeOf(TMForm& form) {
    // Relies on the object name set in the TFullScreenMode constructor and on the mode being a
    // direct child of the form.
    return form.findChild<TFullScreenMode*>(QStringLiteral("FullScreenMode"),
                                            Qt::FindDirectChildrenOnly);
}

TFullScreenMode* SetupFullScreen(TMForm& form) {
    // Calling this again returns the existing mode, so there is never a second event filter or
    // handler.
    if (TFullScreenMode* mode = FullScreenModeOf(form))
        return mode;
    auto* mode = new TFullScreenMode(form);
    form.Commands().SetHandler(TViewerCommand::ToggleFullScreen,
                               [mode] { mode->ScheduleFullScreen(); });
    return mode;
}

bool StartInFullScreen(TMForm& form) {
    TFullScreenMode* mode = FullScreenModeOf(form);
    if (!mode || !form.Viewer())
        return false;
    // Set before entering, so that Esc ends the program instead of showing the main window. Call
    // this only while full screen is off, since ToggleFullScreen would otherwise leave it.
    form.ShowMainAfterFullScreen = false;
    mode->ToggleFullScreen(form.CommandLinePath);
    return mode->FullScreenWindow() != nullptr;
}

} // namespace orbipix
