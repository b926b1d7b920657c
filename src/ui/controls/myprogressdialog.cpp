/*
 * Builds a progress window in code, closes it when the value reaches the maximum, and can run a
 * background job behind it. ShowDialog creates the window and keeps pointers to its parts,
 * SetValue moves the bar, and each way of closing ends in WindowClosed, which clears the pointers
 * and raises the callbacks. RunWithProgress ties a job to the dialog by borrowing its OnCancel and
 * putting it back when the job ends. MinValue and MaxValue are copied to the bar when the window
 * is built, so they must be set before ShowDialog.
 */
#include "ui/controls/myprogressdialog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "common/dpiscale.h"
#include "ui/controls/myprogressbar.h"

namespace orbipix {
namespace {

// Keeps the space bar from pressing the focused Cancel button.
class TSpaceSwallower : public QObject {
public:
    using QObject::QObject;

protected:
    // Both press and release are swallowed, because a button is pushed down by the first and
    // clicked by the second. Other keys pass through, so Esc still works.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TMyProgressDialog::TMyProgressDialog(QObject* parent) : QObject(parent) {}

TMyProgressDialog::~TMyProgressDialog() {
    if (window_) {
        // Quietly: the owner is going away.
        window_->disconnect(this);
        delete window_.data();
    }
}

void TMyProgressDialog::ShowDialog(bool cancelEnabled, QWidget* owner) {
    if (showing_)
        return;
    try {
        if (window_)
            delete window_.data();
        auto* w = new QDialog(owner);
        // The window frees itself after accept, reject or close, which is why WindowClosed drops
        // its pointers without deleting anything.
        w->setAttribute(Qt::WA_DeleteOnClose);
        Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
        if (!ShowTitleBar)
            flags = Qt::Dialog | Qt::FramelessWindowHint;
        if (!owner)
            flags |= Qt::WindowStaysOnTopHint;
        w->setWindowFlags(flags);
        w->setWindowTitle(Caption);
        w->setObjectName(QStringLiteral("MyProgressDialog"));
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(8);
        w->setFont(font);

        const QFontMetrics fm(font);
        const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // The average letter width serves as the horizontal unit, so the layout follows the font.
        // With an average of 6 pixels the window is 324 wide, the left margin 12 and the label at
        // most 294.
        const int cw = fm.horizontalAdvance(letters) / 52;
        const int ch = fm.height();
        const int clientWidth = 54 * cw;

        auto* label = new QLabel(LabelCaption, w);
        label->setObjectName(QStringLiteral("Label"));
        label->setWordWrap(false);
        const int labelLeft = 2 * cw;
        label->setGeometry(labelLeft, ch + ScaleByDPI(5),
                           std::min(49 * cw, label->sizeHint().width()), ch);
        label->setMaximumWidth(49 * cw);

        auto* bar = new TMyProgressBar(w);
        bar->setObjectName(QStringLiteral("Bar"));
        bar->SetMin(MinValue);
        bar->SetMax(MaxValue);
        bar->SetBarColor(QColor(46, 211, 49));
        if (ShowPercent)
            bar->SetProgressText(QStringLiteral("%"));
        // The range is set above, since the bar clamps the position against it. A value given
        // before the window was shown appears here.
        bar->SetPosition(value_);
        const int barTop = label->y() + label->height() + ScaleByDPI(5);
        bar->setGeometry(labelLeft, barTop, clientWidth - labelLeft - ScaleByDPI(13),
                         ScaleByDPI(18));
        const int barBottom = bar->y() + bar->height();

        int clientHeight = barBottom + ScaleByDPI(15);
        QPushButton* cancel = nullptr;
        if (ShowCancelButton) {
            cancel = new QPushButton(QStringLiteral("Cancel"), w);
            cancel->setObjectName(QStringLiteral("CancelButton"));
            // Enter in a dialog presses an auto-default button, so this keeps it from cancelling
            // the work.
            cancel->setAutoDefault(false);
            const int bw = ScaleByDPI(85), bh = ScaleByDPI(25);
            cancel->setGeometry(bar->x() + bar->width() - bw, barBottom + ScaleByDPI(15), bw, bh);
            cancel->setEnabled(cancelEnabled);
            connect(cancel, &QPushButton::clicked, w, &QDialog::reject);
            clientHeight = cancel->y() + bh + ScaleByDPI(13);
        }
        auto* status = new QLabel(w);
        status->setObjectName(QStringLiteral("StatusLabel"));
        status->setGeometry(labelLeft, barBottom + ScaleByDPI(5), 49 * cw, ch);

        // The filter goes on the children that exist now, so this has to follow the creation of
        // all the widgets. As a child of the window it is freed with it.
        auto* swallower = new TSpaceSwallower(w);
        w->installEventFilter(swallower);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(swallower);
        // Esc rejects the dialog whether or not there is a Cancel button.
        w->setFixedSize(clientWidth, clientHeight);
        connect(w, &QDialog::finished, this, [this] { WindowClosed(); });

        // The pointers and the showing flag are set before show() and OnShow, so a handler can
        // already use Window(), Bar() and SetValue.
        window_ = w;
        bar_ = bar;
        label_ = label;
        status_ = status;
        cancel_ = cancel;
        showing_ = true;
        // Centred on the screen (the owner's, else the primary one).
        QScreen* screen = owner ? owner->window()->screen() : QGuiApplication::primaryScreen();
        if (screen)
            w->move(screen->availableGeometry().center() - w->rect().center());
        w->show();
        // Painted at once, so the text is there even if the caller goes on without returning to
        // the event loop.
        label->repaint();
        if (OnShow)
            OnShow(this);
    } catch (...) {
        // A window that cannot be built leaves the work to go on without it.
    }
}

void TMyProgressDialog::SetValue(int32_t value) {
    // Stored even with no window, since ShowDialog starts the bar from it and WindowClosed
    // compares it with MaxValue.
    value_ = value;
    if (!showing_ || !bar_)
        return;
    bar_->SetPosition(value);
    // The bar's clamped position is compared, so 150 in a range of 0..100 closes the window too.
    // accept() runs WindowClosed before it returns, so bar_ and window_ are null afterwards.
    if (bar_->Position() == bar_->Max())
        window_->accept();
}

void TMyProgressDialog::WindowClosed() {
    if (!showing_)
        return;
    // The state is cleared before the callbacks, so they see Showing() as false and a second call
    // returns at the guard above.
    showing_ = false;
    window_ = nullptr;
    bar_ = nullptr;
    label_ = nullptr;
    status_ = nullptr;
    cancel_ = nullptr;
    // Every close short of the end is a cancel, raised once whichever way it came.
    if (value_ < MaxValue && OnCancel)
        OnCancel(this);
    if (OnClose)
        OnClose(this);
}

void RunWithProgress(TMyProgressDialog& dialog, TBackgroundJob& job, QWidget* owner,
                     bool cancellable, TBackgroundJob::TWork work,
                     std::function<void(bool)> finished) {
    // Kept so that the caller's own handler still runs on a cancel and can be restored at the end.
    auto previousCancel = dialog.OnCancel;
    dialog.OnCancel = [&job, previousCancel](QObject* sender) {
        job.Cancel();
        if (previousCancel)
            previousCancel(sender);
    };
    job.OnProgress = [&dialog](int32_t value) {
        // A reported maximum is ignored: it would close the window while the worker is still
        // running. Only the completion handler below sets the maximum.
        if (value < dialog.MaxValue)
            dialog.SetValue(value);
    };
    // Resets the value left by an earlier run; a leftover maximum would make an early close look
    // like a normal end and the job would not be cancelled.
    dialog.SetValue(dialog.MinValue);
    dialog.ShowDialog(cancellable, owner);
    const bool started =
        job.Start(std::move(work),
                  [&dialog, &job, previousCancel, finished = std::move(finished)](bool cancelled) {
                      // Progress is cut off first, then the window is closed, then the caller's
                      // handler is restored, and finished comes last. After a cancel the window is
                      // already gone and the closing step is skipped.
                      job.OnProgress = nullptr;
                      // The end closes the window without a cancel.
                      if (dialog.Showing())
                          dialog.SetValue(dialog.MaxValue);
                      dialog.OnCancel = previousCancel;
                      if (finished)
                          finished(cancelled);
                  });
    // The job did not start, so the borrowed handler is put back and the window closed at its
    // maximum, which raises no cancel.
    if (!started) {
        dialog.OnCancel = previousCancel;
        if (dialog.Showing())
            dialog.SetValue(dialog.MaxValue);
    }
}

} // namespace orbipix
