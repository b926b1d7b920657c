// Answers the next message box of the program's own kind by pressing the button of a caption.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "common/widgets/widemessagedialog.h"

namespace orbipix::test {

// asked, when given, counts the answers given.
inline void AnswerNextMessage(const QString& caption, int* asked = nullptr) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, caption, asked] {
        auto* box = qobject_cast<TTntMessageForm*>(QApplication::activeModalWidget());
        if (!box)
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
