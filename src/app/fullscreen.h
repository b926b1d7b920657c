// Full screen: a borderless window over the whole monitor of the main window that takes the main
// window's client panel (and with it the viewer) while it is shown, with the menu panel that
// appears when the pointer reaches the top edge. TFullScreenMode enters and leaves it and puts
// the panels and the main window's placement back afterwards; whether the main window comes back
// or the program ends depends on how full screen was entered and left. User-interface thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QMenuBar;
class QSplitter;
class QToolButton;

namespace orbipix {

class TArchivePanel;
class TMForm;
class TFImageViewer;

// The full-screen window: black (FullBKColor), no border, covering the monitor.
class TFullScreeWin : public QWidget {
    Q_OBJECT
public:
    explicit TFullScreeWin(TMForm& form);

    // Path to open when the window is first shown (empty: the shown image stays).
    QString FilePath;
    // The window's bounds: the main window's monitor, its work area when the taskbar is to stay
    // visible.
    void FitToMonitor();
    // The menu panel at the top edge (hidden until the pointer reaches the edge).
    QWidget* MenuPanel() const { return menuPanel_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    void ShowMenuPanel(bool show);
    // Mirrors the main window's menu bar into the panel (the menus themselves are shared).
    void MirrorMainMenus();

signals:
    void ExitRequested();
    void MinimizeRequested();
    void TerminateRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TMForm& form_;
    QWidget* menuPanel_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
};

class TFullScreenMode : public QObject {
    Q_OBJECT
public:
    // Registers the full-screen command on the main window's table; owned by the main window.
    explicit TFullScreenMode(TMForm& form);
    ~TFullScreenMode() override;

    TFullScreeWin* FullScreenWindow() const { return window_; }
    // The information panel floats at the right edge in full screen (shown at the edge).
    QWidget* EdgeInfoPanel() const;
    // Enters full screen (showing path when it is not empty), or leaves it when it is on, as the
    // Esc key does: back to the window, or the program ends after a start in full screen.
    void ToggleFullScreen(const QString& path = {});
    // "Exit Full Screen": back to the windowed view, also after a start in full screen.
    void BntExitClick();
    // Leaves full screen and ends the program.
    void CloseFullScreenAndProgram();
    void BntMinimizeClick();
    // The switches that must not run inside the current event (double clicks, keys): through
    // FullScreenTimer, so that two requests within its interval switch once.
    void ScheduleFullScreen() { Schedule(1); }
    void ScheduleWindowedView() { Schedule(2); }
    void ScheduleCloseFullScreen() { Schedule(3); }

    // The full-screen keys (Esc, Enter, F, O, Alt+X) and the edge panels; true when used.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The edge panels by the touch zone that opens them (1 the top menu panel, 3 the information
    // panel at the right edge); nothing in the windowed view.
    void ShowEdgePanel(int zone, bool show);
    bool IsEdgePanelShown(int zone) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enter(const QString& path);
    void Leave();
    void LeaveFullScreenLayout();
    void FitImage();
    void Schedule(int tag);
    void FullScreenTimerTimer();
    void PointerMoved(const QPoint& global, QWidget* over);
    // The viewer's information panel at the right edge, vertically centred.
    void ShowInfoPanelAtEdge(bool show);
    bool IsInfoPanelShown() const;
    QRect InfoPanelEdgeRect() const;
    // The information panel back to where it lives in the windowed view.
    void RestoreInfoPanel();
    // The archive side panel floats at the left edge in full screen, with a splitter of its own
    // at its right edge; it goes back into the window's splitter afterwards.
    void DockArchivePanel();
    void RestoreArchivePanel();
    void ShowArchivePanelAtEdge(bool show);
    bool IsArchivePanelShown() const;
    void PlaceArchivePanel(int width);
    TFImageViewer* Viewer() const;

    TMForm& form_;
    QPointer<TFullScreeWin> window_;
    QTimer FullScreenTimer;
    int timerTag_ = 0;
    // The main window as it was before full screen, to come back to.
    bool mainWasVisible_ = false;
    bool mainWasMaximized_ = false;
    QRect mainNormalRect_;
    // The Image Properties window was open when full screen began: it opens again after.
    bool propertiesWereShown_ = false;
    bool leaving_ = false;
    QPointer<TArchivePanel> archivePanel_;
    QPointer<QSplitter> archiveHome_;
    QPointer<QWidget> archiveSplitter_; // the panel's own splitter in full screen ("MSplit")
    int splitPressX_ = -1, splitPressWidth_ = 0;
};

// The full-screen mode of the main window (made by SetupFullScreen), or null.
TFullScreenMode* FullScreenModeOf(TMForm& form);
// Makes the full-screen mode and registers its command; called once the viewer exists.
TFullScreenMode* SetupFullScreen(TMForm& form);
// A start in full screen with the command-line path: leaving full screen then ends the program
// (unless "Exit Full Screen" asks for the window). False when full screen could not be entered.
bool StartInFullScreen(TMForm& form);

} // namespace orbipix
