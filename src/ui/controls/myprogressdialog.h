// A small progress window built in code: a text, a painted bar and a Cancel button. It shows
// while work goes on and closes itself when `Value` reaches `MaxValue`; any other way of closing
// it (Cancel, Esc, the window's close button) raises `OnCancel` once, then `OnClose`.
// RunWithProgress puts work on a worker behind it, so the window never blocks the user-interface
// thread and Cancel stops the work. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "ui/controls/backgroundjob.h"
#include "ui/controls/myprogressbar.h"

namespace orbipix {

class TMyProgressDialog : public QObject {
    Q_OBJECT
public:
    explicit TMyProgressDialog(QObject* parent = nullptr);
    ~TMyProgressDialog() override;

    bool ShowCancelButton = true;
    bool ShowTitleBar = true;
    bool ShowCloseButton = true;
    QString Caption = QStringLiteral("Process");
    QString LabelCaption;
    bool ShowPercent = true;
    int32_t MinValue = 0;
    int32_t MaxValue = 100;
    // Free for the caller: the program's cancel handlers set 1 here.
    int32_t Tag = 0;

    int32_t Value() const { return value_; }
    // Moves the bar (clamped to its range) and closes the window at the maximum.
    void SetValue(int32_t value);

    // Builds and shows the window (not modal); nothing while it shows already. Without an
    // owner the window stays on top of all windows.
    void ShowDialog(bool cancelEnabled, QWidget* owner);
    bool Showing() const { return showing_; }

    std::function<void(QObject*)> OnShow;
    std::function<void(QObject*)> OnCancel;
    std::function<void(QObject*)> OnClose;

    // The parts of the window while it shows (null otherwise).
    QDialog* Window() const { return window_; }
    TMyProgressBar* Bar() const { return bar_; }
    QLabel* Label() const { return label_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void WindowClosed();

    QPointer<QDialog> window_;
    QPointer<TMyProgressBar> bar_;
    QPointer<QLabel> label_;
    QPointer<QLabel> status_;
    QPointer<QPushButton> cancel_;
    bool showing_ = false;
    int32_t value_ = 0;
};

// Shows the dialog (`Value` 0) and runs work on the job's worker. The work reports percentages
// through TBackgroundJob::ReportProgress, which move the bar; with cancellable set, the dialog's
// Cancel cancels the job. finished(cancelled) runs on the user-interface thread after the worker
// returned and the window closed. The dialog must outlive the job.
void RunWithProgress(TMyProgressDialog& dialog, TBackgroundJob& job, QWidget* owner,
                     bool cancellable, TBackgroundJob::TWork work,
                     std::function<void(bool)> finished);

} // namespace orbipix
