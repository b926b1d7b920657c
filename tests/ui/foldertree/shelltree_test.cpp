// The folder tree on a scratch folder: listing on first expansion and the expand buttons the
// background scan takes away, a wide folder that opens while the window keeps answering,
// in-place rename (taken, clashing and invalid names), drops that move or copy (on a worker,
// the questions on the window's thread), copy, cut and paste by keys and menu, and the
// browse-for-folder window returning the chosen folder and its display path.
#include <algorithm>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/shell/externalprograms.h"
#include "platform/shell/shelloperations.h"
#include "support/waitfor.h"
#include "ui/controls/myprogressdialog.h"
#include "ui/foldertree/browseforfolder.h"
#include "ui/foldertree/shelltree.h"

namespace orbipix {
namespace {

using test::WaitFor;

using namespace Qt::Literals::StringLiterals;

void MakeFolders(const QString& root, const QStringList& paths) {
    for (const QString& p : paths)
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + p)) << p.toStdString();
}

void MakeFile(const QString& path, const QByteArray& bytes = "data"_ba) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList ChildTexts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

QTreeWidgetItem* Child(const QTreeWidgetItem* node, const QString& text) {
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == text)
            return node->child(i);
    return nullptr;
}

// A scratch folder in memory where there is one: removing ten thousand folders from a busy disk
// takes longer than the test. It is another file system than the default temporary folder.
QString MemoryTemp() {
    const QFileInfo shm(u"/dev/shm"_s);
    return shm.isDir() && shm.isWritable() ? u"/dev/shm/orbipix-tree-XXXXXX"_s : QString();
}

struct TTreeFixture : ::testing::Test {
    QTemporaryDir dir{MemoryTemp().isEmpty() ? QDir::tempPath() + u"/orbipix-tree-XXXXXX"_s
                                             : MemoryTemp()};
    TJamShellTree tree;
    QStringList messages;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tree.OnMessage = [this](const QString& text) { messages << text; };
        tree.resize(300, 400);
        tree.show();
        tree.activateWindow();
        tree.setFocus();
    }
    QString P(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QTreeWidgetItem* Root() const { return tree.topLevelItem(0); }
    void Rooted() {
        tree.SetRootedAtFileSystemFolder(dir.path());
        ASSERT_TRUE(WaitFor([&] { return tree.IsListed(Root()) && tree.IsIdle(); }));
    }
    // Selects the node of a path and waits for the walk to end.
    QTreeWidgetItem* Select(const QString& path) {
        QTreeWidgetItem* found = nullptr;
        bool ended = false;
        tree.SetSelectedFolder(path, [&](QTreeWidgetItem* node) {
            found = node;
            ended = true;
        });
        EXPECT_TRUE(WaitFor([&] { return ended; }));
        return found;
    }
};

TEST_F(TTreeFixture, ListsOnExpandAndDropsTheButtonOfEmptyFolders) {
    MakeFolders(dir.path(), {u"Photos 10/x"_s, u"Photos 2"_s, u"empty"_s, u".hidden/y"_s});
    MakeFile(P(u"a file.jpg"_s));
    Rooted();
    // Names as people read them, no files, no dot-folders.
    EXPECT_EQ(ChildTexts(Root()), (QStringList{u"empty"_s, u"Photos 2"_s, u"Photos 10"_s}));
    QTreeWidgetItem* photos10 = Child(Root(), u"Photos 10"_s);
    QTreeWidgetItem* empty = Child(Root(), u"empty"_s);
    ASSERT_TRUE(WaitFor(
        [&] { return empty->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicator; }));
    EXPECT_EQ(photos10->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(photos10->childCount(), 0); // not listed before it is opened

    // The keyboard opens it; its child is listed by the worker.
    tree.setCurrentItem(photos10);
    QTest::keyClick(&tree, Qt::Key_Right);
    ASSERT_TRUE(WaitFor([&] { return tree.IsListed(photos10); }));
    EXPECT_TRUE(photos10->isExpanded());
    EXPECT_EQ(ChildTexts(photos10), QStringList{u"x"_s});

    // Hidden folders on request, and a hidden folder is selectable even when not shown.
    tree.SetShowHidden(true);
    ASSERT_TRUE(WaitFor([&] { return tree.IsIdle() && Child(Root(), u".hidden"_s); }));
    tree.SetShowHidden(false);
    ASSERT_TRUE(WaitFor([&] { return tree.IsIdle() && !Child(Root(), u".hidden"_s); }));
    QTreeWidgetItem* y = Select(P(u".hidden/y"_s));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(tree.SelectedFolder(), P(u".hidden/y"_s));
    EXPECT_EQ(tree.currentItem(), y);
}

TEST_F(TTreeFixture, WideFolderOpensWhileTheWindowAnswers) {
    MakeFolders(dir.path(), {u"wide"_s});
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(QDir().mkdir(P(u"wide/f%1"_s).arg(i)));
    Rooted();
    QTreeWidgetItem* wide = Child(Root(), u"wide"_s);
    ASSERT_NE(wide, nullptr);
    tree.setCurrentItem(wide);

    // The press comes back before the folder is listed: the listing is handed back later.
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_FALSE(tree.IsListed(wide)) << "the key press itself waited for the folder";
    ASSERT_TRUE(WaitFor([&] { return tree.IsListed(wide) && tree.IsIdle(); }, 120000));
    EXPECT_EQ(wide->childCount(), 10000);
    // All are empty: the background scan took every expand button away.
    for (int i = 0; i < wide->childCount(); i += 997)
        EXPECT_EQ(wide->child(i)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
}

TEST_F(TTreeFixture, RenameTakesFreeNamesAndRefusesOthers) {
    MakeFolders(dir.path(), {u"old/inner"_s, u"taken"_s});
    MakeFile(P(u"file.txt"_s));
    Rooted();
    QString renamedFrom, renamedTo;
    tree.OnTolvexRename = [&](const QString& from, const QString& to) {
        renamedFrom = from;
        renamedTo = to;
    };
    struct TCase {
        const char* typed;
        const char* message;
    };
    const TCase refused[] = {
        {"taken",
         "Cannot rename \"old\": a file or folder with the name \"taken\" already exists."},
        {"file.txt",
         "Cannot rename \"old\": a file or folder with the name \"file.txt\" already exists."},
        {"a/b", "A folder name cannot contain the character \"/\"."},
        {"..", "\"..\" is not a valid folder name."},
        {"   ", "A folder name cannot be empty."},
    };
    QTreeWidgetItem* old = Child(Root(), u"old"_s);
    for (const TCase& c : refused) {
        messages.clear();
        tree.setCurrentItem(old);
        QTest::keyClick(&tree, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << c.typed;
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromUtf8(c.typed));
        QTest::keyClick(editor, Qt::Key_Return); // the view takes the text a moment later
        ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); })) << c.typed;
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << c.typed;
        EXPECT_TRUE(QFileInfo(P(u"old"_s)).isDir()) << c.typed;
        EXPECT_EQ(old->text(0), u"old"_s);
        // The editor opens again for the user to mend the name; Esc leaves it.
        ASSERT_TRUE(WaitFor([&] { return tree.IsEditing(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !tree.IsEditing(); }));
    }
    EXPECT_TRUE(renamedFrom.isEmpty());
    messages.clear();

    tree.setCurrentItem(old);
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"Renamed"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return old->text(0) == u"Renamed"_s; }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(P(u"Renamed/inner"_s)).isDir());
    EXPECT_FALSE(QFileInfo(P(u"old"_s)).exists());
    EXPECT_EQ(old->text(0), u"Renamed"_s);
    EXPECT_EQ(tree.GetNodePath(old), P(u"Renamed"_s));
    EXPECT_EQ(renamedFrom, P(u"old"_s));
    EXPECT_EQ(renamedTo, u"Renamed"_s);
    // What lies below has the new path.
    old->setExpanded(true);
    ASSERT_TRUE(WaitFor([&] { return tree.IsListed(old); }));
    EXPECT_EQ(tree.GetNodePath(Child(old, u"inner"_s)), P(u"Renamed/inner"_s));
}

// A drop as the window system delivers it: enter, move over the folder, drop.
Qt::DropAction Drop(TJamShellTree& tree, QTreeWidgetItem* onto, const QStringList& files,
                    Qt::KeyboardModifiers keys) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at = tree.visualItemRect(onto).center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(tree.viewport(), &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    const Qt::DropAction chosen = move.dropAction();
    QDropEvent drop(QPointF(at), offered, &data, Qt::NoButton, keys);
    QApplication::sendEvent(tree.viewport(), &drop);
    return chosen;
}

TEST_F(TTreeFixture, DropMovesWithinOneFileSystemAndCopiesWithCtrl) {
    MakeFolders(dir.path(), {u"target"_s, u"src/sub"_s});
    MakeFile(P(u"src/a.jpg"_s), "AAA"_ba);
    MakeFile(P(u"src/b.jpg"_s), "BBB"_ba);
    Rooted();
    QTreeWidgetItem* target = Child(Root(), u"target"_s);
    QList<std::pair<int, QStringList>> operations;
    tree.OnOperation = [&](int op, const QStringList& files, const QString& destination) {
        EXPECT_EQ(destination, P(u"target"_s));
        operations.append({op, files});
    };
    // No key, same file system: a move.
    EXPECT_EQ(Drop(tree, target, {P(u"src/a.jpg"_s)}, Qt::NoModifier), Qt::MoveAction);
    ASSERT_TRUE(WaitFor([&] { return !tree.TransferBusy(); }));
    EXPECT_FALSE(QFileInfo::exists(P(u"src/a.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(P(u"target/a.jpg"_s)));
    // Ctrl: a copy; the folder dropped shows up under the target.
    EXPECT_EQ(Drop(tree, target, {P(u"src/b.jpg"_s), P(u"src/sub"_s)}, Qt::ControlModifier),
              Qt::CopyAction);
    ASSERT_TRUE(WaitFor([&] { return !tree.TransferBusy(); }));
    EXPECT_TRUE(QFileInfo::exists(P(u"src/b.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(P(u"target/b.jpg"_s)));
    EXPECT_TRUE(QFileInfo(P(u"target/sub"_s)).isDir());
    target->setExpanded(true);
    ASSERT_TRUE(WaitFor([&] { return tree.IsListed(target) && tree.IsIdle(); }));
    EXPECT_EQ(ChildTexts(target), QStringList{u"sub"_s});
    ASSERT_EQ(operations.size(), 2);
    EXPECT_EQ(operations[0], (std::pair<int, QStringList>{8 + 2, {P(u"src/a.jpg"_s)}}));
    EXPECT_EQ(operations[1],
              (std::pair<int, QStringList>{8 + 1, {P(u"src/b.jpg"_s), P(u"src/sub"_s)}}));

    // From another file system with no key held: a copy, the original stays.
    QTemporaryDir other;
    MakeFile(other.path() + u"/c.jpg"_s, "CCC"_ba);
    if (TJamShellTree::CopyByDefault(other.path(), dir.path())) {
        EXPECT_EQ(Drop(tree, target, {other.path() + u"/c.jpg"_s}, Qt::NoModifier), Qt::CopyAction);
        ASSERT_TRUE(WaitFor([&] { return !tree.TransferBusy(); }));
        EXPECT_TRUE(QFileInfo::exists(other.path() + u"/c.jpg"_s));
        EXPECT_TRUE(QFileInfo::exists(P(u"target/c.jpg"_s)));
        operations.removeLast();
    }

    // A folder never goes into itself or below itself.
    QTreeWidgetItem* sub = Child(target, u"sub"_s);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Drop(tree, sub, {P(u"target"_s)}, Qt::ShiftModifier), Qt::IgnoreAction);
    EXPECT_TRUE(QFileInfo(P(u"target/sub"_s)).isDir());
    EXPECT_EQ(operations.size(), 2);
}

TEST_F(TTreeFixture, DropCopiesOnAWorkerAndAsksOnTheWindowsThread) {
    MakeFolders(dir.path(), {u"target"_s, u"src"_s});
    MakeFile(P(u"src/x.jpg"_s), "NEW"_ba);
    MakeFile(P(u"target/x.jpg"_s), "OLD"_ba);
    Rooted();
    bool dropReturned = false, onWindowThread = false, progressShown = false;
    int asked = 0;
    TShellQuestions questions;
    questions.ConfirmReplace = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        onWindowThread = QThread::currentThread() == qApp->thread();
        progressShown = tree.TransferProgress() && tree.TransferProgress()->Showing();
        EXPECT_TRUE(dropReturned);
        return scaReplace;
    };
    const TShellQuestions before = SetShellQuestions(questions);
    int operation = 0;
    tree.OnOperation = [&](int op, const QStringList&, const QString&) { operation = op; };
    EXPECT_EQ(Drop(tree, Child(Root(), u"target"_s), {P(u"src/x.jpg"_s)}, Qt::ControlModifier),
              Qt::CopyAction);
    dropReturned = true;
    EXPECT_TRUE(WaitFor([&] { return !tree.TransferBusy(); }));
    SetShellQuestions(before);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(onWindowThread);
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(operation, 8 + 1);
    QFile copied(P(u"target/x.jpg"_s));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "NEW"_ba);
}

// Chooses an item of the folder's menu by its underlined letter once the menu shows.
void ChooseFromMenu(TJamShellTree& tree, char letter) {
    QTimer::singleShot(0, [&tree, letter] {
        auto* pick = new QTimer(qApp);
        pick->setInterval(20);
        QObject::connect(pick, &QTimer::timeout, [&tree, pick, letter] {
            if (QMenu* menu = tree.ContextMenu(); menu && menu->isVisible()) {
                pick->stop();
                pick->deleteLater();
                QTest::keyClick(menu, Qt::Key(Qt::Key_A + (letter - 'a')));
            }
        });
        pick->start();
    });
    QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
}

TEST_F(TTreeFixture, CopyCutAndPasteByKeysAndByTheFoldersMenu) {
    MakeFolders(dir.path(), {u"target"_s, u"a"_s, u"b"_s});
    MakeFile(P(u"a/1.jpg"_s));
    MakeFile(P(u"b/2.jpg"_s));
    Rooted();
    QList<std::pair<int, QStringList>> operations;
    tree.OnOperation = [&](int op, const QStringList& files, const QString& destination) {
        EXPECT_EQ(destination, P(u"target"_s));
        operations.append({op, files});
    };
    const auto select = [&](const QString& name) { tree.setCurrentItem(Child(Root(), name)); };
    // Ctrl+C, Ctrl+V: a copy; the clipboard holds the folder as the file managers read it.
    select(u"a"_s);
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* held = QApplication::clipboard()->mimeData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->urls(), QList<QUrl>{QUrl::fromLocalFile(P(u"a"_s))});
    EXPECT_EQ(held->data(u"x-special/gnome-copied-files"_s),
              "copy\n"_ba + QUrl::fromLocalFile(P(u"a"_s)).toEncoded());
    select(u"target"_s);
    QTest::keyClick(&tree, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !tree.TransferBusy(); }));
    EXPECT_TRUE(QFileInfo::exists(P(u"target/a/1.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(P(u"a/1.jpg"_s)));
    // Cut and Paste from the menu (Shift+F10): a move; the cut folder is drawn dimmed until then.
    select(u"b"_s);
    ChooseFromMenu(tree, 't');
    EXPECT_EQ(Child(Root(), u"b"_s)->data(0, Qt::ForegroundRole).value<QBrush>(),
              tree.palette().brush(QPalette::Disabled, QPalette::Text));
    select(u"target"_s);
    ChooseFromMenu(tree, 'p');
    ASSERT_TRUE(WaitFor([&] { return !tree.TransferBusy() && tree.IsIdle(); }));
    EXPECT_TRUE(QFileInfo::exists(P(u"target/b/2.jpg"_s)));
    EXPECT_FALSE(QFileInfo::exists(P(u"b"_s)));
    // A cut folder is pasted once.
    const QMimeData* after = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!after || after->urls().isEmpty());
    ASSERT_EQ(operations.size(), 2);
    EXPECT_EQ(operations[0], (std::pair<int, QStringList>{288 + 1, {P(u"a"_s)}}));
    EXPECT_EQ(operations[1], (std::pair<int, QStringList>{288 + 2, {P(u"b"_s)}}));
    // The moved folder left the tree and the target shows both.
    EXPECT_EQ(Child(Root(), u"b"_s), nullptr);
    QTreeWidgetItem* target = Child(Root(), u"target"_s);
    target->setExpanded(true);
    ASSERT_TRUE(WaitFor([&] { return tree.IsListed(target) && tree.IsIdle(); }));
    EXPECT_EQ(ChildTexts(target), (QStringList{u"a"_s, u"b"_s}));
}

// Alt+Enter asks the file manager for the folder's properties; "default" opens it with the
// desktop's own program.
TEST_F(TTreeFixture, PropertiesAndDefaultGoToTheDesktop) {
    MakeFolders(dir.path(), {u"a b"_s});
    Rooted();
    tree.setCurrentItem(Child(Root(), u"a b"_s));
    QStringList asked;
    const TShowItemsCall oldCall = SetShowPropertiesCall([&](const QStringList& uris) {
        asked += uris;
        return true;
    });
    QStringList started;
    const TProgramStarter oldStarter =
        SetProgramStarter([&](const QString& program, const QStringList& arguments) {
            started << program << arguments;
            return true;
        });
    QTest::keyClick(&tree, Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(tree.InvokeVerb(u"default"_s));
    SetShowPropertiesCall(oldCall);
    SetProgramStarter(oldStarter);
    EXPECT_EQ(asked, QStringList{QUrl::fromLocalFile(P(u"a b"_s)).toString()});
    EXPECT_EQ(started, (QStringList{u"xdg-open"_s, P(u"a b"_s)}));
}

TEST_F(TTreeFixture, DisplayPathFindsTheSameNodeAgain) {
    MakeFolders(dir.path(), {u"home/Pictures/2024"_s, u"pics/2024"_s});
    // Two places show the same folder; the display path tells which node was chosen.
    tree.SetPlaces({{u"Home"_s, P(u"home"_s)}, {u"Pictures"_s, P(u"home/Pictures"_s)}});
    QTreeWidgetItem* viaHome = nullptr;
    bool ended = false;
    tree.SelectDisplayPath(
        QStringList{u"Home"_s, u"Pictures"_s, u"2024"_s, u""_s}.join(kDisplayPathSeparator), true,
        [&](QTreeWidgetItem* node) {
            viaHome = node;
            ended = true;
        });
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    ASSERT_NE(viaHome, nullptr);
    EXPECT_EQ(tree.currentItem(), viaHome);
    EXPECT_EQ(viaHome->parent()->parent(), tree.topLevelItem(0));
    EXPECT_EQ(tree.GetDisplayPath(viaHome), u"Home\\?:*/Pictures\\?:*/2024\\?:*/"_s);
    // A name that is not there: nothing found, the selection stays.
    ended = false;
    QTreeWidgetItem* missing = viaHome;
    tree.SelectDisplayPath(u"Home\\?:*/Gone\\?:*/"_s, true, [&](QTreeWidgetItem* node) {
        missing = node;
        ended = true;
    });
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(tree.currentItem(), viaHome);
}

struct TBrowseFixture : ::testing::Test {
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

TEST_F(TBrowseFixture, OkReturnsTheChosenFolderAndItsDisplayPath) {
    MakeFolders(dir.path(), {u"a/b"_s, u"c"_s});
    TMyBrowseForFolder window;
    window.ShellTree->SetRootedAtFileSystemFolder(dir.path());
    window.InitDialog(u"Pick one:"_s, P(u"a/b"_s), QString(), false);
    window.show();
    EXPECT_EQ(window.TitleTxt->text(), u"Pick one:"_s);
    EXPECT_EQ(window.windowTitle(), u"Browse For Folder"_s);
    ASSERT_TRUE(WaitFor([&] { return window.ShellTree->SelectedFolder() == P(u"a/b"_s); }));
    QTest::mouseClick(window.BntOK, Qt::LeftButton);
    EXPECT_TRUE(window.Accepted);
    EXPECT_EQ(window.ResultFolder, P(u"a/b"_s));
    const QString root = QFileInfo(dir.path()).fileName();
    EXPECT_EQ(window.ResultDisplayPath, root + u"\\?:*/a\\?:*/b\\?:*/"_s);

    // Opened again with that display path and another start folder: the start folder wins
    // only when it differs and exists; a cancel returns nothing.
    TMyBrowseForFolder again;
    again.ShellTree->SetRootedAtFileSystemFolder(dir.path());
    again.InitDialog(QString(), P(u"c"_s), window.ResultDisplayPath, false);
    again.show();
    ASSERT_TRUE(WaitFor([&] { return again.ShellTree->SelectedFolder() == P(u"c"_s); }));
    QTest::mouseClick(again.BntCancel, Qt::LeftButton);
    EXPECT_FALSE(again.Accepted);
    EXPECT_TRUE(again.ResultFolder.isEmpty());
}

TEST_F(TBrowseFixture, CreateFolderTakesTheNextFreeNameAndOpensItsEditor) {
    MakeFolders(dir.path(), {u"New Folder"_s, u"New Folder (2)"_s});
    TMyBrowseForFolder window;
    window.ShellTree->SetRootedAtFileSystemFolder(dir.path());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window.ShellTree->IsIdle(); }));
    QTest::mouseClick(window.BntCreate, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(P(u"New Folder (3)"_s)).isDir());
    ASSERT_TRUE(WaitFor([&] { return window.ShellTree->IsEditing(); }));
    EXPECT_EQ(window.ShellTree->currentItem()->text(0), u"New Folder (3)"_s);
    // The user types the name and presses OK while still editing: the name is taken first.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"Holiday"_s);
    QTest::mouseClick(window.BntOK, Qt::LeftButton);
    EXPECT_TRUE(window.Accepted);
    EXPECT_EQ(window.ResultFolder, P(u"Holiday"_s));
    EXPECT_TRUE(QFileInfo(P(u"Holiday"_s)).isDir());
}

} // namespace
} // namespace orbipix
