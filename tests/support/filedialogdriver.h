// Drives the next Qt file dialog a test opens: once it is the active modal window, an optional
// look at it, then the name typed into its name field and OK pressed (or Cancel with an empty
// name). Runs from the event loop the dialog's exec() spins.
#pragma once

#include <QtTest/QTest>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace orbipix::test {

// inspect may answer false to leave the dialog open for another round (it is asked again).
inline void DriveNextFileDialog(const QString& name,
                                std::function<bool(QFileDialog*)> inspect = {}) {
    auto timer = std::make_shared<QTimer*>(new QTimer(qApp));
    (*timer)->setInterval(20);
    QObject::connect(*timer, &QTimer::timeout, [timer, name, inspect] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (inspect && !inspect(dialog))
            return;
        (*timer)->stop();
        (*timer)->deleteLater();
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return;
        edit->setFocus();
        edit->setText(name);
        // The real key: the dialog's default button takes Return.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    (*timer)->start();
}

} // namespace orbipix::test
