// The colour daemon asked once per monitor and without waiting: a stand-in daemon on a private
// bus, which answers only when the test lets it, serves the program's system-bus questions. Run in
// its own process: the system bus and the answers are per process.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/displayprofile/displayprofile.h"

namespace orbipix {
namespace {

std::atomic<int> deviceQuestions{0};
std::atomic<int> fileQuestions{0};
std::atomic<bool> deviceAnswered{false};
// Each held answer goes out when the test releases it (or, should the program wait for it in the
// meantime, after a long while, so that the test fails instead of hanging).
QSemaphore deviceGate, fileGate;
constexpr int kHeldMs = 60000;

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ColorManager")
public slots:
    QDBusObjectPath FindDeviceByProperty(const QString&, const QString&) {
        ++deviceQuestions;
        deviceGate.tryAcquire(1, kHeldMs);
        deviceAnswered = true;
        return QDBusObjectPath(QStringLiteral("/fake/device"));
    }
};

class FakeDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ColorManager.Device")
    Q_PROPERTY(QList<QDBusObjectPath> Profiles READ Profiles)
public:
    QList<QDBusObjectPath> Profiles() const { return {QDBusObjectPath("/fake/profile")}; }
};

class FakeProfile : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ColorManager.Profile")
    Q_PROPERTY(QString Filename READ Filename)
public:
    QString Filename() const {
        ++fileQuestions;
        fileGate.tryAcquire(1, kHeldMs);
        return QStringLiteral("/fake/monitor.icc");
    }
};

// The stand-in daemon, served on its own thread so that the program's waits do not stall it.
class FakeColord : public QThread {
public:
    explicit FakeColord(QString address) : address_(std::move(address)) {}
    std::atomic<bool> ready{false};

protected:
    void run() override {
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake"));
        FakeManager manager;
        FakeDevice device;
        FakeProfile profile;
        bus.registerObject(QStringLiteral("/org/freedesktop/ColorManager"), &manager,
                           QDBusConnection::ExportAllSlots);
        bus.registerObject(QStringLiteral("/fake/device"), &device,
                           QDBusConnection::ExportAllProperties);
        bus.registerObject(QStringLiteral("/fake/profile"), &profile,
                           QDBusConnection::ExportAllProperties);
        ready = bus.registerService(QStringLiteral("org.freedesktop.ColorManager"));
        exec();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }

private:
    QString address_;
};

TEST(ColordLookup, AskedOnceWithoutWaiting) {
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "needs dbus-daemon";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Before the program's first use of the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    FakeColord colord(address);
    colord.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return colord.ready.load(); }, 10000));
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());

    // Sending the questions does not wait for the answers: the daemon still holds its first.
    SystemStartMonitorProfileLookup();
    EXPECT_FALSE(deviceAnswered.load());
    ASSERT_TRUE(QTest::qWaitFor([] { return deviceQuestions.load() == 1; }, 30000));
    // The answers come in while the program's thread turns, each asking the next question: the
    // last one is asked with nobody waiting for the profile yet.
    deviceGate.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return fileQuestions.load() == 1; }, 30000));
    fileGate.release();
    EXPECT_EQ(SystemMonitorProfileName(0), QStringLiteral("/fake/monitor.icc"));
    // Asking again asks the daemon nothing more.
    EXPECT_EQ(SystemMonitorProfileName(0), QStringLiteral("/fake/monitor.icc"));
    EXPECT_EQ(deviceQuestions.load(), 1);
    EXPECT_EQ(fileQuestions.load(), 1);

    colord.quit();
    colord.wait();
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace
} // namespace orbipix

#include "colordlookup_test.moc"
