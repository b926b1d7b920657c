// Burning the objects into the view's own image: the layer painter draws them in bitmap
// coordinates over a 32-bit copy of the picture, which then goes back in the image's format.
#include <exception>

#include <QImage>

#include "imaging/container/ieutils.h"
#include "imaging/vector/layer/ievlayer.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool TImagoVect::MergeObjectsToBackground(bool antialias, bool keepAlpha) {
    TIEBitmap* image = GetIEBitmap();
    if (image == nullptr || image->Width() < 1 || image->Height() < 1 || !parts_)
        return false;
    const int32_t w = image->Width(), h = image->Height();
    const uint8_t oldFlag = layerFlag_;
    layerFlag_ = 1;
    bool merged = false;
    try {
        if (store_.ObjectCount() > 0) {
            // Everything is drawn into copies: a failure leaves the image untouched.
            TIEBitmap work;
            work.Assign(image);
            if (work.PixelFormat() != ie24RGB)
                work.ConvertToPixelFormat(ie24RGB);
            const bool alpha = keepAlpha && image->HasAlphaChannel();
            QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
            if (canvas.isNull())
                throw std::bad_alloc();
            for (int32_t y = 0; y < h; ++y) {
                const TRGB* src = work.Row<TRGB>(y);
                const uint8_t* a = alpha ? work.AlphaChannel()->Scanline(y) : nullptr;
                auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(y));
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = qPremultiply(qRgba(src[x].r, src[x].g, src[x].b, a ? a[x] : 255));
            }
            TIEVLayerView lv;
            lv.ToBitmap = true;
            lv.ZoomFactor = 1.0;
            lv.ImageArea = QRect(0, 0, w, h);
            lv.Antialias = antialias;
            lv.ScreenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
            LayerPainter().DrawObjectLayer(store_, canvas, lv);
            for (int32_t y = 0; y < h; ++y) {
                TRGB* dst = work.Row<TRGB>(y);
                uint8_t* a = alpha ? work.AlphaChannel()->Scanline(y) : nullptr;
                const auto* src = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
                for (int32_t x = 0; x < w; ++x) {
                    const QRgb p = qUnpremultiply(src[x]);
                    dst[x] = TRGB{uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))};
                    if (a != nullptr)
                        a[x] = uint8_t(qAlpha(p));
                }
            }
            if (image->PixelFormat() != ie24RGB)
                work.ConvertToPixelFormat(image->PixelFormat());
            if (alpha)
                image->Assign(&work);
            else
                image->AssignImage(work);
        }
        merged = true;
    } catch (const std::exception&) {
        merged = false;
    }
    layerFlag_ = oldFlag;
    Update();
    ImageChange();
    return merged;
}

} // namespace orbipix
