// Colour conversions shared by the pixel format conversion, the renderers and the codecs: the
// inverted CMYK form, CIE L*a*b*, the ordered dither matrix, and the reduction of any image to
// black and white by a grey threshold. The conversions between pixel formats themselves are
// methods of TIEBitmap (CopyAndConvertFormat, ConvertToPixelFormat, SetPixelFormat).
#pragma once

#include <array>
#include <cstdint>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

// Inverted CMYK (each byte 255 minus the ink): m = max(R, G, B) (1 when all are 0), C' = R x 255
// div m, M' = G x 255 div m, Y' = B x 255 div m, K' = m.
inline TCMYK RGBToCMYK(const TRGB& c) {
    int32_t m = c.r > c.g ? c.r : c.g;
    m = c.b > m ? c.b : m;
    if (m == 0)
        m = 1;
    return TCMYK{uint8_t(c.r * 255 / m), uint8_t(c.g * 255 / m), uint8_t(c.b * 255 / m),
                 uint8_t(m)};
}
// R = C' x K' div 255, G = M' x K' div 255, B = Y' x K' div 255.
inline TRGB CMYKToRGB(const TCMYK& p) {
    return TRGB{uint8_t(p.y * p.k / 255), uint8_t(p.m * p.k / 255), uint8_t(p.c * p.k / 255)};
}

// sRGB to CIE L*a*b*: byte 0 = L x 2.55, bytes 1 and 2 = a and b as signed bytes.
std::array<uint8_t, 3> IERGBToLab(const TRGB& colour);
// The inverse, rounded and clamped to 0..255.
TRGB IELabToRGB(const std::array<uint8_t, 3>& lab);

// The 8 x 8 ordered dither matrix, indexed [(x mod 8) x 8 + (y mod 8)]; a pixel of level
// 0..63 becomes white when its entry is smaller than the level.
extern const std::array<uint8_t, 64> IEBayerMatrix;

// Average colour: per row the channel sums divided by the width, the totals by the height.
// 16-bit samples count by their high byte, floats as trunc(v x 255).
void GetAverageRGB(TIEBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue);
// Counts the grey level (30 R + 59 G + 11 B) div 100 of every pixel; 1-bit pixels in
// counters 0 (clear) and 1 (set).
void GrayHistogram(TIEBitmap& bitmap, std::array<uint32_t, 256>& histogram);
// Fills the ie1g `dest` (already of source's size): grey (21 R + 71 G + 8 B) div 100 below the
// threshold is black. Threshold -1 derives it from the average colour (1 to 175, so that black
// stays black), -2 finds it by maximum entropy (falling back to -1 when no level splits the
// histogram). An ie1g source is copied.
void ThresholdToBW(TIEBitmap& source, TIEBitmap& dest, int32_t threshold,
                   const TIOProgressRecord& progress);

} // namespace orbipix
