/*
 * Picks the rectangle of an image that a store's objects can touch, lifts it into a premultiplied
 * canvas and writes the canvas back after drawing. The same rectangle goes to IEVMergeCanvas and
 * its top-left corner to IEVStoreMergeCanvas. Neither checks bounds, so it must lie inside the
 * image, as the result of IEVCoveredArea does for the size it was given.
 */
#include "imaging/vector/layer/ievmergeimage.h"

#include <algorithm>

#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

QRect IEVCoveredArea(const TIEVObjectStore& store, int32_t width, int32_t height,
                     int32_t screenDpi) {
    if (store.ObjectCount() == 0 || width < 1 || height < 1)
        return {};
    // The layer draws each object within its update rectangle; a little more keeps blurred
    // highlighters seeing the same pixels around them as on the whole picture.
    TIEVHitContext hit;
    hit.ScreenDpi = screenDpi;
    const TIEVRect e = store.GetObjectsExtent(hit);
    constexpr int64_t kMargin = 2;
    // Sorting the sides accepts an extent with swapped edges, and 64-bit sums keep the margin from
    // overflowing. Edges are inclusive: at width 100, an extent of 90 to 120 gives 88 to 99, 12
    // pixels, while 120 to 130 gives 118 to 99 and so an empty result.
    const int64_t l = std::max<int64_t>(0, int64_t(std::min(e.Left, e.Right)) - kMargin);
    const int64_t t = std::max<int64_t>(0, int64_t(std::min(e.Top, e.Bottom)) - kMargin);
    const int64_t r = std::min<int64_t>(width - 1, int64_t(std::max(e.Left, e.Right)) + kMargin);
    const int64_t b = std::min<int64_t>(height - 1, int64_t(std::max(e.Top, e.Bottom)) + kMargin);
    if (r < l || b < t)
        return {};
    return QRect(QPoint(int(l), int(t)), QPoint(int(r), int(b)));
}

QImage IEVMergeCanvas(TIEBitmap& image, const QRect& area) {
    QImage canvas(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return canvas;
    TIEBitmap* alpha = image.HasAlphaChannel() ? image.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < area.height(); ++y) {
        const TRGB* src = image.Row<TRGB>(area.top() + y) + area.left();
        const uint8_t* a =
            alpha != nullptr ? alpha->Scanline(area.top() + y) + area.left() : nullptr;
        auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        // Colours are scaled by alpha to suit the canvas format: 200 at alpha 128 is held as 100.
        // Without an alpha channel, 255 leaves them unchanged.
        for (int32_t x = 0; x < area.width(); ++x)
            dst[x] = qPremultiply(qRgba(src[x].r, src[x].g, src[x].b, a ? a[x] : 255));
    }
    return canvas;
}

void IEVStoreMergeCanvas(const QImage& canvas, TIEBitmap& image, QPoint at, bool withAlpha) {
    TIEBitmap* alpha = withAlpha && image.HasAlphaChannel() ? image.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        TRGB* dst = image.Row<TRGB>(at.y() + y) + at.x();
        uint8_t* a = alpha != nullptr ? alpha->Scanline(at.y() + y) + at.x() : nullptr;
        const auto* src = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const QRgb p = qUnpremultiply(src[x]);
            dst[x] = TRGB{uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))};
            if (a != nullptr)
                a[x] = uint8_t(qAlpha(p));
        }
    }
    if (alpha != nullptr)
        alpha->SetFull(false);
}

} // namespace orbipix
