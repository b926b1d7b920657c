// Burning the objects into the view's own image: the layer painter draws them in bitmap
// coordinates over a 32-bit copy of the picture, which then goes back in the image's format.
#include <exception>

#include <QImage>

#include "imaging/container/ieutils.h"
#include "imaging/vector/layer/ievlayer.h"
#include "imaging/vector/layer/ievmergeimage.h"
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
            if (!alpha)
                work.RemoveAlphaChannel();
            QImage canvas = IEVMergeCanvas(work, QRect(0, 0, w, h));
            if (canvas.isNull())
                throw std::bad_alloc();
            TIEVLayerView lv;
            lv.ToBitmap = true;
            lv.ZoomFactor = 1.0;
            lv.ImageArea = QRect(0, 0, w, h);
            lv.Antialias = antialias;
            lv.ScreenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
            LayerPainter().DrawObjectLayer(store_, canvas, lv);
            IEVStoreMergeCanvas(canvas, work, QPoint(0, 0), alpha);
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
