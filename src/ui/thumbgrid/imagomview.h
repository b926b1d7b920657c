// TImagoMView: the thumbnail grid, a scrollable grid of equal cells, one per item, each item with
// an optional picture and a few values of its caller's. Pictures live in two temporary-file
// image stores (the item images and the pictures as last drawn), so a grid of thousands of items
// costs little memory. The grid loads nothing by itself: callers hand pictures over, ask it to
// load a file into an item, or answer its image requests (TThumbGridFiller loads a folder on
// worker threads). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <QString>

#include "common/graphicstypes.h"
#include "imaging/container/iecontainers.h"
#include "imaging/container/iedefs.h"
#include "imaging/imagelist/ievirtualimagelist.h"
#include "imaging/thumbs/thumbreduce.h"
#include "imaging/view/iebackground.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h" // TScrollStyle

class QPainter;

namespace orbipix {
class TStream;
}

namespace orbipix {

enum TIEMDisplayMode { mdGrid, mdSingle };
enum TIESStyle { iessAround, iessACD };
enum TIEMStyle { iemsFlat, iemsACD };

// Multi-selection options, mouse and key interaction: bit sets.
using TIEMultiSelectionOptions = uint8_t;
constexpr TIEMultiSelectionOptions iemoRegion = 1, iemoSelectOnMouseUp = 2;
using TIEMMouseInteract = uint8_t;
constexpr TIEMMouseInteract mmiScroll = 1, mmiSelect = 2;
using TIEMKeyInteract = uint8_t;
constexpr TIEMKeyInteract mkiMoveSelected = 1;

class TImagoMView;

struct TIEMItem {
    TImagoMView* Parent = nullptr;
    TIEVirtualImageList::PImage Image = nullptr;  // in the item-image store
    TIEVirtualImageList::PImage Cached = nullptr; // the picture as last drawn
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Row = 0;
    int32_t Col = 0;
    TColor Background = 0;
    int32_t ID = -1;
    int32_t Tag = 0;
    QRect DTrect; // the picture as last drawn, relative to its own origin
    QString Name;
    int32_t UserState = -1;
    int32_t UserValue = -1;
    double DateTime = 0;
};

class TImagoMView : public TIEView {
    Q_OBJECT
public:
    explicit TImagoMView(QWidget* parent = nullptr);
    ~TImagoMView() override;

    // -- TIEView slots --
    void SetBackground(TColor colour) override;
    TIEBitmap* GetIEBitmap() override;
    TIEBitmap* GetAlphaChannel() override { return nullptr; }
    bool HasAlphaChannel() override { return false; }
    void FlattenAlpha(bool) override {}
    void LockUpdate() override { ++lockUpdate_; }
    int32_t UnlockUpdate() override;
    int32_t UnlockUpdateNoPaint() override;
    void NotifyChangeListeners() override;

    // -- properties --
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);
    // Qt's scroll bars serve both looks; switching the flat look on starts both bars afresh
    // (range 0..65535, hidden) until the next refresh sets them up.
    bool FlatScrollBars() const { return flatScrollBars_; }
    void SetFlatScrollBars(bool v);
    TIEStoreType StoreType() const { return shape_.StoreType; }
    void SetStoreType(TIEStoreType v) { shape_.StoreType = v; }
    int32_t ThumbWidth() const { return shape_.ThumbWidth; }
    void SetThumbWidth(int32_t v);
    int32_t ThumbHeight() const { return shape_.ThumbHeight; }
    void SetThumbHeight(int32_t v);
    int32_t HorizBorder() const { return horizBorder_; }
    void SetHorizBorder(int32_t v);
    int32_t VertBorder() const { return vertBorder_; }
    void SetVertBorder(int32_t v);
    int32_t UpperGap() const { return upperGap_; }
    void SetUpperGap(int32_t v);
    int32_t BottomGap() const { return bottomGap_; }
    void SetBottomGap(int32_t v);
    int32_t GridWidth() const { return gridWidth_; }
    void SetGridWidth(int32_t v);
    TIEMDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(TIEMDisplayMode v);
    bool VisibleSelection() const { return visibleSelection_; }
    void SetVisibleSelection(bool v);
    int32_t SelectionWidth() const { return selectionWidth_; }
    void SetSelectionWidth(int32_t v);
    TColor SelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor v);
    TIESStyle SelectionStyle() const { return selectionStyle_; }
    void SetSelectionStyle(TIESStyle v);
    TIEMStyle Style() const { return style_; }
    void SetStyle(TIEMStyle v);
    TColor ThumbnailsBackground() const { return thumbsBackground_; }
    void SetThumbnailsBackground(TColor v) { thumbsBackground_ = v; }
    // The style each cell is filled in; the parts of a cell around its picture stay plain.
    TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return thumbsBackgroundStyle_; }
    void SetThumbnailsBackgroundStyle(TIEBackgroundStyle v) { thumbsBackgroundStyle_ = v; }
    // Behind the cells: the background in its style, then the wallpaper over it.
    TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
    void SetBackgroundStyle(TIEBackgroundStyle v);
    const QImage& WallPaper() const { return wallPaper_; }
    void SetWallPaper(const QImage& picture);
    TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
    void SetWallPaperStyle(TIEWallPaperStyle v);
    bool DrawImageBackground() const { return drawImageBackground_; }
    void SetDrawImageBackground(bool v);
    int32_t ThumbnailsBorderWidth() const { return thumbsBorderWidth_; }
    void SetThumbnailsBorderWidth(int32_t v);
    TColor ThumbnailsBorderColor() const { return thumbsBorderColor_; }
    void SetThumbnailsBorderColor(TColor v);
    bool ThumbnailsInternalBorder() const { return thumbsInternalBorder_; }
    void SetThumbnailsInternalBorder(bool v);
    TColor ThumbnailsInternalBorderColor() const { return thumbsInternalBorderColor_; }
    void SetThumbnailsInternalBorderColor(TColor v);
    bool EnableAlphaChannel() const { return enableAlphaChannel_; }
    void SetEnableAlphaChannel(bool v);
    bool EnableMultiSelect() const { return enableMultiSelect_; }
    void SetEnableMultiSelect(bool v);
    TIEMultiSelectionOptions MultiSelectionOptions() const { return multiSelectionOptions_; }
    void SetMultiSelectionOptions(TIEMultiSelectionOptions v) { multiSelectionOptions_ = v; }
    TIEMMouseInteract MouseInteract() const { return mouseInteract_; }
    void SetMouseInteract(TIEMMouseInteract v) { mouseInteract_ = v; }
    TIEMKeyInteract KeyInteract() const { return keyInteract_; }
    void SetKeyInteract(TIEMKeyInteract v) { keyInteract_ = v; }
    int32_t ImageCacheSize() const { return imageCacheSize_; }
    void SetImageCacheSize(int32_t v);
    bool EnlargeSmallImages() const { return shape_.EnlargeSmallImages; }
    void SetEnlargeSmallImages(bool v);
    bool KeepScrollBarsVisible() const { return keepScrollBarsVisible_; }
    void SetKeepScrollBarsVisible(bool v);
    TResampleFilter StoreResampleFilter() const { return shape_.StoreResampleFilter; }
    void SetStoreResampleFilter(TResampleFilter v) { shape_.StoreResampleFilter = v; }
    TResampleFilter DrawResampleFilter() const { return drawResampleFilter_; }
    void SetDrawResampleFilter(TResampleFilter v) { drawResampleFilter_ = v; }
    bool RightButtonSelects() const { return rightButtonSelects_; }
    void SetRightButtonSelects(bool v) { rightButtonSelects_ = v; }
    bool ToggleSelectOnClick() const { return toggleSelectOnClick_; }
    void SetToggleSelectOnClick(bool v) { toggleSelectOnClick_ = v; }
    const TIEThumbShape& Shape() const { return shape_; }
    TIEScrollBarParams HScrollBarParams;
    TIEScrollBarParams VScrollBarParams;

    // -- items --
    int32_t ImageCount() const { return int32_t(items_.size()); }
    void InsertImageAndSelect(int32_t index);
    void InsertImage(int32_t index);
    int32_t AppendImage();
    bool DeleteImageNoRefresh(int32_t index);
    void DeleteImage(int32_t index);
    void MoveImage(int32_t index, int32_t newIndex);
    void Clear();
    // Appends count items at once (one refresh), each with no picture.
    void AppendImages(int32_t count);

    void SetImageID(int32_t i, int32_t v);
    int32_t GetImageID(int32_t i) const;
    void SetImageTag(int32_t i, int32_t v);
    int32_t GetImageTag(int32_t i) const;
    void SetImageName(int32_t i, const QString& v);
    QString GetImageName(int32_t i) const;
    void SetImageUserState(int32_t i, int32_t v);
    int32_t GetImageUserState(int32_t i) const;
    void SetImageUserValue(int32_t i, int32_t v);
    int32_t GetImageUserValue(int32_t i) const;
    void SetImageDateTime(int32_t i, double v);
    double GetImageDateTime(int32_t i) const;
    // The size of the picture the item's image was made from (0 when it has none).
    int32_t GetImageOriginalWidth(int32_t i) const;
    int32_t GetImageOriginalHeight(int32_t i) const;
    void SetImageOriginalSize(int32_t i, int32_t width, int32_t height);
    bool HasStoredImage(int32_t i) const;
    bool HasDrawnCopy(int32_t i) const;

    // -- geometry --
    int32_t GetImageX(int32_t i) const;
    int32_t GetImageY(int32_t i) const;
    int32_t GetImageRow(int32_t i) const;
    int32_t GetImageCol(int32_t i) const;
    int32_t ImageAtPos(int32_t x, int32_t y) const;
    int32_t IndexOfCell(int32_t row, int32_t col) const;
    int32_t ImageVisibility(int32_t i) const;
    QPoint GetScrollLimits() const;
    int32_t GetScrollLimitX() const { return GetScrollLimits().x(); }
    int32_t ViewX() const { return viewX_; }
    int32_t ViewY() const { return viewY_; }
    void SetViewX(int32_t x);
    void SetViewY(int32_t y);
    void SetViewXY(int32_t x, int32_t y);
    // The columns of the layout (GridWidth, or as many as fit when it is -1).
    int32_t Columns() const;
    // The first and last items whose cells touch the client area (-1, -2 when none).
    void VisibleRange(int32_t& first, int32_t& last) const;

    // -- refresh --
    void Update();
    void UpdateGrid(bool dropDrawnCopies);
    virtual void ViewChange(int32_t kind);

    // -- pictures --
    void StoreImage(int32_t index, TIEBitmap* bitmap);
    void SetImageBitmap(int32_t index, TIEBitmap* bitmap);
    void UpdateImageBitmap(int32_t index, TIEBitmap* bitmap);
    bool LoadImage(int32_t index, const QString& fileName);
    // Loads the picture from the stream when one is given (its format found from its content),
    // else from the file; false for an index past the end or a failed load (the item then shows
    // the placeholder). OnIOProgress hears the load's progress.
    bool LoadImageEx(int32_t index, TStream* stream, const QString& fileName);
    TIEBitmap* GetImageBitmap(int32_t index);
    // Gives back a bitmap lent by GetImageBitmap.
    void ReleaseImageBitmap(TIEBitmap* bitmap, bool writeBack);
    virtual void CancelLoads() {}
    virtual bool DoWrongImage(TIEBitmap* bitmap, int32_t index);

    // -- selection --
    int32_t SelectedImage() const { return selectedImage_; }
    void SetSelectedImage(int32_t index);
    void SelectIndex(int32_t index);
    void DeselectNoRefresh();
    void Deselect();
    void UnselectImage(int32_t index);
    void BeginSelectImages();
    void EndSelectImages();
    void SelectAll();
    bool IsImageSelected(int32_t index) const;
    int32_t MultiSelectedCount() const { return int32_t(multiSelected_.size()); }
    int32_t GetMultiSelectedImage(int32_t position) const;
    void SelectAtPos(int32_t x, int32_t y, Qt::KeyboardModifiers shift);
    void StepSelection(int32_t direction, int32_t anchor);
    int32_t Anchor() const { return anchor_; }

    // Last change record (kind 1 insert, 2 delete, 3 move, 0 after the listeners heard it).
    int32_t GetLastChangeKind() const { return lastChangeKind_; }
    int32_t GetLastChangeIndex() const { return lastChangeIndex_; }
    int32_t GetLastChangeTarget() const { return lastChangeTarget_; }

    // The stores, for measurements and tests.
    TIEVirtualImageList& ImageStore() { return *imageList_; }
    TIEVirtualImageList& DrawnStore() { return *cacheList_; }

    // -- events --
    std::function<void(void* Sender, int32_t kind)> OnViewChange;
    std::function<void(void* Sender, int32_t ID, TIEBitmap*& bitmap)> OnImageIDRequestEx;
    std::function<void(void* Sender, int32_t index, int32_t x, int32_t y, QPainter& canvas)>
        OnBeforeImageDraw;
    std::function<void(void* Sender, int32_t index, int32_t x, int32_t y, QPainter& canvas)>
        OnImageDraw;
    // Before a cell is drawn, with the back buffer and the cell's rectangle (0, 0, width,
    // height), which the handler may shrink; no selection frame is drawn while it is set.
    std::function<void(void* Sender, int32_t index, int32_t x, int32_t y, QImage& buffer,
                       QRect& cell)>
        OnBeforeImageDrawEx;
    // While a paint walks the items: the percentage walked and the item about to be drawn,
    // then (100, 0) at the end; only for more than one item.
    std::function<void(void* Sender, int32_t per, int32_t index)> OnDrawProgress;
    // The progress of each LoadImageEx.
    TIEProgressEvent OnIOProgress;
    std::function<void(void* Sender, int32_t index)> OnImageSelect;
    std::function<void(void* Sender, int32_t index)> OnImageDeselect;
    std::function<void(void* Sender, TIEBitmap* out, int32_t index, bool& handled)> OnWrongImage;
    std::function<void(void* Sender)> OnAllDisplayed;
    // Fires whenever the part of the grid that is shown moved or was laid out anew; loaders use
    // it to fetch what the user sees first.
    std::function<void(void* Sender)> OnViewMoved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int, int) override {}
    bool event(QEvent* event) override;

private:
    struct TUserAction;
    void UpdateCoords();
    void SetupScrollBars();
    void ScrollBarAction(Qt::Orientation orientation, int action);
    void PaintItems(QImage& buffer);
    void DrawItem(QPainter& canvas, QImage& buffer, int32_t index, bool selected);
    static TIEBackgroundPaint Painter(TIEBackgroundStyle style, TColor colour);
    // The rectangle the picture was drawn in; empty when the item has none.
    QRect DrawPicture(QPainter& canvas, TIEMItem& item, int32_t x, int32_t w, int32_t areaTop,
                      int32_t areaHeight);
    void RequestImage(int32_t index);
    void ReleaseFarImages(int32_t first, int32_t last);
    void DropDrawnCopy(TIEMItem& item);
    void DropAllDrawnCopies();
    void DeleteItemPictures(TIEMItem& item);
    void GiveBackLent(bool writeBack);
    void DoImageSelect(int32_t index);
    void DoImageDeselect(int32_t index);
    bool CanRefresh() const;
    void MoveView();

    std::vector<std::unique_ptr<TIEMItem>> items_;
    QImage backBuffer_;
    std::unique_ptr<TIEVirtualImageList> imageList_;
    std::unique_ptr<TIEVirtualImageList> cacheList_;
    TIEThumbShape shape_;

    TScrollStyle scrollBars_ = ssBoth;
    int32_t horizBorder_ = 4;
    int32_t vertBorder_ = 4;
    int32_t upperGap_ = 0;
    int32_t bottomGap_ = 0;
    int32_t gridWidth_ = 0;
    TIEMDisplayMode displayMode_ = mdGrid;
    bool visibleSelection_ = true;
    int32_t selectionWidth_ = 3;
    TColor selectionColor_ = RGBColor(255, 0, 0);
    TIESStyle selectionStyle_ = iessAround;
    TIEMStyle style_ = iemsACD;
    TColor thumbsBackground_ = clBtnFace;
    TIEBackgroundStyle thumbsBackgroundStyle_ = iebsSolid;
    TIEBackgroundStyle backgroundStyle_ = iebsSolid;
    QImage wallPaper_;
    TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
    bool flatScrollBars_ = false;
    bool drawImageBackground_ = false;
    int32_t thumbsBorderWidth_ = 0;
    TColor thumbsBorderColor_ = 0;
    bool thumbsInternalBorder_ = false;
    TColor thumbsInternalBorderColor_ = 0;
    bool enableAlphaChannel_ = true;
    bool enableMultiSelect_ = false;
    TIEMultiSelectionOptions multiSelectionOptions_ = 0;
    TIEMMouseInteract mouseInteract_ = mmiSelect;
    TIEMKeyInteract keyInteract_ = mkiMoveSelected;
    int32_t imageCacheSize_ = 10;
    bool keepScrollBarsVisible_ = false;
    TResampleFilter drawResampleFilter_ = rfNone;
    bool rightButtonSelects_ = false;
    bool toggleSelectOnClick_ = false;

    int32_t viewX_ = 0;
    int32_t viewY_ = 0;
    int32_t extentWidth_ = 0;
    int32_t extentHeight_ = 0;
    double hScale_ = 1.0;
    double vScale_ = 1.0;
    int32_t lockUpdate_ = 0;
    bool inRefresh_ = false;
    bool destroying_ = false;
    bool settingBars_ = false;
    int32_t userAction_ = 0;
    int32_t lastChangeKind_ = 0;
    int32_t lastChangeIndex_ = 0;
    int32_t lastChangeTarget_ = 0;
    bool previousPaintIncomplete_ = true;

    int32_t selectedImage_ = -1;
    std::vector<int32_t> multiSelected_;
    int32_t anchor_ = 0;
    bool multiSelecting_ = false;
    bool keepSelection_ = false;
    bool batch_ = false;
    bool selectionChanged_ = false;
    TIEBitmap* lent_ = nullptr;

    bool mousePressed_ = false;
    quint64 lastPressTime_ = 0;
    QPoint lastPressPos_{-1000, -1000};
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
    QPoint pressPos_;
    int32_t pressViewX_ = 0;
    int32_t pressViewY_ = 0;
    bool shiftHandled_ = false;
    bool changedAtPress_ = false;
};

} // namespace orbipix
