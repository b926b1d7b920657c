// The decimal number field: a value kept within [`MinValue`, `MaxValue`], shown with
// `DecNumbers` decimals and the locale's decimal separator, read with either "." or ",", and
// stepped by `StepAmount` with the up-down, the Up and Down keys and the mouse wheel.
#pragma once

#include <QLocale>

#include "ui/controls/numberedit.h"

namespace orbipix {

class TMyDoubleEdit : public TNumberEdit {
    Q_OBJECT
public:
    explicit TMyDoubleEdit(QWidget* parent = nullptr);

    double MinValue() const { return minValue_; }
    void SetMinValue(double value);
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double value);
    double Value() const { return value_; }
    // As for the integer field: taken and shown, then pulled into the range.
    void SetValue(double value);
    double StepAmount() const { return stepAmount_; }
    void SetStepAmount(double value) { stepAmount_ = value; }
    int32_t DecNumbers() const { return decNumbers_; }
    // Kept within 0..3; exactly 0 also makes the value and the step whole numbers.
    void SetDecNumbers(int32_t value);

    // The text of a value: rounded to 5 significant digits, `decimals` after the locale's
    // separator; values of more than 5 whole digits in exponent notation.
    static QString FormatDecimal(double value, int32_t decimals, const QLocale& locale);
    // The locale's conversion alone (none when it fails).
    static std::optional<double> ParseDecimalStrict(const QString& text, const QLocale& locale);
    // The locale's conversion, then once more with the first "," read as "." (or the first "."
    // as ","); 0 when both fail.
    static double ParseDecimal(const QString& text, const QLocale& locale);

protected:
    QString FormattedValue() const override;
    void StepValue(bool up) override;
    void ValidateText() override;
    void TextChanged() override;
    bool AcceptsPaste(const QString& text) const override;
    bool AllowsMinus() const override { return minValue_ < 0; }
    bool AcceptsDecimalSeparator(QChar c, const QString& after) const override;

private:
    static QLocale NumberLocale();
    double TextNumber() const;
    void ShowValue();

    double minValue_ = 0;
    double maxValue_ = 10;
    double value_ = 0;
    double stepAmount_ = 0.1;
    int32_t decNumbers_ = 2;
};

} // namespace orbipix
