// The main window's shell around the viewer frame: the menu bar, the image's context menu, the
// main toolbar with the zoom box and the file-number box, the keys the main window serves
// itself, the themes with their icon sets, and the hint window. Every item only forwards: to a
// viewer method of the same meaning, or to the command table for the windows other parts of
// the program carry out (an item whose command nobody carries out stays disabled).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "ui/controls/skin.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace orbipix {

class TFImageViewer;
class TMForm;
enum class TViewerCommand;

// The three themes as the settings keep them (Dark1Skin).
enum TThemeIndex : int32_t { kThemeBright = 1, kThemeDark = 2, kThemeGray = 3 };

// The colours a theme gives the main window.
struct TThemeColors {
    QColor Window;   // window, menu bar and toolbar background
    QColor Text;     // text on them
    QColor Panel;    // panels of the program's skinned windows
    QColor Shade;    // the third colour of the viewer's panels
    QColor List;     // list and tree background
    QColor ListText; // list and tree text
};
TThemeColors ThemeColorsFor(int32_t theme);
// The program-wide skin of a theme (the bright theme's is off).
TSkin SkinOfTheme(int32_t theme);
// 0 and values above 3 count as Bright.
int32_t NormalizedTheme(int32_t dark1Skin);

// Toolbar icon size (pixels) for a DPI level 0..5.
int32_t ToolbarIconSize(int32_t dpiLevel);
// An icon of the program's icon set: the icon theme's symbolic picture of that name, drawn in
// colour at size pixels; an empty picture of that size when the theme lacks it.
QIcon ThemeIcon(const QString& name, int32_t size, const QColor& colour);

// The zoom box's entry as a per cent value: the decimal digits of the text in order ("0" when
// there are none); 0 for "><" is not given here (the caller fits).
int32_t ZoomTextValue(const QString& text);
// The integer of the decimal digits at the start of the trimmed text; 0 without any.
int32_t ParseLeadingNumber(const QString& text);
// Where a hint of the given bounds is shown on a desktop: moved up or left so that it stays on
// it, and never left of the desktop's left edge.
QRect PlaceHintRect(QRect hint, const QRect& desktop);

// The program's hint window: a flat etched frame around the text, shown topmost without taking
// the focus.
class TXPHintWindow : public QLabel {
public:
    explicit TXPHintWindow(QWidget* parent = nullptr);
    // Shows text at rect (the hint's wanted bounds in global coordinates).
    void ActivateHint(QRect rect, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool activating_ = false;
};

class TMainShell : public QObject {
    Q_OBJECT
public:
    explicit TMainShell(TMForm& form);
    ~TMainShell() override;

    // The viewer exists: its commands, zoom and position are followed from now on.
    void AttachViewer(TFImageViewer* viewer);

    QMenuBar* MenuBar() const { return menuBar_; }
    QMenu* ImagePopUpMenu() const { return popup_; }
    QToolBar* Toolbar1() const { return toolbar_; }
    QComboBox* ZoomCombobox() const { return zoomBox_; }
    QLineEdit* FileIDLabel() const { return fileIdBox_; }
    TXPHintWindow* HintWindow() const { return hint_; }

    // Opens the context menu at a global point and returns when it closed.
    void PopupAt(const QPoint& global);
    // The menu items' enabled, visible and checked states, as when a menu is about to show.
    void UpdateMenuStates(QMenu* menu);
    // The toolbar buttons' enabled states, after the picture or the installed commands changed.
    void UpdateToolbarState();

    // Zoom box and file-number box.
    void ApplyZoomText(const QString& text);
    void FileIDLabelAcceptText(const QString& text);

    // Keys the main window serves before the image view; true when the key was used.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Themes: 1 Bright, 2 Dark, 3 Gray.
    void SwitchTheme(int32_t theme);
    void ApplyThemeColors(int32_t theme);
    int32_t ThemeIndex() const { return themeIndex_; }
    // The dark theme's painted scroll bars on the picture and the archive panel's lists (taken
    // off in the other themes).
    void ApplySkinScrollBars();
    // The application's bright colours again (the shell going).
    void RestoreBrightSkin();
    // The toolbar's icons again, in the theme's colour and the DPI level's size.
    void LoadToolbarIcons(int32_t dpiLevel);

    // Shows the buttons that fit the toolbar's width, by rank.
    void ControlPanelResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TItemRule {
        QPointer<QAction> Action;
        std::function<bool()> Enabled;
        std::function<bool()> Visible;
        std::function<bool()> Checked;
    };
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, uint16_t shortcut,
                     std::function<void()> run, std::function<bool()> enabled,
                     std::function<bool()> visible = {});
    // An item that acts on the viewer (nothing while there is none).
    QAction* AddViewerItem(QMenu* menu, const char* name, const QString& caption, uint16_t shortcut,
                           std::function<void(TFImageViewer&)> act,
                           std::function<bool()> enabled = {}, std::function<bool()> visible = {});
    // An item that runs a command: its caption and shortcut are the command table's.
    QAction* AddCommand(QMenu* menu, const char* name, TViewerCommand command,
                        std::function<bool()> enabled, std::function<bool()> visible = {});
    // The same under a caption of its own.
    QAction* AddCommand(QMenu* menu, const char* name, const QString& caption,
                        TViewerCommand command, std::function<bool()> enabled,
                        std::function<bool()> visible = {});
    // An item of a command the main window asks of the viewer itself; caption and shortcut as
    // above.
    QAction* AddViewerCommand(QMenu* menu, const char* name, TViewerCommand command,
                              std::function<void(TFImageViewer&)> act,
                              std::function<bool()> enabled = {},
                              std::function<bool()> visible = {});
    QMenu* AddSubmenu(QMenu* menu, const char* name, const QString& caption,
                      std::function<bool()> enabled, std::function<bool()> visible = {});
    void AddSeparator(QMenu* menu, const char* name = nullptr, std::function<bool()> visible = {});
    void BuildMenuBar();
    void BuildPopupMenu();
    void BuildToolbar();
    void FillExternalPrograms(QMenu* menu);
    void UpdateFileIdBox();
    void UpdateZoomBox();
    bool Available(TViewerCommand command) const;
    void Run(TViewerCommand command) const;
    void ExitProgram();
    void ToggleStayOnTop();

    // The enable rules' inputs.
    bool Empty() const;
    bool Locked() const;
    bool HasFile() const;
    bool Lossless() const;
    bool Archive() const;
    bool Member() const;
    bool FullScreen() const;

    TMForm& form_;
    QPointer<TFImageViewer> viewer_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* popup_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLineEdit* fileIdBox_ = nullptr;
    QCheckBox* smoothBox_ = nullptr;
    TXPHintWindow* hint_ = nullptr;
    std::vector<TItemRule> rules_;
    std::vector<QMenu*> menus_;
    // Toolbar buttons with the command they run (none for the viewer's own) and icon name.
    struct TButton {
        QPointer<QAction> Action;
        QString Icon;
        int Rank = 0;
    };
    std::vector<TButton> buttons_;
    QAction* smoothAction_ = nullptr;
    QAction* zoomAction_ = nullptr;
    QAction* fileIdAction_ = nullptr;
    int32_t themeIndex_ = kThemeBright;
    bool skinSet_ = false;
    int32_t iconSize_ = 20;
};

} // namespace orbipix
