#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/settingsfile.h"
#include "toolframe.h"

namespace orbipix::tool {
namespace {

struct ToolRun {
    int code;
    QString out;
    QString err;
};

ToolRun RunSettingsTool(const QStringList& arguments) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = RunTool(arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return ToolRun{code, out, err};
}

TEST(SettingsCommand, DefaultsAndDump) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QNOXSettings.db"));
    const ToolRun defaults =
        RunSettingsTool({QStringLiteral("settings"), QStringLiteral("defaults"), file});
    EXPECT_EQ(defaults.code, kExitSuccess) << defaults.err.toStdString();
    EXPECT_TRUE(defaults.out.isEmpty());
    const auto fresh = ReadSettingsFile(file, CurrentSettingsEnvironment());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, TProgramSettings(CurrentSettingsEnvironment()));

    const ToolRun dump =
        RunSettingsTool({QStringLiteral("settings"), QStringLiteral("dump"), file});
    EXPECT_EQ(dump.code, kExitSuccess);
    const QStringList lines = dump.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    bad.write("TPF1");
    bad.close();
    const ToolRun rejected =
        RunSettingsTool({QStringLiteral("settings"), QStringLiteral("dump"), file});
    EXPECT_EQ(rejected.code, kExitFailure);
    EXPECT_EQ(rejected.err, QStringLiteral("Invalid stream format\n"));
    EXPECT_EQ(RunSettingsTool({QStringLiteral("settings"), QStringLiteral("dump"),
                               dir.filePath(QStringLiteral("missing.db"))})
                  .code,
              kExitFailure);
    EXPECT_EQ(RunSettingsTool({QStringLiteral("settings"), QStringLiteral("defaults"),
                               dir.filePath(QStringLiteral("no/such/folder.db"))})
                  .code,
              kExitFailure);
    EXPECT_EQ(RunSettingsTool({QStringLiteral("settings")}).code, kExitUsage);
    EXPECT_EQ(RunSettingsTool({QStringLiteral("settings"), QStringLiteral("dump")}).code,
              kExitUsage);
    EXPECT_EQ(RunSettingsTool({QStringLiteral("settings"), QStringLiteral("reset"), file}).code,
              kExitUsage);
}

} // namespace
} // namespace orbipix::tool
