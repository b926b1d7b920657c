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
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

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

void TEmojiPicker::Fill() {
    if (filled_)
        return;
    filled_ = true;
    const TDrawDb db = TDrawDb::FromFile(path_);
    const int32_t cellW = ScaleByDPI(60);
    const int32_t cellH = ScaleByDPI(50);
    for (TEmojiListItem& e : LoadEmojiList(db)) {
        const QSize box = EmojiThumbBox(e.Number, cellW, cellH);
        QImage picture = IEBitmapToQImage(*e.Picture);
        if (picture.width() > box.width() || picture.height() > box.height())
            picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(picture)), QString());
        item->setData(Qt::UserRole, e.Number);
        list_->addItem(item);
    }
    if (host_.Settings().EmojiViewY > 0)
        list_->verticalScrollBar()->setValue(host_.Settings().EmojiViewY);
}

void TEmojiPicker::ShowEmojiList(int32_t select) {
    Fill();
    QWidget* board = host_.BoardWindow();
    const int32_t w = std::min(ScaleByDPI(400), std::max(100, board->width() - 4));
    const int32_t h = std::min(ScaleByDPI(360), std::max(100, board->height() - 4));
    const QPoint bottom = host_.Canvas().mapTo(board, QPoint(0, host_.Canvas().height()));
    setGeometry(std::max(0, bottom.x() + 2), std::max(0, bottom.y() - h - 1), w, h);
    list_->clearSelection();
    if (select >= 0 && select < list_->count()) {
        list_->setCurrentRow(select);
        list_->scrollToItem(list_->item(select));
    }
    show();
    raise();
    list_->setFocus();
}

void TEmojiPicker::HideEmojiList(bool keepTool) {
    if (!isVisible())
        return;
    hide();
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
    ShowEmojiList(store.GetObjectEmojiCode(single) - 1);
}

void TEmojiPicker::ChooseItem(int32_t index) {
    if (index < 0 || index >= list_->count())
        return;
    const int32_t number = list_->item(index)->data(Qt::UserRole).toInt();
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const TDrawDb db = TDrawDb::FromFile(path_);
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
    store.UnselectAllObjects();
    if (loaded) {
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
        store.SetObjectOpacity(d,
                               int32_t(std::lround(pages_.EmojiTrans->Position() / 100.0 * 255)));
        store.SetObjectHighlight(d, 0);
        store.SetObjectFillStyle(d, bsClear);
        const int32_t step = pages_.EmojiSize->currentIndex();
        store.SetObjectEmojiSize(d, step >= 0 && step <= 2 ? step : 1);
        store.SetObjectWidth(d, picture.Width());
        store.SetObjectHeight(d, picture.Height());
        if (host_.PressedTool() != btEmoji)
            host_.PressTool(btEmoji);
        canvas.SetDrawTool(dtPicture);
    }
    HideEmojiList(true);
}

} // namespace orbipix
