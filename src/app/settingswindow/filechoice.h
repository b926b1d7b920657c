// The file choices of the settings window: one small function over the program's open dialog,
// replaceable so that tests choose without a dialog.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace orbipix {
class TProgramSettings;
}

namespace orbipix {

struct TFileChoice {
    QString Title;
    // The file types as display name and patterns ("*.mp3;*.wav"); the first is selected.
    std::vector<std::pair<QString, QString>> Filters;
    QString InitialFolder;
    bool Multiple = false;
};

// The chosen files (empty when the dialog was cancelled). The dialog opens where the settings
// remember it.
QStringList ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice,
                              TProgramSettings* settings);

using TFileChooser = std::function<QStringList(QWidget* owner, const TFileChoice& choice)>;
// Replaces the dialog; an empty chooser restores it. Returns the one replaced.
TFileChooser SetFileChooser(TFileChooser chooser);

} // namespace orbipix
