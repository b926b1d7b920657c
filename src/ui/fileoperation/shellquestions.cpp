/*
 * Supplies the two questions the shell layer puts to the user, one before a delete and one before
 * a file is replaced. Both run a modal message box and turn the button pressed into the answer the
 * shell layer works with. Installing them hands the pair over in one call.
 */
#include "ui/fileoperation/shellquestions.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace orbipix {
namespace {

// isDir follows links, so a link to a folder is announced as a folder. Yes is the default button,
// so Enter confirms; No or Esc gives false.
bool AskDelete(QWidget* owner, const QString& path, bool toTrash) {
    QMessageBox box(QMessageBox::Warning,
                    QFileInfo(path).isDir() ? QStringLiteral("Delete Folder")
                                            : QStringLiteral("Delete File"),
                    (toTrash ? QStringLiteral("Are you sure you want to move \"%1\" to the trash?")
                             : QStringLiteral("Are you sure you want to permanently delete "
                                              "\"%1\"?"))
                        .arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

TShellConflictAnswer AskReplace(QWidget* owner, const QString& source, const QString& target) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Replace File"),
                    QStringLiteral("The destination already has a file named \"%1\".\n\n"
                                   "Do you want to replace it?")
                        .arg(QFileInfo(target).fileName()),
                    QMessageBox::NoButton, owner);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* all = box.addButton(QStringLiteral("Yes to &All"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    // The value exec returns has no fixed meaning for custom buttons, so the answer is read from
    // clickedButton.
    box.exec();
    if (box.clickedButton() == yes)
        return scaReplace;
    if (box.clickedButton() == all)
        return scaReplaceAll;
    // A box closed without a button counts as Cancel, not as No: No skips this one file, while
    // Cancel is reported as its own answer.
    if (box.clickedButton() == cancel || box.clickedButton() == nullptr)
        return scaCancel;
    return scaSkip;
}

} // namespace

TShellQuestions ShellQuestionDialogs() {
    return {AskDelete, AskReplace};
}

void InstallShellQuestionDialogs() {
    SetShellQuestions(ShellQuestionDialogs());
}

} // namespace orbipix
