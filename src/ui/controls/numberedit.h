// What the integer and the decimal number fields share: an edit box with an up-down button pair
// beside it, stepping by the arrows, the keys and the wheel, plain-number clipboard keys, the
// characters a number may hold, and handing the focus to a linked track bar when the mouse moves
// over the field. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace orbipix {

class TTolvexTrackBar;

// The up-down button pair: the upper button steps up, the lower one down.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    // A mouse press on either button, before its step.
    void Pressed();
    void Step(bool up);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

class TNumberEdit : public QWidget {
    Q_OBJECT
public:
    // The inner edit and the up-down, for tests and for windows that style them.
    QLineEdit* Edit() const { return edit_; }
    TUpDown* UpDownButtons() const { return upDown_; }

    bool IsEditFocused() const;
    // The track bar that takes the focus when the mouse moves over the field (none by default).
    TTolvexTrackBar* LinkedTrackBar = nullptr;

    // Raised with the field as sender.
    std::function<void(QObject*)> OnChange;

    QSize sizeHint() const override { return QSize(57, 21); }

protected:
    explicit TNumberEdit(QWidget* parent);

    // The text shown for the current value.
    virtual QString FormattedValue() const = 0;
    // Steps the value and shows it selected.
    virtual void StepValue(bool up) = 0;
    // Pulls an out-of-range text back to the nearest limit.
    virtual void ValidateText() = 0;
    // Reacts to every change of the text, typed or set.
    virtual void TextChanged() = 0;
    // Whether a clipboard text may be pasted: it must be a number of the field's kind.
    virtual bool AcceptsPaste(const QString& text) const = 0;
    // Whether the minimum allows a minus sign.
    virtual bool AllowsMinus() const = 0;
    // Whether the text after typing one more decimal separator is still a number's text.
    virtual bool AcceptsDecimalSeparator(QChar c, const QString& after) const;
    // A hand-over of the focus is due after this many mouse moves (1: every move).
    virtual int32_t MovesPerHandOver() const { return 1; }
    virtual bool HideFocusCuesOnHandOver() const { return false; }

    // Replaces the text without the change handling running again inside it.
    void SetTextSelected(const QString& text);
    void RaiseChange();
    bool InTextChange() const { return inTextChange_; }

    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(QKeyEvent* event);
    void HandleMouseMove(const QPoint& globalPos);

    QLineEdit* edit_;
    TUpDown* upDown_;
    bool inTextChange_ = false;
    std::optional<QPoint> lastMove_;
    int32_t moveCount_ = 0;
};

} // namespace orbipix
