// Soft shadows cast by a layer bitmap's alpha channel: the alpha is blurred with a Gaussian,
// moved by an offset and the object is composited over the shadow. The layer is ie24RGB (or ie1g)
// with an alpha channel (created opaque when missing); other formats are left alone. Margins:
// M = max(2 max(|dx|, |dy|) + trunc(5 radius), 1).
#pragma once

#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

int32_t SoftShadowMargin(int32_t dx, int32_t dy, double radius);

// The whole bitmap: with enlarge the canvas first grows by M on each axis (content centred, new
// pixels transparent black). The shadow colour is colour + lightening per channel, capped.
void AddSoftShadowBitmap(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t lightening,
                         void* Sender, const TIEProgressEvent& OnProgress, TRGB shadowColour,
                         bool enlarge, double radius);
// As AddSoftShadowBitmap, but the shadow is painted under transparent pixels only (or under
// every pixel with paintAll) instead of composited.
void AddSoftShadowPlain(TIEBitmap& bitmap, int32_t dx, int32_t dy, bool paintAll,
                        int32_t lightening, void* Sender, const TIEProgressEvent& OnProgress,
                        TRGB shadowColour, bool enlarge, double radius);

// Limited to the object's inclusive rectangle grown by the margin, with a grey shadow and alpha
// scaled by `scale`; radius 0 smooths with the 3 x 3 "Blur" kernel. Return the margin.
int32_t AddSoftShadowRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t scale, int32_t grey,
                          int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);
// The same with a shadow that fades where it meets the object.
int32_t AddFadedShadowRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t scale, int32_t grey,
                           int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);
// Tints the pixels towards grey by the blurred, moved alpha (a glow); the alpha goes back.
int32_t TintByBlurredAlphaRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, uint8_t grey, int32_t x1,
                               int32_t y1, int32_t x2, int32_t y2, double radius);

} // namespace orbipix
