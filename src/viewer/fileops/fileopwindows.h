// The two windows of the viewer's file commands: the destination folder of a copy or move, with
// its history of recent destinations, and the new name of a rename. They only choose; the viewer
// carries the operation out.
#pragma once

#include <functional>
#include <optional>

#include <QRect>
#include <QString>
#include <QStringList>

#include "common/widgets/messager.h"
#include "common/widgets/wideforms.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orbipix {

class TProgramSettings;

// The program's message box as the windows ask it: a modal result (mrYes, mrOk ...).
using TFileOpAsk =
    std::function<int(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)>;

class TCopyMoveFolder : public TTntForm {
    Q_OBJECT
public:
    // The history is read from and written to the settings (may be null).
    TCopyMoveFolder(QWidget* owner, TProgramSettings* settings, TFileOpAsk ask);

    // Before each showing: the file's name for the caption, 0 copy or 1 move, and the folder a
    // relative destination is taken from.
    void Prepare(const QString& fileName, int mode, const QString& currentFolder);
    // The chosen folder; empty unless OK succeeded.
    QString ResultFolder() const { return result_; }

    QLineEdit* FolderText = nullptr;
    QListWidget* HisListView = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QPushButton* BntClear = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    // The mode's letter and Return accept, as the window sees keys before its controls.
    bool AcceptKey(QKeyEvent* event);
    // The edit's folder made whole and, on request, created; empty when there is none.
    QString ResolveDestination();
    void BntOKClick();
    void BntOpenClick();
    void BntFolderSelectClick();
    void BntClearClick();
    void StoreHistory();

    TProgramSettings* settings_;
    TFileOpAsk ask_;
    int mode_ = 0;
    QString currentFolder_;
    QString result_;
};

// Where the rename window stands: below the top of the picture it renames, centred on it; near
// the top of the monitor in full screen; centred on the monitor otherwise.
struct TRenamePlacement {
    enum TKind { CentreOnMonitor, NearMonitorTop, BelowView };
    TKind Kind = CentreOnMonitor;
    QRect View;    // the image view, in screen coordinates
    QRect Monitor; // the main window's monitor
};
// The window's top-left for a frame of the given size (scaled distances at the given DPI).
QPoint RenameWindowPosition(const TRenamePlacement& place, QSize frame, int dpi);

class TFilesRename : public TTntForm {
    Q_OBJECT
public:
    // supported: whether an upper-case extension with its dot is one the viewer shows.
    TFilesRename(QWidget* owner, TProgramSettings* settings, TFileOpAsk ask,
                 std::function<bool(const QString&)> supported);

    // Both set to the file's name before showing; the new name is replaced by OK.
    QString OldName;
    QString NewName;
    // Unset: centred on the owner's monitor.
    std::optional<TRenamePlacement> Placement;

    QLabel* Label_oldName = nullptr;
    QLineEdit* newNameEdit = nullptr;
    QCheckBox* ChkExtension = nullptr;
    QPushButton* BntOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FillEdit();
    void BntOKClick();

    TProgramSettings* settings_;
    TFileOpAsk ask_;
    std::function<bool(const QString&)> supported_;
};

// The rename window's rule for what the user typed: the whole new name, or an error message
// (newName empty) when the window must stay open; asked is set when the extension changed to a
// supported one (the window then asks before it takes the name).
struct TRenameCheck {
    QString NewName;
    QString Error;
    bool AskExtensionChange = false;
};
TRenameCheck CheckNewName(const QString& oldName, const QString& typed, bool showExtension,
                          const std::function<bool(const QString&)>& supported);

} // namespace orbipix
