// A message with attached files handed to the user's mail program through xdg-email: subject,
// body, recipients ("CC:" and "BCC:" lines for copies) and attachments, each an argv entry of its
// own (never a shell). The program's name can be replaced, so tests use a recording stand-in.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace orbipix {

struct TMailMessage {
    QString Subject;
    QString Body;
    // One a line; a line starting "CC:" or "BCC:" (any case) is a copy or blind copy.
    QStringList Recipients;
    // Full paths.
    QStringList Attachments;
};

// The arguments of the xdg-email call; empty with error set when a recipient could be read as an
// option (it starts with "-") or an attachment is not an absolute path.
QStringList MailArguments(const TMailMessage& message, QString* error);

// The exit code's meaning for the user.
QString MailErrorText(int code);

struct TMailResult {
    bool Ok = false;
    int Code = 0; // the program's exit code; -1 when it could not be run
    QString Message;
};

// Runs the mail program (found on PATH; 60 s at most) and waits for it to hand the message over:
// on a worker, since that takes as long as the mail program wants. Once stopped answers true the
// program is ended and the send counts as failed.
TMailResult SendMail(const TMailMessage& message,
                     const QString& program = QStringLiteral("xdg-email"),
                     const std::function<bool()>& stopped = {});

} // namespace orbipix
