// TImagoView: the picture control of every window that shows an image. It holds a stack of
// layers (layer 0 is the image), lays them out by zoom and view origin, renders them into a
// 24-bit back buffer that is rebuilt only when something shown changed, and copies that buffer to
// the window. Below 100 % a smoothing filter can be applied a moment after the last zoom or
// scroll, on a worker thread the view owns and joins.
//
// Threads: everything runs on the user-interface thread except the delayed-zoom worker, which
// reads a private copy of the visible part, taken on that thread, and writes only its own
// result: the picture may change or go while it runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include "imaging/container/iecontainers.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ierenderops.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/iedisplaykey.h"
#include "imaging/view/ieview.h"
#include "imaging/view/ieviewselection.h"

class QPainter;

namespace orbipix {

class TCMSTransform;
class TImagoView;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

enum TIEBackgroundStyle : uint8_t {
    iebsSolid,
    iebsHorizontal,
    iebsVertical,
    iebsFDiagonal,
    iebsBDiagonal,
    iebsCross,
    iebsDiagCross,
    iebsChessboard,
    iebsDiagonals,
    iebsCropped,
    iebsCropShadow,
    iebsGradient
};

enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };

// Layer events: 0 became current, 1 moved, 2 resized, 3 being moved, 4 being resized.
using TIELayerEvent = int32_t;

// One picture of the view's stack. Sizes and positions are in image pixels; Width and Height of
// 0 mean the bitmap's own size.
class TIELayer {
public:
    // With useGivenBitmap the bitmap becomes the layer's (owned); otherwise a new bitmap of the
    // given one's size and pixel format is allocated.
    TIELayer(TImagoView* owner, bool useGivenBitmap, TIEBitmap* bitmap);
    ~TIELayer();
    TIELayer(const TIELayer&) = delete;
    TIELayer& operator=(const TIELayer&) = delete;

    int32_t GetWidth();
    int32_t GetHeight();
    int32_t ClientToLayerX(int32_t x);
    int32_t ClientToLayerY(int32_t y);
    // Frees an owned bitmap and takes the given one, owned or not.
    void ReplaceBitmap(TIEBitmap* bitmap, bool owns);

    int32_t Width = 0;
    int32_t Height = 0;
    TImagoView* Owner;
    TIEBitmap* Bitmap = nullptr;
    bool Visible = true;
    bool Selectable = true;
    int32_t Transparency = 255;
    int32_t PosX = 0;
    int32_t PosY = 0;
    QRect ClientRect; // where the layer was last drawn
    bool Cropped = false;
    bool Locked = false;
    bool Magnify = false;
    double MagnifyZoom = 2.0;
    uint8_t MagnifyShape = 0;
    uint8_t MagnifySource = 1;
    int32_t Operation = 0;
    bool OwnsBitmap = true;
    TResampleFilter ResampleFilter = rfNone;
    bool UseResampleFilter = false;
};

// What the view needs of a transition engine: frames sized to the view, the old picture in
// CurrentFrame, the new one in NextFrame, then Start. The slide-show subsystem installs the
// factory; without one the view shows the new picture at once.
class TIETransitionEngine {
public:
    virtual ~TIETransitionEngine() = default;
    virtual bool Running() const = 0;
    // Stops a running transition and sizes both frames (24-bit).
    virtual void PrepareBitmaps(int32_t width, int32_t height) = 0;
    virtual QImage& CurrentFrame() = 0;
    virtual QImage& NextFrame() = 0;
    virtual void Start(int32_t effect, int32_t durationMs, TIEBitmap* source, int32_t option) = 0;
    virtual void Stop() = 0;
};
using TIETransitionFactory = std::function<std::unique_ptr<TIETransitionEngine>(TImagoView& view)>;
extern TIETransitionFactory IETransitionFactory;

// Tests only: run by the delayed-zoom worker before it resamples, so that a test can hold a job
// while it is running.
extern std::function<void()> IEZoomWorkerTestHook;

// Counters of the paint pipeline, for measuring what a paint cost.
struct TIEViewPaintStats {
    int64_t BackBufferRebuilds = 0;   // PaintToBackBuffer into the back buffer
    int64_t FilteredRenders = 0;      // layers resampled with a filter other than rfNone
    int64_t ZoomResultsUsed = 0;      // delayed-zoom results copied in
    int64_t PreparedDisplaysUsed = 0; // filtered rebuilds drawn from a picture made elsewhere
    int64_t ZoomJobsStarted = 0;
    int64_t ScrollReuses = 0; // rebuilds that moved the last picture and drew only the new edges
    // With a display profile: pictures converted whole for the monitor (once per picture), and
    // rebuilds that converted the back buffer instead (pictures a copy cannot stand for).
    int64_t DisplayCopyConversions = 0;
    int64_t BackBufferConversions = 0;
};

// What the mouse does on the view (a set of flags).
enum TIEMouseInteractItem : uint32_t {
    miZoom = 1u << 0,
    miScroll = 1u << 1,
    miSelect = 1u << 2,
    miSelectPolygon = 1u << 3,
    miSelectCircle = 1u << 4,
    miSelectZoom = 1u << 5,
    miSelectMagicWand = 1u << 6,
    miSelectLasso = 1u << 7,
    miMoveLayers = 1u << 8,
    miResizeLayers = 1u << 9
};
using TIEMouseInteract = uint32_t;

using TIEMouseEvent = std::function<void(void* Sender, Qt::MouseButton Button,
                                         Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>;

// Cursor numbers the view registers; the host registers 1225, 1780 and 1782.
constexpr int32_t crImagoViewDefault = 1785;
// The cursor registered under a number (the arrow when none is).
QCursor IECursor(int32_t number);
void IERegisterCursor(int32_t number, const QCursor& cursor);
// A cursor made on its first use (its picture is loaded then, not at start-up).
void IERegisterCursor(int32_t number, std::function<QCursor()> make);

class TImagoView : public TIEView, public TIOViewTarget, public TIEProcView {
    Q_OBJECT
public:
    explicit TImagoView(QWidget* parent = nullptr);
    ~TImagoView() override;

    // ---- image and layers ----
    TIEBitmap* GetIEBitmap() override;
    TIEBitmap* IEBitmap() { return GetIEBitmap(); }
    // The QImage behind the current bitmap while it keeps its pixels in one (LegacyBitmap).
    QImage* GetBitmap() override;
    TIEBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    // Blend: every pixel is blended over Background by its alpha first. The channel is removed.
    void FlattenAlpha(bool blend) override;
    int32_t ImageWidth() const { return imageWidth_; }
    int32_t ImageHeight() const { return imageHeight_; }
    bool IsEmpty();
    bool LegacyBitmap() const { return legacyBitmap_; }
    void SetLegacyBitmap(bool value);
    bool EnableAlphaChannel() const { return enableAlphaChannel_; }
    void SetEnableAlphaChannel(bool value);
    void FillWithBackground();
    void ClearImage();
    // Copies another view's current bitmap (with alpha), background and DPI; nullptr fills the
    // image with the background.
    void Assign(TImagoView* source);
    // A 1-bit or 24-bit copy of the picture (other depths become 24-bit).
    void Assign(const QImage& source);

    int32_t LayersCount() const { return int32_t(layers_.size()); }
    TIELayer* GetLayer(int32_t index);
    TIELayer* GetCurrentLayer() { return GetLayer(layersCurrent_); }
    int32_t LayersCurrent() const { return layersCurrent_; }
    virtual void SetLayersCurrent(int32_t index);
    int32_t AddLayer();
    void RemoveLayer(int32_t index);
    void SyncLayers();
    bool LayersSync() const { return layersSync_; }
    // Switching sync on again is accepted and brings the layers in step.
    void SetLayersSync(bool value);
    int32_t FindLayerAt(int32_t x, int32_t y);
    void MergeLayers(int32_t a, int32_t b, bool removeUpper);
    // The caller's bitmap shown in the current layer, not owned: it must outlive its use, until
    // SetExternalBitmap(nullptr) or another bitmap replaces it.
    void SetExternalBitmap(TIEBitmap* bitmap);
    bool DrawAllLayerFrames = false;
    bool KeepLayerAspect = false;

    // ---- update protocol ----
    void Update() override;
    void UpdateNoPaint();
    void ImageChange() override;
    virtual void ViewChange(int32_t change);
    void LockUpdate() override;
    int32_t UnlockUpdate() override;
    int32_t UnlockUpdateNoPaint() override;
    void ResetUpdateLock() { lockPaint_ = 0; }
    int32_t PaintLock() const { return lockPaint_; }
    // Marks the back buffer dirty and paints at once.
    void RepaintBuffer();
    void InvalidateRect(const QRect& rect);
    // Paints at once when the view has a window.
    void Paint();

    // ---- properties ----
    // The components get the colour itself, not a system colour's number.
    TColor Background() override { return IEColorToRGB(TIEView::Background()); }
    TColor Background() const override { return IEColorToRGB(TIEView::Background()); }
    void SetBackground(TColor colour) override;
    using TIEView::DpiX;
    using TIEView::DpiY;
    int32_t DpiX() override { return TIEView::DpiX(); }
    int32_t DpiY() override { return TIEView::DpiY(); }
    void SetDpiX(int32_t value) override { TIEView::SetDpiX(value); }
    void SetDpiY(int32_t value) override { TIEView::SetDpiY(value); }
    TResampleFilter ZoomFilter() const { return zoomFilter_; }
    void SetZoomFilter(TResampleFilter value);
    bool DelayZoomFilter() const { return delayZoomFilter_; }
    void SetDelayZoomFilter(bool value);
    bool NoZoomFileterWhenZoomIn() const { return noZoomFilterWhenZoomIn_; }
    void SetNoZoomFileterWhenZoomIn(bool value);
    TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
    void SetBackgroundStyle(TIEBackgroundStyle value);
    void SetChessboardStyle(int32_t size, Qt::BrushStyle brushStyle);
    TColor GradientEndColor = 0x00FF0000; // clBlue
    const QImage& WallPaper() const { return wallPaper_; }
    void SetWallPaper(const QImage& picture);
    TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
    void SetWallPaperStyle(TIEWallPaperStyle value);
    bool DrawVersion() const { return drawVersion_; }
    void SetDrawVersion(bool value);
    static QString GetImagoVersion() { return QStringLiteral("2.2.0"); }
    bool DoubleBuffer = true; // kept only
    int32_t Cursor() const { return cursor_; }
    void SetCursor(int32_t value);
    void SetInteractiveCursor(int32_t value, bool asResting);
    void RestoreCursor();
    bool CursorChangesAllowed = true;

    // With a display profile in force, makes the copy of the picture converted for the monitor
    // that the paint draws from, unless it is current (the pixels, the profile); drops it
    // otherwise. Called by every update that paints, so that a paint only draws.
    void PrepareDisplayPicture();
    // Larger pictures are not copied: their copy would cost more memory and time than
    // converting the window's pixels at each rebuild of the back buffer.
    static int64_t DisplayCopyMaxPixels;
    // The copy, when one is kept (tests).
    const TIEBitmap* DisplayCopy() const { return displayCopy_.Bitmap.get(); }
    // Raised by every update that may have changed the pixels: copies made from the picture
    // compare it to know whether they are current.
    uint64_t PixelVersion() const { return pixelVersion_; }

    // Public switches other windows set directly.
    bool AllowDisplayProfile = true;
    bool UseBestFitCache = false;
    bool AlignBufferToZoom = false;
    bool FormulaConversion = false;
    bool ShowPixelGrid = false;
    bool FastFilterAboveFull = true; // above 100 % the slow smoothing filters become rfFastLinear
    bool HasPainted = false;
    bool UseZoomThread = false;

    // ---- geometry ----
    double Zoom() const { return zoom_; }
    virtual void SetZoom(double zoom);
    virtual void ApplyZoomValue(double zoom);
    void ZoomAt(int32_t x, int32_t y, double zoom, bool centre);
    void Fit();
    double GetFitZoom();
    double GetFitZoomForClient();
    double GetAutoFitZoom(int32_t width, int32_t height, bool shrink, bool stretch,
                          int32_t areaWidth, int32_t areaHeight);
    int32_t ViewX() const { return viewX_; }
    int32_t ViewY() const { return viewY_; }
    void SetViewX(int32_t x);
    void SetViewY(int32_t y);
    void SetViewXY(int32_t x, int32_t y);
    void CenterScroll();
    void GetViewLimits(int32_t& maxX, int32_t& maxY);
    QPoint GetViewLimitPoint();
    bool IsScrollable();
    void RecalcViewRect();
    virtual void CalcDisplayExtent();
    virtual void CalcVisibleSourceRect();
    virtual void BuildCoordinateTables();
    int32_t ScreenToBitmapX(int32_t x);
    int32_t ScreenToBitmapY(int32_t y);
    int32_t BitmapToScreenX(int32_t x);
    int32_t BitmapToScreenY(int32_t y);
    int32_t ScreenToBitmapClampedX(int32_t x);
    int32_t ScreenToBitmapClampedY(int32_t y);
    int32_t OffsetX() const { return offsetX_; }
    int32_t OffsetY() const { return offsetY_; }
    int32_t ExtentX() const { return extentX_; }
    int32_t ExtentY() const { return extentY_; }
    // The visible source rectangle and the size it is drawn at.
    QRect VisibleSourceRect() const { return QRect(sx_, sy_, sw_, sh_); }
    int32_t DisplayWidth() const { return dw_; }
    int32_t DisplayHeight() const { return dh_; }
    virtual int32_t GetViewWidth();
    virtual int32_t GetViewHeight();
    virtual bool HasParentWindow();
    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool AutoFit = false;
    bool AutoStretch = false;
    bool AutoShrink = false;
    TScrollStyle ScrollBars() const { return scrollBars_; }
    virtual void SetScrollBars(TScrollStyle value);
    bool KeepScrollBarsVisible() const { return keepScrollBarsVisible_; }
    void SetKeepScrollBarsVisible(bool value);
    bool FlatScrollBars = false; // Qt's bars serve both looks
    TIEScrollBarParams HScrollBarParams;
    TIEScrollBarParams VScrollBarParams;

    // ---- painting ----
    // Renders the whole picture into a 24-bit target; rect (when given) is the part that must be
    // correct.
    virtual void PaintToBackBuffer(QImage& target, const QRect* rect);
    // The filter a layer is drawn with at the current zoom and countdown.
    TResampleFilter ChooseFilter(TIELayer& layer);
    // What is on the screen, as a 24-bit image of the view's size.
    void GrabViewImage(QImage& target);
    const QImage& BackBuffer() const { return backBuffer_; }
    // The back buffer for drawing over the picture from OnDrawBackBuffer. What is drawn there
    // is not picture: the next scroll rebuilds the buffer rather than moving it.
    QImage& BackBufferForOverlay() {
        scrollState_.Valid = false;
        return backBuffer_;
    }
    // Runs OnDrawBackBuffer over `frame` (a frame of the view's size, 24-bit) instead of the back
    // buffer: the transition engine shows the owner's overlay on each frame it plays.
    void DrawBackBufferOnto(QImage& frame);
    TIEViewPaintStats Stats;

    // ---- delayed high-quality zoom ----
    void CancelDelayedZoom(bool wait) override;

    // Where the visible part of a picture is drawn, and the filter a settled rebuild draws it
    // with: what a display-size picture made off the view's thread must be made for.
    using TDisplayKey = TIEDisplayKey;
    // The view's own geometry for a picture of width x height at zoom (at most 100) in a view
    // area of viewWidth x viewHeight scrolled to its origin; nullopt where a rebuild would not
    // resample (a zoom of 100 or more, or no filter).
    static std::optional<TDisplayKey> KeyAtOrigin(int32_t width, int32_t height, double zoom,
                                                  int32_t viewWidth, int32_t viewHeight,
                                                  bool center, TResampleFilter filter);
    // The part of picture the key names resampled to its display size exactly as a filtered
    // rebuild resamples it; any thread. Null where the rebuild would not resample (not 24-bit,
    // with an alpha channel, no resamplers) or the key does not fit the picture.
    static std::unique_ptr<TIEBitmap> MakePreparedDisplay(TIEBitmap& picture,
                                                          const TDisplayKey& key);
    // The filter a settled rebuild of the picture draws with.
    TResampleFilter DisplayFilter();
    // Hands over a display-size picture made from the pixels shown now for the geometry of key:
    // until the view is updated again, filtered rebuilds copy it in instead of resampling, and
    // no unfiltered first frame is drawn. Refused (false) when the view's geometry or filter is
    // not the key's.
    bool OfferPreparedDisplay(std::unique_ptr<TIEBitmap> prepared, const TDisplayKey& key);
    bool HasPreparedDisplay() const { return prepared_.Bitmap != nullptr; }
    void WaitForDelayedZoom();
    bool IsDelayedZoomPending();
    void FlushDelayedZoom();
    int32_t QualityCountdown() const { return qualityCountdown_; }
    bool ZoomThreadRunning() const { return !job_.Finished.load(); }
    bool ZoomThreadAbort() const { return job_.Abort.load(); }

    // ---- components ----
    // Created on first use, owned by the view.
    TImagoIO* GetIO();
    TImagoProc* GetProc();
    void SetOnProgress(const TIEProgressEvent& event);
    const TIEProgressEvent& GetOnProgress() const { return onProgress_; }

    // ---- transitions ----
    bool IsTransitionRunning();
    void PrepareTransition();
    void PrepareTransitionFromBuffer();
    void RunTransition(int32_t effect, int32_t duration);
    void AbortTransition();
    TIETransitionEngine* TransitionEngine() const { return transition_.get(); }
    int32_t TransitionOption = 0;

    // ---- selections (ieviewselection.h; these forward to it) ----
    TIESelectionOptions SelectionOptions() const { return selection_.SelectionOptions(); }
    void SetSelectionOptions(TIESelectionOptions value);
    TIESelectionBase SelectionBase() const { return selection_.SelectionBase(); }
    void SetSelectionBase(TIESelectionBase value) { selection_.SetSelectionBase(value); }
    bool Selected() const { return selection_.Selected(); }
    // A rectangle from two corners; op 0 replaces the selection, 1 adds to it.
    virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op = 0);
    virtual void AddSelectPoint(int32_t x, int32_t y);
    void AddSelectBreak();
    // Ends a polygon being drawn (not a lasso).
    void EndSelect(bool shift);
    virtual void MaskFromPolygon();
    void ClearSelection(bool restoreCursor = true);
    void SelectMagicWand(int32_t x, int32_t y, int32_t op = 0);
    // Moves the outline (and, for shapes other than rectangles, the mask) while it is dragged.
    int32_t MoveSelection(int32_t hit, int32_t dx, int32_t dy);
    void OffsetSelection(int32_t dx, int32_t dy);
    // While a gesture runs, the outline's box (right and bottom inclusive); otherwise the mask's.
    // An empty mask reports left and top as INT32_MAX.
    int32_t GetSelectionLeft();
    int32_t GetSelectionTop();
    int32_t GetSelectionRight();
    int32_t GetSelectionBottom();
    bool IsPointInSelection(int32_t x, int32_t y);
    const std::vector<QPoint>& GetSelectionPoints() const { return selection_.Polygon().Points; }
    int32_t GetSelectionPointCount() const { return selection_.Polygon().Count(); }
    const TIESelectionPolygon& SelectionRecord() const { return selection_.Polygon(); }
    bool IsSelectionRectangle() const { return selection_.IsSelectionRectangle(); }
    double SelectionAspectRatio() const { return selection_.SelectionAspectRatio(); }
    void SetSelectionAspectRatio(double ratio);
    void SetSelectionColorA(TColor colour);
    void SetSelectionColorB(TColor colour);
    void CopySelectionToBitmap(TIEBitmap& target);
    // The selection stream: little-endian, mask size, outline points and box, the mask's depth,
    // box, full flag and rows (bottom row first).
    void SaveSelection(TStream& stream) override;
    // False, with the selection as it was, when the stream is damaged or does not fit.
    bool LoadSelection(TStream& stream) override;
    void PushSelection();
    bool PopSelection();
    int32_t SelectionStackSize() const { return selection_.SelectionStackSize(); }
    // Zooms and scrolls so that the selection's box fills the view (at most 5000 %).
    void ZoomToSelection(bool keepSelection);
    // Grip under a client point (0 none) and whether the point is on a movable selection (0) or
    // not (-1).
    TIEGrip GetGripAt(int32_t x, int32_t y, Qt::KeyboardModifiers shift = {});
    int32_t GetSelectionHit(int32_t x, int32_t y, Qt::KeyboardModifiers shift = {});
    // Resizes a rectangular selection by a grip to a client point; returns the grip in force.
    TIEGrip ResizeSelectionByGrip(TIEGrip grip, int32_t x, int32_t y, bool keepRatio);
    TIEMask& Mask() { return selection_.Mask(); }
    // The 210 ms timer that animates the outline and steps the delayed-zoom countdowns.
    QTimer* SelectionTimer() const { return timer_; }
    int32_t GripHalfSize() const { return gripHalfSize_; }
    int32_t SelectionFixedWidth = 100;
    int32_t SelectionFixedHeight = 100;
    bool MultiSelect = true;
    bool AltAlways = false;
    bool RoundedSelection = false;
    bool MiddleGrips = true;
    int32_t GripTolerance = 0;
    int32_t MagicWandMode = 0; // 0 outline, 1 connected area, 2 every similar pixel
    int32_t MagicWandTolerance = 15;
    bool MagicWandMaxFilter = false;
    int32_t MaskFillValue = 1;
    // 168 shows a thirds grid inside a rectangular selection.
    int32_t Tag = 0;

    // ---- mouse (imagoview_mouse.cpp) ----
    TIEMouseInteract MouseInteract() const { return mouseInteract_; }
    TIEMouseInteract GetMouseInteract() const { return mouseInteract_; }
    virtual void SetMouseInteract(TIEMouseInteract value);
    TIEMouseWheelParams& MouseWheelParams() { return wheelParams_; }
    // One wheel step; the pointer in client coordinates.
    void MouseWheel(int32_t delta, int32_t x, int32_t y, bool ctrl);
    // Scrolls once towards the pointer when it lies outside the drawn image during a drag, and
    // keeps doing so every 50 ms until the pointer comes back or the button is released.
    bool AutoScroll();
    bool AutoScrolling() const;
    void ScrollByDrag(int32_t dx, int32_t dy);
    virtual void OffsetSelectionPoints(int32_t dx, int32_t dy);
    // Makes (x, y) the down point and the current origin the origin at down.
    void SetMouseDownPoint(int32_t x, int32_t y);
    // The grip of the current layer under a client point (0 none), each square grown by
    // GripTolerance.
    TIEGrip HitLayerGrip(int32_t x, int32_t y);
    bool RightClickToDrag = false;
    bool DragOutSelection = false;
    bool DragOutNeedsModifier = false;

    // ---- messages from other threads ----
    // Safe from any thread: the update runs later on the view's thread.
    void PostUpdate();
    // A video frame grabber's notices; fired only while the grabber exists and its "Connected"
    // property is true.
    void PostDShowNewFrame(QObject* grabber) override;
    void PostDShowEvent(QObject* grabber) override;

    // ---- TIOViewTarget ----
    QObject* ViewObject() override { return this; }

    // ---- TIEProcView ----
    TIEBitmap* GetImageBitmap() override { return GetIEBitmap(); }
    // The image is always a TIEBitmap (its pixels may sit in a QImage: LegacyBitmap).
    QImage* GetVclBitmap() override { return nullptr; }
    using TIEView::AddChangeListener;
    using TIEView::RemoveChangeListener;
    int32_t AddChangeListener(TChangeListener listener) override;
    void RemoveChangeListener(int32_t registration) override;
    void SaveUndoRedoNotice() override;

    // ---- events ----
    TNotifyEvent OnImageChange;
    std::function<void(void* Sender, int32_t Change)> OnViewChange;
    std::function<void(void* Sender, TIEBitmap*& bmp)> OnGetBestFitBmp;
    std::function<void(void* Sender, QPainter& ACanvas, QRect ARect, bool& Handled)>
        OnDrawBackground;
    TNotifyEvent OnDrawBackBuffer;
    std::function<void(void* Sender, QPainter& ACanvas, QRect ARect)> OnDrawCanvas;
    TNotifyEvent OnPaint;
    std::function<void(void* Sender, int32_t layer, TIELayerEvent event)> OnLayerNotify;
    TNotifyEvent OnSaveUndoRedo;
    TNotifyEvent OnDShowNewFrame;
    TNotifyEvent OnDShowEvent;
    // Selections and the mouse.
    TNotifyEvent OnBeforeSelectionChange;
    TNotifyEvent OnSelectionChanging;
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnMouseInSel;
    std::function<void(void* Sender, TIEGrip Grip)> OnMouseInResizingGrip;
    std::function<void(Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>
        OnTolvexBeforeDragSelection;
    std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>
        OnTolvexMouseUp;
    std::function<void(Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)> OnTolvexRightClick;
    std::function<void(void* Sender, double& NewZoom)> OnZoomIn;
    std::function<void(void* Sender, double& NewZoom)> OnZoomOut;
    // The control's own mouse events, fired first; a wheel handler that sets Handled stops the
    // view's own wheel action.
    TIEMouseEvent OnMouseDown;
    TIEMouseEvent OnMouseMove;
    TIEMouseEvent OnMouseUp;
    std::function<void(void* Sender, Qt::KeyboardModifiers Shift, int32_t WheelDelta,
                       QPoint MousePos, bool& Handled)>
        OnMouseWheel;

signals:
    // After each paint of the window, and after each rebuild of the back buffer.
    void Painted();
    void BackBufferDrawn();
    void ViewChanged(int change);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    virtual void DoLayerNotify(int32_t layer, TIELayerEvent event);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Whether the view is a vector view (its pointer is not clamped into the image).
    virtual bool IsVectorView() const { return false; }

    // ---- TIEProcView ----
    bool HasSelections() const override { return true; }
    TIEMask* SelectionMask() override {
        return selection_.Selected() ? &selection_.Mask() : nullptr;
    }
    std::vector<QPoint> SelectionPolygon() override { return selection_.Polygon().Points; }

private:
    // The selection reads the view's geometry and repaints it.
    friend class TIEViewSelection;

    // Moves the view origin to (x, y), already within the limits, and draws it; restartQuality
    // sets the delayed filter's countdown again.
    void MoveViewOrigin(int32_t x, int32_t y, bool restartQuality);
    struct TZoomJob {
        int32_t OffsetX = 0, OffsetY = 0, DW = 0, DH = 0, SX = 0, SY = 0, SW = 0, SH = 0;
        TResampleFilter Filter = rfNone;
        std::unique_ptr<TIEBitmap> SourceCopy;
        TIEBitmap* Source = nullptr;
        // The picture it reads: the view's bitmap or its copy converted for the monitor.
        const TIEBitmap* Picture = nullptr;
        std::unique_ptr<TIEBitmap> Result;
        // The pixels' count (pixelVersion_) the copy was taken at: a result of older pixels is
        // never shown.
        uint64_t Generation = 0;
        std::atomic<bool> Abort{true};
        std::atomic<bool> Finished{true};
        std::thread Worker;
    };
    struct TDisplayCache {
        QImage Image;
        int32_t OffsetX = 0, OffsetY = 0, DW = 0, DH = 0, SX = 0, SY = 0, SW = 0, SH = 0;
        TResampleFilter Filter = rfNone;
        bool Valid = false;
    };
    // One axis of the coordinate tables.
    struct TAxisTables {
        std::vector<int32_t> ZoomedToImage;
        std::vector<int32_t> ImageToZoomed;
        int32_t ScreenToImageStart = 0; // index into ZoomedToImage
        int32_t ImageToScreenStart = 0; // index into ImageToZoomed
        int32_t Visible = 0;            // image columns that fit DW (NX)
    };

    // geometry helpers (imagoview_zoom.cpp)
    void BuildAxis(TAxisTables& t, int32_t imageSize, int32_t zoomedSize, int32_t displaySize,
                   int32_t minimumK);
    int32_t SnapOrigin(const TAxisTables& t, int32_t origin) const;
    int32_t ScreenToBitmap(const TAxisTables& t, int32_t x, int32_t offset, int32_t display,
                           int32_t source, int32_t sourceSize, int32_t imageSize) const;
    int32_t BitmapToScreen(const TAxisTables& t, int32_t x, int32_t offset, int32_t source,
                           int32_t imageSize, int32_t snapped) const;
    void GetBorderMargins(int32_t& mx, int32_t& my);
    void ApplyAutomaticZoom();
    void UpdateScrollBars();
    void UpdateScrollBar(Qt::Orientation orientation, int32_t maximum);
    void ScrollBarAction(Qt::Orientation orientation, int action);
    void SetScrollBarPositions();
    bool ScrollBarAllowed(Qt::Orientation orientation) const;
    void SetBarVisible(Qt::Orientation orientation, bool visible);

    // painting (imagoview_paint.cpp)
    void CopyToWindow(QPainter& painter, QRect rect);
    void DrawBackground(QImage& target, const QRect* rect, TIELayer* firstLayer);
    void DrawBackgroundStyle(QImage& target, const QRect& clip, const QRect& imageRect);
    void DrawWallPaper(QPainter& painter, const QRect& area);
    void RenderImageLayer(TIELayer& layer, QImage& target, const QRect* rect,
                          TResampleFilter filter, bool nothingDrawn);
    void RenderLayer(TIELayer& layer, QImage& target, const QRect* rect, TResampleFilter filter,
                     bool nothingDrawn);
    void FillMagnifier(TIELayer& layer, QImage& target, TResampleFilter filter);
    void DrawPositionedLayer(TIELayer& layer, QImage& target, const QRect* rect,
                             TResampleFilter filter, bool nothingDrawn);
    void DrawPixelGrid(QImage& target);
    void DrawLayerFrame(QImage& target, const QRect& rect);
    bool CanReuseForScroll();
    bool ScrollBackBuffer(const QRect& rect);
    // The sRGB-to-monitor transform the back buffer gets, nullptr when none applies.
    const TCMSTransform* DisplayTransform();
    // The same before the back buffer exists (on the view's thread).
    const TCMSTransform* MonitorTransform();
    // Whether the picture can be drawn from a converted copy: one opaque, unpositioned 24-bit
    // layer drawn as it is (else the back buffer is converted after it is drawn).
    bool DisplayCopyApplies();
    // Makes displayCopy_ current for the transform; false when it does not apply.
    bool PrepareDisplayCopy(const TCMSTransform* transform);
    // The bitmap the picture is drawn from: the display copy when it is current, else the
    // picture itself.
    TIEBitmap* PaintSource();
    // Converts the back buffer inside rect but outside the picture drawn from the copy.
    void ConvertAroundPicture(const QRect& rect, const TCMSTransform* transform);
    void RememberForScroll();
    void FillUnfilteredTables(TIEBitmap* layerBitmap);
    void DrawVersionText(QPainter& painter);
    bool IsPositioned(int32_t index);

    // delayed zoom (imagoview_delay.cpp)
    void SelectionTick();
    bool JobConditionsHold();
    void StartZoomJob();
    void JoinZoomWorker();

    // layers (imagoview_layers.cpp)
    void CombineLayers(TIELayer& upper, TIELayer& lower, TIEBitmap& target);
    void DeliverVideoMessage(const QPointer<QObject>& grabber, bool newFrame);

    void ApplyCursor(int32_t value);

    // mouse (imagoview_mouse.cpp)
    QPoint ClampToImageArea(QPoint p) const;
    void AutoScrollTick();
    void HandleMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint raw);
    void RectangleGesture(QPoint p, Qt::KeyboardModifiers shift);
    bool ImageDraggable();
    // The eight grip points of a layer's client rectangle, right and bottom taken one pixel in.
    static std::array<QPoint, 8> LayerGripPoints(const QRect& r);
    void ResizeLayerByGrip(QPoint raw, Qt::KeyboardModifiers shift);

    // image
    std::vector<std::unique_ptr<TIELayer>> layers_;
    int32_t layersCurrent_ = 0;
    bool layersSync_ = true;
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    int32_t lastBitmapWidth_ = -1, lastBitmapHeight_ = -1;
    bool legacyBitmap_ = false;
    bool enableAlphaChannel_ = false;

    // geometry
    double zoom_ = 100, zf_ = 1, zi_ = 1; // percent, factor, inverse factor
    int32_t viewX_ = 0, viewY_ = 0;
    int32_t offsetX_ = 0, offsetY_ = 0, extentX_ = 0, extentY_ = 0;
    int32_t zw_ = 0, zh_ = 0;
    int32_t sx_ = 0, sy_ = 0, sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
    int32_t snappedX_ = 0, snappedY_ = 0;
    TAxisTables tablesX_, tablesY_;
    bool tablesValid_ = false;
    double tablesZoom_ = -1;
    int32_t tablesDW_ = -1, tablesDH_ = -1, tablesIW_ = -1, tablesIH_ = -1;
    bool center_ = true;
    TScrollStyle scrollBars_ = ssBoth;
    bool keepScrollBarsVisible_ = false;
    double hScale_ = 1, vScale_ = 1;
    bool hShown_ = false, vShown_ = false;
    bool settingBars_ = false;

    // painting
    QImage backBuffer_;
    TIERenderTables renderTables_;
    bool backBufferDirty_ = true;
    bool wholeViewDirty_ = true;
    int32_t lockPaint_ = 0;
    bool inUpdate_ = false;
    int32_t updateDepth_ = 0;
    bool noPaintUpdate_ = false;
    bool constructing_ = true;
    TIEBackgroundStyle backgroundStyle_ = iebsSolid;
    int32_t chessboardSize_ = 8;
    Qt::BrushStyle chessboardBrush_ = Qt::SolidPattern;
    QImage wallPaper_;
    TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
    TResampleFilter zoomFilter_ = rfNone;
    TResampleFilter userZoomFilter_ = rfNone;
    bool delayZoomFilter_ = false;
    bool noZoomFilterWhenZoomIn_ = false;
    bool drawVersion_ = false;
    TDisplayCache displayCache_;
    // What the back buffer shows after a full unfiltered rebuild, so that a scroll can move it
    // and draw only the uncovered edges. contentVersion_ counts every change but the origin.
    struct TScrollState {
        bool Valid = false;
        uint64_t Version = 0;
        TIEBitmap* Image = nullptr;
        QSize Size;
        int32_t OffsetX = 0, OffsetY = 0, DW = 0, DH = 0, SnappedX = 0, SnappedY = 0;
        std::vector<int32_t> LutX, LutY;
    } scrollState_;
    uint64_t contentVersion_ = 0;
    int64_t targetSizeHash_ = -1;
    // The picture converted for the monitor's profile, made once per picture rather than at
    // every back-buffer rebuild. pixelVersion_ counts the updates that may have changed the
    // pixels; a copy made at an older count is checked against the pixels' hash.
    struct TDisplayCopy {
        std::unique_ptr<TIEBitmap> Bitmap;
        const TIEBitmap* Source = nullptr;
        const TCMSTransform* Transform = nullptr;
        uint64_t Version = 0;
        size_t Hash = 0;
    } displayCopy_;
    uint64_t pixelVersion_ = 1;

    // delayed zoom
    int32_t qualityTicks_ = 4, hidingTicks_ = 2;
    int32_t qualityCountdown_ = 0, hidingCountdown_ = 0;
    QTimer* timer_ = nullptr;
    TZoomJob job_;
    // A display-size picture handed over by OfferPreparedDisplay, good while the view's count of
    // updates is the one it was offered at and the picture is the one it was made from.
    struct TPreparedDisplay {
        std::unique_ptr<TIEBitmap> Bitmap;
        TDisplayKey Key;
        const TIEBitmap* Picture = nullptr;
        uint64_t Version = 0;
    } prepared_;
    TDisplayKey CurrentKey(TResampleFilter filter) const;
    bool PreparedFits(TIELayer& layer, TResampleFilter filter);

    // selection
    TIEViewSelection selection_{*this};
    int32_t gripHalfSize_ = 5;

    // mouse
    TIEMouseInteract mouseInteract_ = 0;
    TIEMouseWheelParams wheelParams_;
    QPoint downPoint_, lastPoint_, lastRawPoint_, rubberEnd_;
    QPoint originAtDown_;
    QPoint anchor_{-1, -1};
    int32_t pointCountAtDown_ = 0;
    bool leftDown_ = false;
    bool rubberShown_ = false;
    bool rightDragPending_ = false, imageDraggable_ = false;
    QPoint rightDownScreen_{INT32_MAX, INT32_MAX}, originAtRightDown_;
    int32_t savedCursor_ = -1;
    bool cursorChanged_ = false;
    bool autoScrollFlag_ = false;
    QTimer* autoScrollTimer_ = nullptr;
    QPoint pointer_; // the pointer's last client position, unclamped
    bool inAutoScrollTick_ = false;
    TResampleFilter filterAtDown_ = rfNone;
    Qt::MouseButtons heldButtons_;
    Qt::KeyboardModifiers heldModifiers_;
    int32_t layerMoving_ = -1;
    int32_t layerGrip_ = 0;
    QRect savedLayerRect_;

    // cursor
    int32_t cursor_ = crImagoViewDefault;
    int32_t currentCursor_ = crImagoViewDefault;

    // components
    std::unique_ptr<TImagoIO> io_;
    std::unique_ptr<TImagoProc> proc_;
    std::map<int32_t, TIEChangeListener*> procListeners_;
    int32_t nextProcListener_ = 0;
    TIEProgressEvent onProgress_;
    std::unique_ptr<TIETransitionEngine> transition_;
    int32_t transitionType_ = 0;
    int32_t transitionDuration_ = 1000;
};

} // namespace orbipix
