// The program's help: pages of its own, installed beside the program, opened at a topic in the
// desktop's browser, or in a help window of the program when no browser answers.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace orbipix {

class TMForm;
class TFImageViewer;

// The topic F1 and the Help menu open.
inline constexpr const char* kViewingImagesTopic = "ViewingImages.htm";

// The folder of the help pages: "help" in the program folder (the build tree), else the
// installed share folder beside the program's bin folder. Empty when neither holds them.
QString HelpFolder(const QString& programFolder);

// The program that opens a page in the desktop's browser (a test puts its own in).
extern QString HelpOpenerProgram;

// The help window of the program: the pages in a browser of ours, their links followed.
class THelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* owner);
    // Shows the page; a page that is missing is said so.
    void ShowPage(const QString& file);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

// Opens the topic; returns at once: the browser is started without waiting for it, and the
// help window comes when it does not answer.
void ShowHelpTopic(QWidget* owner, const QString& programFolder, const QString& topic);

void SetupHelpCommand(TMForm& form, TFImageViewer& viewer);

} // namespace orbipix
