/*
 * Runs one command of the tool and turns its outcome into an exit code. RunTool takes out
 * --workers, looks the next argument up in ToolCommands and calls its run function with a
 * TToolContext, whose methods take the arguments apart. Bad usage and failures travel as
 * exceptions to RunTool, which prints them.
 */
#include "toolframe.h"

#include <atomic>

#include "common/exceptions.h"
#include "imaging/processing/ieprocstate.h"

namespace orbipix::tool {

// Removes the name and its value, so options have to be taken before Arg or ExpectArgs count
// positions: "a --index 3 b" gives 3 and leaves "a b". Only the first occurrence is taken.
QString TToolContext::TakeOption(const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return fallback;
    if (at + 1 >= args.size())
        throw TUsageError{name + QStringLiteral(" needs a value")};
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool TToolContext::TakeFlag(const QString& name) {
    return args.removeAll(name) > 0;
}

QString TToolContext::Arg(int index) const {
    if (index < 0 || index >= args.size())
        throw TUsageError{QStringLiteral("missing argument")};
    return args.at(index);
}

void TToolContext::ExpectArgs(int count) const {
    if (args.size() != count)
        throw TUsageError{
            QStringLiteral("expected %1 arguments, got %2").arg(count).arg(args.size())};
}

int64_t ParseInteger(const QString& text, const QString& what, int64_t low, int64_t high) {
    bool ok = false;
    // Base 10 refuses "0x10" and reads "010" as ten; a number too large for 64 bits clears ok.
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < low || value > high)
        throw TUsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                              .arg(what)
                              .arg(low)
                              .arg(high)
                              .arg(text)};
    return value;
}

namespace {

// Initialized as a constant, before code that runs at program start, so SetGuiCommandRuns may be
// called from another file's initializer.
std::atomic<TToolRun (*)(const QString&)> guiCommandRuns{nullptr};

void PrintUsage(QTextStream& out) {
    out << "usage: orbipix-tool [--workers N] COMMAND ARGUMENTS...\n";
    if (ToolCommands().isEmpty())
        out << "no commands yet\n";
    else
        out << "commands:\n";
    for (const TToolCommand& command : ToolCommands())
        out << "  " << command.name << ' ' << command.usage << '\n';
}

} // namespace

void SetGuiCommandRuns(TToolRun (*find)(const QString& name)) {
    guiCommandRuns.store(find);
}

int RunTool(QStringList arguments, QTextStream& out, QTextStream& err) {
    // Set first, so that --workers can override it.
    IEWorkerCount = IEStartupWorkerCount();
    try {
        const qsizetype workers = arguments.indexOf(QStringLiteral("--workers"));
        if (workers >= 0) {
            if (workers + 1 >= arguments.size())
                throw TUsageError{QStringLiteral("--workers needs a value")};
            IEWorkerCount = int32_t(
                ParseInteger(arguments.at(workers + 1), QStringLiteral("--workers"), 1, 64));
            // Removed before the command name is taken, so the option may stand anywhere:
            // "--workers 4 info x" leaves "info x".
            arguments.remove(workers, 2);
        }
        if (arguments.isEmpty()) {
            PrintUsage(out);
            return kExitUsage;
        }
        const QString name = arguments.takeFirst();
        for (const TToolCommand& command : ToolCommands()) {
            if (name == QLatin1String(command.name)) {
                TToolRun run = command.run;
                // A null run marks a GUI command; its function comes from the installed finder,
                // and without one the command fails.
                if (run == nullptr) {
                    const auto find = guiCommandRuns.load();
                    run = find != nullptr ? find(name) : nullptr;
                }
                if (run == nullptr)
                    throw TToolFailure{
                        QStringLiteral("\"%1\" runs in orbipix-tool-gui only").arg(name)};
                TToolContext context{arguments, out, err};
                const int code = run(context);
                out.flush();
                return code;
            }
        }
        throw TUsageError{QStringLiteral("unknown command \"%1\"").arg(name)};
    } catch (const TUsageError& e) {
        // Flushed first, so that the command's output comes before the message where both streams
        // share a terminal.
        out.flush();
        err << "orbipix-tool: " << e.text << '\n';
        PrintUsage(err);
        return kExitUsage;
    } catch (const TToolFailure& e) {
        out.flush();
        err << e.text << '\n';
        return kExitFailure;
    } catch (const Exception& e) {
        out.flush();
        err << e.Message() << '\n';
        return kExitFailure;
    } catch (const std::exception& e) {
        out.flush();
        err << e.what() << '\n';
        return kExitFailure;
    }
}

} // namespace orbipix::tool
