/*
 * Asks for files through a replaceable function if one is set, and through the program's own open
 * dialog otherwise.
 */
#include "app/settingswindow/filechoice.h"

#include "ui/filedialogs/filedialoghelpers.h"
#include "ui/filedialogs/filedialogs.h"

namespace orbipix {
namespace {

TFileChooser& Chooser() {
    static TFileChooser chooser;
    return chooser;
}

} // namespace

QStringList ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice,
                              TProgramSettings* settings) {
    if (Chooser())
        return Chooser()(owner, choice);
    TFileOpenDialog dialog;
    SetCustomFileFilters(dialog, choice.Multiple, choice.Filters, choice.Title);
    // File types are counted from one here, so this selects the first filter.
    dialog.SetFileTypeIndex(1);
    dialog.SetDefaultFolder(choice.InitialFolder);
    if (!ExecuteVistaFileDialog(dialog, owner, false, settings))
        return {};
    return dialog.Files();
}

TFileChooser SetFileChooser(TFileChooser chooser) {
    // The old chooser is returned so that a caller can put it back afterwards.
    TFileChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

} // namespace orbipix
