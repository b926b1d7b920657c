/*
 * Keeps an integer and its shown text in step within a range. Typing, pasting, stepping and
 * SetValue change the text and so reach TextChanged, which takes the number, clamps it and raises
 * OnChange. SetTextSelected skips that path, so a correction raises nothing by itself. Text that
 * is not an integer counts as 0.
 */
#include "ui/controls/myspinedit.h"

#include <algorithm>

namespace orbipix {

TMySpinEdit::TMySpinEdit(QWidget* parent) : TNumberEdit(parent) {
    SetTextSelected(QStringLiteral("0"));
    Edit()->deselect();
}

std::optional<int32_t> TMySpinEdit::ParseInteger(const QString& text) {
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int32_t>(v) : std::nullopt;
}

int32_t TMySpinEdit::TextNumber() const {
    return ParseInteger(Edit()->text()).value_or(0);
}

QString TMySpinEdit::FormattedValue() const {
    return QString::number(value_);
}

// Qt signals only a real change of text, so a step at a limit already shown raises no OnChange.
void TMySpinEdit::ShowValue() {
    // Through the change handling, as a typed text would go.
    Edit()->setText(FormattedValue());
    Edit()->selectAll();
}

void TMySpinEdit::SetMinValue(int32_t value) {
    minValue_ = value;
    if (TextNumber() < minValue_) {
        value_ = minValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMySpinEdit::SetMaxValue(int32_t value) {
    maxValue_ = value;
    if (TextNumber() > maxValue_) {
        value_ = maxValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMySpinEdit::SetValue(int32_t value) {
    if (value < minValue_ && value_ > maxValue_)
        return;
    value_ = value;
    Edit()->setText(FormattedValue());
}

void TMySpinEdit::StepValue(bool up) {
    if (maxValue_ < minValue_)
        maxValue_ = minValue_;
    // In 64 bits, since 2147483647 plus 1 does not fit int32_t. With the default maximum, 98
    // stepped up by 5 gives 103, then 100.
    const int64_t next = int64_t(value_) + (up ? stepAmount_ : -int64_t(stepAmount_));
    value_ = static_cast<int32_t>(up ? std::min<int64_t>(next, maxValue_)
                                     : std::max<int64_t>(next, minValue_));
    ShowValue();
}

void TMySpinEdit::ValidateText() {
    const int32_t v = TextNumber();
    if (v < minValue_ || v > maxValue_) {
        value_ = v < minValue_ ? minValue_ : maxValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMySpinEdit::TextChanged() {
    // A minus sign anywhere but in front brings back the last value.
    if (minValue_ < 0 && Edit()->text().indexOf(QLatin1Char('-'), 1) >= 0)
        SetTextSelected(FormattedValue());
    const int32_t v = TextNumber();
    if (v < minValue_ || v > maxValue_) {
        // std::clamp needs a low bound not above the high one, hence the inner max. With a minimum
        // of 10, a typed 5 becomes 10 at once.
        value_ = std::clamp(v, minValue_, std::max(minValue_, maxValue_));
        SetTextSelected(FormattedValue());
    } else {
        value_ = v;
    }
    // Crossed limits leave no number in range, and then nothing is raised.
    const int32_t shown = TextNumber();
    if (shown >= minValue_ && shown <= maxValue_)
        RaiseChange();
}

bool TMySpinEdit::AcceptsPaste(const QString& text) const {
    return ParseInteger(text).has_value();
}

} // namespace orbipix
