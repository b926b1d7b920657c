// The wide open and save dialogs the settings window places on its form: a filter in the
// "Name|*.a;*.b|..." form, a start folder, and a check of the chosen name when the user presses
// Open or Save, with the program's own error message. Thin forms over the system file dialog
// wrapper. User-interface thread only.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "ui/filedialogs/filedialogs.h"

class QWidget;

namespace orbipix {

// The "|"-separated filter as file types: display name and mask pairs.
TFileTypeItems ParseDialogFilter(const QString& filter);
// An initial folder loses a trailing "/" unless it is the root.
QString TrimInitialDir(const QString& folder);
// The name the OK button is checked against is sound: not blank, at least 3 characters, and
// with a folder part.
bool IsAcceptableDialogName(const QString& name);

class TTntOpenDialog {
public:
    explicit TTntOpenDialog(QWidget* owner = nullptr);
    virtual ~TTntOpenDialog();

    QString FileName;
    QString Filter;
    // 1-based, as the filter's entries are numbered.
    int FilterIndex = 1;
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString& folder) { initialDir_ = TrimInitialDir(folder); }
    QString Title;
    QString DefaultExt;
    bool AllowMultiSelect = false;
    // The dialog's own message boxes stay on top.
    bool TopMostMessages = false;
    // Consulted when the user confirms a sound name; false keeps the dialog open.
    std::function<void(TTntOpenDialog*, bool& canClose)> OnCanClose;

    const QStringList& Files() const { return files_; }
    QString GetLongFileName() const;
    QStringList GetFilesUnprefixed() const;
    QStringList GetLongFiles() const;

    // Shows the dialog owned by the owner's window; true when the user chose a file.
    bool Execute();
    // The wrapper while Execute runs (for tests and extra widgets).
    TCustomFileDialog* Wrapper() const { return running_; }

protected:
    virtual bool IsSaveDialog() const { return false; }
    virtual std::unique_ptr<TCustomFileDialog> MakeWrapper();
    // After the wrapper is made, before it runs.
    virtual void Prepare(TCustomFileDialog& dialog) {}

    QWidget* owner_ = nullptr;

private:
    QString initialDir_;
    QStringList files_;
    TCustomFileDialog* running_ = nullptr;
};

// The save side: Ctrl+S presses Save (the window's own shortcut, never a system-wide key).
class TTntSaveDialog : public TTntOpenDialog {
public:
    using TTntOpenDialog::TTntOpenDialog;

protected:
    bool IsSaveDialog() const override { return true; }
    std::unique_ptr<TCustomFileDialog> MakeWrapper() override;
    void Prepare(TCustomFileDialog& dialog) override;
};

} // namespace orbipix
