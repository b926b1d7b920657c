// The scanner board's page editing: edits of whole pages (rotate, deskew, automatic adjustment)
// and edits of the shown page in the view (crop, erase, blur, cut, copy, extract, drawing,
// colours), with undo and redo per shown page, zoom, keys and the page menu.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QWheelEvent>

#include "common/dpiscale.h"
#include "devices/scan/scanboard.h"
#include "devices/scan/scandeskew.h"
#include "editing/enhancecolors/enhancecolors.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieclipboard.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/backgroundjob.h"

namespace orbipix {

namespace {

// Strip items store the id of their page object under this role, so a page can be found again
// after its row has changed.
constexpr int kObjectRole = Qt::UserRole + 1;
// Counted in bytes. It is the threshold given to page images, and also the line above which
// RotateSelected hands the turning to the worker.
constexpr int64_t kPageMemoryThreshold = 5120000;
constexpr TColor kWhite = 0xFFFFFF;
// Pixels the page view scrolls by per notch of the wheel.
constexpr int32_t kWheelStep = 60;

// Only Shift, Ctrl and Alt are looked at, so a key from the number pad, which carries a modifier
// of its own, still counts as plain.
bool NoModifier(const QKeyEvent* event) {
    return (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// The masked modifiers must equal Ctrl exactly: Ctrl+Shift+Z is neither "Ctrl only" nor "no
// modifier".
bool CtrlOnly(const QKeyEvent* event) {
    return (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
           Qt::ControlModifier;
}

// The auto-adjustment of a 24-bit page: contrast about its average colour (0: none), then gamma
// (1: none).
void AdjustPage(TIEBitmap& image, int32_t contrast, double gamma) {
    // The average is taken from this page just before the contrast, so each page pivots on its own
    // mean colour. Both steps write into the image itself, and the gamma therefore works on pixels
    // the contrast has already changed.
    if (contrast != 0) {
        int32_t r = 0, g = 0, b = 0;
        GetAverageRGB(image, r, g, b);
        ContrastBitmap(image, contrast, r, g, b, 0, 0, image.Width() - 1, image.Height() - 1,
                       nullptr, {});
    }
    if (gamma != 1.0)
        GammaCorrectBitmap(image, 7, nullptr, {}, gamma);
}

// A fresh page image of the size rule of pages.
std::unique_ptr<TIEBitmap> NewPageImage() {
    auto image = std::make_unique<TIEBitmap>();
    image->SetMemoryThreshold(kPageMemoryThreshold);
    return image;
}

// Page-object edits keep the page as it was before its first change.
void KeepUnedited(TScanObject& page) {
    // A filled Unedited marks a page that has been changed, so later edits must leave it alone.
    // The picture is copied, not moved as in StorePageImage, because the caller goes on to change
    // page.Page in place.
    if (!page.Unedited) {
        page.Unedited = NewPageImage();
        page.Unedited->Assign(page.Page.get());
    }
}

// Hourglass for the length of an edit, restored on every way out.
struct TBusyCursor {
    // Qt keeps override cursors on a stack, so nested holds are fine as long as each set has one
    // restore. A copied object would restore twice, which is why copying is deleted.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

// The filters go on both the widgets and their viewports, since keys arrive at the former and
// mouse events at the latter; eventFilter sorts out which of the two areas is meant.
void TScan_Board::SetUpPageEditing() {
    TImagoProc* proc = Imago->GetProc();
    // With AutoUndo on, the processing calls save their own undo step, so the edit handlers below
    // mostly save none. ClearRedoOnSaveUndo makes a new edit drop the redo steps; BntRedoClick has
    // to switch it off for a moment.
    proc->AutoUndo = true;
    proc->SetUndoLimit(150);
    proc->ClearRedoOnSaveUndo = true;
    Imago->OnSelectionChange = [this](void*) { UpdateSelectionButtons(); };
    Imago->OnViewChange = [this](void*, int32_t) { UpdateZoomText(); };
    Imago->installEventFilter(this);
    Imago->viewport()->installEventFilter(this);
    MView->installEventFilter(this);
    MView->viewport()->installEventFilter(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The object name is what ShowPopup decides visibility by. An entry added here but not to one
    // of the lists there stays hidden in every menu.
    auto item = [this](const char* name, const QString& text, const QKeySequence& keys,
                       auto handler) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        // The keys are handled by the strip's and the view's own key handlers.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    auto separator = [this](const char* name) {
        QAction* a = PopupMenu1->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
    };
    item("MenuLeft", QStringLiteral("Rotate Left"), QKeySequence(Qt::Key_L),
         [this] { RotateSelected(true); });
    item("MenuRight", QStringLiteral("Rotate Right"), QKeySequence(Qt::Key_R),
         [this] { RotateSelected(false); });
    item("MenuDeskew", QStringLiteral("Deskew"), QKeySequence(Qt::Key_W),
         [this] { DeskewSelected(); });
    separator("N5");
    item("MenuDraw", QStringLiteral("Draw Board (Add text, lines...)"), QKeySequence(Qt::Key_D),
         [this] { BntDrawClick(); });
    separator("N4");
    item("MenuSelectAll", QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
         [this] { MView->selectAll(); });
    separator("N1");
    item("MenuDelete", QStringLiteral("Delete"), QKeySequence(Qt::Key_Delete),
         [this] { BntDeleteClick(true); });
    item("MenuDeleteAll", QStringLiteral("Clear"), QKeySequence(),
         [this] { MenuDeleteAllClick(); });
    separator("N2");
    item("MenuCrop", QStringLiteral("Crop"), QKeySequence(Qt::Key_X), [this] { BntCropClick(); });
    item("MenuErease", QStringLiteral("Erase"), QKeySequence(Qt::Key_Delete),
         [this] { BntEraseClick(); });
    item("MenuBlur", QStringLiteral("Blur"), QKeySequence(Qt::Key_O), [this] {
        // Paints the view right away, because the blur then occupies this thread and a queued
        // paint would wait until it is over.
        Imago->repaint();
        BntBlurClick();
    });
    separator("N3");
    item("MenuCreate", QStringLiteral("Extract as New Image"), QKeySequence(Qt::CTRL | Qt::Key_N),
         [this] { BntNewClick(); });
    item("MenuCopy", QStringLiteral("Copy to Clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C),
         [this] { BntCopyClick(); });
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

// One menu serves three places, told apart by the tag: 1 is inside the selection of the view, 2 is
// elsewhere in the view, 3 is the strip. The lists hold separators too, so a hidden group takes
// its line along.
void TScan_Board::ShowPopup(int tag, const QPoint& globalPos) {
    const auto visible = [tag](const QString& name) {
        static const QStringList pageItems = {
            QStringLiteral("MenuLeft"), QStringLiteral("MenuRight"), QStringLiteral("MenuDeskew")};
        static const QStringList viewOutside = {QStringLiteral("MenuDraw"), QStringLiteral("N5"),
                                                QStringLiteral("N1")};
        static const QStringList selection = {
            QStringLiteral("MenuCrop"), QStringLiteral("MenuErease"), QStringLiteral("MenuBlur"),
            QStringLiteral("MenuCopy"), QStringLiteral("MenuCreate"), QStringLiteral("N2"),
            QStringLiteral("N3")};
        static const QStringList strip = {QStringLiteral("MenuDelete"),
                                          QStringLiteral("MenuDeleteAll"),
                                          QStringLiteral("MenuSelectAll"), QStringLiteral("N4")};
        if (pageItems.contains(name))
            return tag != 1;
        if (viewOutside.contains(name))
            return tag == 2;
        if (selection.contains(name))
            return tag == 1;
        if (strip.contains(name))
            return tag == 3;
        return false;
    };
    // The drawing entry needs more than its tag: it is shown only when the opener supplies a
    // drawing board.
    for (QAction* a : PopupMenu1->actions())
        a->setVisible(visible(a->objectName()) && (a->objectName() != QLatin1String("MenuDraw") ||
                                                   bool(opener_.OpenDrawingBoard)));
    PopupMenu1->setProperty("Tag", tag);
    PopupMenu1->popup(globalPos);
}

// Returning true eats the event, so the watched widget never sees it; a break passes it on to the
// dialog's filter and then to the widget. Strip drags are asked first, as they need the left
// button's press, move and release before the list acts on them.
bool TScan_Board::eventFilter(QObject* watched, QEvent* event) {
    const bool strip = watched == MView || watched == MView->viewport();
    const bool view = watched == Imago || watched == Imago->viewport();
    if (!strip && !view)
        return QDialog::eventFilter(watched, event);
    if (strip && watched == MView->viewport() && StripDrag(event))
        return true;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (strip && PageCount() > 0 && StripKey(key))
            return true;
        if (view && PageCount() > 0 && ViewKey(key))
            return true;
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            break;
        if (view) {
            // Kept in screen coordinates for the release, which opens the menu only when the
            // pointer is still on exactly this point.
            rightPress_ = mouse->globalPosition().toPoint();
            return true; // the right button opens the menu, it does not drag
        }
        // A right click on a page not selected selects it alone.
        if (QListWidgetItem* item = MView->itemAt(mouse->position().toPoint());
            item && !item->isSelected()) {
            MView->setCurrentItem(item);
            // During an acquisition the page is only selected in the strip; the view is left as it
            // is.
            if (!acquiring_)
                ShowPage(MView->row(item), true);
        }
        // Eaten even when the page was selected already, so a right click on one of several
        // selected pages keeps them all selected for the menu.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            break;
        const QPoint at = mouse->globalPosition().toPoint();
        if (view && at == rightPress_ && !Imago->IsEmpty()) {
            const QPoint p = mouse->position().toPoint();
            const int32_t x = Imago->ScreenToBitmapX(p.x()), y = Imago->ScreenToBitmapY(p.y());
            // The menu goes by the bounding rectangle of the selection, edges included, in bitmap
            // coordinates. The double click below asks IsPointInSelection instead.
            const bool inside = Imago->Selected() && x >= Imago->GetSelectionLeft() &&
                                x <= Imago->GetSelectionRight() && y >= Imago->GetSelectionTop() &&
                                y <= Imago->GetSelectionBottom();
            ShowPopup(inside ? 1 : 2, at);
            return true;
        }
        if (strip && PageCount() > 0) {
            ShowPopup(3, at);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!view || mouse->button() != Qt::LeftButton || !Imago->Selected())
            break;
        const QPoint p = mouse->position().toPoint();
        if (Imago->IsPointInSelection(Imago->ScreenToBitmapX(p.x()),
                                      Imago->ScreenToBitmapY(p.y()))) {
            BntCropClick();
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        if (!view || watched != Imago->viewport() || PageCount() == 0 || Imago->IsEmpty())
            break;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A purely sideways wheel movement has no vertical part; it is swallowed without scrolling
        // or zooming.
        if (delta == 0)
            return true;
        // With a modifier the wheel zooms; alone it scrolls the page.
        if (wheel->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            ZoomStep(delta > 0);
        else
            Imago->SetViewY(Imago->ViewY() - delta * kWheelStep / 120);
        return true;
    }
    case QEvent::ContextMenu:
        return true; // the menu opens on release, above
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// The drop marker over the strip: a red I at the left edge of the page a drag would drop before.
class TStripDropMarker : public QWidget {
public:
    explicit TStripDropMarker(QWidget* parent) : QWidget(parent) {
        // The marker lies over the whole viewport while a drag goes on, so mouse events have to
        // pass through it to the strip.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void Show(int x, int top, int bottom) {
        x_ = x;
        top_ = top;
        bottom_ = bottom;
        // Spanning the whole viewport lets paintEvent use viewport coordinates as they are. The
        // geometry is then often unchanged between two positions, so update() is needed to have
        // the bar drawn anew.
        setGeometry(parentWidget()->rect());
        show();
        raise();
        update();
    }
    int X() const { return x_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int bar = ScaleByDPI(2), cap = ScaleByDPI(6);
        const QColor red(Qt::red);
        painter.fillRect(QRect(x_ - bar / 2, top_, bar, bottom_ - top_), red);
        painter.fillRect(QRect(x_ - cap / 2, top_, cap, bar), red);
        painter.fillRect(QRect(x_ - cap / 2, bottom_ - bar, cap, bar), red);
    }

private:
    int x_ = 0, top_ = 0, bottom_ = 0;
};

// Null until ShowDropMarker has run for the first time.
QWidget* TScan_Board::DropMarker() const {
    return dropMarker_;
}

// Gives the row a drop at this point would insert before: the page count means behind the last
// page, -1 means no drop here. Only x matters. For row 2 spanning x 200 to 299, with its centre at
// 249, a pointer at 230 gives 2 and one at 270 gives 3.
int32_t TScan_Board::StripDropIndex(QPoint at) const {
    const int32_t count = PageCount();
    if (count == 0)
        return -1;
    const QRect last = MView->visualItemRect(MView->item(count - 1));
    const int half = MView->gridSize().width() / 2;
    const int width = MView->viewport()->width();
    // The pointer may leave the strip sideways by up to half a grid cell and still find a place.
    if (at.x() < -half || at.x() > width + half)
        return -1;
    // The probe point is held 10 pixels inside the viewport and inside the last page, so a pointer
    // beyond the last page still hits that page and ends up behind it. The inner std::max keeps
    // the upper bound from falling below 10, as std::clamp needs ordered bounds.
    const int x = std::clamp(std::min(at.x(), width - 10), 10, std::max(10, last.right() - 10));
    const QModelIndex hit = MView->indexAt(QPoint(x, MView->viewport()->height() / 2));
    // The probe fell between pages. Past the centre of the last page it means the end of the
    // strip; anywhere else there is no place to drop.
    if (!hit.isValid())
        return x > last.center().x() ? count : -1;
    const QRect cell = MView->visualRect(hit);
    return hit.row() + (cell.center().x() < at.x() ? 1 : 0);
}

// The marker is made at its first use and belongs to the viewport, which deletes it. For a drop at
// the end there is no cell to stand before, so the bar is set just right of the last one.
void TScan_Board::ShowDropMarker() {
    if (!dropMarker_)
        dropMarker_ = new TStripDropMarker(MView->viewport());
    if (dropIndex_ < 0 || PageCount() == 0) {
        dropMarker_->hide();
        return;
    }
    const bool end = dropIndex_ >= PageCount();
    const QRect cell = MView->visualItemRect(MView->item(end ? PageCount() - 1 : dropIndex_));
    dropMarker_->Show(end ? cell.right() + 1 : cell.left(), cell.top() - 1, cell.bottom() + 2);
}

// Press, move and release share stripPressRow_, stripDragging_ and dropIndex_. A press only notes
// its page, a move of enough distance starts the drag and tracks the target, and the release moves
// the pages. A stripPressRow_ of -1 means that no drag can start.
bool TScan_Board::StripDrag(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A finger pans the strip; only the mouse reorders it.
        const QPointingDevice* device = mouse->pointingDevice();
        if (mouse->source() != Qt::MouseEventNotSynthesized ||
            (device != nullptr && device->type() == QInputDevice::DeviceType::TouchScreen)) {
            stripPressRow_ = -1;
            return false;
        }
        const QPoint at = mouse->position().toPoint();
        const QModelIndex hit = MView->indexAt(at);
        stripPress_ = hit.isValid() ? at : QPoint(-1, -1);
        stripPressRow_ = hit.isValid() ? hit.row() : -1;
        return false; // the strip selects as usual
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without the left button means its release was never seen here, for instance
        // because another window took it; the drag is dropped instead of sticking to the pointer.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            EndStripDrag();
            return false;
        }
        // Reordering needs at least two pages, and rows must not be moved while an acquisition is
        // running.
        if (stripPressRow_ < 0 || PageCount() < 2 || acquiring_)
            return false;
        const QPoint at = mouse->position().toPoint();
        if (!stripDragging_) {
            // The drag starts once either axis has moved more than 20 pixels: 20 is still a click,
            // 21 is a drag.
            if (std::abs(at.x() - stripPress_.x()) <= 20 &&
                std::abs(at.y() - stripPress_.y()) <= 20)
                return true; // no rubber band from a press on a page
            stripDragging_ = true;
            MView->viewport()->setCursor(Qt::DragMoveCursor);
            // A press on a page outside the selection drags that page alone.
            if (!MView->item(stripPressRow_)->isSelected()) {
                MView->clearSelection();
                MView->item(stripPressRow_)->setSelected(true);
            }
        }
        const int32_t drop = StripDropIndex(at);
        // The marker is moved only when the target row changes. A target of -1 counts as a change
        // too and hides it.
        if (drop != dropIndex_) {
            dropIndex_ = drop;
            ShowDropMarker();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !stripDragging_) {
            stripPressRow_ = -1;
            return false;
        }
        // Read before EndStripDrag, which sets dropIndex_ back to -1.
        const int32_t drop = dropIndex_;
        EndStripDrag();
        if (drop >= 0)
            MoveSelectedPages(drop);
        return true;
    }
    default:
        return false;
    }
}

// Also called when no drag is under way, so the cursor is unset only if a drag had set it.
void TScan_Board::EndStripDrag() {
    const bool was = stripDragging_;
    stripDragging_ = false;
    stripPressRow_ = -1;
    stripPress_ = QPoint(-1, -1);
    dropIndex_ = -1;
    if (dropMarker_)
        dropMarker_->hide();
    if (was)
        MView->viewport()->unsetCursor();
}

// Moves the selected pages, which need not be neighbours, to stand before row drop as counted
// before the move. With six pages, rows 1 and 3 selected and drop 5, two taken rows lie below the
// target, so the block goes in at 5 - 2 = 3 and the order becomes 0, 2, 4, 1, 3, 5.
void TScan_Board::MoveSelectedPages(int32_t drop) {
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < PageCount(); ++row)
        if (MView->item(row)->isSelected())
            rows.push_back(row);
    if (rows.empty())
        return;
    // The block keeps its order and lands where the marker was.
    const int32_t before =
        int32_t(std::count_if(rows.begin(), rows.end(), [drop](int32_t r) { return r < drop; }));
    std::vector<QListWidgetItem*> moved;
    {
        // Taking items out and putting them back changes the current row several times; with the
        // signals blocked nothing reacts to these passing states.
        const QSignalBlocker quiet(MView);
        // Taken from the last row to the first, so the rows still to be taken keep their numbers;
        // inserting at the front of the vector restores the order. Between takeItem and insertItem
        // the items belong to this function.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            moved.insert(moved.begin(), MView->takeItem(*it));
        const int32_t at = std::clamp(drop - before, 0, PageCount());
        for (size_t i = 0; i < moved.size(); ++i)
            MView->insertItem(at + int32_t(i), moved[i]);
        MView->clearSelection();
        for (QListWidgetItem* item : moved)
            item->setSelected(true);
        // NoUpdate moves the current item alone; the plain call would reduce the selection to that
        // one page.
        MView->setCurrentItem(moved.front(), QItemSelectionModel::NoUpdate);
    }
    // The shown page is found again by its object.
    shownIndex_ = -1;
    for (int32_t row = 0; row < PageCount(); ++row)
        if (MView->item(row)->data(kObjectRole).toInt() == shownId_)
            shownIndex_ = row;
    // No item carries the id of the shown page, so the current row is shown in its place.
    if (shownIndex_ < 0)
        ShowPage(MView->currentRow(), true);
}

// The keys the strip and the page view share; none of them is also one of either's own keys.
bool TScan_Board::PageKey(QKeyEvent* event) {
    // StripKey and ViewKey both ask here first, so a key taken here never reaches their own
    // branches. False leaves the key to them.
    const bool plain = NoModifier(event);
    const bool ctrl = CtrlOnly(event);
    const int key = event->key();
    // The letters need to be free of modifiers, while comma and period are refused only with Ctrl
    // alone.
    if ((key == Qt::Key_Comma || (key == Qt::Key_L && plain)) && !ctrl) {
        RotateSelected(true);
    } else if ((key == Qt::Key_Period || (key == Qt::Key_R && plain)) && !ctrl) {
        RotateSelected(false);
    } else if (plain && key == Qt::Key_W) {
        DeskewSelected();
    } else if (ctrl && key == Qt::Key_Y) {
        BntRedoClick();
    } else if (ctrl && key == Qt::Key_Z) {
        BntUndoClick();
    } else if (plain && key == Qt::Key_D) {
        BntDrawClick();
    } else if (ctrl && (key == Qt::Key_E || key == Qt::Key_T)) {
        OpenColorWindow(key == Qt::Key_T);
    } else if (key == Qt::Key_Plus || key == Qt::Key_Minus) {
        // Modifiers are not looked at, as many keyboard layouts need Shift for the plus sign.
        ZoomStep(key == Qt::Key_Plus);
    } else if (plain && (key == Qt::Key_Space || key == Qt::Key_B)) {
        BntFitClick();
    } else if ((key == Qt::Key_1 && !ctrl) || (plain && key == Qt::Key_A)) {
        ZoomPercent(100);
    } else if (key >= Qt::Key_2 && key <= Qt::Key_9 && !ctrl) {
        // Key 3 gives (3 - 0) * 100 = 300 percent. The same key again returns to the best fit,
        // through ZoomPercent.
        ZoomPercent((key - Qt::Key_0) * 100);
    } else {
        return false;
    }
    return true;
}

bool TScan_Board::StripKey(QKeyEvent* event) {
    if (PageKey(event))
        return true;
    const bool ctrl = CtrlOnly(event);
    const int key = event->key();
    if (key == Qt::Key_Delete) {
        BntDeleteClick(true);
    } else if (ctrl && key == Qt::Key_A) {
        MView->selectAll();
    } else if (ctrl && key == Qt::Key_D) {
        MView->clearSelection();
    } else {
        // Unhandled keys go on to the list, which keeps its own ones, such as the arrows.
        return false;
    }
    return true;
}

bool TScan_Board::ViewKey(QKeyEvent* event) {
    if (PageKey(event))
        return true;
    const bool plain = NoModifier(event);
    const bool ctrl = CtrlOnly(event);
    const int key = event->key();
    const bool selected = Imago->Selected();
    // Keys that need a selection are reported as handled even when there is none, so they do
    // nothing rather than fall through to the view.
    if (plain && key == Qt::Key_X) {
        if (selected)
            BntCropClick();
    } else if (ctrl && key == Qt::Key_A) {
        if (!Imago->IsEmpty())
            Imago->Select(0, 0, Imago->IEBitmap()->Width(), Imago->IEBitmap()->Height());
        UpdateSelectionButtons();
    } else if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) {
        BntCopyClick();
    } else if (ctrl && key == Qt::Key_X) {
        if (selected)
            CutSelection();
    } else if (ctrl && key == Qt::Key_D) {
        if (selected) {
            Imago->ClearSelection();
            UpdateSelectionButtons();
        }
    } else if (ctrl && key == Qt::Key_N) {
        // In the view Delete erases the selected area; on the strip the same key deletes pages.
        BntNewClick();
    } else if (key == Qt::Key_Delete) {
        if (selected)
            BntEraseClick();
    } else if (plain && key == Qt::Key_O) {
        if (selected)
            BntBlurClick();
    } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
               key == Qt::Key_Down) {
        const int32_t step = 40;
        Imago->SetViewXY(Imago->ViewX() + (key == Qt::Key_Left    ? -step
                                           : key == Qt::Key_Right ? step
                                                                  : 0),
                         Imago->ViewY() + (key == Qt::Key_Up     ? -step
                                           : key == Qt::Key_Down ? step
                                                                 : 0));
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // A page step is nine tenths of the view height, so a strip of the old content stays in
        // sight: 800 pixels give a step of 720. The lower bound of 1 keeps a very flat view
        // moving.
        const int32_t step = std::max(1, Imago->GetViewHeight() * 9 / 10);
        Imago->SetViewY(Imago->ViewY() + (key == Qt::Key_PageUp ? -step : step));
    } else if (key == Qt::Key_Home || key == Qt::Key_End) {
        const int32_t row = key == Qt::Key_Home ? 0 : PageCount() - 1;
        // Nothing is reloaded when the first or last page is already the shown one.
        if (row != shownIndex_) {
            MView->clearSelection();
            MView->setCurrentRow(row);
            ShowPage(row, true);
        }
    } else {
        return false;
    }
    return true;
}

// ---- how edits reach the page objects ----

void TScan_Board::LoadIntoView(TIEBitmap& image) {
    // Copies, so the page object keeps its own picture and later edits in the view do not reach it
    // until they are stored. The lock keeps the view from refreshing on a half-replaced bitmap.
    Imago->LockUpdate();
    Imago->IEBitmap()->Assign(&image);
    Imago->UnlockUpdate();
    Imago->Update();
}

// Takes the pixel data over without copying, so image must not be used for its content afterwards.
// A delayed zoom still waiting is cancelled before the data it would work on is exchanged.
void TScan_Board::MoveIntoView(TIEBitmap& image) {
    Imago->CancelDelayedZoom(true);
    Imago->LockUpdate();
    image.MoveDataTo(*Imago->IEBitmap());
    Imago->UnlockUpdate();
    Imago->Update();
}

// On the first change the old picture itself is moved to Unedited and a new object takes its
// place, so a raw pointer taken from page.Page earlier now refers to the unedited picture. Later
// calls overwrite page.Page and leave Unedited alone.
void TScan_Board::StorePageImage(TScanObject& page, TIEBitmap& image) {
    if (!page.Unedited) {
        page.Unedited = std::move(page.Page);
        page.Page = NewPageImage();
    }
    page.Page->Assign(&image);
    page.Saved = false;
}

// Call this after the bitmap of the view holds the result. With storeNow the page object gets a
// copy at once; otherwise only pendingEdit_ is set and StorePendingEdit copies later, which spares
// a full copy for each small edit. The strip picture is renewed in both cases.
void TScan_Board::PageEdited(bool storeNow) {
    TScanObject* page = ObjectAt(shownIndex_);
    if (Imago->IsEmpty() || !page)
        return;
    page->Saved = false;
    if (storeNow) {
        StorePageImage(*page, *Imago->IEBitmap());
        pendingEdit_ = false;
    } else {
        pendingEdit_ = true;
    }
    SetThumbnailFrom(shownIndex_, *Imago->IEBitmap());
}

// Writes the view into the object at shownIndex_, so it has to run before shownIndex_ moves to
// another page and before anything reads the picture of the page object. The edits of whole pages
// therefore begin with it.
void TScan_Board::StorePendingEdit() {
    TScanObject* page = ObjectAt(shownIndex_);
    if (pendingEdit_ && page && !Imago->IsEmpty())
        StorePageImage(*page, *Imago->IEBitmap());
    pendingEdit_ = false;
}

void TScan_Board::SetThumbnailFrom(int32_t row, TIEBitmap& image) {
    QListWidgetItem* item = MView->item(row);
    if (!item)
        return;
    item->setIcon(StripIcon(IEBitmapToQImage(image)));
    item->setText(QStringLiteral("%1 x %2").arg(image.Width()).arg(image.Height()));
}

void TScan_Board::UpdateUndoButtons() {
    TImagoProc* proc = Imago->GetProc();
    const bool image = !Imago->IsEmpty();
    // An empty view disables both buttons even if the processor still holds steps.
    BntUndo->setEnabled(image && proc->UndoCount() > 0);
    BntRedo->setEnabled(image && proc->RedoCount() > 0);
}

void TScan_Board::UpdateSelectionButtons() {
    const bool selected = !Imago->IsEmpty() && Imago->Selected();
    // Copy is not among these buttons, since without a selection it takes the whole page.
    for (QPushButton* b : {BntCrop, BntErase, BntBlur, BntNew})
        b->setEnabled(selected);
}

void TScan_Board::UpdateZoomText() {
    ZoomTxt->setText(QStringLiteral("%1 %").arg(std::lround(Imago->Zoom())));
}

// Allows one percent of slack and also counts zooms below the fit: with a fit of 42, zooms up to
// 43 pass. Edits that change the size ask this before they start, because afterwards the fit zoom
// is a different one.
bool TScan_Board::AtBestFit() {
    return Imago->GetFitZoom() + 1 >= Imago->Zoom();
}

// With nothing selected in the strip the shown page is selected and becomes the target, which the
// user sees. Rows come back in ascending order, and rows without a page object are left out.
std::vector<int32_t> TScan_Board::SelectedRowsForEdit() {
    if (PageCount() > 0 && MView->selectedItems().isEmpty() && shownIndex_ >= 0)
        MView->item(shownIndex_)->setSelected(true);
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < PageCount(); ++row)
        if (MView->item(row)->isSelected() && ObjectAt(row))
            rows.push_back(row);
    return rows;
}

void TScan_Board::BeginPagesProgress(int32_t pages) {
    // Each page counts 100 steps, so percentages within a page add to 100 times the pages done. At
    // least one page is assumed, since a range of 0 to 0 would turn the bar into a busy indicator.
    PBar->setRange(0, 100 * std::max<int32_t>(1, pages));
    PBar->setValue(0);
    PBar->setVisible(true);
}

void TScan_Board::EndPagesProgress() {
    PBar->setVisible(false);
    PBar->setRange(0, 100);
    PBar->setValue(0);
    progressBase_ = 0;
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

void TScan_Board::SetProgress(int32_t value) {
    if (QThread::currentThread() != thread())
        return; // a band worker's report; the next one from this thread shows it
    // Values outside the range are pulled to its ends, because QProgressBar ignores them. The bar
    // is repainted directly, as an edit running on this thread returns to no event loop until it
    // is finished.
    PBar->setValue(std::clamp(value, PBar->minimum(), PBar->maximum()));
    PBar->repaint();
}

// ---- edits of page objects ----

void TScan_Board::RotateSelected(bool left) {
    if (Imago->IsEmpty())
        return;
    // The turning works on the page objects, so an edit living only in the view has to be stored
    // first or loading the turned page would overwrite it.
    StorePendingEdit();
    const std::vector<int32_t> rows = SelectedRowsForEdit();
    // Estimates the size in bytes. A page of 2480 x 3508 takes 26099520 at 24 bits and goes to the
    // worker; at 1 bit it takes 1087480 and is turned right here. A single large page sends the
    // whole selection to the worker, so all of it runs as one queue.
    const bool small = std::all_of(rows.begin(), rows.end(), [this](int32_t row) {
        const TIEBitmap& page = *ObjectAt(row)->Page;
        return int64_t(page.Width()) * page.Height() * std::max(1, page.BitCount()) / 8 <=
               kPageMemoryThreshold;
    });
    if (!small) {
        // Large pages turn on the page run's worker, each handed back with its strip picture.
        std::vector<TPageTask> tasks;
        for (int32_t row : rows) {
            TPageTask task;
            task.Page = ObjectAt(row);
            task.Turn = left ? 90 : -90;
            task.Fit = true;
            task.Caption = QStringLiteral("Rotate");
            tasks.push_back(std::move(task));
        }
        QueuePageTasks(std::move(tasks));
        return;
    }
    TBusyCursor busy;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        TScanObject* page = ObjectAt(*it);
        KeepUnedited(*page);
        TImagoProc proc;
        proc.AttachIEBitmap(page->Page.get());
        proc.SetBackground(kWhite);
        proc.Rotate(left ? 90 : -90, true, 0);
        page->Saved = false;
        SetThumbnail(MView->item(*it), *page);
        // The view still holds the picture before the turn, and the undo step is taken from it; it
        // must be saved before LoadIntoView replaces that picture.
        if (*it == shownIndex_) {
            Imago->GetProc()->SaveUndoCaptioned(QStringLiteral("Rotate"));
            LoadIntoView(*page->Page);
            Imago->Fit();
        }
    }
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

namespace {

// Holds the user's input to a window back (keys, clicks, the wheel, touch, drops, closing) while
// its pages are worked on; painting, timers and posted calls go on.
class TInputHold : public QObject {
public:
    // Installed on the application, so it sees events before the widgets do. The hold lasts
    // exactly as long as this object; through may return true to let a single event pass.
    TInputHold(QWidget* window, std::function<bool(QObject*, QEvent*)> through)
        : window_(window), through_(std::move(through)) {
        qApp->installEventFilter(this);
    }
    ~TInputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        // Holds only widgets whose top-level window is the held one. A dialog above it is a window
        // of its own and keeps its input. If the window is destroyed first, the QPointer turns
        // null and everything passes.
        if (!widget || !window_ || (widget->window() != window_ && widget != window_))
            return false;
        if (through_ && through_(watched, event))
            return false;
        // An accepted override keeps a shortcut from firing; the rest goes nowhere.
        event->accept();
        // For a close event acceptance means consent, so it has to be ignored again for the window
        // to stay open.
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<bool(QObject*, QEvent*)> through_;
};

} // namespace

// The caller ends the hold by destroying the returned object. An empty function is passed on as
// null and not wrapped: the wrapper would count as set, and calling the empty function inside it
// would throw.
std::unique_ptr<QObject> TScan_Board::HoldInput(std::function<bool(QEvent*)> through) {
    if (!through)
        return std::make_unique<TInputHold>(this, nullptr);
    return std::make_unique<TInputHold>(
        this, [through = std::move(through)](QObject*, QEvent* event) { return through(event); });
}

// Differs from HoldInput in that the function also gets the object the event is meant for, so it
// can let single widgets through.
std::unique_ptr<QObject> TScan_Board::HoldInputOf(std::function<bool(QObject*, QEvent*)> through) {
    return std::make_unique<TInputHold>(this, std::move(through));
}

void TScan_Board::QueuePageTasks(std::vector<TPageTask> tasks) {
    if (tasks.empty())
        return;
    // The task being worked on stays at the front until it is finished, so an empty queue means
    // that no run is going on. Otherwise the new tasks join the run, and only the bar grows: with
    // 1 page done and 3 now queued its range becomes 400.
    const bool idle = pageTasks_.empty();
    for (TPageTask& task : tasks)
        pageTasks_.push_back(std::move(task));
    if (!idle) {
        PBar->setRange(0, 100 * std::max<int32_t>(1, pageTasksDone_ + int32_t(pageTasks_.size())));
        return;
    }
    pageTasksDone_ = 0;
    // The hourglass and the input hold belong to the whole run, not to one page; EndPageTasks is
    // their only counterpart and has to be reached on every way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    inputHold_ = HoldInput();
    BeginPagesProgress(int32_t(pageTasks_.size()));
    StartPageTask();
}

void TScan_Board::StartPageTask() {
    // One worker reads the pages at a time: a load for the view finishes first.
    if ((loadJob_ && loadJob_->Running()) || (pageJob_ && pageJob_->Running()))
        return;
    // Pages gone meanwhile are skipped.
    while (!pageTasks_.empty() && RowOf(pageTasks_.front().Page) < 0) {
        // Skipped pages count as done, so the bar still reaches its end.
        pageTasks_.erase(pageTasks_.begin());
        ++pageTasksDone_;
    }
    if (pageTasks_.empty()) {
        EndPageTasks();
        return;
    }
    // A copy, since the queue may grow and move its entries in memory while the worker is busy
    // with this one.
    const TPageTask task = pageTasks_.front();
    progressBase_ = 100 * pageTasksDone_;
    // The worker turns and adjusts its own copy, in memory, and makes the page's new picture
    // and strip picture of it; when it is back the page takes them and the view the copy.
    // The page's picture is lent to the worker: the board holds back everything that could
    // change or free it until the run is over.
    struct TTaskResult {
        TIEBitmap Copy;
        bool Changed = false;
        std::unique_ptr<TIEBitmap> Page;
        QImage Strip;
        // The shown page's picture before the change, as its undo step.
        std::unique_ptr<TIEBitmap> Undo;
    };
    // Held by both callbacks, so the result lives until the later of them is gone. The worker
    // fills it, and the window's thread reads it only after the worker has finished.
    auto result = std::make_shared<TTaskResult>();
    TIEBitmap* source = task.Page->Page.get();
    // The shown page, or the scan's last page that the end of the scan shows next, gets its undo
    // step made here too.
    const bool forView =
        RowOf(task.Page) == shownIndex_ || (readyView_ && task.Page == readyViewOf_);
    // Read here, on the window's thread, so the worker does not have to touch the processor of the
    // view.
    const TIELocation undoStorage = Imago->GetProc()->UndoStorage;
    if (!pageJob_)
        pageJob_ = std::make_unique<TBackgroundJob>();
    pageJob_->OnProgress = [this](int32_t percent) { SetProgress(progressBase_ + percent); };
    const bool started = pageJob_->Start(
        [result, task, source, forView, undoStorage](TBackgroundJob& worker) {
            TIEBitmap& copy = result->Copy;
            copy.Assign(source);
            if (forView) {
                result->Undo = std::make_unique<TIEBitmap>();
                result->Undo->SetMemoryThreshold(0);
                result->Undo->SetLocation(undoStorage);
                result->Undo->Assign(source);
            }
            if (task.Turn != 0) {
                TImagoProc turn;
                turn.AttachIEBitmap(&copy);
                turn.SetBackground(kWhite);
                turn.Rotate(task.Turn, true, 0);
                result->Changed = true;
            }
            if (task.Deskew) {
                // Measured on the copy after any turn, so the angle fits the picture as it then
                // stands. A skew that DeskewWanted declines leaves the page unchanged.
                const TSkew skew = DetectSkewAngle(copy);
                if (DeskewWanted(skew.Angle)) {
                    RotateAroundContent(
                        copy, skew.Angle, skew.Centre,
                        [&worker](void*, int32_t percent) { worker.ReportProgress(percent); });
                    result->Changed = true;
                }
            }
            // Pages of other pixel formats are passed over, and Changed stays as the steps before
            // left it.
            if (task.Adjust && copy.PixelFormat() == ie24RGB) {
                AdjustPage(copy, task.Contrast, task.Gamma);
                result->Changed = true;
            }
            // Returning here leaves result->Page null, and the completion then alters neither the
            // page nor the view.
            if (!result->Changed || worker.Cancelled())
                return;
            result->Page = NewPageImage();
            result->Page->Assign(&copy);
            // Kept as a QImage, which may be made on any thread; the pixmap for the icon is made
            // from it on the window's thread.
            result->Strip = StripPicture(IEBitmapToQImage(copy));
        },
        [this, result, task](bool) {
            // Looked up anew, as the row may differ from the one at the start; a negative row
            // means the page is gone and its result is dropped.
            const int32_t row = RowOf(task.Page);
            if (result->Changed && result->Page && row >= 0) {
                TScanObject* page = task.Page;
                // Before its first change the page keeps the picture it had as its unedited one.
                if (!page->Unedited) {
                    page->Unedited = std::move(page->Page);
                } else {
                    // The picture it replaces (a large one's temporary file) goes off the
                    // window's thread.
                    std::vector<std::unique_ptr<TScanObject>> gone;
                    gone.push_back(std::make_unique<TScanObject>());
                    // The old picture is wrapped in an otherwise empty page object, because
                    // ReleaseLater takes whole page objects.
                    gone.back()->Page = std::move(page->Page);
                    ReleaseLater(std::move(gone));
                }
                page->Page = std::move(result->Page);
                page->Saved = false;
                QListWidgetItem* item = MView->item(row);
                item->setIcon(QIcon(QPixmap::fromImage(result->Strip)));
                item->setText(
                    QStringLiteral("%1 x %2").arg(page->Page->Width()).arg(page->Page->Height()));
                // A load of this page waiting for the run takes the new picture itself.
                if (row == shownIndex_ && !viewLoad_) {
                    // Asked before the new picture is moved in, since a change of size also
                    // changes the fit zoom.
                    const bool fitted = AtBestFit();
                    // Undo is filled when the page was already the one for the view at the start.
                    // If it became the shown page only meanwhile, the step is taken from the view
                    // instead, which still holds the old picture.
                    if (result->Undo)
                        Imago->GetProc()->SaveUndoTaken(std::move(result->Undo), task.Caption);
                    else
                        Imago->GetProc()->SaveUndoCaptioned(task.Caption);
                    // Empties result->Copy, which is not needed again: the page has its own
                    // picture already.
                    MoveIntoView(result->Copy);
                    if (fitted || task.Fit)
                        Imago->Fit();
                    UpdateUndoButtons();
                }
            }
            // Removed only now, after the result is taken in, so that tasks queued meanwhile found
            // a non-empty queue and joined this run.
            if (!pageTasks_.empty())
                pageTasks_.erase(pageTasks_.begin());
            ++pageTasksDone_;
            SetProgress(100 * pageTasksDone_);
            StartPageTask();
        });
    if (!started) {
        // The job refused to start, so no completion will come. The remaining tasks are dropped
        // and the run is closed here, which gives back the cursor and the input.
        pageTasks_.clear();
        EndPageTasks();
    }
}

// Undoes what QueuePageTasks set up. A load for the view that waited for the run is started last,
// when no worker reads the pages any longer.
void TScan_Board::EndPageTasks() {
    inputHold_.reset();
    QApplication::restoreOverrideCursor();
    EndPagesProgress();
    if (viewLoad_)
        StartViewLoad();
}

void TScan_Board::DeskewSelected() {
    if (Imago->IsEmpty())
        return;
    StorePendingEdit();
    std::vector<TPageTask> tasks;
    // The angle is not known here; the worker finds it for each page by itself.
    for (int32_t row : SelectedRowsForEdit())
        if (TScanObject* page = ObjectAt(row)) {
            TPageTask task;
            task.Page = page;
            task.Deskew = true;
            task.Caption = QStringLiteral("DeSkew");
            tasks.push_back(std::move(task));
        }
    QueuePageTasks(std::move(tasks));
}

void TScan_Board::AutoAdjustSelected() {
    // The entries stand in the order of the two lists in the window: contrast index 4 gives -5,
    // gamma index 2 gives 1.1. The clamp below turns an index of -1, nothing chosen, into the
    // first entry.
    static const int32_t kContrast[] = {20, 15, 10, 5, -5, -10, -15, -20};
    static const double kGamma[] = {1.3, 1.2, 1.1, 0.9, 0.8, 0.7};
    StorePendingEdit();
    const bool adjust = ChkContrast->isChecked() || ChkGamma->isChecked();
    if (!ChkDeskew->isChecked() && !adjust)
        return;
    std::vector<TPageTask> tasks;
    for (int32_t row : SelectedRowsForEdit())
        if (TScanObject* page = ObjectAt(row)) {
            TPageTask task;
            task.Page = page;
            task.Deskew = ChkDeskew->isChecked();
            task.Adjust = adjust;
            // An unticked box yields the neutral value, 0 here and 1.0 for the gamma, which
            // AdjustPage skips. So one Adjust flag covers either box or both.
            task.Contrast = ChkContrast->isChecked()
                                ? kContrast[std::clamp(ContrastList->currentIndex(), 0, 7)]
                                : 0;
            task.Gamma =
                ChkGamma->isChecked() ? kGamma[std::clamp(GammaList->currentIndex(), 0, 5)] : 1.0;
            task.Caption = QStringLiteral("Auto-Adjust");
            tasks.push_back(std::move(task));
        }
    QueuePageTasks(std::move(tasks));
}

// ---- edits of the shown page in the view ----

void TScan_Board::BntCropClick() {
    // Both sides must be over 10 pixels: from 100 to 109 is 10 and is refused, from 100 to 110 is
    // 11 and is cropped. A smaller selection leaves the page alone, and only the buttons are
    // refreshed.
    if (ObjectAt(shownIndex_) && !Imago->IsEmpty() && Imago->Selected() &&
        Imago->GetSelectionRight() - Imago->GetSelectionLeft() + 1 > 10 &&
        Imago->GetSelectionBottom() - Imago->GetSelectionTop() + 1 > 10) {
        const bool fitted = AtBestFit();
        Imago->GetProc()->CropSel();
        if (fitted)
            Imago->Fit();
        PageEdited(true);
        UpdateUndoButtons();
    }
    UpdateSelectionButtons();
}

void TScan_Board::BntEraseClick() {
    if (!ObjectAt(shownIndex_) || Imago->IsEmpty() || !Imago->Selected())
        return;
    TBusyCursor busy;
    // ClearSel works on the selection, so the selection may be cleared only after it. The undo
    // step comes from AutoUndo.
    Imago->GetProc()->ClearSel(kWhite);
    PageEdited(false);
    Imago->ClearSelection();
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

// The radius grows with the resolution, so the text is blurred about equally on paper. In colour,
// 150 dpi gives 15, 300 gives 22 and 600 gives 300 / 300 * 20 + 22 = 42, up to a limit of 50.
// One-bit pages use smaller values: 600 dpi gives 14, up to a limit of 20.
double TScan_Board::BlurRadius(bool oneBit, double dpi) {
    if (oneBit)
        return dpi <= 100   ? 4
               : dpi <= 200 ? 5
                            : std::min(std::max((dpi - 300) / 300 * 7 + 7, 7.0), 20.0);
    return dpi <= 100   ? 10
           : dpi <= 200 ? 15
                        : std::min(std::max((dpi - 300) / 300 * 20 + 22, 22.0), 50.0);
}

void TScan_Board::BntBlurClick() {
    if (!ObjectAt(shownIndex_) || Imago->IsEmpty() || !Imago->Selected())
        return;
    TBusyCursor busy;
    TImagoProc* proc = Imago->GetProc();
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setVisible(true);
    // The handler of the view is put back after the blur; the one set here would otherwise report
    // later operations to this bar.
    const TIEProgressEvent oldProgress = proc->OnProgress;
    proc->OnProgress = [this](void*, int32_t percent) { SetProgress(percent); };
    TIEBitmap* image = Imago->IEBitmap();
    const bool oneBit = image->PixelFormat() == ie1g;
    const double radius = BlurRadius(oneBit, shownDpi_);
    if (oneBit) {
        // The blur works on grey levels: the page goes through 24 bits and back, one undo step.
        proc->AutoUndo = false;
        try {
            // Saved before the conversion, so that undo brings back the page in its one-bit form.
            proc->SaveUndoCaptioned(QStringLiteral("Blur"));
            image->ConvertToPixelFormat(ie24RGB);
            proc->Blur(radius);
            image->ConvertToPixelFormat(ie1g);
            Imago->Update();
        } catch (...) {
            // The undo point holds the page as it was; the view shows what the step left.
        }
        // Reached after a failure as well, because the catch lets nothing out. Left off, the edits
        // that follow would save no undo step.
        proc->AutoUndo = true;
    } else {
        proc->Blur(radius);
    }
    proc->OnProgress = oldProgress;
    PageEdited(false);
    Imago->ClearSelection();
    PBar->setVisible(false);
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

void TScan_Board::CutSelection() {
    // A null mask means that nothing is selected.
    TIEMask* mask = static_cast<TIEProcView*>(Imago)->SelectionMask();
    if (!ObjectAt(shownIndex_) || Imago->IsEmpty() || !mask)
        return;
    TBusyCursor busy;
    const TRGB white{255, 255, 255};
    // The area is erased only once the clipboard has it; if copying fails, the page stays
    // untouched.
    if (!SelCopyToClipboard(*Imago->IEBitmap(), *mask, white))
        return;
    // The hole is white, as the paper; the undo step says what happened.
    TImagoProc* proc = Imago->GetProc();
    proc->ClearSel(kWhite);
    // Renames the newest entry only if it is the one ClearSel has just saved, so an older step
    // never gets the wrong caption.
    if (proc->UndoCount() > 0 && proc->GetUndoCaption(0) == QLatin1String("ClearSel"))
        proc->SetUndoCaption(0, QStringLiteral("SelCutToClip"));
    PageEdited(false);
    Imago->ClearSelection();
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

void TScan_Board::BntCopyClick() {
    if (Imago->IsEmpty())
        return;
    if (TIEMask* mask = static_cast<TIEProcView*>(Imago)->SelectionMask())
        SelCopyToClipboard(*Imago->IEBitmap(), *mask, TRGB{255, 255, 255});
    else
        CopyToClipboard(*Imago->IEBitmap());
}

void TScan_Board::BntNewClick() {
    TScanObject* shown = ObjectAt(shownIndex_);
    if (!shown || Imago->IsEmpty() || !Imago->Selected())
        return;
    TBusyCursor busy;
    const int32_t source = shownIndex_;
    {
        // Acquiring the part adds a row to the strip. With its signals blocked nothing reacts to
        // that, and the source page stays shown with the selection that BntEraseClick needs below.
        const QSignalBlocker quiet(MView);
        TIEBitmap part;
        Imago->CopySelectionToBitmap(part);
        part.RemoveAlphaChannel();
        duplexActive_ = false;
        AcquireBitmap(part, shown->Dpi, true);
        MView->clearSelection();
        MView->setCurrentRow(source);
    }
    // The area moves: it leaves a white hole on its page.
    BntEraseClick();
    UpdatePageControls();
}

void TScan_Board::BntDrawClick() {
    if (Imago->IsEmpty() || !ObjectAt(shownIndex_) || !opener_.OpenDrawingBoard)
        return;
    // The board gets the view itself and draws into it. False means there is nothing to take over,
    // so the page is not marked as changed.
    if (!opener_.OpenDrawingBoard(this, *Imago))
        return;
    PageEdited(false);
    UpdateUndoButtons();
}

void TScan_Board::OpenColorWindow(bool lighting) {
    if (Imago->IsEmpty() || !ObjectAt(shownIndex_))
        return;
    TEnhanceOpener opener;
    opener.View = Imago;
    opener.Settings = opener_.Settings;
    opener.LightingMode = lighting;
    opener.Caption = lighting ? QStringLiteral("Adjust Lighting") : QStringLiteral("Adjust Colors");
    const QList<QScreen*> screens = QGuiApplication::screens();
    opener.MonitorIndex = int32_t(screens.indexOf(screen()));
    // Modal to the board only, and without a loop of its own: the board's input waits behind
    // it while the window's thread goes on; its OK is taken in when it closes.
    auto* window = new TEnhanceColors(std::move(opener), Imago);
    window->setObjectName(QStringLiteral("ScanColorWindow"));
    window->setWindowModality(Qt::WindowModal);
    struct TState {
        bool Ended = false;
        // A run of the caller's still holds the window: it goes once the run is over.
        bool Held = false;
    };
    const auto state = std::make_shared<TState>();
    // Set before the window can finish, so the handler below already knows who deletes the window.
    // The state is shared because, without a caller's run, this function returns long before the
    // handler is called.
    state->Held = bool(opener_.RunColorWindow);
    // The window is worked on through the view, so an applied result is already in the bitmap and
    // only has to be recorded as an edit. A cancelled one leaves the page and its saved mark as
    // they are.
    connect(window, &QDialog::finished, this, [this, window, state] {
        state->Ended = true;
        if (!state->Held)
            window->deleteLater();
        if (window->Applied()) {
            PageEdited(false);
            UpdateUndoButtons();
        }
    });
    if (!opener_.RunColorWindow) {
        window->open();
        return;
    }
    opener_.RunColorWindow(*window);
    // A run that came back without ending the window counts as cancelled. The reject emits
    // finished, so the handler above still runs, and the deletion it left out follows here.
    if (!state->Ended)
        window->reject();
    window->deleteLater();
}

void TScan_Board::BntUndoClick() {
    TImagoProc* proc = Imago->GetProc();
    if (Imago->IsEmpty() || proc->UndoCount() <= 0)
        return;
    TBusyCursor busy;
    // Folds both sides into one number to notice a change of size: 200 x 300 gives 20300 and the
    // turned 300 x 200 gives 30200, so the view is fitted again.
    const int64_t size = int64_t(Imago->IEBitmap()->Width()) * 100 + Imago->IEBitmap()->Height();
    // The redo step takes the picture as it is now, so it must be saved before Undo replaces it.
    // It inherits the caption of the step being undone, which DiscardLastUndo then removes from
    // the store.
    proc->SaveRedoCaptioned(proc->GetUndoCaption(0));
    proc->Undo();
    proc->DiscardLastUndo();
    if (int64_t(Imago->IEBitmap()->Width()) * 100 + Imago->IEBitmap()->Height() != size)
        Imago->Fit();
    UpdateUndoButtons();
    PageEdited(true);
    if (proc->UndoCount() == 0) {
        pendingEdit_ = false;
        // Back at the first entry: the page is as scanned once more.
        if (TScanObject* page = ObjectAt(shownIndex_); page && page->Unedited) {
            // The move empties Unedited, so the page counts as unchanged and its next edit sets
            // the picture aside afresh. It also replaces the copy that PageEdited stored just
            // above, so the strip picture is made again.
            page->Page = std::move(page->Unedited);
            SetThumbnail(MView->item(shownIndex_), *page);
        }
    }
}

void TScan_Board::BntRedoClick() {
    TImagoProc* proc = Imago->GetProc();
    if (Imago->IsEmpty() || proc->RedoCount() <= 0)
        return;
    TBusyCursor busy;
    const int64_t size = int64_t(Imago->IEBitmap()->Width()) * 100 + Imago->IEBitmap()->Height();
    // Saving the undo step would otherwise clear the redo steps, including the one about to be
    // applied.
    proc->ClearRedoOnSaveUndo = false;
    try {
        proc->SaveUndoCaptioned(proc->GetRedoCaption(0));
        proc->Redo();
        proc->DiscardLastRedo();
    } catch (...) {
        // The undo store keeps the page whole; the view shows what the step left.
    }
    // Switched back on after a failure too, so that the next real edit drops the outdated redo
    // steps again.
    proc->ClearRedoOnSaveUndo = true;
    if (int64_t(Imago->IEBitmap()->Width()) * 100 + Imago->IEBitmap()->Height() != size)
        Imago->Fit();
    UpdateUndoButtons();
    PageEdited(true);
}

// ---- zoom ----

void TScan_Board::BntFitClick() {
    if (Imago->IsEmpty())
        return;
    const double fit = Imago->GetFitZoom();
    if (fit != Imago->Zoom())
        Imago->SetZoom(fit);
    // The mode records which kind of zoom was chosen last: 0 is the best fit, 1 a fixed
    // percentage, 2 the width of the view.
    zoomMode_ = 0;
    UpdateZoomText();
}

void TScan_Board::Bnt100Click() {
    if (Imago->IsEmpty())
        return;
    Imago->ZoomAt(0, 0, 100, true);
    zoomMode_ = 1;
    UpdateZoomText();
}

void TScan_Board::ZoomPercent(int32_t percent) {
    if (Imago->IsEmpty())
        return;
    // Works as a switch: asking for the percentage already in use goes back to the best fit.
    if (Imago->Zoom() != percent) {
        Imago->ZoomAt(0, 0, percent, true);
        zoomMode_ = 1;
        UpdateZoomText();
    } else {
        BntFitClick();
    }
}

void TScan_Board::BntFitWidthClick() {
    if (Imago->IsEmpty())
        return;
    const int32_t width = Imago->IEBitmap()->Width();
    const int32_t view = Imago->GetViewWidth();
    double zoom = 100;
    // Only pages wider than the view are scaled; narrower ones are shown at 100 percent instead of
    // being enlarged. A page 2480 wide in a view of 800 gives 32.2581, rounded to four decimals.
    if (width > view && width > 0)
        zoom = std::round(std::min(double(view) / width * 100, 5000.0) * 10000) / 10000;
    Imago->SetZoom(zoom);
    zoomMode_ = 2;
    UpdateZoomText();
}

void TScan_Board::ZoomStep(bool in) {
    if (Imago->IsEmpty())
        return;
    const double fit = Imago->GetFitZoom();
    // The fit zoom goes into the choice of the next step along with the current zoom. Unlike the
    // other zoom commands this one leaves zoomMode_ as it was.
    Imago->ZoomAt(0, 0, in ? IENextZoomIn(fit, Imago->Zoom()) : IENextZoomOut(fit, Imago->Zoom()),
                  true);
    UpdateZoomText();
}

} // namespace orbipix
