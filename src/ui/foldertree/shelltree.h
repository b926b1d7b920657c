// The program's folder tree: the places (home, the user's folders, the file system, mounted
// volumes) or one folder at the top, children listed on a worker when a folder is first
// expanded, and whether each listed folder has sub-folders found out in the background so that
// the expand button of an empty folder goes away by itself. In-place rename (F2), delete to the
// trash, refresh (F5), copy, cut and paste through the clipboard (Ctrl+C, Ctrl+X, Ctrl+V) and a
// menu of these verbs, and drag and drop of files and folders onto a folder; copies and moves
// run on a worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include "ui/foldertree/folderscan.h"

namespace orbipix {

class TFileTransfers;
class TMyProgressDialog;

// Separator of the names in a display path; its characters cannot occur together in a name.
inline const QString kDisplayPathSeparator = QStringLiteral("\\?:*/");

// The operation codes handed to OnOperation.
constexpr int kOperationDelete = 192;
constexpr int kOperationDrop = 8;
constexpr int kOperationPaste = 288;
constexpr int kOperationCopy = 1;
constexpr int kOperationMove = 2;

// What an in-place rename to `typed` in `folder` (the renamed item's parent) would meet: an
// empty text when the name can be taken, else the message that refuses it.
QString CheckFolderRename(const QString& folder, const QString& oldName, const QString& typed);

class TJamShellTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TJamShellTree(QWidget* parent = nullptr);
    ~TJamShellTree() override;

    // An existing folder roots the tree there; anything else shows the places.
    void SetRootedAtFileSystemFolder(const QString& path);
    QString RootedAtFileSystemFolder() const { return rootFolder_; }
    // The places shown when the tree is not rooted at a folder (for tests; empty: the defaults).
    void SetPlaces(std::vector<TFolderPlace> places);
    void SetShowHidden(bool show);
    bool ShowHidden() const { return showHidden_; }
    bool ReadOnly = false;

    // The file-system path of the selected node (empty without one).
    QString SelectedFolder() const;
    // Lists the folders on the way on the worker and selects the deepest one reached; `done` (if
    // given) gets the node once the walk ends. An empty path selects the first top-level node.
    void SetSelectedFolder(const QString& path,
                           std::function<void(QTreeWidgetItem*)> done = nullptr);
    QString GetNodePath(const QTreeWidgetItem* node) const;
    // The node's text and those of its ancestors, top first, each followed by the separator.
    QString GetDisplayPath(const QTreeWidgetItem* node) const;
    // Finds the node of a display path, listing on the way; `done` gets it or null (then the
    // selection is left alone). With select, the node found becomes the selected one.
    void SelectDisplayPath(const QString& text, bool select,
                           std::function<void(QTreeWidgetItem*)> done = nullptr);
    // Lists the node's folder again, keeping the nodes whose folders are still there;
    // recursive refreshes expanded children too. `done` runs when the node has been listed.
    void RefreshNode(QTreeWidgetItem* node, bool recursive, std::function<void()> done = nullptr);
    void RefreshAll();
    // Opens the in-place editor of the node (when it may be renamed).
    void StartRename(QTreeWidgetItem* node);
    bool IsEditing() const { return state() == EditingState; }
    // Takes the name typed in an open in-place editor.
    void FinishEditing();
    // Renames the node's folder; false (and the message shown) when refused or failed.
    bool RenameNode(QTreeWidgetItem* node, const QString& typed);
    // Deletes the node's folder to the trash (the shell asks first).
    bool DeleteNode(QTreeWidgetItem* node);
    // Copies or moves files and folders into the node's folder on a worker, with a progress
    // window; once done the folders shown are refreshed and OnOperation gets operation + the
    // copy or move code. False when there is nothing to do.
    bool DropFiles(const QStringList& files, QTreeWidgetItem* target, bool copy,
                   int operation = kOperationDrop);
    // A copy or move runs or waits (tests wait on it), and its progress window.
    bool TransferBusy() const;
    TMyProgressDialog* TransferProgress() const;
    // The verbs on the selected folder: "copy" and "cut" (the clipboard, as the file managers
    // hold it), "paste" (into the folder), "delete", "rename". False when nothing was done.
    bool InvokeVerb(const QString& verb);
    // The selected folder's menu of verbs at a screen point (with the items of PopupMenu under
    // them); runs the verb chosen and returns it (empty for none).
    QString ShowShellContextMenu(const QPoint& screenPoint);
    bool ShellContextMenu = true;
    QMenu* PopupMenu = nullptr;
    // The menu while it shows (tests).
    QMenu* ContextMenu() const { return contextMenu_; }
    // The drop's choice when no key decides: move within one file system, copy across.
    static bool CopyByDefault(const QString& source, const QString& targetFolder);

    // No listing or probe is queued or running (tests wait on it).
    bool IsIdle() const;
    // The node's folder was listed.
    bool IsListed(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* NodeOfPath(const QString& path) const;

    // Shows a message (an error box by default).
    std::function<void(const QString& text)> OnMessage;
    // After a delete or a drop that did something: the operation code, the files, the folder.
    std::function<void(int operation, const QStringList& files, const QString& destination)>
        OnOperation;
    // After a rename that changed the name: the old full path and the new name.
    std::function<void(const QString& oldPath, const QString& newName)> OnTolvexRename;

signals:
    void SelectedFolderChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

private:
    class TNode;
    friend class TNode;
    friend class TRenameDelegate;

    void BuildRoot();
    TNode* AddNode(QTreeWidgetItem* parent, const QString& text, const QString& path, bool hidden,
                   int index = -1);
    void Forget(uint64_t id);
    TNode* NodeOf(uint64_t id) const;
    void Expanding(QTreeWidgetItem* item);
    void RequestListing(TNode* node, std::function<void()> then);
    void Listed(uint64_t id, std::vector<TFolderEntry> entries);
    void Probed(const std::vector<std::pair<uint64_t, bool>>& answers);
    void WalkTo(TNode* node, const QString& target, uint64_t serial,
                std::function<void(QTreeWidgetItem*)> done);
    void WalkNames(TNode* node, QStringList names, bool select,
                   std::function<void(QTreeWidgetItem*)> done);
    void Finish(QTreeWidgetItem* node, bool select, std::function<void(QTreeWidgetItem*)> done);
    void Message(const QString& text);
    // The node under a drop and the action the drop would take (Qt::IgnoreAction when refused).
    Qt::DropAction DropActionAt(const QPoint& pos, const QMimeData* data,
                                Qt::KeyboardModifiers keys, TNode** target) const;
    void SetDropHighlight(TNode* node);
    void PutOnClipboard(const QString& path, bool cut);
    // Draws the node as cut (null: none).
    void MarkCut(QTreeWidgetItem* node);

    std::unique_ptr<TFolderScanWorker> worker_;
    std::unordered_map<uint64_t, TNode*> nodes_;
    uint64_t nextId_ = 1;
    // Answer batches posted by the worker and not yet applied.
    std::atomic<int> postedAnswers_{0};
    uint64_t walkSerial_ = 0;
    QString rootFolder_;
    std::vector<TFolderPlace> places_;
    bool placesGiven_ = false;
    bool showHidden_ = false;
    QIcon folderIcon_;
    TNode* dropNode_ = nullptr;
    TNode* draggedNode_ = nullptr;
    QElapsedTimer dragStart_;
    // Listings in flight and what waits for each.
    std::unordered_map<uint64_t, std::vector<std::function<void()>>> waiting_;
    uint64_t cutNodeId_ = 0;
    QPointer<QMenu> contextMenu_;
    std::unique_ptr<TFileTransfers> transfers_;
};

} // namespace orbipix
