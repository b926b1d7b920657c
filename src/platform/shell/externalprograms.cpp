/*
 * Splits a parameter text into an argument vector, starts programs detached, and asks the
 * desktop's file manager over D-Bus to show a file or its properties. Replaceable hooks live in
 * function-local statics, and a hook that is set takes the place of the real process or bus call.
 * Showing a file falls back from the bus call to the folder opener, and both routes end in one
 * shared report callback.
 */
#include "platform/shell/externalprograms.h"

#include <memory>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>

namespace orbipix {
namespace {

TProgramStarter& Starter() {
    static TProgramStarter starter;
    return starter;
}

TShowItemsCall& ShowItems() {
    static TShowItemsCall call;
    return call;
}

TShowItemsCall& ShowProperties() {
    static TShowItemsCall call;
    return call;
}

// Splits at blanks outside quotes. inWord is kept apart from the word's text so that an empty pair
// of quotes still yields an empty argument: a "b c"d "" gives three words, a, then b cd, then an
// empty one. A quote left open runs to the end of the text, and a backslash is an ordinary
// character.
QStringList SplitWords(const QString& text) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : text) {
        // Only the quote character that opened the group closes it, so "it's" keeps its
        // apostrophe.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// Sends the call without waiting for its answer: a file manager that is slow to start, or
// hangs, must not hold the window's thread. False when there is no session bus to send it on.
bool SendFileManagerCall(const QString& method, const QStringList& uris) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    // The watcher deletes itself once the reply or the five second timeout arrives. The reply is
    // not examined, so true means only that the call was sent, not that a file manager acted on
    // it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    return true;
}

} // namespace

QStringList ExternalProgramArguments(const QString& parameterText, const QString& filePath) {
    static const QString kFileName = QStringLiteral("(filename)");
    const QString text = parameterText.trimmed();
    if (text.isEmpty() || text == kFileName)
        return {filePath};
    // Without an exact "(filename)" no placeholder is replaced at all: "-o (filepath)" on /a/b.txt
    // gives /a/b.txt, -o and the literal (filepath).
    if (!text.contains(kFileName, Qt::CaseSensitive))
        return QStringList{filePath} + SplitWords(text);
    const QFileInfo info(filePath);
    QString folder = info.path();
    // A file in the root folder already has "/" as its path, so the slash must not be doubled; a
    // bare file name gives "./".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QStringList words = SplitWords(text);
    // With /d/a.tar.gz, the word --out=(filepath)(filebodyWithoutExt).png becomes
    // --out=/d/a.tar.png, since completeBaseName drops only the last extension.
    for (QString& w : words) {
        // One pass over the word, so that a replaced path holding a placeholder's text stays.
        QString out;
        int i = 0;
        while (i < w.size()) {
            const struct {
                const char* name;
                QString value;
            } marks[] = {{"(filename)", filePath},
                         {"(filepath)", folder},
                         {"(filebodyWithExt)", info.fileName()},
                         {"(filebodyWithoutExt)", info.completeBaseName()}};
            bool replaced = false;
            for (const auto& m : marks) {
                const QString name = QString::fromLatin1(m.name);
                // Each name ends with its own bracket, so none is the start of another and their
                // order in the table does not matter.
                if (QStringView(w).mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    out += m.value;
                    i += int(name.size());
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out += w[i++];
        }
        w = out;
    }
    return words;
}

bool StartProgram(const QString& program, const QStringList& arguments) {
    // An installed starter sees every request, even one with an empty program name; the check
    // below guards only the real start.
    if (Starter())
        return Starter()(program, arguments);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

TProgramStarter SetProgramStarter(TProgramStarter starter) {
    // A moved-from std::function has no specified content, so the assignment that follows is what
    // settles the new state, including the empty one.
    TProgramStarter old = std::move(Starter());
    Starter() = std::move(starter);
    return old;
}

TShowItemsCall SetShowItemsCall(TShowItemsCall call) {
    TShowItemsCall old = std::move(ShowItems());
    ShowItems() = std::move(call);
    return old;
}

QString& FolderOpenerProgram() {
    static QString program = QStringLiteral("xdg-open");
    return program;
}

namespace {

// Opens the folder with the opener program and reports, when it ends, whether it worked.
void OpenFolderAsync(const QString& folder, QObject* context,
                     const std::shared_ptr<std::function<void(bool)>>& report) {
    // With a starter installed the report is made before this function returns, and no process is
    // watched.
    if (Starter()) {
        (*report)(Starter()(FolderOpenerProgram(), {folder}));
        return;
    }
    auto* process = new QProcess(context);
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         (*report)(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         // A crash is also followed by finished, which reports it; only a failed
                         // start never gets that signal. Reporting other errors here would give
                         // the result too early.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         (*report)(false);
                     });
    // Started only after both connections are made, so that an immediate failure is not missed.
    process->start(FolderOpenerProgram(), {folder});
}

} // namespace

// A folder goes straight to the opener, a missing path reports false, and a file goes to the hook
// or else the bus. A missing path or a hook can make done run before this function returns, so
// callers must be ready for that. With a null context done is never called.
void ShowInFileManagerAsync(const QString& path, QObject* context, std::function<void(bool)> done) {
    // Called once at most, and only while the context lives.
    QPointer<QObject> alive(context);
    // Shared rather than copied: several lambdas hold it, and a copy of the function for each
    // would carry its own done and could call it again.
    auto report = std::make_shared<std::function<void(bool)>>(
        [alive, done = std::move(done)](bool shown) mutable {
            if (alive && done) {
                // Taken out and emptied before the call, so a report made while done is running
                // finds nothing left to call.
                auto call = std::move(done);
                done = nullptr;
                call(shown);
            }
        });
    const QFileInfo info(path);
    if (info.isDir()) {
        OpenFolderAsync(info.absoluteFilePath(), context, report);
        return;
    }
    if (!info.exists()) {
        (*report)(false);
        return;
    }
    const QStringList uris{QUrl::fromLocalFile(info.absoluteFilePath()).toString()};
    const QString folder = info.absolutePath();
    if (ShowItems()) {
        if (ShowItems()(uris))
            (*report)(true);
        else
            OpenFolderAsync(folder, context, report);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderAsync(folder, context, report);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // A file manager that hangs is given up after a while; the folder's opener is tried then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), context);
    // The watcher is a child of context, so when context is destroyed a pending reply is dropped
    // with it and the opener is not started.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, context, report] {
                         watcher->deleteLater();
                         // A timeout counts as an error too, so a silent file manager leads to the
                         // opener after five seconds.
                         if (!watcher->isError())
                             (*report)(true);
                         else
                             OpenFolderAsync(folder, context, report);
                     });
}

TShowItemsCall SetShowPropertiesCall(TShowItemsCall call) {
    TShowItemsCall old = std::move(ShowProperties());
    ShowProperties() = std::move(call);
    return old;
}

bool ShowItemProperties(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The path is made absolute because the file manager is another process and does not share
    // this one's working folder.
    const QStringList uris{QUrl::fromLocalFile(info.absoluteFilePath()).toString()};
    return ShowProperties() ? ShowProperties()(uris)
                            : SendFileManagerCall(QStringLiteral("ShowItemProperties"), uris);
}

} // namespace orbipix
