/*
 * Opens a help page in the desktop's browser and falls back to a help window of the program when
 * that fails. ShowHelpTopic() looks for the page first: a page that is missing goes straight to
 * the window, which says so, and a page that exists is handed to a helper process. The process's
 * signals decide later whether the window is needed, so control returns to the caller before the
 * outcome is known. One static pointer is shared by the requests and holds the window while it is
 * open.
 */
#include "app/helpsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/commandtable.h"
#include "app/mform.h"
#include "viewer/imageviewer.h"

namespace orbipix {

QString HelpOpenerProgram = QStringLiteral("xdg-open");

namespace {

// One help window for the program: a second request shows its page in the same one.
QPointer<THelpWindow>& OpenHelpWindow() {
    // The pointer clears itself when the window deletes itself on closing, so the next request
    // builds a new window instead of touching a dead one.
    static QPointer<THelpWindow> window;
    return window;
}

void ShowInHelpWindow(QWidget* owner, const QString& file) {
    QPointer<THelpWindow>& window = OpenHelpWindow();
    if (!window) {
        window = new THelpWindow(owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->ShowPage(file);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QString HelpFolder(const QString& programFolder) {
    const QDir program(programFolder);
    // The order matters: a "help" folder in the program folder wins over the installed one.
    for (const QString& candidate : {program.filePath(QStringLiteral("help")),
                                     program.filePath(QStringLiteral("../share/orbipix/help"))}) {
        // A folder counts only when it holds index.htm, so an empty "help" folder does not hide
        // the installed pages.
        if (QFileInfo(candidate + QStringLiteral("/index.htm")).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

THelpWindow::THelpWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenLinks(true);
    // Links out of the pages go to the desktop's browser.
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(760, 640);
    // Following a link changes the source too, so the title keeps up with the page being read.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Help")
                                       : title + QStringLiteral(" - Help"));
    });
}

void THelpWindow::ShowPage(const QString& file) {
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        browser_->setSource(QUrl::fromLocalFile(file));
        return;
    }
    // Setting HTML directly does not report a new source, so the title of an earlier page has to
    // be reset by hand.
    browser_->setHtml(QStringLiteral("<p>The help pages were not found.</p>"));
    setWindowTitle(QStringLiteral("Help"));
}

void ShowHelpTopic(QWidget* owner, const QString& programFolder, const QString& topic) {
    const QString folder = HelpFolder(programFolder);
    const QString file = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + topic;
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ShowInHelpWindow(owner, file);
        return;
    }
    // The browser is asked without waiting: the window goes on answering meanwhile.
    auto* process =
        new QProcess(owner ? static_cast<QObject*>(owner) : QCoreApplication::instance());
    // The owner may be closed while the process runs; the fallback then shows nothing.
    QPointer<QWidget> alive(owner);
    const auto fallBack = [process, alive, file] {
        process->deleteLater();
        if (alive)
            ShowInHelpWindow(alive, file);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, fallBack](int code, QProcess::ExitStatus status) {
                         if (code != 0 || status != QProcess::NormalExit)
                             fallBack();
                         else
                             process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [fallBack](QProcess::ProcessError error) {
                         // A crash is also reported through finished(), so handling it here as
                         // well would run the fallback twice.
                         if (error == QProcess::FailedToStart)
                             fallBack();
                     });
    process->start(HelpOpenerProgram, {QUrl::fromLocalFile(file).toString()});
}

void SetupHelpCommand(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(TViewerCommand::Help, [&form, &viewer] {
        ShowHelpTopic(viewer.DialogOwnerWindow(), form.ProgramFolder,
                      QString::fromLatin1(kViewingImagesTopic));
    });
}

} // namespace orbipix
