// The paint pipeline of the image view: the 24-bit back buffer, rebuilt only when marked dirty,
// the background styles, the choice of the resampling filter and the copy to the window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QHashFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/iebackground.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

namespace {

TRGB Triple(TColor colour) {
    return ColorToRGBTriple(IEColorToRGB(colour));
}

// Fills the pixels of a 24-bit image inside clip with one colour.
void FillRect24(QImage& target, const QRect& clip, const TRGB& c) {
    IEFillRect24(target, clip, c);
}

} // namespace

// ---- paint ------------------------------------------------------------------------------

void TImagoView::paintEvent(QPaintEvent* event) {
    try {
        // A view without a parent window or with no area ends the paint here, before a painter is
        // opened. CalcDisplayExtent runs ahead of the lock test, so the extent is up to date for
        // the selection drawing below even while painting is locked.
        const int32_t vw = GetViewWidth(), vh = GetViewHeight();
        if (!HasParentWindow() || vw == 0 || vh == 0)
            return;
        QPainter painter(viewport());
        CalcDisplayExtent();
        // While lockPaint_ is not zero the picture is not copied and the back buffer is not
        // rebuilt. backBufferDirty_ keeps its value meanwhile, so a pending rebuild happens in the
        // first unlocked paint.
        if (lockPaint_ == 0) {
            QRect rect = event->rect();
            // A pending whole-view repaint overrides the area the event names. So does an area
            // that ends at or before pixel 0 on either axis, which includes empty ones.
            if (wholeViewDirty_ || rect.right() <= 0 || rect.bottom() <= 0)
                rect = QRect(0, 0, vw, vh);
            CopyToWindow(painter, rect);
            if (OnDrawCanvas)
                OnDrawCanvas(this, painter, QRect(0, 0, vw, vh));
        }
        wholeViewDirty_ = false;
        // Drawn on the window after the buffer was copied, not into the buffer, so the outline can
        // move on without a rebuild of the picture.
        selection_.PaintSelection(painter);
        // A repaint for the crawling outline alone is not a step of the countdowns.
        if (!selection_.outlineRepaint_)
            SelectionTick();
        selection_.outlineRepaint_ = false;
        if (OnPaint)
            OnPaint(this);
        if (drawVersion_)
            DrawVersionText(painter);
        emit Painted();
    } catch (...) {
        // A paint leaves the window as far as it got.
    }
}

// Brings the back buffer to the right size, rebuilds it if it is marked dirty, then copies the
// asked part to the window. A rebuild tries the cheap way first, moving the old pixels in
// ScrollBackBuffer, and falls back to PaintToBackBuffer. rect is a copy because the alignment
// below may enlarge it.
void TImagoView::CopyToWindow(QPainter& painter, QRect rect) {
    try {
        int32_t w = GetViewWidth(), h = GetViewHeight();
        if (AlignBufferToZoom && zf_ > 1.001) {
            // Only a zoom at or just above a whole number is aligned: 3.0005 counts as 3, while
            // 2.9995 has the floor 2 and is left alone. With zoom 3 and a view 800 wide, aw is 802
            // / 3 * 3 = 801, so the buffer and the right edge of rect both grow by one.
            const int32_t n = int32_t(std::floor(zf_));
            if (zf_ - n < 0.001) {
                // Whole zoomed pixels at the far edges too.
                const int32_t aw = (w + n - 1) / n * n, ah = (h + n - 1) / n * n;
                rect.setRight(rect.right() + aw - w);
                rect.setBottom(rect.bottom() + ah - h);
                w = aw;
                h = ah;
            }
        }
        // A new QImage starts with undefined pixels, so a change of size must force a rebuild. At
        // an unchanged size the same buffer is kept, which is also what scrolling by moving pixels
        // depends on.
        if (backBuffer_.width() != w || backBuffer_.height() != h) {
            backBuffer_ = QImage(w, h, QImage::Format_BGR888);
            backBufferDirty_ = true;
        }
        if (backBufferDirty_) {
            const TCMSTransform* display = DisplayTransform();
            // The picture is drawn from its copy converted for the monitor (made by the update
            // that asked for this paint; here only when that could not know the monitor).
            const bool fromCopy = display != nullptr && PrepareDisplayCopy(display);
            // True when this rebuild covers the whole buffer. After a partial one, pixels of an
            // older state may remain outside rect, and such a buffer must not be the starting
            // point of a later scroll.
            const bool whole = rect.contains(backBuffer_.rect());
            // Moved pixels would be converted twice: with a display profile every rebuild paints.
            if (!(whole && display == nullptr && ScrollBackBuffer(rect))) {
                if (fromCopy) {
                    // The layer is pointed at the converted copy just for this call. Both ways out
                    // put the owner's bitmap back, because the copy belongs to displayCopy_ and
                    // can be freed while the layer lives on. During the swap, tests such as
                    // job_.Picture == layer.Bitmap compare with the copy.
                    TIEBitmap* picture = layers_[0]->Bitmap;
                    layers_[0]->Bitmap = displayCopy_.Bitmap.get();
                    try {
                        PaintToBackBuffer(backBuffer_, &rect);
                    } catch (...) {
                        layers_[0]->Bitmap = picture;
                        throw;
                    }
                    layers_[0]->Bitmap = picture;
                } else {
                    PaintToBackBuffer(backBuffer_, &rect);
                }
                // Reached only after a real paint; a successful ScrollBackBuffer has already
                // updated the scroll state itself.
                if (whole && display == nullptr)
                    RememberForScroll();
                else
                    scrollState_.Valid = false;
                // Pixels drawn from the copy already have the monitor's colours, so only the area
                // around the picture is converted. Without a copy the whole rebuilt area is
                // converted in place, once.
                if (fromCopy) {
                    ConvertAroundPicture(rect, display);
                } else if (display != nullptr) {
                    ApplyCMSTransformToBitmapRect(backBuffer_, rect, display, false);
                    ++Stats.BackBufferConversions;
                }
            }
            ++Stats.BackBufferRebuilds;
            try {
                if (OnDrawBackBuffer)
                    OnDrawBackBuffer(this);
            } catch (...) {
                // The owner's overlay is missing from this paint only; the picture itself is drawn.
            }
            emit BackBufferDrawn();
            // Cleared last: if painting throws, the flag stays set and the next paint rebuilds the
            // buffer again.
            backBufferDirty_ = false;
        }
        // The asked area can reach past the buffer, so it is cut to it. Source and target use the
        // same coordinates: buffer pixel (x, y) lands on view pixel (x, y).
        const QRect r = rect & backBuffer_.rect();
        if (!r.isEmpty())
            painter.drawImage(r.topLeft(), backBuffer_, r);
    } catch (...) {
        // The window keeps what it showed; the next paint draws again.
    }
}

// The transform for the current back buffer, or null for no conversion. A buffer one pixel wide or
// high is drawn unconverted, so its size must be settled before this is called.
const TCMSTransform* TImagoView::DisplayTransform() {
    if (backBuffer_.width() <= 1 || backBuffer_.height() <= 1)
        return nullptr;
    return MonitorTransform();
}

// Null stands for "draw without conversion" and covers each way this can fail: colour management
// or the display profile switched off, a call from a thread other than the widget's, or an
// exception while the profile is fetched.
const TCMSTransform* TImagoView::MonitorTransform() {
    try {
        if (!ColorManagementActive() || !UseDisplayProfile() || !AllowDisplayProfile ||
            QThread::currentThread() != thread())
            return nullptr;
        // windowHandle() is null until the top-level widget has a native window, so the profile
        // lookup can be asked without one.
        const QWidget* top = window();
        return GetDisplayProfileForWindow(top != nullptr ? top->windowHandle() : nullptr);
    } catch (...) {
        return nullptr;
    }
}

// ---- the picture converted for the monitor ----------------------------------------------

namespace {

// Starts from the size and passes each row's hash on as the seed of the next, so the order of the
// rows counts. It reads Width * 3 bytes per row, which leaves out row padding and requires a
// 24-bit picture; DisplayCopyApplies has checked that before the call.
size_t PixelHash(TIEBitmap& b) {
    size_t h = size_t(b.Width()) * 31 + size_t(b.Height());
    const size_t rowBytes = size_t(b.Width()) * 3;
    for (int32_t y = 0; y < b.Height(); ++y)
        h = qHashBits(b.Scanline(y), rowBytes, h);
    return h;
}

} // namespace

// Upper limit for keeping a second, converted picture in memory: 50 million pixels are 150 million
// bytes at 3 bytes each. A picture of 10000 x 5000 just passes. Above the limit the back buffer is
// converted on each rebuild instead.
int64_t TImagoView::DisplayCopyMaxPixels = 50000000;

// Tells whether the picture can be converted ahead of drawing: one visible, opaque 24-bit layer
// that fills the image rectangle, with no bitmap supplied by OnGetBestFitBmp. The pixel count is
// widened to 64 bits before multiplying, so large sizes do not overflow.
bool TImagoView::DisplayCopyApplies() {
    if (LayersCount() != 1 || IsPositioned(0) || OnGetBestFitBmp)
        return false;
    const TIELayer& layer = *layers_[0];
    TIEBitmap* b = layer.Bitmap;
    // Blended over the background, the picture and the background are converted together.
    return b != nullptr && layer.Visible && layer.Transparency == 255 && layer.Operation == 0 &&
           b->PixelFormat() == ie24RGB && b->Width() > 1 && b->Height() > 1 &&
           int64_t(b->Width()) * b->Height() <= DisplayCopyMaxPixels && b->Location() != ieFile &&
           !(enableAlphaChannel_ && b->HasAlphaChannel() && !b->GetAlphaChannel()->Full());
}

// Makes displayCopy_ match the current picture and transform, and returns whether it can be drawn.
// The cheap tests come first: same version, then same pixels by hash, and only then a new
// conversion. On false no copy is left behind.
bool TImagoView::PrepareDisplayCopy(const TCMSTransform* transform) {
    TDisplayCopy& d = displayCopy_;
    // Drops the copy. A zoom job may still work on that bitmap, so it is told to stop and waited
    // for before d = {} frees the pixels. The cached picture was drawn from the copy too and goes
    // with it.
    const auto forget = [&] {
        if (!d.Bitmap)
            return;
        // A zoom result drawn from the copy is no longer what the picture looks like.
        job_.Abort.store(true);
        WaitForDelayedZoom();
        displayCache_.Valid = false;
        d = {};
    };
    try {
        if (transform == nullptr || !DisplayCopyApplies()) {
            forget();
            return false;
        }
        TIEBitmap* source = layers_[0]->Bitmap;
        const bool sameKind = d.Bitmap && d.Source == source && d.Transform == transform &&
                              d.Bitmap->Width() == source->Width() &&
                              d.Bitmap->Height() == source->Height();
        if (sameKind && d.Version == pixelVersion_)
            return true;
        const size_t hash = PixelHash(*source);
        // The version moved on but the pixels hash the same, so the converted copy still holds.
        // Storing the new version lets the next call return early without hashing the picture
        // again.
        if (sameKind && d.Hash == hash) {
            d.Version = pixelVersion_;
            return true;
        }
        forget();
        // The last filtered picture kept for fast redraws is of the unconverted pixels.
        displayCache_.Valid = false;
        // Built in a local first and moved into displayCopy_ once the conversion is done, so an
        // exception on the way leaves no half-converted copy to be drawn.
        auto copy = std::make_unique<TIEBitmap>();
        copy->Assign(source);
        // Only the colours are the monitor's: transparency is not drawn for this picture.
        if (copy->HasAlphaChannel())
            copy->RemoveAlphaChannel();
        ApplyCMSTransform(*copy, transform, false);
        d.Bitmap = std::move(copy);
        d.Source = source;
        d.Transform = transform;
        d.Version = pixelVersion_;
        d.Hash = hash;
        ++Stats.DisplayCopyConversions;
        return true;
    } catch (...) {
        forget();
        return false;
    }
}

// Does the conversion ahead of the paint, so that PaintSource can hand out the copy before the
// back buffer is rebuilt. With no transform this call drops an existing copy.
void TImagoView::PrepareDisplayPicture() {
    PrepareDisplayCopy(MonitorTransform());
}

// The bitmap that a paint would draw now: the converted copy if it is current in every respect,
// otherwise the picture itself. It builds nothing, so after a change of pixels it returns the
// original until PrepareDisplayCopy has run again.
TIEBitmap* TImagoView::PaintSource() {
    const TDisplayCopy& d = displayCopy_;
    TIEBitmap* picture = GetIEBitmap();
    if (d.Bitmap && d.Source == picture && d.Version == pixelVersion_ &&
        d.Bitmap->Width() == picture->Width() && d.Bitmap->Height() == picture->Height() &&
        d.Transform == MonitorTransform() && DisplayCopyApplies())
        return d.Bitmap.get();
    return picture;
}

// Converts the part of rect outside the picture as up to four strips that do not overlap, because
// converting a pixel twice would shift its colour. For an area of 100 x 80 with a 50 x 30 picture
// at (10, 20) they are 100 x 20 above, 100 x 30 below, 10 x 30 left and 40 x 30 right.
void TImagoView::ConvertAroundPicture(const QRect& rect, const TCMSTransform* transform) {
    const QRect area = rect & backBuffer_.rect();
    const QRect picture = QRect(offsetX_, offsetY_, dw_, dh_) & area;
    if (area.isEmpty())
        return;
    QRect strips[4];
    // With no picture inside the area, all of it is background and is converted as one strip.
    if (picture.isEmpty()) {
        strips[0] = area;
    } else {
        strips[0] = QRect(area.left(), area.top(), area.width(), picture.top() - area.top());
        strips[1] = QRect(area.left(), picture.bottom() + 1, area.width(),
                          area.bottom() - picture.bottom());
        strips[2] =
            QRect(area.left(), picture.top(), picture.left() - area.left(), picture.height());
        strips[3] = QRect(picture.right() + 1, picture.top(), area.right() - picture.right(),
                          picture.height());
    }
    for (const QRect& strip : strips) {
        if (strip.isEmpty())
            continue;
        if (strip.width() > 1 && strip.height() > 1) {
            ApplyCMSTransformToBitmapRect(backBuffer_, strip, transform, false);
            continue;
        }
        // A strip one pixel thin goes through a copy the conversion accepts.
        QImage two =
            backBuffer_.copy(strip).scaled(std::max(strip.width(), 2), std::max(strip.height(), 2));
        ApplyCMSTransformToBitmap(two, transform, true);
        // The enlarged copy is at least 2 x 2, but only the strip's own rows and width go back, 3
        // bytes per pixel. For a strip of 1 x 40 the copy is 2 x 40 and its second column is
        // dropped.
        for (int32_t y = 0; y < strip.height(); ++y)
            std::memcpy(backBuffer_.scanLine(strip.top() + y) + size_t(strip.left()) * 3,
                        two.constScanLine(y), size_t(strip.width()) * 3);
    }
}

// True for a layer with a place of its own. Layer 0 with zero size and position fills the image
// rectangle instead, as do all layers while layersSync_ is set. The index is not checked, so it
// must be below LayersCount().
bool TImagoView::IsPositioned(int32_t index) {
    TIELayer& l = *layers_[size_t(index)];
    return !layersSync_ &&
           (index != 0 || l.Width != 0 || l.Height != 0 || l.PosX != 0 || l.PosY != 0);
}

void TImagoView::PaintToBackBuffer(QImage& target, const QRect* rect) {
    // These four calls set the offsets, the drawn size, the source rectangle and the coordinate
    // tables that everything below reads. ScrollBackBuffer makes the same calls in the same order,
    // so that both ways arrive at the same geometry.
    SyncLayers();
    CalcDisplayExtent();
    CalcVisibleSourceRect();
    BuildCoordinateTables();
    TIEBitmap* current = GetIEBitmap();
    if (current->Width() == 0 || current->Height() == 0)
        return;
    if (current->HasAlphaChannel()) {
        TIEBitmap* alpha = current->GetAlphaChannel();
        if (alpha->Width() != current->Width() || alpha->Height() != current->Height())
            return;
    }
    if (target.format() != QImage::Format_BGR888)
        target = target.convertToFormat(QImage::Format_BGR888);
    // Stays true until a layer has been drawn. It makes the background go once under the lowest
    // drawn layer, tells the renderer that nothing lies beneath that layer yet, and leads to a
    // bare background at the end if every layer was skipped.
    bool nothingDrawn = true;
    if (UseBestFitCache)
        targetSizeHash_ = int64_t(target.width()) * 7 + int64_t(target.height()) * 17;
    for (int32_t i = 0; i < LayersCount(); ++i) {
        TIELayer& layer = *layers_[size_t(i)];
        // A bitmap is skipped as too small only when both sides are below 2: 1 x 1 is not drawn, 1
        // x 50 is.
        if (!layer.Visible || dw_ == 0 || dh_ == 0 ||
            (layer.Bitmap->Width() < 2 && layer.Bitmap->Height() < 2))
            continue;
        if (nothingDrawn)
            DrawBackground(target, rect, &layer);
        const TResampleFilter filter = ChooseFilter(layer);
        if (IsPositioned(i)) {
            DrawPositionedLayer(layer, target, rect, filter, nothingDrawn);
        } else {
            RenderImageLayer(layer, target, rect, filter, nothingDrawn);
            // Set before the frame and the grips, which are placed by ClientRect.
            layer.ClientRect = QRect(offsetX_, offsetY_, dw_, dh_);
        }
        // Hides the bitmap of the same name above for the rest of the loop body.
        const bool current = i == layersCurrent_;
        if (layer.Selectable &&
            (DrawAllLayerFrames || (current && (mouseInteract_ & (miMoveLayers | miResizeLayers)))))
            DrawLayerFrame(target, layer.ClientRect);
        if (layer.Selectable && current && (mouseInteract_ & miResizeLayers) && !layer.Locked) {
            QPainter grips(&target);
            grips.setPen(QPen(QColor(30, 30, 30), 0));
            grips.setBrush(Qt::white);
            // With a half size of 4 the rectangle starts 3 pixels left of and above the point and
            // is passed as 7 x 7. The outline adds one pixel on the far sides, so the grip covers
            // 8 x 8, twice the half size.
            const int32_t h = gripHalfSize_;
            for (const QPoint& g : LayerGripPoints(layer.ClientRect))
                grips.drawRect(g.x() - h + 1, g.y() - h + 1, 2 * h - 1, 2 * h - 1);
        }
        nothingDrawn = false;
    }
    HasPainted = true;
    if (nothingDrawn)
        DrawBackground(target, rect, nullptr);
    selection_.PaintSelectionToBackBuffer(target);
    // The grid comes last, over layers and selection, and only from 400 % up. A picture of a
    // single pixel gets none.
    if (ShowPixelGrid && zoom_ >= 400 && (imageWidth_ > 1 || imageHeight_ > 1))
        DrawPixelGrid(target);
}

// The rules apply in order and later ones win. At 100 % an unsized layer needs no resampling, and
// at 100 % or below a running countdown asks for the fast unfiltered frame. Otherwise the layer's
// own filter goes before the view's.
TResampleFilter TImagoView::ChooseFilter(TIELayer& layer) {
    TResampleFilter f;
    if ((qualityCountdown_ > 0 && zoom_ <= 100) ||
        (layer.Width == 0 && layer.Height == 0 && zoom_ == 100))
        f = rfNone;
    else
        f = layer.UseResampleFilter ? layer.ResampleFilter : zoomFilter_;
    // Above 100 % the costlier filters listed here give way to rfFastLinear, so rfLanczos3 at 150
    // % becomes rfFastLinear. Filters not in the list pass through unchanged.
    if (zoom_ > 100 && FastFilterAboveFull) {
        switch (f) {
        case rfIEWic:
        case rfIEBic:
        case rfLanczos1:
        case rfLanczos2:
        case rfLanczos3:
        case rfLanczos4:
        case rfLanczos5:
        case rfBilinear:
            f = rfFastLinear;
            break;
        default:
            break;
        }
    }
    // Tested last so that it overrides the layer's own filter and the replacement above.
    if (noZoomFilterWhenZoomIn_ && zoom_ > 100)
        f = rfNone;
    return f;
}

// ---- image render -----------------------------------------------------------------------

// Each client pixel shows exactly the image pixel the conversions name.
void TImagoView::FillUnfilteredTables(TIEBitmap* b) {
    // Entry k belongs to client pixel offsetX_ + k and holds an image column. Clamping keeps
    // conversions at the edge inside the bitmap: for a width of 100, a result of 100 becomes 99.
    // The max with 0 keeps the upper bound from falling below the lower one for an empty bitmap.
    const int32_t lastX = std::max(b->Width() - 1, 0), lastY = std::max(b->Height() - 1, 0);
    renderTables_.xlut.resize(size_t(dw_));
    for (int32_t k = 0; k < dw_; ++k)
        renderTables_.xlut[size_t(k)] = std::clamp(ScreenToBitmapX(offsetX_ + k), 0, lastX);
    renderTables_.ylut.resize(size_t(dh_));
    for (int32_t k = 0; k < dh_; ++k)
        renderTables_.ylut[size_t(k)] = std::clamp(ScreenToBitmapY(offsetY_ + k), 0, lastY);
}

void TImagoView::RenderLayer(TIELayer& layer, QImage& target, const QRect* rect,
                             TResampleFilter filter, bool nothingDrawn) {
    TIEBitmap* b = layer.Bitmap;
    renderTables_.rows.clear();
    if (filter == rfNone) {
        FillUnfilteredTables(b);
    } else {
        // Empty tables also mark the render as filtered for RememberForScroll, which demands
        // tables as long as the drawn size and so refuses to move such a picture.
        renderTables_.xlut.clear();
        renderTables_.ylut.clear();
        ++Stats.FilteredRenders;
    }
    b->RenderToTBitmap(target, renderTables_, rect, offsetX_, offsetY_, dw_, dh_, sx_, sy_, sw_,
                       sh_, enableAlphaChannel_, backgroundStyle_ == iebsSolid && nothingDrawn,
                       layer.Transparency, filter, false, layer.Operation, false);
    renderTables_.rows.clear();
}

// Draws a layer that fills the image rectangle from the cheapest source that fits. Unfiltered: the
// cached picture, the owner's best-fit bitmap, then a plain render. Filtered: the cache, a
// prepared picture, the result of the zoom job, then a resample here. The filtered results are put
// in the cache.
void TImagoView::RenderImageLayer(TIELayer& layer, QImage& target, const QRect* rect,
                                  TResampleFilter filter, bool nothingDrawn) {
    TDisplayCache& c = displayCache_;
    const bool sameGeometry = c.OffsetX == offsetX_ && c.OffsetY == offsetY_ && c.DW == dw_ &&
                              c.DH == dh_ && c.SX == sx_ && c.SY == sy_ && c.SW == sw_ &&
                              c.SH == sh_ && c.Image.size() == target.size();
    // The test covers geometry and buffer size, not pixels. Code that changes what the picture
    // looks like must therefore clear c.Valid itself, as PrepareDisplayCopy does.
    const bool cacheUsable = UseBestFitCache && c.Valid && !c.Image.isNull() && sameGeometry;
    if (filter == rfNone) {
        if (cacheUsable && c.Filter == zoomFilter_) {
            // The last filtered picture stays on screen while the view is drawn fast.
            target = c.Image.copy();
            return;
        }
        TIEBitmap* bmp = nullptr;
        if (UseBestFitCache && zoomFilter_ != rfNone && zoom_ < 100 && OnGetBestFitBmp)
            OnGetBestFitBmp(this, bmp);
        // A best-fit bitmap may be one pixel short of the drawn size, but not more: for a dw_ of
        // 400, a width of 399 is taken and 398 is not. If the handler leaves bmp null, the layer
        // is rendered as usual.
        if (bmp != nullptr && bmp->Width() >= dw_ - 1 && bmp->Height() >= dh_ - 1) {
            const bool resized = c.Image.size() != target.size();
            // Within one pixel either way no filter is needed: for 400, widths from 399 to 401
            // count as close. A larger bitmap is scaled down with rfFastestLinear, except when the
            // buffer size differs from that of the cached picture.
            const bool close =
                std::abs(bmp->Width() - dw_) <= 1 && std::abs(bmp->Height() - dh_) <= 1;
            // Tables of its own, because the source here is the whole of bmp and not the visible
            // rectangle that renderTables_ describes.
            TIERenderTables tables;
            bmp->RenderToTBitmap(target, tables, rect, offsetX_, offsetY_, dw_, dh_, 0, 0,
                                 bmp->Width(), bmp->Height(), false, false, 255,
                                 close || resized ? rfNone : rfFastestLinear, true, 0, false);
            return;
        }
        RenderLayer(layer, target, rect, rfNone, nothingDrawn);
        return;
    }
    if (cacheUsable && c.Filter == filter) {
        target = c.Image.copy();
        return;
    }
    // The result must have been made for exactly this view, filter, bitmap and pixel version.
    // Finished is read with acquire order before any pixel is touched, so what the worker wrote
    // before a release store of that flag is visible here.
    const bool resultFits = delayZoomFilter_ && UseZoomThread && job_.Result &&
                            job_.Finished.load(std::memory_order_acquire) && !job_.Abort.load() &&
                            job_.OffsetX == offsetX_ && job_.OffsetY == offsetY_ &&
                            job_.DW == dw_ && job_.DH == dh_ && job_.SX == sx_ && job_.SY == sy_ &&
                            job_.SW == sw_ && job_.SH == sh_ && job_.Filter == filter &&
                            job_.Picture == layer.Bitmap && job_.Generation == pixelVersion_;
    if (PreparedFits(layer, filter)) {
        // Made off this thread by the resample below would do here: drawn 1:1 as it draws its
        // own.
        TIEBitmap& prepared = *prepared_.Bitmap;
        // Taken from the layer's bitmap at the moment of drawing, so the prepared pixels are shown
        // with the picture's present settings.
        prepared.ChannelOffset = layer.Bitmap->ChannelOffset;
        prepared.HasChannelOffset = layer.Bitmap->HasChannelOffset;
        prepared.Contrast = layer.Bitmap->Contrast;
        TIERenderTables tables;
        prepared.RenderToTBitmap(target, tables, rect, offsetX_, offsetY_, dw_, dh_, 0, 0, dw_, dh_,
                                 enableAlphaChannel_, backgroundStyle_ == iebsSolid && nothingDrawn,
                                 layer.Transparency, rfNone, true, layer.Operation, false);
        ++Stats.PreparedDisplaysUsed;
    } else if (resultFits) {
        TIEBitmap& r = *job_.Result;
        // Cut to the buffer, since the image may start outside it. With offsetX_ -20 the area
        // begins at column 0 and the copy starts at result column 20, which is byte 60.
        const QRect area = QRect(offsetX_, offsetY_, r.Width(), r.Height()) & target.rect();
        for (int32_t y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(target.scanLine(y) + size_t(area.left()) * 3,
                        r.Scanline(y - offsetY_) + size_t(area.left() - offsetX_) * 3,
                        size_t(area.width()) * 3);
        // A result serves one rebuild only.
        job_.Abort.store(true);
        ++Stats.ZoomResultsUsed;
    } else {
        RenderLayer(layer, target, rect, filter, nothingDrawn);
    }
    // Stored before this layer's frame, the selection and the grid are painted on target, so they
    // do not get into the cached picture.
    if (UseBestFitCache) {
        c.Image = target.copy();
        c.OffsetX = offsetX_;
        c.OffsetY = offsetY_;
        c.DW = dw_;
        c.DH = dh_;
        c.SX = sx_;
        c.SY = sy_;
        c.SW = sw_;
        c.SH = sh_;
        c.Filter = filter;
        c.Valid = true;
    }
}

// ---- a display-size picture made elsewhere ----------------------------------------------

std::unique_ptr<TIEBitmap> TImagoView::MakePreparedDisplay(TIEBitmap& picture,
                                                           const TDisplayKey& key) {
    // The filtered branch of RenderToTIEBitmap for a 24-bit picture drawn whole into the view.
    if (picture.PixelFormat() != ie24RGB || picture.HasAlphaChannel() ||
        !IEResampleHooks().Installed() || key.Filter == rfNone || key.DW < 1 || key.DH < 1 ||
        key.SW < 1 || key.SH < 1 || key.SX < 0 || key.SY < 0 || key.SX + key.SW > picture.Width() ||
        key.SY + key.SH > picture.Height() || (key.SW == key.DW && key.SH == key.DH))
        return nullptr;
    // Here the key is known to name a real change of size within the picture: at a width of 1000,
    // SX 600 with SW 400 passes and SW 401 does not. The function reads nothing from the view; all
    // it needs is in picture and key.
    auto scaled = std::make_unique<TIEBitmap>();
    scaled->Allocate(key.DW, key.DH, ie24RGB);
    TIEVirtualClippedBitmap part(&picture, QRect(key.SX, key.SY, key.SW, key.SH));
    IEResampleHooks().ResampleWithFilter(part, *scaled, key.Filter);
    return scaled;
}

// The filter of the lowest layer without the countdown and zoom rules of ChooseFilter. A picture
// can thus be prepared for the filtered frame while the countdown still calls for unfiltered ones.
TResampleFilter TImagoView::DisplayFilter() {
    if (layers_.empty())
        return zoomFilter_;
    const TIELayer& layer = *layers_[0];
    return layer.UseResampleFilter ? layer.ResampleFilter : zoomFilter_;
}

TImagoView::TDisplayKey TImagoView::CurrentKey(TResampleFilter filter) const {
    return {offsetX_, offsetY_, dw_, dh_, sx_, sy_, sw_, sh_, filter};
}

bool TImagoView::OfferPreparedDisplay(std::unique_ptr<TIEBitmap> prepared, const TDisplayKey& key) {
    // The previous picture is given up even if the new one is refused. The offer passes ownership,
    // so a refused bitmap is freed on return.
    prepared_ = {};
    try {
        if (!prepared || LayersCount() != 1 || IsPositioned(0) || zoom_ >= 100 ||
            CurrentKey(DisplayFilter()) != key || prepared->Width() != key.DW ||
            prepared->Height() != key.DH || PaintSource() != layers_[0]->Bitmap)
            return false;
        // Stored before the final test because PreparedFits looks at prepared_ itself. If it does
        // not fit, everything is emptied again.
        prepared_.Bitmap = std::move(prepared);
        prepared_.Key = key;
        prepared_.Picture = layers_[0]->Bitmap;
        prepared_.Version = pixelVersion_;
        if (!PreparedFits(*layers_[0], key.Filter)) {
            prepared_ = {};
            return false;
        }
        // The filtered picture is at hand: no fast unfiltered frame comes first.
        if (qualityCountdown_ > 0) {
            // With the countdown at 0 ChooseFilter returns the real filter, so the repaint asked
            // for here can use the prepared picture. The zoom job is told to stop, as its result
            // is no longer needed.
            qualityCountdown_ = 0;
            job_.Abort.store(true);
            backBufferDirty_ = true;
            wholeViewDirty_ = true;
            viewport()->update();
        }
        return true;
    } catch (...) {
        prepared_ = {};
        return false;
    }
}

bool TImagoView::PreparedFits(TIELayer& layer, TResampleFilter filter) {
    // Asked when a picture is offered and again when it is drawn, so a scroll, zoom, filter or
    // pixel change in between makes it miss. It also misses while the layer points at the monitor
    // copy, because Picture is then another bitmap. The null test on b stands before its first
    // use.
    const TPreparedDisplay& d = prepared_;
    TIEBitmap* b = layer.Bitmap;
    return d.Bitmap && d.Version == pixelVersion_ && d.Picture == b && b != nullptr &&
           !layers_.empty() && &layer == layers_[0].get() && d.Key == CurrentKey(filter) &&
           b->PixelFormat() == ie24RGB && !b->HasAlphaChannel() && (sw_ != dw_ || sh_ != dh_) &&
           d.Bitmap->Width() == dw_ && d.Bitmap->Height() == dh_ && IEResampleHooks().Installed();
}

// ---- scrolling by moving the back buffer -------------------------------------------------

// One unfiltered, opaque image layer over a background that depends only on the image
// rectangle: then a picture shifted by whole pixels is the same picture moved.
bool TImagoView::CanReuseForScroll() {
    // A grid, layer frames or a background drawn by the owner are part of the buffer's pixels and
    // would be dragged along with the picture.
    if (LayersCount() != 1 || IsPositioned(0) || OnDrawBackground || ShowPixelGrid ||
        UseBestFitCache || (DrawAllLayerFrames && layers_[0]->Selectable))
        return false;
    TIELayer& layer = *layers_[0];
    TIEBitmap* b = layer.Bitmap;
    // A picture that lets the background through cannot be moved either, since the background in
    // its pixels stays where it is.
    return layer.Visible && layer.Transparency == 255 && layer.Operation == 0 &&
           (b->Width() >= 2 || b->Height() >= 2) && b->Location() != ieFile &&
           ChooseFilter(layer) == rfNone &&
           !(enableAlphaChannel_ && b->HasAlphaChannel() && !b->GetAlphaChannel()->Full());
}

void TImagoView::RememberForScroll() {
    TScrollState& s = scrollState_;
    // The table sizes show that the paint just done went through FillUnfilteredTables; a filtered
    // one leaves them empty.
    s.Valid = CanReuseForScroll() && dw_ > 0 && dh_ > 0 &&
              renderTables_.xlut.size() == size_t(dw_) && renderTables_.ylut.size() == size_t(dh_);
    if (!s.Valid)
        return;
    s.Version = contentVersion_;
    s.Image = layers_[0]->Bitmap;
    s.Size = backBuffer_.size();
    s.OffsetX = offsetX_;
    s.OffsetY = offsetY_;
    s.DW = dw_;
    s.DH = dh_;
    s.SnappedX = snappedX_;
    s.SnappedY = snappedY_;
    s.LutX = renderTables_.xlut;
    s.LutY = renderTables_.ylut;
}

bool TImagoView::ScrollBackBuffer(const QRect& rect) {
    // False means that the caller must paint. Each such return comes before the first pixel is
    // moved, so the buffer is still whole then.
    TScrollState& s = scrollState_;
    if (!s.Valid || s.Version != contentVersion_ || s.Image != layers_[0]->Bitmap ||
        s.Size != backBuffer_.size())
        return false;
    // The new geometry is needed before it can be compared, and PaintToBackBuffer, which normally
    // computes it, is skipped when this succeeds.
    SyncLayers();
    CalcDisplayExtent();
    CalcVisibleSourceRect();
    BuildCoordinateTables();
    if (!CanReuseForScroll() || offsetX_ != s.OffsetX || offsetY_ != s.OffsetY || dw_ != s.DW ||
        dh_ != s.DH)
        return false;
    // How far the view moved over the zoomed picture, in screen pixels: a positive dx moves the
    // content left. A shift of the full drawn width or height leaves nothing to keep.
    const int32_t dx = snappedX_ - s.SnappedX, dy = snappedY_ - s.SnappedY;
    if (std::abs(dx) >= dw_ || std::abs(dy) >= dh_)
        return false;
    FillUnfilteredTables(layers_[0]->Bitmap);
    // The new tables must be the old ones moved, or the picture is not merely shifted. The
    // first and last client pixel of each axis follow rules of their own and are drawn anew.
    for (int32_t k = std::max(1, 1 - dx); k < std::min(dw_ - 1, dw_ - 1 - dx); ++k)
        if (renderTables_.xlut[size_t(k)] != s.LutX[size_t(k + dx)])
            return false;
    // The same test for rows. With dh_ 100 and dy 30, k runs from 1 to 68 and is compared with the
    // old entries 31 to 98, so the first and last entry of both tables stay out.
    for (int32_t k = std::max(1, 1 - dy); k < std::min(dh_ - 1, dh_ - 1 - dy); ++k)
        if (renderTables_.ylut[size_t(k)] != s.LutY[size_t(k + dy)])
            return false;
    // Move the kept part of the image rectangle (the part inside the buffer: above 100 % the
    // last image pixel may reach past it), rows in the order that never overwrites a row still
    // to be read.
    const int32_t width = backBuffer_.width(), height = backBuffer_.height();
    // With dx 30 the columns from 30 on move to 0; with dx -30 those from 0 on move to 30. The
    // kept width is dw_ less 30, cut so that neither the source nor the target column leaves the
    // buffer.
    const int32_t fromX = offsetX_ + std::max(dx, 0), toX = offsetX_ + std::max(-dx, 0);
    const int32_t keepW = std::min(dw_ - std::abs(dx), width - std::max(fromX, toX));
    // k is the target row and k + dy the source row, and both must lie in the image and the
    // buffer. With dh_ 100, offsetY_ 0, a height of 90 and dy -20, k runs from 20 to 89 and reads
    // rows 0 to 69.
    const int32_t firstK = std::max(0, -dy);
    const int32_t lastK =
        std::min({dh_ - 1, dh_ - 1 - dy, height - 1 - offsetY_, height - 1 - offsetY_ - dy});
    // scanLine() on a shared image would detach it: take the bits once first.
    backBuffer_.bits();
    const auto moveRow = [&](int32_t k) {
        // For a purely horizontal scroll source and target are the same row and overlap, which
        // memmove allows and memcpy does not.
        std::memmove(backBuffer_.scanLine(offsetY_ + k) + size_t(toX) * 3,
                     backBuffer_.constScanLine(offsetY_ + k + dy) + size_t(fromX) * 3,
                     size_t(keepW) * 3);
    };
    if (keepW > 0) {
        if (dy >= 0)
            for (int32_t k = firstK; k <= lastK; ++k)
                moveRow(k);
        else
            for (int32_t k = lastK; k >= firstK; --k)
                moveRow(k);
    }
    TIELayer& layer = *layers_[0];
    // Renders one strip with the full-size tables, limited to r, so its pixels match those of a
    // complete paint. Alpha is off and the opacity 255, because CanReuseForScroll has admitted
    // only an opaque picture.
    const auto draw = [&](const QRect& strip) {
        const QRect r = strip & rect;
        if (r.isEmpty())
            return;
        renderTables_.rows.clear();
        layer.Bitmap->RenderToTBitmap(backBuffer_, renderTables_, &r, offsetX_, offsetY_, dw_, dh_,
                                      sx_, sy_, sw_, sh_, false, false, 255, rfNone, false, 0,
                                      false);
        renderTables_.rows.clear();
    };
    // The uncovered edges and the first and last pixel rows and columns; the far edges are
    // those of the buffer when the image reaches past it.
    const int32_t right = std::min(offsetX_ + dw_, width),
                  bottom = std::min(offsetY_ + dh_, height);
    // One column more than was uncovered: with dx 30 and right at 200, columns 169 to 199 are
    // drawn. Column 169 received the old last column, which had followed the edge rule, and the
    // other 30 are new.
    draw(QRect(right - std::max(dx, 0) - 1, offsetY_, std::max(dx, 0) + 1, dh_));
    draw(QRect(offsetX_, offsetY_, std::max(-dx, 0) + 1, dh_));
    draw(QRect(offsetX_, bottom - std::max(dy, 0) - 1, dw_, std::max(dy, 0) + 1));
    draw(QRect(offsetX_, offsetY_, dw_, std::max(-dy, 0) + 1));
    layer.ClientRect = QRect(offsetX_, offsetY_, dw_, dh_);
    HasPainted = true;
    // The next scroll is measured from here. The remaining fields were found equal above and need
    // no update.
    s.SnappedX = snappedX_;
    s.SnappedY = snappedY_;
    s.LutX = renderTables_.xlut;
    s.LutY = renderTables_.ylut;
    ++Stats.ScrollReuses;
    return true;
}

// ---- background -------------------------------------------------------------------------

void TImagoView::DrawBackground(QImage& target, const QRect* rect, TIELayer* firstLayer) {
    try {
        // True when the lowest drawn layer hides all that lies under it: full opacity, and an
        // alpha channel that is switched off, absent or full. Both shortcuts below depend on it.
        bool opaque = false;
        if (firstLayer != nullptr && firstLayer->Transparency > 254) {
            TIEBitmap* current = GetIEBitmap();
            opaque = !enableAlphaChannel_ || !current->HasAlphaChannel() ||
                     current->GetAlphaChannel()->Full();
        }
        if (opaque && offsetX_ < 1 && offsetY_ < 1 && dw_ >= target.width() &&
            dh_ >= target.height())
            return; // the image covers every pixel
        QRect clip = target.rect();
        if (rect != nullptr)
            clip &= *rect;
        if (opaque && backgroundStyle_ == iebsSolid && !OnDrawBackground && LayersCount() == 1) {
            // Only the margins: the picture is drawn over the rest, and filling a full-screen
            // buffer first would cost as much again as drawing the picture.
            const QRect image = QRect(offsetX_, offsetY_, dw_, dh_) & clip;
            // If no part of the image lies in the clip there is no margin to work out, and the
            // general path below fills the whole clip.
            if (!image.isEmpty()) {
                const TRGB back = Triple(Background());
                // Above and below the image the strips take the full clip width, beside it only
                // the image's rows. bottom() and right() name the last pixel inside, hence the +
                // 1: with a clip up to column 99 and an image up to 59, the right strip starts at
                // 60 and is 40 wide.
                FillRect24(target,
                           QRect(clip.left(), clip.top(), clip.width(), image.top() - clip.top()),
                           back);
                FillRect24(target,
                           QRect(clip.left(), image.bottom() + 1, clip.width(),
                                 clip.bottom() - image.bottom()),
                           back);
                FillRect24(
                    target,
                    QRect(clip.left(), image.top(), image.left() - clip.left(), image.height()),
                    back);
                FillRect24(target,
                           QRect(image.right() + 1, image.top(), clip.right() - image.right(),
                                 image.height()),
                           back);
                return;
            }
        }
        // The owner's handler sets this to true to replace the built-in background; if it stays
        // false, the style is drawn afterwards over whatever the handler painted. The painter has
        // a block of its own so that it is finished before target is written again.
        bool handled = false;
        if (OnDrawBackground) {
            QPainter p(&target);
            p.setClipRect(clip);
            OnDrawBackground(this, p, target.rect(), handled);
        }
        if (!handled)
            DrawBackgroundStyle(target, clip, QRect(offsetX_, offsetY_, dw_, dh_));
    } catch (...) {
        // The background keeps its plain fill for this paint.
    }
}

void TImagoView::DrawBackgroundStyle(QImage& target, const QRect& clip, const QRect& imageRect) {
    TIEBackgroundPaint paint;
    paint.Style = backgroundStyle_;
    paint.Background = Background();
    paint.ChessboardSize = chessboardSize_;
    paint.ChessboardBrush = chessboardBrush_;
    paint.GradientEndColor = GradientEndColor;
    IEDrawBackground(target, target.rect(), clip, imageRect, paint);
    // The wallpaper goes over the style just drawn. It is laid out for the whole target and merely
    // clipped, so a partial repaint lines up with the rest.
    if (!wallPaper_.isNull()) {
        QPainter p(&target);
        p.setClipRect(clip);
        DrawWallPaper(p, target.rect());
    }
}

void TImagoView::DrawWallPaper(QPainter& painter, const QRect& area) {
    IEDrawWallPaper(painter, wallPaper_, wallPaperStyle_, area);
}

// A dotted frame that inverts what it covers, so that it shows on any picture.
void TImagoView::DrawLayerFrame(QImage& target, const QRect& r) {
    QPainter p(&target);
    // This mode inverts the target and ignores the pen's colour; the pen only decides which pixels
    // are hit.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the size given to drawRect. For a layer of 100 x
    // 50 the rectangle is therefore 99 x 49 and the frame stays on the layer's own edge pixels.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void TImagoView::DrawPixelGrid(QImage& target) {
    QPainter p(&target);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(Qt::black);
    // The grid covers just the visible source rectangle. Both loops include the end value, since n
    // pixels need n + 1 lines to be closed on both sides.
    const int32_t left = BitmapToScreenX(sx_), right = BitmapToScreenX(sx_ + sw_);
    const int32_t top = BitmapToScreenY(sy_), bottom = BitmapToScreenY(sy_ + sh_);
    for (int32_t y = sy_; y <= sy_ + sh_; ++y) {
        const int32_t cy = BitmapToScreenY(y);
        p.drawLine(left, cy, right, cy);
    }
    for (int32_t x = sx_; x <= sx_ + sw_; ++x) {
        const int32_t cx = BitmapToScreenX(x);
        p.drawLine(cx, top, cx, bottom);
    }
}

void TImagoView::DrawVersionText(QPainter& painter) {
    const QString text = QStringLiteral("Imago Version 2.2.0 - 4/9/2005");
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    painter.setFont(font);
    // The text is measured with the font set above, so the font must come first. The white box
    // then fits the text and sits in the lower right corner of the view, readable over any
    // picture.
    const QRect box = painter.fontMetrics().boundingRect(text);
    const QRect place(GetViewWidth() - box.width(), GetViewHeight() - box.height(), box.width(),
                      box.height());
    painter.fillRect(place, Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace orbipix
