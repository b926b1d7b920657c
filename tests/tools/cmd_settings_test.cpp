/*
 * Tests the settings command's defaults and dump actions on files in temporary folders. What
 * defaults writes is read back with ReadSettingsFile and also through dump, so writer, reader and
 * printed form are checked against each other. Failures of the file must give kExitFailure, while
 * a malformed command line gives kExitUsage. The last test starts the built program as a child
 * process, because it needs a file size limit that must not touch the test process.
 */
#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/settingsfile.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

TEST(SettingsCommand, DefaultsAndDump) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QNOXSettings.db"));
    const ToolRun defaults =
        RunWith({QStringLiteral("settings"), QStringLiteral("defaults"), file});
    EXPECT_EQ(defaults.code, kExitSuccess) << defaults.err.toStdString();
    EXPECT_TRUE(defaults.out.isEmpty());
    const auto fresh = ReadSettingsFile(file, CurrentSettingsEnvironment());
    // A fatal check, since the next line dereferences the pointer.
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, TProgramSettings(CurrentSettingsEnvironment()));

    const ToolRun dump = RunWith({QStringLiteral("settings"), QStringLiteral("dump"), file});
    EXPECT_EQ(dump.code, kExitSuccess);
    const QStringList lines = dump.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The exact count makes this test fail when a line is added to or lost from the dump; update
    // it together with the settings.
    ASSERT_EQ(lines.size(), 321);
    EXPECT_EQ(lines.first(), QStringLiteral("ThumbnailSize=2"));
    // Loaded as at start-up: the repairs apply.
    EXPECT_TRUE(lines.contains(QStringLiteral("ZoomMin=6")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MouseClick2Function=1")));
}

TEST(SettingsCommand, FailuresAndUsage) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.db"));
    QFile bad(file);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Four bytes with nothing after them: the file exists and opens, so the failure must come from
    // its content.
    bad.write("TPF1");
    bad.close();
    const ToolRun rejected = RunWith({QStringLiteral("settings"), QStringLiteral("dump"), file});
    EXPECT_EQ(rejected.code, kExitFailure);
    EXPECT_EQ(rejected.err, QStringLiteral("Invalid stream format\n"));
    EXPECT_EQ(RunWith({QStringLiteral("settings"), QStringLiteral("dump"),
                       dir.filePath(QStringLiteral("missing.db"))})
                  .code,
              kExitFailure);
    // The parent folders do not exist and the command must not report success for them.
    EXPECT_EQ(RunWith({QStringLiteral("settings"), QStringLiteral("defaults"),
                       dir.filePath(QStringLiteral("no/such/folder.db"))})
                  .code,
              kExitFailure);
    EXPECT_EQ(RunWith({QStringLiteral("settings")}).code, kExitUsage);
    EXPECT_EQ(RunWith({QStringLiteral("settings"), QStringLiteral("dump")}).code, kExitUsage);
    EXPECT_EQ(RunWith({QStringLiteral("settings"), QStringLiteral("reset"), file}).code,
              kExitUsage);
}

// The built tool over an existing settings file on a disk with room for none, or for only part,
// of the new one: it exits with the error and the old file stays as it was.
TEST(SettingsCommand, DefaultsOnAFullDiskFailAndKeepTheOldFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QNOXSettings.db"));
    // Longer than the larger limit of 4096 bytes, so an old file cut short or partly overwritten
    // would show in the comparison.
    const QByteArray old(4690, 'o');
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        QProcess tool;
        // The modifier runs in the child between fork and exec, so the limit binds the tool and
        // not this test.
        tool.setChildProcessModifier([room] {
            // Exceeding the limit raises SIGXFSZ, which by default ends the process. An ignored
            // signal stays ignored across exec, so the write fails with an error instead and the
            // tool can exit normally.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            // Read the current limits first: only the soft limit is changed, and setrlimit refuses
            // a soft limit above the hard one, which would otherwise be 0 here.
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = room;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        tool.start(QStringLiteral(ORBIPIX_TOOL_PATH),
                   {QStringLiteral("settings"), QStringLiteral("defaults"), file});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), kExitFailure);
        EXPECT_FALSE(tool.readAllStandardError().isEmpty());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        f.close();
        // Only the old file may remain; hidden files are counted so that a leftover temporary file
        // is noticed too.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

} // namespace
} // namespace orbipix::tool
