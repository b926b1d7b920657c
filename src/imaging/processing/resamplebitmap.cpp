#include "imaging/processing/resamplebitmap.h"

#include <cstring>
#include <vector>

#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/processing/resample.h"

namespace orbipix {

namespace {

// The filtered engine has rows for 24-bit colour and 8-bit grey only: the other formats are
// scaled as 24-bit colour and converted back (palette images get a palette of the scaled colours;
// 16-bit, float and 48-bit samples keep 8 bits of precision). The alpha channel travels with the
// copy, whose hidden colours turn grey as a 24-bit source's do.
void ResampleThroughColour(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter,
                           void* Sender, const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = source.PixelFormat();
    TIEBitmap colour;
    colour.Assign(&source);
    colour.ConvertToPixelFormat(ie24RGB);
    TIEBitmap scaled(target.Width(), target.Height(), ie24RGB);
    ResampleBitmap(&colour, &scaled, filter, Sender, OnProgress);
    scaled.ConvertToPixelFormat(format);
    target.Assign(&scaled);
}

} // namespace

void ResampleBitmap(TIEBitmap* source, TIEBitmap* target, TResampleFilter filter, void* Sender,
                    const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = source->PixelFormat();
    if (filter != rfNone && format != ie24RGB && format != ie1g && format != ie8g) {
        ResampleThroughColour(*source, *target, filter, Sender, OnProgress);
        return;
    }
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
        // Grey is one channel, as an alpha channel is.
        if (target->PixelFormat() != format)
            target->Allocate(target->Width(), target->Height(), format);
        if (format == ie8g)
            ResampleGrayChannel(source, target, filter);
        else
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
