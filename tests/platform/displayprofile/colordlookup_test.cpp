// The colour daemon asked once per monitor and without waiting: a stand-in daemon on a private
// bus, slow to answer, serves the program's system-bus questions. Run in its own process: the
// system bus and the answers are per process.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/displayprofile/displayprofile.h"

namespace orbipix {
namespace {

std::atomic<int> deviceQuestions{0};

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ColorManager")
public slots:
    QDBusObjectPath FindDeviceByProperty(const QString&, const QString&) {
        ++deviceQuestions;
        QThread::msleep(400); // a daemon slow to answer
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
    QString Filename() const { return QStringLiteral("/fake/monitor.icc"); }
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

    // Sending the questions does not wait for the slow answers.
    QElapsedTimer t;
    t.start();
    SystemStartMonitorProfileLookup();
    EXPECT_LT(t.elapsed(), 300);
    // They come in while the program does other work; the monitor's profile is then there at
    // once, and asking again asks the daemon nothing more.
    QTest::qWait(1500);
    t.restart();
    EXPECT_EQ(SystemMonitorProfileName(0), QStringLiteral("/fake/monitor.icc"));
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(SystemMonitorProfileName(0), QStringLiteral("/fake/monitor.icc"));
    EXPECT_EQ(deviceQuestions.load(), 1);

    colord.quit();
    colord.wait();
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace
} // namespace orbipix

#include "colordlookup_test.moc"
