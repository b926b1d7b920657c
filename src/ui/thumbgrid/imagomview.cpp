/*
 * Shows a scrolling grid of thumbnails and manages its items, their pictures, the selection and
 * the user's input. An item points to its stored image in imageList_ and, once drawn, may also
 * point to a cell-sized copy in cacheList_; painting prefers that copy and asks the
 * OnImageIDRequestEx handler when an item has neither. Item and setting changes lead to
 * UpdateGrid, which lays out cells, clamps the view, sets the scroll bars and schedules a repaint
 * unless a lock, a running refresh or destruction stops it. The selected item's bitmap may be lent
 * out through lent_ and must go back while selectedImage_ still names its item.
 */
#include "ui/thumbgrid/imagomview.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "imaging/container/iedraw.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/iebackground.h"

namespace orbipix {

namespace {

// Cuts toward zero, so 3932.55 becomes 3932 and -1.7 becomes -1. Scroll bar positions, page sizes
// and progress percentages all pass through here.
int32_t Trunc(double v) {
    return int32_t(std::trunc(v));
}

// The picture as Qt draws it, with its alpha when it has one worth blending.
QImage PictureImage(TIEBitmap& bitmap, bool withAlpha) {
    QImage image = IEBitmapToQImage(bitmap).convertToFormat(QImage::Format_ARGB32);
    // A fully opaque alpha channel is skipped, which saves the pass over the pixels. Format_ARGB32
    // holds colours that are not premultiplied, so alpha can be put beside them unchanged. The
    // loop reads alpha by the picture's own coordinates, so the channel must be at least as large
    // as the picture.
    if (withAlpha && bitmap.HasAlphaChannel() && !bitmap.AlphaChannel()->Full()) {
        TIEBitmap* alpha = bitmap.AlphaChannel();
        for (int32_t y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uint8_t* a = alpha->Scanline(y);
            for (int32_t x = 0; x < image.width(); ++x)
                row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), a[x]);
        }
    }
    return image;
}

bool Contains(const std::vector<int32_t>& list, int32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

void Remove(std::vector<int32_t>& list, int32_t v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

// Navigation keys and the direction StepSelection takes for each.
int32_t KeyDirection(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        return 7;
    case Qt::Key_PageDown:
        return 6;
    case Qt::Key_End:
        return 5;
    case Qt::Key_Home:
        return 4;
    case Qt::Key_Left:
        return 0;
    case Qt::Key_Up:
        return 2;
    case Qt::Key_Right:
        return 1;
    case Qt::Key_Down:
        return 3;
    default:
        return -1;
    }
}

} // namespace

// Marks a mouse, wheel or key message as the user's, so that selection and view events fire.
struct TImagoMView::TUserAction {
    // A counter rather than a flag, because one handler may run inside another: the inner one
    // ending must not switch off events for the outer one.
    explicit TUserAction(TImagoMView& v) : view(v) { ++view.userAction_; }
    ~TUserAction() { --view.userAction_; }
    TImagoMView& view;
};

TImagoMView::TImagoMView(QWidget* parent) : TIEView(parent) {
    // The two stores have different lifetimes: ILIST keeps the pictures themselves, while ICACHE
    // holds scaled copies that can be rebuilt from them and is thrown away whole whenever a
    // setting changes the drawing.
    imageList_ = std::make_unique<TIEVirtualImageList>(QStringLiteral("ILIST"), true);
    imageList_->SetMaxMapped(imageCacheSize_);
    cacheList_ = std::make_unique<TIEVirtualImageList>(QStringLiteral("ICACHE"), true);
    shape_.StoreType = ietNormal;
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent copies a back buffer over the whole viewport, so Qt need not erase it first;
    // erasing would only add flicker.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
        bar->setRange(0, 0);
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, o](int action) { ScrollBarAction(o, action); });
        // Releasing the slider is not one of Qt's slider actions, so it is passed on as SliderMove
        // + 1000, a value ScrollBarAction has its own case for. That case moves the view even when
        // tracking is off.
        connect(bar, &QScrollBar::sliderReleased, this,
                [this, o] { ScrollBarAction(o, QAbstractSlider::SliderMove + 1000); });
    }
    resize(180, 90);
}

TImagoMView::~TImagoMView() {
    // Must come first: it stops refreshes through CanRefresh and silences OnImageDeselect, so the
    // calls below do not reach handlers of a half-destroyed grid. The deselection then gives back
    // a lent bitmap while imageList_ and the items still exist.
    destroying_ = true;
    DeselectNoRefresh();
    CancelLoads();
    NotifyDestruction();
    items_.clear();
}

// ---- properties ----

void TImagoMView::SetBackground(TColor colour) {
    TIEView::SetBackground(colour);
    Update();
}

// Generates a setter that refreshes even when the value is unchanged, so assigning the same value
// again can be used to force new drawn copies. The parameter takes its type from the field.
#define ORBIPIX_SETTER(Name, field)                                                                \
    void TImagoMView::Set##Name(decltype(field) v) {                                               \
        field = v;                                                                                 \
        Update();                                                                                  \
    }
// Same setter, but an equal value returns early and the drawn copies survive.
#define ORBIPIX_SETTER_ON_CHANGE(Name, field)                                                      \
    void TImagoMView::Set##Name(decltype(field) v) {                                               \
        if (field == v)                                                                            \
            return;                                                                                \
        field = v;                                                                                 \
        Update();                                                                                  \
    }
ORBIPIX_SETTER(ScrollBars, scrollBars_)
ORBIPIX_SETTER(HorizBorder, horizBorder_)
ORBIPIX_SETTER(VertBorder, vertBorder_)
ORBIPIX_SETTER(UpperGap, upperGap_)
ORBIPIX_SETTER(BottomGap, bottomGap_)
ORBIPIX_SETTER(GridWidth, gridWidth_)
ORBIPIX_SETTER(DisplayMode, displayMode_)
ORBIPIX_SETTER(VisibleSelection, visibleSelection_)
ORBIPIX_SETTER(SelectionWidth, selectionWidth_)
ORBIPIX_SETTER(SelectionColor, selectionColor_)
ORBIPIX_SETTER_ON_CHANGE(SelectionStyle, selectionStyle_)
ORBIPIX_SETTER_ON_CHANGE(Style, style_)
ORBIPIX_SETTER(DrawImageBackground, drawImageBackground_)
ORBIPIX_SETTER_ON_CHANGE(ThumbnailsBorderWidth, thumbsBorderWidth_)
ORBIPIX_SETTER_ON_CHANGE(ThumbnailsBorderColor, thumbsBorderColor_)
ORBIPIX_SETTER_ON_CHANGE(ThumbnailsInternalBorder, thumbsInternalBorder_)
ORBIPIX_SETTER_ON_CHANGE(ThumbnailsInternalBorderColor, thumbsInternalBorderColor_)
ORBIPIX_SETTER(EnableAlphaChannel, enableAlphaChannel_)
ORBIPIX_SETTER_ON_CHANGE(EnableMultiSelect, enableMultiSelect_)
ORBIPIX_SETTER(KeepScrollBarsVisible, keepScrollBarsVisible_)
ORBIPIX_SETTER(BackgroundStyle, backgroundStyle_)
ORBIPIX_SETTER_ON_CHANGE(WallPaperStyle, wallPaperStyle_)
#undef ORBIPIX_SETTER
#undef ORBIPIX_SETTER_ON_CHANGE

void TImagoMView::SetWallPaper(const QImage& picture) {
    // A deep copy, so the wallpaper does not depend on a pixel buffer that the caller may own and
    // free.
    wallPaper_ = picture.copy();
    Update();
}

void TImagoMView::SetFlatScrollBars(bool v) {
    if (flatScrollBars_ == v)
        return;
    flatScrollBars_ = v;
    if (!v)
        return;
    settingBars_ = true;
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setRange(0, 65535);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingBars_ = false;
}

void TImagoMView::SetThumbWidth(int32_t v) {
    // Only drawn copies are rebuilt for the new size. Images already in imageList_ stay as
    // StoreImage reduced them for the shape in force at that time.
    shape_.ThumbWidth = v;
    Update(); // drops every drawn copy
}

void TImagoMView::SetThumbHeight(int32_t v) {
    shape_.ThumbHeight = v;
    Update();
}

void TImagoMView::SetEnlargeSmallImages(bool v) {
    shape_.EnlargeSmallImages = v;
    Update();
}

void TImagoMView::SetImageCacheSize(int32_t v) {
    imageCacheSize_ = v;
    imageList_->SetMaxMapped(v);
}

int32_t TImagoMView::UnlockUpdate() {
    // Locks nest: with two locks held, the first call returns 1 and paints nothing, and the second
    // returns 0 and refreshes. The count stops at zero, so a call without a lock still refreshes.
    if (lockUpdate_ > 0)
        --lockUpdate_;
    if (lockUpdate_ == 0)
        Update();
    return lockUpdate_;
}

// For callers that refresh themselves afterwards. UnlockUpdate would also drop all drawn copies,
// which a plain change of selection or order does not need.
int32_t TImagoMView::UnlockUpdateNoPaint() {
    if (lockUpdate_ > 0)
        --lockUpdate_;
    return lockUpdate_;
}

void TImagoMView::NotifyChangeListeners() {
    // Listeners read lastChangeKind_ and its indices during this call: 1 for an insertion, 2 for a
    // deletion, 3 for a move. It is cleared afterwards, so the general notification that
    // UpdateGrid sends next arrives with kind 0 and is not taken for a second change.
    TIEView::NotifyChangeListeners();
    lastChangeKind_ = 0;
}

// ---- items ----

void TImagoMView::InsertImage(int32_t index) {
    auto item = std::make_unique<TIEMItem>();
    item->Parent = this;
    item->Background = Background();
    // An index out of range is pulled to the nearest end, so with three items -5 inserts at 0 and
    // 9 inserts at 3.
    index = std::clamp(index, 0, ImageCount());
    items_.insert(items_.begin() + index, std::move(item));
    // The selection keeps to its items.
    if (selectedImage_ >= index)
        ++selectedImage_;
    for (int32_t& i : multiSelected_)
        if (i >= index)
            ++i;
    // The count already includes the new item, so the second condition keeps a raised anchor
    // within the last index.
    if (anchor_ >= index && anchor_ < ImageCount() - 1 && ImageCount() > 1)
        ++anchor_;
    lastChangeKind_ = 1;
    lastChangeIndex_ = index;
    NotifyChangeListeners();
    UpdateGrid(false);
}

void TImagoMView::InsertImageAndSelect(int32_t index) {
    index = std::clamp(index, 0, ImageCount());
    // The lock holds back the refresh inside InsertImage, so that insertion and selection lead to
    // one layout at the end. If the caller holds a lock of its own, that last refresh waits too.
    LockUpdate();
    InsertImage(index);
    UnlockUpdateNoPaint();
    const bool saved = multiSelecting_;
    // With multiSelecting_ off, SelectIndex replaces the selection instead of adding to it. The
    // caller's mode is restored right after.
    multiSelecting_ = false;
    SelectIndex(index);
    multiSelecting_ = saved;
    lastChangeKind_ = 1;
    lastChangeIndex_ = selectedImage_;
    // A second notification of kind 1, because the first one went out from InsertImage before the
    // new item was selected.
    NotifyChangeListeners();
    UpdateGrid(false);
}

int32_t TImagoMView::AppendImage() {
    InsertImageAndSelect(ImageCount());
    return ImageCount() - 1;
}

// Adds empty items in one go, without touching the selection. Listeners get one notification that
// carries the index of the first new item, and the grid is laid out once, where repeated
// AppendImage calls would do both for each item.
void TImagoMView::AppendImages(int32_t count) {
    if (count <= 0)
        return;
    const int32_t first = ImageCount();
    items_.reserve(items_.size() + size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<TIEMItem>();
        item->Parent = this;
        item->Background = Background();
        items_.push_back(std::move(item));
    }
    lastChangeKind_ = 1;
    lastChangeIndex_ = first;
    NotifyChangeListeners();
    UpdateGrid(false);
}

// Both pointers are cleared along with their store entries, since a later paint decides from them
// whether there is something to load.
void TImagoMView::DeleteItemPictures(TIEMItem& item) {
    if (item.Image)
        imageList_->Delete(item.Image);
    item.Image = nullptr;
    DropDrawnCopy(item);
}

bool TImagoMView::DeleteImageNoRefresh(int32_t index) {
    if (index < 0 || index >= ImageCount())
        return false;
    const int32_t current = selectedImage_;
    // Deselecting comes before the erase for two reasons: a lent bitmap goes back while its item
    // still exists, and multiSelected_ holds indices that the erase would shift. A multiple
    // selection therefore shrinks to the single item chosen below.
    DeselectNoRefresh();
    DeleteItemPictures(*items_[size_t(index)]);
    items_.erase(items_.begin() + index);
    // The current item stays current, one place lower if it stood behind the deleted one: with 4
    // current, deleting 1 selects 3. If the current item itself goes, its successor takes over, or
    // the new last item when there is none. Deleting the only item gives -1 and selects nothing.
    int32_t next = current;
    if (current > index)
        next = current - 1;
    else if (current == index)
        next = index < ImageCount() ? index : ImageCount() - 1;
    if (next >= 0) {
        const bool saved = multiSelecting_;
        multiSelecting_ = false;
        SelectIndex(next);
        multiSelecting_ = saved;
    }
    lastChangeKind_ = 2;
    lastChangeIndex_ = index;
    NotifyChangeListeners();
    return true;
}

void TImagoMView::DeleteImage(int32_t index) {
    if (DeleteImageNoRefresh(index))
        UpdateGrid(false);
}

void TImagoMView::MoveImage(int32_t index, int32_t newIndex) {
    if (index < 0 || index >= ImageCount() || newIndex < 0 || index == newIndex)
        return;
    const int32_t current = selectedImage_;
    DeselectNoRefresh();
    // newIndex is the place in the finished list, because the item is taken out before it is put
    // back. With four items, moving 0 to 2 turns A B C D into B C A D, and a larger target means
    // the end.
    newIndex = std::min(newIndex, ImageCount() - 1);
    auto item = std::move(items_[size_t(index)]);
    items_.erase(items_.begin() + index);
    items_.insert(items_.begin() + newIndex, std::move(item));
    lastChangeKind_ = 3;
    lastChangeIndex_ = index;
    lastChangeTarget_ = newIndex;
    NotifyChangeListeners();
    const int32_t reselect = current == index ? newIndex : current;
    if (reselect >= 0) {
        const bool saved = multiSelecting_;
        multiSelecting_ = false;
        SelectIndex(reselect);
        multiSelecting_ = saved;
    }
    UpdateGrid(false);
}

void TImagoMView::Clear() {
    // Gives back a lent bitmap while its store is still alive. The items go before the stores are
    // replaced, because their Image and Cached pointers refer to entries in them.
    Deselect();
    CancelLoads();
    lent_ = nullptr;
    items_.clear();
    imageList_ = std::make_unique<TIEVirtualImageList>(QStringLiteral("ILIST"), true);
    imageList_->SetMaxMapped(imageCacheSize_);
    cacheList_ = std::make_unique<TIEVirtualImageList>(QStringLiteral("ICACHE"), true);
    Update();
}

// Writing to an index out of range does nothing and reading one returns the fallback, so callers
// need not check first. These setters do not refresh the grid; a new ID, for example, is used at
// the next paint.
#define ORBIPIX_ITEM_ACCESSORS(Name, field, type, fallback)                                        \
    void TImagoMView::SetImage##Name(int32_t i, type v) {                                          \
        if (i >= 0 && i < ImageCount())                                                            \
            items_[size_t(i)]->field = v;                                                          \
    }                                                                                              \
    type TImagoMView::GetImage##Name(int32_t i) const {                                            \
        return i >= 0 && i < ImageCount() ? items_[size_t(i)]->field : fallback;                   \
    }
ORBIPIX_ITEM_ACCESSORS(ID, ID, int32_t, -1)
ORBIPIX_ITEM_ACCESSORS(Tag, Tag, int32_t, 0)
ORBIPIX_ITEM_ACCESSORS(UserState, UserState, int32_t, -1)
ORBIPIX_ITEM_ACCESSORS(UserValue, UserValue, int32_t, -1)
ORBIPIX_ITEM_ACCESSORS(DateTime, DateTime, double, 0)
#undef ORBIPIX_ITEM_ACCESSORS

void TImagoMView::SetImageName(int32_t i, const QString& v) {
    if (i >= 0 && i < ImageCount())
        items_[size_t(i)]->Name = v;
}

QString TImagoMView::GetImageName(int32_t i) const {
    return i >= 0 && i < ImageCount() ? items_[size_t(i)]->Name : QString();
}

// The size recorded before the picture was reduced for the store, not the size of the stored
// bitmap. It is 0 when the item has no stored image, which also happens after ReleaseFarImages has
// taken it away.
int32_t TImagoMView::GetImageOriginalWidth(int32_t i) const {
    return HasStoredImage(i) ? imageList_->GetImageOriginalWidth(items_[size_t(i)]->Image) : 0;
}

int32_t TImagoMView::GetImageOriginalHeight(int32_t i) const {
    return HasStoredImage(i) ? imageList_->GetImageOriginalHeight(items_[size_t(i)]->Image) : 0;
}

void TImagoMView::SetImageOriginalSize(int32_t i, int32_t width, int32_t height) {
    if (!HasStoredImage(i))
        return;
    imageList_->SetImageOriginalWidth(items_[size_t(i)]->Image, width);
    imageList_->SetImageOriginalHeight(items_[size_t(i)]->Image, height);
}

bool TImagoMView::HasStoredImage(int32_t i) const {
    return i >= 0 && i < ImageCount() && items_[size_t(i)]->Image;
}

// May be true while HasStoredImage is false: a cell scrolled far away can lose its stored image
// and keep its drawn copy.
bool TImagoMView::HasDrawnCopy(int32_t i) const {
    return i >= 0 && i < ImageCount() && items_[size_t(i)]->Cached;
}

// ---- geometry ----

int32_t TImagoMView::GetImageX(int32_t i) const {
    return i >= 0 && i < ImageCount() ? items_[size_t(i)]->X : 0;
}

int32_t TImagoMView::GetImageY(int32_t i) const {
    return i >= 0 && i < ImageCount() ? items_[size_t(i)]->Y : 0;
}

int32_t TImagoMView::GetImageRow(int32_t i) const {
    return i >= 0 && i < ImageCount() ? items_[size_t(i)]->Row : 0;
}

int32_t TImagoMView::GetImageCol(int32_t i) const {
    return i >= 0 && i < ImageCount() ? items_[size_t(i)]->Col : 0;
}

// A gridWidth_ of -1 fits the columns to the client; other values are used as they are. A client
// 640 wide with a border of 4 and thumbnails of 100 gives 636 / 104 = 6 columns. The result is 0
// when not even one cell fits.
int32_t TImagoMView::Columns() const {
    if (gridWidth_ != -1)
        return gridWidth_;
    const int32_t step = horizBorder_ + shape_.ThumbWidth;
    return step > 0 ? (viewport()->width() - horizBorder_) / step : 0;
}

// Gives the items their places in content coordinates, from which callers subtract viewX_ and
// viewY_. In single mode all items share the position 0, 0. With 0 columns the wrap below never
// happens and the items form one long row, which agrees with IndexOfCell.
void TImagoMView::UpdateCoords() {
    const int32_t columns = Columns();
    const int32_t cellW = shape_.ThumbWidth + horizBorder_;
    const int32_t cellH = shape_.ThumbHeight + vertBorder_;
    extentWidth_ = 0;
    extentHeight_ = 0;
    int32_t c = 0, r = 0;
    for (auto& item : items_) {
        item->X = c * cellW;
        item->Y = r * cellH;
        if (displayMode_ == mdGrid) {
            item->X += horizBorder_;
            item->Y += vertBorder_;
        }
        item->Row = r;
        item->Col = c;
        extentWidth_ = std::max(extentWidth_, item->X);
        extentHeight_ = std::max(extentHeight_, item->Y);
        ++c;
        if (displayMode_ == mdSingle || c == columns) {
            c = 0;
            if (displayMode_ != mdSingle)
                ++r;
        }
    }
    // The maxima are left and top edges, so one more cell step is added to reach past the last
    // cell and its border. Three columns of 100 with a border of 4 end at 212 + 104 = 316, which
    // is three thumbnails and four borders.
    extentWidth_ += cellW;
    extentHeight_ += cellH;
}

int32_t TImagoMView::IndexOfCell(int32_t row, int32_t col) const {
    return col + row * Columns();
}

int32_t TImagoMView::ImageAtPos(int32_t x, int32_t y) const {
    const int32_t stepX = horizBorder_ + shape_.ThumbWidth;
    const int32_t stepY = vertBorder_ + shape_.ThumbHeight;
    if (stepX <= 0 || stepY <= 0)
        return -1;
    // The division yields a candidate whose step also covers the border in front of the cell, so
    // the rectangle is tested below. With a border of 4 and thumbnails of 100, x = 209 gives
    // column 2, but that cell starts at 212 and the result is -1. A point right of the last column
    // names an item of a later row and fails the same test.
    const int32_t index = IndexOfCell((y + viewY_) / stepY, (x + viewX_) / stepX);
    if (index < 0 || index >= ImageCount())
        return -1;
    const TIEMItem& item = *items_[size_t(index)];
    const QRect cell(item.X - viewX_, item.Y - viewY_, shape_.ThumbWidth, shape_.ThumbHeight);
    return cell.contains(x, y) ? index : -1;
}

// Returns 2 for a cell wholly inside the client, 1 for one partly inside, and 0 for one outside or
// an index out of range. StepSelection scrolls until it gets 2, while UpdateImageBitmap repaints
// for anything above 0.
int32_t TImagoMView::ImageVisibility(int32_t i) const {
    if (i < 0 || i >= ImageCount())
        return 0;
    const TIEMItem& item = *items_[size_t(i)];
    const QRect cell(item.X - viewX_, item.Y - viewY_, shape_.ThumbWidth, shape_.ThumbHeight);
    const QRect client = viewport()->rect();
    if (client.contains(cell))
        return 2;
    return client.intersects(cell) ? 1 : 0;
}

void TImagoMView::VisibleRange(int32_t& first, int32_t& last) const {
    // With nothing in view the range is -1 to -2, so a loop from first to last runs zero times.
    first = -1;
    last = -2;
    const QRect client = viewport()->rect();
    for (int32_t i = 0; i < ImageCount(); ++i) {
        const TIEMItem& item = *items_[size_t(i)];
        const QRect cell(item.X - viewX_, item.Y - viewY_, shape_.ThumbWidth, shape_.ThumbHeight);
        if (!client.intersects(cell))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
}

QPoint TImagoMView::GetScrollLimits() const {
    return QPoint(std::max(extentWidth_ - viewport()->width(), 0),
                  std::max(extentHeight_ - viewport()->height(), 0));
}

void TImagoMView::SetViewX(int32_t x) {
    SetViewXY(x, viewY_);
}

void TImagoMView::SetViewY(int32_t y) {
    SetViewXY(viewX_, y);
}

void TImagoMView::SetViewXY(int32_t x, int32_t y) {
    if (x == viewX_ && y == viewY_)
        return;
    const QPoint limit = GetScrollLimits();
    // Callers may pass any position, such as a negative one from a drag or a step past the end; it
    // is brought into the scroll limits here.
    x = std::clamp(x, 0, limit.x());
    y = std::clamp(y, 0, limit.y());
    const bool changed = x != viewX_ || y != viewY_;
    viewX_ = x;
    viewY_ = y;
    viewport()->update();
    // ScrollBarAction returns while this flag is set, so moving the bars to match the view cannot
    // move the view again.
    settingBars_ = true;
    if (scrollBars_ == ssBoth || scrollBars_ == ssHorizontal)
        horizontalScrollBar()->setValue(Trunc(viewX_ / hScale_));
    if (scrollBars_ == ssBoth || scrollBars_ == ssVertical)
        verticalScrollBar()->setValue(Trunc(viewY_ / vScale_));
    settingBars_ = false;
    // OnViewMoved fires only if the clamped position differs. Scrolling further at the end of the
    // grid repaints but raises no event.
    if (changed)
        MoveView();
}

void TImagoMView::MoveView() {
    if (OnViewMoved)
        OnViewMoved(this);
}

// ---- refresh ----

void TImagoMView::Update() {
    // The full refresh, for changes that alter how cells look. Changes to the items or the
    // selection use UpdateGrid(false) and keep the scaled copies.
    UpdateGrid(true);
}

bool TImagoMView::CanRefresh() const {
    // inRefresh_ prevents recursion: setting up the scroll bars can resize the viewport, and
    // resizeEvent calls UpdateGrid again.
    return lockUpdate_ == 0 && !inRefresh_ && !destroying_;
}

void TImagoMView::UpdateGrid(bool dropDrawnCopies) {
    if (!CanRefresh())
        return;
    inRefresh_ = true;
    try {
        if (dropDrawnCopies)
            DropAllDrawnCopies();
        UpdateCoords();
        // Showing or hiding a bar changes the viewport size, and with it the scroll limits, which
        // may in turn call for the other bar. The steps are repeated until the size holds still,
        // with a fixed number of rounds in case it keeps switching.
        for (int32_t round = 0; round < 9; ++round) {
            const QSize before = viewport()->size();
            const QPoint limit = GetScrollLimits();
            const int32_t x = std::clamp(viewX_, 0, limit.x());
            const int32_t y = std::clamp(viewY_, 0, limit.y());
            if (x != viewX_ || y != viewY_) {
                viewX_ = x;
                viewY_ = y;
                ViewChange(0);
            }
            try {
                SetupScrollBars();
            } catch (...) {
                // A bar that cannot be set up leaves the grid usable without it.
            }
            if (viewport()->size() == before)
                break;
        }
        // Sent while inRefresh_ is still set, so a listener that changes a property from here does
        // not start a nested refresh.
        NotifyChangeListeners();
    } catch (...) {
        // The grid keeps its previous layout; the next change or resize lays it out again.
    }
    // Reached after a failure too, since the handlers above swallow exceptions. If the flag stayed
    // set, CanRefresh would block all later refreshes.
    inRefresh_ = false;
    viewport()->update();
    MoveView();
}

void TImagoMView::SetupScrollBars() {
    settingBars_ = true;
    const QPoint limit = GetScrollLimits();
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const bool horizontal = o == Qt::Horizontal;
        QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
        const bool wanted =
            scrollBars_ == ssBoth || scrollBars_ == (horizontal ? ssHorizontal : ssVertical);
        const auto policy = [&](Qt::ScrollBarPolicy p) {
            horizontal ? setHorizontalScrollBarPolicy(p) : setVerticalScrollBarPolicy(p);
        };
        if (!wanted) {
            policy(Qt::ScrollBarAlwaysOff);
            continue;
        }
        const int32_t lim = horizontal ? limit.x() : limit.y();
        const int32_t client = horizontal ? viewport()->width() : viewport()->height();
        // Nothing to scroll in this direction. The bar is either hidden or, with
        // keepScrollBarsVisible_, shown disabled, which keeps the client size the same whether or
        // not the grid overflows.
        if (lim < 1) {
            if (keepScrollBarsVisible_) {
                bar->setRange(0, 0);
                bar->setValue(0);
                bar->setEnabled(false);
                policy(Qt::ScrollBarAlwaysOn);
            } else {
                policy(Qt::ScrollBarAlwaysOff);
            }
            continue;
        }
        // Positions in 65536 units, so that grids of any height fit a scroll bar's range.
        const double scale = (client + lim - 1) / 65536.0;
        (horizontal ? hScale_ : vScale_) = scale;
        const int32_t page = std::max(Trunc(client / scale), 1);
        bar->setRange(0, std::max(65536 - page, 0));
        bar->setPageStep(page);
        bar->setEnabled(true);
        policy(Qt::ScrollBarAlwaysOn);
        bar->setValue(Trunc((horizontal ? viewX_ : viewY_) / scale));
    }
    settingBars_ = false;
}

void TImagoMView::ScrollBarAction(Qt::Orientation orientation, int action) {
    if (settingBars_)
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const TIEScrollBarParams& params = horizontal ? HScrollBarParams : VScrollBarParams;
    const double scale = horizontal ? hScale_ : vScale_;
    const int32_t origin = horizontal ? viewX_ : viewY_;
    const int32_t cell =
        horizontal ? shape_.ThumbWidth + horizBorder_ : shape_.ThumbHeight + vertBorder_;
    const int32_t client = horizontal ? viewport()->width() : viewport()->height();
    // A LineStep of -1 means one cell and a PageStep of -1 means one client height or width. Other
    // values are taken as pixels.
    const int32_t line = params.LineStep == -1 ? cell : params.LineStep;
    const int32_t page = params.PageStep == -1 ? client : params.PageStep;
    const auto set = [&](int32_t v) { horizontal ? SetViewX(v) : SetViewY(v); };
    bool keepThumb = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        set(origin + line);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        set(origin - line);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        set(origin + page);
        break;
    case QAbstractSlider::SliderPageStepSub:
        set(origin - page);
        break;
    case QAbstractSlider::SliderToMinimum:
        set(0);
        break;
    case QAbstractSlider::SliderToMaximum:
        set(horizontal ? GetScrollLimits().x() : GetScrollLimits().y());
        break;
    case QAbstractSlider::SliderMove:
        // While the slider is dragged it stays under the pointer, and it is not pulled back to the
        // view's position. Without Tracking the view waits for the release.
        keepThumb = false;
        if (params.Tracking)
            set(Trunc(bar->sliderPosition() * scale));
        break;
    case QAbstractSlider::SliderMove + 1000:
        set(Trunc(bar->sliderPosition() * scale));
        break;
    default:
        return;
    }
    // Qt emits actionTriggered after adjusting the slider position but before making it the bar's
    // value. Overwriting the position here replaces Qt's own step with the place the view really
    // took after clamping.
    if (keepThumb)
        bar->setSliderPosition(Trunc((horizontal ? viewX_ : viewY_) / scale));
    ViewChange(0);
}

void TImagoMView::ViewChange(int32_t kind) {
    // Scrolling done by the program stays silent: the event needs a TUserAction alive further up
    // the call chain. OnViewMoved, in contrast, does not look at who caused the move.
    if (userAction_ > 0 && OnViewChange)
        OnViewChange(this, kind);
}

// ---- painting ----

void TImagoMView::paintEvent(QPaintEvent*) {
    if (lockUpdate_ > 0 || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    try {
        // Kept between paints and resized only with the client: a new full-window buffer per
        // paint costs more than drawing the cells.
        if (backBuffer_.size() != viewport()->size())
            backBuffer_ = QImage(viewport()->size(), QImage::Format_RGB32);
        PaintItems(backBuffer_);
        QPainter screen(viewport());
        screen.drawImage(0, 0, backBuffer_);
    } catch (...) {
        // A failed paint leaves the last picture; the grid stays usable.
    }
}

// The grid's painter: chessboard squares of 16 pixels, gradients to blue.
TIEBackgroundPaint TImagoMView::Painter(TIEBackgroundStyle style, TColor colour) {
    TIEBackgroundPaint paint;
    paint.Style = style;
    paint.Background = colour;
    paint.ChessboardSize = 16;
    paint.GradientEndColor = RGBColor(0, 0, 255);
    return paint;
}

void TImagoMView::PaintItems(QImage& buffer) {
    const QRect client(QPoint(0, 0), buffer.size());
    IEDrawBackground(buffer, client, client, QRect(), Painter(backgroundStyle_, Background()));
    QPainter canvas(&buffer);
    if (!wallPaper_.isNull())
        IEDrawWallPaper(canvas, wallPaper_, wallPaperStyle_, client);
    const int32_t count = displayMode_ == mdSingle ? std::min(ImageCount(), 1) : ImageCount();
    // Progress is reported for lists of more than one item and counts all of them, visible or not.
    // Item 50 of 200 reports 25, and a final call reports 100.
    const bool progress = OnDrawProgress && count > 1;
    int32_t first = -1, end = -1;
    bool missing = false, requested = false;
    for (int32_t i = 0; i < count; ++i) {
        if (progress)
            OnDrawProgress(this, Trunc(double(i) / count * 100), i);
        TIEMItem& item = *items_[size_t(i)];
        const QRect cell(item.X - viewX_, item.Y - viewY_, shape_.ThumbWidth, shape_.ThumbHeight);
        if (!client.intersects(cell)) {
            // The run of visible cells ends at the item before this one. If no hidden cell follows
            // the run, end stays -1 and the last item is used further down.
            if (first >= 0 && end < 0)
                end = i - 1;
            continue;
        }
        if (first < 0)
            first = i;
        const bool selected = i == selectedImage_ || (enableMultiSelect_ && IsImageSelected(i));
        // Asked for only when there is neither a stored image nor a drawn copy, so a cell whose
        // stored image was released is still painted without a new request. The handler may
        // deliver at once, in which case the picture is drawn in this same paint.
        if (!item.Image && !item.Cached) {
            requested = true;
            RequestImage(i);
        }
        DrawItem(canvas, buffer, i, selected && visibleSelection_ && displayMode_ == mdGrid);
        if (!item.Image && !item.Cached)
            missing = true;
    }
    if (first >= 0) {
        ReleaseFarImages(first, end < 0 ? count - 1 : end);
        const bool all = !missing;
        // Fires when the visible cells are all filled and this is news: either the last paint had
        // gaps or this one had to request something. Plain repaints of a complete view do not
        // repeat it.
        if (all && (previousPaintIncomplete_ || requested) && OnAllDisplayed)
            OnAllDisplayed(this);
        previousPaintIncomplete_ = !all;
    }
    if (progress)
        OnDrawProgress(this, 100, 0);
}

void TImagoMView::DrawItem(QPainter& canvas, QImage& buffer, int32_t index, bool selected) {
    std::lock_guard guard(ImagingLock());
    TIEMItem& item = *items_[size_t(index)];
    int32_t x = item.X - viewX_, y = item.Y - viewY_;
    int32_t w = shape_.ThumbWidth, h = shape_.ThumbHeight;
    if (OnBeforeImageDraw)
        OnBeforeImageDraw(this, index, x, y, canvas);
    // The rectangle starts as 0, 0 with the thumbnail size. Whatever it holds after the handler
    // shifts the cell by its left and top and replaces its width and height for all drawing below.
    if (OnBeforeImageDrawEx) {
        QRect cell(0, 0, w, h);
        OnBeforeImageDrawEx(this, index, x, y, buffer, cell);
        x += cell.left();
        y += cell.top();
        w = cell.width();
        h = cell.height();
    }
    // The picture gets the part of the cell between the two gaps. A height of 100 with an upper
    // gap of 4 and a bottom gap of 16 leaves 80.
    const int32_t areaTop = y + upperGap_;
    const int32_t areaHeight = h - upperGap_ - bottomGap_;
    TColor colour = thumbsBackground_;
    if (selected && selectionStyle_ == iessACD)
        colour = selectionColor_;
    else if (drawImageBackground_)
        colour = item.Background;
    const QRect cell(x, y, w, h);
    if (thumbsBackgroundStyle_ == iebsSolid) {
        canvas.fillRect(cell, IEToQColor(colour));
    } else {
        // Ending the painter loses its state, so this must stay ahead of the save and the clipping
        // below.
        canvas.end(); // the painter draws straight into the buffer
        IEDrawBackground(buffer, cell, cell, QRect(), Painter(thumbsBackgroundStyle_, colour));
        canvas.begin(&buffer);
    }
    canvas.save();
    // A picture larger than the cell must not spill over its neighbours. The returned rectangle is
    // cut to the cell for the same reason, since the bands around it are computed from it.
    canvas.setClipRect(cell);
    const QRect picture = DrawPicture(canvas, item, x, w, areaTop, areaHeight) & cell;
    canvas.restore();
    if (!picture.isEmpty() && thumbsBackgroundStyle_ != iebsSolid) {
        // Around the picture the cell is plain.
        const QColor plain = IEToQColor(colour);
        // Four bands: above, below, left and right of the picture. QRect's bottom and right are
        // the last pixels inside, hence the + 1 and - 1: in a cell from 0 with height 100, a
        // picture at 10 with height 80 has its bottom at 89, so the lower band starts at 90 and is
        // 10 high.
        canvas.fillRect(QRect(x, y, w, picture.top() - y), plain);
        canvas.fillRect(QRect(x, picture.bottom() + 1, w, y + h - 1 - picture.bottom()), plain);
        canvas.fillRect(QRect(x, picture.top(), picture.left() - x, picture.height()), plain);
        canvas.fillRect(QRect(picture.right() + 1, picture.top(), x + w - 1 - picture.right(),
                              picture.height()),
                        plain);
    }
    // A raised edge, light on the left and top and grey on the bottom and right. It is drawn only
    // if the cell has a gap, and after the picture, so it stays on top.
    if (style_ == iemsACD && upperGap_ + bottomGap_ > 0) {
        canvas.setPen(Qt::white);
        canvas.drawLine(x, y + h - 1, x, y);
        canvas.drawLine(x, y, x + w - 1, y);
        canvas.setPen(QColor(175, 175, 175));
        canvas.drawLine(x, y + h - 1, x + w - 1, y + h - 1);
        canvas.drawLine(x + w - 1, y + h - 1, x + w - 1, y);
    }
    if (OnImageDraw)
        OnImageDraw(this, index, x, y, canvas);
    canvas.setBrush(Qt::NoBrush);
    // The k-th frame runs from (x - k, y - k) to (x + w + k - 1, y + h + k - 1).
    const auto frames = [&](int32_t n, TColor c) {
        canvas.setPen(QPen(IEToQColor(c), 1));
        for (int32_t k = 1; k <= n; ++k)
            canvas.drawRect(x - k, y - k, w + 2 * k - 1, h + 2 * k - 1);
    };
    frames(thumbsBorderWidth_, thumbsBorderColor_);
    // Starts at k = 1 like the border, so it paints over it instead of going around it. The frame
    // is thinner without the focus, and it is left out when OnBeforeImageDrawEx is set.
    if (selected && selectionStyle_ != iessACD && !OnBeforeImageDrawEx)
        frames(hasFocus() ? selectionWidth_ : 1, selectionColor_);
}

// Draws an item's picture centred in its area and returns where it went. The result is empty if
// the item has no picture or a store cannot load it. The first draw scales the stored image and
// may keep the result, so later paints load the small copy instead of scaling again.
QRect TImagoMView::DrawPicture(QPainter& canvas, TIEMItem& item, int32_t x, int32_t w,
                               int32_t areaTop, int32_t areaHeight) {
    TIEBitmap picture;
    if (item.Cached) {
        if (!cacheList_->LoadToBitmap(item.Cached, &picture))
            return {};
    } else if (item.Image) {
        TIEBitmap stored;
        if (!imageList_->LoadToBitmap(item.Image, &stored))
            return {};
        // The size is fitted only when the picture is too large or small ones are to be enlarged;
        // otherwise it stays 1:1. The height is held to at least 1 because the gaps may use up the
        // whole cell.
        int32_t pw = stored.Width(), ph = stored.Height();
        if (shape_.EnlargeSmallImages || pw > w || ph > areaHeight)
            IEFitSizeKeepAspect(pw, ph, w, std::max(areaHeight, 1));
        if (pw == stored.Width() && ph == stored.Height()) {
            picture.Assign(&stored);
        } else {
            // Reducing a one-bit picture blends black and white into greys that one bit cannot
            // hold, so the target is 24-bit. Enlarging keeps the stored format.
            const bool reducedBits =
                stored.PixelFormat() == ie1g && (pw < stored.Width() || ph < stored.Height());
            picture.Allocate(pw, ph, reducedBits ? ie24RGB : stored.PixelFormat());
            ResampleBitmap(&stored, &picture, reducedBits ? rfFastLinear : drawResampleFilter_);
        }
        if (!enableAlphaChannel_)
            picture.RemoveAlphaChannel();
        item.DTrect = QRect(0, 0, picture.Width(), picture.Height());
        // A picture drawn 1:1 is its stored image again: a copy would only double the stores'
        // writes. It is kept where the stored image may be released and asked for again.
        const bool asIs = pw == stored.Width() && ph == stored.Height() && enableAlphaChannel_;
        if (!asIs || (item.ID >= 0 && OnImageIDRequestEx))
            item.Cached = cacheList_->AddBitmap(&picture);
    } else {
        return {};
    }
    const int32_t pw = picture.Width(), ph = picture.Height();
    // Centres the picture: 60 wide in a cell of 100 starts at x + 20.
    const int32_t left = x + std::abs(w - pw) / 2;
    const int32_t top = areaTop + std::abs(areaHeight - ph) / 2;
    canvas.drawImage(left, top, PictureImage(picture, true));
    if (thumbsInternalBorder_) {
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(IEToQColor(thumbsInternalBorderColor_), 1));
        canvas.drawRect(left, top, pw - 1, ph - 1);
    }
    return QRect(left, top, pw, ph);
}

// Asks the handler for the picture of an item with an ID of 0 or more. A handler that leaves the
// bitmap null changes nothing; the cell stays empty and the next paint asks again. The lock covers
// only the handler call and is released before the picture is stored.
void TImagoMView::RequestImage(int32_t index) {
    TIEMItem& item = *items_[size_t(index)];
    if (item.ID < 0 || !OnImageIDRequestEx)
        return;
    TIEBitmap* bitmap = nullptr;
    {
        std::lock_guard guard(ImagingLock());
        OnImageIDRequestEx(this, item.ID, bitmap);
    }
    if (bitmap)
        StoreImage(index, bitmap);
}

// Frees stored images away from the view, but only those that can be requested again, that is with
// a handler set and an ID of 0 or more. Fifteen items on either side are kept so that short
// scrolls find them: with 40 to 59 visible, 25 to 74 stay. Drawn copies are not touched.
void TImagoMView::ReleaseFarImages(int32_t first, int32_t last) {
    if (!OnImageIDRequestEx)
        return;
    for (int32_t i = 0; i < ImageCount(); ++i) {
        if (i >= first - 15 && i <= last + 15)
            continue;
        TIEMItem& item = *items_[size_t(i)];
        // The current item's picture may be lent out; it stays.
        if (!item.Image || item.ID < 0 || (i == selectedImage_ && lent_))
            continue;
        imageList_->Delete(item.Image);
        item.Image = nullptr;
    }
}

void TImagoMView::DropDrawnCopy(TIEMItem& item) {
    if (item.Cached)
        cacheList_->Delete(item.Cached);
    item.Cached = nullptr;
}

void TImagoMView::DropAllDrawnCopies() {
    // The pointers are cleared before the store is replaced, as they would otherwise refer to
    // entries of the old one.
    for (auto& item : items_)
        item->Cached = nullptr;
    // A new store is cheaper than thousands of deletes.
    cacheList_ = std::make_unique<TIEVirtualImageList>(QStringLiteral("ICACHE"), true);
}

// ---- pictures ----

void TImagoMView::StoreImage(int32_t index, TIEBitmap* bitmap) {
    if (!bitmap || index < 0 || index >= ImageCount())
        return;
    // Replaces the stored image but does not delete bitmap, which remains the caller's. A drawn
    // copy is dropped here only if there was a stored image to replace. An item whose stored image
    // had merely been released keeps its copy, so callers that bring a different picture drop it
    // themselves afterwards.
    TIEMItem& item = *items_[size_t(index)];
    if (item.Image) {
        if (index == selectedImage_)
            lent_ = nullptr; // the store frees it with the entry
        imageList_->Delete(item.Image);
        item.Image = nullptr;
        DropDrawnCopy(item);
    }
    std::unique_ptr<TIEBitmap> reduced = IEReduceForStore(*bitmap, shape_);
    // The store receives a reduced version when there is one, while the original size recorded
    // below comes from the full bitmap. LoadImageEx overwrites it with the sizes reported by the
    // loader.
    item.Image = imageList_->AddBitmap(reduced ? reduced.get() : bitmap);
    if (item.Image) {
        imageList_->SetImageOriginalWidth(item.Image, bitmap->Width());
        imageList_->SetImageOriginalHeight(item.Image, bitmap->Height());
    }
    if (index == selectedImage_) {
        // The selected item now has another store entry, so a bitmap fetched for it earlier no
        // longer counts as its picture. GetIEBitmap fetches it anew on demand.
        lent_ = nullptr;
        NotifyChangeListeners();
    }
}

void TImagoMView::SetImageBitmap(int32_t index, TIEBitmap* bitmap) {
    if (!bitmap)
        return;
    StoreImage(index, bitmap);
    if (index >= 0 && index < ImageCount())
        DropDrawnCopy(*items_[size_t(index)]);
    UpdateGrid(false);
}

// The light way to deliver one picture: it stores it and repaints only its cell. While a lock is
// held it stops after storing, and the picture shows once the grid is painted again.
void TImagoMView::UpdateImageBitmap(int32_t index, TIEBitmap* bitmap) {
    if (!bitmap)
        return;
    try {
        StoreImage(index, bitmap);
        if (index < 0 || index >= ImageCount())
            return;
        DropDrawnCopy(*items_[size_t(index)]);
        if (!CanRefresh())
            return;
        // The layout depends on the items and the client, not on their pictures: a picture
        // arriving needs no new layout, which keeps filling a large grid linear.
        inRefresh_ = true;
        NotifyChangeListeners();
        inRefresh_ = false;
        if (ImageVisibility(index) > 0) {
            const TIEMItem& item = *items_[size_t(index)];
            // Covers the selection frames outside the cell and one pixel more. With a
            // selectionWidth_ of 2 and a thumbnail of 100, it starts at X - 3 and is 106 wide.
            viewport()->update(item.X - viewX_ - 1 - selectionWidth_,
                               item.Y - viewY_ - 1 - selectionWidth_,
                               shape_.ThumbWidth + 2 * selectionWidth_ + 2,
                               shape_.ThumbHeight + 2 * selectionWidth_ + 2);
        }
    } catch (...) {
        // A thumbnail that cannot be stored leaves its cell empty; the next paint asks again.
        inRefresh_ = false;
    }
}

bool TImagoMView::LoadImage(int32_t index, const QString& fileName) {
    return LoadImageEx(index, nullptr, fileName);
}

// Loads from the stream if one is given and from the file otherwise. The item's background colour
// goes into the loader and comes back as the loader left it. On failure the item still gets a
// picture, the one from DoWrongImage, so the return value and not HasStoredImage tells whether
// loading worked.
bool TImagoMView::LoadImageEx(int32_t index, TStream* stream, const QString& fileName) {
    if (index < 0 || index >= ImageCount())
        return false;
    TColor background = items_[size_t(index)]->Background;
    TIEThumbLoad load = IELoadThumbnailWith(shape_, false, [&](TImagoIO& io) {
        io.SetBackground(background);
        io.OnProgress = OnIOProgress;
        if (stream)
            io.LoadFromStream(*stream);
        else
            io.LoadFromFileDetect(fileName);
        background = io.Background();
    });
    items_[size_t(index)]->Background = background;
    auto bitmap = load.Ok ? std::move(load.Picture) : std::make_unique<TIEBitmap>();
    if (!load.Ok)
        DoWrongImage(bitmap.get(), index);
    StoreImage(index, bitmap.get());
    TIEMItem& item = *items_[size_t(index)];
    // StoreImage has just recorded the size of the bitmap it was given. The loader's own figures
    // for the original replace it.
    if (load.Ok && item.Image) {
        imageList_->SetImageOriginalWidth(item.Image, load.OriginalWidth);
        imageList_->SetImageOriginalHeight(item.Image, load.OriginalHeight);
    }
    DropDrawnCopy(item);
    UpdateGrid(false);
    return load.Ok;
}

bool TImagoMView::DoWrongImage(TIEBitmap* bitmap, int32_t index) {
    bool handled = false;
    if (OnWrongImage) {
        // The handler gets a bitmap already allocated at thumbnail size to paint on. If it does
        // not set handled, its work is overwritten with the standard picture.
        bitmap->Allocate(shape_.ThumbWidth, shape_.ThumbHeight, ie24RGB);
        OnWrongImage(this, bitmap, index, handled);
    }
    if (!handled) {
        std::unique_ptr<TIEBitmap> picture =
            IEWrongImagePicture(shape_.ThumbWidth, shape_.ThumbHeight);
        bitmap->Assign(picture.get());
    }
    return handled;
}

// Lends out the stored bitmap, requesting the picture first if none is stored. The borrower
// returns it through ReleaseImageBitmap and states there whether changes are to be written back.
TIEBitmap* TImagoMView::GetImageBitmap(int32_t index) {
    if (index < 0 || index >= ImageCount())
        return nullptr;
    if (!items_[size_t(index)]->Image)
        RequestImage(index);
    return imageList_->GetBitmap(items_[size_t(index)]->Image);
}

void TImagoMView::ReleaseImageBitmap(TIEBitmap* bitmap, bool writeBack) {
    imageList_->ReleaseBitmap(bitmap, writeBack);
}

TIEBitmap* TImagoMView::GetIEBitmap() {
    if (selectedImage_ < 0)
        return nullptr;
    // Fetched once and remembered, so repeated calls return the same bitmap until GiveBackLent or
    // a new selection.
    if (!lent_)
        lent_ = GetImageBitmap(selectedImage_);
    return lent_;
}

void TImagoMView::GiveBackLent(bool writeBack) {
    if (!lent_)
        return;
    // lent_ is cleared before the release, so the pointer is no longer in use once the store has
    // taken the bitmap back. After a write-back the pixels may have changed, hence the drawn copy
    // goes as well. This relies on selectedImage_ still naming the item the bitmap came from.
    TIEBitmap* bitmap = lent_;
    lent_ = nullptr;
    imageList_->ReleaseBitmap(bitmap, writeBack);
    if (writeBack && selectedImage_ >= 0 && selectedImage_ < ImageCount())
        DropDrawnCopy(*items_[size_t(selectedImage_)]);
}

// ---- selection ----

void TImagoMView::DoImageSelect(int32_t index) {
    if (userAction_ > 0 && OnImageSelect)
        OnImageSelect(this, index);
}

void TImagoMView::DoImageDeselect(int32_t index) {
    if (userAction_ > 0 && !destroying_ && OnImageDeselect)
        OnImageDeselect(this, index);
}

// The core of selecting, without a refresh. With multiSelecting_ off, index replaces the
// selection. With it on, a new index is added and one already selected is toggled off, unless
// keepSelection_ is set: then it is removed and added again, which moves it to the end of the list
// and makes it current.
void TImagoMView::SelectIndex(int32_t index) {
    selectionChanged_ = false;
    if (index < 0 || index >= ImageCount())
        return;
    // Before selectedImage_ changes, since the write-back drops the drawn copy of the item it
    // names.
    if (selectedImage_ >= 0 && lent_)
        GiveBackLent(true);
    if (enableMultiSelect_) {
        if (!multiSelecting_) {
            // Walks a copy, so that a handler changing the selection cannot disturb the loop.
            for (int32_t i : std::vector<int32_t>(multiSelected_))
                DoImageDeselect(i);
            multiSelected_.clear();
            selectionChanged_ = true;
        } else if (!batch_ && Contains(multiSelected_, index)) {
            DoImageDeselect(index);
            Remove(multiSelected_, index);
            selectionChanged_ = true;
            if (!keepSelection_) {
                // The toggled item was the one just clicked, so no item is current now, although
                // others may remain in multiSelected_. mouseReleaseEvent picks a new current item
                // from them.
                selectedImage_ = -1;
                return;
            }
        }
        if (!Contains(multiSelected_, index))
            multiSelected_.push_back(index);
        selectionChanged_ = true;
    }
    // Between BeginSelectImages and EndSelectImages the list only grows: no current item, no
    // notification and no OnImageSelect. EndSelectImages makes up for the first two.
    if (batch_) {
        selectedImage_ = -1;
        return;
    }
    selectedImage_ = index;
    anchor_ = index;
    lent_ = nullptr;
    NotifyChangeListeners();
    DoImageSelect(index);
}

void TImagoMView::SetSelectedImage(int32_t index) {
    // Selecting the current item again does nothing in plain mode. In multi-selection it has to go
    // through, because there it toggles the item or moves it to the end.
    if (index < 0 || index >= ImageCount() || (!multiSelecting_ && index == selectedImage_))
        return;
    SelectIndex(index);
    anchor_ = index;
    if (!batch_)
        UpdateGrid(false);
}

void TImagoMView::DeselectNoRefresh() {
    // Comes before selectedImage_ is cleared, because GiveBackLent needs it. anchor_ is left
    // alone, so a range can still be built from it after the old selection is gone.
    GiveBackLent(true);
    if (enableMultiSelect_) {
        for (int32_t i : std::vector<int32_t>(multiSelected_))
            DoImageDeselect(i);
        multiSelected_.clear();
    } else {
        DoImageDeselect(selectedImage_);
    }
    selectedImage_ = -1;
}

void TImagoMView::Deselect() {
    DeselectNoRefresh();
    UpdateGrid(false);
}

// Takes one item out and leaves the others selected. If it was the current one, no other item
// takes its place.
void TImagoMView::UnselectImage(int32_t index) {
    if (index >= 0 && index < ImageCount()) {
        if (index == selectedImage_) {
            GiveBackLent(true);
            DropDrawnCopy(*items_[size_t(index)]);
            Remove(multiSelected_, index);
            selectedImage_ = -1;
        } else {
            Remove(multiSelected_, index);
        }
        DoImageDeselect(index);
    }
    UpdateGrid(false);
}

// Starts a batch with an empty selection. It must be closed with EndSelectImages, as until then
// selecting sets no current item and SetSelectedImage does not refresh.
void TImagoMView::BeginSelectImages() {
    DeselectNoRefresh();
    batch_ = true;
    multiSelecting_ = true;
}

void TImagoMView::EndSelectImages() {
    batch_ = false;
    multiSelecting_ = false;
    if (!multiSelected_.empty()) {
        // The item added last becomes the current one. An empty batch leaves the grid without a
        // selection.
        selectedImage_ = multiSelected_.back();
        lent_ = nullptr;
    }
    NotifyChangeListeners();
    UpdateGrid(false);
}

void TImagoMView::SelectAll() {
    if (!enableMultiSelect_)
        return;
    DeselectNoRefresh();
    // All but the last are entered directly, without OnImageSelect for each. The last goes through
    // SelectIndex with multiSelecting_ on, which keeps the list, makes that item current and
    // notifies once. An empty grid passes -1, which SelectIndex rejects.
    for (int32_t i = 0; i + 1 < ImageCount(); ++i)
        multiSelected_.push_back(i);
    const bool saved = multiSelecting_;
    multiSelecting_ = true;
    SelectIndex(ImageCount() - 1);
    multiSelecting_ = saved;
    UpdateGrid(false);
}

bool TImagoMView::IsImageSelected(int32_t index) const {
    return Contains(multiSelected_, index);
}

int32_t TImagoMView::GetMultiSelectedImage(int32_t position) const {
    return position >= 0 && position < MultiSelectedCount() ? multiSelected_[size_t(position)] : -1;
}

void TImagoMView::SelectAtPos(int32_t x, int32_t y, Qt::KeyboardModifiers shift) {
    const bool saved = multiSelecting_;
    if ((shift & (Qt::ControlModifier | Qt::ShiftModifier)) || toggleSelectOnClick_)
        multiSelecting_ = true;
    const int32_t index = ImageAtPos(x, y);
    // A click between cells or beyond the last one leaves the selection as it is.
    if (index < 0) {
        multiSelecting_ = saved;
        return;
    }
    // Taken now, because the SelectIndex calls below change selectedImage_ while the range still
    // has to start from the old one.
    const int32_t c = selectedImage_;
    if ((shift & Qt::ShiftModifier) && (index != c || (multiSelecting_ && enableMultiSelect_))) {
        const auto add = [&](int32_t i) {
            // Items already selected are skipped, since SelectIndex could toggle them off. index
            // is left for the final call, so that it ends up as the current item.
            if (i >= 0 && i < ImageCount() && i != c && i != index && !Contains(multiSelected_, i))
                SelectIndex(i);
        };
        // Region mode takes the rectangle of cells spanned by the two items: from row 0, column 1
        // to row 2, column 3 it covers nine cells. Places past the end of a short last row are
        // dropped by the index check in add.
        if (multiSelectionOptions_ & iemoRegion) {
            const int32_t r0 = c < 0 ? 0 : GetImageRow(c), c0 = c < 0 ? 0 : GetImageCol(c);
            const int32_t r1 = GetImageRow(index), c1 = GetImageCol(index);
            for (int32_t r = std::min(r0, r1); r <= std::max(r0, r1); ++r)
                for (int32_t col = std::min(c0, c1); col <= std::max(c0, c1); ++col)
                    add(IndexOfCell(r, col));
        } else {
            const int32_t step = index > c ? 1 : -1;
            for (int32_t i = c + step; i != index; i += step)
                add(i);
        }
    }
    SelectIndex(index);
    if (visibleSelection_)
        UpdateGrid(false);
    NotifyChangeListeners();
    multiSelecting_ = saved;
}

void TImagoMView::StepSelection(int32_t direction, int32_t anchor) {
    const int32_t n = ImageCount();
    if (n == 0)
        return;
    const int32_t columns = Columns();
    // Counts whole rows only. A client height of 480 with a border of 4 and thumbnails of 96 gives
    // 476 / 100 = 4 rows, so with 6 columns a page is 24 items.
    const int32_t rows = (viewport()->height() - vertBorder_) / (vertBorder_ + shape_.ThumbHeight);
    const int32_t page = columns * rows;
    const int32_t c = selectedImage_;
    int32_t target = c;
    bool backwards = false;
    switch (direction) {
    case 0:
        target = c - 1;
        backwards = true;
        break;
    case 1:
        target = c + 1;
        break;
    case 2:
        target = c - columns;
        backwards = true;
        break;
    case 3:
        target = c + columns;
        break;
    case 4:
        target = 0;
        backwards = true;
        break;
    case 5:
        target = n - 1;
        break;
    case 6:
        target = c + page;
        break;
    case 7:
        target = c - page;
        backwards = true;
        break;
    default:
        return;
    }
    // Steps past an end stop at it: going up from item 3 with 6 columns gives -3 and so item 0.
    // Without a selection c is -1, and a step to the right selects item 0.
    target = std::clamp(target, 0, n - 1);
    if (anchor < 0 || c < 0) {
        // A plain move. Clearing the selection first also gets past the check in SetSelectedImage
        // that ignores the current item, so a step held at the edge still ends with a selected
        // item.
        DeselectNoRefresh();
        SetSelectedImage(target);
    } else {
        if (backwards ? c < 1 : c + 1 >= n)
            return;
        DeselectNoRefresh();
        // One refresh for the whole range, however long.
        LockUpdate();
        // Rebuilds the range from the anchor at each step, so it can shrink as well as grow: with
        // the anchor at 4 and the current item at 6, a step right selects 4 to 7 and a step left 4
        // to 5. The extra call afterwards makes target the current item even when it is the low
        // end of the range.
        for (int32_t i = std::min(anchor, target); i <= std::max(anchor, target); ++i)
            SetSelectedImage(i);
        SetSelectedImage(target);
        // No refresh here; keyPressEvent calls UpdateGrid when it is done.
        UnlockUpdateNoPaint();
    }
    const int32_t s = selectedImage_;
    if (s < 0 || ImageVisibility(s) == 2)
        return;
    const int32_t x = GetImageX(s), y = GetImageY(s);
    // The view position at which the cell and its border just touch the right edge of the client:
    // a cell at 520, 100 wide with a border of 4, needs 224 in a client 400 wide. Forward steps
    // align to the right and bottom, backward steps to the left and top, so the view moves no
    // further than needed.
    const int32_t right = x + shape_.ThumbWidth + horizBorder_ - viewport()->width();
    const int32_t bottom = y + shape_.ThumbHeight + vertBorder_ - viewport()->height();
    switch (direction) {
    case 0:
    case 4:
        SetViewXY(x - horizBorder_, y - vertBorder_);
        break;
    case 1:
    case 5:
        SetViewXY(right, bottom);
        break;
    case 2:
    case 7:
        SetViewY(y - vertBorder_);
        // Vertical moves leave the horizontal position alone unless the cell is still not wholly
        // visible.
        if (ImageVisibility(s) != 2)
            SetViewX(x - horizBorder_);
        break;
    default:
        SetViewY(bottom);
        if (ImageVisibility(s) != 2)
            SetViewX(right);
        break;
    }
}

// ---- mouse and keys ----

void TImagoMView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press of a double click changes nothing, and its release neither.
    TUserAction action(*this);
    TIEView::mouseDoubleClickEvent(event);
    // The release that follows finds no press and returns at once.
    mousePressed_ = false;
}

void TImagoMView::mousePressEvent(QMouseEvent* event) {
    TUserAction action(*this);
    TIEView::mousePressEvent(event);
    // The second press of a double click arrives as a press before the double-click event:
    // it is known by its time and place, and changes nothing.
    const QPoint at = event->position().toPoint();
    const bool secondOfDouble =
        event->button() == lastPressButton_ &&
        event->timestamp() - lastPressTime_ <= quint64(QApplication::doubleClickInterval()) &&
        (at - lastPressPos_).manhattanLength() <= QApplication::startDragDistance();
    // Clearing the time and button after a second press lets a quick third press count as a new
    // single one.
    lastPressTime_ = secondOfDouble ? 0 : event->timestamp();
    lastPressPos_ = at;
    lastPressButton_ = secondOfDouble ? Qt::NoButton : event->button();
    if (secondOfDouble) {
        mousePressed_ = false;
        return;
    }
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    // A drag is measured from this point and view position, not from the previous move.
    pressPos_ = p;
    pressViewX_ = viewX_;
    pressViewY_ = viewY_;
    mousePressed_ = true;
    shiftHandled_ = false;
    changedAtPress_ = false;
    const bool button = event->button() == Qt::LeftButton ||
                        (rightButtonSelects_ && event->button() == Qt::RightButton);
    if ((multiSelectionOptions_ & iemoSelectOnMouseUp) || !button || !(mouseInteract_ & mmiSelect))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Extends the selection from the anchor. If multi-selection is not already on, the old
    // selection is dropped and the anchor selected first, so with the anchor at 2 a Shift click on
    // 5 selects 2 to 5. keepSelection_ stops a repeated index from being toggled off.
    if (mods & Qt::ShiftModifier) {
        const int32_t base = std::max(anchor_, 0);
        const bool savedKeep = keepSelection_;
        keepSelection_ = true;
        if (!multiSelecting_) {
            DeselectNoRefresh();
            SelectIndex(base);
        }
        SelectAtPos(p.x(), p.y(), Qt::ShiftModifier);
        keepSelection_ = savedKeep;
        shiftHandled_ = true;
        // SelectIndex moved the anchor to the clicked item. Putting it back lets the next Shift
        // click start from the same place.
        anchor_ = base;
        changedAtPress_ = true;
        return;
    }
    const int32_t index = ImageAtPos(p.x(), p.y());
    // Pressing on an item that is already selected changes nothing yet. The choice is left to
    // mouseReleaseEvent, so a multiple selection is still whole while the button is down.
    if (!IsImageSelected(index) || toggleSelectOnClick_) {
        SelectAtPos(p.x(), p.y(), mods);
        changedAtPress_ = selectionChanged_;
    }
}

void TImagoMView::mouseMoveEvent(QMouseEvent* event) {
    TUserAction action(*this);
    TIEView::mouseMoveEvent(event);
    if (!mousePressed_ || !(mouseInteract_ & mmiScroll))
        return;
    const QPoint p = event->position().toPoint();
    // The content follows the pointer: pressed at 200 with the view at 50, a pointer at 170 puts
    // the view at 80. As the sum starts from the press each time, clamping at an edge leaves no
    // lasting offset.
    SetViewXY(pressViewX_ + pressPos_.x() - p.x(), pressViewY_ + pressPos_.y() - p.y());
    ViewChange(0);
}

void TImagoMView::mouseReleaseEvent(QMouseEvent* event) {
    TUserAction action(*this);
    TIEView::mouseReleaseEvent(event);
    if (!mousePressed_)
        return;
    mousePressed_ = false;
    // Other buttons end the drag here. A right button that may select has done so at the press.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (multiSelectionOptions_ & iemoSelectOnMouseUp) {
        if (!shiftHandled_ && (mouseInteract_ & mmiSelect))
            SelectAtPos(p.x(), p.y(), mods);
    } else if (!changedAtPress_) {
        // The press left the selection as it was, for example because the item was already
        // selected, so the click is carried out now.
        SelectAtPos(p.x(), p.y(), mods);
    }
    if (mouseInteract_ & mmiScroll) {
        SetViewXY(pressViewX_ + pressPos_.x() - p.x(), pressViewY_ + pressPos_.y() - p.y());
        ViewChange(0);
    }
    const auto valid = [&](int32_t i) { return i >= 0 && i < ImageCount(); };
    // Toggling off the clicked item can leave others selected with no current item, or an anchor
    // that is no longer selected. EndSelectImages then makes the last listed item current and the
    // anchor follows it, so a later Shift range starts from a selected item.
    if (!multiSelected_.empty() && (!valid(anchor_) || !IsImageSelected(anchor_))) {
        if (!valid(selectedImage_)) {
            try {
                EndSelectImages();
            } catch (...) {
                // The selection keeps what it had before the drag.
                return;
            }
        }
        if (valid(selectedImage_))
            anchor_ = selectedImage_;
    }
}

void TImagoMView::wheelEvent(QWheelEvent* event) {
    TUserAction action(*this);
    const int32_t step = shape_.ThumbHeight + vertBorder_;
    // One row per wheel event, whatever the size of the delta. SetViewY stops at the top and
    // bottom.
    SetViewY(event->angleDelta().y() > 0 ? viewY_ - step : viewY_ + step);
    ViewChange(0);
    event->accept();
}

bool TImagoMView::event(QEvent* event) {
    // The navigation keys belong to the grid while it has the focus, not to shortcuts.
    if (event->type() == QEvent::ShortcutOverride && (keyInteract_ & mkiMoveSelected)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (KeyDirection(key->key()) >= 0) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return TIEView::event(event);
}

void TImagoMView::keyPressEvent(QKeyEvent* event) {
    TUserAction action(*this);
    const int32_t direction = KeyDirection(event->key());
    if (!(keyInteract_ & mkiMoveSelected) || direction < 0) {
        // An ignored key travels on to the parent widget.
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool savedMode = multiSelecting_, savedKeep = keepSelection_;
    if (enableMultiSelect_ && (mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
        multiSelecting_ = true;
        keepSelection_ = true;
    }
    const auto valid = [&](int32_t i) { return i >= 0 && i < ImageCount(); };
    // Only Shift passes an anchor, and only if something is selected; -1 makes StepSelection move
    // a single selection.
    const int32_t anchor =
        (mods & Qt::ShiftModifier) && valid(anchor_) && selectedImage_ >= 0 ? anchor_ : -1;
    StepSelection(direction, anchor);
    // Selecting the range moved anchor_ along with it. It is set back so that further Shift steps
    // grow or shrink the same range.
    if (valid(anchor))
        anchor_ = anchor;
    multiSelecting_ = savedMode;
    keepSelection_ = savedKeep;
    ViewChange(0);
    UpdateGrid(false);
    event->accept();
}

void TImagoMView::resizeEvent(QResizeEvent* event) {
    TIEView::resizeEvent(event);
    // A new client size can change the number of columns, but not how a cell looks, so the drawn
    // copies are kept. During a refresh this returns at once and the loop in UpdateGrid deals with
    // the new size.
    UpdateGrid(false);
}

void TImagoMView::focusInEvent(QFocusEvent* event) {
    TIEView::focusInEvent(event);
    // The selection frame has its full width only with the focus, so gaining or losing it needs a
    // repaint but no layout.
    viewport()->update();
}

void TImagoMView::focusOutEvent(QFocusEvent* event) {
    TIEView::focusOutEvent(event);
    viewport()->update();
}

} // namespace orbipix
