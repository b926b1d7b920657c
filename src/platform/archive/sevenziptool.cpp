/*
 * Lists and extracts archive members by running an external 7-Zip program as a child process and
 * turning its output and exit state into a TArchiveStatus. SevenZipList and SevenZipRead each
 * build a command line and hand it to Run, which passes the password on standard input, caps the
 * output and enforces a time limit. Both then test the result in the same order: not started,
 * overflow, timeout, wrong password, exit code. The lookup of the program is the one state kept
 * between calls.
 */
#include "platform/archive/sevenziptool.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace orbipix::archive {

namespace {

// What one run of the program gave.
struct TToolRun {
    // False when no program was found or it did not start within 30 seconds; the other fields then
    // keep their defaults.
    bool started = false;
    bool overflow = false; // its output went beyond the cap and it was stopped
    bool timedOut = false;
    // Stays -1 for a run that was stopped or crashed, so a test for non-zero catches those too.
    int exitCode = -1;
    QByteArray out;
    QByteArray err; // the first 64 KB, for its messages
};

// Runs the program with the password as the one line of its standard input; its output is
// gathered up to cap bytes.
TToolRun Run(const QStringList& arguments, const QByteArray& password, int64_t cap,
             int64_t seconds) {
    TToolRun run;
    const QString program = SevenZipProgram();
    if (program.isEmpty())
        return run;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted(30000))
        return run;
    run.started = true;
    // A line ends the password: what follows a line break would never reach the program.
    QByteArray line =
        password.left(password.indexOf('\n') < 0 ? password.size() : password.indexOf('\n'));
    line.append('\n');
    p.write(line);
    line.fill('\0');
    // Ends the program's input after the one line, so a further question meets end of file instead
    // of waiting.
    p.closeWriteChannel();
    // The limit counts from here; the wait for the start has its own 30 seconds.
    const QDeadlineTimer deadline{std::chrono::seconds{seconds}};
    constexpr qsizetype kErrKept = 64 * 1024;
    const auto drain = [&] {
        run.out += p.readAllStandardOutput();
        // Standard error is emptied on every pass, even once enough of it is kept, so the unread
        // rest does not pile up in the process object.
        const QByteArray e = p.readAllStandardError();
        if (run.err.size() < kErrKept)
            run.err += e.left(kErrKept - run.err.size());
        if (int64_t(run.out.size()) > cap) {
            run.overflow = true;
            run.out.clear();
        }
    };
    while (p.state() != QProcess::NotRunning) {
        // Woken by output, by the end of the program, or at the latest each second to look at
        // the time limit.
        p.waitForReadyRead(int(std::clamp<int64_t>(deadline.remainingTime(), 1, 1000)));
        drain();
        if (run.overflow || deadline.hasExpired()) {
            // Overflow wins when both limits are hit in the same pass, so at most one of the two
            // flags is set.
            run.timedOut = !run.overflow;
            p.kill();
            p.waitForFinished(-1);
            return run;
        }
    }
    // Output that arrived together with the program's end is still unread here, and it can still
    // go over the cap.
    drain();
    if (run.overflow)
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

bool SaysWrongPassword(const TToolRun& run) {
    return run.err.contains("Wrong password") || run.out.contains("Wrong password");
}

// The switches of every run: no progress lines, names in UTF-8, yes to any question but the
// password.
QStringList Common() {
    return {QStringLiteral("-bd"), QStringLiteral("-sccUTF-8"), QStringLiteral("-y")};
}

} // namespace

QString SevenZipProgram() {
    // Looked up once per process; an empty result is kept as well, so a program installed later is
    // not noticed until a restart.
    static const QString program = [] {
        for (const char* name : {"7zz", "7z"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!path.isEmpty())
                return path;
        }
        return QString();
    }();
    return program;
}

bool IsSevenZipSignature(const QByteArray& head) {
    return head.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6));
}

TArchiveStatus SevenZipList(const QString& archivePath, const QByteArray& password,
                            const TArchiveLimits& limits, std::vector<TArchiveMember>& members) {
    members.clear();
    // A line of a few dozen bytes per property, ten properties an entry, and the names.
    const int64_t cap = int64_t(limits.MaxEntries) * 1024 + limits.MaxNameChars * 4;
    QStringList args = {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba")};
    // The double dash ends the switches, so an archive path that starts with a dash is not taken
    // for one.
    args << Common() << QStringLiteral("--") << archivePath;
    const TToolRun run = Run(args, password, cap, limits.MaxToolSeconds);
    if (!run.started)
        return TArchiveStatus::EncryptionUnsupported;
    if (run.overflow)
        return TArchiveStatus::TooManyEntries;
    if (run.timedOut)
        return TArchiveStatus::ReadError;
    // Comes before the exit code, which would otherwise turn a refused password into Damaged.
    if (SaysWrongPassword(run))
        return TArchiveStatus::WrongPassword;
    if (run.exitCode != 0)
        return TArchiveStatus::Damaged;
    int64_t nameChars = 0;
    int32_t index = 0;
    TArchiveMember m;
    bool inEntry = false, folder = false;
    TArchiveStatus refused = TArchiveStatus::Ok;
    // Closes the entry being gathered and either stores it or sets refused. It clears inEntry
    // first, so calling it again before the next Path line does nothing.
    const auto finish = [&] {
        if (!inEntry)
            return;
        inEntry = false;
        // Folders and nameless entries use up a number too: a folder followed by a file gives the
        // file index 1. They also count towards MaxEntries.
        const int32_t at = index++;
        if (index > limits.MaxEntries) {
            refused = TArchiveStatus::TooManyEntries;
            return;
        }
        if (folder || m.Path.isEmpty())
            return;
        nameChars += m.Path.size();
        if (m.Path.size() > limits.MaxPathChars || nameChars > limits.MaxNameChars) {
            refused = TArchiveStatus::NameTooLong;
            return;
        }
        // With MaxPathDepth 3, a/b/c has two separators and passes, while a/b/c/d has three and is
        // refused.
        if (m.Path.count(QLatin1Char('/')) + m.Path.count(QLatin1Char('\\')) >=
            limits.MaxPathDepth) {
            refused = TArchiveStatus::PathTooDeep;
            return;
        }
        m.Index = at;
        m.Climbs = PathClimbs(m.Path);
        members.push_back(m);
    };
    for (const QByteArray& raw : run.out.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        // Only the first separator splits the line, so "Path = a = b" yields the name "a = b".
        const qsizetype eq = line.indexOf(" = ");
        if (eq < 0) {
            finish();
            if (refused != TArchiveStatus::Ok)
                break;
            continue;
        }
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 3);
        if (key == "Path") {
            finish();
            if (refused != TArchiveStatus::Ok)
                break;
            // Reset so that a property this entry lacks is not inherited from the one before.
            m = {};
            m.Path = QString::fromUtf8(value);
            folder = false;
            inEntry = true;
        } else if (key == "Size") {
            bool ok = false;
            const qlonglong size = value.toLongLong(&ok);
            m.Size = ok ? size : -1;
        } else if (key == "Folder") {
            // Either Folder or Attributes can mark a folder, and neither can unmark what the other
            // set.
            folder = folder || value == "+";
        } else if (key == "Attributes") {
            folder = folder || value.startsWith('D');
        } else if (key == "Encrypted") {
            m.Encrypted = value == "+";
        }
    }
    // Stores the last entry when no blank line follows it.
    finish();
    if (refused != TArchiveStatus::Ok) {
        members.clear();
        return refused;
    }
    return TArchiveStatus::Ok;
}

TArchiveStatus SevenZipRead(const QString& archivePath, const QString& memberPath,
                            const QByteArray& password, int64_t declared, int64_t cap,
                            TArchiveStatus beyondCap, const TArchiveLimits& limits,
                            QByteArray& bytes) {
    bytes.clear();
    QStringList args = {QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-spd")};
    args << Common() << QStringLiteral("--") << archivePath << memberPath;
    // More than the listing said is damage, found as soon as it shows.
    const int64_t most = declared >= 0 ? std::min(declared, cap) : cap;
    TToolRun run = Run(args, password, most, limits.MaxToolSeconds);
    if (!run.started)
        return TArchiveStatus::EncryptionUnsupported;
    if (run.overflow)
        return declared >= 0 && declared <= cap ? TArchiveStatus::Damaged : beyondCap;
    if (run.timedOut)
        return TArchiveStatus::ReadError;
    if (SaysWrongPassword(run))
        return TArchiveStatus::WrongPassword;
    // Too little output is damage as well, even when the program reports success.
    if (run.exitCode != 0 || (declared >= 0 && run.out.size() != declared))
        return TArchiveStatus::Damaged;
    bytes = std::move(run.out);
    return TArchiveStatus::Ok;
}

} // namespace orbipix::archive
