#include "imaging/processing/resamplebitmap.h"

#include <cstring>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/resample.h"

namespace orbipix {

void ResampleBitmap(TIEBitmap* source, TIEBitmap* target, TResampleFilter filter, void* Sender,
                    const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = source->GetPixelFormat();
    if (source->HasAlphaChannel() && format == ie24RGB)
        FillTransparentWithColor(source, 0x808080);
    if (filter == rfNone) {
        StretchNearest(source, target, Sender, OnProgress);
    } else if (format == ie1g) {
        const TIEPixelFormat wanted =
            filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB;
        if (target->GetPixelFormat() != wanted)
            target->Allocate(target->GetWidth(), target->GetHeight(), wanted);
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

TIEBaseBitmap* StretchNearest(TIEBaseBitmap* source, TIEBaseBitmap* target, void* Sender,
                              const TIEProgressEvent& OnProgress) {
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    const int32_t tw = target->GetWidth(), th = target->GetHeight();
    const TIEPixelFormat format = source->GetPixelFormat();
    if (w < 1 || h < 1 || tw < 1 || th < 1 || format == ieNull)
        return target;
    if (target->GetPixelFormat() != format && !target->Allocate(tw, th, format))
        return target;
    if (format == ie8p)
        source->CopyPaletteTo(target);
    const TIEDataAccess sourceAccess = source->Access, targetAccess = target->Access;
    source->Access = iedRead;
    target->Access = iedWrite;
    std::vector<int32_t> columns(static_cast<size_t>(tw));
    for (int32_t j = 0; j < tw; ++j)
        columns[j] = int32_t(double(w) / tw * j);
    const int32_t bytesPerPixel = source->GetBitCount() / 8;
    for (int32_t l = 0; l < th; ++l) {
        const uint8_t* in = source->GetScanline(int32_t(double(h) / th * l));
        uint8_t* out = target->GetScanline(l);
        if (format == ie1g) {
            for (int32_t j = 0; j < tw; ++j)
                SetRowBit(out, j, TestRowBit(in, columns[j]));
        } else {
            for (int32_t j = 0; j < tw; ++j)
                std::memcpy(out + size_t(j) * bytesPerPixel,
                            in + size_t(columns[j]) * bytesPerPixel, size_t(bytesPerPixel));
        }
        if (OnProgress)
            OnProgress(Sender, int32_t(l * 100 / (th + 0.5)));
    }
    source->Access = sourceAccess;
    target->Access = targetAccess;
    return target;
}

void FillTransparentWithColor(TIEBitmap* bitmap, TColor colour) {
    if (bitmap->GetPixelFormat() != ie24RGB || !bitmap->HasAlphaChannel())
        return;
    const TRGB pixel = ColorToRGBTriple(colour);
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = alpha->GetScanline(y);
        TRGB* row = bitmap->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            if (a[x] == 0)
                row[x] = pixel;
    }
}

} // namespace orbipix
