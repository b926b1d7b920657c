// The lighting adjustment: shadows and highlights lifted or deepened through a tone mask (how
// much a pixel belongs to the shadows) and a limit mask, then a contrast curve that protects the
// brightest tones and a saturation change. Rows in bands over the band workers, the same bytes
// for any number of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

struct TIELightingParams {
    int32_t shadows = 0;    // -100..100: > 0 lightens, < 0 deepens the shadow tones
    int32_t highlights = 0; // -100..100: the same for the highlight tones
    int32_t contrast = 0;   // factor 1 + contrast / 200 around the tone 150
    int32_t saturation = 0; // factor (saturation + 100) / 100
};

// Writes the inclusive rectangle of dest (ie24RGB, as source) from source; the masks are ie8g
// images of source's size. Anything else does nothing. A set abort flag ends the routine after
// the current row; progress, in steps of 4 per cent, comes from the calling thread.
void EnhanceColorsMasked(TIEBitmap& source, TIEBitmap& dest, TIEBitmap& toneMask,
                         const TIELightingParams& params, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, TIEBitmap& limitMask, void* Sender,
                         const TIEProgressEvent& OnProgress, std::atomic<bool>* abort = nullptr);

} // namespace orbipix
