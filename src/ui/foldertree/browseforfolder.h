// The program's "Browse For Folder" window: a prompt, the folder tree and "Create Folder ...",
// "OK" and "Cancel", with a context menu to open, refresh, create, delete and rename folders.
// It returns the chosen folder and the tree's display path of the chosen node, so that the next
// call opens the very same node again.
#pragma once

#include <QString>

#include "common/widgets/wideforms.h"

class QLabel;
class QMenu;
class QPushButton;

namespace orbipix {

class TJamShellTree;

class TMyBrowseForFolder : public TTntForm {
    Q_OBJECT
public:
    explicit TMyBrowseForFolder(QWidget* owner = nullptr);

    // Before showing: a non-empty title replaces the prompt; the display path (when given) is
    // looked up first, the start folder selected when it names another existing folder.
    void InitDialog(const QString& title, const QString& startFolder, const QString& displayPath,
                    bool showHidden);

    bool AllowNonFolder = false;
    bool Accepted = false;
    QString ResultFolder;
    QString ResultDisplayPath;
    QString NewFolderName = QStringLiteral("New Folder");

    QLabel* TitleTxt = nullptr;
    TJamShellTree* ShellTree = nullptr;
    QPushButton* BntCreate = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QMenu* TreePopupMenu = nullptr;

    // Makes the next free "New Folder" name in the selected folder, selects it and opens its
    // editor; the folder made (empty when none could be).
    QString CreateFolder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BntOKClick();
    void ShowPopup(const QPoint& pos);
};

// Shows the window modally and answers the chosen folder (empty when cancelled or when a node
// without a folder was accepted); rootFolder brings in the display path of the node to open and
// takes back that of the node chosen (empty when cancelled).
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder,
                        bool showHidden, QString& rootFolder, bool allowNonFolder = false);

} // namespace orbipix
