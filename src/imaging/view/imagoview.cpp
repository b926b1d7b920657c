/*
 * Runs the image view: it holds the layers, hands out the current one's bitmap, and keeps cursors,
 * scroll bars and selection in step with it. Setters such as Assign wait for the zoom worker,
 * change the bitmap and call Update, which lays the view out again, marks the back buffer dirty
 * and asks Qt for a paint. Update and ImageChange called on another thread are queued to the
 * view's own. The lock count, update depth and constructing flag decide how much of an update is
 * carried out.
 */
#include "imaging/view/imagoview.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include <QApplication>
#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/resample.h"

namespace orbipix {

// The constructor asks this factory for the view's transition; while it is empty, a view is built
// without one.
TIETransitionFactory IETransitionFactory;

namespace {

std::map<int32_t, QCursor>& CursorTable() {
    // A function-local static is built on first call, so cursors can be registered from other
    // static initialisers whatever their order.
    static std::map<int32_t, QCursor> table;
    return table;
}

// Cursors registered to be made on first use.
std::map<int32_t, std::function<QCursor()>>& CursorMakers() {
    static std::map<int32_t, std::function<QCursor()>> makers;
    return makers;
}

// Stand-ins for the view's cursor pictures, by their number: zoom, eraser, pen, crosses and
// the move arrows.
Qt::CursorShape ViewCursorShape(int32_t number) {
    switch (number) {
    case 1781: // eraser
    case 1783: // pen
        return Qt::PointingHandCursor;
    case 1786:
    case 1790:
        return Qt::SizeAllCursor;
    case 1787:
        return Qt::SizeVerCursor;
    case 1788:
        return Qt::SizeFDiagCursor;
    case 1789:
        return Qt::SizeHorCursor;
    default:
        return Qt::CrossCursor;
    }
}

// The display factor: the screen's pixels per inch over 96, capped at 3 and lowered by a
// quarter above 2.25; 1 at 96 or below.
double IEDpiFactor() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96;
    if (dpi <= 96)
        return 1.0;
    // 144 dpi gives 1.5. 288 dpi gives 3, lowered to 2.75, and 240 dpi gives 2.5, lowered to 2.25.
    double f = std::min(dpi / 96, 3.0);
    if (f > 2.25)
        f -= 0.25;
    return f;
}

void RegisterViewCursors() {
    // Covers 1778 to 1810. It runs for each view constructed and overwrites what is registered
    // under these numbers, except the two skipped.
    for (int32_t i = 1; i <= 33; ++i) {
        // 1780 and 1782 are the host's.
        if (i == 3 || i == 5)
            continue;
        IERegisterCursor(1777 + i, QCursor(ViewCursorShape(1777 + i)));
    }
}

} // namespace

// Finished cursors are looked up first, then the makers; an unknown number gives the arrow. A
// maker is dropped only after it has returned, so one that throws stays registered and is tried
// again at the next request.
QCursor IECursor(int32_t number) {
    auto& table = CursorTable();
    if (const auto it = table.find(number); it != table.end())
        return it->second;
    auto& makers = CursorMakers();
    const auto maker = makers.find(number);
    if (maker == makers.end())
        return QCursor(Qt::ArrowCursor);
    const QCursor made = maker->second();
    makers.erase(maker);
    table[number] = made;
    return made;
}

void IERegisterCursor(int32_t number, const QCursor& cursor) {
    CursorMakers().erase(number);
    CursorTable()[number] = cursor;
}

void IERegisterCursor(int32_t number, std::function<QCursor()> make) {
    // A finished cursor left in the table would be found first by IECursor, and the new maker
    // would never run. Each registration therefore clears the other map, so a number is in one of
    // them at most.
    CursorTable().erase(number);
    CursorMakers()[number] = std::move(make);
}

// ---- TIELayer ---------------------------------------------------------------------------

TIELayer::TIELayer(TImagoView* owner, bool useGivenBitmap, TIEBitmap* bitmap) : Owner(owner) {
    // A given bitmap is adopted as it is. Otherwise the layer makes its own, taking only size and
    // pixel format from the argument; no pixels are copied.
    if (useGivenBitmap) {
        Bitmap = bitmap;
    } else {
        Bitmap = new TIEBitmap();
        if (bitmap != nullptr)
            Bitmap->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
    }
}

TIELayer::~TIELayer() {
    if (OwnsBitmap)
        delete Bitmap;
}

void TIELayer::ReplaceBitmap(TIEBitmap* bitmap, bool owns) {
    // The pointer comparison lets a caller pass the current bitmap again just to change its
    // ownership, without deleting it.
    if (OwnsBitmap && Bitmap != bitmap)
        delete Bitmap;
    Bitmap = bitmap;
    OwnsBitmap = owns;
}

int32_t TIELayer::GetWidth() {
    // A stored size of 0 means that the layer is as large as its bitmap.
    return Width != 0 ? Width : Bitmap->Width();
}

int32_t TIELayer::GetHeight() {
    return Height != 0 ? Height : Bitmap->Height();
}

int32_t TIELayer::ClientToLayerX(int32_t x) {
    const int32_t w = GetWidth();
    if (w == 0)
        return 0;
    // The layer's offset is in image pixels, so it is scaled by the zoom percentage first: PosX 40
    // at zoom 200 takes 80 off x. The image coordinate is then stretched from the layer's size to
    // its bitmap's, so a 100-wide bitmap shown 50 wide doubles it. The result is not limited to
    // the bitmap and may lie outside it.
    const int32_t shifted = x - int32_t(std::trunc(PosX * Owner->Zoom() / 100));
    return int32_t(std::trunc(double(Owner->ScreenToBitmapX(shifted)) * Bitmap->Width() / w));
}

int32_t TIELayer::ClientToLayerY(int32_t y) {
    const int32_t h = GetHeight();
    if (h == 0)
        return 0;
    const int32_t shifted = y - int32_t(std::trunc(PosY * Owner->Zoom() / 100));
    return int32_t(std::trunc(double(Owner->ScreenToBitmapY(shifted)) * Bitmap->Height() / h));
}

// ---- construction -----------------------------------------------------------------------

TImagoView::TImagoView(QWidget* parent) : TIEView(parent) {
    // Layer 0 always has a bitmap, so GetIEBitmap works from here on. The 1 x 1 size is what
    // IsEmpty reports as empty.
    auto* image = new TIEBitmap(1, 1, ie24RGB);
    layers_.push_back(std::make_unique<TIELayer>(this, true, image));
    layers_[0]->Selectable = false;
    layers_[0]->Locked = true;
    if (IETransitionFactory)
        transition_ = IETransitionFactory(*this);
    RegisterViewCursors();
    resize(105, 105);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        SetDpi(int32_t(std::lround(screen->physicalDotsPerInchX())),
               int32_t(std::lround(screen->physicalDotsPerInchY())));
    timer_ = new QTimer(this);
    timer_->setInterval(210);
    connect(timer_, &QTimer::timeout, this, [this] { selection_.DrawSelection(true); });
    autoScrollTimer_ = new QTimer(this);
    autoScrollTimer_->setInterval(50);
    connect(autoScrollTimer_, &QTimer::timeout, this, [this] { AutoScrollTick(); });
    // 5 pixels at 96 dpi; at 144 dpi 7.5 rounds to 8.
    gripHalfSize_ = int32_t(std::nearbyint(IEDpiFactor() * 5));

    // Grips and the rubber line follow the pointer with no button held.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so painting has to cover every pixel of the
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
        bar->setRange(0, 0);
        // setValue does not emit actionTriggered, so bar positions set by code do not come back
        // here as scrolling.
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, o](int action) { ScrollBarAction(o, action); });
        connect(bar, &QScrollBar::sliderReleased, this, [this, o] {
            // The thumb's final place counts even when the bar does not track.
            ScrollBarAction(o, QAbstractSlider::SliderMove + 1000);
        });
    }
    ApplyCursor(cursor_);

    // Until now Update returned at once, which kept the calls above from laying out a half-built
    // view. The first real layout follows.
    constructing_ = false;
    Update();
    SetLegacyBitmap(false);
}

TImagoView::~TImagoView() {
    // The worker may still be reading the image or writing its result.
    job_.Abort.store(true);
    // The join has to come before the members are torn down, since the layers own the bitmaps the
    // worker uses.
    JoinZoomWorker();
    timer_->stop();
    SyncLayers();
    if (transition_)
        transition_->Stop();
    transition_.reset();
    // The helpers are attached to this view, so they go while its layers still exist; the layers
    // are cleared last, after the destruction notice.
    io_.reset();
    proc_.reset();
    NotifyDestruction();
    layers_.clear();
}

// ---- image ------------------------------------------------------------------------------

TIEBitmap* TImagoView::GetIEBitmap() {
    return layers_[size_t(layersCurrent_)]->Bitmap;
}

// Null unless the bitmap is stored as ieTBitmap, the location that SetLegacyBitmap(true) selects.
QImage* TImagoView::GetBitmap() {
    TIEBitmap* b = GetIEBitmap();
    return b->Location() == ieTBitmap ? b->GetVclBitmap() : nullptr;
}

TIEBitmap* TImagoView::GetAlphaChannel() {
    return GetIEBitmap()->GetAlphaChannel();
}

bool TImagoView::HasAlphaChannel() {
    return GetIEBitmap()->HasAlphaChannel();
}

// Without blend, or for an image that is not 24-bit, the alpha is simply dropped and the colours
// stay as they are.
void TImagoView::FlattenAlpha(bool blend) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    TIEBitmap* b = GetIEBitmap();
    if (blend && b->PixelFormat() == ie24RGB && b->HasAlphaChannel()) {
        const TRGB back = ColorToRGBTriple(Background());
        TIEBitmap* alpha = b->GetAlphaChannel();
        // c = b + round((c - b) * a / 255): an opaque pixel keeps its colour exactly.
        static const auto table = [] {
            std::vector<std::array<uint8_t, 256>> t(256);
            // All 65536 products are worked out once, on first use, so the pixel loop needs no
            // division.
            for (int a = 0; a < 256; ++a)
                for (int d = 0; d < 256; ++d)
                    t[size_t(a)][size_t(d)] = uint8_t(std::lround(d * a / 255.0));
            return t;
        }();
        // The table takes only differences of 0 to 255, so the sign is handled here: 200 over 100
        // at alpha 128 adds 50 for 150, and 50 over 200 takes off 75 for 125.
        const auto mix = [&](uint8_t c, uint8_t bg, uint8_t a) {
            return c >= bg ? uint8_t(bg + table[a][size_t(c - bg)])
                           : uint8_t(bg - table[a][size_t(bg - c)]);
        };
        for (int32_t y = 0; y < b->Height(); ++y) {
            TRGB* row = b->Row<TRGB>(y);
            const uint8_t* arow = alpha->Scanline(y);
            for (int32_t x = 0; x < b->Width(); ++x) {
                row[x].b = mix(row[x].b, back.b, arow[x]);
                row[x].g = mix(row[x].g, back.g, arow[x]);
                row[x].r = mix(row[x].r, back.r, arow[x]);
            }
        }
    }
    b->RemoveAlphaChannel();
}

bool TImagoView::IsEmpty() {
    TIEBitmap* b = GetIEBitmap();
    // Both sides must be below 2: a 1 x 5 image is not empty.
    return b->Width() < 2 && b->Height() < 2;
}

void TImagoView::SetLegacyBitmap(bool value) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    if (value == legacyBitmap_)
        return;
    legacyBitmap_ = value;
    GetIEBitmap()->SetLocation(value ? ieTBitmap : ieMemory);
    NotifyChangeListeners();
    Update();
}

void TImagoView::SetEnableAlphaChannel(bool value) {
    enableAlphaChannel_ = value;
    Update();
}

void TImagoView::FillWithBackground() {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    GetIEBitmap()->Fill(double(IEColorToRGB(Background())));
    FlattenAlpha(false);
    Update();
}

void TImagoView::ClearImage() {
    AbortTransition();
    // The pixel format survives clearing; only a bitmap without one falls back to 24-bit.
    GetIEBitmap()->Allocate(
        1, 1, GetIEBitmap()->PixelFormat() == ieNull ? ie24RGB : GetIEBitmap()->PixelFormat());
    FillWithBackground();
}

void TImagoView::Assign(TImagoView* source) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    if (source == nullptr) {
        FillWithBackground();
        return;
    }
    GetIEBitmap()->Assign(source->GetIEBitmap());
    // The base class setter is called directly, because this class's own would run Update and
    // raise ImageChange once more.
    TIEView::SetBackground(source->TIEView::Background());
    SetDpi(source->DpiX(), source->DpiY());
    Update();
    ImageChange();
}

void TImagoView::Assign(const QImage& source) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    TIEBitmap* b = GetIEBitmap();
    b->AssignFromVclBitmap(source);
    // Only 1-bit and 24-bit images keep their format; all others become 24-bit.
    if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB)
        b->ConvertToPixelFormat(ie24RGB);
    Update();
    ImageChange();
}

void TImagoView::SetBackground(TColor colour) {
    TIEView::SetBackground(colour);
    Update();
    ImageChange();
}

// ---- update protocol --------------------------------------------------------------------

void TImagoView::Update() {
    if (QThread::currentThread() != thread()) {
        // Widgets are only touched on their own thread.
        PostUpdate();
        return;
    }
    // Depth 1 is let through so that an update can lay out once more after its scroll bars changed
    // the client area; a call from within that second pass returns here, which ends the recursion.
    if (constructing_ || updateDepth_ > 1)
        return;
    ++contentVersion_;
    ++pixelVersion_;
    // Made for the pixels and geometry before this update.
    prepared_ = {};
    // Only the call that set inUpdate_ clears it. Meanwhile resizeEvent ignores resizes, which the
    // update's own scroll bars can cause.
    const bool outer = !inUpdate_;
    inUpdate_ = true;
    ++updateDepth_;
    try {
        SyncLayers();
        if ((AutoFit || AutoStretch || AutoShrink) && imageWidth_ > 0 && imageHeight_ > 0)
            ApplyAutomaticZoom();
        TIEBitmap* b = GetIEBitmap();
        // Only a change of size drops the selection and reallocates the mask; a new image of the
        // same size keeps both.
        if (b->Width() != lastBitmapWidth_ || b->Height() != lastBitmapHeight_) {
            lastBitmapWidth_ = b->Width();
            lastBitmapHeight_ = b->Height();
            // A selection belongs to the image size it was made on.
            if (selection_.selected_ || selection_.polygon_.Count() > 0) {
                selection_.selected_ = false;
                selection_.polygon_.Clear();
                selection_.polygon_.Shown = false;
                selection_.polygonInProgress_ = selection_.lassoInProgress_ =
                    selection_.rectInProgress_ = selection_.ellipseInProgress_ = false;
                selection_.draggedGrip_ = 0;
                selection_.movingRect_ = false;
                selection_.selectionHit_ = -1;
                RestoreCursor();
            }
            selection_.mask_.AllocateBits(b->Width(), b->Height(), 1);
            if (b->HasAlphaChannel()) {
                TIEBitmap* alpha = b->GetAlphaChannel();
                // Code such as FlattenAlpha reads alpha rows with the image's bounds, so a channel
                // of another size is replaced by a fully opaque one.
                if (alpha->Width() != b->Width() || alpha->Height() != b->Height()) {
                    alpha->Allocate(b->Width(), b->Height(), ie8g);
                    alpha->Fill(255);
                    alpha->SetFull(true);
                }
            }
        }
        const QSize before = viewport()->size();
        int32_t maxX = 0, maxY = 0;
        CalcDisplayExtent();
        RecalcViewRect();
        GetViewLimits(maxX, maxY);
        // A smaller image or zoom can leave the scroll position past its limit: viewX_ 500 with
        // maxX 300 becomes 300. Listeners hear of it only when something moved.
        if (viewX_ > maxX || viewY_ > maxY) {
            viewX_ = std::min(viewX_, maxX);
            viewY_ = std::min(viewY_, maxY);
            ViewChange(0);
        }
        if (HasParentWindow()) {
            try {
                UpdateScrollBars();
            } catch (...) {
                // The bars keep their last ranges; the picture is updated all the same.
            }
            // A bar that appeared or went away changed the client area: lay out once more.
            if (viewport()->size() != before && updateDepth_ == 1)
                Update();
        }
        // Worked out again because the scroll bars may have changed the client area since the
        // first calculation.
        CalcDisplayExtent();
        RecalcViewRect();
        backBufferDirty_ = true;
        wholeViewDirty_ = true;
        if (HasParentWindow() && !noPaintUpdate_) {
            // Preparing the picture is left to the outermost pass, when the geometry is final, and
            // is skipped while painting is locked.
            if (lockPaint_ == 0 && updateDepth_ == 1)
                PrepareDisplayPicture();
            viewport()->update();
        }
    } catch (...) {
        // The view keeps what it showed; the next update draws again.
    }
    // Placed after the catch so that a failed update also restores the depth; otherwise later
    // updates would be refused.
    --updateDepth_;
    if (outer)
        inUpdate_ = false;
}

void TImagoView::UpdateNoPaint() {
    // The layout is still redone and the back buffer marked dirty; only the paint request is left
    // out.
    noPaintUpdate_ = true;
    Update();
    noPaintUpdate_ = false;
}

void TImagoView::ImageChange() {
    if (QThread::currentThread() != thread()) {
        // Queued so that OnImageChange runs on the view's thread.
        QMetaObject::invokeMethod(
            this, [this] { ImageChange(); }, Qt::QueuedConnection);
        return;
    }
    ++contentVersion_;
    ++pixelVersion_;
    if (OnImageChange)
        OnImageChange(this);
}

void TImagoView::ViewChange(int32_t change) {
    if (OnViewChange)
        OnViewChange(this, change);
    emit ViewChanged(change);
}

void TImagoView::LockUpdate() {
    // Locks nest: two calls need two unlocks before painting resumes.
    ++lockPaint_;
}

int32_t TImagoView::UnlockUpdate() {
    if (lockPaint_ > 0)
        --lockPaint_;
    // An unlock without a matching lock leaves the count at 0 and still updates.
    if (lockPaint_ == 0)
        Update();
    return lockPaint_;
}

// Lowers the lock like UnlockUpdate but starts no update, even at 0; the caller asks for one when
// it is ready.
int32_t TImagoView::UnlockUpdateNoPaint() {
    if (lockPaint_ > 0)
        --lockPaint_;
    return lockPaint_;
}

void TImagoView::RepaintBuffer() {
    ++contentVersion_;
    ++pixelVersion_;
    backBufferDirty_ = true;
    Paint();
}

void TImagoView::InvalidateRect(const QRect& rect) {
    ++contentVersion_;
    ++pixelVersion_;
    backBufferDirty_ = true;
    // Unlike RepaintBuffer, which paints before returning, this only schedules a paint of rect for
    // the event loop.
    viewport()->update(rect);
}

void TImagoView::Paint() {
    // Locked, the paint would only show the old buffer again, at the cost of a whole frame; the
    // unlock paints.
    if (lockPaint_ > 0)
        return;
    if (HasParentWindow() && viewport()->isVisible())
        viewport()->repaint();
}

void TImagoView::resizeEvent(QResizeEvent* event) {
    TIEView::resizeEvent(event);
    if (!inUpdate_) {
        AbortTransition();
        Update();
    }
}

bool TImagoView::viewportEvent(QEvent* event) {
    // The viewport draws every pixel itself.
    if (event->type() == QEvent::Paint) {
        paintEvent(static_cast<QPaintEvent*>(event));
        return true;
    }
    return TIEView::viewportEvent(event);
}

void TImagoView::focusInEvent(QFocusEvent* event) {
    TIEView::focusInEvent(event);
    viewport()->update();
}

void TImagoView::focusOutEvent(QFocusEvent* event) {
    TIEView::focusOutEvent(event);
    viewport()->update();
}

// ---- properties -------------------------------------------------------------------------

void TImagoView::SetZoomFilter(TResampleFilter value) {
    zoomFilter_ = value;
    userZoomFilter_ = value;
    Update();
}

void TImagoView::SetDelayZoomFilter(bool value) {
    delayZoomFilter_ = value;
    Update();
}

void TImagoView::SetNoZoomFileterWhenZoomIn(bool value) {
    noZoomFilterWhenZoomIn_ = value;
    Update();
}

void TImagoView::SetBackgroundStyle(TIEBackgroundStyle value) {
    viewport()->update();
    backgroundStyle_ = value;
    Update();
}

void TImagoView::SetChessboardStyle(int32_t size, Qt::BrushStyle brushStyle) {
    // A size of zero or less becomes 1, so the pattern keeps a usable cell size.
    chessboardSize_ = std::max(1, size);
    chessboardBrush_ = brushStyle;
    Update();
}

void TImagoView::SetWallPaper(const QImage& picture) {
    wallPaper_ = picture;
    Update();
}

void TImagoView::SetWallPaperStyle(TIEWallPaperStyle value) {
    if (value == wallPaperStyle_)
        return;
    wallPaperStyle_ = value;
    Update();
}

void TImagoView::SetDrawVersion(bool value) {
    drawVersion_ = value;
    Update();
}

// ---- cursors ----------------------------------------------------------------------------

void TImagoView::SetCursor(int32_t value) {
    // Remembered even while cursor changes are not allowed, so a later RestoreCursor can apply it.
    cursor_ = value;
    ApplyCursor(value);
}

void TImagoView::SetInteractiveCursor(int32_t value, bool asResting) {
    if (asResting) {
        SetCursor(value);
        return;
    }
    // This path sets the cursor without asking CursorChangesAllowed. It also replaces the resting
    // cursor, so RestoreCursor returns to this one.
    cursor_ = value;
    currentCursor_ = value;
    viewport()->setCursor(IECursor(value));
}

void TImagoView::RestoreCursor() {
    ApplyCursor(cursor_);
}

void TImagoView::ApplyCursor(int32_t value) {
    if (!CursorChangesAllowed)
        return;
    currentCursor_ = value;
    viewport()->setCursor(IECursor(value));
}

// ---- components -------------------------------------------------------------------------

TImagoIO* TImagoView::GetIO() {
    if (!io_) {
        io_ = std::make_unique<TImagoIO>();
        io_->SetAttachedImago(this);
        // A handler set before the helper existed is passed on here; SetOnProgress updates helpers
        // that already exist.
        io_->OnProgress = onProgress_;
    }
    return io_.get();
}

TImagoProc* TImagoView::GetProc() {
    if (!proc_) {
        proc_ = std::make_unique<TImagoProc>();
        proc_->SetAttachedImago(this);
        proc_->OnProgress = onProgress_;
    }
    return proc_.get();
}

int32_t TImagoView::AddChangeListener(TChangeListener listener) {
    const int32_t id = nextProcListener_++;
    // Wraps the bool listener for the general overload, where flag 1 becomes true and any other
    // value false. The view's own id is mapped to that registration so that RemoveChangeListener
    // can find it.
    procListeners_[id] = AddChangeListener(
        [listener = std::move(listener)](void*, TIEView*, int32_t flag) { listener(flag == 1); },
        nullptr);
    return id;
}

void TImagoView::RemoveChangeListener(int32_t registration) {
    const auto it = procListeners_.find(registration);
    if (it == procListeners_.end())
        return;
    RemoveChangeListener(it->second);
    procListeners_.erase(it);
}

void TImagoView::SaveUndoRedoNotice() {
    if (OnSaveUndoRedo)
        OnSaveUndoRedo(this);
}

void TImagoView::SetOnProgress(const TIEProgressEvent& event) {
    onProgress_ = event;
    if (io_)
        io_->OnProgress = event;
    if (proc_)
        proc_->OnProgress = event;
}

// ---- messages ---------------------------------------------------------------------------

void TImagoView::PostUpdate() {
    QMetaObject::invokeMethod(
        this, [this] { Update(); }, Qt::QueuedConnection);
}

void TImagoView::PostDShowNewFrame(QObject* grabber) {
    // The guarded pointer turns null if the grabber is destroyed before the queued call runs, and
    // DeliverVideoMessage then drops the message.
    QPointer<QObject> guarded(grabber);
    QMetaObject::invokeMethod(
        this, [this, guarded] { DeliverVideoMessage(guarded, true); }, Qt::QueuedConnection);
}

void TImagoView::PostDShowEvent(QObject* grabber) {
    QPointer<QObject> guarded(grabber);
    QMetaObject::invokeMethod(
        this, [this, guarded] { DeliverVideoMessage(guarded, false); }, Qt::QueuedConnection);
}

void TImagoView::DeliverVideoMessage(const QPointer<QObject>& grabber, bool newFrame) {
    // A grabber without a Connected property reads as false, so its messages are ignored too.
    if (grabber.isNull() || !grabber->property("Connected").toBool())
        return;
    const TNotifyEvent& event = newFrame ? OnDShowNewFrame : OnDShowEvent;
    if (event)
        event(this);
}

void TImagoView::GrabViewImage(QImage& target) {
    try {
        // Converted to three bytes per pixel, blue first; target is assigned only once the grab
        // and conversion are done.
        target = viewport()->grab().toImage().convertToFormat(QImage::Format_BGR888);
    } catch (...) {
        // target stays as it was; the caller draws without the snapshot.
    }
}

} // namespace orbipix
