// Answers the modal boxes of a test as they come up: a message box is closed and its texts kept;
// the archive password box gets the password typed into it, or is cancelled when there is none.
#pragma once

#include <optional>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace orbipix::test {

class TModalAnswerer {
public:
    explicit TModalAnswerer(std::optional<QString> password = std::nullopt)
        : password_(std::move(password)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            if (box->objectName() == QLatin1String("PasswordQuery")) {
                ++prompts;
                auto* edit = box->findChild<QLineEdit*>(QStringLiteral("PasswordEdit"));
                if (password_ && edit) {
                    QTest::keyClicks(edit, *password_);
                    QTest::keyClick(edit, Qt::Key_Return);
                } else {
                    QTest::keyClick(box, Qt::Key_Escape);
                }
                return;
            }
            QString text;
            for (const QLabel* label : box->findChildren<QLabel*>())
                text += label->text() + QLatin1Char('\n');
            texts << text;
            box->close();
        });
        timer_.start(20);
    }
    QStringList texts;
    int prompts = 0;

private:
    std::optional<QString> password_;
    QTimer timer_;
};

} // namespace orbipix::test
