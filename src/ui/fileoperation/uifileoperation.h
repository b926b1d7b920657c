// Deleting, copying and moving the user's files through the shell layer, so that deleted
// files go to the user's trash and the shell's questions appear; the program's own question
// before a file goes to the trash; emptying a folder of files; and short waits for files that
// another program still holds.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QString>

#include "common/filelocks.h"
#include "platform/shell/shelloperations.h"

namespace orbipix {

// Functions of ShellFileOperation.
constexpr int FO_MOVE = 1;
constexpr int FO_COPY = 2;
constexpr int FO_DELETE = 3;
constexpr int FO_RENAME = 4;

// The shell's file-operation object is always at hand here.
bool CanUseFileOperation();
bool ShellDeleteItem(QWidget* ownerWindow, const QString& path, uint32_t flags);
// kind 1 moves, any other value copies, into destinationFolder.
bool ShellCopyMoveItem(QWidget* ownerWindow, const QString& sourcePath,
                       const QString& destinationFolder, int kind, uint32_t flags);
// One operation on one item: move or copy into the folder `to`, delete `from`, or rename
// `from` to the full path `to`. aborted tells whether the user declined or skipped anything.
bool ShellFileOperation(QWidget* ownerWindow, const QString& from, const QString& to, int function,
                        uint32_t flags, bool& aborted);

// Deletes a file as the setting `SingleFileDeletion` says (mode 0 to 3, other values as 0)
// with the Shift key's state; true when the file is gone.
bool DeleteToRecycleBin(QWidget* ownerWindow, const QString& path, int mode);
// Copies or moves a file into a folder; the shell asks about conflicts.
bool ShellCopyOrMove(QWidget* ownerWindow, bool move, const QString& sourcePath,
                     const QString& destinationFolder);
// The program's question before a file goes to the trash; true on Yes.
bool ConfirmSendToRecycleBin(QWidget* ownerWindow, const QString& path);

// What DeleteToRecycleBin reads of the user: the Shift key, and the answer to its own
// question. Empty members keep the keyboard and the dialog; tests put their own in place.
struct TRecycleBinPrompts {
    std::function<bool()> ShiftKeyDown;
    std::function<bool(QWidget* ownerWindow, const QString& path)> Confirm;
};
// Returns the prompts that the given ones replace.
TRecycleBinPrompts SetRecycleBinPrompts(TRecycleBinPrompts prompts);

// The question "Are you sure you want to send ... to the Recycle Bin?", laid out for the
// file's name: a name wider than 700 pixels wraps and pushes the buttons down. Y answers yes,
// N and Esc no, as do the buttons; closing the window answers no.
class TRecycleBinQuestion : public QDialog {
public:
    TRecycleBinQuestion(QWidget* ownerWindow, const QString& path);
    bool Confirmed() const { return answer_ == 1; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Answer(int answer);
    int answer_ = 0;
};

} // namespace orbipix
