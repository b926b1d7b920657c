// The small modal box that asks for an archive's password.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

class QWidget;

namespace orbipix {

// Shows the box (object name "PasswordQuery") with the caption and the prompt; the password
// typed (at most 255 characters, shown as stars) in UTF-8 when OK is chosen, none when the box is
// cancelled. OK on an empty field gives an empty password.
std::optional<QByteArray> PasswordQuery(QWidget* owner, const QString& caption,
                                        const QString& prompt);

} // namespace orbipix
