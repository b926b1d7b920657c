/*
 * Builds a modal box on the stack, runs it and returns the typed text. The child widgets belong to
 * the box and go with it on return.
 */
#include "viewer/archive/passwordquery.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orbipix {

std::optional<QByteArray> PasswordQuery(QWidget* owner, const QString& caption,
                                        const QString& prompt) {
    QDialog box(owner);
    box.setObjectName(QStringLiteral("PasswordQuery"));
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(prompt, &box);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* edit = new QLineEdit(&box);
    edit->setObjectName(QStringLiteral("PasswordEdit"));
    edit->setEchoMode(QLineEdit::Password);
    // The limit counts UTF-16 units, not bytes: 255 letters "é" come back as 510 bytes of UTF-8.
    edit->setMaxLength(255);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    // Escape and the window's close button end here too, so a caller can tell a refusal from an
    // empty password.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    QByteArray password = edit->text().toUtf8();
    // The edit's own copy is not left behind in the widget tree.
    edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
    edit->clear();
    return password;
}

} // namespace orbipix
