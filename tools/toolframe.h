// The frame of orbipix-tool: argument handling, the command table and the exit codes.
// Exit 0 on success; 1 when the program's code reports a failure (its text on standard error);
// 2 for a usage error.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace orbipix::tool {

enum TToolExit { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Thrown by a command: a usage error (exit 2) or a failure of the program's code (exit 1).
struct TUsageError {
    QString text;
};
struct TToolFailure {
    QString text;
};

// What a command gets: its positional arguments (options already taken out by the command itself
// through TakeOption) and the two output streams.
struct TToolContext {
    QStringList args;
    QTextStream& out;
    QTextStream& err;

    // Removes "--name VALUE" from args and returns VALUE, or `fallback` when absent.
    QString TakeOption(const QString& name, const QString& fallback = QString());
    // Removes every "--name" from args; true when there was one.
    bool TakeFlag(const QString& name);
    // The positional argument `index`; a usage error when missing.
    QString Arg(int index) const;
    // Usage error unless exactly `count` positional arguments are left.
    void ExpectArgs(int count) const;
};

// Parses a decimal integer in [low, high]; a usage error naming `what` otherwise.
int64_t ParseInteger(const QString& text, const QString& what, int64_t low, int64_t high);

using TToolRun = int (*)(TToolContext& context);

struct TToolCommand {
    const char* name;
    const char* usage; // the arguments, as the usage line shows them
    TToolRun run;      // nullptr for a command whose code needs Qt GUI (see SetGuiCommandRuns)
};

// Gives the run calls of the commands whose code needs Qt GUI (toolcommands_gui.cpp, linked into
// every program but the plain orbipix-tool, which runs orbipix-tool-gui for them instead).
void SetGuiCommandRuns(TToolRun (*find)(const QString& name));

// Every command of the tool, in the order the usage lists them.
const QList<TToolCommand>& ToolCommands();

// Runs the tool on `arguments` (without the program name); returns the exit code.
// "--workers N" anywhere sets IEWorkerCount for the run (default: the program's start-up rule).
int RunTool(QStringList arguments, QTextStream& out, QTextStream& err);

} // namespace orbipix::tool
