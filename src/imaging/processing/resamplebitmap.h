// Whole-image scaling as the program's callers use it: ResampleBitmap picks the resampler for the
// source's pixel format and scales the alpha channel with the pixels.
#pragma once

#include "imaging/container/ieutils.h"

namespace orbipix {

// Scales source into target, which already has its new size. An ie24RGB source with an alpha
// channel first gets grey 128 under every fully transparent pixel, so that invisible colours do
// not bleed into visible edges (the source is changed). 1-bit sources give ie1g for the two
// projection filters and an ie24RGB grey image otherwise; every other format gives the source's
// format, scaled through 24-bit colour where the engine has no rows of its own for it. The alpha
// channel follows.
void ResampleBitmap(TIEBitmap* source, TIEBitmap* target, TResampleFilter filter,
                    void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});

// Gives every pixel of an ie24RGB image whose alpha is 0 the colour.
void FillTransparentWithColor(TIEBitmap* bitmap, TColor colour);

} // namespace orbipix
