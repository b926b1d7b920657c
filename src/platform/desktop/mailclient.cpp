/*
 * Builds the argument list for the mail program, runs it and turns its exit into a result with a
 * text for the user. SendMail drives this: MailArguments checks and orders the message's parts,
 * RunChildProgram runs the program, and MailErrorText words a failing code. A message that
 * MailArguments refuses never reaches the program.
 */
#include "platform/desktop/mailclient.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/desktop/childprogram.h"

namespace orbipix {

QStringList MailArguments(const TMailMessage& message, QString* error) {
    // This first entry means an accepted message never gives an empty list, so SendMail can take
    // an empty one as a refusal.
    QStringList args{QStringLiteral("--utf8")};
    QStringList primary;
    for (const QString& line : message.Recipients) {
        QString text = line.trimmed();
        QString option;
        if (text.startsWith(QLatin1String("BCC:"), Qt::CaseInsensitive)) {
            option = QStringLiteral("--bcc");
            text = text.mid(4).trimmed();
        } else if (text.startsWith(QLatin1String("CC:"), Qt::CaseInsensitive)) {
            option = QStringLiteral("--cc");
            text = text.mid(3).trimmed();
        }
        // Blank lines and a bare "CC:" are skipped without an error.
        if (text.isEmpty())
            continue;
        // Tested after the prefix is gone, so "CC: --attach" is refused just as "--attach" is.
        if (text.startsWith(QLatin1Char('-'))) {
            if (error)
                *error = QStringLiteral("The recipient \"%1\" is not a mail address.").arg(text);
            return {};
        }
        if (option.isEmpty())
            primary << text;
        else
            args << option << text;
    }
    if (!message.Subject.isEmpty())
        args << QStringLiteral("--subject") << message.Subject;
    if (!message.Body.isEmpty())
        args << QStringLiteral("--body") << message.Body;
    for (const QString& file : message.Attachments) {
        if (!QDir::isAbsolutePath(file)) {
            if (error)
                *error = QStringLiteral("The attachment \"%1\" is not a full path.").arg(file);
            return {};
        }
        args << QStringLiteral("--attach") << file;
    }
    // Plain recipients are held back to here so that they follow the options, whatever order the
    // lines came in.
    args << primary;
    return args;
}

// Code -1 comes from SendMail rather than from an exit status; codes without a case get the
// general text.
QString MailErrorText(int code) {
    switch (code) {
    case -1:
        return QStringLiteral("No mail program could be started");
    case 1:
        return QStringLiteral("The mail program did not understand the request");
    case 2:
        return QStringLiteral("The attachment was not found");
    case 3:
        return QStringLiteral("No mail program is set up");
    case 4:
        return QStringLiteral("The mail program failed");
    case 5:
        return QStringLiteral("The attachment could not be read");
    default:
        return QStringLiteral("Unknown Error");
    }
}

TMailResult SendMail(const TMailMessage& message, const QString& program,
                     const std::function<bool()>& stopped) {
    TMailResult result;
    QString error;
    const QStringList args = MailArguments(message, &error);
    if (args.isEmpty()) {
        // Code 1 is shared with the program's own refusal, but the message keeps the exact reason
        // from MailArguments.
        result.Code = 1;
        result.Message = error;
        return result;
    }
    // A program that isn't found gives an empty path, which RunChildProgram answers with Started
    // false, so the next check covers that case too.
    const QString path = QStandardPaths::findExecutable(program);
    // Looked at between short waits, so that a caller going away is not held for a minute.
    const TChildRun run = RunChildProgram(path, args, nullptr, 60000, stopped);
    if (!run.Started) {
        result.Code = -1;
        result.Message = MailErrorText(-1);
        return result;
    }
    // The program did start here, so these cases get their own texts instead of the one for -1.
    if (run.Stopped || run.TimedOut) {
        result.Code = -1;
        result.Message = run.Stopped ? QStringLiteral("The mail program was left")
                                     : QStringLiteral("The mail program did not answer");
        return result;
    }
    result.Code = run.Code;
    result.Ok = result.Code == 0;
    if (!result.Ok)
        result.Message = MailErrorText(result.Code);
    return result;
}

} // namespace orbipix
