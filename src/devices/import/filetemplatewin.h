// "Template List": edits the file-name templates that the import window offers (add, edit,
// remove, reorder).
#pragma once

#include <functional>

#include "common/widgets/wideforms.h"

class QListWidget;
class QPushButton;

namespace orbipix {

class TFileTemplateWin : public TTntForm {
    Q_OBJECT
public:
    // listText holds one template a line; selected names a row or is -1.
    TFileTemplateWin(const QString& listText, int selected, QWidget* owner);

    bool OkPressed() const { return ok_; }
    bool Changed() const { return changed_; }
    // The rows, one a line (after OK with changes).
    QString ListText() const { return listText_; }
    int SelectedRow() const;

    QListWidget* TemplateList = nullptr;
    QPushButton* BntAdd = nullptr;
    QPushButton* BntEdit = nullptr;
    QPushButton* BntRemove = nullptr;
    QPushButton* BntExUp = nullptr;
    QPushButton* BntExDn = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* Button7 = nullptr;

    // Asks for a text (caption, prompt, text in and out); default: an input box of at most 255
    // characters.
    std::function<bool(const QString&, const QString&, QString&)> InputBox;

    void BntAddClick();
    void BntEditClick();
    void BntRemoveClick();
    void Move(int step);
    void BntOKClick();

private:
    void TemplateListSelectItem();
    void FocusRow(int row);

    QString listText_;
    bool ok_ = false;
    bool changed_ = false;
};

} // namespace orbipix
