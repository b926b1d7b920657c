// Runs a desktop program (the mail program, the desktop's settings tools) from a worker and
// waits for it. Started by posix_spawn: the child execs at once and runs none of our code before
// it. QProcess's start runs the child on the caller's stack, through the same hooks as the caller,
// until it execs, which a race-checking build cannot tell from the caller's own work.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orbipix {

struct TChildRun {
    bool Started = false;  // false: the program could not be started
    bool TimedOut = false; // ended by the time limit
    bool Stopped = false;  // ended because stopped() said so
    int32_t Code = -1;     // the exit code; -1 unless it exited on its own
};

// Runs program (a full path) with its standard input empty and standard error dropped; its
// standard output goes to output when given. The program is killed when it runs longer than
// timeoutMs or once stopped() returns true (asked every 50 ms).
TChildRun RunChildProgram(const QString& program, const QStringList& arguments, QByteArray* output,
                          int32_t timeoutMs, const std::function<bool()>& stopped = {});

} // namespace orbipix
