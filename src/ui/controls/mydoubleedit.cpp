/*
 * Keeps a decimal number and its text in step within a range. Typing goes through TextChanged,
 * which reads the text, limits the number and rewrites the text only when it has to; stepping and
 * the setters go the other way, from number to text. Both directions use NumberLocale, so what is
 * shown can be read back. Reading typed text is lenient about comma and dot, pasting is strict.
 */
#include "ui/controls/mydoubleedit.h"

#include <algorithm>
#include <cmath>

namespace orbipix {

TMyDoubleEdit::TMyDoubleEdit(QWidget* parent) : TNumberEdit(parent) {
    SetTextSelected(FormattedValue());
    // SetTextSelected leaves the text selected, which is not wanted in a new control.
    Edit()->deselect();
}

QLocale TMyDoubleEdit::NumberLocale() {
    // The user's locale (QLocale's default), without thousands grouping either way.
    QLocale locale;
    // Rejecting separators keeps 1,234 from being read as 1234 where the comma groups thousands;
    // ParseDecimal then reads it as 1.234.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString TMyDoubleEdit::FormatDecimal(double value, int32_t decimals, const QLocale& locale) {
    if (!std::isfinite(value))
        value = 0;
    // Zero is handled apart because its logarithm is not finite.
    if (value == 0)
        return locale.toString(0.0, 'f', decimals);
    const int wholeDigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    if (wholeDigits > 5)
        return locale.toString(value, 'E', 4);
    // Rounds to five significant digits before formatting: 123.456 has three whole digits, so the
    // scale is 100 and the result 123.46, shown with three decimals as 123.460. With more than
    // five whole digits the exponent form above is used, where 123456 has the mantissa 1.2346.
    const double scale = std::pow(10.0, 5 - wholeDigits);
    const double rounded = std::round(value * scale) / scale;
    return locale.toString(rounded, 'f', decimals);
}

std::optional<double> TMyDoubleEdit::ParseDecimalStrict(const QString& text,
                                                        const QLocale& locale) {
    bool ok = false;
    const double v = locale.toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Tries the text as it is, then once more with the first comma turned into a dot or, without a
// comma, the first dot into a comma. So 1,5 and 1.5 both work in either kind of locale. Text that
// stays unreadable counts as 0.
double TMyDoubleEdit::ParseDecimal(const QString& text, const QLocale& locale) {
    if (const auto v = ParseDecimalStrict(text, locale))
        return *v;
    QString other = text;
    const int comma = other.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        other[comma] = QLatin1Char('.');
    } else {
        const int dot = other.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return 0;
        other[dot] = QLatin1Char(',');
    }
    return ParseDecimalStrict(other, locale).value_or(0);
}

double TMyDoubleEdit::TextNumber() const {
    return ParseDecimal(Edit()->text(), NumberLocale());
}

QString TMyDoubleEdit::FormattedValue() const {
    return FormatDecimal(value_, decNumbers_, NumberLocale());
}

void TMyDoubleEdit::ShowValue() {
    Edit()->setText(FormattedValue());
    Edit()->selectAll();
}

void TMyDoubleEdit::SetMinValue(double value) {
    minValue_ = value;
    // The text is rewritten only if the new limit moves the value.
    if (value_ < minValue_) {
        value_ = minValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMyDoubleEdit::SetMaxValue(double value) {
    maxValue_ = value;
    if (value_ > maxValue_) {
        value_ = maxValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMyDoubleEdit::SetValue(double value) {
    if (value < minValue_ && value_ > maxValue_)
        return;
    value_ = value;
    Edit()->setText(FormattedValue());
}

void TMyDoubleEdit::SetDecNumbers(int32_t value) {
    decNumbers_ = std::clamp(value, 0, 3);
    if (value == 0) {
        value_ = std::trunc(value_);
        // Keeps the step usable for whole numbers: 2.5 becomes 2, and 0.25 becomes 1 rather than
        // 0, which would not move the value.
        stepAmount_ = std::max(std::trunc(stepAmount_), 1.0);
    }
    SetTextSelected(FormattedValue());
}

void TMyDoubleEdit::StepValue(bool up) {
    // Starts from the text on display, not from the stored value. With a maximum of 10, a step of
    // 0.5 up from 9.8 stops at 10.
    const double x = TextNumber();
    value_ = std::min(maxValue_, std::max(up ? x + stepAmount_ : x - stepAmount_, minValue_));
    ShowValue();
}

void TMyDoubleEdit::ValidateText() {
    const double x = TextNumber();
    if (x < minValue_ || x > maxValue_) {
        value_ = x < minValue_ ? minValue_ : maxValue_;
        SetTextSelected(FormattedValue());
    }
}

void TMyDoubleEdit::TextChanged() {
    // A minus sign after the first character, as in 1-2, brings back the text of the last stored
    // value, which is then read below.
    if (minValue_ < 0 && Edit()->text().indexOf(QLatin1Char('-'), 1) >= 0)
        SetTextSelected(FormattedValue());
    const double x = TextNumber();
    value_ = std::min(std::max(x, minValue_), std::max(minValue_, maxValue_));
    // The value is limited before the text is rewritten from it: with a maximum of 10, typing 25
    // stores 10 and shows it.
    if (x < minValue_ || x > maxValue_)
        SetTextSelected(FormattedValue());
    // Comes last, so that listeners find the number already limited.
    RaiseChange();
}

bool TMyDoubleEdit::AcceptsPaste(const QString& text) const {
    return ParseDecimalStrict(text, NumberLocale()).has_value();
}

bool TMyDoubleEdit::AcceptsDecimalSeparator(QChar c, const QString& after) const {
    const QString separator = NumberLocale().decimalPoint();
    // The dot is accepted in a comma locale too, since ParseDecimal can read it. With no decimals
    // allowed, or a separator of either kind already in the other text, the character is refused.
    const bool isSeparator = c == QLatin1Char('.') || QString(c) == separator;
    return decNumbers_ > 0 && isSeparator && !after.contains(QLatin1Char('.')) &&
           !after.contains(separator);
}

} // namespace orbipix
