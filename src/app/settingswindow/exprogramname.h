// "External Program": asks for the display name and the parameters of an external program and
// explains the file-name placeholders.
#pragma once

#include <functional>

#include "common/widgets/wideforms.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orbipix {

class TExProgramName : public TTntForm {
    Q_OBJECT
public:
    explicit TExProgramName(QWidget* owner);

    void SetProgram(const QString& text);
    void SetDisplayName(const QString& text);
    void SetParameters(const QString& text);
    QString DisplayName() const;
    QString Parameters() const;

    // The placeholder help shown by "?".
    static QString PlaceholderHelp();
    // Whether a text can be kept in the settings' list lines (no line break, no separator).
    static bool FitsListLine(const QString& text);

    QLabel* ProgramText = nullptr;
    QLineEdit* EditDisplayName = nullptr;
    QLineEdit* ParametersEdit = nullptr;
    QPushButton* BntHelp = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BntCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button1Click();
    void BntHelpClick();
};

} // namespace orbipix
