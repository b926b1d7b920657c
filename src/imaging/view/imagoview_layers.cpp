// Layers of the image view (layer 0 is the image), layer merging, external bitmaps and the
// transition hooks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <QImage>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ierenderops.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

TIELayer* TImagoView::GetLayer(int32_t index) {
    // An index outside the list gives null instead of undefined access, and MergeLayers relies on
    // that to reject bad arguments.
    return index >= 0 && index < LayersCount() ? layers_[size_t(index)].get() : nullptr;
}

void TImagoView::SyncLayers() {
    try {
        TIEBitmap* current = GetIEBitmap();
        // This has to come before any size is read, because the widths and heights below are taken
        // from the bitmaps themselves.
        if (current->Location() == ieTBitmap)
            current->SyncWithVclBitmap();
        // The image size is taken from layer 0 first, so it is right even when syncing is off or
        // there is a single layer and the function returns early.
        imageWidth_ = layers_[0]->Bitmap->Width();
        imageHeight_ = layers_[0]->Bitmap->Height();
        if (!layersSync_ || layers_.size() < 2)
            return;
        WaitForDelayedZoom(); // layers may be enlarged
        int32_t w = 0, h = 0;
        // Width and height are maximised separately, so the common size may match no layer: 100 x
        // 50 and 80 x 60 give 100 x 60. Layers are therefore only enlarged, never cut.
        for (auto& l : layers_) {
            w = std::max(w, l->Bitmap->Width());
            h = std::max(h, l->Bitmap->Height());
        }
        const double fill = double(IEColorToRGB(Background()));
        for (auto& l : layers_)
            if (l->Bitmap->Width() != w || l->Bitmap->Height() != h)
                l->Bitmap->Resize(w, h, fill, 0, 0, 0);
        imageWidth_ = w;
        imageHeight_ = h;
    } catch (...) {
        // The layers keep their sizes; the picture is shown as it is.
    }
}

void TImagoView::SetLayersSync(bool value) {
    if (value == layersSync_)
        return;
    layersSync_ = value;
    // Only switching on changes bitmaps; switching off leaves the layers at the size they were
    // given.
    if (value)
        SyncLayers();
    Update();
}

void TImagoView::SetLayersCurrent(int32_t index) {
    if (index < 0 || index >= LayersCount() || index == layersCurrent_)
        return;
    // The index is stored before anyone is told, so listeners and the OnLayerNotify handler
    // already find the new layer as the current one.
    layersCurrent_ = index;
    NotifyChangeListeners();
    DoLayerNotify(index, 0);
    Update();
}

void TImagoView::DoLayerNotify(int32_t layer, TIELayerEvent event) {
    if (OnLayerNotify)
        OnLayerNotify(this, layer, event);
}

int32_t TImagoView::AddLayer() {
    TIEBitmap* current = GetIEBitmap();
    // The new layer goes to the end of the list, which makes it the topmost: FindLayerAt searches
    // from the end and MergeLayers treats the higher index as the upper one.
    layers_.push_back(std::make_unique<TIELayer>(this, false, current));
    const int32_t index = LayersCount() - 1;
    SetLayersCurrent(index);
    FillWithBackground();
    return index;
}

void TImagoView::RemoveLayer(int32_t index) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    // The last remaining layer cannot be removed, so layers_[0], which other methods use
    // unchecked, keeps existing.
    if (LayersCount() < 2 || index < 0 || index >= LayersCount())
        return;
    // This is noted before the erase, since the indexes shift afterwards. With four layers and
    // current 3, removing 3 leaves three and min(3, 2) selects 2; removing 1 instead moves the
    // current index from 3 to 2, which is still the same layer.
    const bool wasCurrent = index == layersCurrent_;
    layers_.erase(layers_.begin() + index);
    if (wasCurrent)
        layersCurrent_ = std::min(index, LayersCount() - 1);
    else if (index < layersCurrent_)
        --layersCurrent_;
    // When another layer was removed, the current one is the same object under a new index, so the
    // listeners are not called.
    if (wasCurrent)
        NotifyChangeListeners();
    Update();
}

// Searches from the topmost layer down and returns the first one hit, or -1. It depends on
// ClientRect, which DrawPositionedLayer stores when it draws a layer.
int32_t TImagoView::FindLayerAt(int32_t x, int32_t y) {
    for (int32_t i = LayersCount() - 1; i >= 0; --i) {
        TIELayer& l = *layers_[size_t(i)];
        if (!l.ClientRect.contains(x, y))
            continue;
        if (!l.Bitmap->HasAlphaChannel())
            return i;
        // Rounding at the rectangle's edge can map to a pixel just outside the bitmap, hence the
        // clamp. The inner max keeps the upper bound from falling below 0 for an empty bitmap,
        // which std::clamp does not allow.
        const int32_t lx = std::clamp(l.ClientToLayerX(x), 0, std::max(l.Bitmap->Width() - 1, 0));
        const int32_t ly = std::clamp(l.ClientToLayerY(y), 0, std::max(l.Bitmap->Height() - 1, 0));
        // Any alpha above 0 counts as a hit; a fully transparent pixel lets the search go on to
        // the layers below.
        if (l.Bitmap->GetAlphaChannel()->GetPixel8(lx, ly) != 0)
            return i;
    }
    return -1;
}

void TImagoView::SetExternalBitmap(TIEBitmap* bitmap) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    TIELayer* layer = GetCurrentLayer();
    if (layer == nullptr)
        return;
    if (bitmap == nullptr) {
        // An image of its own again, shown as an empty view.
        auto* own = new TIEBitmap(1, 1, ie24RGB);
        own->Fill(double(IEColorToRGB(Background())));
        layer->ReplaceBitmap(own, true);
    } else {
        // The flag is false here because the bitmap belongs to the caller; bitmaps allocated in
        // this file are handed over with true.
        layer->ReplaceBitmap(bitmap, false);
    }
    // No bitmap has a size of -1, so the remembered size cannot match the new bitmap, even if it
    // is as large as the old one.
    lastBitmapWidth_ = lastBitmapHeight_ = -1;
    NotifyChangeListeners();
    Update();
}

// ---- merging ----------------------------------------------------------------------------

void TImagoView::CombineLayers(TIELayer& upper, TIELayer& lower, TIEBitmap& target) {
    // Both layers are first brought to their displayed size, so that the loops below can work
    // pixel for pixel. The scaled bitmap replaces the layer's own, so an upper layer that outlives
    // the merge keeps it.
    for (TIELayer* l : {&upper, &lower}) {
        const int32_t w = l->GetWidth(), h = l->GetHeight();
        if (w > 0 && h > 0 && (w != l->Bitmap->Width() || h != l->Bitmap->Height())) {
            auto* scaled = new TIEBitmap(w, h, l->Bitmap->PixelFormat());
            ResampleBitmap(l->Bitmap, scaled, zoomFilter_);
            l->ReplaceBitmap(scaled, true);
        }
    }
    int32_t ux = upper.PosX, uy = upper.PosY, lx = lower.PosX, ly = lower.PosY;
    const int32_t minX = std::min(ux, lx), minY = std::min(uy, ly);
    // Only negative positions are shifted, both layers by the same amount, so their distance
    // stays: -10 and 5 become 0 and 15. Positive ones are kept, so layers at 20 and 30 leave 20
    // empty columns on the left.
    if (minX < 0) {
        ux -= minX;
        lx -= minX;
    }
    if (minY < 0) {
        uy -= minY;
        ly -= minY;
    }
    TIEBitmap& ub = *upper.Bitmap;
    TIEBitmap& lb = *lower.Bitmap;
    const int32_t uw = ub.Width(), uh = ub.Height(), lw = lb.Width(), lh = lb.Height();
    const int32_t w = std::max(ux + uw, lx + lw), h = std::max(uy + uh, ly + lh);
    target.Allocate(w, h, ie24RGB);
    TIEBitmap* ta = target.GetAlphaChannel();
    // A null pointer here stands for an opaque layer: its alpha stays at the 255 set for each
    // pixel below.
    TIEBitmap* ua = ub.HasAlphaChannel() ? ub.GetAlphaChannel() : nullptr;
    TIEBitmap* la = lb.HasAlphaChannel() ? lb.GetAlphaChannel() : nullptr;
    const TRGB back = ColorToRGBTriple(Background());
    const double ut = upper.Transparency / 255.0, lt = lower.Transparency / 255.0;
    const auto clampByte = [](double v) {
        return uint8_t(std::clamp<long>(std::lround(v), 0L, 255L));
    };
    for (int32_t y = 0; y < h; ++y) {
        TRGB* out = target.Row<TRGB>(y);
        uint8_t* outAlpha = ta->Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool inU = x >= ux && x < ux + uw && y >= uy && y < uy + uh;
            const bool inL = x >= lx && x < lx + lw && y >= ly && y < ly + lh;
            TRGB uc, lc;
            int32_t uaV = 255, laV = 255;
            if (inU) {
                uc = ub.GetPixelRGB(x - ux, y - uy);
                if (ua)
                    uaV = ua->GetPixel8(x - ux, y - uy);
            }
            if (inL) {
                lc = lb.GetPixelRGB(x - lx, y - ly);
                if (la)
                    laV = la->GetPixel8(x - lx, y - ly);
            }
            if (inU && inL) {
                // The upper layer covers au of the pixel and the lower one shows through the
                // remaining 1 - au. With both pixels opaque, upper Transparency 128 and lower 255,
                // au is about 0.502, al 0.498 and a 1; colours 200 and 100 then give 150.
                const double au = uaV / 255.0 * ut;
                const double al = (1 - au) * laV / 255.0 * lt;
                const double a = au + al;
                // The blend works in place on a copy of the lower colour, and its result then
                // takes the upper colour's part in the mix. Operation 0 leaves the upper colour as
                // it is.
                if (upper.Operation != 0) {
                    TRGB combined = lc;
                    IEBlendPixel(upper.Operation, &uc.b, &combined.b);
                    uc = combined;
                }
                // Both pixels are fully transparent here, and the division by a below would be by
                // zero.
                if (a == 0) {
                    out[x] = uc;
                } else {
                    out[x].b = clampByte((uc.b * au + lc.b * al) / a);
                    out[x].g = clampByte((uc.g * au + lc.g * al) / a);
                    out[x].r = clampByte((uc.r * au + lc.r * al) / a);
                }
                outAlpha[x] = clampByte(a * 255);
            } else if (inU) {
                out[x] = uc;
                outAlpha[x] = uint8_t(std::min(uaV, upper.Transparency));
            } else if (inL) {
                out[x] = lc;
                outAlpha[x] = uint8_t(std::min(laV, lower.Transparency));
            } else {
                // Neither layer reaches this corner of the bounding rectangle, so it gets the
                // background colour but stays transparent.
                out[x] = back;
                outAlpha[x] = 0;
            }
        }
    }
    // The alpha rows were written directly, so the flag must be recomputed before Full() is asked.
    // An entirely opaque result then needs no alpha channel.
    ta->UpdateFullFlag();
    if (ta->Full())
        target.RemoveAlphaChannel();
}

void TImagoView::MergeLayers(int32_t a, int32_t b, bool removeUpper) {
    WaitForDelayedZoom(); // the image is about to change under a worker reading it
    if (a == b || GetLayer(a) == nullptr || GetLayer(b) == nullptr)
        return;
    // The order of the arguments does not matter: the higher index is the upper layer.
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    TIELayer& lower = *layers_[size_t(lo)];
    TIELayer& upper = *layers_[size_t(hi)];
    auto* merged = new TIEBitmap();
    CombineLayers(upper, lower, *merged);
    auto layer = std::make_unique<TIELayer>(this, true, merged);
    // These are copied while the lower layer still exists; the reference dangles once that layer
    // is erased below.
    layer->Locked = lower.Locked;
    layer->Selectable = lower.Selectable;
    // The higher index goes first, so that lo still points at the lower layer. With removeUpper
    // false, the upper layer stays in the list above the merged one.
    if (removeUpper)
        layers_.erase(layers_.begin() + hi);
    layers_.erase(layers_.begin() + lo);
    layers_.insert(layers_.begin() + lo, std::move(layer));
    layersCurrent_ = lo;
    lastBitmapWidth_ = lastBitmapHeight_ = -1;
    NotifyChangeListeners();
    Update();
}

// ---- positioned layers ------------------------------------------------------------------

// A magnifying glass: the layer's bitmap is refilled with the enlarged picture under it, then
// drawn like any positioned layer.
void TImagoView::FillMagnifier(TIELayer& layer, QImage& target, TResampleFilter filter) {
    TIEBitmap* b = layer.Bitmap;
    if (layer.Width > 0 && layer.Height > 0 &&
        (b->Width() != layer.Width || b->Height() != layer.Height))
        b->Allocate(layer.Width, layer.Height, ie24RGB);
    // The code below copies rows of three bytes per pixel, so the format must be settled before
    // any pixel is written.
    if (b->PixelFormat() != ie24RGB)
        b->ConvertToPixelFormat(ie24RGB);
    const int32_t w = b->Width(), h = b->Height();
    if (w < 1 || h < 1)
        return;
    // Gives the size, in screen pixels, of the area to enlarge. With w = 200, zf_ = 0.5 and
    // MagnifyZoom = 2, shrink is 4 and bw is 50: the glass is 100 wide on screen and shows 50 of
    // those pixels, twice as large.
    const double shrink = layer.MagnifyZoom / zf_;
    const int32_t bw = int32_t(std::trunc(w / shrink)), bh = int32_t(std::trunc(h / shrink));
    // The area is centred on the middle of the layer as it appears on screen, hence w times zf_
    // and not w alone.
    const int32_t cx = BitmapToScreenX(layer.PosX) + int32_t(std::trunc(w * zf_ / 2));
    const int32_t cy = BitmapToScreenY(layer.PosY) + int32_t(std::trunc(h * zf_ / 2));
    const QRect glass(cx - bw / 2, cy - bh / 2, bw, bh);
    if (bw > 0 && bh > 0) {
        if (layer.MagnifySource == 0) {
            TIEBitmap& base = *layers_[0]->Bitmap;
            const int32_t x1 = ScreenToBitmapX(glass.left()), y1 = ScreenToBitmapY(glass.top());
            // QRect's right() and bottom() are the last pixels inside, not one past them, which is
            // why the width and height passed below add 1.
            const int32_t x2 = ScreenToBitmapX(glass.right()), y2 = ScreenToBitmapY(glass.bottom());
            if (x1 >= 0 && y1 >= 0 && x2 < base.Width() && y2 < base.Height() && x2 >= x1 &&
                y2 >= y1) {
                b->Fill(0);
                TIERenderTables tables;
                base.RenderToTIEBitmap(*b, tables, nullptr, 0, 0, w, h, x1, y1, x2 - x1 + 1,
                                       y2 - y1 + 1, false, false, 255, filter, true, 0, false);
            }
        } else {
            // What the back buffer holds so far, under the glass.
            const QImage under =
                target.copy(glass).scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            // BGR888 has the byte order of the 24-bit rows. They are copied one by one because
            // QImage pads its scan lines to 32 bits.
            const QImage rgb = under.convertToFormat(QImage::Format_BGR888);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(b->Scanline(y), rgb.constScanLine(y), size_t(w) * 3);
        }
    }
    TIEBitmap* alpha = b->GetAlphaChannel();
    if (layer.MagnifyShape == 0) {
        alpha->Fill(255);
        alpha->SetFull(true);
        return;
    }
    // An ellipse over the whole bitmap, transparent around it.
    const double rx = (w - 1) / 2.0, ry = (h - 1) / 2.0;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            // The centre is at (w - 1) / 2, so the outermost pixels lie on the edge: with w = 5,
            // rx is 2 and x = 0 gives dx = -1, which is inside on the middle row, while a corner
            // gives 1 + 1 = 2 and is transparent. A side of one pixel has radius 0 and skips the
            // division.
            const double dx = rx > 0 ? (x - rx) / rx : 0, dy = ry > 0 ? (y - ry) / ry : 0;
            row[x] = dx * dx + dy * dy <= 1 ? 255 : 0;
        }
    }
    alpha->SetFull(false);
}

void TImagoView::DrawPositionedLayer(TIELayer& layer, QImage& target, const QRect* rect,
                                     TResampleFilter filter, bool nothingDrawn) {
    // This must run before the bitmap's size is read below, as it may reallocate the bitmap. Layer
    // 0 is left out because it is the picture that gets magnified.
    if (layer.Magnify && layer.MagnifyZoom >= 1 && &layer != layers_[0].get())
        FillMagnifier(layer, target, filter);
    TIEBitmap* b = layer.Bitmap;
    int32_t x = BitmapToScreenX(layer.PosX), y = BitmapToScreenY(layer.PosY);
    // The size is the difference of two converted edges, not a converted width, so layers that
    // touch in the picture round to the same screen edge and show no gap.
    int32_t w = BitmapToScreenX(layer.GetWidth() + layer.PosX) - x;
    int32_t h = BitmapToScreenY(layer.PosY + layer.GetHeight()) - y;
    int32_t srcX = 0, srcY = 0, srcW = b->Width(), srcH = b->Height();
    // Stored before cropping, so FindLayerAt tests against the whole layer, including parts that
    // are not drawn.
    layer.ClientRect = QRect(x, y, w, h);
    if (layer.Cropped) {
        const int32_t baseW = layers_[0]->Bitmap->Width(), baseH = layers_[0]->Bitmap->Height();
        if (ScreenToBitmapX(x) < 0 && layer.GetWidth() > 0) {
            // Converts the part left of the picture into bitmap pixels: a bitmap 200 wide shown as
            // 100 at PosX -10 loses 200 / 100 * 10 = 20 source columns. The screen rectangle then
            // starts at the picture's edge.
            const int32_t cut =
                -int32_t(std::trunc(double(b->Width()) / layer.GetWidth() * layer.PosX));
            srcX += cut;
            srcW -= cut;
            x = BitmapToScreenX(0);
            w = BitmapToScreenX(layer.GetWidth() + layer.PosX) - x;
        }
        if (ScreenToBitmapY(y) < 0 && layer.GetHeight() > 0) {
            const int32_t cut =
                -int32_t(std::trunc(double(b->Height()) / layer.GetHeight() * layer.PosY));
            srcY += cut;
            srcH -= cut;
            y = BitmapToScreenY(0);
            h = BitmapToScreenY(layer.PosY + layer.GetHeight()) - y;
        }
        // Works on the values left by the crop above, and srcW must be scaled before w is
        // overwritten: srcW 180 over w 90 with 45 pixels left gives 90.
        if (ScreenToBitmapX(x + w) > baseW && w > 0) {
            const int32_t right = BitmapToScreenX(baseW);
            srcW = int32_t(std::trunc(double(srcW) * (right - x) / w));
            w = right - x;
        }
        if (ScreenToBitmapY(y + h) > baseH && h > 0) {
            const int32_t bottom = BitmapToScreenY(baseH);
            srcH = int32_t(std::trunc(double(srcH) * (bottom - y) / h));
            h = bottom - y;
        }
    }
    // A cropped layer lying wholly outside the picture ends up with a negative size and is skipped
    // here.
    if (w > 0 && h > 0 && srcW > 0 && srcH > 0) {
        TIERenderTables tables;
        b->RenderToTBitmap(target, tables, rect, x, y, w, h, srcX, srcY, srcW, srcH,
                           enableAlphaChannel_, backgroundStyle_ == iebsSolid && nothingDrawn,
                           layer.Transparency, filter, true, layer.Operation, false);
        // A layer drawn at its own size needs no filtering and is not counted.
        if (filter != rfNone && (w != srcW || h != srcH))
            ++Stats.FilteredRenders;
    }
}

// ---- transitions ------------------------------------------------------------------------

bool TImagoView::IsTransitionRunning() {
    return transition_ && transition_->Running();
}

void TImagoView::PrepareTransition() {
    if (!transition_ || width() == 0 || height() == 0)
        return;
    // Captures the view as it is now, so it has to be called before the picture changes;
    // RunTransition later draws the frame to end on.
    transition_->PrepareBitmaps(GetViewWidth(), GetViewHeight());
    PaintToBackBuffer(transition_->CurrentFrame(), nullptr);
}

void TImagoView::PrepareTransitionFromBuffer() {
    try {
        if (!transition_ || width() == 0 || height() == 0)
            return;
        transition_->PrepareBitmaps(GetViewWidth(), GetViewHeight());
        // An explicit copy, so later painting in the back buffer cannot alter the saved frame.
        transition_->CurrentFrame() = backBuffer_.copy();
    } catch (...) {
        // No transition frame: the next picture is shown at once.
    }
}

void TImagoView::RunTransition(int32_t effect, int32_t duration) {
    if (width() == 0 || height() == 0)
        return;
    if (!transition_) {
        // No engine: the new picture appears at once.
        Update();
        return;
    }
    transitionType_ = effect;
    transitionDuration_ = std::max(duration, 1);
    // The end frame must be complete before Start is called.
    PaintToBackBuffer(transition_->NextFrame(), nullptr);
    transition_->Start(transitionType_, transitionDuration_, GetIEBitmap(), TransitionOption);
    transitionType_ = 0;
}

void TImagoView::DrawBackBufferOnto(QImage& frame) {
    if (!OnDrawBackBuffer || frame.isNull())
        return;
    // The handler draws where it always does; the buffer it finds there is the frame for now.
    const bool scrollValid = scrollState_.Valid;
    std::swap(backBuffer_, frame);
    try {
        OnDrawBackBuffer(this);
    } catch (...) {
        // The owner's overlay is missing from this frame only.
    }
    // Placed after the catch-all, so the real back buffer returns even when the handler throws.
    std::swap(backBuffer_, frame);
    // The handler may have changed this flag while the frame stood in for the buffer; the earlier
    // value belongs to the real one.
    scrollState_.Valid = scrollValid;
}

void TImagoView::AbortTransition() {
    try {
        if (transition_ && transition_->Running())
            transition_->Stop();
    } catch (...) {
        // A transition that cannot be stopped ends on its own.
    }
}

} // namespace orbipix
