// Read-only analyses of images: histogram, colour count, average colour, the two-colour test of
// the format writers and image comparison, and the packed device-independent bitmap (DIB) that
// the clipboard carries. Nothing here changes the image it is given, and each call works on its
// own objects, so different images can be analysed on different threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QByteArray>

#include "imaging/container/ieconvert.h"
#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;
class TIEMask;

// One row per level 0..255: counts of red, green, blue, grey and the sum of the first three.
struct THistogramItem {
    uint32_t R = 0;
    uint32_t G = 0;
    uint32_t B = 0;
    uint32_t Gray = 0;
    uint32_t Sum = 0;
};
using THistogram = std::array<THistogramItem, 256>;

// ie24RGB only (any other format leaves the table as it was). x2 and y2 are exclusive and
// clamped; rows are sampled every (y2 - y1) div 1000 rows when precise, div 500 otherwise. Only
// pixels inside the mask count when a non-empty mask is given.
void ComputeHistogram(TIEBitmap& bitmap, THistogram& table, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, const TIEMask* mask, bool precise);

// Distinct colours of the rectangle (x2, y2 exclusive) under the mask; ie24RGB only, else 0.
int32_t CountColors(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEMask* mask);

// The mean colour of about a hundred rows (each row's sums divided by the width, the totals by
// the rows read), as GetAverageRGB (ieconvert.h) over every row; 128, 128, 128 when the image
// has no pixels.
void GetAverageRGBSampled(TIEBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue);

// When the image has exactly two colours: a 1-bit image of its size whose bit 0 is the darker
// colour (first) and bit 1 the lighter (second). Otherwise nullptr.
std::unique_ptr<TIEBitmap> ExtractTwoColorMask(TIEBitmap& bitmap, TRGB& first, TRGB& second);

// Same size, same pixel rows, and alpha channels alike (present in both or neither, equal rows).
bool CompareBitmaps(TIEBitmap& a, TIEBitmap& b);

// A packed DIB of the rectangle (x2 or y2 of 0: the whole width or height): a 40-byte header,
// the colour table and the rows bottom-up, as the clipboard's device-independent bitmap holds
// it. 1-bit, palette, grey and 24-bit images are kept; other formats are written in 24 bits.
// pixelsPerInch (1..999, else none) becomes the header's resolution.
QByteArray BitmapToDIB(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t pixelsPerInch);
// The DIB of the mask's bounding box: the image where the mask is set, fillColour elsewhere.
QByteArray SelectionToDIB(TIEBitmap& bitmap, const TIEMask& mask, TRGB fillColour,
                          int32_t pixelsPerInch);

} // namespace orbipix
