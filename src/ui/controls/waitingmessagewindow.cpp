/*
 * Shows a small fixed-size message window and keeps it up while a background job runs.
 * RunWithWaitingWindow marks the window as not closable, shows and paints it, then starts the job;
 * the job's completion callback lifts the mark, closes the window and calls the caller's function.
 * While the mark is set, the close and key handlers refuse to let the user dismiss the window.
 */
#include "ui/controls/waitingmessagewindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include "common/dpiscale.h"

namespace orbipix {

TWaitingMessageWindow::TWaitingMessageWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint),
      MessageLabel(new QLabel(QStringLiteral("Message"), this)) {
    setObjectName(QStringLiteral("WaitingMessageWindow"));
    setWindowTitle(QStringLiteral("Message"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setAlignment(Qt::AlignCenter);
    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPointSize(8);
    labelFont.setBold(true);
    MessageLabel->setFont(labelFont);
    QPalette pal = MessageLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    MessageLabel->setPalette(pal);
    // The label is at least 13 scaled units high, and higher when its font needs more.
    MessageLabel->setGeometry(ScaleByDPI(2), ScaleByDPI(20), ScaleByDPI(344),
                              std::max(ScaleByDPI(13), MessageLabel->sizeHint().height()));
    setFixedSize(ScaleByDPI(348), ScaleByDPI(55));
}

void TWaitingMessageWindow::showEvent(QShowEvent* event) {
    setFixedSize(ScaleByDPI(348), ScaleByDPI(55));
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    // The index is 0 by default, so the owner's monitor is used only when the caller sets a
    // negative index or one past the last screen.
    if (MonitorIndex >= 0 && MonitorIndex < screens.size())
        screen = screens.at(MonitorIndex);
    else if (parentWidget())
        screen = parentWidget()->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Subtracting the window's own centre gives its top left corner: 348 by 55 has its centre
        // at (173, 27), so an area centred on (960, 520) puts it at (787, 493).
        move(area.center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TWaitingMessageWindow::closeEvent(QCloseEvent* event) {
    // Work that cannot be cancelled keeps its window until it ends.
    if (!closable_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TWaitingMessageWindow::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Escape by rejecting the dialog, so the key must stop here.
    if (!closable_ && event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void RunWithWaitingWindow(QWidget* owner, const QString& message, TBackgroundJob& job,
                          TBackgroundJob::TWork work, std::function<void(bool)> finished) {
    // The window deletes itself on closing and may also go with its owner; the guarded pointer
    // then turns null, which the callback tests.
    QPointer<TWaitingMessageWindow> window = new TWaitingMessageWindow(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->MessageLabel->setText(message);
    window->closable_ = false;
    window->show();
    // Paints at once instead of waiting for the event loop, so the message is visible before the
    // work starts.
    window->repaint();
    const bool started =
        job.Start(std::move(work), [window, finished = std::move(finished)](bool cancelled) {
            if (window) {
                // Must come before close(), which closeEvent would otherwise ignore.
                window->closable_ = true;
                window->close();
            }
            if (finished)
                finished(cancelled);
        });
    // The job did not take the work, so the window is closed here.
    if (!started && window) {
        window->closable_ = true;
        window->close();
    }
}

} // namespace orbipix
