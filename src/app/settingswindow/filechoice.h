// The file choices of the settings window: one small function over the system's file dialog,
// replaceable so that tests choose without a dialog.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace orbipix {

struct TFileChoice {
    QString Title;
    // "Caption (*.a *.b)" entries; the first is selected.
    QStringList Filters;
    QString InitialFolder;
    bool Multiple = false;
};

// The chosen files (empty when the dialog was cancelled).
QStringList ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice);

using TFileChooser = std::function<QStringList(QWidget* owner, const TFileChoice& choice)>;
// Replaces the dialog; an empty chooser restores it. Returns the one replaced.
TFileChooser SetFileChooser(TFileChooser chooser);

} // namespace orbipix
