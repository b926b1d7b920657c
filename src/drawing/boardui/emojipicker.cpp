/*
 * Shows a grid of emoji pictures and applies the chosen one. The first showing starts a background
 * job that decodes and scales the pictures into decoded_ under decodedLock_; TakeDecoded moves
 * them into list items, and the finishing step hands the whole container to db_. ChooseItem then
 * loads the full picture by its number and writes it either to the one selected emoji or to the
 * defaults record. Rows and picture numbers are separate: numbers start at 1, and unreadable
 * pictures have no row.
 */
#include "drawing/boardui/emojipicker.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/emoji/emojidb.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/view/imagovect.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

std::function<void(const std::function<bool()>& stopped)> TEmojiPicker::DecodeTestHook;

TEmojiPicker::TEmojiPicker(TBoardUiHost& host, TBoardCommands& commands, TBoardToolPages& pages,
                           QString drawDbPath)
    : QFrame(host.BoardWindow()), host_(host), commands_(commands), pages_(pages),
      path_(std::move(drawDbPath)), list_(new QListWidget), close_(new QToolButton) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    auto* title = new QHBoxLayout;
    title->addWidget(new QLabel(QStringLiteral("Emoji")), 1);
    close_->setText(QStringLiteral("x"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    title->addWidget(close_);
    column->addLayout(title);
    list_->setViewMode(QListView::IconMode);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setIconSize(QSize(ScaleByDPI(50), ScaleByDPI(40)));
    list_->setGridSize(QSize(ScaleByDPI(60), ScaleByDPI(50)));
    column->addWidget(list_, 1);
    connect(close_, &QToolButton::clicked, this, [this] {
        host_.Canvas().setFocus();
        HideEmojiList(false);
    });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ChooseItem(list_->row(item)); });
    hide();
}

// Defined here because TBackgroundJob is only forward-declared in the header, and unique_ptr needs
// the full type to delete it.
TEmojiPicker::~TEmojiPicker() = default;

bool TEmojiPicker::Filling() const {
    return fillJob_ && fillJob_->Running();
}

void TEmojiPicker::Fill() {
    if (filled_)
        return;
    // Set before the job starts, so that showing the list again while it fills does not start a
    // second one.
    filled_ = true;
    // The boxes are the screen's, read here: the worker only decodes and scales.
    const int32_t cellW = ScaleByDPI(60);
    const int32_t cellH = ScaleByDPI(50);
    const QSize smallBox = EmojiThumbBox(kSmallEmojiFirst, cellW, cellH);
    const QSize otherBox = EmojiThumbBox(1, cellW, cellH);
    // The worker fills this container and the finishing step takes it, so both share ownership of
    // it and the worker does not touch db_.
    auto db = std::make_shared<TDrawDb>();
    fillJob_ = std::make_unique<TBackgroundJob>();
    fillJob_->OnProgress = [this](int32_t) { TakeDecoded(); };
    fillJob_->Start(
        [this, db, path = path_, smallBox, otherBox](TBackgroundJob& job) {
            *db = TDrawDb::FromFile(path);
            const auto stopped = [&job] { return job.Cancelled(); };
            for (int32_t i = 0; i < db->Count() && !job.Cancelled(); ++i) {
                if (DecodeTestHook)
                    DecodeTestHook(stopped);
                TIEBitmap bitmap;
                if (!db->LoadPicture(i, bitmap))
                    continue; // unreadable pictures are left out; the others keep their numbers
                const int32_t number = i + 1;
                const QSize box =
                    number >= kSmallEmojiFirst && number <= kSmallEmojiLast ? smallBox : otherBox;
                QImage picture = IEBitmapToQImage(bitmap);
                if (picture.width() > box.width() || picture.height() > box.height())
                    picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                {
                    std::lock_guard guard(decodedLock_);
                    decoded_.push_back({number, std::move(picture)});
                }
                // Reported after the picture is stored, so that TakeDecoded finds it there.
                job.ReportProgress(number);
            }
        },
        [this, db](bool cancelled) {
            // Takes the pictures that were stored but not yet moved into the list, so that all
            // rows are in before the scroll position is restored.
            TakeDecoded();
            if (cancelled)
                return;
            db_ = std::move(*db);
            dbRead_ = true;
            // Where the list was left, unless a picture was asked for meanwhile.
            if (restoreScroll_ && host_.Settings().EmojiViewY > 0)
                list_->verticalScrollBar()->setValue(host_.Settings().EmojiViewY);
            // A row still waiting now will not arrive, so the request is dropped.
            pendingSelect_ = -1;
        });
}

void TEmojiPicker::TakeDecoded() {
    std::vector<TDecoded> decoded;
    {
        // The swap keeps the lock short: the worker can store more pictures while items are built
        // from this batch.
        std::lock_guard guard(decodedLock_);
        decoded.swap(decoded_);
    }
    for (TDecoded& e : decoded) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(e.Picture)), QString());
        // The row cannot stand for the number: when picture 3 is unreadable, row 2 holds number 4.
        item->setData(Qt::UserRole, e.Number);
        list_->addItem(item);
    }
    // A waiting row is selected by the first batch that makes the list long enough.
    if (pendingSelect_ >= 0 && pendingSelect_ < list_->count()) {
        SelectRow(pendingSelect_);
        pendingSelect_ = -1;
    }
}

void TEmojiPicker::SelectRow(int32_t row) {
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row));
}

void TEmojiPicker::ShowEmojiList(int32_t select) {
    Fill();
    QWidget* board = host_.BoardWindow();
    // Fits the board with a small margin but stays at least 100 pixels each way: at 96 DPI a board
    // 300 wide gives min(400, 296) = 296.
    const int32_t w = std::min(ScaleByDPI(400), std::max(100, board->width() - 4));
    const int32_t h = std::min(ScaleByDPI(360), std::max(100, board->height() - 4));
    const QPoint bottom = host_.Canvas().mapTo(board, QPoint(0, host_.Canvas().height()));
    setGeometry(std::max(0, bottom.x() + 2), std::max(0, bottom.y() - h - 1), w, h);
    list_->clearSelection();
    pendingSelect_ = -1;
    // An explicit request outranks the saved scroll position, which would otherwise pull the list
    // away from the row when filling ends.
    if (select >= 0)
        restoreScroll_ = false;
    if (select >= 0 && select < list_->count())
        SelectRow(select);
    else if (select >= 0 && Filling())
        pendingSelect_ = select;
    show();
    raise();
    list_->setFocus();
}

void TEmojiPicker::HideEmojiList(bool keepTool) {
    if (!isVisible())
        return;
    hide();
    // The finishing step of Fill reads this position back when it restores the list.
    host_.Settings().EmojiViewY = list_->verticalScrollBar()->value();
    host_.Settings().EmojiLastUsed = list_->currentRow();
    if (!keepTool && host_.PressedTool() == btEmoji)
        host_.PressTool(btSelect);
}

void TEmojiPicker::BntEmojiClick() {
    if (isVisible())
        return;
    if (commands_.HideColorList)
        commands_.HideColorList();
    ShowEmojiList(-1);
}

void TEmojiPicker::ChangeEmojiClick() {
    const TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t single = SingleSelected(store);
    if (single < 0 || ObjectCategory(store, single) != bpEmoji)
        return;
    if (commands_.HideColorList)
        commands_.HideColorList();
    // Numbers start at 1 and rows at 0, so code 5 asks for row 4; code 0 becomes -1, no selection.
    ShowEmojiList(store.GetObjectEmojiCode(single) - 1);
}

void TEmojiPicker::ChooseItem(int32_t index) {
    if (index < 0 || index >= list_->count())
        return;
    const int32_t number = list_->item(index)->data(Qt::UserRole).toInt();
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    // One small picture; the container is the worker's once it has been read whole.
    const TDrawDb db = dbRead_ ? db_ : TDrawDb::FromFile(path_);
    TIEBitmap picture;
    const bool loaded = db.LoadPicture(number - 1, picture);
    const int32_t single = SingleSelected(store);
    if (single >= 0 && ObjectCategory(store, single) == bpEmoji) {
        // The selected emoji takes the picture where it stands.
        if (loaded) {
            store.SetObjectBitmap(single, &picture);
            store.SetObjectEmojiCode(single, number);
            store.InvalidateObjectCache(store.GetObjectId(single));
            host_.SetModified();
            canvas.viewport()->update();
        }
        HideEmojiList(true);
        return;
    }
    // The selection goes even when the picture failed to load; the defaults record then stays as
    // it was.
    store.UnselectAllObjects();
    if (loaded) {
        // The next object takes its values from the defaults record, so the fields are written one
        // by one and values left there by another kind of object do not carry over.
        const int32_t d = kIEVDefaults;
        store.SetObjectBitmap(d, &picture);
        store.SetObjectStyleText(d, QByteArray());
        store.SetObjectPictureFlagA(d, 0);
        store.SetObjectPictureFlagB(d, 0);
        store.SetObjectFramedPicture(d, 0);
        store.SetObjectFrameOption(d, 0);
        store.SetObjectFrameValue(d, 0);
        store.SetObjectEmojiCode(d, number);
        store.SetObjectEndShape(d, 0);
        WriteShadowValues(store, d, host_.PageShadows()[bpEmoji], host_.PenFactor());
        store.GetObjectShadow(d)->Enabled = pages_.EmojiShadow->isChecked() ? 1 : 0;
        // Per cent to an opacity of 0 to 255: position 50 gives 127.5, rounded to 128.
        store.SetObjectOpacity(d,
                               int32_t(std::lround(pages_.EmojiTrans->Position() / 100.0 * 255)));
        store.SetObjectHighlight(d, 0);
        store.SetObjectFillStyle(d, bsClear);
        const int32_t step = pages_.EmojiSize->currentIndex();
        // No choice (-1) or an index past 2 falls back to step 1.
        store.SetObjectEmojiSize(d, step >= 0 && step <= 2 ? step : 1);
        store.SetObjectWidth(d, picture.Width());
        store.SetObjectHeight(d, picture.Height());
        if (host_.PressedTool() != btEmoji)
            host_.PressTool(btEmoji);
        canvas.SetDrawTool(dtPicture);
    }
    // The tool is kept, so that the next click on the canvas can place the picture.
    HideEmojiList(true);
}

} // namespace orbipix
