/*
 * Lets the user add, edit, remove and reorder file name templates, one per row. The constructor
 * splits the passed text into rows, and from then on the list widget holds the working state while
 * changed_ records that something was touched. The editing methods find their row through
 * SelectedRow and finish by refreshing the buttons, mostly through FocusRow. Only BntOKClick
 * writes the rows back to listText_ and sets ok_, so Cancel drops all edits.
 */
#include "devices/import/filetemplatewin.h"

#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/texthelpers.h"

namespace orbipix {

namespace {

// Returns false and leaves text as it was when the box is cancelled.
bool DefaultInputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& text) {
    QInputDialog box(owner);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(text);
    // The limit also cuts a longer text already in the field, so accepting the box on an old
    // template of 300 characters returns its first 255.
    if (auto* edit = box.findChild<QLineEdit*>())
        edit->setMaxLength(255);
    if (box.exec() != QDialog::Accepted)
        return false;
    text = box.textValue();
    return true;
}

} // namespace

TFileTemplateWin::TFileTemplateWin(const QString& listText, int selected, QWidget* owner)
    : TTntForm(owner) {
    setObjectName(QStringLiteral("TFileTemplateWin"));
    setWindowTitle(QStringLiteral("Template List"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    TemplateList = new QListWidget(this);
    TemplateList->setObjectName(QStringLiteral("TemplateList"));
    TemplateList->setMinimumWidth(ScaleByDPI(225));
    // The list spans rows 0 to 6, one for each of the seven buttons in column 1, and the tips
    // start at row 7. Another button means moving both.
    grid->addWidget(TemplateList, 0, 0, 7, 1);
    auto button = [this, grid](const QString& text, const char* name, int row) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        grid->addWidget(b, row, 1);
        return b;
    };
    BntAdd = button(QStringLiteral("Add"), "BntAdd", 0);
    BntEdit = button(QStringLiteral("Edit"), "BntEdit", 1);
    BntRemove = button(QStringLiteral("Remove"), "BntRemove", 2);
    BntExUp = button(QStringLiteral("\u25b2"), "BntExUp", 3);
    BntExUp->setToolTip(QStringLiteral("Move up"));
    BntExDn = button(QStringLiteral("\u25bc"), "BntExDn", 4);
    BntExDn->setToolTip(QStringLiteral("Move down"));
    BntOK = button(QStringLiteral("OK"), "BntOK", 5);
    Button7 = button(QStringLiteral("Cancel"), "Button7", 6);
    grid->addWidget(new QLabel(QStringLiteral("Tips:"), this), 7, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("#  - One digit of the sequential number \n"
                                              "$Y - Year,     $M - Month,     $D - Day\n"
                                              "$H - Hour,      $N - Minute,     $S - Second\n"
                                              "$F - Original file name"),
                               this),
                    8, 0, 1, 2);
    resize(ScaleByDPI(370), ScaleByDPI(331));

    // Line breaks are brought to LF first, so that splitting leaves no carriage return at the end
    // of a template.
    for (const QString& line : AdjustLineBreaksW(listText, tlbsLF).split(u'\n'))
        TemplateList->addItem(line);
    // Splitting an empty text still yields one empty string, which would show as a blank row.
    if (listText.isEmpty())
        TemplateList->clear();
    if (selected >= 0 && selected < TemplateList->count())
        TemplateList->setCurrentRow(selected);
    // The selection signal is not connected yet, so the buttons get their first state from this
    // direct call.
    TemplateListSelectItem();

    connect(TemplateList, &QListWidget::itemSelectionChanged, this,
            &TFileTemplateWin::TemplateListSelectItem);
    connect(TemplateList, &QListWidget::itemDoubleClicked, this, &TFileTemplateWin::BntEditClick);
    connect(BntAdd, &QPushButton::clicked, this, &TFileTemplateWin::BntAddClick);
    connect(BntEdit, &QPushButton::clicked, this, &TFileTemplateWin::BntEditClick);
    connect(BntRemove, &QPushButton::clicked, this, &TFileTemplateWin::BntRemoveClick);
    connect(BntExUp, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(BntExDn, &QPushButton::clicked, this, [this] { Move(1); });
    connect(BntOK, &QPushButton::clicked, this, &TFileTemplateWin::BntOKClick);
    connect(Button7, &QPushButton::clicked, this, &QDialog::reject);
    // Add and Edit ask for text only through this member, so another callable of the same form can
    // take the place of the modal box.
    InputBox = [this](const QString& caption, const QString& prompt, QString& text) {
        return DefaultInputBox(this, caption, prompt, text);
    };
}

// Reads the selection, not the current row, since a list can have a current row with nothing
// selected. Returns -1 for no selection, which the callers test for.
int TFileTemplateWin::SelectedRow() const {
    const auto selected = TemplateList->selectedItems();
    return selected.isEmpty() ? -1 : TemplateList->row(selected.first());
}

void TFileTemplateWin::TemplateListSelectItem() {
    const int row = SelectedRow();
    BntRemove->setEnabled(row >= 0);
    BntEdit->setEnabled(row >= 0);
    BntExUp->setEnabled(row > 0);
    // With three rows, row 0 can only move down and row 2 only up; a single row can do neither.
    BntExDn->setEnabled(row >= 0 && row < TemplateList->count() - 1);
}

void TFileTemplateWin::FocusRow(int row) {
    TemplateList->setCurrentRow(row);
    if (QListWidgetItem* item = TemplateList->item(row)) {
        item->setSelected(true);
        TemplateList->scrollToItem(item);
    }
    TemplateList->setFocus();
    // If the row was already selected no selection signal comes, yet the number of rows or the
    // position may have changed, so the buttons are refreshed here.
    TemplateListSelectItem();
}

void TFileTemplateWin::BntAddClick() {
    QString text;
    // Cancelling and entering only blanks both leave the list and changed_ alone.
    if (!InputBox(QStringLiteral("Add"), QStringLiteral("New Filename Template:"), text) ||
        text.trimmed().isEmpty())
        return;
    TemplateList->addItem(text.trimmed());
    changed_ = true;
    FocusRow(TemplateList->count() - 1);
}

void TFileTemplateWin::BntEditClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    QString text = TemplateList->item(row)->text();
    if (!InputBox(QStringLiteral("Edit"), QStringLiteral("Change Filename Template:"), text) ||
        text.trimmed().isEmpty())
        return;
    TemplateList->item(row)->setText(text.trimmed());
    // Set even if the accepted text equals the old one.
    changed_ = true;
    FocusRow(row);
}

void TFileTemplateWin::BntRemoveClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete TemplateList->takeItem(row);
    changed_ = true;
    // The row that moves up into the gap is selected, or the new last one: removing row 2 of three
    // leaves two rows, and min(2, 1) selects row 1.
    if (TemplateList->count() > 0)
        FocusRow(std::min(row, TemplateList->count() - 1));
    else
        TemplateListSelectItem();
    TemplateList->setFocus();
}

// A step of -1 moves up, 1 moves down. The test for row < 0 is needed by itself, because no
// selection with step 1 gives -1 + 1 = 0, a valid target.
void TFileTemplateWin::Move(int step) {
    const int row = SelectedRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= TemplateList->count())
        return;
    QListWidgetItem* item = TemplateList->takeItem(row);
    // The target needs no correction for the removed row: moving A of A, B, C down takes it out,
    // leaving B, C, and inserting at 1 gives B, A, C.
    TemplateList->insertItem(to, item);
    changed_ = true;
    FocusRow(to);
}

void TFileTemplateWin::BntOKClick() {
    // An untouched list leaves listText_ unwritten, and the constructor does not fill it either.
    // Rows are joined by LF whatever breaks the passed text had, and an emptied list gives an
    // empty text, which the constructor reads back as no rows.
    if (changed_) {
        QStringList rows;
        for (int i = 0; i < TemplateList->count(); ++i)
            rows << TemplateList->item(i)->text();
        listText_ = rows.join(u'\n');
    }
    ok_ = true;
    accept();
}

} // namespace orbipix
