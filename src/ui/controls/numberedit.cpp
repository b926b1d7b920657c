/*
 * Runs a number field whose kind of number the derived class defines. Event filters on the edit,
 * the up-down and its two buttons bring keys, wheel, focus and mouse moves to one place, and
 * HandleKey decides which keys reach the edit. Steps go to StepValue and text changes to
 * TextChanged, with inTextChange_ keeping that handler from re-entering itself. ValidateText
 * checks the text against the limits again when the focus leaves or an up-down button is pressed.
 */
#include "ui/controls/numberedit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

constexpr int kUpDownWidth = 16;
// Clipboard texts this long or longer are never pasted into a number field.
constexpr int kMaxPasteLength = 20;

} // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        b->setArrowType(b == up_ ? Qt::UpArrow : Qt::DownArrow);
        // Auto-repeat clicks again while a button is held, so Step repeats; NoFocus leaves the
        // focus in the edit, so using the buttons does not count as leaving the field.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(6, 6));
        b->installEventFilter(this);
        connect(b, &QToolButton::clicked, this, [this, b] { emit Step(b == up_); });
    }
    setAccessibleName(QStringLiteral("Up-down"));
    up_->setAccessibleName(QStringLiteral("Up"));
    down_->setAccessibleName(QStringLiteral("Down"));
}

void TUpDown::resizeEvent(QResizeEvent*) {
    // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    // Pressed goes out before the button handles the press, and the click comes later, so the text
    // can be corrected before the first step. The press itself is passed on.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit Pressed();
    return QWidget::eventFilter(watched, event);
}

TNumberEdit::TNumberEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), upDown_(new TUpDown(this)) {
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    edit_->installEventFilter(this);
    edit_->setMouseTracking(true);
    upDown_->installEventFilter(this);
    upDown_->setMouseTracking(true);
    for (QToolButton* b : {upDown_->UpButton(), upDown_->DownButton()}) {
        b->setMouseTracking(true);
        b->installEventFilter(this);
    }
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        // Text set while TextChanged runs, also by an OnChange handler it raises, does not start
        // it a second time.
        if (inTextChange_)
            return;
        inTextChange_ = true;
        TextChanged();
        inTextChange_ = false;
    });
    connect(upDown_, &TUpDown::Pressed, this, [this] { ValidateText(); });
    connect(upDown_, &TUpDown::Step, this, [this](bool up) { StepValue(up); });
    resize(57, 21);
}

bool TNumberEdit::IsEditFocused() const {
    return edit_->isEnabled() && edit_->hasFocus();
}

void TNumberEdit::SetTextSelected(const QString& text) {
    // The flag is restored, not cleared: in a call from inside TextChanged it must stay set until
    // that handler ends.
    const bool outer = inTextChange_;
    inTextChange_ = true;
    edit_->setText(text);
    edit_->selectAll();
    inTextChange_ = outer;
}

void TNumberEdit::RaiseChange() {
    if (OnChange)
        OnChange(this);
}

bool TNumberEdit::AcceptsDecimalSeparator(QChar, const QString&) const {
    return false;
}

void TNumberEdit::resizeEvent(QResizeEvent*) {
    // At the default width of 57 the edit gets 40, then come 1 pixel of gap and 16 for the
    // buttons.
    const int editWidth = std::max(0, width() - kUpDownWidth - 1);
    edit_->setGeometry(0, 0, editWidth, height());
    upDown_->setGeometry(editWidth + 1, 0, kUpDownWidth, height());
}

void TNumberEdit::wheelEvent(QWheelEvent* event) {
    // One step per wheel event whatever its distance.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta != 0)
        StepValue(delta > 0);
    event->accept();
}

bool TNumberEdit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == edit_)
            return HandleKey(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::ShortcutOverride:
        // The field's own clipboard keys come before any window shortcut.
        if (watched == edit_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::ControlModifier &&
                (key->key() == Qt::Key_A || key->key() == Qt::Key_C || key->key() == Qt::Key_X ||
                 key->key() == Qt::Key_V)) {
                // An accepted override makes Qt send the key as a normal KeyPress, which HandleKey
                // then handles.
                event->accept();
                return true;
            }
        }
        break;
    case QEvent::FocusIn:
        // Deferred to the event loop, because a mouse press that gave the focus goes on to place
        // the cursor and would drop the selection.
        if (watched == edit_)
            QTimer::singleShot(0, edit_, [e = edit_] { e->selectAll(); });
        break;
    case QEvent::FocusOut:
        if (watched == edit_)
            ValidateText();
        break;
    case QEvent::Wheel:
        if (watched == edit_ || watched == upDown_ || watched->parent() == upDown_) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        break;
    case QEvent::MouseMove:
        HandleMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
    case QEvent::ContextMenu:
        // The field has its own clipboard rules; the edit's menu would bypass them.
        if (watched == edit_)
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true to swallow the key and false to let the edit process it.
bool TNumberEdit::HandleKey(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        StepValue(key == Qt::Key_Up);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_A:
            edit_->selectAll();
            return true;
        case Qt::Key_C:
        case Qt::Key_X: // copies without cutting
            if (edit_->hasSelectedText())
                QApplication::clipboard()->setText(edit_->selectedText());
            return true;
        case Qt::Key_V: {
            // Only the clipboard text itself is tested here; the limits apply afterwards, when
            // insert changes the text and TextChanged runs.
            const QString text = QApplication::clipboard()->text();
            if (text.size() < kMaxPasteLength && AcceptsPaste(text))
                edit_->insert(text);
            return true;
        }
        default:
            break;
        }
    }
    const QString text = event->text();
    if (text.isEmpty())
        return false; // navigation keys
    const QChar c = text.at(0);
    if (!c.isPrint()) {
        // Backspace, Delete, Tab, Return and Esc keep their meaning; other control characters
        // (the Ctrl letter keys) are refused.
        return !(c == QLatin1Char('\b') || c == QLatin1Char('\t') || c == QChar(0x7F) ||
                 key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape);
    }
    if (mods & (Qt::ControlModifier | Qt::MetaModifier))
        return true;
    // isDigit also accepts digits of other scripts, so the bound keeps to 0 to 9; the others fall
    // through to the separator test.
    if (text.size() == 1 && c.isDigit() && c.unicode() < 128)
        return false;
    if (text.size() == 1 && c == QLatin1Char('-'))
        return !AllowsMinus();
    if (text.size() == 1) {
        // A typed character replaces the selection, so the separator is judged against what
        // remains: with .5 selected in 1.5, that is 1.
        QString after = edit_->text();
        if (edit_->hasSelectedText())
            after.remove(edit_->selectionStart(), edit_->selectedText().size());
        return !AcceptsDecimalSeparator(c, after);
    }
    return true;
}

// Counts moves to a new position, after a first one that only sets the start: with 3 moves per
// hand-over, the fourth such event is the first that can move the focus. The count restarts even
// when the focus stays put, and an edit that has the focus keeps it. LinkedTrackBar is a raw
// pointer, so the bar must outlive the link.
void TNumberEdit::HandleMouseMove(const QPoint& globalPos) {
    if (!LinkedTrackBar)
        return;
    if (!lastMove_) {
        lastMove_ = globalPos;
        return;
    }
    if (*lastMove_ == globalPos)
        return;
    lastMove_ = globalPos;
    if (++moveCount_ < MovesPerHandOver())
        return;
    moveCount_ = 0;
    QWidget* bar = LinkedTrackBar;
    if (edit_->isEnabled() && !edit_->hasFocus() && bar->isEnabled() && !bar->hasFocus()) {
        if (HideFocusCuesOnHandOver())
            LinkedTrackBar->HideFocusCues();
        bar->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace orbipix
