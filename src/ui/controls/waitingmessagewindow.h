// A one-line please-wait window ("Processing ...") shown around short work. It stays on top and
// is centred on monitor `MonitorIndex`, or on its owner's (else the primary) monitor when that
// index names no monitor. RunWithWaitingWindow shows it while work runs on a worker, so the
// window keeps answering. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>

#include "ui/controls/backgroundjob.h"

class QLabel;

namespace orbipix {

class TWaitingMessageWindow : public QDialog {
    Q_OBJECT
public:
    explicit TWaitingMessageWindow(QWidget* owner = nullptr);

    QLabel* MessageLabel;
    int32_t MonitorIndex = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend void RunWithWaitingWindow(QWidget*, const QString&, TBackgroundJob&,
                                     TBackgroundJob::TWork, std::function<void(bool)>);
    bool closable_ = true;
};

// Shows a waiting window with the message, runs work on the job's worker and closes the window
// when the work has returned; then finished(cancelled) runs on the user-interface thread.
void RunWithWaitingWindow(QWidget* owner, const QString& message, TBackgroundJob& job,
                          TBackgroundJob::TWork work, std::function<void(bool)> finished);

} // namespace orbipix
