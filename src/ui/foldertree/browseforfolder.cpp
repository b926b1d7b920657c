/*
 * Lets the user pick a folder in a tree, with means to create, rename and delete folders on the
 * way. BrowseForFolder drives the window: InitDialog selects the starting node, exec runs it, and
 * the result fields are read once it closes. The menu and the buttons act on the tree's current
 * item, so that item is the state they share. Tree lookups and refreshes finish through callbacks,
 * which first check that the window still exists.
 */
#include "ui/foldertree/browseforfolder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "common/dpiscale.h"
#include "common/widefiles.h"
#include "ui/foldertree/shelltree.h"

namespace orbipix {

namespace {

QString Trailing(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

TMyBrowseForFolder::TMyBrowseForFolder(QWidget* owner) : TTntForm(owner) {
    setObjectName(QStringLiteral("MyBrowseForFolder"));
    setWindowTitle(QStringLiteral("Browse For Folder"));
    TitleTxt = new QLabel(QStringLiteral("Select a folder:"), this);
    TitleTxt->setObjectName(QStringLiteral("TitleTxt"));
    TitleTxt->move(ScaleByDPI(11), ScaleByDPI(8));
    ShellTree = new TJamShellTree(this);
    ShellTree->setObjectName(QStringLiteral("ShellTree"));
    ShellTree->setGeometry(ScaleByDPI(10), ScaleByDPI(27), ScaleByDPI(431), ScaleByDPI(354));
    ShellTree->setContextMenuPolicy(Qt::CustomContextMenu);
    BntCreate = new QPushButton(QStringLiteral("Create Folder ..."), this);
    BntCreate->setObjectName(QStringLiteral("BntCreate"));
    BntCreate->setGeometry(ScaleByDPI(8), ScaleByDPI(386), ScaleByDPI(161), ScaleByDPI(25));
    // Keeps OK the default button: Enter pressed while this button has the focus still triggers
    // OK.
    BntCreate->setAutoDefault(false);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setGeometry(ScaleByDPI(263), ScaleByDPI(386), ScaleByDPI(85), ScaleByDPI(25));
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntCancel->setGeometry(ScaleByDPI(355), ScaleByDPI(386), ScaleByDPI(85), ScaleByDPI(25));
    BntCancel->setAutoDefault(false);

    TreePopupMenu = new QMenu(this);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    QAction* open = TreePopupMenu->addAction(QStringLiteral("Open Containing Folder"));
    open->setObjectName(QStringLiteral("OpenFolder"));
    QAction* refresh = TreePopupMenu->addAction(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("Refresh1"));
    TreePopupMenu->addSeparator();
    // The caption is copied once, so a later change to the button's text has to be made here too.
    QAction* create = TreePopupMenu->addAction(BntCreate->text());
    create->setObjectName(QStringLiteral("CreateFolder1"));
    QAction* remove = TreePopupMenu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("Delete1"));
    QAction* rename = TreePopupMenu->addAction(QStringLiteral("Rename"));
    rename->setObjectName(QStringLiteral("Rename1"));

    connect(ShellTree, &QWidget::customContextMenuRequested, this, &TMyBrowseForFolder::ShowPopup);
    connect(open, &QAction::triggered, this, [this] {
        const QString path = ShellTree->SelectedFolder();
        // The folder may have vanished since the tree was filled, so the disk is checked before
        // the path goes to the desktop.
        if (!path.isEmpty() && IsExistingFolder(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(Trailing(path)));
    });
    connect(refresh, &QAction::triggered, ShellTree, &TJamShellTree::RefreshAll);
    connect(create, &QAction::triggered, this, [this] { CreateFolder(); });
    connect(remove, &QAction::triggered, this,
            [this] { ShellTree->DeleteNode(ShellTree->currentItem()); });
    connect(rename, &QAction::triggered, this,
            [this] { ShellTree->StartRename(ShellTree->currentItem()); });
    connect(BntCreate, &QPushButton::clicked, this, [this] { CreateFolder(); });
    connect(BntOK, &QPushButton::clicked, this, &TMyBrowseForFolder::BntOKClick);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    // resizeEvent moves the tree and the buttons, so the size is set only after they exist.
    resize(ScaleByDPI(450), ScaleByDPI(420));
}

// Call this before exec. With a display path, the start folder is considered only in the lookup's
// callback; without one it is selected directly, provided it exists. If neither applies, the
// tree's selection is left alone.
void TMyBrowseForFolder::InitDialog(const QString& title, const QString& startFolder,
                                    const QString& displayPath, bool showHidden) {
    if (!title.isEmpty())
        TitleTxt->setText(title);
    // The label is in no layout, so it must be resized by hand to fit a longer prompt.
    TitleTxt->adjustSize();
    ShellTree->SetShowHidden(showHidden);
    if (!displayPath.trimmed().isEmpty()) {
        // The callback may outlive the window, so it holds a guarded pointer that becomes null
        // when the window is destroyed.
        QPointer<TMyBrowseForFolder> self(this);
        ShellTree->SelectDisplayPath(displayPath, true, [self, startFolder](QTreeWidgetItem* node) {
            if (!self || startFolder.isEmpty())
                return;
            const QString selected = self->ShellTree->GetNodePath(node);
            // Both sides get a trailing slash and upper case before comparing: "/home/a/" and
            // "/home/A" count as the same folder, and the node found by its display path stays
            // selected. Only a different, existing start folder replaces it.
            if (Trailing(QDir::cleanPath(startFolder)).toUpper() != Trailing(selected).toUpper() &&
                IsExistingFolder(startFolder))
                self->ShellTree->SetSelectedFolder(startFolder);
        });
    } else if (!startFolder.isEmpty() && IsExistingFolder(startFolder)) {
        ShellTree->SetSelectedFolder(startFolder);
    }
}

// The folder is made on disk first; the tree is then refreshed to show it, and the rename editor
// opens from the refresh callback. An empty result means that no usable folder was selected, or
// that creation failed.
QString TMyBrowseForFolder::CreateFolder() {
    QTreeWidgetItem* node = ShellTree->currentItem();
    const QString folder = ShellTree->GetNodePath(node);
    if (!node || folder.isEmpty() || !IsExistingFolder(folder))
        return QString();
    ShellTree->setFocus();
    QString made;
    // Tries "New Folder", then "New Folder (2)", up to "New Folder (201)". Only a name already
    // taken moves on to the next number; a failed mkdir ends the search at once, as a missing
    // permission would fail for the other names too.
    for (int n = 1; n <= 201 && made.isEmpty(); ++n) {
        const QString name =
            n == 1 ? NewFolderName : NewFolderName + QStringLiteral(" (%1)").arg(n);
        const QString path = Trailing(folder) + name;
        // The link test also catches a dangling link, which exists reports as absent although the
        // name is taken.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        if (!QDir().mkdir(path)) {
            ShellTree->OnMessage(QStringLiteral("Cannot create the folder \"%1\".").arg(path));
            return QString();
        }
        made = name;
    }
    if (made.isEmpty()) {
        ShellTree->OnMessage(QStringLiteral("Cannot create a new folder in \"%1\".").arg(folder));
        return QString();
    }
    node->setExpanded(true);
    QPointer<TMyBrowseForFolder> self(this);
    ShellTree->RefreshNode(node, false, [self, node, made] {
        if (!self)
            return;
        // The new item is found by its text, ignoring case. If the refresh did not bring it in, no
        // editor opens, but the folder stays on disk.
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0).compare(made, Qt::CaseInsensitive) == 0) {
                self->ShellTree->StartRename(node->child(i));
                return;
            }
    });
    // The path as created; a name typed into the editor afterwards does not change this value.
    return Trailing(folder) + made;
}

// Closes the window only with a usable choice: an existing folder, or another node when
// AllowNonFolder is set. Otherwise nothing happens and the window stays open.
void TMyBrowseForFolder::BntOKClick() {
    // A name still being typed in the tree is taken first.
    BntOK->setFocus();
    ShellTree->FinishEditing();
    QTreeWidgetItem* node = ShellTree->currentItem();
    const QString folder = ShellTree->GetNodePath(node);
    if (!folder.isEmpty() && IsExistingFolder(folder)) {
        // The root "/" is kept whole, since trimming its only character would leave an empty path,
        // which stands for no folder.
        ResultFolder = folder.size() > 1 ? RemoveTrailingBackslash(folder) : folder;
        ResultDisplayPath = ShellTree->GetDisplayPath(node);
        Accepted = true;
        accept();
    } else if (AllowNonFolder && node) {
        // An empty folder with a filled display path tells the caller that a node without a folder
        // was accepted.
        ResultFolder.clear();
        ResultDisplayPath = ShellTree->GetDisplayPath(node);
        Accepted = true;
        accept();
    }
}

// The menu's create, delete and rename act on the current item, so the node under the pointer is
// made current first. A click on empty space keeps the earlier selection.
void TMyBrowseForFolder::ShowPopup(const QPoint& pos) {
    if (QTreeWidgetItem* under = ShellTree->itemAt(pos))
        ShellTree->setCurrentItem(under);
    TreePopupMenu->popup(ShellTree->viewport()->mapToGlobal(pos));
}

// Cancel is placed first because OK takes its position from Cancel's new left edge. At 96 DPI and
// 450 by 420, the tree becomes 430 by 355, Cancel goes to 356 and OK to 261, both at height 388.
// The lower bound of 30 keeps the tree's size positive in a very small window.
void TMyBrowseForFolder::resizeEvent(QResizeEvent* event) {
    TTntForm::resizeEvent(event);
    const int w = width(), h = height();
    ShellTree->resize(std::max(30, w - ScaleByDPI(20)), std::max(30, h - ScaleByDPI(65)));
    const int top = h - ScaleByDPI(32);
    BntCancel->move(w - BntCancel->width() - ScaleByDPI(9), top);
    BntOK->move(BntCancel->x() - BntOK->width() - ScaleByDPI(10), top);
    BntCreate->move(BntCreate->x(), top);
}

void TMyBrowseForFolder::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Esc by rejecting, which would close the whole window in the middle of a
    // rename.
    if (event->key() == Qt::Key_Escape && ShellTree->IsEditing())
        return; // Esc ends the rename only
    TTntForm::keyPressEvent(event);
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder,
                        bool showHidden, QString& rootFolder, bool allowNonFolder) {
    TMyBrowseForFolder window(owner);
    window.InitDialog(title, startFolder, rootFolder, showHidden);
    window.AllowNonFolder = allowNonFolder;
    window.exec();
    if (!window.Accepted) {
        // On cancel the display path passed in is lost, so a caller that wants to reopen at the
        // old node must keep its own copy.
        rootFolder.clear();
        return QString();
    }
    rootFolder = window.ResultDisplayPath;
    return window.ResultFolder;
}

} // namespace orbipix
