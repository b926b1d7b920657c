/*
 * Lets the user edit a list of paper or pixel sizes: one dialog shows and reorders the rows, the
 * other enters a single size. The list editor keeps the stored text of each size row as item data
 * beside the text shown, opens the entry dialog to add or change a row, and writes the list to the
 * settings when OK is pressed after a change. The entry dialog takes its starting value from Entry
 * and returns the result in the same field, with Accepted telling whether to use it. Pixel mode
 * switches both dialogs to plain pixel presets, with other settings, other defaults and no fixed
 * rows. Theme, Entry and the preselection have to be set before showing, because the show events
 * read them.
 */
#include "editing/paperratio/paperratiosettings.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widgets/layouthelpers.h"
#include "common/widgets/messager.h"
#include "common/widgets/windowhelpers.h"
#include "ui/controls/mybuttons.h"

namespace orbipix {
namespace {

// Item data role for the stored form of a row. Saving and editing read this and not the text
// shown, whose unit words may differ.
constexpr int kStoredRole = Qt::UserRole + 1;

int Message(QWidget* owner, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    TMyMessager messager;
    messager.PlaceOverOwner = true;
    return messager.MessageDlg(text, type, buttons, 0, owner);
}

// Tells whether a combo box list is open in the window, so that Escape can be kept from closing
// the dialog at that moment.
bool ComboDropped(QWidget* window) {
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->view() && box->view()->isVisible())
            return true;
    return false;
}

// Over the owner's monitor, in the owner's theme.
void ShowOverOwner(QDialog* dialog, const TWindowTheme& theme) {
    ApplyEditingWindowTheme(dialog, theme);
    // The parent may be a child widget, so its top-level window decides the monitor; without an
    // owner the dialog's own screen is used.
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->screen() ? owner->screen() : dialog->screen();
    CenterOnMonitorRect(dialog, screen ? screen->geometry() : QRect());
}

} // namespace

void ApplyEditingWindowTheme(QWidget* window, const TWindowTheme& theme) {
    ApplyWindowTheme(window, theme);
    // Without valid colours there is nothing to mix, and the window keeps what ApplyWindowTheme
    // gave it.
    if (!window || !theme.Window.isValid() || !theme.Text.isValid())
        return;
    // Disabled text is halfway between text and ground: a channel of 0 on 240 gives 120, which
    // stays readable on dark and light themes alike.
    const QColor faint((theme.Text.red() + theme.Window.red()) / 2,
                       (theme.Text.green() + theme.Window.green()) / 2,
                       (theme.Text.blue() + theme.Window.blue()) / 2);
    QPalette pal = window->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, faint);
    // Disabled input fields take the window colour and so blend into the ground.
    pal.setColor(QPalette::Disabled, QPalette::Base, theme.Window);
    window->setPalette(pal);
}

void CenterOnMonitorRect(QWidget* window, QRect monitor) {
    if (!window)
        return;
    if (monitor.isEmpty()) {
        const QScreen* screen = window->screen();
        monitor = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    }
    const QPoint at = CenteredIn(monitor, window->frameGeometry().size(), ScaleByDPI(30));
    // Keeps the top left corner on the monitor even when the window is larger than it. The bounds
    // are the monitor's own edges and not 0, since a monitor left of the primary one may start at
    // -1920.
    window->move(std::max(at.x(), monitor.left()), std::max(at.y(), monitor.top()));
}

// ---- the entry dialog ----------------------------------------------------------------------

TNewPaperRatio::TNewPaperRatio(TProgramSettings& settings, bool pixelMode, QWidget* owner)
    : QDialog(owner), settings_(settings), pixelMode_(pixelMode) {
    setWindowTitle(QStringLiteral("New Paper Ratio"));
    setObjectName(QStringLiteral("NewPaperRatio"));
    sWidth_ = new QDoubleSpinBox(this);
    sHeight_ = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* edit : {sWidth_, sHeight_}) {
        // Zero can be entered here but is refused in BntOKClick.
        edit->setRange(0, 10000);
        // The C locale gives a decimal point whatever the system uses, as in the stored lists.
        edit->setLocale(QLocale::c());
    }
    sWidth_->setObjectName(QStringLiteral("SWidth"));
    sHeight_->setObjectName(QStringLiteral("SHeight"));
    pUnit_ = new QComboBox(this);
    pUnit_->setObjectName(QStringLiteral("PUnit"));
    // The order must follow TPaperUnit, because the index is cast to the unit and back. The ratio
    // is spelled out since its word in TPaperWords is a run of blanks and would look like an empty
    // entry.
    pUnit_->addItems({words_.Inch, words_.Cm, words_.Pixel, QStringLiteral("ratio")});
    bntOK_ = new TMyButton(QStringLiteral("OK"), this);
    bntCancel_ = new TMyButton(QStringLiteral("Cancel"), this);
    bntOK_->setAutoDefault(false);
    bntCancel_->setAutoDefault(false);
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setContentsMargins(ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10));
    grid->setSpacing(ScaleByDPI(6));
    for (QWidget* w : std::initializer_list<QWidget*>{sWidth_, sHeight_, pUnit_})
        w->setMinimumWidth(ScaleByDPI(70));
    grid->addWidget(sWidth_, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("x"), this), 0, 1);
    grid->addWidget(sHeight_, 0, 2);
    grid->addWidget(pUnit_, 0, 3);
    grid->addWidget(bntOK_, 1, 2);
    grid->addWidget(bntCancel_, 1, 3);
    connect(pUnit_, &QComboBox::currentIndexChanged, this, [this] { PUnitChange(); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { reject(); });
    pUnit_->setCurrentIndex(0);
    // Index 0 is already current after addItems, so the line above emits no signal and the
    // decimals must be set by this call.
    PUnitChange();
    UseUIFontForEdits(this, (owner ? owner->window() : this)->font().family());
}

void TNewPaperRatio::PUnitChange() {
    if (pixelMode_)
        return;
    // Inches and centimetres get three decimals, pixels and ratios whole numbers. Switching from
    // inch to pixel turns 5.7 into 6, and switching back leaves 6.000, as the fraction is gone.
    const int decimals = pUnit_->currentIndex() <= 1 ? 3 : 0;
    for (QDoubleSpinBox* edit : {sWidth_, sHeight_}) {
        const double v = edit->value();
        edit->setDecimals(decimals);
        edit->setValue(v);
    }
}

void TNewPaperRatio::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowOverOwner(this, Theme);
    if (pixelMode_) {
        QSignalBlocker quiet(pUnit_);
        pUnit_->clear();
        pUnit_->addItem(words_.Pixel);
        pUnit_->setCurrentIndex(0);
        // PUnitChange returns early in pixel mode, so the decimals are set here.
        sWidth_->setDecimals(0);
        sHeight_->setDecimals(0);
        int w = 0, h = 0;
        if (!Entry.isEmpty() && ParsePixelSize(Entry, w, h)) {
            sWidth_->setValue(w);
            sHeight_->setValue(h);
        }
    } else {
        // The unit used last wins if its index is in range; otherwise a non-zero default unit
        // means centimetres and zero means inches. An entry passed in overrides this below.
        const int remembered = settings_.PaperSizeUnit();
        pUnit_->setCurrentIndex(remembered >= 0 && remembered < pUnit_->count() ? remembered
                                : settings_.DefaultUnit() != 0                  ? 1
                                                                                : 0);
        TPaperEntry entry;
        if (!Entry.isEmpty() && ParsePaperEntry(Entry, entry, words_)) {
            // The unit goes first because its change sets the decimals through PUnitChange. With
            // pixel still selected, a width of 5.7 would be rounded to 6 on being set.
            pUnit_->setCurrentIndex(int(entry.Unit));
            sWidth_->setValue(entry.Width);
            sHeight_->setValue(entry.Height);
        }
    }
    sWidth_->setFocus();
    sWidth_->selectAll();
}

void TNewPaperRatio::BntOKClick() {
    // The dialog stays open after the message, so the numbers can be corrected.
    if (sWidth_->value() <= 0 || sHeight_->value() <= 0) {
        Message(this, QStringLiteral(" Width/Height must be greater than zero."), mtInformation,
                MsgButtons({mbOK}));
        return;
    }
    if (pixelMode_) {
        Entry =
            PixelSizeText(int(std::lround(sWidth_->value())), int(std::lround(sHeight_->value())));
    } else {
        TPaperEntry entry;
        entry.Unit = TPaperUnit(std::clamp(pUnit_->currentIndex(), 0, 3));
        entry.Width = sWidth_->value();
        entry.Height = sHeight_->value();
        // The result is in the stored form with the fixed English unit words, independent of the
        // words shown.
        Entry = StoredPaperEntry(entry);
    }
    // Set only on this path, so cancelling leaves it as it was and the caller ignores Entry.
    Accepted = true;
    accept();
}

void TNewPaperRatio::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // With a combo list open the key is swallowed and the dialog stays.
        if (!ComboDropped(this))
            reject();
        return;
    }
    // Both buttons have auto-default off, so Enter is turned into OK here, except while Cancel has
    // the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !bntCancel_->hasFocus()) {
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TNewPaperRatio::done(int result) {
    // The unit is remembered after Cancel as well as OK, since both end here. Pixel mode is left
    // out: its combo holds one entry, and index 0 would be stored as inch.
    if (!pixelMode_ && pUnit_->currentIndex() >= 0 && pUnit_->count() > 0)
        settings_.SetPaperSizeUnit(pUnit_->currentIndex());
    QDialog::done(result);
}

// ---- the list editor -----------------------------------------------------------------------

TPaperRatioSettings::TPaperRatioSettings(TProgramSettings& settings, bool pixelMode, QWidget* owner)
    : QDialog(owner), settings_(settings), pixelMode_(pixelMode) {
    setWindowTitle(pixelMode ? QStringLiteral("Presets") : QStringLiteral("Paper Ratio Settings"));
    setObjectName(QStringLiteral("PaperRatioSettings"));
    label12_ = new QLabel(QStringLiteral("Paper Ratio List:"), this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("PSizeList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFont(QFont(QStringLiteral("Verdana")));
    // The one column is 150 pixels at 96 DPI, scaled above.
    list_->setFixedWidth(ScaleByDPI(150) + list_->verticalScrollBar()->sizeHint().width() +
                         2 * list_->frameWidth());
    list_->setMinimumHeight(ScaleByDPI(200));
    auto button = [this](const QString& caption, const char* name) {
        auto* b = new TMyButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Without this a focused button would take over Enter from OK, which is made the default
        // below.
        b->setAutoDefault(false);
        return b;
    };
    bntAdd_ = button(QStringLiteral("Add"), "BntAdd");
    bntEdit_ = button(QStringLiteral("Edit"), "BntEdit");
    bntRemove_ = button(QStringLiteral("Remove"), "BntRemove");
    bntUp_ = button(QStringLiteral("\u25B2"), "BntExUp");
    bntDown_ = button(QStringLiteral("\u25BC"), "BntExDn");
    bntUp_->setToolTip(QStringLiteral("Move up"));
    bntDown_->setToolTip(QStringLiteral("Move down"));
    bntDefaults_ = button(QStringLiteral("Defaults"), "BntDefaults");
    bntOK_ = button(QStringLiteral("OK"), "BntOK");
    bntCancel_ = button(QStringLiteral("Cancel"), "BntCancel");
    bntOK_->setDefault(true);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {bntAdd_, bntEdit_, bntRemove_, bntUp_, bntDown_, bntDefaults_})
        side->addWidget(b);
    side->addStretch();
    side->addWidget(bntOK_);
    side->addWidget(bntCancel_);
    auto* left = new QVBoxLayout;
    left->addWidget(label12_);
    left->addWidget(list_);
    auto* all = new QHBoxLayout(this);
    all->setSizeConstraint(QLayout::SetFixedSize);
    all->setContentsMargins(ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10), ScaleByDPI(10));
    all->setSpacing(ScaleByDPI(8));
    side->setSpacing(ScaleByDPI(4));
    for (QPushButton* b :
         {bntAdd_, bntEdit_, bntRemove_, bntUp_, bntDown_, bntDefaults_, bntOK_, bntCancel_})
        b->setMinimumWidth(ScaleByDPI(75));
    all->addLayout(left);
    all->addLayout(side);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { BntEditClick(); });
    connect(bntAdd_, &QPushButton::clicked, this, [this] { BntAddClick(); });
    connect(bntEdit_, &QPushButton::clicked, this, [this] { BntEditClick(); });
    connect(bntRemove_, &QPushButton::clicked, this, [this] { BntRemoveClick(); });
    connect(bntUp_, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(bntDown_, &QPushButton::clicked, this, [this] { Move(1); });
    connect(bntDefaults_, &QPushButton::clicked, this, [this] { BntDefaultsClick(); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { reject(); });
    UpdateButtons();
}

// A negative `at` appends the row. The stored text travels with the item, so moving a row needs no
// separate list kept in step.
void TPaperRatioSettings::AddRow(const QString& stored, int at) {
    auto* item = new QListWidgetItem(pixelMode_ ? stored : DisplayPaperEntry(stored, words_));
    item->setData(kStoredRole, stored);
    if (at < 0)
        list_->addItem(item);
    else
        list_->insertItem(at, item);
}

void TPaperRatioSettings::FillRows(const QStringList& storedLines, bool withFixed) {
    list_->clear();
    if (withFixed) {
        // These rows carry no stored text. FirstEditable() is the bound that keeps them from being
        // edited, moved, removed or saved.
        for (const QString& fixed : {FixedRow1Text, FixedRow2Text}) {
            auto* item = new QListWidgetItem(fixed);
            list_->addItem(item);
        }
    }
    for (const QString& line : storedLines)
        AddRow(line);
}

void TPaperRatioSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowOverOwner(this, Theme);
    if (pixelMode_) {
        label12_->hide();
        QStringList lines = SizeListLines(settings_.PixelSizeList());
        // An empty pixel list is replaced by the defaults and written to the settings at once, so
        // this holds even if the dialog is cancelled.
        if (lines.isEmpty()) {
            lines = DefaultPixelLines();
            settings_.SetPixelSizeList(SizeListText(lines));
        }
        FillRows(lines, false);
    } else {
        FillRows(SizeListLines(settings_.PaperSizeList()), true);
    }
    // Index and text must both agree, so an index from a list that has since changed selects
    // nothing. The row is trimmed because a ratio is shown with trailing blanks; PreselectText has
    // to come without them.
    if (PreselectIndex >= 0 && PreselectIndex < list_->count() &&
        list_->item(PreselectIndex)->text().trimmed() == PreselectText)
        SelectRow(PreselectIndex);
    // Filling the list is no change by the user; without a later edit, OK leaves the settings
    // alone.
    modified_ = false;
    UpdateButtons();
}

// Rows out of range are ignored, which BntRemoveClick relies on when the last remaining row is
// deleted.
void TPaperRatioSettings::SelectRow(int row) {
    if (row < 0 || row >= list_->count())
        return;
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row));
    list_->setFocus();
}

void TPaperRatioSettings::UpdateButtons() {
    // A current row can remain while nothing is selected, so the selection is checked first; -1
    // then disables the four buttons. With five rows and 2 as the first editable one, row 2 can
    // move down but not up, and row 4 up but not down.
    const int i = list_->selectedItems().isEmpty() ? -1 : list_->currentRow();
    const int first = FirstEditable();
    bntEdit_->setEnabled(i >= first);
    bntRemove_->setEnabled(i >= first);
    bntUp_->setEnabled(i > first);
    bntDown_->setEnabled(i >= first && i < list_->count() - 1);
}

bool TPaperRatioSettings::RunEntryDialog(TNewPaperRatio& dialog) {
    // A handler, when set, works on the dialog while it is shown without exec. If it returns with
    // the dialog still open, that counts as cancelling.
    if (OnEntryDialog) {
        dialog.show();
        OnEntryDialog(dialog);
        if (dialog.isVisible())
            dialog.reject();
    } else {
        dialog.exec();
    }
    return dialog.Accepted && !dialog.Entry.isEmpty();
}

void TPaperRatioSettings::BntAddClick() {
    TNewPaperRatio dialog(settings_, pixelMode_, this);
    dialog.Theme = Theme;
    if (pixelMode_)
        dialog.setWindowTitle(bntAdd_->text());
    if (!RunEntryDialog(dialog))
        return;
    AddRow(dialog.Entry);
    SelectRow(list_->count() - 1);
    modified_ = true;
}

void TPaperRatioSettings::BntEditClick() {
    // Double-clicks arrive here too, also on the fixed rows, so the button's disabled state is not
    // enough.
    const int i = list_->currentRow();
    if (list_->selectedItems().isEmpty() || i < FirstEditable())
        return;
    QListWidgetItem* item = list_->item(i);
    const QString stored = item->data(kStoredRole).toString();
    TNewPaperRatio dialog(settings_, pixelMode_, this);
    dialog.Theme = Theme;
    dialog.Entry = stored;
    dialog.setWindowTitle(pixelMode_ ? bntEdit_->text() : QStringLiteral("Edit Paper Ratio"));
    // An equal text leaves the list unmodified. The comparison is on the written form, so
    // confirming a stored "6,0x4 inch" without touching it yields "6x4 inch" and counts as a
    // change.
    if (!RunEntryDialog(dialog) || dialog.Entry == stored)
        return;
    item->setData(kStoredRole, dialog.Entry);
    item->setText(pixelMode_ ? dialog.Entry : DisplayPaperEntry(dialog.Entry, words_));
    SelectRow(i);
    modified_ = true;
}

void TPaperRatioSettings::BntRemoveClick() {
    const int i = list_->currentRow();
    if (list_->selectedItems().isEmpty() || i < FirstEditable())
        return;
    const int n = list_->count();
    // takeItem hands the item over to the caller, who has to delete it.
    delete list_->takeItem(i);
    // The row that moves up into the gap is selected, or the new last row if the end was removed:
    // of five rows, removing row 4 selects row 3 and removing row 2 selects row 2 again.
    if (i == n - 1 && i > 0)
        SelectRow(i - 1);
    else
        SelectRow(i);
    modified_ = true;
    // Called directly because SelectRow may change no selection, and then no signal refreshes the
    // buttons.
    UpdateButtons();
}

void TPaperRatioSettings::Move(int step) {
    const int i = list_->currentRow();
    const int j = i + step;
    // Source and target must both be editable rows, so nothing can be moved above the fixed ones.
    if (!list_->selectedItems().isEmpty() && i >= FirstEditable() && j >= FirstEditable() &&
        j < list_->count()) {
        QListWidgetItem* item = list_->takeItem(i);
        // The index j is right in both directions after the removal: in A B C, moving A down
        // leaves B C, and inserting at 1 gives B A C.
        list_->insertItem(j, item);
        SelectRow(j);
        modified_ = true;
    }
    // The clicked arrow button took the focus; the list gets it back even when nothing moved.
    list_->setFocus();
    UpdateButtons();
}

void TPaperRatioSettings::BntDefaultsClick() {
    if (Message(this, QStringLiteral("Load the default sizes ?"), mtConfirmation,
                MsgButtons({mbYes, mbNo})) != mrYes)
        return;
    // This replaces the rows on screen only. The settings keep the old list until OK, so Cancel
    // still undoes it.
    FillRows(pixelMode_ ? DefaultPixelLines() : DefaultPaperLines(), !pixelMode_);
    modified_ = true;
    UpdateButtons();
}

void TPaperRatioSettings::BntOKClick() {
    if (modified_) {
        QStringList lines;
        // Starts behind the fixed rows, which FillRows adds again at the next opening.
        for (int i = FirstEditable(); i < list_->count(); ++i)
            lines << list_->item(i)->data(kStoredRole).toString();
        if (pixelMode_)
            settings_.SetPixelSizeList(SizeListText(lines));
        else
            settings_.SetPaperSizeList(SizeListText(lines));
    }
    // The index counts the fixed rows as well, and is -1 with no selection. It is set before
    // accept so that the opener finds it when the dialog ends.
    ResultIndex = list_->selectedItems().isEmpty() ? -1 : list_->currentRow();
    accept();
}

void TPaperRatioSettings::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Ctrl+S acts as OK. The modifiers are compared for equality, so Ctrl+Shift+S does not match.
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier &&
        bntOK_->isVisible() && bntOK_->isEnabled()) {
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orbipix
