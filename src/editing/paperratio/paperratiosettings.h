// The list editor of the paper sizes (for the crop board) and of the pixel presets (for the resize
// window, captioned "Presets"), and the entry dialog that makes or changes one entry. The list
// in the settings changes only on OK of the editor after a change; the editor hands back the
// selected row. Each row keeps its stored text beside the text shown, so that what is stored
// never depends on how it was shown.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include "editing/paperratio/paperlists.h"
#include "ui/controls/windowtheme.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace orbipix {

class TProgramSettings;

// Centres a window on a monitor (the window's own screen when the rectangle is empty), the
// vertical centre raised a little, and keeps its top-left corner on the monitor.
void CenterOnMonitorRect(QWidget* window, QRect monitor);
// The theme's colours (nothing in the bright theme), with disabled edits, lists and captions
// drawn half-way between text and window colour on the window's background, so that they read
// as disabled on the dark background too.
void ApplyEditingWindowTheme(QWidget* window, const TWindowTheme& theme);

class TNewPaperRatio : public QDialog {
    Q_OBJECT
public:
    TNewPaperRatio(TProgramSettings& settings, bool pixelMode, QWidget* owner);

    // On the way in the entry to edit (empty: a new one); on the way out the entry made
    // (the stored form in paper mode).
    QString Entry;
    bool Accepted = false;
    // Set by the opener before showing.
    TWindowTheme Theme;

    QDoubleSpinBox* SWidth() const { return sWidth_; }
    QDoubleSpinBox* SHeight() const { return sHeight_; }
    QComboBox* PUnit() const { return pUnit_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void PUnitChange();
    void BntOKClick();

    TProgramSettings& settings_;
    bool pixelMode_;
    TPaperWords words_;
    QDoubleSpinBox* sWidth_;
    QDoubleSpinBox* sHeight_;
    QComboBox* pUnit_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
};

class TPaperRatioSettings : public QDialog {
    Q_OBJECT
public:
    TPaperRatioSettings(TProgramSettings& settings, bool pixelMode, QWidget* owner);

    // Set by the opener before showing.
    int PreselectIndex = -1;
    QString PreselectText;
    QString FixedRow1Text, FixedRow2Text;
    TWindowTheme Theme; // also handed to the entry dialog
    // The selected row on OK (counted with the fixed rows), -1 otherwise.
    int ResultIndex = -1;

    QListWidget* PSizeList() const { return list_; }
    QPushButton* BntAdd() const { return bntAdd_; }
    QPushButton* BntEdit() const { return bntEdit_; }
    QPushButton* BntRemove() const { return bntRemove_; }
    QPushButton* BntExUp() const { return bntUp_; }
    QPushButton* BntExDn() const { return bntDown_; }
    QPushButton* BntDefaults() const { return bntDefaults_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    // Answers the entry dialog and the questions instead of the user (tests).
    std::function<void(TNewPaperRatio&)> OnEntryDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int FirstEditable() const { return pixelMode_ ? 0 : 2; }
    void FillRows(const QStringList& storedLines, bool withFixed);
    void AddRow(const QString& stored, int at = -1);
    void SelectRow(int row);
    void UpdateButtons();
    bool RunEntryDialog(TNewPaperRatio& dialog);
    void BntAddClick();
    void BntEditClick();
    void BntRemoveClick();
    void Move(int step);
    void BntDefaultsClick();
    void BntOKClick();

    TProgramSettings& settings_;
    bool pixelMode_;
    bool modified_ = false;
    TPaperWords words_;
    QLabel* label12_;
    QListWidget* list_;
    QPushButton* bntAdd_;
    QPushButton* bntEdit_;
    QPushButton* bntRemove_;
    QPushButton* bntUp_;
    QPushButton* bntDown_;
    QPushButton* bntDefaults_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
};

} // namespace orbipix
