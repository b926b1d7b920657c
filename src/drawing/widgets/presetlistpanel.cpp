/*
 * Shows one list of presets as icons and turns mouse, keyboard and menu input into choosing,
 * editing and reordering them. The text line in each item's Qt::UserRole is the real data; icons
 * are drawn from it, and most changes copy the lines out with Items(), alter them and rebuild the
 * list with SetItems(). Mouse and Enter or Space input arrives through eventFilter, while menu
 * commands act on the list's current row, which ShowMenu sets beforehand. Storing works only while
 * the panel is visible, so a change has to be stored before the panel is hidden.
 */
#include "drawing/widgets/presetlistpanel.h"

#include <chrono>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {
namespace {

// A steady clock is used because only differences matter, and a change of the system time must not
// stretch or cut the delay after the menu.
int64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TColor ToTColor(const QColor& c) {
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

} // namespace

// The host is held by reference and must outlive the panel. Child widgets, the menu and the timer
// are parented to the panel and are deleted with it.
TPresetListPanel::TPresetListPanel(QWidget* board, TPresetListHost& host,
                                   TPresetEditor::TColorPicker picker,
                                   std::function<int64_t()> clock)
    : QFrame(board), host_(host), picker_(std::move(picker)),
      clock_(clock ? std::move(clock) : std::function<int64_t()>(MonotonicMilliseconds)) {
    setObjectName(QStringLiteral("ColorList1Panel"));
    setFrameShape(QFrame::Box);
    title_ = new QLabel(QStringLiteral("Preset Colors"), this);
    title_->setObjectName(QStringLiteral("ColorList1Title"));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("BntCloseColorList1"));
    close_->setText(QStringLiteral("x"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ColorList1"));
    list_->setViewMode(QListView::IconMode);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int32_t size = PresetPictureSize();
    list_->setIconSize(QSize(size, size - ScaleByDPI(10)));
    // Without scaling a cell is 60 wide and 60 - 10 + 4 = 54 high. The timer scrolls by this
    // height, one row at a time.
    list_->setGridSize(QSize(ScaleByDPI(60), ScaleByDPI(60) - ScaleByDPI(10) + ScaleByDPI(4)));
    list_->setSpacing(0);
    // Mouse events of a Qt item view go to its viewport and key events to the view itself, so the
    // filter is needed on both.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    tip_ = new QLabel(
        QStringLiteral(" Tip: To add, insert, edit or delete an item, right click on the list."),
        this);
    tip_->setObjectName(QStringLiteral("ColorList1Tip"));
    tip_->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addWidget(tip_);
    resize(ScaleByDPI(400), ScaleByDPI(360));

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("ColorList1Menu"));
    menuAdd_ = menu_->addAction(QStringLiteral("Add"), this, [this] { ColorMenuAddClick(); });
    menuInsert_ =
        menu_->addAction(QStringLiteral("Insert"), this, [this] { ColorMenuInsertClick(); });
    menuEdit_ = menu_->addAction(QStringLiteral("Edit"), this, [this] { ColorMenuEditClick(); });
    menu_->addSeparator();
    menuDel_ = menu_->addAction(QStringLiteral("Delete"), this, [this] { ColorMenuDelClick(); });
    menu_->addSeparator();
    menuReset_ = menu_->addAction(QStringLiteral("Reset"), this, [this] { ColorMenuResetClick(); });
    // Records when the menu went away, whether by a command or by a click elsewhere;
    // ChooseSelected compares against it.
    connect(menu_, &QMenu::aboutToHide, this, [this] { menuClosedAt_ = clock_(); });
    scrollTimer_ = new QTimer(this);
    connect(scrollTimer_, &QTimer::timeout, this, [this] { ScrollTimerTimer(); });
    connect(close_, &QToolButton::clicked, this, [this] { HideColorList(); });
    // An explicit hide keeps this child from appearing together with the board; ShowColorList is
    // what brings it up.
    hide();
}

// Leaves out the closing "+" item, so valid preset rows are 0 to PresetCount() - 1. It is -1
// before the first fill, and the row checks then refuse every row.
int32_t TPresetListPanel::PresetCount() const {
    return list_->count() - 1;
}

QStringList TPresetListPanel::Items() const {
    QStringList items;
    for (int i = 0; i < list_->count(); ++i)
        items << list_->item(i)->data(Qt::UserRole).toString();
    return items;
}

// The lines must include the closing empty one for the "+" item, since PresetCount() subtracts it.
// Clearing deletes the old items and loses the current row, so callers set it again afterwards.
void TPresetListPanel::SetItems(const QStringList& lines) {
    list_->clear();
    const TColor background = ToTColor(list_->palette().color(QPalette::Base));
    const int32_t size = PresetPictureSize();
    for (const QString& line : lines) {
        QImage picture;
        DrawPresetCell(line, listCode_, picture, size, background, host_.PenFactor());
        // Constructing the item with the list as parent appends it and gives the list ownership.
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, line);
        if (!picture.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(picture)));
        item->setSizeHint(list_->gridSize());
    }
}

// Rebuilds the items only if the code differs from the shown one. Zeroing listCode_ forces that
// rebuild on a reset or when the stored setting is empty. The parameter is a copy, so
// ColorMenuResetClick may pass listCode_ itself: the member becomes 0 while the parameter keeps
// the code to fill.
void TPresetListPanel::FillColorList(int32_t listCode, bool reset) {
    QString* stored = PresetListSetting(host_.BoardSettings(), listCode);
    if (reset || (stored && stored->isEmpty()))
        listCode_ = 0;
    const QStringList items = FillPresetItems(host_.BoardSettings(), listCode, reset);
    if (listCode_ == listCode)
        return;
    listCode_ = listCode;
    SetItems(items);
    list_->clearSelection();
    list_->setCurrentRow(-1);
}

// Clears any unfinished drag, fills the list and then looks for the tool's values in it. The fill
// comes first because the match is a row in the items now shown.
void TPresetListPanel::ShowColorList(int32_t listCode) {
    dragging_ = false;
    dragSource_ = -1;
    dragStart_ = QPoint(-1, -1);
    // The text page's list is the text-along-a-line list.
    if (listCode == plcTextPage)
        listCode = plcTextAlongLine;
    FillColorList(listCode, false);
    const std::optional<int32_t> match =
        FindMatchingPreset(Items(), listCode, host_.CurrentToolValues(listCode));
    if (match) {
        list_->setCurrentRow(*match);
        list_->scrollToItem(list_->item(*match), QAbstractItemView::PositionAtCenter);
    } else {
        list_->clearSelection();
        list_->setCurrentRow(-1);
    }
    show();
    raise();
    // Focus lets Enter and Space reach the list's key handling at once.
    list_->setFocus();
}

void TPresetListPanel::HideColorList() {
    hide();
}

void TPresetListPanel::StoreColorList() {
    if (isVisible())
        StorePresetItems(Items(), host_.BoardSettings(), listCode_);
}

void TPresetListPanel::ColorMenuEditClick() {
    const int32_t s = list_->currentRow();
    if (isVisible() && s >= 0 && s < PresetCount())
        EditPreset(pemEdit);
}

// The row check protects the "+" item from deletion. takeItem hands the item over to the caller,
// which is why it is deleted here.
void TPresetListPanel::ColorMenuDelClick() {
    const int32_t s = list_->currentRow();
    if (!isVisible() || s < 0 || s >= PresetCount())
        return;
    delete list_->takeItem(s);
    list_->clearSelection();
    list_->setCurrentRow(-1);
    StoreColorList();
}

void TPresetListPanel::ColorMenuResetClick() {
    if (!isVisible() || !host_.ConfirmReset())
        return;
    FillColorList(listCode_, true);
}

// Runs the editor and puts its result into the list. With five presets in rows 0 to 4 and "+" in
// row 5, Insert on row 2 moves the old row 2 to 3, while Insert or Edit on row 5, or with no row,
// becomes Add and lands at 5, just ahead of "+". Cancelling changes nothing.
void TPresetListPanel::EditPreset(TPresetEditMode mode) {
    if (!isVisible())
        return;
    const int32_t s = list_->currentRow();
    if (mode == pemEdit && s < 0)
        mode = pemAdd;
    if ((mode == pemEdit || mode == pemInsert) && s >= PresetCount())
        mode = pemAdd;
    if (mode == pemInsert && s < 0)
        mode = pemAdd;
    // Taken before the list is rebuilt, because the old line is needed again below to tell whether
    // the tool was using this preset.
    const QString oldLine =
        mode == pemEdit ? list_->item(s)->data(Qt::UserRole).toString() : QString();
    const TPresetEditorValues start = mode == pemEdit ? PresetEditorValuesOfLine(oldLine, listCode_)
                                                      : host_.NewPresetValues(listCode_);
    const std::optional<TPresetEditorValues> values =
        RunPresetEditor(this, listCode_, mode, start, host_.PenFactor(), picker_);
    if (!values)
        return;
    const QString line = PresetEditorLine(listCode_, *values);
    QStringList items = Items();
    int32_t at = s;
    if (mode == pemAdd)
        at = PresetCount();
    if (mode == pemEdit)
        items[s] = line;
    else
        items.insert(at, line);
    SetItems(items);
    list_->setCurrentRow(at);
    if (mode == pemAdd)
        list_->scrollToBottom();
    // An edited preset that the tool was using is taken up at once.
    if (mode == pemEdit) {
        // The old line is compared, not the new one, as the tool still holds the old values. The
        // empty string takes the place of the "+" item, giving the same shape of list as Items().
        const std::optional<int32_t> inUse = FindMatchingPreset(
            QStringList{oldLine, QString()}, listCode_, host_.CurrentToolValues(listCode_));
        if (inUse)
            if (const std::optional<TPresetFields> f = ParsePresetLineFor(line, listCode_))
                host_.ApplyPreset(listCode_, *f);
    }
    StoreColorList();
}

// Acts on the current row. The "+" item is handled ahead of the menu delay, so it opens the editor
// at any time. A line that does not parse for this code leaves the panel open and the tool
// unchanged.
void TPresetListPanel::ChooseSelected() {
    const int32_t s = list_->currentRow();
    if (s < 0 || s >= list_->count())
        return;
    const QString line = list_->item(s)->data(Qt::UserRole).toString();
    if (line.isEmpty()) {
        list_->clearSelection();
        list_->setCurrentRow(-1);
        EditPreset(pemAdd);
        return;
    }
    // A release right after the context menu closed belongs to the menu.
    if (clock_() - menuClosedAt_ < 501)
        return;
    if (const std::optional<TPresetFields> f = ParsePresetLineFor(line, listCode_)) {
        host_.ApplyPreset(listCode_, *f);
        HideColorList();
    }
}

// popup() returns at once and the command runs later, so the row must be made current and the
// actions enabled before it. On "+" or empty space the row is cleared, leaving Add and Reset as
// the usable commands.
void TPresetListPanel::ShowMenu(QPoint globalPoint, int32_t itemUnderMouse) {
    if (itemUnderMouse < 0 || itemUnderMouse >= PresetCount()) {
        list_->clearSelection();
        list_->setCurrentRow(-1);
    } else {
        list_->setCurrentRow(itemUnderMouse);
    }
    const int32_t s = list_->currentRow();
    const bool preset = s >= 0 && s < PresetCount();
    menuEdit_->setEnabled(preset);
    menuDel_->setEnabled(preset);
    menuInsert_->setEnabled(preset);
    menu_->popup(globalPoint);
}

// Asks for the cursor position itself, because a mouse held still at the edge sends no move
// events. Zone 1 scrolls down and zone 2 up; from 30 with a row height of 54, going up stops at 0.
void TPresetListPanel::ScrollTimerTimer() {
    const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
    const int32_t zone = PresetListScrollZone(at, list_->viewport()->size());
    QScrollBar* bar = list_->verticalScrollBar();
    if (zone == 1)
        bar->setValue(bar->value() + list_->gridSize().height());
    else if (zone == 2)
        bar->setValue(std::max(0, bar->value() - list_->gridSize().height()));
}

// Returning true keeps an event from the list, false lets the list handle it as well. Press
// records a possible drag, move decides whether it is one, and release finishes it or treats it as
// a click.
bool TPresetListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            ChooseSelected();
            return true;
        }
        return false;
    }
    if (watched != list_->viewport())
        return QFrame::eventFilter(watched, event);
    const auto indexAt = [this](QPoint p) {
        const QModelIndex index = list_->indexAt(p);
        return index.isValid() ? index.row() : -1;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        dragging_ = false;
        const int32_t under = indexAt(e->position().toPoint());
        // The "+" item can be clicked but not dragged: dragSource_ stays -1 for it, and dragStart_
        // then gets a negative x that makes the move branch do nothing.
        dragSource_ = under >= 0 && under < PresetCount() ? under : -1;
        dragStart_ = dragSource_ >= 0 ? e->position().toPoint() : QPoint(-1, -1);
        if (e->button() == Qt::LeftButton && under >= 0)
            list_->setCurrentRow(under);
        return e->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton) || dragStart_.x() < 0)
            return false;
        const QPoint d = e->position().toPoint() - dragStart_;
        // Without scaling, a shift of 20 pixels is still a click and 21 starts the drag. Once
        // started it stays a drag, even if the mouse returns.
        if (!dragging_ && (std::abs(d.x()) > ScaleByDPI(20) || std::abs(d.y()) > ScaleByDPI(20))) {
            dragging_ = true;
            list_->viewport()->setCursor(Qt::DragMoveCursor);
        }
        if (dragging_) {
            const int32_t zone =
                PresetListScrollZone(e->position().toPoint(), list_->viewport()->size());
            // The timer is started only when idle, since restarting it on every move would keep
            // putting off its next tick.
            if (zone != 0 && !scrollTimer_->isActive())
                scrollTimer_->start(100);
            else if (zone == 0)
                scrollTimer_->stop();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        scrollTimer_->stop();
        list_->viewport()->unsetCursor();
        // Copied before the reset, so the state is already clean when the code below rebuilds the
        // list or opens a menu.
        const bool dragged = dragging_;
        dragging_ = false;
        if (dragged && dragSource_ >= 0) {
            // Before the cell under the mouse, or after it past its middle; beyond the last
            // preset the dragged one lands last.
            const QPoint p = e->position().toPoint();
            int32_t target = indexAt(p);
            if (target < 0 || target >= PresetCount()) {
                target = PresetCount();
            } else {
                const QRect cell = list_->visualRect(list_->model()->index(target, 0));
                // The target is a gap between presets, from 0 to PresetCount(). For a cell
                // starting at x = 60 and 60 wide, a release at x = 95 is past the middle at 90, so
                // target 2 becomes 3.
                if (p.x() > cell.left() + cell.width() / 2)
                    ++target;
            }
            QStringList items = Items();
            // The row is counted with the dragged preset still in its old place. Without a result,
            // the list is neither rebuilt nor stored.
            if (const std::optional<int32_t> moved =
                    MoveDraggedPreset(items, dragSource_, target)) {
                SetItems(items);
                list_->setCurrentRow(*moved);
                StoreColorList();
            }
            dragSource_ = -1;
            return true;
        }
        dragSource_ = -1;
        if (e->button() == Qt::RightButton) {
            ShowMenu(e->globalPosition().toPoint(), indexAt(e->position().toPoint()));
            return true;
        }
        if (e->button() == Qt::LeftButton) {
            const int32_t under = indexAt(e->position().toPoint());
            // The press made its item current, so pressing one item and releasing over another
            // chooses nothing.
            if (under >= 0 && under == list_->currentRow())
                ChooseSelected();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace orbipix
