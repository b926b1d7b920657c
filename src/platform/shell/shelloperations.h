// File operations as the desktop shell does them for the user's files: delete to the user's
// trash (the freedesktop trash, with its trash information) or for good, copy, move and rename,
// asking before it deletes or replaces anything unless told not to. An operation that fails or
// is declined leaves the source as it was, and a replaced file is swapped in whole.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

class QWidget;

namespace orbipix {

// Operation flags.
constexpr uint32_t FOF_SILENT = 0x04;         // no progress window (there never is one)
constexpr uint32_t FOF_NOCONFIRMATION = 0x10; // answer every question with yes
constexpr uint32_t FOF_ALLOWUNDO = 0x40;      // delete to the trash

enum TShellConflictAnswer { scaReplace, scaReplaceAll, scaSkip, scaCancel };

// The questions the operations ask. The program puts its dialogs in place at start-up (this
// layer shows no windows); an empty member declines: no delete, no replace.
struct TShellQuestions {
    // Before a delete: true to go on. toTrash tells whether the item goes to the trash.
    std::function<bool(QWidget* owner, const QString& path, bool toTrash)> ConfirmDelete;
    // Before a copy or move replaces an existing file.
    std::function<TShellConflictAnswer(QWidget* owner, const QString& source,
                                       const QString& target)>
        ConfirmReplace;
};

// Puts questions in place for the whole program; returns the ones they replace. Operations run
// on a worker ask them on the application's thread and wait for the answer.
TShellQuestions SetShellQuestions(TShellQuestions questions);

// While alive on a worker, a question that giveUp answers true to while it waits counts as
// declined, so that a worker told to stop is never held by a question nobody answers; a file's
// copy stops between chunks too, leaving its target as it was, and the operation counts as
// aborted. progress, when given, hears the bytes of the file being copied and its size.
class TShellWorkerScope {
public:
    explicit TShellWorkerScope(std::function<bool()> giveUp,
                               std::function<void(int64_t copied, int64_t total)> progress = {});
    ~TShellWorkerScope();
    TShellWorkerScope(const TShellWorkerScope&) = delete;
    TShellWorkerScope& operator=(const TShellWorkerScope&) = delete;

private:
    std::function<bool()> giveUp_;
    std::function<void(int64_t, int64_t)> progress_;
    const std::function<bool()>* previous_;
    const std::function<void(int64_t, int64_t)>* previousProgress_;
};

// The result of an operation: Done when everything asked was carried out; Aborted when the
// user declined a question, skipped an item or cancelled.
struct TShellResult {
    bool Done = false;
    bool Aborted = false;
};

// Deletes a file or a folder with everything in it.
TShellResult ShellDelete(QWidget* owner, const QString& path, uint32_t flags);
// Copies or moves a file or folder into an existing folder under the same name; a folder
// meets an existing one by merging. A copy into the item's own folder gets the name
// "name - Copy", "name - Copy (2)" and so on.
TShellResult ShellCopy(QWidget* owner, const QString& source, const QString& destinationFolder,
                       uint32_t flags);
TShellResult ShellMove(QWidget* owner, const QString& source, const QString& destinationFolder,
                       uint32_t flags);
// Gives an item a new full path; an existing item of that path is never replaced.
TShellResult ShellRename(QWidget* owner, const QString& from, const QString& to);

} // namespace orbipix
