#include <functional>
#include <future>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/programmain.h"
#include "common/settingsfile.h"
#include "platform/locking/locking.h"
#include "platform/singleinstance/singleinstance.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// Starts the real program beside a stand-in first instance: this process holds the instance
// lock and serves the hand-over socket of a private runtime folder.
class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* f : {"run", "config", "home", "work"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(QString::fromUtf8(f)));
        QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
        server_.OnBringForward = [this] { events_ << QStringLiteral("forward"); };
        server_.OnPath = [this](const QString& p) { events_ << QStringLiteral("path ") + p; };
    }

    QString Path(const char* relative) const { return root_.filePath(QString::fromUtf8(relative)); }
    QString SettingsFile() const {
        return Path("config") + QStringLiteral("/Quarnlite/QNOX/") + SettingsFileName();
    }

    void BecomeTheRunningInstance() {
        ASSERT_TRUE(instanceLock_.TryAcquire());
        ASSERT_TRUE(server_.Listen(Path("run")));
    }

    // `inChild` runs in the child before the program starts (limits of its own).
    std::unique_ptr<QProcess> Start(const QStringList& arguments,
                                    const QString& program = QStringLiteral(ORBIPIX_PROGRAM),
                                    const QString& platform = QStringLiteral("offscreen"),
                                    const std::function<void()>& inChild = {}) {
        auto process = std::make_unique<QProcess>();
        if (inChild)
            process->setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        env.insert(QStringLiteral("HOME"), Path("home"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(Path("work"));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Waits for the child while this process serves the socket.
    static int Finish(QProcess& process, int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(20);
        }
        if (process.state() != QProcess::NotRunning)
            return -1000;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // True once the child, running as the instance, answers a bring-forward within the time.
    bool AnswersHandOvers(QProcess& process, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            auto ask = std::async(std::launch::async,
                                  [this] { return SendBringForward(Path("run"), 500); });
            while (ask.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (ask.get())
                return true;
        }
        return false;
    }

    // True while the child keeps running for the given time.
    static bool KeepsRunning(QProcess& process, int milliseconds) {
        return !process.waitForFinished(milliseconds);
    }

    QTemporaryDir root_;
    TNamedLock instanceLock_{InstanceLockName(), root_.filePath(QStringLiteral("run"))};
    THandOverServer server_;
    QStringList events_;
};

TEST_F(SecondStartTest, HandsItsFullPathOverAndEnds) {
    BecomeTheRunningInstance();
    QFile file(Path("work/photo 1.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* name;
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {"relative file",
         {QStringLiteral("photo 1.jpg")},
         {QStringLiteral("forward"), QStringLiteral("path ") + Path("work/photo 1.jpg")}},
        {"folder",
         {Path("work")},
         {QStringLiteral("forward"), QStringLiteral("path ") + Path("work")}},
        {"no path", {}, {QStringLiteral("forward")}},
        // A path that names nothing goes too: the running instance says so.
        {"missing file",
         {QStringLiteral("gone.jpg")},
         {QStringLiteral("forward"), QStringLiteral("path ") + Path("work/gone.jpg")}},
        {"lower-case switch is a path",
         {QStringLiteral("-unstall")},
         {QStringLiteral("forward"), QStringLiteral("path ") + Path("work/-unstall")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        auto second = Start(c.arguments);
        EXPECT_EQ(Finish(*second), 0);
        EXPECT_EQ(events_, c.expected);
    }
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(SecondStartTest, WaitsForAClosingInstanceThenStartsOnItsOwn) {
    // The lock is held but nobody serves: the running instance is closing.
    ASSERT_TRUE(instanceLock_.TryAcquire());
    auto second = Start({});
    EXPECT_TRUE(KeepsRunning(*second, 700));
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    instanceLock_.Release();
    // It now runs as the instance and takes hand-overs.
    EXPECT_TRUE(AnswersHandOvers(*second, 20000));
    second->terminate();
    EXPECT_EQ(Finish(*second), 0);
    EXPECT_TRUE(QFile::exists(SettingsFile()));
}

TEST_F(SecondStartTest, MultiInstancesMarkerOpensItsOwnWindow) {
    BecomeTheRunningInstance();
    // The marker counts beside the program file, so the program runs from a copy.
    const QString copy = Path("program/orbipix");
    ASSERT_TRUE(QDir().mkpath(Path("program")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBIPIX_PROGRAM), copy));
    QFile marker(Path("program/") + MultiInstancesMarkerName());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    auto second = Start({Path("work")}, copy);
    // Long enough for a fresh copy of the program to load on a busy machine.
    EXPECT_TRUE(KeepsRunning(*second, 3000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events_.isEmpty());
    second->terminate();
    EXPECT_EQ(Finish(*second), 0);
    // A full instance saves its settings when it closes.
    EXPECT_TRUE(QFile::exists(SettingsFile()));
}

// Under a file-size limit the program's writes fail as on a full disk instead of the limit's
// signal ending it: closing saves the settings, which fails, and the old file stays as it was
// with no temporary file beside it.
TEST_F(SecondStartTest, AFileSizeLimitFailsSavesWithoutEndingTheProgram) {
    const QString folder = Path("config") + QStringLiteral("/Quarnlite/QNOX/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Longer than the limit, so that its backup copy fails as well.
    const QByteArray old(2000, 's');
    QFile settings(SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(old);
    settings.close();
    auto program =
        Start({Path("work")}, QStringLiteral(ORBIPIX_PROGRAM), QStringLiteral("offscreen"), [] {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024; // room for the lock file, not for the settings
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    // Closed once it is up: it then answers a hand-over.
    EXPECT_TRUE(AnswersHandOvers(*program, 60000));
    program->terminate();
    EXPECT_EQ(Finish(*program), 0);
    QFile after(SettingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{SettingsFileName()});
}

// Ended by the signal as soon as its window answers, while large pictures of its folder are
// still decoding (the start-up decode, the neighbours' pre-load): it saves and ends cleanly.
TEST_F(SecondStartTest, ATerminationWithDecodesInFlightEndsCleanly) {
    QImage picture(5000, 3500, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            row[x] = uchar((x * 7 + y * 13) ^ (x * y));
    }
    for (const char* name : {"work/a.png", "work/b.png", "work/c.png"})
        ASSERT_TRUE(picture.save(Path(name)));
    auto program = Start({Path("work/b.png")});
    EXPECT_TRUE(AnswersHandOvers(*program, 60000));
    program->terminate();
    EXPECT_EQ(Finish(*program, 120000), 0);
    EXPECT_TRUE(QFile::exists(SettingsFile()));
}

TEST_F(SecondStartTest, UninstallDeletesTheSettingsWithoutAWindow) {
    const QString folder = Path("config") + QStringLiteral("/Quarnlite/QNOX/");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("keep")));
    for (const QString& name : {SettingsFileName(), QStringLiteral("QNOXSettings2.db")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A window would need a platform, and there is none.
    auto process = Start({QStringLiteral("-Unstall")}, QStringLiteral(ORBIPIX_PROGRAM),
                         QStringLiteral("no-such-platform"));
    EXPECT_EQ(Finish(*process), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QDir(folder + QStringLiteral("keep")).exists());
}

TEST_F(SecondStartTest, RemoveSettingsWaitsForARunningUninstall) {
    auto quick = Start({QStringLiteral("-RemoveSettings")});
    EXPECT_EQ(Finish(*quick, 5000), 0);

    TNamedLock uninstalling(UninstallLockName(), Path("run"));
    ASSERT_TRUE(uninstalling.TryAcquire());
    auto waiting = Start({QStringLiteral("-RemoveSettings")});
    EXPECT_TRUE(KeepsRunning(*waiting, 1200));
    uninstalling.Release();
    EXPECT_EQ(Finish(*waiting), 0);
}

// What a first picture does not need is not linked into the program, so that no start loads
// it: the network, sound, printing and scanner libraries come with their first use.
TEST(ProgramStart, LinksNoLibraryThatAFirstPictureDoesNotNeed) {
    const auto needed = test::NeededLibraries(QStringLiteral(ORBIPIX_PROGRAM));
    ASSERT_TRUE(needed.has_value()) << "readelf (binutils) is needed";
    ASSERT_TRUE(test::NamesLibrary(*needed, "libQt6Widgets.so"))
        << needed->join(u' ').toStdString();
    for (const char* library : {"libQt6Network", "libQt6Multimedia", "libQt6PrintSupport",
                                "libsane", "libpulse", "libarchive", "libavcodec"})
        EXPECT_FALSE(test::NamesLibrary(*needed, library)) << library;
}

} // namespace
} // namespace orbipix
