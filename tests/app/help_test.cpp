// The program's help: F1 and the Help menu open the viewing topic of the program's own pages in
// the desktop's browser, or in the program's help window when the browser does not answer; the
// pages are in the build tree beside the program and found where an installation puts them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/helpsetup.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

const QStringList kPages = {QStringLiteral("index.htm"), QStringLiteral("ViewingImages.htm"),
                            QStringLiteral("FullScreen.htm"), QStringLiteral("EditingImages.htm"),
                            QStringLiteral("Menus.htm")};

THelpWindow* ShownHelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<THelpWindow*>(w); help && help->isVisible())
            return help;
    return nullptr;
}

class Help : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        // The program folder holds the pages as the build puts them beside the program.
        ASSERT_TRUE(QDir().mkpath(Path("program/help")));
        for (const QString& page : kPages)
            ASSERT_TRUE(QFile::copy(QStringLiteral(ORBIPIX_HELP_BUILD_DIR "/") + page,
                                    Path("program/help/") + page));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 40, 30, Qt::red));
        savedOpener_ = HelpOpenerProgram;
    }
    void TearDown() override {
        HelpOpenerProgram = savedOpener_;
        if (THelpWindow* w = ShownHelpWindow())
            delete w;
        ViewerFrameTest::TearDown();
    }
    // A browser that writes down the address it was asked to open and answers with the code.
    void FakeBrowser(int exitCode) {
        const QString script = Path("browser.sh");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp'\nmv '%1.tmp' '%1'\nexit %2\n")
                .arg(Path("opened"))
                .arg(exitCode)
                .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        HelpOpenerProgram = script;
    }
    QString Opened() {
        QFile f(Path("opened"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString Topic() const { return Path("program/help/ViewingImages.htm"); }
    QString savedOpener_;
};

TEST_F(Help, F1OpensTheViewingTopicInTheDesktopsBrowser) {
    ASSERT_NO_FATAL_FAILURE(FakeBrowser(0));
    ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
    QTest::keyClick(viewer_->Imago(), Qt::Key_F1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(Path("opened")); }, 20000));
    EXPECT_EQ(QUrl(Opened()).toLocalFile(), QDir::cleanPath(Topic()));
    EXPECT_EQ(ShownHelpWindow(), nullptr);
}

// No browser answers (it fails, or there is none): the page shows in the help window, whose
// links lead to the other pages.
TEST_F(Help, TheHelpMenuFallsBackToTheHelpWindow) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "no browser program" : "the browser fails");
        if (missing)
            HelpOpenerProgram = Path("no such browser");
        else
            ASSERT_NO_FATAL_FAILURE(FakeBrowser(3));
        ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
        QAction* item = form_->findChild<QAction*>(QStringLiteral("Menu_Help"));
        ASSERT_NE(item, nullptr);
        form_->Shell()->UpdateMenuStates(form_->findChild<QMenu*>(QStringLiteral("Menu_HelpMenu")));
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_TRUE(QTest::qWaitFor([] { return ShownHelpWindow() != nullptr; }, 20000));
        THelpWindow* help = ShownHelpWindow();
        EXPECT_EQ(help->Browser()->source().toLocalFile(), QDir::cleanPath(Topic()));
        EXPECT_EQ(help->windowTitle(), QStringLiteral("Viewing images - Help"));
        EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Next image")));
        help->Browser()->setSource(QUrl(QStringLiteral("index.htm")));
        EXPECT_EQ(help->windowTitle(), QStringLiteral("Orbipix Help - Help"));
        delete help;
        form_.reset();
    }
}

TEST(HelpPages, AreBesideTheProgramAndWhereAnInstallationPutsThem) {
    // The build tree: the pages are in the program's folder.
    const QString built = QStringLiteral(ORBIPIX_HELP_BUILD_DIR);
    EXPECT_EQ(HelpFolder(QFileInfo(built).path() + QLatin1Char('/')), QDir::cleanPath(built));
    for (const QString& page : kPages)
        EXPECT_TRUE(QFile::exists(built + QLatin1Char('/') + page)) << page.toStdString();
    // An installation: bin/ and share/orbipix/help/ under one prefix.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("share/orbipix/help"))));
    const QString bin = prefix.filePath(QStringLiteral("bin/"));
    EXPECT_EQ(HelpFolder(bin), QString()) << "no pages yet";
    ASSERT_TRUE(QFile::copy(built + QStringLiteral("/index.htm"),
                            prefix.filePath(QStringLiteral("share/orbipix/help/index.htm"))));
    EXPECT_EQ(HelpFolder(bin),
              QDir::cleanPath(prefix.filePath(QStringLiteral("share/orbipix/help"))));
}

} // namespace
} // namespace orbipix
