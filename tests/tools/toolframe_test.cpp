/*
 * Checks the tool's command-line frame at three levels: whole commands run in the test's process
 * through RunWith, the argument helpers called directly, and the built program started as a child.
 * The in-process runs share the global worker count with the test, which reads it after each run.
 * The child runs confirm that the exit code and usage text also come out of a real process.
 */
#include <QProcess>

#include <gtest/gtest.h>

#include "imaging/processing/ieprocstate.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

TEST(ToolFrame, UsageErrorsExitWithTwo) {
    const ToolRun bare = RunWith({});
    EXPECT_EQ(bare.code, kExitUsage);
    EXPECT_TRUE(bare.out.startsWith(QStringLiteral("usage: orbipix-tool")));

    const ToolRun unknown = RunWith({QStringLiteral("frobnicate")});
    EXPECT_EQ(unknown.code, kExitUsage);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("unknown command \"frobnicate\"")));

    // In turn: the value is missing, is zero, is not a number.
    EXPECT_EQ(RunWith({QStringLiteral("--workers")}).code, kExitUsage);
    EXPECT_EQ(RunWith({QStringLiteral("--workers"), QStringLiteral("0")}).code, kExitUsage);
    EXPECT_EQ(RunWith({QStringLiteral("--workers"), QStringLiteral("two")}).code, kExitUsage);
}

TEST(ToolFrame, WorkersOptionSetsTheWorkerCountForTheRun) {
    RunWith({QStringLiteral("--workers"), QStringLiteral("7")});
    EXPECT_EQ(IEWorkerCount, 7);
    // Runs after the 7 above on purpose: a run without the option must not inherit the previous
    // run's count.
    RunWith({});
    EXPECT_EQ(IEWorkerCount, IEStartupWorkerCount()) << "default: the program's own rule";
}

TEST(ToolFrame, ContextTakesOptionsAndChecksArguments) {
    QString sink;
    QTextStream out(&sink), err(&sink);
    TToolContext context{
        {QStringLiteral("a"), QStringLiteral("--index"), QStringLiteral("3"), QStringLiteral("b")},
        out,
        err};
    // Taking the option removes its name and value, so four arguments become "a" and "b", and
    // index 1 is then "b".
    EXPECT_EQ(context.TakeOption(QStringLiteral("--index")), QStringLiteral("3"));
    EXPECT_EQ(context.TakeOption(QStringLiteral("--other"), QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_NO_THROW(context.ExpectArgs(2));
    EXPECT_EQ(context.Arg(1), QStringLiteral("b"));
    EXPECT_THROW(context.Arg(2), TUsageError);
    EXPECT_THROW(ParseInteger(QStringLiteral("12x"), QStringLiteral("N"), 0, 100), TUsageError);
    EXPECT_EQ(ParseInteger(QStringLiteral("12"), QStringLiteral("N"), 0, 100), 12);
}

TEST(ToolFrame, TheBuiltProgramAnswersWithItsExitCodes) {
    QProcess tool;
    tool.start(QStringLiteral(ORBIPIX_TOOL_PATH), {});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), kExitUsage);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("usage: orbipix-tool"));
    // The same QProcess can start again only because the first run has finished.
    tool.start(QStringLiteral(ORBIPIX_TOOL_PATH), {QStringLiteral("nothing-like-this")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), kExitUsage);
}

} // namespace
} // namespace orbipix::tool
