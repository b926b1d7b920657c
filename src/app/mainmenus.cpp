// The menu bar, the image's context menu and the keys the main window serves itself.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "app/mainshell.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "common/shortcuttext.h"
#include "common/widefiles.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewer/viewercommand.h"

namespace orbipix {
namespace {

constexpr uint16_t kCtrl = kShortcutCtrl, kAlt = kShortcutAlt;
// JPEG in the IO parameters' file type.
constexpr int32_t kJpegFileType = 3;

// Joins caption and key text with a tab: "Exit" with the key text "Alt+X" becomes "Exit", a tab,
// "Alt+X". When the key text is empty the caption stays as it is, with no trailing tab.
QString CaptionWithShortcut(const QString& caption, uint16_t shortcut) {
    const QString keys = WideShortCutToText(shortcut);
    // Qt shows what follows the tab right-aligned, as a shortcut; the keys themselves are
    // served by the key handlers, so that each acts once.
    return keys.isEmpty() ? caption : caption + QLatin1Char('\t') + keys;
}

// "R&D" becomes "R&&D", which the menu draws as "R&D"; undoubled, the ampersand would vanish and
// underline the D. The caption is taken by value, so the caller's name is not changed.
QString Escaped(QString caption) {
    // An ampersand in a name (an external program's) is text, not a hot-key mark.
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Asks the main window's command table, the same one Run() uses, so an item is enabled by the
// table that will carry out its command.
bool TMainShell::Available(TViewerCommand command) const {
    return form_.Commands().IsAvailable(command);
}

void TMainShell::Run(TViewerCommand command) const {
    form_.Commands().Run(command);
}

// A missing viewer counts as empty, so rules built on this stay false instead of reaching through
// a null pointer.
bool TMainShell::Empty() const {
    return !viewer_ || viewer_->Imago()->IsEmpty();
}
bool TMainShell::Locked() const {
    return form_.IsLockedMode;
}
// Having a path is not enough: the file must still be on disk. The disk is asked at each call, so
// a file removed by another program is noticed the next time a menu opens.
bool TMainShell::HasFile() const {
    return viewer_ && !viewer_->CurrentFile().isEmpty() && IsExistingFile(viewer_->CurrentFile());
}
// The file type is compared first and the disk is asked last, so a picture of another type costs
// no file lookup. The type comes from the picture's IO parameters, not from the extension in the
// file name.
bool TMainShell::Lossless() const {
    return viewer_ && viewer_->Imago()->GetIO()->IOParams().FileType == kJpegFileType && HasFile();
}
bool TMainShell::Archive() const {
    return viewer_ && viewer_->IsArchiveMode();
}
bool TMainShell::Member() const {
    return viewer_ && IsMemberPath(viewer_->CurrentFile());
}
bool TMainShell::FullScreen() const {
    return form_.IsFullScreen;
}

// The base of the other item helpers: it makes the action, connects it and records its rules. The
// two rules are stored, not evaluated, so a new item keeps Qt's default state until
// UpdateMenuStates() runs for a menu above it. An empty rule means that side of the state is never
// touched by this entry, and an empty run leaves the item without an effect.
QAction* TMainShell::AddItem(QMenu* menu, const char* name, const QString& caption,
                             uint16_t shortcut, std::function<void()> run,
                             std::function<bool()> enabled, std::function<bool()> visible) {
    auto* action = menu->addAction(CaptionWithShortcut(caption, shortcut));
    action->setObjectName(QString::fromLatin1(name));
    if (run)
        connect(action, &QAction::triggered, this, [run = std::move(run)] {
            // Qt does not support exceptions leaving a slot, so whatever a command throws has to
            // end here.
            try {
                run();
            } catch (...) {
                // A command tells its own failures; one that throws leaves the window as it stood.
            }
        });
    rules_.push_back({action, std::move(enabled), std::move(visible), {}});
    return action;
}

// The viewer is tested when the item is triggered, not when it is built, so the item may outlive
// it and then does nothing. The action receives a reference and needs no null test of its own.
QAction* TMainShell::AddViewerItem(QMenu* menu, const char* name, const QString& caption,
                                   uint16_t shortcut, std::function<void(TFImageViewer&)> act,
                                   std::function<bool()> enabled, std::function<bool()> visible) {
    return AddItem(
        menu, name, caption, shortcut,
        [this, act = std::move(act)] {
            if (viewer_)
                act(*viewer_);
        },
        std::move(enabled), std::move(visible));
}

// For commands carried out by the command table. The caller's rule is combined with Available(),
// so an item stays grey while the table cannot run the command, even if the caller's rule would
// allow it. Passing an empty rule leaves Available() as the one condition.
QAction* TMainShell::AddCommand(QMenu* menu, const char* name, const QString& caption,
                                TViewerCommand command, std::function<bool()> enabled,
                                std::function<bool()> visible) {
    QAction* action = AddItem(
        menu, name, caption, MenuShortcutOf(command), [this, command] { Run(command); },
        [this, command, enabled = std::move(enabled)] {
            return Available(command) && (!enabled || enabled());
        },
        std::move(visible));
    // The number is kept on the action, so the command behind an item can be read back from the
    // item.
    action->setProperty("command", int(command));
    return action;
}

// Takes the caption from the command itself; the longer form is for a menu that words it
// differently, as the popup does with "Save As ...".
QAction* TMainShell::AddCommand(QMenu* menu, const char* name, TViewerCommand command,
                                std::function<bool()> enabled, std::function<bool()> visible) {
    return AddCommand(menu, name, CommandCaption(command), command, std::move(enabled),
                      std::move(visible));
}

// Takes caption and key from the command but acts on the viewer directly. The command table is not
// asked, so Available() plays no part in the enabled state and the given rule has to cover it all.
QAction* TMainShell::AddViewerCommand(QMenu* menu, const char* name, TViewerCommand command,
                                      std::function<void(TFImageViewer&)> act,
                                      std::function<bool()> enabled,
                                      std::function<bool()> visible) {
    QAction* action = AddViewerItem(menu, name, CommandCaption(command), MenuShortcutOf(command),
                                    std::move(act), std::move(enabled), std::move(visible));
    action->setProperty("command", int(command));
    return action;
}

// The parent menu is made the submenu's parent object as well, and UpdateMenuStates() relies on
// this to find the items below a menu. The rules are attached to the submenu's own entry in its
// parent, so greying or hiding that entry shuts off its whole content at once.
QMenu* TMainShell::AddSubmenu(QMenu* menu, const char* name, const QString& caption,
                              std::function<bool()> enabled, std::function<bool()> visible) {
    auto* sub = new QMenu(caption, menu);
    sub->setObjectName(QString::fromLatin1(name));
    menu->addMenu(sub);
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    rules_.push_back({sub->menuAction(), std::move(enabled), std::move(visible), {}});
    menus_.push_back(sub);
    return sub;
}

// A separator without a visibility rule needs no entry in the rule list. One that stands among
// items hidden in locked mode is given their rule, so that no stray lines remain when they go.
void TMainShell::AddSeparator(QMenu* menu, const char* name, std::function<bool()> visible) {
    QAction* separator = menu->addSeparator();
    if (name)
        separator->setObjectName(QString::fromLatin1(name));
    if (visible)
        rules_.push_back({separator, {}, std::move(visible), {}});
}

// Brings the items of a menu up to date just before it is shown. The whole rule list is walked,
// but the conditions are evaluated just for items under this menu, since some of them ask the
// disk. Submenus are included, because most of them have no refresh of their own.
void TMainShell::UpdateMenuStates(QMenu* menu) {
    // Every rule whose item lies in this menu or below it.
    const auto inside = [menu](QAction* action) {
        for (QObject* o : action->associatedObjects()) {
            // Climbs from the menu holding the item through its parents. "JLosslessLeft" lies in
            // "Menu_JPEGLossless", whose parent is "EditMenu", so opening Edit finds it on the
            // second step. The climb ends at the first parent that is not a menu, such as the menu
            // bar.
            for (auto* m = qobject_cast<QMenu*>(o); m; m = qobject_cast<QMenu*>(m->parent())) {
                if (m == menu)
                    return true;
            }
        }
        return false;
    };
    for (const TItemRule& rule : rules_) {
        QAction* action = rule.Action;
        if (!action || !inside(action))
            continue;
        // The guard is inside the loop, so one rule that throws does not keep the items after it
        // from being refreshed.
        try {
            // An action may have several entries. The empty parts are skipped, so an entry that
            // carries just a check mark does not undo the enabled state set by another.
            if (rule.Enabled)
                action->setEnabled(rule.Enabled());
            if (rule.Visible)
                action->setVisible(rule.Visible());
            if (rule.Checked)
                action->setChecked(rule.Checked());
        } catch (...) {
            // The item keeps its last state; the menu's next opening asks again.
        }
    }
}

// Builds the five top menus in the order in which they appear on the bar. The conditions are
// lambdas that read the current state when a menu opens, so nothing here depends on a picture
// being loaded yet. It appends to the rule and menu lists without clearing them, so a second call
// would register everything twice.
void TMainShell::BuildMenuBar() {
    menuBar_ = form_.menuBar();
    menuBar_->setObjectName(QStringLiteral("TBToolbar1"));
    // Keeps the bar inside the window instead of handing it to the desktop's global menu; the
    // focus handling below compares against this widget.
    menuBar_->setNativeMenuBar(false);
    const auto top = [this](const char* name, const QString& caption) {
        QMenu* m = menuBar_->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        menus_.push_back(m);
        // The refresh hangs on the top menu alone and reaches its submenus through their parents.
        connect(m, &QMenu::aboutToShow, this, [this, m] { UpdateMenuStates(m); });
        // A menu closed by Esc leaves the bar holding the keyboard: the arrows would walk its
        // titles and the next Esc end the program. Once no menu is open (an arrow may have
        // opened the next one), the picture takes the keyboard back.
        connect(m, &QMenu::aboutToHide, this, [this] {
            // The signal comes before the menu is really hidden. Asked at once,
            // activePopupWidget() would still name the closing menu and the focus would never
            // return, so the test waits for the next turn of the event loop.
            QTimer::singleShot(0, this, [this] {
                if (!viewer_ || QApplication::activePopupWidget())
                    return;
                // The keyboard is taken back just from the bar or from nowhere; another widget
                // that has received the focus meanwhile, such as a text box, keeps it.
                QWidget* focus = QApplication::focusWidget();
                if (!focus || focus == menuBar_)
                    viewer_->Imago()->setFocus(Qt::OtherFocusReason);
            });
        });
        return m;
    };
    // These conditions are shared by many items. In the bar, an item that needs a picture turns
    // grey without one, while an item ruled by locked mode disappears.
    const auto notEmpty = [this] { return !Empty(); };
    const auto unlocked = [this] { return !Locked(); };
    const auto notEmptyUnlocked = [this] { return !Empty() && !Locked(); };

    // File: its enable rules are those of the viewer's File menu handler.
    QMenu* file = top("TBSubmenuItem1", QStringLiteral("File"));
    AddCommand(file, "Menu_Open", TViewerCommand::OpenFile, {});
    AddCommand(file, "Menu_SaveAs", TViewerCommand::SaveAs, notEmptyUnlocked, unlocked);
    AddCommand(file, "Menu_Email", TViewerCommand::Email, notEmpty, unlocked);
    AddCommand(file, "Menu_Print", TViewerCommand::Print, notEmpty, unlocked);
    AddSeparator(file);
    // A picture inside an archive can be copied out even though it has no file of its own, so a
    // member path is accepted beside an existing file. Moving, renaming and deleting use the
    // stricter fileRule, which wants a real file on disk and no locked mode.
    const auto copyRule = [this] { return (HasFile() && !Locked()) || Member(); };
    const auto fileRule = [this] { return HasFile() && !Locked(); };
    AddViewerItem(
        file, "Menu_OpenWinExplorer", QStringLiteral("Open Containing Folder"), ShortcutOf('W'),
        [](TFImageViewer& v) { v.OpenContainingFolder(); }, copyRule, unlocked);
    AddCommand(file, "Menu_CopyTo", TViewerCommand::CopyToFolder, copyRule, unlocked);
    AddCommand(file, "Menu_MoveTo", TViewerCommand::MoveToFolder, fileRule, unlocked);
    AddCommand(file, "Menu_Rename", TViewerCommand::Rename, fileRule, unlocked);
    AddViewerItem(
        file, "Menu_Delete", QStringLiteral("Delete"), kVkDelete,
        [](TFImageViewer& v) { v.DeleteCurrentFile(); }, fileRule, unlocked);
    AddSeparator(file);
    AddCommand(file, "Menu_Wallpaper", TViewerCommand::Wallpaper, notEmpty);
    AddCommand(file, "Menu_Histogram", TViewerCommand::Histogram, notEmpty);
    AddViewerCommand(
        file, "Menu_Image_Properties", TViewerCommand::ImageProperties,
        [](TFImageViewer& v) { v.ToggleImageProperties(); }, notEmpty);
    AddViewerCommand(
        file, "Menu_File_Properties", TViewerCommand::FileProperties,
        [](TFImageViewer& v) { v.Info_FileNameClick(); },
        [this] { return !Empty() && !Archive(); });
    AddSeparator(file);
    AddCommand(file, "Menu_Download", TViewerCommand::ImportPhotos, {});
    AddCommand(file, "Menu_Scan", TViewerCommand::ScanImages, {});
    AddSeparator(file);
    // Goes through ExitProgram() rather than closing the form directly, because leaving from full
    // screen takes another path.
    AddItem(file, "Menu_Exit", QStringLiteral("Exit"), ShortcutOf('X', kAlt),
            [this] { ExitProgram(); }, {});

    // Edit.
    QMenu* edit = top("EditMenu", QStringLiteral("Edit"));
    AddViewerCommand(
        edit, "UndoMenu", TViewerCommand::Undo, [](TFImageViewer& v) { v.UndoLastEdit(); },
        [this] { return viewer_ && viewer_->CanUndo(); }, unlocked);
    AddViewerCommand(
        edit, "RedoMenu", TViewerCommand::Redo, [](TFImageViewer& v) { v.RedoLastEdit(); },
        [this] { return viewer_ && viewer_->CanRedo(); }, unlocked);
    AddSeparator(edit, "UndoSeparator", unlocked);
    QMenu* editWith = AddSubmenu(edit, "EditWith1", QStringLiteral("Edit With External Programs"),
                                 fileRule, unlocked);
    // The program list can change between two openings, so the submenu is filled anew each time it
    // opens. This also makes it one of the submenus with a refresh of their own.
    connect(editWith, &QMenu::aboutToShow, this, [this, editWith] {
        FillExternalPrograms(editWith);
        UpdateMenuStates(editWith);
    });
    AddSeparator(edit, "RotateSeparator", unlocked);
    // These arrays and the two after them are read with the same index and must keep the same
    // order. Index 2, for example, gives "Menu_FlipHorizontal", "Flip Horizontally", the key H and
    // LosslessFlipHorizontal.
    const char* turnNames[] = {"Menu_RotateLeft", "Menu_RotateRight", "Menu_FlipHorizontal",
                               "Menu_FlipVertical"};
    const char* losslessNames[] = {"JLosslessLeft", "JLosslessRight", "JLosslessHorizontal",
                                   "JLosslessVertical"};
    const QString turnCaptions[] = {QStringLiteral("Rotate Left"), QStringLiteral("Rotate Right"),
                                    QStringLiteral("Flip Horizontally"),
                                    QStringLiteral("Flip Vertically")};
    const char turnKeys[] = {'L', 'R', 'H', 'V'};
    const TViewerCommand losslessCommands[] = {
        TViewerCommand::LosslessRotateLeft, TViewerCommand::LosslessRotateRight,
        TViewerCommand::LosslessFlipHorizontal, TViewerCommand::LosslessFlipVertical};
    // The letter serves twice: as the shortcut and, copied into a string, as the direction given
    // to RotateFlipImage(). The copy is needed because the array is gone by the time the item is
    // used.
    for (int i = 0; i < 4; ++i)
        AddItem(
            edit, turnNames[i], turnCaptions[i], ShortcutOf(turnKeys[i]),
            [this, how = QString(QLatin1Char(turnKeys[i]))] {
                if (viewer_)
                    viewer_->RotateFlipImage(how);
            },
            notEmpty);
    // The condition sits on the submenu, so its four items need none of their own beyond the
    // command being available.
    QMenu* lossless = AddSubmenu(
        edit, "Menu_JPEGLossless", QStringLiteral("JPEG Lossless Rotate"),
        [this] { return Lossless() && !Locked(); }, unlocked);
    for (int i = 0; i < 4; ++i)
        AddCommand(lossless, losslessNames[i], losslessCommands[i], {});
    AddSeparator(edit, "LosslessSeparator", unlocked);
    AddCommand(edit, "Menu_Resize", TViewerCommand::ResizeWindow, notEmpty, unlocked);
    AddCommand(edit, "Menu_Crop", TViewerCommand::CropBoard, notEmpty);
    AddCommand(edit, "Menu_Draw", TViewerCommand::DrawingBoard, notEmpty, unlocked);
    AddSeparator(edit, "DrawSeparator", unlocked);
    AddCommand(edit, "Menu_Lighting", TViewerCommand::LightingAdjust, notEmpty, unlocked);
    AddCommand(edit, "Menu_Colors", TViewerCommand::ColourAdjust, notEmpty, unlocked);
    AddCommand(edit, "Menu_SB", TViewerCommand::SharpenBlur, notEmpty, unlocked);
    AddSeparator(edit, "SharpenSeparator", unlocked);
    AddCommand(edit, "Menu_Oil", TViewerCommand::OilPainting, notEmpty);
    AddCommand(edit, "Menu_Sketch", TViewerCommand::Sketch, notEmpty);
    AddCommand(edit, "Menu_Gray", TViewerCommand::GrayScale, notEmpty, unlocked);
    AddCommand(edit, "Menu_Sepia", TViewerCommand::Sepia, notEmpty, unlocked);
    AddCommand(edit, "Menu_Negative", TViewerCommand::Negative, notEmpty, unlocked);

    // View.
    QMenu* view = top("Menu_View", QStringLiteral("View"));
    // Full screen alone is enough to enable the item; otherwise a full-screen view that has lost
    // its picture would offer no way back here.
    QAction* full = AddCommand(view, "MenuFullScreen", TViewerCommand::ToggleFullScreen,
                               [this] { return !Empty() || FullScreen(); });
    connect(view, &QMenu::aboutToShow, this, [this, full] {
        // In full screen the same keys lead back to the window.
        full->setText(CaptionWithShortcut(FullScreen()
                                              ? QStringLiteral("Windowed View")
                                              : CommandCaption(TViewerCommand::ToggleFullScreen),
                                          MenuShortcutOf(TViewerCommand::ToggleFullScreen)));
    });
    AddCommand(view, "MenuSlideShow", TViewerCommand::SlideShow, {}, unlocked);
    AddSeparator(view);
    // Zoom items get no rules at all, so refreshing the menu leaves them enabled; the
    // missing-viewer test in AddViewerItem() still applies.
    const auto zoomItem = [this, view](const char* name, const QString& caption, uint16_t key,
                                       std::function<void(TFImageViewer&)> act) {
        AddViewerItem(view, name, caption, key, std::move(act));
    };
    zoomItem("Menu_ActualSize", QStringLiteral("Actual Size"), ShortcutOf('A'),
             [](TFImageViewer& v) { v.ShowActualSize(false, true); });
    zoomItem("Menu_Bestfit", QStringLiteral("Best Fit"), ShortcutOf('B'),
             [](TFImageViewer& v) { v.ZoomToBestFit(); });
    AddSeparator(view);
    static const char* const percentNames[] = {"Menu_100", "Menu_200", "Menu_300",
                                               "Menu_400", "Menu_500", "Menu_600",
                                               "Menu_700", "Menu_800", "Menu_900"};
    // One digit drives the name, caption, key and zoom. For d = 3 these are "Menu_300", "300%",
    // the key 3 and 300.0. The digit is captured by value, since the loop variable moves on.
    for (int d = 1; d <= 9; ++d)
        zoomItem(percentNames[d - 1], QStringLiteral("%1%").arg(d * 100), ShortcutOf(char('0' + d)),
                 [d](TFImageViewer& v) { v.ZoomToPercent(false, 100.0 * d); });
    AddSeparator(view);
    zoomItem("MenuZoomIn", QStringLiteral("Zoom In"), kVkAdd,
             [](TFImageViewer& v) { v.ZoomIn(false); });
    zoomItem("MenuZoomOut", QStringLiteral("Zoom Out"), kVkSubtract,
             [](TFImageViewer& v) { v.ZoomOut(false); });
    // The list is offered in the windowed view of an archive; the separator shares the condition,
    // so both come and go together.
    const auto archiveList = [this] { return Archive() && !FullScreen(); };
    AddSeparator(view, "ZipListSeparator", archiveList);
    AddItem(view, "MenuShowZipList", QStringLiteral("Show Archive (zip, rar, 7z) File List"), 0, {},
            {}, archiveList);

    // Settings.
    QMenu* settings = top("Menu_Settings", QStringLiteral("Settings"));
    QAction* onTop = AddItem(settings, "MenuStayOnTop", QStringLiteral("Always On Top"), 0,
                             [this] { ToggleStayOnTop(); }, {});
    onTop->setCheckable(true);
    // A second entry for the same action, holding just the check mark. Clicking a checkable item
    // flips its mark by itself, and this rule sets the mark from the stored setting again at the
    // next opening.
    rules_.push_back({onTop, {}, {}, [this] { return form_.Settings()->TopMost(); }});
    QMenu* skin = AddSubmenu(settings, "MenuSkin", QStringLiteral("Theme"), {});
    const struct {
        const char* name;
        const char* caption;
        int32_t theme;
    } themes[] = {{"Normal_Skin", "Bright", kThemeBright},
                  {"Gray_Skin", "Gray", kThemeGray},
                  {"Dark_Skin", "Dark", kThemeDark}};
    // The theme number is copied into each lambda, because the table and the loop reference end
    // with this function while the items live on.
    for (const auto& t : themes) {
        QAction* a = AddItem(skin, t.name, QString::fromLatin1(t.caption), 0,
                             [this, theme = t.theme] { SwitchTheme(theme); }, {});
        a->setCheckable(true);
        // Asking for the check mark can also write the setting: the normalized value is stored
        // first and then compared, so the mark and the stored theme agree.
        rules_.push_back({a, {}, {}, [this, theme = t.theme] {
                              TProgramSettings* s = form_.Settings();
                              // The menu stores the Bright it shows for 0 and unknown values.
                              s->SetDark1Skin(NormalizedTheme(s->Dark1Skin()));
                              return s->Dark1Skin() == theme;
                          }});
    }
    AddCommand(settings, "MenuSettings", TViewerCommand::Settings, {});

    // Help.
    QMenu* help = top("Menu_HelpMenu", QStringLiteral("Help"));
    AddCommand(help, "Menu_Help", TViewerCommand::Help, {});
    AddCommand(help, "Menu_About", TViewerCommand::About, {});
}

// Builds the picture's context menu once; PopupAt() shows the same menu again each time. Its
// conditions differ from those of the menu bar on purpose of place: items here mostly hide in
// locked mode through `shown` and turn grey through a separate rule, so changing a rule in one
// menu does not change the other.
void TMainShell::BuildPopupMenu() {
    popup_ = new QMenu(&form_);
    popup_->setObjectName(QStringLiteral("ImagePopUpMenu"));
    menus_.push_back(popup_);
    connect(popup_, &QMenu::aboutToShow, this, [this] { UpdateMenuStates(popup_); });
    const auto notEmpty = [this] { return !Empty(); };
    // Items with this rule stay visible in locked mode and without a picture, where they are at
    // most greyed; those with `shown` vanish in both cases.
    const auto always = [] { return true; };
    // Items for the file and editing commands are shown for an image and outside locked mode.
    const auto shown = [this] { return !Empty() && !Locked(); };
    QMenu* p = popup_;

    AddCommand(p, "OpenPopupMenu", TViewerCommand::OpenFile, {});
    AddCommand(
        p, "FullScreen1", TViewerCommand::ToggleFullScreen,
        [this] { return !Empty() || FullScreen(); }, always);
    AddCommand(p, "SlideShowMenu", TViewerCommand::SlideShow, notEmpty, always);
    AddSeparator(p);
    // Copying uses the same condition for both states, so the item is absent rather than grey
    // without a picture, and it remains in locked mode.
    AddViewerItem(
        p, "CopyImage1", QStringLiteral("Copy Image"), ShortcutOf('C', kCtrl),
        [](TFImageViewer& v) { v.CopyImage1Click(); }, notEmpty, notEmpty);
    AddCommand(p, "SaveAsPopupMenu", QStringLiteral("Save As ..."), TViewerCommand::SaveAs,
               notEmpty, shown);
    // An archive turns this off, because an external program is started with the path of an
    // existing file.
    QMenu* openWith = AddSubmenu(
        p, "OpenWith1", QStringLiteral("Edit with External Program"),
        [this] { return !Empty() && !Archive(); }, shown);
    connect(openWith, &QMenu::aboutToShow, this, [this, openWith] {
        FillExternalPrograms(openWith);
        UpdateMenuStates(openWith);
    });

    // The submenu as a whole is hidden in locked mode, so its items carry no visibility rule. They
    // still need their own enable rules: an archive can be open, or a file be known, while there
    // is no picture to edit.
    QMenu* edit = AddSubmenu(
        p, "Edit1", QStringLiteral("Edit"), [this] { return HasFile() || Archive(); }, shown);
    AddViewerCommand(
        edit, "Undo1", TViewerCommand::Undo, [](TFImageViewer& v) { v.UndoLastEdit(); },
        [this] { return viewer_ && viewer_->CanUndo(); });
    AddViewerCommand(
        edit, "Redo1", TViewerCommand::Redo, [](TFImageViewer& v) { v.RedoLastEdit(); },
        [this] { return viewer_ && viewer_->CanRedo(); });
    AddSeparator(edit);
    // The local table is read while building; each item keeps a copy of its letter.
    const struct {
        const char* name;
        const char* caption;
        char key;
    } turns[] = {{"RotateLeft1", "Rotate Left", 'L'},
                 {"RotateRight1", "Rotate Right", 'R'},
                 {"FlipHorizontally1", "Flip Horizontally", 'H'},
                 {"FlipVertically1", "Flip Vertically", 'V'}};
    for (const auto& t : turns)
        AddItem(
            edit, t.name, QString::fromLatin1(t.caption), ShortcutOf(t.key),
            [this, how = QString(QLatin1Char(t.key))] {
                if (viewer_)
                    viewer_->RotateFlipImage(how);
            },
            notEmpty);
    AddSeparator(edit);
    AddCommand(edit, "Resize1", TViewerCommand::ResizeWindow, notEmpty);
    AddCommand(edit, "CropBoard1", TViewerCommand::CropBoard, notEmpty);
    AddCommand(edit, "Draw1", TViewerCommand::DrawingBoard, notEmpty);
    AddSeparator(edit);
    AddCommand(edit, "AdjustLighting1", TViewerCommand::LightingAdjust, notEmpty);
    AddCommand(edit, "AdjustColors1", TViewerCommand::ColourAdjust, notEmpty);
    AddCommand(edit, "SharpenBlur1", TViewerCommand::SharpenBlur, notEmpty);
    AddCommand(edit, "OilPainting1", TViewerCommand::OilPainting, notEmpty);
    AddCommand(edit, "Sketch1", TViewerCommand::Sketch, notEmpty);
    AddSeparator(edit);
    AddCommand(edit, "GrayScale1", TViewerCommand::GrayScale, notEmpty);
    AddCommand(edit, "Sepia1", TViewerCommand::Sepia, notEmpty);
    AddCommand(edit, "Negative1", TViewerCommand::Negative, notEmpty);

    // Locked mode is not tested in the enable rule, because `shown` already hides the submenu
    // there.
    QMenu* lossless = AddSubmenu(
        p, "JPEGLosslessRotate1", QStringLiteral("JPEG Lossless Rotate"),
        [this] { return Lossless(); }, shown);
    const struct {
        const char* name;
        TViewerCommand command;
    } losslessItems[] = {{"JLosslessRotateLeft2", TViewerCommand::LosslessRotateLeft},
                         {"JLosslessRotateRight2", TViewerCommand::LosslessRotateRight},
                         {"JLosslessFlipHorizontally2", TViewerCommand::LosslessFlipHorizontal},
                         {"JLosslessFlipVertically2", TViewerCommand::LosslessFlipVertical}};
    for (const auto& l : losslessItems)
        AddCommand(lossless, l.name, l.command, {});

    // Zooming needs a picture that comes from an existing file or an open archive. The condition
    // is checked on the submenu, so its items carry none.
    QMenu* zoom = AddSubmenu(
        p, "Zoom1", QStringLiteral("Zoom"), [this] { return !Empty() && (HasFile() || Archive()); },
        always);
    const auto zoomItem = [this, zoom](const char* name, const QString& caption, uint16_t key,
                                       std::function<void(TFImageViewer&)> act) {
        AddViewerItem(zoom, name, caption, key, std::move(act));
    };
    zoomItem("ActualSize1", QStringLiteral("Actual Size"), ShortcutOf('A'),
             [](TFImageViewer& v) { v.ShowActualSize(false, true); });
    zoomItem("BestFit2", QStringLiteral("Best Fit"), ShortcutOf('B'),
             [](TFImageViewer& v) { v.ZoomToBestFit(); });
    zoomItem("FitWidth1", QStringLiteral("Fit Width"), 0, [](TFImageViewer& v) { v.FitWidth(); });
    AddSeparator(zoom);
    zoomItem("ZoomIn1", QStringLiteral("Zoom In"), kVkAdd,
             [](TFImageViewer& v) { v.ZoomIn(false); });
    zoomItem("ZoomOut1", QStringLiteral("Zoom Out"), kVkSubtract,
             [](TFImageViewer& v) { v.ZoomOut(false); });
    AddSeparator(p);

    // Unlike the rule in the File menu this one leaves out locked mode, which `shown` takes care
    // of for these items.
    const auto copyRule = [this] { return HasFile() || Member(); };
    AddCommand(p, "CopytoFolder1", TViewerCommand::CopyToFolder, copyRule, shown);
    AddCommand(
        p, "MovetoFolder1", TViewerCommand::MoveToFolder, [this] { return HasFile(); }, shown);
    AddCommand(
        p, "Rename1", TViewerCommand::Rename, [this] { return HasFile(); }, shown);
    AddViewerItem(
        p, "Delete1", QStringLiteral("Delete"), kVkDelete,
        [](TFImageViewer& v) { v.DeleteCurrentFile(); }, [this] { return HasFile(); }, shown);
    AddViewerItem(
        p, "OpenWindowsExplorer1", QStringLiteral("Open Containing Folder"), ShortcutOf('W'),
        [](TFImageViewer& v) { v.OpenContainingFolder(); }, copyRule, shown);
    AddSeparator(p);
    // A picture in an archive has properties to show although it may have no file on disk, so an
    // archive is accepted here as long as a picture is loaded. The file properties below insist on
    // the file.
    AddViewerCommand(
        p, "ImageProperties1", TViewerCommand::ImageProperties,
        [](TFImageViewer& v) { v.ToggleImageProperties(); },
        [this] { return HasFile() || (Archive() && !Empty()); }, always);
    AddViewerCommand(
        p, "FileProperties1", TViewerCommand::FileProperties,
        [](TFImageViewer& v) { v.Info_FileNameClick(); }, [this] { return HasFile(); }, always);
    AddCommand(p, "Histogram1", TViewerCommand::Histogram, notEmpty, always);
    AddSeparator(p);
    AddCommand(p, "EmailMenu", TViewerCommand::Email, notEmpty, shown);
    AddCommand(p, "PrintMenu", TViewerCommand::Print, notEmpty, shown);
    AddCommand(p, "SetasWallpaper1", TViewerCommand::Wallpaper, notEmpty, always);
    AddSeparator(p);
    AddCommand(p, "Settings1", TViewerCommand::Settings, {});
    AddItem(p, "Exit1", QStringLiteral("Exit"), ShortcutOf('X', kAlt), [this] { ExitProgram(); },
            {});
}

// Runs at each opening of the submenu. The entries are added directly to the menu and not through
// AddItem(), so the rule list does not grow with entries that the next clearing deletes.
void TMainShell::FillExternalPrograms(QMenu* menu) {
    // The programs (in the list's order), a separator and "Add/Remove Programs"; a program
    // whose file is gone is left out.
    menu->clear();
    const TExProgramList programs =
        ExProgramsFromStringText(form_.Settings()->ExPrograms2StringText());
    QFileIconProvider icons;
    // Keys and indexes follow the place in the stored list, not the place in the menu. If the
    // second of three programs is gone, the third keeps Alt+3 and index 2, so the keys of the
    // others do not shift.
    for (size_t i = 0; i < programs.size(); ++i) {
        const TExProgram& program = programs[i];
        if (!IsExistingFile(program.ProgramPath))
            continue;
        // The first program gets E and the next eight get Alt with a digit: i = 1 gives Alt+2 and
        // i = 8 gives Alt+9. From the tenth on there is no key.
        uint16_t shortcut = 0;
        if (i == 0)
            shortcut = ShortcutOf('E');
        else if (i <= 8)
            shortcut = ShortcutOf(char('1' + i), kAlt);
        QAction* a = menu->addAction(CaptionWithShortcut(Escaped(program.Name), shortcut));
        a->setObjectName(QStringLiteral("ExternalProgram%1").arg(i));
        a->setIcon(icons.icon(QFileInfo(program.ProgramPath)));
        // The index is the one from the full list, skipped programs included, since
        // RunExternalProgram() is given a number and not a path.
        connect(a, &QAction::triggered, this, [this, index = int(i)] {
            // The picture's file is checked again on the click, as it may have been removed while
            // the menu stood open.
            if (viewer_ && IsExistingFile(viewer_->CurrentFile()))
                viewer_->RunExternalProgram(index, viewer_->CurrentFile());
        });
    }
    menu->addSeparator();
    QAction* add = menu->addAction(CommandCaption(TViewerCommand::ExternalProgramSettings));
    add->setObjectName(menu == popup_ ? QStringLiteral("AddRemovePrograms2")
                                      : QStringLiteral("AddRemovePrograms1"));
    // The state is set right here, because this entry has no rule that a later refresh could
    // apply.
    add->setEnabled(Available(TViewerCommand::ExternalProgramSettings));
    connect(add, &QAction::triggered, this,
            [this] { Run(TViewerCommand::ExternalProgramSettings); });
}

// Takes a screen position. exec() refreshes the items through aboutToShow and returns after the
// menu has closed, so code after a call runs when the choice has been made.
void TMainShell::PopupAt(const QPoint& global) {
    if (!viewer_)
        return;
    popup_->exec(global);
}

// Closing the form is also the way out when the view is in full screen but the toggle command is
// unavailable, so Exit does not end up doing nothing.
void TMainShell::ExitProgram() {
    // In full screen the full-screen window ends the program through the same command.
    if (FullScreen() && Available(TViewerCommand::ToggleFullScreen))
        Run(TViewerCommand::ToggleFullScreen);
    else
        form_.close();
}

// The setting is flipped before the form is told, because ApplyTopMost() is given no value of its
// own.
void TMainShell::ToggleStayOnTop() {
    TProgramSettings* s = form_.Settings();
    s->SetTopMost(!s->TopMost());
    form_.ApplyTopMost();
}

// Returns true when the key has been used up and false when it should go on to others. The order
// of the tests is part of the behaviour: Escape, Alt+X and the Settings key work even while a text
// box has the focus, and the tests after the focus check do not.
bool TMainShell::FormKeyDown(int key, Qt::KeyboardModifiers raw) {
    // Qt can add further flags, such as the one for keypad keys. Dropping them lets the exact
    // comparisons below succeed for a key pressed on the keypad.
    const Qt::KeyboardModifiers mods =
        raw & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    try {
        // One press does one thing, and the first match wins: pending work is given up, then the
        // properties window closes, then full screen ends, and last the program closes.
        // AbandonPendingStep() does its work inside the condition, so its branch is empty but
        // still needed to stop the chain.
        if (key == Qt::Key_Escape) {
            // An archive still being listed is given up first, then a step still waiting for
            // the folder's list or a page still decoding.
            if (viewer_ && viewer_->IsArchiveOpenPending())
                viewer_->AbandonArchiveOpen();
            else if (viewer_ && viewer_->AbandonPendingStep()) {
            } else if (viewer_ && viewer_->PropertiesWindow() &&
                       viewer_->PropertiesWindow()->isVisible())
                viewer_->ToggleImageProperties();
            else if (FullScreen() && Available(TViewerCommand::ToggleFullScreen))
                Run(TViewerCommand::ToggleFullScreen);
            else if (!FullScreen())
                form_.close();
            // Escape counts as used even when no branch applied, as in full screen with the toggle
            // unavailable.
            return true;
        }
        if (key == Qt::Key_X && mods == Qt::AltModifier) {
            ExitProgram();
            return true;
        }
        if (IsKeyOf(TViewerCommand::Settings, key, mods)) {
            Run(TViewerCommand::Settings);
            return true;
        }
        // Typing in the comment memo or in the toolbar's boxes is text, not commands. An
        // editable combo box (the zoom box) holds the focus for its edit.
        if (QWidget* focus = QApplication::focusWidget();
            focus &&
            (focus->inherits("QPlainTextEdit") || focus->inherits("QTextEdit") ||
             focus->inherits("QLineEdit") || focus->inherits("QAbstractSpinBox") ||
             (qobject_cast<QComboBox*>(focus) && static_cast<QComboBox*>(focus)->isEditable())))
            return false;
        // The key is more generous than the menu item: a known file path is enough, even when no
        // picture is loaded. With neither a picture nor a path in the windowed view nothing
        // happens, yet the key is still used up.
        if (IsKeyOf(TViewerCommand::ToggleFullScreen, key, mods) && viewer_) {
            if (FullScreen() || !Empty() || !viewer_->CurrentFile().isEmpty())
                Run(TViewerCommand::ToggleFullScreen);
            return true;
        }
        if (IsKeyOf(TViewerCommand::OpenFile, key, mods)) {
            Run(TViewerCommand::OpenFile);
            return true;
        }
        // The context-menu key, or Shift+F10, opens the image's menu over the view.
        if (viewer_ && (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
            // The menu opens at the mouse when that is over the picture, else in the middle. In a
            // viewport of 800 by 600, a mouse at (900, 100) lies outside, so the menu opens at
            // (399, 299), turned back into screen coordinates.
            QWidget* port = viewer_->Imago()->viewport();
            const QPoint inside = port->mapFromGlobal(QCursor::pos());
            PopupAt(
                port->mapToGlobal(port->rect().contains(inside) ? inside : port->rect().center()));
            return true;
        }
    } catch (...) {
        // The key is dropped; the window stays as it is and the next key acts.
    }
    // Reached by keys that matched nothing above, which are thereby left for other handlers.
    return false;
}

} // namespace orbipix
