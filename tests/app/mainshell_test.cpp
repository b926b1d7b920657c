// The main window's shell on the real window: the menu bar and the image's context menu walked
// against their tables, items that do what their keys do (checked by the view's pixels), the
// zoom and file-number boxes, undo and redo, external editors and the themes.
#include <functional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include "app/mainshell.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "common/shortcuttext.h"
#include "imaging/view/imagoview.h"
#include "viewer/viewercommand.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// One expected menu item. The tables fill it by position, so a new field belongs at the end with a
// default, or every row shifts.
struct TItem {
    const char* name;
    const char* text; // caption, a tab and the shortcut text when there is one
    bool enabled;
    // Left out in the rows of items that are expected to be shown.
    bool visible = true;
};

class MainShell : public test::ViewerFrameTest {
protected:
    // Wider than high, so a quarter turn changes the shape of the shown picture as well as the
    // places of its blocks.
    static constexpr int kW = 600, kH = 400;
    // Call it inside ASSERT_NO_FATAL_FAILURE: its assertions only leave this function, and the
    // test would go on with shell_ still null. It always writes a BMP, which is why the lossless
    // JPEG submenu is disabled in the tests that use it.
    void StartOnBlocks(const char* name = "blocks.bmp") {
        ASSERT_TRUE(test::BlockPicture(kW, kH).save(Pic(name), "BMP"));
        ASSERT_NO_FATAL_FAILURE(Start(Pic(name)));
        ResizeForm(1000, 760);
        shell_ = form_->Shell();
        ASSERT_NE(shell_, nullptr);
    }
    // The new size reaches the window with the first pass of the event loop; the tool bar's
    // relayout, which that posts, runs in the second.
    void ResizeForm(int w, int h) {
        form_->resize(w, h);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Pending events run first so that the last edit has reached the view. Only the viewport is
    // grabbed, which keeps scroll bars and frame out of the comparison.
    QImage ViewPixels() {
        QCoreApplication::processEvents();
        return viewer_->Imago()->viewport()->grab().toImage();
    }
    // The blocks picture as the view shows it after the turns given as an orientation.
    QString Shows(int orientation) {
        // An empty result means a match, otherwise the text tells the difference. The whole
        // picture has to be on screen for this, so the call changes the zoom to best fit as a side
        // effect. The orientations are numbered as in EXIF: 1 is upright, 3 a half turn, 6 one
        // turn right and 8 one turn left.
        viewer_->ZoomToBestFit();
        return test::CompareShownBlocks(ViewPixels(), QSize(kW, kH), orientation);
    }
    // Checks every item of a menu (separators left out) against the table, in order.
    static void ExpectItems(QMenu* menu, const std::vector<TItem>& table) {
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items.push_back(a);
        // Fatal, because the loop below uses one index for both lists and would run past the end
        // of the shorter one.
        ASSERT_EQ(items.size(), table.size()) << menu->objectName().toStdString();
        for (size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].name);
            EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(table[i].name));
            EXPECT_EQ(items[i]->text(), QString::fromUtf8(table[i].text));
            EXPECT_EQ(items[i]->isEnabled(), table[i].enabled);
            EXPECT_EQ(items[i]->isVisible(), table[i].visible);
        }
    }
    // Looks the menu up by object name, not by caption, and gives null when there is none.
    QMenu* Menu(const char* name) { return form_->findChild<QMenu*>(QString::fromLatin1(name)); }
    // Opens the context menu by the way given, runs check on it while it is open, closes it.
    void WithPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& check) {
        // A menu run in an event loop of its own keeps open() from returning until it closes. The
        // timer still fires inside that loop, so the check and the closing are done from there.
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || seen)
                return;
            // Set before the check, because a check that handles events would let the timer fire
            // again and run it a second time.
            seen = true;
            check(menu);
            menu->close();
        });
        poll.start();
        open();
        // When open() returns at once, this wait runs the event loop so that the timer can find a
        // menu shown later. Without any menu it fails after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(seen); }, 5000));
    }
    TMainShell* shell_ = nullptr;
};

TEST_F(MainShell, MenuBarItemsFollowTheirTablesAndTheCommandsCarriedOut) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    QMenuBar* bar = form_->menuBar();
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                           QStringLiteral("Settings"), QStringLiteral("Help")}));
    // Items whose windows are not built stay disabled; the built ones are offered.
    QMenu* file = Menu("TBSubmenuItem1");
    // The menu is never opened here, so its states have to be brought up to date by hand before
    // they are compared. The same goes for the other menus below.
    shell_->UpdateMenuStates(file);
    ExpectItems(file, {{"Menu_Open", "Open\tO", true},
                       {"Menu_SaveAs", "Save As...\tCtrl+S", true},
                       {"Menu_Email", "Email", true},
                       {"Menu_Print", "Print\tCtrl+P", true},
                       {"Menu_OpenWinExplorer", "Open Containing Folder\tW", true},
                       {"Menu_CopyTo", "Copy to Folder...\tC", true},
                       {"Menu_MoveTo", "Move to Folder...\tM", true},
                       {"Menu_Rename", "Rename\tF2", true},
                       {"Menu_Delete", "Delete\tDel", true},
                       {"Menu_Wallpaper", "Set as Wallpaper\tCtrl+W", true},
                       {"Menu_Histogram", "Histogram\tCtrl+H", true},
                       {"Menu_Image_Properties", "Image Properties\tI", true},
                       {"Menu_File_Properties", "File Properties\tAlt+I", true},
                       {"Menu_Download", "Import Photos and Videos", true},
                       {"Menu_Scan", "Acquire Images from Scanner", true},
                       {"Menu_Exit", "Exit\tAlt+X", true}});
    QMenu* edit = Menu("EditMenu");
    shell_->UpdateMenuStates(edit);
    // Undo and Redo are off because nothing has been edited yet, and the lossless submenu because
    // the picture is a BMP.
    ExpectItems(edit, {{"UndoMenu", "Undo\tCtrl+Z", false},
                       {"RedoMenu", "Redo\tCtrl+Y", false},
                       {"EditWith1", "Edit With External Programs", true},
                       {"Menu_RotateLeft", "Rotate Left\tL", true},
                       {"Menu_RotateRight", "Rotate Right\tR", true},
                       {"Menu_FlipHorizontal", "Flip Horizontally\tH", true},
                       {"Menu_FlipVertical", "Flip Vertically\tV", true},
                       {"Menu_JPEGLossless", "JPEG Lossless Rotate", false},
                       {"Menu_Resize", "Resize\tCtrl+R", true},
                       {"Menu_Crop", "Crop Board\tX", true},
                       {"Menu_Draw", "Draw\tD", true},
                       {"Menu_Lighting", "Adjust Lighting\tCtrl+T", true},
                       {"Menu_Colors", "Adjust Colors\tCtrl+E", true},
                       {"Menu_SB", "Sharpen / Blur\tCtrl+U", true},
                       {"Menu_Oil", "Oil Painting", true},
                       {"Menu_Sketch", "Sketch", true},
                       {"Menu_Gray", "Gray Scale", true},
                       {"Menu_Sepia", "Sepia", true},
                       {"Menu_Negative", "Negative\tN", true}});
    // Only the submenu's own entry in the Edit menu is disabled for a BMP. The items inside keep
    // their own state, which stays enabled.
    ExpectItems(Menu("Menu_JPEGLossless"),
                {{"JLosslessLeft", "Rotate Left\tCtrl+Shift+L", true},
                 {"JLosslessRight", "Rotate Right\tCtrl+Shift+R", true},
                 {"JLosslessHorizontal", "Flip Horizontally\tCtrl+Shift+H", true},
                 {"JLosslessVertical", "Flip Vertically\tCtrl+Shift+V", true}});
    QMenu* view = Menu("Menu_View");
    shell_->UpdateMenuStates(view);
    std::vector<TItem> viewItems = {{"MenuFullScreen", "Full Screen\tEnter", true},
                                    {"MenuSlideShow", "Slide Show\tS", true},
                                    {"Menu_ActualSize", "Actual Size\tA", true},
                                    {"Menu_Bestfit", "Best Fit\tB", true}};
    static const char* const percents[] = {"Menu_100", "Menu_200", "Menu_300",
                                           "Menu_400", "Menu_500", "Menu_600",
                                           "Menu_700", "Menu_800", "Menu_900"};
    static const char* const percentTexts[] = {"100%\t1", "200%\t2", "300%\t3",
                                               "400%\t4", "500%\t5", "600%\t6",
                                               "700%\t7", "800%\t8", "900%\t9"};
    // Adds the nine fixed zooms, 100% on key 1 up to 900% on key 9, between Best Fit and Zoom In.
    for (int i = 0; i < 9; ++i)
        viewItems.push_back({percents[i], percentTexts[i], true});
    viewItems.push_back({"MenuZoomIn", "Zoom In\t+", true});
    // The blank after the minus sign is part of the compared text.
    viewItems.push_back({"MenuZoomOut", "Zoom Out\t- ", true});
    // Hidden as well as disabled: the picture was opened from a plain folder.
    viewItems.push_back({"MenuShowZipList", "Show Archive (zip, rar, 7z) File List", false, false});
    ExpectItems(view, viewItems);
    QMenu* settings = Menu("Menu_Settings");
    shell_->UpdateMenuStates(settings);
    ExpectItems(settings, {{"MenuStayOnTop", "Always On Top", true},
                           {"MenuSkin", "Theme", true},
                           {"MenuSettings", "Settings\tF12", true}});
    ExpectItems(Menu("MenuSkin"), {{"Normal_Skin", "Bright", true},
                                   {"Gray_Skin", "Gray", true},
                                   {"Dark_Skin", "Dark", true}});
    // A Dark1Skin of 0 shows Bright checked and stores 1.
    EXPECT_EQ(form_->Settings()->Dark1Skin(), 1);
    EXPECT_TRUE(form_->findChild<QAction*>(QStringLiteral("Normal_Skin"))->isChecked());
    QMenu* help = Menu("Menu_HelpMenu");
    shell_->UpdateMenuStates(help);
    ExpectItems(help, {{"Menu_Help", "Help\tF1", true}, {"Menu_About", "About", true}});

    // Once a part carries a command out, its items are offered and run it.
    int prints = 0;
    // Takes the place of the handler set until now, so triggering the item counts a call and
    // prints nothing.
    form_->Commands().SetHandler(TViewerCommand::Print, [&] { ++prints; });
    shell_->UpdateMenuStates(file);
    QAction* print = form_->findChild<QAction*>(QStringLiteral("Menu_Print"));
    EXPECT_TRUE(print->isEnabled());
    print->trigger();
    EXPECT_EQ(prints, 1);
    QAction* save = form_->findChild<QAction*>(QStringLiteral("Menu_SaveAs"));

    // Locked mode hides the file commands that change files.
    form_->IsLockedMode = true;
    // Setting the flag alone changes no item; the menu follows at its next update. Histogram stays
    // because it only reads the picture.
    shell_->UpdateMenuStates(file);
    EXPECT_FALSE(save->isVisible());
    EXPECT_FALSE(form_->findChild<QAction*>(QStringLiteral("Menu_Delete"))->isVisible());
    EXPECT_TRUE(form_->findChild<QAction*>(QStringLiteral("Menu_Histogram"))->isVisible());
    form_->IsLockedMode = false;
}

TEST_F(MainShell, ContextMenuOpensByRightClickAndByTheMenuKeyWithItsTable) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    QWidget* port = viewer_->Imago()->viewport();
    // The captions are not all those of the menu bar: here it is "Save As ..." with a blank before
    // the dots and "Edit with External Program" in the singular. Each menu needs its own table.
    const std::vector<TItem> top = {{"OpenPopupMenu", "Open\tO", true},
                                    {"FullScreen1", "Full Screen\tEnter", true},
                                    {"SlideShowMenu", "Slide Show\tS", true},
                                    {"CopyImage1", "Copy Image\tCtrl+C", true},
                                    {"SaveAsPopupMenu", "Save As ...\tCtrl+S", true},
                                    {"OpenWith1", "Edit with External Program", true},
                                    {"Edit1", "Edit", true},
                                    {"JPEGLosslessRotate1", "JPEG Lossless Rotate", false},
                                    {"Zoom1", "Zoom", true},
                                    {"CopytoFolder1", "Copy to Folder...\tC", true},
                                    {"MovetoFolder1", "Move to Folder...\tM", true},
                                    {"Rename1", "Rename\tF2", true},
                                    {"Delete1", "Delete\tDel", true},
                                    {"OpenWindowsExplorer1", "Open Containing Folder\tW", true},
                                    {"ImageProperties1", "Image Properties\tI", true},
                                    {"FileProperties1", "File Properties\tAlt+I", true},
                                    {"Histogram1", "Histogram\tCtrl+H", true},
                                    {"EmailMenu", "Email", true},
                                    {"PrintMenu", "Print\tCtrl+P", true},
                                    {"SetasWallpaper1", "Set as Wallpaper\tCtrl+W", true},
                                    {"Settings1", "Settings\tF12", true},
                                    {"Exit1", "Exit\tAlt+X", true}};
    // Runs while the menu is open and never calls UpdateMenuStates, so it also shows that opening
    // the menu brings its states up to date. The submenus are found as children of the popup
    // itself.
    const auto checkTree = [&](QMenu* menu) {
        EXPECT_EQ(menu, shell_->ImagePopUpMenu());
        ExpectItems(menu, top);
        ExpectItems(menu->findChild<QMenu*>(QStringLiteral("Edit1")),
                    {{"Undo1", "Undo\tCtrl+Z", false},
                     {"Redo1", "Redo\tCtrl+Y", false},
                     {"RotateLeft1", "Rotate Left\tL", true},
                     {"RotateRight1", "Rotate Right\tR", true},
                     {"FlipHorizontally1", "Flip Horizontally\tH", true},
                     {"FlipVertically1", "Flip Vertically\tV", true},
                     {"Resize1", "Resize\tCtrl+R", true},
                     {"CropBoard1", "Crop Board\tX", true},
                     {"Draw1", "Draw\tD", true},
                     {"AdjustLighting1", "Adjust Lighting\tCtrl+T", true},
                     {"AdjustColors1", "Adjust Colors\tCtrl+E", true},
                     {"SharpenBlur1", "Sharpen / Blur\tCtrl+U", true},
                     {"OilPainting1", "Oil Painting", true},
                     {"Sketch1", "Sketch", true},
                     {"GrayScale1", "Gray Scale", true},
                     {"Sepia1", "Sepia", true},
                     {"Negative1", "Negative\tN", true}});
        ExpectItems(menu->findChild<QMenu*>(QStringLiteral("Zoom1")),
                    {{"ActualSize1", "Actual Size\tA", true},
                     {"BestFit2", "Best Fit\tB", true},
                     {"FitWidth1", "Fit Width", true},
                     {"ZoomIn1", "Zoom In\t+", true},
                     {"ZoomOut1", "Zoom Out\t- ", true}});
        ExpectItems(menu->findChild<QMenu*>(QStringLiteral("JPEGLosslessRotate1")),
                    {{"JLosslessRotateLeft2", "Rotate Left\tCtrl+Shift+L", true},
                     {"JLosslessRotateRight2", "Rotate Right\tCtrl+Shift+R", true},
                     {"JLosslessFlipHorizontally2", "Flip Horizontally\tCtrl+Shift+H", true},
                     {"JLosslessFlipVertically2", "Flip Vertically\tCtrl+Shift+V", true}});
    };
    const QPoint middle = port->rect().center();
    WithPopup([&] { QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, middle); }, checkTree);
    // Gives the keyboard back to the view after the first popup, before the menu is asked for by
    // key.
    viewer_->FocusImageView();
    WithPopup([&] { QTest::keyClick(viewer_->Imago(), Qt::Key_Menu); }, checkTree);
    WithPopup([&] { QTest::keyClick(viewer_->Imago(), Qt::Key_F10, Qt::ShiftModifier); },
              checkTree);

    // A right click with the click function that steps back opens nothing (without Ctrl).
    form_->Settings()->SetMouseClick2Function(3);
    // A menu run in a loop of its own is caught by the poll; one shown later would be there once
    // the click's events have been handled.
    bool opened = false;
    // WithPopup is of no use here, as it fails when no menu appears. This poll only notes one and
    // closes it, so that an unwanted menu with its own loop fails the test and does not hang it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* m = QApplication::activePopupWidget()) {
            opened = true;
            m->close();
        }
    });
    poll.start();
    QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, middle);
    // Two passes, so that a menu posted by the click, or by something the click posted, would be
    // open by the checks below.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainShell, ChosenItemsDoWhatTheirKeysDoAndUndoRedoBringPicturesBack) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    EXPECT_EQ(Shows(1), QString());
    QWidget* port = viewer_->Imago()->viewport();
    // Rotate Left chosen in the context menu's Edit submenu.
    WithPopup([&] { QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, QPoint(50, 50)); },
              [&](QMenu* menu) {
                  // Found through the submenu without opening it. The assertion only leaves this
                  // lambda; the menu is still closed afterwards and the pixel check below then
                  // fails.
                  QAction* left = menu->findChild<QAction*>(QStringLiteral("RotateLeft1"));
                  ASSERT_TRUE(left);
                  left->trigger();
              });
    // 8 is a quarter turn to the left. The second turn, by the key, makes it a half turn, which is
    // 3.
    EXPECT_EQ(Shows(8), QString()) << "turned left";
    // The same by its key.
    QTest::keyClick(viewer_->Imago(), Qt::Key_L);
    EXPECT_EQ(Shows(3), QString()) << "turned left twice";
    // Menu bar: Flip Horizontally, clicked in the opened Edit menu.
    QMenuBar* bar = form_->menuBar();
    QMenu* edit = Menu("EditMenu");
    // Goes the whole way of the mouse: the bar's title, then the item at its place in the open
    // menu. The states below therefore come from the opening of the menu and not from a call by
    // the test.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(edit->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(edit->isVisible()); }, 3000));
    QAction* undo = form_->findChild<QAction*>(QStringLiteral("UndoMenu"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(form_->findChild<QAction*>(QStringLiteral("RedoMenu"))->isEnabled());
    QAction* flip = form_->findChild<QAction*>(QStringLiteral("Menu_FlipHorizontal"));
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->actionGeometry(flip).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!edit->isVisible()); }, 3000));
    // A half turn mirrored left to right is the same as the original flipped top to bottom, which
    // is orientation 4.
    EXPECT_EQ(Shows(4), QString()) << "half turn, then mirrored left to right";

    // Undo by the key, by the menu, redo by the key: each step back and forth.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Shows(3), QString());
    undo->trigger();
    EXPECT_EQ(Shows(8), QString());
    QTest::keyClick(viewer_->Imago(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Shows(3), QString());
    // The Edit menu has not been opened since the undo, so its items still show the states from
    // before it.
    shell_->UpdateMenuStates(edit);
    EXPECT_TRUE(form_->findChild<QAction*>(QStringLiteral("RedoMenu"))->isEnabled());
    // A new edit after an undo ends the redo history.
    QTest::keyClick(viewer_->Imago(), Qt::Key_R);
    EXPECT_FALSE(viewer_->CanRedo());
    // Ten edits are kept: twelve turns can be undone ten times.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(viewer_->Imago(), Qt::Key_R);
    int undone = 0;
    // The limit of 20 ends the loop should CanUndo never turn false; undone would then be 20 and
    // fail the check.
    while (viewer_->CanUndo() && undone < 20) {
        viewer_->UndoLastEdit();
        ++undone;
    }
    EXPECT_EQ(undone, 10);
    // The turns began from a half turn. Three quarter turns right on top of it make five in all,
    // which is the same as one: orientation 6.
    EXPECT_EQ(Shows(6), QString()) << "thirteen right turns less ten: three, as one left";
}

TEST_F(MainShell, ZoomBoxFollowsAndDrivesTheZoom) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    QComboBox* box = shell_->ZoomCombobox();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->itemText(0), QStringLiteral("><"));
    // The fitting entry "><" is counted too. It has to stay at index 0, because the test chooses
    // it by that index further down.
    EXPECT_EQ(box->count(), 17);
    TImagoView* view = viewer_->Imago();
    // Typed as the keyboard does: to the focus widget, the box itself (its edit's focus proxy),
    // through the main window's key preview.
    const auto type = [&](const QString& text) {
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_FALSE(form_->IsFullScreen) << "Return in the box is not the full-screen key";
    };
    // The blank is accepted and the box rewrites the text in its own form. Afterwards the focus is
    // back on the picture, so the view's keys work again at once.
    type(QStringLiteral("250 %"));
    EXPECT_DOUBLE_EQ(view->Zoom(), 250);
    EXPECT_EQ(box->currentText(), QStringLiteral("250%"));
    EXPECT_TRUE(view->hasFocus());
    // No digits, above the largest zoom, and zero: each leaves the zoom alone, and the box drops
    // the typed text for the current value.
    for (const char* ignored : {"abc", "6000", "0"}) {
        type(QString::fromLatin1(ignored));
        EXPECT_DOUBLE_EQ(view->Zoom(), 250) << ignored;
        EXPECT_EQ(box->currentText(), QStringLiteral("250%")) << ignored;
    }
    // The list's "><" fits.
    box->activated(0);
    EXPECT_NEAR(view->Zoom(), viewer_->BestFitZoom(), 0.01);
    // A zoom by the wheel or a key is shown in the box.
    QTest::keyClick(view, Qt::Key_1);
    EXPECT_EQ(box->currentText(), QStringLiteral("100%"));
    // One notch of the wheel (a delta of 120) with Ctrl held. It is sent to the viewport, which is
    // the widget that receives wheel events in a scroll area.
    QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->Zoom(), 100);
    // Compared with the viewer's own text, since the size of a wheel step is not fixed by this
    // test; the checks around it make sure that the zoom did grow.
    EXPECT_EQ(box->currentText(), viewer_->ZoomText());
    EXPECT_NE(box->currentText(), QStringLiteral("100%"));
}

TEST_F(MainShell, FileNumberBoxJumpsToTheTypedEntry) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        ASSERT_TRUE(test::WriteSolidBmp(Pic(name), 40, 30, QColor(10, 20, 30)));
    // Starts on the folder and not on a file, so the first of the three sorted names is shown and
    // the box reads "1 / 3".
    ASSERT_NO_FATAL_FAILURE(Start(Path("pics")));
    QLineEdit* box = form_->Shell()->FileIDLabel();
    EXPECT_EQ(box->text(), QStringLiteral("1 / 3"));
    const auto type = [&](const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
        QTest::keyClick(box, Qt::Key_Return);
        // The jump is not done when the key returns; the name and the box are read only after the
        // picture has settled.
        Settle();
    };
    // Only the leading number counts and entries are numbered from 1, so "3rd" means c.bmp.
    type("3rd");
    EXPECT_EQ(Name(), QStringLiteral("c.bmp"));
    EXPECT_EQ(box->text(), QStringLiteral("3 / 3"));
    // Numbers outside 1 to 3 keep the current picture, and the box goes back to showing its place.
    for (const char* ignored : {"0", "", "9"}) {
        type(ignored);
        EXPECT_EQ(Name(), QStringLiteral("c.bmp")) << ignored;
        EXPECT_EQ(box->text(), QStringLiteral("3 / 3")) << ignored;
    }
}

// A program that writes each argument it gets on a line of its own. The record appears whole,
// by a rename, so a test that sees the file can read it at once.
QString WriteRecorder(const QString& folder, const QString& record) {
    const QString path = folder + QStringLiteral("/record.sh");
    QFile f(path);
    // An empty path tells the caller that the script could not be written; the test that uses its
    // arguments asserts on it.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Double quotes keep a record path with blanks in one piece for the shell.
    const QByteArray target = "\"" + record.toUtf8() + "\"";
    const QByteArray part = "\"" + record.toUtf8() + ".part\"";
    // "$@" in quotes hands over every argument unsplit, and printf with %s writes it without
    // interpreting it. The lines are appended to the .part file, which gets its final name only
    // after the last one.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + part + "; done\nmv " +
            part + " " + target + "\n");
    f.close();
    // Without the execute permission the script could not be started as a program.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

TEST_F(MainShell, ExternalEditorGetsTheShownFileAsOneArgument) {
    // Blanks and both kinds of quotes in one name: if the command went through a shell or were
    // split at blanks, the recorder would write something else than this one path.
    const char* name = "it's a \"quoted\" name.bmp";
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks(name));
    const QString record = Path("record.txt");
    const QString program = WriteRecorder(Path("program"), record);
    ASSERT_FALSE(program.isEmpty());
    TExProgramList programs{{QStringLiteral("Recorder & Co"), program, -1, QByteArray()}};
    form_->Settings()->SetExPrograms2StringText(ExProgramsToStringText(programs));

    QMenu* editWith = Menu("EditWith1");
    // Emits the signal that opening the menu would send. The program list is turned into items
    // there, so the actions must be fetched after it.
    editWith->aboutToShow();
    const QList<QAction*> items = editWith->actions();
    // The program, one entry between, and Add/Remove Programs.
    ASSERT_EQ(items.size(), 3);
    // A single & in a menu text marks the access key, so a literal one has to be doubled. The
    // first program also shows the E key.
    EXPECT_EQ(items[0]->text(), QStringLiteral("Recorder && Co\tE"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Add/Remove Programs"));
    EXPECT_TRUE(items[2]->isEnabled()) << "the settings window carries it out";
    items[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (QFile::exists(record)) == (true); }, 5000));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The recorder ends each argument with a line break. Equality with path and one break proves
    // that there was exactly one argument.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), Pic(name) + QLatin1Char('\n'));
}

TEST_F(MainShell, EKeyWithoutProgramsTellsSoAndRunsWhatTheSettingsAdd) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    const QString record = Path("record.txt");
    const QString program = WriteRecorder(Path("program"), record);
    QString told;
    // The message box holds up the key click until it is closed. The timer is started just before
    // the box appears and fires inside its loop, where it reads the text and closes it.
    form_->Messager().OnBeforeMessageDlg = [&](TMyMessager*) {
        QTimer::singleShot(50, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                // Three outcomes can be told apart: the message itself, "shown" for a box without
                // that label, and an empty string when no box came up.
                told = box->findChild<QLabel*>(QStringLiteral("Message"))
                           ? box->findChild<QLabel*>(QStringLiteral("Message"))->text()
                           : QStringLiteral("shown");
                box->close();
            }
        });
    };
    // The settings window's external-program page: the user adds one program.
    int pages = 0;
    // Stands in for the settings page and adds a program while it runs, so the same press of E can
    // go on and start it.
    form_->Commands().SetHandler(TViewerCommand::ExternalProgramSettings, [&] {
        ++pages;
        form_->Settings()->SetExPrograms2StringText(
            ExProgramsToStringText({{QStringLiteral("Recorder"), program, -1, QByteArray()}}));
    });
    QTest::keyClick(viewer_->Imago(), Qt::Key_E);
    EXPECT_EQ(told, QStringLiteral("No external program is defined, add one to the following "
                                   "external program list."));
    EXPECT_EQ(pages, 1);
    // No second key press: the program added during the first one has to run by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (QFile::exists(record)) == (true); }, 5000));
    // The menus' "Add/Remove Programs" now asks for the same page.
    QMenu* editWith = Menu("EditWith1");
    // The menu is filled again here, so its last action is fetched only afterwards.
    editWith->aboutToShow();
    QAction* add = editWith->actions().last();
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    EXPECT_EQ(pages, 2);
}

TEST_F(MainShell, ThemesRecolourTheWindowAndItsIcons) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    QMenuBar* bar = form_->menuBar();
    QToolBar* tools = shell_->Toolbar1();
    // Gives the mean grey of the icon's opaque pixels, those with an alpha above 200: near 0 for
    // dark ink, near 255 for light. Transparent surroundings are left out, and an icon without
    // opaque pixels gives -1.
    const auto iconInk = [&](const char* button) {
        // The darkest or lightest opaque pixel of a button's icon.
        QAction* a = form_->findChild<QAction*>(QString::fromLatin1(button));
        const QImage img = a->icon().pixmap(ToolbarIconSize(form_->DPILevel)).toImage();
        int opaque = 0, sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 200) {
                    ++opaque;
                    sum += qGray(img.pixel(x, y));
                }
        return opaque ? sum / opaque : -1;
    };
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0xF3, 0xF4, 0xF5));
    const int brightInk = iconInk("BntOpen");
    // A missing icon gives -1, which would pass the "less than 64" check below, so it is ruled out
    // first.
    ASSERT_GE(brightInk, 0) << "the icon theme's pictures are installed";
    EXPECT_LT(brightInk, 64);

    // The stored numbers do not follow the order of the menu: Bright is 1, Dark is 2 and Gray is
    // 3, while the menu lists Bright, Gray, Dark.
    form_->findChild<QAction*>(QStringLiteral("Dark_Skin"))->trigger();
    EXPECT_EQ(form_->Settings()->Dark1Skin(), 2);
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0x3C, 0x3C, 0x3C));
    EXPECT_EQ(tools->palette().color(QPalette::WindowText), QColor(0xE6, 0xE6, 0xE6));
    // The icons are redrawn for the theme: light ink on the dark window, and dark ink again under
    // Gray.
    EXPECT_GT(iconInk("BntOpen"), 192);
    QCoreApplication::processEvents();

    form_->findChild<QAction*>(QStringLiteral("Gray_Skin"))->trigger();
    EXPECT_EQ(form_->Settings()->Dark1Skin(), 3);
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0xDB, 0xDC, 0xDD));
    EXPECT_LT(iconInk("BntOpen"), 64);
    // The popup menu takes the theme too.
    WithPopup(
        [&] {
            QTest::mouseClick(viewer_->Imago()->viewport(), Qt::RightButton, Qt::NoModifier,
                              QPoint(60, 60));
        },
        [&](QMenu* menu) {
            EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(0xDB, 0xDC, 0xDD));
        });
    // Switched directly this time, after the popup has already been shown once, so a menu that
    // keeps its first colours would be noticed.
    shell_->SwitchTheme(2);
    WithPopup(
        [&] {
            QTest::mouseClick(viewer_->Imago()->viewport(), Qt::RightButton, Qt::NoModifier,
                              QPoint(60, 60));
        },
        [&](QMenu* menu) {
            EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(0x3C, 0x3C, 0x3C));
        });
}

TEST_F(MainShell, NarrowingHidesButtonsByRankAndHintsShowTheirTexts) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    // Rank order: settings first kept, scanner first hidden.
    const char* const byRank[] = {"BntSettings", "BntSlideShow", "BntLeft",      "BntRight",
                                  "BntPrint",    "BntResize",    "BntCrop",      "BntDraw",
                                  "BntLighting", "BntColors",    "BntSharpBlur", "BntEmail",
                                  "BntDownload", "BntScan"};
    // Counts the shown buttons and checks the rank on the way: after the first hidden one no later
    // one may be visible. BntScan shown while BntDownload is hidden would fail, for example.
    const auto visibleCount = [&] {
        int shown = 0;
        bool gap = false;
        for (const char* name : byRank) {
            const bool visible = form_->findChild<QAction*>(QString::fromLatin1(name))->isVisible();
            EXPECT_FALSE(visible && gap) << name << " shown while a button of a higher rank is not";
            // Updated after the check, so a hidden button only counts against those that come
            // after it.
            gap = gap || !visible;
            shown += visible;
        }
        return shown;
    };
    ResizeForm(1200, 700);
    EXPECT_EQ(visibleCount(), 14);
    int last = 14;
    bool sawScanOnlyHidden = false;
    // From 1100 down to 500 in steps of 20. The steps are small so that a width is met at which
    // only one button has gone.
    for (int width = 1100; width >= 500; width -= 20) {
        ResizeForm(width, 700);
        const int shown = visibleCount();
        EXPECT_LE(shown, last) << width;
        // With 13 shown and no gap allowed, the hidden one can only be the last in the list,
        // BntScan.
        sawScanOnlyHidden = sawScanOnlyHidden || shown == 13;
        last = shown;
    }
    EXPECT_TRUE(sawScanOnlyHidden);
    EXPECT_LT(last, 14);
    // Widening again has to bring all the buttons back.
    ResizeForm(1200, 700);
    EXPECT_EQ(visibleCount(), 14);

    // A button's hint comes in the program's hint window with the button's text.
    QAction* print = form_->findChild<QAction*>(QStringLiteral("BntPrint"));
    QWidget* button = shell_->Toolbar1()->widgetForAction(print);
    ASSERT_TRUE(button);
    const QPoint at = button->rect().center();
    // Sent directly, so there is no need to hover and wait for the desktop's delay. The event
    // carries the place both within the button and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    TXPHintWindow* hint = shell_->HintWindow();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Print"));
    // The hint has to start no higher than the pointer, so that it does not cover what lies above
    // it.
    EXPECT_GE(hint->geometry().top(), button->mapToGlobal(at).y());
    // Pressing the button takes the hint away at once, without waiting for the release.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(hint->isVisible());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, at);

    // The file-number box says what it is for.
    auto* fileId = form_->findChild<QLineEdit*>(QStringLiteral("FileIDLabel"));
    ASSERT_NE(fileId, nullptr);
    const QPoint inBox = fileId->rect().center();
    QHelpEvent boxHelp(QEvent::ToolTip, inBox, fileId->mapToGlobal(inBox));
    QApplication::sendEvent(fileId, &boxHelp);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              QStringLiteral("Image Number (type a number and press Enter to go to that image)"));
}

TEST_F(MainShell, LosslessItemsFollowAJpegAndWindowKeysRunTheirCommands) {
    // A JPEG, which StartOnBlocks cannot give, so the window is started and shell_ set here.
    ASSERT_TRUE(test::BlockPicture(64, 48).save(Pic("photo.jpg"), "JPG"));
    ASSERT_NO_FATAL_FAILURE(Start(Pic("photo.jpg")));
    shell_ = form_->Shell();
    QMenu* edit = Menu("EditMenu");
    // The submenu's entry in the Edit menu, whose state is separate from that of the items inside.
    QAction* lossless = Menu("Menu_JPEGLossless")->menuAction();
    QAction* left = form_->findChild<QAction*>(QStringLiteral("JLosslessLeft"));
    // An empty handler takes the command away. The submenu is then enabled because the file is a
    // JPEG, while its item stays disabled because nothing carries it out.
    form_->Commands().SetHandler(TViewerCommand::LosslessRotateLeft, {});
    shell_->UpdateMenuStates(edit);
    EXPECT_TRUE(lossless->isEnabled());
    EXPECT_FALSE(left->isEnabled());
    std::vector<TViewerCommand> ran;
    // The recorders take the place of the real handlers, so no file is turned, no window opens and
    // Enter does not go to full screen. The command is captured by value because the loop variable
    // changes.
    for (TViewerCommand c : {TViewerCommand::LosslessRotateLeft, TViewerCommand::Settings,
                             TViewerCommand::OpenFile, TViewerCommand::ToggleFullScreen})
        form_->Commands().SetHandler(c, [&ran, c] { ran.push_back(c); });
    shell_->UpdateMenuStates(edit);
    EXPECT_TRUE(left->isEnabled());
    left->trigger();
    // The keys the window serves before the view: F12, O, Enter.
    QWidget* view = viewer_->Imago();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F12);
    QTest::keyClick(view, Qt::Key_O);
    QTest::keyClick(view, Qt::Key_Return);
    // One list for the item and the three keys, so a command that ran twice, or out of turn, fails
    // as well.
    EXPECT_EQ(ran, (std::vector<TViewerCommand>{TViewerCommand::LosslessRotateLeft,
                                                TViewerCommand::Settings, TViewerCommand::OpenFile,
                                                TViewerCommand::ToggleFullScreen}));
    // Locked mode takes the lossless submenu away.
    form_->IsLockedMode = true;
    shell_->UpdateMenuStates(edit);
    EXPECT_FALSE(lossless->isVisible());
    form_->IsLockedMode = false;
    // Esc in the window ends it.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(form_->isVisible());
}

// Every key of the command table, pressed on the picture, reaches its command, in locked mode
// only where the table says so; every menu row of a command shows the table's first key.
TEST_F(MainShell, CommandTableKeysReachTheirCommandsAndMenuRowsShowThem) {
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks());
    std::vector<TViewerCommand> ran;
    // Every command gets a recorder before any key is pressed; otherwise the loop would really
    // delete, print or exit.
    for (const TCommandRow& row : kViewerCommands)
        form_->Commands().SetHandler(row.Command, [&ran, c = row.Command] { ran.push_back(c); });
    QWidget* view = viewer_->Imago();
    for (const bool locked : {false, true}) {
        form_->IsLockedMode = locked;
        for (const TCommandRow& row : kViewerCommands) {
            for (const TCommandKey& k : row.Keys) {
                // A key of 0 marks an unused place in the row.
                if (k.Key == 0)
                    continue;
                // A key taken with any modifiers is pressed bare and with two of them.
                std::vector<Qt::KeyboardModifiers> presses{k.Modifiers};
                if (k.AnyModifiers)
                    presses.push_back(Qt::ControlModifier | Qt::ShiftModifier);
                for (const Qt::KeyboardModifiers mods : presses) {
                    SCOPED_TRACE(QKeySequence(QKeyCombination(mods, Qt::Key(k.Key)))
                                     .toString()
                                     .toStdString() +
                                 (locked ? " locked" : ""));
                    ran.clear();
                    // Set before each press, so that one key cannot change where the next one
                    // goes.
                    view->setFocus();
                    QTest::keyClick(view, Qt::Key(k.Key), mods);
                    const bool acts = !locked || row.Locked == TLockedKeys::Act;
                    // Exactly one call is expected, so a key that also reached a second command
                    // fails. In locked mode a row not marked Act must run nothing at all.
                    EXPECT_EQ(ran, acts ? std::vector<TViewerCommand>{row.Command}
                                        : std::vector<TViewerCommand>{});
                }
            }
        }
    }
    form_->IsLockedMode = false;

    // Indexed by the command's number and filled while walking the menus, for the check of the
    // table at the end.
    std::vector<bool> inMenu(kViewerCommandCount, false);
    for (QMenu* menu : form_->findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            // Items without this property, such as separators, belong to no command and are not
            // compared.
            const QVariant c = a->property("command");
            if (!c.isValid())
                continue;
            const auto command = TViewerCommand(c.toInt());
            inMenu[size_t(command)] = true;
            SCOPED_TRACE(a->objectName().toStdString());
            const QString text = a->text();
            // The shortcut is what follows the tab. An item without a tab counts as showing none
            // and has to match a command whose shortcut text is empty.
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            EXPECT_EQ(tab < 0 ? QString() : text.mid(tab + 1),
                      WideShortCutToText(MenuShortcutOf(command)));
        }
    }
    // A command with keys and a caption has a menu row that names them.
    for (const TCommandRow& row : kViewerCommands) {
        // Commands without a key or with an empty caption may be missing from the menus.
        if (row.Keys[0].Key != 0 && row.Caption[0] != '\0') {
            EXPECT_TRUE(inMenu[size_t(row.Command)]) << row.Caption;
        }
    }
}

TEST_F(MainShell, AMenuClosedByEscGivesTheKeyboardBackToThePicture) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("b second.bmp"), 40, 30, Qt::green));
    ASSERT_NO_FATAL_FAILURE(StartOnBlocks("a first.bmp"));
    form_->activateWindow();
    // Keyboard focus is only given within the active window, and the test checks it with
    // focusWidget().
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QWidget* view = viewer_->Imago();
    view->setFocus();
    QMenuBar* bar = form_->menuBar();
    QMenu* file = Menu("TBSubmenuItem1");
    QMenu* edit = Menu("EditMenu");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([file] { return QApplication::activePopupWidget() == file; }));
    // An arrow walks to the next menu: that one stays open, the bar keeps the keyboard.
    QTest::keyClick(file, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([edit] { return QApplication::activePopupWidget() == edit; }));
    // The File menu's closing may still have events waiting. They must not give the keyboard back
    // to the picture while the Edit menu is open.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Escape);
    // Both have to hold: the popup gone and the focus on the view. With the popup gone alone, the
    // menu bar could still be taking the keys.
    ASSERT_TRUE(QTest::qWaitFor([view] {
        return !QApplication::activePopupWidget() && QApplication::focusWidget() == view;
    }));
    // The arrows step again, and the window is still there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("b second.bmp"));
    EXPECT_TRUE(form_->isVisible());
}

TEST(MainShellHelpers, ZoomTextsLeadingNumbersAndHintPlaces) {
    EXPECT_EQ(ZoomTextValue(QStringLiteral("250 %")), 250);
    EXPECT_EQ(ZoomTextValue(QStringLiteral("abc")), 0);
    // Everything but digits is dropped, so 1, 2 and 5 join to 125.
    EXPECT_EQ(ZoomTextValue(QStringLiteral("1 2x5")), 125);
    // Too many digits for a 32-bit number. The result has to stay large, not wrap round to a value
    // that would pass as a zoom.
    EXPECT_GT(ZoomTextValue(QStringLiteral("99999999999999")), 5000);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // text that starts with a letter gives 0.
    EXPECT_EQ(ParseLeadingNumber(QStringLiteral("  12abc")), 12);
    EXPECT_EQ(ParseLeadingNumber(QStringLiteral("x12")), 0);
    const QRect desktop(0, 0, 1280, 1024);
    // The height grows by 4 and the rest stays. For the rectangle at 1010 below, the bottom would
    // be 1010 + 24 = 1034, past 1024, so the top moves to 1024 - 24 - 32 = 968.
    EXPECT_EQ(PlaceHintRect(QRect(100, 100, 80, 20), desktop), QRect(100, 100, 80, 24));
    // Reaching below the desktop: moved up; beyond its right: moved left.
    EXPECT_EQ(PlaceHintRect(QRect(100, 1010, 80, 20), desktop).top(), 1024 - 24 - 32);
    // The right edge would be 1250 + 80 = 1330, past 1280, so the left edge moves to 1195, five
    // pixels clear of the border.
    EXPECT_EQ(PlaceHintRect(QRect(1250, 100, 80, 20), desktop).left(), 1280 - 80 - 5);
    EXPECT_EQ(PlaceHintRect(QRect(-30, 100, 80, 20), desktop).left(), 0);
    EXPECT_EQ(ToolbarIconSize(2), 30);
    // Numbers outside the themes 1 to 3 fall back to Bright, as a stored 0 does when the menu is
    // first shown.
    EXPECT_EQ(NormalizedTheme(0), 1);
    EXPECT_EQ(NormalizedTheme(4), 1);
    EXPECT_EQ(NormalizedTheme(3), 3);
}

} // namespace
} // namespace orbipix
