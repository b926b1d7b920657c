// Keeping the screen awake through the desktop's inhibit service, against a fake service on a
// private bus: the show holds it while it runs and gives it back when it ends, the other usual
// path answers when the first does not, and a bus without any service leaves the show running.
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "slideshow/keepawake.h"
#include "slideshow/slideshowwindow.h"

namespace orbipix {
namespace {

// The screen saver's inhibit interface, counting what it was asked.
class TFakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Holds the calls in order of arrival; the tests check it by position.
    QStringList Calls;
    // The last cookie handed out. It is raised before it is returned, so the first caller gets 42.
    uint32_t NextCookie = 41;
public slots:
    // D-Bus callers reach this because the object is registered with all its slots exported. The
    // call arrives through the test's own event loop, so a test has to wait before looking at the
    // log.
    uint Inhibit(const QString& application, const QString& reason) {
        Calls << QStringLiteral("Inhibit %1 %2").arg(application, reason);
        return ++NextCookie;
    }
    void UnInhibit(uint cookie) { Calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

// A private session bus of its own, with the fake service on one connection and the program's
// side on another.
class KeepAwake : public ::testing::Test {
protected:
    // Starts a bus daemon, reads its address from its first line of output, then opens both
    // connections to it. The daemon stays in the foreground so that killing the process ends the
    // bus.
    void SetUp() override {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon (dbus-daemon) is needed";
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        // Qt keeps connections by name for the whole process, and asking for a name in use returns
        // the old connection. A new number per round makes each bus get new ones.
        ++round_;
        service_.emplace(QDBusConnection::connectToBus(address_, Name("service")));
        client_.emplace(QDBusConnection::connectToBus(address_, Name("client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
    }
    // Builds the names from the current round, so it must run before the next SetUp raises it.
    void TearDown() override {
        for (const char* n : {"service", "client"})
            QDBusConnection::disconnectFromBus(Name(n));
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString Name(const char* which) const {
        return QStringLiteral("keepawake-%1-%2").arg(QLatin1String(which)).arg(round_);
    }
    // Waits for at least this many calls, then demands exactly that many, so a surplus call
    // already logged fails too. The count covers the whole log, not just new calls.
    bool WaitForCalls(int count) {
        return QTest::qWaitFor([&] { return fake_.Calls.size() >= count; }, 5000) &&
               fake_.Calls.size() == count;
    }
    // The object is registered before the service name, so whoever finds the name finds the object
    // too. A failed ASSERT leaves just this helper, hence ASSERT_NO_FATAL_FAILURE around its
    // calls.
    void Serve(const QString& path) {
        ASSERT_TRUE(service_->registerObject(path, &fake_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    QProcess daemon_;
    QString address_;
    // Static, because each test has its own fixture object and the names must differ across tests
    // as well.
    static inline int round_ = 0;
    std::optional<QDBusConnection> service_, client_;
    TFakeScreenSaver fake_;
};

// Two pictures that never change.
class TStillSource : public TSlideSource {
public:
    int FileCount() const override { return 2; }
    int CurrentIndex() const override { return 0; }
    bool HasNextEntry() const override { return false; }
    bool HasPreviousEntry() const override { return false; }
    void ShowNextImage() override {}
    void ShowPreviousImage(bool) override {}
    bool ShowImageAtIndex(int) override { return true; }
    QImage Picture() override {
        QImage image(16, 16, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        return image;
    }
    QDateTime DateTaken() override { return {}; }
};

TEST_F(KeepAwake, TheShowHoldsTheScreenSaverOffWhileItRuns) {
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        SCOPED_TRACE(path);
        // GoogleTest has already run SetUp once. Renewing the bus gives each pass one with a
        // single path served, so the first path cannot answer for the second.
        TearDown();
        SetUp();
        // The fake outlives the bus, so its log is cleared; its cookie counter runs on.
        fake_.Calls.clear();
        ASSERT_NO_FATAL_FAILURE(Serve(QString::fromLatin1(path)));
        TStillSource source;
        TSlideShowOptions options;
        options.PlayEffects = false;
        TFSlideShow show(source, options);
        // Comes before Start so that the request goes to the private bus.
        show.SetKeepAwakeBus(*client_);
        show.Start();
        ASSERT_NE(show.KeepAwake(), nullptr);
        // The hold begins when the service's answer arrives, not when the request is sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return show.KeepAwake()->IsHeld(); }, 5000));
        // The holder is the service name with the path appended, as in
        // "org.freedesktop.ScreenSaver/ScreenSaver".
        EXPECT_EQ(show.KeepAwake()->Holder(),
                  QStringLiteral("org.freedesktop.ScreenSaver") + QString::fromLatin1(path));
        ASSERT_EQ(fake_.Calls.size(), 1);
        EXPECT_TRUE(fake_.Calls[0].startsWith(QStringLiteral("Inhibit ")));
        EXPECT_TRUE(fake_.Calls[0].endsWith(QStringLiteral(" Slide show")));
        QTest::keyClick(&show, Qt::Key_Escape);
        ASSERT_TRUE(WaitForCalls(2)) << fake_.Calls.join(QLatin1Char(',')).toStdString();
        // Compared with the fake's counter since the cookie differs by pass: 42 in the first, 43
        // in the second.
        EXPECT_EQ(fake_.Calls[1], QStringLiteral("UnInhibit %1").arg(fake_.NextCookie));
        EXPECT_FALSE(show.KeepAwake()->IsHeld());
    }
}

TEST_F(KeepAwake, NoServiceLeavesNothingHeldAndTheShowRuns) {
    TKeepAwake keep(*client_);
    // The spy is connected before the request, so a signal sent during the call would be counted
    // as well.
    QSignalSpy unavailable(&keep, &TKeepAwake::Unavailable);
    keep.Inhibit(QStringLiteral("app"), QStringLiteral("why"));
    ASSERT_TRUE(unavailable.wait(5000));
    EXPECT_FALSE(keep.IsHeld());
    keep.Release(); // nothing to give back
    // A bus that is not there at all.
    TKeepAwake none(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy noneUnavailable(&none, &TKeepAwake::Unavailable);
    none.Inhibit(QStringLiteral("app"), QStringLiteral("why"));
    // Checked without waiting: with no connection the signal comes during Inhibit itself, and
    // once.
    EXPECT_EQ(noneUnavailable.size(), 1);
}

TEST_F(KeepAwake, EndingBeforeTheAnswerStillGivesItBack) {
    ASSERT_NO_FATAL_FAILURE(Serve(QStringLiteral("/org/freedesktop/ScreenSaver")));
    {
        TKeepAwake keep(*client_);
        keep.Inhibit(QStringLiteral("app"), QStringLiteral("why"));
        // No cookie is known yet, so the release has to be remembered and sent once the answer
        // brings one.
        keep.Release(); // the answer has not come yet
        ASSERT_TRUE(WaitForCalls(2)) << fake_.Calls.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(keep.IsHeld());
    }
    {
        // Held by pointer so that the test can destroy it between the request and its answer.
        auto keep = std::make_unique<TKeepAwake>(*client_);
        keep->Inhibit(QStringLiteral("app"), QStringLiteral("why"));
        keep.reset(); // gone before the answer
        // Four in all: two from the block above, two from this one.
        ASSERT_TRUE(WaitForCalls(4)) << fake_.Calls.join(QLatin1Char(',')).toStdString();
    }
    // The log alternates Inhibit and UnInhibit, so the releases are at 1 and 3, each with its own
    // request's cookie.
    EXPECT_EQ(fake_.Calls[1], QStringLiteral("UnInhibit 42"));
    EXPECT_EQ(fake_.Calls[3], QStringLiteral("UnInhibit 43"));
}

} // namespace
} // namespace orbipix

#include "keepawake_test.moc"
