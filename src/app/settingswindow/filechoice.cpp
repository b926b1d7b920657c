#include "app/settingswindow/filechoice.h"

#include <QFileDialog>

namespace orbipix {
namespace {

TFileChooser& Chooser() {
    static TFileChooser chooser;
    return chooser;
}

} // namespace

QStringList ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice) {
    if (Chooser())
        return Chooser()(owner, choice);
    QFileDialog dialog(owner, choice.Title, choice.InitialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(choice.Filters);
    if (!choice.Filters.isEmpty())
        dialog.selectNameFilter(choice.Filters.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

TFileChooser SetFileChooser(TFileChooser chooser) {
    TFileChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

} // namespace orbipix
