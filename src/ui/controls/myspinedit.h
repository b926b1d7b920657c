// The integer number field: a value kept within [`MinValue`, `MaxValue`], stepped by
// `StepAmount` with the up-down, the Up and Down keys and the mouse wheel.
#pragma once

#include "ui/controls/numberedit.h"

namespace orbipix {

class TMySpinEdit : public TNumberEdit {
    Q_OBJECT
public:
    explicit TMySpinEdit(QWidget* parent = nullptr);

    int32_t MinValue() const { return minValue_; }
    void SetMinValue(int32_t value);
    int32_t MaxValue() const { return maxValue_; }
    void SetMaxValue(int32_t value);
    int32_t Value() const { return value_; }
    // Taken and shown; an out-of-range value is then pulled into the range, except that nothing
    // changes when it lies below the minimum while the current value lies above the maximum.
    void SetValue(int32_t value);
    int32_t StepAmount() const { return stepAmount_; }
    void SetStepAmount(int32_t value) { stepAmount_ = value; }

    // The integer in a text (none when it is not one).
    static std::optional<int32_t> ParseInteger(const QString& text);

protected:
    QString FormattedValue() const override;
    void StepValue(bool up) override;
    void ValidateText() override;
    void TextChanged() override;
    bool AcceptsPaste(const QString& text) const override;
    bool AllowsMinus() const override { return minValue_ < 0; }
    int32_t MovesPerHandOver() const override { return 3; }
    bool HideFocusCuesOnHandOver() const override { return true; }

private:
    int32_t TextNumber() const;
    void ShowValue();

    int32_t minValue_ = 0;
    int32_t maxValue_ = 100;
    int32_t value_ = 0;
    int32_t stepAmount_ = 1;
};

} // namespace orbipix
