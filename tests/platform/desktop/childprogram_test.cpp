// Running a desktop program from a worker: its exit code and output, an empty input, its end
// waited for rather than its output's, and the program killed when stopped or late.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/desktop/childprogram.h"

namespace orbipix {
namespace {

const QString kShell = QStringLiteral("/bin/sh");

TEST(ChildProgram, ExitCodeOutputAndEndsAreTold) {
    const struct {
        const char* name;
        QString program;
        const char* script;
        int32_t timeoutMs;
        bool stop;
        TChildRun expected;
        QByteArray output;
    } cases[] = {
        {"exit code and output",
         kShell,
         "printf 'a b'; exit 3",
         600000,
         false,
         {true, false, false, 3},
         "a b"},
        // Standard input is empty: a program reading it ends at once.
        {"empty input", kShell, "cat; printf done", 600000, false, {true, false, false, 0}, "done"},
        {"killed by a signal", kShell, "kill -9 $$", 600000, false, {true, false, false, -1}, ""},
        {"stopped", kShell, "sleep 600", 600000, true, {true, false, true, -1}, ""},
        {"late", kShell, "sleep 600", 0, false, {true, true, false, -1}, ""},
        {"missing",
         QStringLiteral("/nonexistent/orbipix-no-program"),
         "",
         600000,
         false,
         {false, false, false, -1},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        int32_t asked = 0;
        // Stopped once it has surely been started: at the second look.
        const auto stopped = [&] { return c.stop && ++asked > 1; };
        const TChildRun run =
            RunChildProgram(c.program, {QStringLiteral("-c"), QString::fromLatin1(c.script)},
                            &output, c.timeoutMs, stopped);
        EXPECT_EQ(run.Started, c.expected.Started);
        EXPECT_EQ(run.TimedOut, c.expected.TimedOut);
        EXPECT_EQ(run.Stopped, c.expected.Stopped);
        EXPECT_EQ(run.Code, c.expected.Code);
        EXPECT_EQ(output, c.output);
    }
}

// A program that leaves another running with its output still open is done when it exits.
TEST(ChildProgram, TheProgramsEndIsWaitedForNotItsOutputs) {
    QByteArray output;
    const TChildRun run =
        RunChildProgram(kShell, {QStringLiteral("-c"), QStringLiteral("sleep 600 & printf %s $!")},
                        &output, 600000);
    EXPECT_TRUE(run.Started);
    EXPECT_EQ(run.Code, 0);
    const int left = output.toInt();
    ASSERT_GT(left, 0) << output.toStdString();
    ::kill(left, SIGKILL);
}

// A broken pipe ends the program and no signal is blocked in it, though the caller ignores the
// one and blocks another.
TEST(ChildProgram, TheProgramStartsWithTheSignalsAtTheirDefaults) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    QByteArray output;
    // The program itself reads its status: a shell between would show its own mask, which it
    // blocks whole while it forks.
    const TChildRun run = RunChildProgram(QStringLiteral("/usr/bin/grep"),
                                          {QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"),
                                           QStringLiteral("/proc/self/status")},
                                          &output, 600000);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGPIPE, &saved, nullptr);
    ASSERT_EQ(run.Code, 0);
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(line.indexOf(':') + 1).trimmed().toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << line.toStdString();
        EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line.toStdString();
        EXPECT_EQ(mask & (1ull << (SIGUSR1 - 1)), 0u) << line.toStdString();
    }
    EXPECT_EQ(output.count('\n'), 2) << output.toStdString();
}

} // namespace
} // namespace orbipix
