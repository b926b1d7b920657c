/*
 * Shows folders as a tree that fills itself on demand and lets the user rename, delete, drag, drop
 * and paste them. Opening or refreshing a node queues a listing on the scan worker; the result is
 * posted back to the window's thread, merged into the children, and the callbacks waiting for that
 * node then run. Selecting a deep path is a chain of such steps. Since nodes can vanish between
 * steps, pending work holds node ids and looks them up again. File transfers run on their own
 * worker and refresh the affected nodes when a batch ends.
 */
#include "ui/foldertree/shelltree.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>

#include "common/widgets/messager.h"
#include "common/widgets/widemessagedialog.h"
#include "platform/shell/externalprograms.h"
#include "platform/shell/shelloperations.h"
#include "ui/foldertree/filetransfers.h"

namespace orbipix {

namespace {

// Milliseconds within which dropping one of the tree's own folders still counts as a click; see
// dropEvent.
constexpr int kQuickDropMs = 350;

// Avoids a double slash at the root: "/" and "home" give "/home". An empty name gives the folder
// with one slash at its end, which Inside and WalkTo use as a prefix.
QString ChildPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << QDir::cleanPath(url.toLocalFile());
    return files;
}

// The slash that ChildPath adds keeps neighbours apart: "/home/ab" starts with "/home/a" but is
// not inside it.
bool Inside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(ChildPath(folder, QString()));
}

} // namespace

// Returns the reason for a refusal, or an empty string when no test objects. The tests on the text
// come first; the disk is asked only for a name that changed, since the old name would find the
// folder itself.
QString CheckFolderRename(const QString& folder, const QString& oldName, const QString& typed) {
    if (typed.trimmed().isEmpty())
        return QStringLiteral("A folder name cannot be empty.");
    if (typed.contains(QLatin1Char('/')) || typed.contains(QChar(0)))
        return QStringLiteral("A folder name cannot contain the character \"/\".");
    if (typed == QLatin1String(".") || typed == QLatin1String(".."))
        return QStringLiteral("\"%1\" is not a valid folder name.").arg(typed);
    // Counted in encoded bytes, not letters: 200 letters of two bytes each make 400 and are
    // refused.
    if (QFile::encodeName(typed).size() > 255)
        return QStringLiteral("The name \"%1\" is too long.").arg(typed);
    if (typed != oldName) {
        // exists() follows links and is false for one whose target is gone, yet that link still
        // occupies the name.
        const QFileInfo target(ChildPath(folder, typed));
        if (target.exists() || target.isSymLink())
            return QStringLiteral("Cannot rename \"%1\": a file or folder with the name \"%2\" "
                                  "already exists.")
                .arg(oldName, typed);
    }
    return QString();
}

// One node: the folder's name and path, and whether its children were listed.
class TJamShellTree::TNode : public QTreeWidgetItem {
public:
    TNode(TJamShellTree* tree, uint64_t id) : tree_(tree), Id(id) {}
    // Whichever way a node is destroyed, by itself, with its parent or through clear(), it takes
    // itself out of the tree's maps, so NodeOf does not return a dead pointer.
    ~TNode() override {
        if (tree_)
            tree_->Forget(Id);
    }
    TJamShellTree* tree_;
    // Stays the same for the node's life and is not reused, so a late callback can tell that its
    // node is gone.
    const uint64_t Id;
    // The folder's real name on disk, which for a top-level place can differ from the text shown.
    QString Name;
    QString Path;
    bool Listed = false;
};

// Hands a finished in-place edit to the tree's rename instead of writing the text.
class TRenameDelegate : public QStyledItemDelegate {
public:
    explicit TRenameDelegate(TJamShellTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    // Leaves the model alone, because RenameNode sets the text itself once the folder on disk has
    // its new name.
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        auto* node = dynamic_cast<TJamShellTree::TNode*>(tree_->itemFromIndex(index));
        if (!edit || !node)
            return;
        const QString typed = edit->text();
        if (typed == node->Name)
            return;
        if (!tree_->RenameNode(node, typed)) {
            // Let the user mend the name at once.
            const uint64_t id = node->Id;
            // The old editor is still open at this point, so the new edit waits for the event
            // loop. The id is looked up again because the node can be gone by then.
            QTimer::singleShot(0, tree_, [tree = tree_, id] {
                if (auto* again = tree->NodeOf(id))
                    tree->StartRename(again);
            });
        }
    }

private:
    TJamShellTree* tree_;
};

TJamShellTree::TJamShellTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Clicks and keys do not open the editor by themselves; editing goes through StartRename.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(DragDrop);
    setAutoExpandDelay(1500);
    setAutoScrollMargin(20);
    setItemDelegate(new TRenameDelegate(this));
    setIndentation(19);
    folderIcon_ = style()->standardIcon(QStyle::SP_DirIcon);
    OnMessage = [this](const QString& text) {
        ShowWideMessageDlg(text, mtError, MsgButtons({mbOK}), 0, mbOK, window());
    };
    // Both callbacks run on the worker's thread, so they post their results to the tree's own
    // thread, where Listed and Probed may touch the nodes.
    worker_ = std::make_unique<TFolderScanWorker>(
        [this](uint64_t id, std::vector<TFolderEntry> entries) {
            QMetaObject::invokeMethod(
                this, [this, id, e = std::move(entries)]() mutable { Listed(id, std::move(e)); },
                Qt::QueuedConnection);
        },
        [this](std::vector<std::pair<uint64_t, bool>> answers) {
            // Counted before the worker reports itself idle again and uncounted on arrival, so
            // IsIdle does not miss a batch that is still in the event queue.
            ++postedAnswers_;
            QMetaObject::invokeMethod(
                this,
                [this, a = std::move(answers)] {
                    --postedAnswers_;
                    Probed(a);
                },
                Qt::QueuedConnection);
        });
    connect(this, &QTreeWidget::itemExpanded, this, &TJamShellTree::Expanding);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { emit SelectedFolderChanged(GetNodePath(current)); });
    BuildRoot();
}

TJamShellTree::~TJamShellTree() {
    // The order matters: a transfer's completion callback uses worker_, so transfers end first.
    // The nodes are then cleared while this object's maps still exist, since each node's
    // destructor calls Forget; left to the base class, that would come after the members are
    // destroyed.
    transfers_.reset();
    worker_.reset();
    waiting_.clear();
    clear();
}

void TJamShellTree::SetRootedAtFileSystemFolder(const QString& path) {
    rootFolder_ =
        QFileInfo(path).isDir() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : QString();
    BuildRoot();
}

void TJamShellTree::SetPlaces(std::vector<TFolderPlace> places) {
    places_ = std::move(places);
    placesGiven_ = true;
    BuildRoot();
}

void TJamShellTree::SetShowHidden(bool show) {
    if (show == showHidden_)
        return;
    showHidden_ = show;
    RefreshAll();
}

// Starts over: queued jobs, waiting callbacks and nodes are dropped, and the raised serial ends
// any walk begun by SetSelectedFolder. A listing that still arrives finds no entry in waiting_ and
// is ignored.
void TJamShellTree::BuildRoot() {
    worker_->ForgetAll();
    waiting_.clear();
    ++walkSerial_;
    clear();
    if (!rootFolder_.isEmpty()) {
        const QString name = QFileInfo(rootFolder_).fileName();
        TNode* root = AddNode(nullptr, name.isEmpty() ? rootFolder_ : name, rootFolder_, false);
        setCurrentItem(root);
        // This emits itemExpanded, and Expanding then requests the first listing.
        root->setExpanded(true);
        return;
    }
    if (!placesGiven_)
        places_ = DefaultFolderPlaces();
    for (const TFolderPlace& place : places_)
        AddNode(nullptr, place.Name, QDir::cleanPath(place.Path), false);
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
}

TJamShellTree::TNode* TJamShellTree::AddNode(QTreeWidgetItem* parent, const QString& text,
                                             const QString& path, bool hidden, int index) {
    auto* node = new TNode(this, nextId_++);
    // A place keeps its folder's own name here: the one captioned "File System" for "/" gets an
    // empty Name.
    node->Name = parent ? text : QFileInfo(path).fileName();
    node->Path = path;
    node->setText(0, text);
    node->setIcon(0, folderIcon_);
    // The expand button shows until a probe or a listing finds that the folder has no sub-folders.
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Top-level nodes get neither flag, so the places can be neither renamed nor dragged.
    if (parent)
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    node->setFlags(flags);
    if (hidden)
        node->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    nodes_[node->Id] = node;
    if (parent) {
        if (index < 0)
            parent->addChild(node);
        else
            parent->insertChild(index, node);
    } else {
        addTopLevelItem(node);
    }
    worker_->Probe(node->Id, path, showHidden_);
    return node;
}

// Called from the node's destructor, while the node's own members can still be read, as the two
// pointer checks below do. worker_ is already null while the tree is being destroyed.
void TJamShellTree::Forget(uint64_t id) {
    nodes_.erase(id);
    waiting_.erase(id);
    if (worker_)
        worker_->Forget(id);
    if (dropNode_ && dropNode_->Id == id)
        dropNode_ = nullptr;
    if (draggedNode_ && draggedNode_->Id == id)
        draggedNode_ = nullptr;
}

TJamShellTree::TNode* TJamShellTree::NodeOf(uint64_t id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
}

// The same folder can be both a place and a child of another node. The child wins, and a place is
// returned only when no child has the path.
QTreeWidgetItem* TJamShellTree::NodeOfPath(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    for (const auto& [id, node] : nodes_)
        if (node->Path == clean && node->parent())
            return node;
    for (const auto& [id, node] : nodes_)
        if (node->Path == clean)
            return node;
    return nullptr;
}

bool TJamShellTree::IsIdle() const {
    return waiting_.empty() && worker_->Idle() && postedAnswers_ == 0;
}

bool TJamShellTree::IsListed(const QTreeWidgetItem* node) const {
    const auto* n = dynamic_cast<const TNode*>(node);
    return n && n->Listed;
}

QString TJamShellTree::SelectedFolder() const {
    return GetNodePath(currentItem());
}

QString TJamShellTree::GetNodePath(const QTreeWidgetItem* node) const {
    const auto* n = dynamic_cast<const TNode*>(node);
    return n ? n->Path : QString();
}

// Each name is followed by the separator, the last one too; SelectDisplayPath drops the empty
// piece this leaves when it splits the text.
QString TJamShellTree::GetDisplayPath(const QTreeWidgetItem* node) const {
    QStringList names;
    for (; node; node = node->parent())
        names.prepend(node->text(0));
    QString text;
    for (const QString& name : names)
        text += name + kDisplayPathSeparator;
    return text;
}

void TJamShellTree::Expanding(QTreeWidgetItem* item) {
    auto* node = dynamic_cast<TNode*>(item);
    // Later openings show the children already there; Listed goes back to false when they are
    // thrown away.
    if (node && !node->Listed)
        RequestListing(node, nullptr);
}

// Requests for a node that is already waiting share one listing: try_emplace succeeds only for the
// first, and later ones just add their callback. With no callback the empty entry still marks the
// node as waiting.
void TJamShellTree::RequestListing(TNode* node, std::function<void()> then) {
    auto [it, first] = waiting_.try_emplace(node->Id);
    if (then)
        it->second.push_back(std::move(then));
    if (first)
        worker_->List(node->Id, node->Path, showHidden_);
}

void TJamShellTree::Listed(uint64_t id, std::vector<TFolderEntry> entries) {
    const auto wait = waiting_.find(id);
    if (wait == waiting_.end())
        return; // forgotten meanwhile
    // Taken out before the callbacks run, because a callback may request this node again and must
    // then start a new listing instead of joining the finished one.
    std::vector<std::function<void()>> then = std::move(wait->second);
    waiting_.erase(wait);
    TNode* node = NodeOf(id);
    if (!node)
        return;
    // Keeps the worker from starting probes while the children change; those queued below wait
    // until the merge is done.
    worker_->SetPaused(true);
    std::unordered_map<QString, int> wanted;
    for (size_t i = 0; i < entries.size(); ++i)
        wanted[entries[i].Name] = int(i);
    // Nodes whose folders are gone go; the others stay in place with their state, so that the
    // selection and what is open survive a refresh.
    for (int i = node->childCount() - 1; i >= 0; --i)
        if (!wanted.count(static_cast<TNode*>(node->child(i))->Name))
            delete node->child(i);
    const bool first = node->childCount() == 0;
    QList<QTreeWidgetItem*> added;
    int at = 0;
    for (const TFolderEntry& entry : entries) {
        // Walks entries and children in step. With children A, C and entries A, B, C, A matches at
        // 0, B is inserted at 1 and C then matches at 2.
        if (at < node->childCount() && static_cast<TNode*>(node->child(at))->Name == entry.Name) {
            auto* child = static_cast<TNode*>(node->child(at++));
            if (!child->isExpanded() && child->Listed) {
                // Folded away: listed afresh when opened again.
                qDeleteAll(child->takeChildren());
                child->Listed = false;
                child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                worker_->Probe(child->Id, child->Path, showHidden_);
            }
            continue;
        }
        auto* child = new TNode(this, nextId_++);
        child->Name = entry.Name;
        child->Path = entry.Path;
        child->setText(0, entry.Name);
        child->setIcon(0, folderIcon_);
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled |
                        Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        if (entry.Hidden)
            child->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        nodes_[child->Id] = child;
        worker_->Probe(child->Id, child->Path, showHidden_);
        if (first)
            added.append(child); // one insertion for a whole new listing
        else
            node->insertChild(at++, child);
    }
    if (first)
        node->addChildren(added);
    node->Listed = true;
    // From here on the real children decide about the expand button, which is why Probed passes
    // over listed nodes.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    worker_->SetPaused(false);
    // Run last, when the children and Listed are in place; WalkTo and WalkNames go on from here.
    for (auto& f : then)
        f();
}

void TJamShellTree::Probed(const std::vector<std::pair<uint64_t, bool>>& answers) {
    for (const auto& [id, has] : answers) {
        TNode* node = NodeOf(id);
        if (!node || node->Listed)
            continue;
        const auto policy =
            has ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator;
        if (node->childIndicatorPolicy() != policy)
            node->setChildIndicatorPolicy(policy);
    }
}

// done runs once this node's own listing is merged and does not wait for the nested refreshes.
// Only open, listed children are refreshed in turn, as Listed has already reset the folded ones. A
// null item or one without a path gets done at once.
void TJamShellTree::RefreshNode(QTreeWidgetItem* item, bool recursive, std::function<void()> done) {
    auto* node = dynamic_cast<TNode*>(item);
    if (!node || node->Path.isEmpty()) {
        if (done)
            done();
        return;
    }
    const uint64_t id = node->Id;
    RequestListing(node, [this, id, recursive, done = std::move(done)] {
        if (recursive)
            if (TNode* again = NodeOf(id))
                for (int i = 0; i < again->childCount(); ++i) {
                    auto* child = static_cast<TNode*>(again->child(i));
                    if (child->isExpanded() && child->Listed)
                        RefreshNode(child, true);
                }
        if (done)
            done();
    });
}

// Nodes not listed yet have no children to renew, but a changed showHidden_ can change whether
// they have any.
void TJamShellTree::RefreshAll() {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto* node = static_cast<TNode*>(topLevelItem(i));
        if (node->Listed)
            RefreshNode(node, true);
        else
            worker_->Probe(node->Id, node->Path, showHidden_);
    }
}

// Selects a folder by path, listing folders on the way as needed. An empty path selects the first
// top-level node; a path outside every top-level folder gives done a null node.
void TJamShellTree::SetSelectedFolder(const QString& path,
                                      std::function<void(QTreeWidgetItem*)> done) {
    const uint64_t serial = ++walkSerial_;
    if (path.trimmed().isEmpty()) {
        Finish(topLevelItem(0), true, std::move(done));
        return;
    }
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    TNode* best = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto* node = static_cast<TNode*>(topLevelItem(i));
        // The deepest place wins: for "/home/u/Documents/x" with places "/", "/home/u" and
        // "/home/u/Documents" the walk starts at the last, which saves steps.
        if (Inside(target, node->Path) && (!best || node->Path.size() > best->Path.size()))
            best = node;
    }
    if (!best) {
        if (done)
            done(nullptr);
        return;
    }
    WalkTo(best, target, serial, std::move(done));
}

// Goes one level down per call. An unlisted node is listed first and the walk resumes in the
// callback, so done can run after SetSelectedFolder has returned.
void TJamShellTree::WalkTo(TNode* node, const QString& target, uint64_t serial,
                           std::function<void(QTreeWidgetItem*)> done) {
    if (serial != walkSerial_)
        return; // a newer selection took over
    if (node->Path == target) {
        Finish(node, true, std::move(done));
        return;
    }
    if (!node->Listed) {
        const uint64_t id = node->Id;
        RequestListing(node, [this, id, target, serial, done]() mutable {
            if (TNode* again = NodeOf(id))
                WalkTo(again, target, serial, std::move(done));
            else if (done)
                done(nullptr);
        });
        return;
    }
    const QString prefix = ChildPath(node->Path, QString());
    // For node "/home" and target "/home/u/docs" the prefix is "/home/", so name becomes "u".
    const QString name = target.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
    TNode* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i)
        if (static_cast<TNode*>(node->child(i))->Name == name)
            next = static_cast<TNode*>(node->child(i));
    if (!next && QFileInfo(prefix + name).isDir()) // a hidden folder is still selectable
        next = AddNode(node, name, prefix + name, name.startsWith(QLatin1Char('.')));
    // When a part of the path does not exist, the walk settles for the deepest folder found.
    if (!next) {
        Finish(node, true, std::move(done));
        return;
    }
    node->setExpanded(true);
    WalkTo(next, target, serial, std::move(done));
}

// Finds nodes by their shown text, not by path, and accepts what GetDisplayPath returns. Text
// without that separator is split at backslashes.
void TJamShellTree::SelectDisplayPath(const QString& text, bool select,
                                      std::function<void(QTreeWidgetItem*)> done) {
    ++walkSerial_;
    QStringList names = text.contains(kDisplayPathSeparator) ? text.split(kDisplayPathSeparator)
                                                             : text.split(QLatin1Char('\\'));
    while (!names.isEmpty() && names.last().isEmpty())
        names.removeLast();
    TNode* top = nullptr;
    if (!names.isEmpty())
        for (int i = 0; i < topLevelItemCount() && !top; ++i)
            if (topLevelItem(i)->text(0) == names.first())
                top = static_cast<TNode*>(topLevelItem(i));
    if (!top) {
        if (done)
            done(nullptr);
        return;
    }
    names.removeFirst();
    WalkNames(top, names, select, std::move(done));
}

// Takes one name per call and skips blank ones. Unlike WalkTo it does not settle for a parent: a
// name that is not found gives done a null node, and no new selection is made.
void TJamShellTree::WalkNames(TNode* node, QStringList names, bool select,
                              std::function<void(QTreeWidgetItem*)> done) {
    while (!names.isEmpty() && names.first().trimmed().isEmpty())
        names.removeFirst();
    if (names.isEmpty()) {
        Finish(node, select, std::move(done));
        return;
    }
    const uint64_t id = node->Id;
    // Takes an id because it can run after a listing, when the node may be gone; a missing node
    // gives null like a missing name.
    const auto find = [this, names](uint64_t parent) -> TNode* {
        TNode* n = NodeOf(parent);
        for (int i = 0; n && i < n->childCount(); ++i)
            if (n->child(i)->text(0) == names.first())
                return static_cast<TNode*>(n->child(i));
        return nullptr;
    };
    const auto next = [this, names, select, done](TNode* child) {
        if (!child) {
            if (done)
                done(nullptr);
            return;
        }
        child->parent()->setExpanded(true);
        WalkNames(child, names.mid(1), select, done);
    };
    if (!node->Listed) {
        RequestListing(node, [id, find, next] { next(find(id)); });
        return;
    }
    if (TNode* child = find(id)) {
        next(child);
        return;
    }
    // Not among the children listed before: list the folder again and look once more.
    RefreshNode(node, false, [id, find, next] { next(find(id)); });
}

void TJamShellTree::Finish(QTreeWidgetItem* node, bool select,
                           std::function<void(QTreeWidgetItem*)> done) {
    if (node && select) {
        setCurrentItem(node);
        scrollToItem(node);
        // What the user now looks at is probed first: the children, then the siblings.
        std::vector<uint64_t> first;
        for (int i = 0; i < node->childCount(); ++i)
            first.push_back(static_cast<TNode*>(node->child(i))->Id);
        if (QTreeWidgetItem* parent = node->parent())
            for (int i = 0; i < parent->childCount(); ++i)
                first.push_back(static_cast<TNode*>(parent->child(i))->Id);
        worker_->Prioritise(first);
    }
    if (done)
        done(node);
}

void TJamShellTree::Message(const QString& text) {
    if (OnMessage)
        OnMessage(text);
}

void TJamShellTree::StartRename(QTreeWidgetItem* node) {
    if (!node || ReadOnly || !(node->flags() & Qt::ItemIsEditable))
        return;
    setCurrentItem(node);
    editItem(node, 0);
}

// Ends an edit as if confirmed: commitData leads to TRenameDelegate::setModelData and so to
// RenameNode. It acts only when the focused widget is a line edit inside this tree.
void TJamShellTree::FinishEditing() {
    if (state() != EditingState)
        return;
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (editor && isAncestorOf(editor)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Renames on disk first and changes the node only when that succeeded, so a failure leaves the
// node as it was. False means refused or failed; an unchanged name counts as success.
bool TJamShellTree::RenameNode(QTreeWidgetItem* item, const QString& typed) {
    auto* node = dynamic_cast<TNode*>(item);
    if (!node || !node->parent() || ReadOnly)
        return false;
    if (typed == node->Name)
        return true;
    const QString oldPath = node->Path;
    const QString folder = QFileInfo(oldPath).path();
    const QString refused = CheckFolderRename(folder, node->Name, typed);
    if (!refused.isEmpty()) {
        Message(refused);
        return false;
    }
    const QString newPath = ChildPath(folder, typed);
    if (!ShellRename(this, oldPath, newPath).Done) {
        Message(QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(node->Name, typed));
        return false;
    }
    node->Name = typed;
    node->Path = newPath;
    node->setText(0, typed);
    // The paths below changed: list them again.
    qDeleteAll(node->takeChildren());
    node->Listed = false;
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (node->isExpanded())
        RequestListing(node, nullptr);
    else
        worker_->Probe(node->Id, newPath, showHidden_);
    // The current item stays the same object, so currentItemChanged is not emitted and the new
    // path has to be announced here.
    if (node == currentItem())
        emit SelectedFolderChanged(newPath);
    if (OnTolvexRename)
        OnTolvexRename(oldPath, typed);
    return true;
}

// The path is copied first because OnOperation needs it after the node is gone. Deleting the node
// removes its whole subtree, and each destructor unregisters its own node.
bool TJamShellTree::DeleteNode(QTreeWidgetItem* item) {
    auto* node = dynamic_cast<TNode*>(item);
    if (!node || !node->parent() || ReadOnly)
        return false;
    const QString path = node->Path;
    if (!ShellDelete(this, path, FOF_ALLOWUNDO).Done)
        return false;
    delete node;
    if (OnOperation)
        OnOperation(kOperationDelete, {path}, QString());
    return true;
}

// Compares the device numbers behind the two paths: on one device the default is a move, between
// two devices a copy.
bool TJamShellTree::CopyByDefault(const QString& source, const QString& targetFolder) {
    struct stat a {
    }, b{};
    if (::stat(QFile::encodeName(source).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(targetFolder).constData(), &b) != 0)
        return true; // when in doubt nothing is taken away from its place
    return a.st_dev != b.st_dev;
}

// True means the batch was queued, not that it finished. Without a usable target, with ReadOnly
// set, or when the filter leaves no file, nothing is queued.
bool TJamShellTree::DropFiles(const QStringList& files, QTreeWidgetItem* item, bool copy,
                              int operation) {
    auto* target = dynamic_cast<TNode*>(item);
    if (!target || target->Path.isEmpty() || ReadOnly)
        return false;
    const uint64_t targetId = target->Id;
    const QString destination = target->Path;
    QStringList wanted;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!copy && info.absolutePath() == destination)
            continue; // already there
        if (info.isDir() && !info.isSymLink() && Inside(destination, file))
            continue; // a folder cannot go into itself
        wanted << file;
    }
    if (wanted.isEmpty())
        return false;
    // What was a folder is known only before a move takes it away.
    QStringList folders;
    for (const QString& file : wanted)
        if (QFileInfo(file).isDir())
            folders << file;
    if (!transfers_)
        transfers_ = std::make_unique<TFileTransfers>(this);
    transfers_->Add(
        {wanted, destination, copy,
         [this, targetId, destination, copy, folders, operation](const QStringList& done) {
             // Runs when the batch has ended, with only the items that were carried out. Plain
             // files call for no refresh, as the tree shows folders only.
             QStringList sourceFolders;
             bool anyFolder = false;
             for (const QString& file : done) {
                 if (!folders.contains(file))
                     continue;
                 anyFolder = true;
                 const QString from = QFileInfo(file).absolutePath();
                 // A move also takes a folder away from its old parent, so that parent is
                 // refreshed too; the list names each parent once.
                 if (!copy && !sourceFolders.contains(from))
                     sourceFolders << from;
             }
             if (anyFolder) {
                 if (TNode* again = NodeOf(targetId)) {
                     // An unlisted target needs no listing yet, but it can have gained its first
                     // sub-folder.
                     if (again->Listed)
                         RefreshNode(again, false);
                     else
                         worker_->Probe(again->Id, again->Path, showHidden_);
                 }
                 for (const QString& folder : sourceFolders)
                     if (QTreeWidgetItem* node = NodeOfPath(folder))
                         RefreshNode(node, false);
             }
             // The base code passed in is added to the copy or move code; a paste passes
             // kOperationPaste.
             if (!done.isEmpty() && OnOperation)
                 OnOperation(operation + (copy ? kOperationCopy : kOperationMove), done,
                             destination);
         }});
    return true;
}

bool TJamShellTree::TransferBusy() const {
    return transfers_ && transfers_->Busy();
}

TMyProgressDialog* TJamShellTree::TransferProgress() const {
    return transfers_ ? transfers_->Progress() : nullptr;
}

// ---- the clipboard and the verbs ----

namespace {

const QString kCopiedFilesType = QStringLiteral("x-special/gnome-copied-files");
const QString kCutSelectionType = QStringLiteral("application/x-kde-cutselection");

// The files on the clipboard and whether they were cut.
QStringList ClipboardFiles(bool* cut) {
    *cut = false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return {};
    // The first format found decides about the cut: text beginning with "cut" in one, with the
    // digit 1 in the other. With neither, the files count as copied.
    if (data->hasFormat(kCopiedFilesType))
        *cut = data->data(kCopiedFilesType).startsWith("cut");
    else if (data->hasFormat(kCutSelectionType))
        *cut = data->data(kCutSelectionType).startsWith('1');
    return LocalFiles(data);
}

} // namespace

void TJamShellTree::PutOnClipboard(const QString& path, bool cut) {
    auto* data = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(path);
    data->setUrls({url});
    // The file managers' own forms, so that they paste it too (and remove a cut item).
    data->setData(kCopiedFilesType, QByteArray(cut ? "cut\n" : "copy\n") + url.toEncoded());
    data->setData(kCutSelectionType, cut ? "1" : "0");
    QApplication::clipboard()->setMimeData(data);
    MarkCut(cut ? NodeOfPath(path) : nullptr);
}

// Only one node carries the mark. It is kept by id, since the node can be deleted meanwhile; 0
// belongs to no node, so NodeOf then finds nothing.
void TJamShellTree::MarkCut(QTreeWidgetItem* item) {
    if (auto* old = NodeOf(cutNodeId_))
        old->setData(0, Qt::ForegroundRole, QVariant());
    cutNodeId_ = 0;
    if (auto* node = dynamic_cast<TNode*>(item)) {
        cutNodeId_ = node->Id;
        node->setData(0, Qt::ForegroundRole, palette().brush(QPalette::Disabled, QPalette::Text));
    }
}

// The context menu and several shortcuts lead here and act on the current item. The result tells
// whether the verb was carried out; for a paste, whether the transfer was queued. An unknown verb
// gives false.
bool TJamShellTree::InvokeVerb(const QString& verb) {
    auto* node = dynamic_cast<TNode*>(currentItem());
    if (!node)
        return false;
    if (verb == QLatin1String("delete"))
        return DeleteNode(node);
    if (verb == QLatin1String("rename")) {
        if (ReadOnly || !node->parent())
            return false;
        StartRename(node);
        return IsEditing();
    }
    if (verb == QLatin1String("copy") || verb == QLatin1String("cut")) {
        const bool cut = verb == QLatin1String("cut");
        // The places themselves are not taken away.
        if (node->Path.isEmpty() || (cut && (ReadOnly || !node->parent())))
            return false;
        PutOnClipboard(node->Path, cut);
        return true;
    }
    if (verb == QLatin1String("properties"))
        return !node->Path.isEmpty() && ShowItemProperties(node->Path);
    if (verb == QLatin1String("default"))
        return !node->Path.isEmpty() && StartProgram(QStringLiteral("xdg-open"), {node->Path});
    if (verb == QLatin1String("paste")) {
        bool cut = false;
        const QStringList files = ClipboardFiles(&cut);
        if (files.isEmpty() || !DropFiles(files, node, !cut, kOperationPaste))
            return false;
        // A cut item goes once: the clipboard no longer offers it.
        if (cut) {
            QApplication::clipboard()->clear();
            MarkCut(nullptr);
        }
        return true;
    }
    return false;
}

// Returns the verb chosen, or an empty string when the menu is dismissed. Each entry's verb is
// stored as the action's data and handed to InvokeVerb.
QString TJamShellTree::ShowShellContextMenu(const QPoint& screenPoint) {
    auto* node = dynamic_cast<TNode*>(currentItem());
    if (!node)
        return {};
    bool cut = false;
    const bool canPaste = !ReadOnly && !node->Path.isEmpty() && !ClipboardFiles(&cut).isEmpty();
    const bool movable = !ReadOnly && node->parent();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ShellContextMenu"));
    const auto verb = [&menu](const QString& caption, const char* name, bool enabled) {
        QAction* a = menu.addAction(caption);
        a->setData(QString::fromLatin1(name));
        a->setEnabled(enabled);
    };
    verb(QStringLiteral("Cu&t"), "cut", movable);
    verb(QStringLiteral("&Copy"), "copy", !node->Path.isEmpty());
    verb(QStringLiteral("&Paste"), "paste", canPaste);
    menu.addSeparator();
    verb(QStringLiteral("&Delete"), "delete", movable);
    verb(QStringLiteral("Rena&me"), "rename", movable);
    // These actions are shared, not copied: addActions does not take ownership, so they outlive
    // this menu and trigger their own handlers. One without data gives an empty name, and
    // InvokeVerb is then not called.
    if (PopupMenu && !PopupMenu->actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(PopupMenu->actions());
    }
    contextMenu_ = &menu;
    QAction* chosen = menu.exec(screenPoint);
    contextMenu_ = nullptr;
    const QString name = chosen ? chosen->data().toString() : QString();
    if (!name.isEmpty())
        InvokeVerb(name);
    return name;
}

// The menu works on the current item, so a right click first selects the folder under the pointer.
// A click on empty space leaves the selection and opens the menu for it.
void TJamShellTree::contextMenuEvent(QContextMenuEvent* event) {
    if (!ShellContextMenu) {
        QTreeWidget::contextMenuEvent(event);
        return;
    }
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard: at the corner of the selected folder's text.
        QTreeWidgetItem* node = currentItem();
        if (!node)
            return;
        at = viewport()->mapToGlobal(visualItemRect(node).bottomRight());
    } else if (QTreeWidgetItem* under = itemAt(event->pos())) {
        setCurrentItem(under);
    }
    if (currentItem())
        ShowShellContextMenu(at);
    event->accept();
}

// Modifiers are compared for equality, so Ctrl+Shift+C is not taken for Ctrl+C. None of these
// shortcuts applies while a name is being edited. With ReadOnly set, the keys for cut, paste and
// delete are swallowed without effect.
void TJamShellTree::keyPressEvent(QKeyEvent* event) {
    if (state() != EditingState && event->key() == Qt::Key_F10 &&
        event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        return;
    }
    if (state() != EditingState && event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        InvokeVerb(QStringLiteral("properties"));
        return;
    }
    if (state() != EditingState && event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_A: // select-all belongs to a view of files
            return;
        case Qt::Key_C:
            InvokeVerb(QStringLiteral("copy"));
            return;
        case Qt::Key_X:
            if (!ReadOnly)
                InvokeVerb(QStringLiteral("cut"));
            return;
        case Qt::Key_V:
            if (!ReadOnly)
                InvokeVerb(QStringLiteral("paste"));
            return;
        default:
            break;
        }
    }
    if (state() != EditingState && event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_F2:
            StartRename(currentItem());
            return;
        case Qt::Key_F5:
            RefreshAll();
            return;
        case Qt::Key_Delete:
            if (!ReadOnly)
                DeleteNode(currentItem());
            return;
        default:
            break;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

QStringList TJamShellTree::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TJamShellTree::mimeData(const QList<QTreeWidgetItem*>& items) const {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QTreeWidgetItem* item : items)
        if (const auto* node = dynamic_cast<const TNode*>(item); node && node->parent())
            urls << QUrl::fromLocalFile(node->Path);
    data->setUrls(urls);
    return data;
}

void TJamShellTree::startDrag(Qt::DropActions) {
    auto* node = dynamic_cast<TNode*>(currentItem());
    if (!node || !node->parent())
        return; // the places stay where they are
    // exec below runs its own event loop until the drop, and a drop on this same tree reaches
    // dropEvent within it, where draggedNode_ and dragStart_ are read. Both are reset afterwards.
    draggedNode_ = node;
    dragStart_.start();
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData({node}));
    drag->setPixmap(node->icon(0).pixmap(16, 16));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    draggedNode_ = nullptr;
    dragStart_.invalidate();
}

// Serves both dragMoveEvent and dropEvent, so that the action shown and the one carried out follow
// the same rules. The target is set only when a drop is possible there. Ctrl forces a copy and
// wins over Shift, which forces a move; otherwise the first file's device decides for the whole
// set.
Qt::DropAction TJamShellTree::DropActionAt(const QPoint& pos, const QMimeData* data,
                                           Qt::KeyboardModifiers keys, TNode** target) const {
    *target = nullptr;
    auto* node = dynamic_cast<TNode*>(itemAt(pos));
    if (!node || node->Path.isEmpty() || ReadOnly)
        return Qt::IgnoreAction;
    const QStringList files = LocalFiles(data);
    if (files.isEmpty())
        return Qt::IgnoreAction;
    for (const QString& file : files)
        if (Inside(node->Path, file))
            return Qt::IgnoreAction; // onto itself or into itself
    *target = node;
    if (keys & Qt::ControlModifier)
        return Qt::CopyAction;
    if (keys & Qt::ShiftModifier)
        return Qt::MoveAction;
    return CopyByDefault(files.first(), node->Path) ? Qt::CopyAction : Qt::MoveAction;
}

void TJamShellTree::SetDropHighlight(TNode* node) {
    if (dropNode_ == node)
        return;
    if (dropNode_)
        dropNode_->setData(0, Qt::BackgroundRole, QVariant());
    dropNode_ = node;
    if (dropNode_)
        dropNode_->setData(0, Qt::BackgroundRole, palette().brush(QPalette::Highlight));
}

void TJamShellTree::dragEnterEvent(QDragEnterEvent* event) {
    if (ReadOnly || LocalFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void TJamShellTree::dragMoveEvent(QDragMoveEvent* event) {
    // The view's own handling scrolls near the edges and opens a folder hovered over.
    QTreeWidget::dragMoveEvent(event);
    TNode* target = nullptr;
    const Qt::DropAction action =
        DropActionAt(event->position().toPoint(), event->mimeData(), event->modifiers(), &target);
    SetDropHighlight(target);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void TJamShellTree::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropHighlight(nullptr);
    QTreeWidget::dragLeaveEvent(event);
}

// The base dropEvent is not called, so the view does not insert or move items itself; the tree
// changes through the refresh that DropFiles arranges for the end of the transfer.
void TJamShellTree::dropEvent(QDropEvent* event) {
    SetDropHighlight(nullptr);
    QDragLeaveEvent leave; // ends the view's drag state and its auto-scroll
    QTreeWidget::dragLeaveEvent(&leave);
    TNode* target = nullptr;
    const Qt::DropAction action =
        DropActionAt(event->position().toPoint(), event->mimeData(), event->modifiers(), &target);
    // A short slip of the mouse while clicking a folder is a click, not a move.
    if (draggedNode_ && (!target || target == draggedNode_ ||
                         (dragStart_.isValid() && dragStart_.elapsed() < kQuickDropMs))) {
        if (auto* under = itemAt(event->position().toPoint()))
            setCurrentItem(under);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    if (action == Qt::IgnoreAction || !target) {
        event->ignore();
        return;
    }
    const bool copy = action == Qt::CopyAction;
    DropFiles(LocalFiles(event->mimeData()), target, copy);
    // The files are copied or moved here (on a worker): the source must not remove anything.
    event->setDropAction(copy ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

} // namespace orbipix
