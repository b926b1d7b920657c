/*
 * Runs the open and save dialogs on top of a file dialog wrapper. Execute turns the public fields
 * into wrapper settings, lets Prepare add to them, runs the dialog and copies the choice back into
 * the fields. The save class swaps in its own wrapper and adds a shortcut through two virtual
 * hooks, so the whole flow lives in the base class. While the dialog is up, its OK callback vets
 * the name before OnCanClose is asked.
 */
#include "ui/filedialogs/tntdialogs.h"

#include <QFileDialog>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "common/widefiles.h"
#include "common/widgets/widemessagedialog.h"

namespace orbipix {

// Walks the parts in twos, so a last name without a mask is dropped: "Images|*.png|All" splits
// into three parts and gives one pair. A pair with an empty half is skipped too.
TFileTypeItems ParseDialogFilter(const QString& filter) {
    TFileTypeItems types;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty() && !parts[i + 1].isEmpty())
            types.push_back({parts[i], parts[i + 1].toLatin1()});
    return types;
}

QString TrimInitialDir(const QString& folder) {
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        return folder.chopped(1);
    return folder;
}

bool IsAcceptableDialogName(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.size() >= 3 && !ExtractPathW(trimmed).isEmpty();
}

TTntOpenDialog::TTntOpenDialog(QWidget* owner) : owner_(owner) {}

TTntOpenDialog::~TTntOpenDialog() = default;

QString TTntOpenDialog::GetLongFileName() const {
    return ExpandShortPathSafe(FileName);
}

QStringList TTntOpenDialog::GetFilesUnprefixed() const {
    QStringList names;
    for (const QString& f : files_)
        names << RemoveLongPathPrefix(f);
    return names;
}

QStringList TTntOpenDialog::GetLongFiles() const {
    QStringList names;
    for (const QString& f : files_)
        names << ExpandShortPathSafe(RemoveLongPathPrefix(f));
    return names;
}

std::unique_ptr<TCustomFileDialog> TTntOpenDialog::MakeWrapper() {
    return std::make_unique<TFileOpenDialog>(owner_);
}

// When the user cancels, FileName, FilterIndex and the file list keep the values they had before
// the call, since they are written only after a choice.
bool TTntOpenDialog::Execute() {
    std::unique_ptr<TCustomFileDialog> dialog = MakeWrapper();
    dialog->SetFileTypes(ParseDialogFilter(Filter));
    // The clamp comes before the cast: an index of -1 turned straight into uint32_t would become
    // 4294967295.
    dialog->SetFileTypeIndex(uint32_t(std::max(1, FilterIndex)));
    dialog->SetDefaultFolder(initialDir_);
    dialog->SetTitle(Title);
    // Both "jpg" and ".jpg" reach the wrapper as ".jpg"; an empty extension is not passed on.
    if (!DefaultExt.isEmpty())
        dialog->SetDefaultExtension(
            DefaultExt.startsWith(QLatin1Char('.')) ? DefaultExt : QLatin1Char('.') + DefaultExt);
    dialog->SetFileName(FileName);
    TFileDialogOptions options;
    if (AllowMultiSelect)
        options.Include(fdoAllowMultiSelect);
    dialog->SetOptions(options);
    dialog->KeepDefaultPlace = true;
    dialog->OnFileOkClick = [this](TCustomFileDialog* sender, bool& canClose) {
        if (!IsAcceptableDialogName(sender->FileName())) {
            const QString text =
                IsSaveDialog()
                    ? QStringLiteral("Failed to save file in this folder!\r\rPlease try another "
                                     "folder.")
                    : QStringLiteral("Failed to open this file!");
            ShowWideMessageDlg(text, mtError, MsgButtons({mbOK}), 0, mbOK, sender->Dialog(), -1,
                               TopMostMessages, sender->Dialog());
            // Keeps the dialog open for another try. The return leaves OnCanClose out, so its
            // handler sees only names that passed the check.
            canClose = false;
            return;
        }
        if (OnCanClose)
            OnCanClose(this, canClose);
    };
    Prepare(*dialog);
    // A borrowed pointer: the local unique_ptr owns the wrapper, so running_ is cleared once the
    // dialog returns and before the wrapper is destroyed.
    running_ = dialog.get();
    const bool chosen = dialog->ExecuteOpen(owner_);
    running_ = nullptr;
    if (!chosen)
        return false;
    files_ = dialog->Files();
    FileName = files_.isEmpty() ? QString() : files_.first();
    FilterIndex = int(dialog->FileTypeIndex());
    return !FileName.isEmpty();
}

std::unique_ptr<TCustomFileDialog> TTntSaveDialog::MakeWrapper() {
    return std::make_unique<TCustomFileSaveDialog>(owner_);
}

void TTntSaveDialog::Prepare(TCustomFileDialog& dialog) {
    dialog.OnExecute = [](TCustomFileDialog* sender) {
        QFileDialog* d = sender->Dialog();
        if (!d)
            return;
        // Parented to the dialog, so the shortcut goes away with it.
        auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), d);
        // With a message box up, Ctrl+S presses that box's default button instead of accepting the
        // dialog beneath it. The cast is needed because accept is protected in QFileDialog but
        // public in QDialog; the call is virtual, so QFileDialog's version still runs.
        QObject::connect(save, &QShortcut::activated, d, [d] {
            if (QPushButton* box = CurrentMessageDefaultButton())
                box->click();
            else
                static_cast<QDialog*>(d)->accept();
        });
    };
}

} // namespace orbipix
