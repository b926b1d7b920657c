#include "common/widgets/wideforms.h"

#include <QCoreApplication>

namespace orbipix {

bool KeepFixedFormSize = false;

TTntForm::TTntForm(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

void TTntForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    if (style == bsNone)
        setWindowFlag(Qt::FramelessWindowHint, true);
    else if (style == bsToolWindow || style == bsSizeToolWin)
        setWindowFlag(Qt::Tool, true);
}

bool TTntForm::SizeLocked() const {
    return KeepFixedFormSize &&
           (borderStyle_ == bsSingle || borderStyle_ == bsDialog || borderStyle_ == bsToolWindow);
}

void TTntForm::showEvent(QShowEvent* event) {
    // The window manager then offers no resizing, and a move keeps the size exactly.
    if (SizeLocked() && width() > 0 && height() > 0)
        setFixedSize(size());
    QDialog::showEvent(event);
}

namespace TTntApplication {

namespace {

// Kept apart from Qt's display name, which window systems would append to every caption.
QString& StoredTitle() {
    static QString title;
    return title;
}

} // namespace

QString Title() {
    return StoredTitle();
}

void SetTitle(const QString& title) {
    StoredTitle() = title;
}

QString ExeName() {
    return QCoreApplication::applicationFilePath();
}

} // namespace TTntApplication

} // namespace orbipix
