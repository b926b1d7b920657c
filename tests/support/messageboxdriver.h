// Answers the next message box (a modal dialog other than a file dialog) by pressing the button of
// a caption.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

namespace orbipix::test {

// asked, when given, counts the answers given.
inline void AnswerNextMessage(const QString& caption, int* asked = nullptr) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, caption, asked] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || qobject_cast<QFileDialog*>(box))
            return;
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text().remove(QLatin1Char('&')) == caption) {
                timer->stop();
                timer->deleteLater();
                if (asked)
                    ++*asked;
                b->click();
                return;
            }
    });
    timer->start();
}

} // namespace orbipix::test
