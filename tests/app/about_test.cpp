// The About window: opened by Help > About, its texts, its links through the desktop (a
// recording handler stands in for the browser and the mail program), and its keys.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/aboutwindow.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "ui/controls/mybuttons.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

// Drives the About window in two ways: from the Help menu of a started viewer, and built directly
// for each theme. The fixture redirects https and mailto URLs to a recorder, so a clicked link
// ends up in a list that the test can compare. The menu test queues each case's action on a timer
// before triggering the menu item, because the window is modal and holds up the test until it is
// closed. The theme test needs no viewer and sends the pointer events itself.
class TAboutUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

class About : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        for (const char* scheme : {"https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder_, "Open");
    }
    // The handlers are registered for the whole process and point at recorder_, so they have to go
    // before the fixture is destroyed.
    void TearDown() override {
        for (const char* scheme : {"https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        ViewerFrameTest::TearDown();
    }
    TAboutUrlRecorder recorder_;
};

TEST_F(About, OpensFromTheHelpMenuWithItsTextsLinksAndKeys) {
    Start(QString());
    QAction* item = form_->findChild<QAction*>(QStringLiteral("Menu_About"));
    ASSERT_NE(item, nullptr);

    // Each case opens the window from the menu, acts on it while it is modal, and expects it
    // closed (or not) afterwards.
    struct TCase {
        const char* name;
        std::function<void(TAboutWindow&)> act;
        // An empty URL means that the case must open nothing at all.
        QUrl opened;
    };
    const TCase cases[] = {
        {"Esc", [](TAboutWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, {}},
        {"Enter", [](TAboutWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, {}},
        {"Close button",
         [](TAboutWindow& w) { QTest::mouseClick(w.BntClose, Qt::LeftButton); },
         {}},
        {"web site link",
         [](TAboutWindow& w) {
             // The case closes the window itself after the click, so that trigger() returns and
             // the next case can start.
             QTest::mouseClick(w.LblWebsite, Qt::LeftButton);
             w.reject();
         },
         TAboutWindow::WebSiteUrl()},
        {"mail link",
         [](TAboutWindow& w) {
             QTest::mouseClick(w.LblEmail, Qt::LeftButton);
             w.reject();
         },
         TAboutWindow::SupportMailUrl()},
        {"home page button",
         [](TAboutWindow& w) {
             QTest::mouseClick(w.BntHome, Qt::LeftButton);
             w.reject();
         },
         TAboutWindow::HomePageUrl()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_.Opened.clear();
        QPointer<TAboutWindow> seen;
        QString title, product, version;
        bool wasVisible = false;
        // Queued before trigger(), so it runs inside the modal window's event loop. The captured
        // locals stay alive because trigger() returns only after the window closes. If no About
        // window is active, wasVisible stays false and the assertion after trigger() fails.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<TAboutWindow*>(QApplication::activeModalWidget());
            if (!seen)
                return;
            wasVisible = seen->isVisible();
            // The texts are copied before act runs, since act closes the window.
            title = seen->windowTitle();
            product = seen->findChild<QLabel*>(QStringLiteral("ProductName"))->text();
            version = seen->VersionLabel->text();
            c.act(*seen);
        });
        item->trigger();
        ASSERT_TRUE(wasVisible);
        EXPECT_EQ(title, QStringLiteral("About"));
        EXPECT_EQ(product, QStringLiteral("Quarnlite Orbipix"));
        EXPECT_EQ(version, QStringLiteral("Version 3.5"));
        if (c.opened.isEmpty())
            EXPECT_TRUE(recorder_.Opened.isEmpty());
        else
            EXPECT_EQ(recorder_.Opened, QList<QUrl>{c.opened});
    }
}

TEST(AboutWindow, LinksLightUpUnderThePointerInTheThemesColours) {
    for (int32_t theme : {kThemeBright, kThemeGray}) {
        TAboutWindow w(theme);
        w.show();
        const QColor normal = w.LblWebsite->palette().color(QPalette::WindowText);
        // sendEvent delivers at once, so the palette can be checked on the next line without
        // running the event loop or moving the real pointer.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(w.LblWebsite, &enter);
        EXPECT_EQ(w.LblWebsite->palette().color(QPalette::WindowText),
                  theme == kThemeGray ? QColor(Qt::white) : QColor(Qt::blue));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w.LblWebsite, &leave);
        EXPECT_EQ(w.LblWebsite->palette().color(QPalette::WindowText), normal);
    }
}

} // namespace
} // namespace orbipix

#include "about_test.moc"
