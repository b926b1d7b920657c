#include "imaging/processing/resamplebitmap.h"

#include <cstring>
#include <vector>

#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/processing/resample.h"

namespace orbipix {

void ResampleBitmap(TIEBitmap* source, TIEBitmap* target, TResampleFilter filter, void* Sender,
                    const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = source->PixelFormat();
    if (source->HasAlphaChannel() && format == ie24RGB)
        FillTransparentWithColor(source, 0x808080);
    if (filter == rfNone) {
        StretchNearest(source, target, Sender, OnProgress);
    } else if (format == ie1g) {
        const TIEPixelFormat wanted =
            filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB;
        if (target->PixelFormat() != wanted)
            target->Allocate(target->Width(), target->Height(), wanted);
        ResampleBWBitmap(source, target, filter);
    } else {
        ResampleWithFilter(source, target, filter, OnProgress, Sender);
    }
    if (!source->HasAlphaChannel())
        return;
    TIEBitmap* alpha = source->GetAlphaChannel();
    TIEBitmap* targetAlpha = target->GetAlphaChannel();
    if (filter == rfNone)
        StretchNearest(alpha, targetAlpha);
    else
        ResampleGrayChannel(alpha, targetAlpha, filter);
    targetAlpha->SetFull(alpha->Full());
}

void FillTransparentWithColor(TIEBitmap* bitmap, TColor colour) {
    if (bitmap->PixelFormat() != ie24RGB || !bitmap->HasAlphaChannel())
        return;
    const TRGB pixel = ColorToRGBTriple(colour);
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = alpha->Scanline(y);
        TRGB* row = bitmap->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            if (a[x] == 0)
                row[x] = pixel;
    }
}

} // namespace orbipix
