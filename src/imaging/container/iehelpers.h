// Small pixel, colour, bit-row and arithmetic helpers shared by the image container, the
// processing operations, the format readers and writers and the views. They sit beside the
// container (not above it, with the processing code) because the container itself uses them.
// A pixel here is a TRGB (blue, green, red); a colour is a TColor (red in the low byte).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "imaging/container/iedefs.h"

class QImage;

namespace orbipix {

class TIEBitmap;

// trunc(x) + 1 when x has a positive fraction, else trunc(x).
int32_t CeilInteger(double x);
// trunc(x) - 1 when x has a negative fraction, else trunc(x).
int32_t FloorInteger(double x);
// Truncation toward zero; NaN gives 0 and values beyond the range the nearest limit.
int64_t TruncToInt64(double x);

inline TRGB MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue) {
    return TRGB{blue, green, red};
}
inline int32_t RGBTripleToGray(const TRGB& p) {
    return (p.r * GreyWeightRed + p.g * GreyWeightGreen + p.b * GreyWeightBlue) / 100;
}
inline TColor RGBTripleToColor(const TRGB& p) {
    return TColor(p.r) | (TColor(p.g) << 8) | (TColor(p.b) << 16);
}
// Resolves a system colour (top bit set, index in the low byte) to its red, green, blue value;
// any other colour is returned unchanged.
TColor IEColorToRGB(TColor color);
inline TRGB ColorToRGBTriple(TColor color) {
    const TColor c = IEColorToRGB(color);
    return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}
inline bool SameRGBTriple(const TRGB& a, const TRGB& b) {
    return a == b;
}

inline int64_t RoundDownToMultiple(int64_t value, int64_t step) {
    return step > 0 && value % step != 0 ? value - value % step : value;
}
inline int64_t RoundUpToMultiple(int64_t value, int64_t step) {
    return step > 0 && value % step != 0 ? value + step - value % step : value;
}

inline double DoubleMin(double a, double b) {
    return a < b ? a : b;
}
inline double DoubleMax(double a, double b) {
    return a > b ? a : b;
}
inline int32_t IntegerMin(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t IntegerMax(int32_t a, int32_t b) {
    return a > b ? a : b;
}
inline int32_t ClampInteger(int32_t value, int32_t low, int32_t high) {
    return value <= low ? low : (value >= high ? high : value);
}
inline uint8_t ClampToByte(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : uint8_t(value));
}
inline void IESwapIntegers(int32_t& a, int32_t& b) {
    std::swap(a, b);
}
inline void SwapBytes(uint8_t& a, uint8_t& b) {
    std::swap(a, b);
}
// Puts the corners in order: x1 <= x2 and y1 <= y2.
inline void OrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
}

// The rounded a * b / 255.
inline uint8_t MulDiv255(uint8_t a, uint8_t b) {
    const uint32_t p = uint32_t(a) * b;
    return uint8_t((p + ((p + 128) >> 8) + 128) >> 8);
}

// Bits of a 1-bit row, most significant bit first.
inline bool TestRowBit(const uint8_t* row, int64_t index) {
    return (row[index >> 3] & (0x80 >> (index & 7))) != 0;
}
inline void SetRowBit(uint8_t* row, int64_t index, bool value) {
    const uint8_t mask = uint8_t(0x80 >> (index & 7));
    if (value)
        row[index >> 3] |= mask;
    else
        row[index >> 3] &= uint8_t(~mask);
}

// Copies `count` bits from bit `srcOffset` of `src` to bit `dstOffset` of `dst`, most significant
// bit first; the other bits of the first and last destination byte keep their values. At most
// `srcBytes` bytes are read from the source byte that holds bit `srcOffset`. Nothing happens for
// a count below 1 or a negative offset. Source and destination may overlap.
void CopyBitRun(uint8_t* dst, const uint8_t* src, int64_t dstOffset, int64_t srcBytes,
                int64_t count, int64_t srcOffset);
// The same for rows whose bits run from the least significant bit of each byte.
void CopyBitRunReversed(uint8_t* dst, const uint8_t* src, int64_t dstOffset, int64_t srcBytes,
                        int64_t count, int64_t srcOffset);

// Copies n pixels exchanging bytes 0 and 2 (blue, green, red <-> red, green, blue).
void CopyBGRToRGB(uint8_t* dst, const uint8_t* src, int64_t n);
// Exchanges bytes 0 and 2 of n pixels in place.
void SwapRedBlue(uint8_t* pixels, int64_t n);
inline void SwapRedBlueTriples(TRGB* pixels, int64_t n) {
    SwapRedBlue(reinterpret_cast<uint8_t*>(pixels), n);
}
// Every byte b becomes not b.
void InvertBytes(uint8_t* buffer, int64_t n);
// Inverts every row of a 1-bit image.
void InvertBitmapBits(TIEBitmap& bitmap);

// The 24 bytes (eight white or black pixels) of each byte of a 1-bit row.
const uint8_t* IEBitExpansionEntry(uint8_t bits);
// Expands n pixels of a 1-bit row into an ie24RGB row (set bits white, others black).
void ExpandBitRowTo24(const uint8_t* bitRow, uint8_t* row24, int64_t n);
// Allocates `target` as ie24RGB of the source's size and expands every row; progress per row.
void ExpandBWBitmapTo24(TIEBitmap& source, TIEBitmap& target, TIOProgressRecord& progress);

// The same for 1-bit QImages: `target` becomes a 24-bit BGR QImage of the source's size.
void ExpandBWTBitmapTo24(const QImage& source, QImage& target, TIOProgressRecord& progress);
// Makes `target` a copy of `source` (size, format, colour table and pixels); an empty source
// makes it 1 x 1 of the source's format.
void CopyVclBitmap(const QImage& source, QImage& target);

// Converts one row of `count` pixels between bit depths (1, 4, 8, 24 and, as a source, 32) and
// returns the bytes written: (count + 7) / 8 for 1 bit, (count + 1) / 2 for 4, count for 8,
// 3 x count for 24, 0 for any other destination depth. Pixels of 4 bits sit high nibble first,
// bits most significant first; palettes are lists of TRGB. 1 to 4 and 24 to 4 OR into the
// destination, so the caller clears it first. `quantizer` (anything with RGBToIndex(TRGB)) gives
// the index of a 24-bit pixel for 24 to 4 and 24 to 8; pairs without a rule write nothing.
template <class Quantizer>
int64_t ConvertRowBitDepth(const uint8_t* src, uint8_t* dst, int32_t srcBits, Quantizer* quantizer,
                           int32_t paletteCount, const TRGB* palette, int64_t count,
                           int32_t dstBits);

// Index of the palette entry nearest to `colour` by the sum of absolute channel differences;
// the first of equal entries wins; 0 for an empty palette.
int32_t NearestPaletteIndex(const TRGB* palette, int32_t count, const TRGB& colour);

// ---- template definitions ----

namespace detail {
inline void PutNibble(uint8_t* row, int64_t i, uint8_t v) {
    row[i >> 1] |= uint8_t((v & 15) << ((i & 1) == 0 ? 4 : 0));
}
inline uint8_t GetNibble(const uint8_t* row, int64_t i) {
    return uint8_t((row[i >> 1] >> ((i & 1) == 0 ? 4 : 0)) & 15);
}
inline void PutPaletteEntry(uint8_t* dst, int64_t i, int32_t index, int32_t count,
                            const TRGB* palette) {
    const TRGB c = index < count && palette != nullptr ? palette[index] : TRGB{};
    std::memcpy(dst + 3 * i, &c, 3);
}
} // namespace detail

template <class Quantizer>
int64_t ConvertRowBitDepth(const uint8_t* src, uint8_t* dst, int32_t srcBits, Quantizer* quantizer,
                           int32_t paletteCount, const TRGB* palette, int64_t count,
                           int32_t dstBits) {
    int64_t written = 0;
    switch (dstBits) {
    case 1:
        written = (count + 7) >> 3;
        break;
    case 4:
        written = (count + 1) >> 1;
        break;
    case 8:
        written = count;
        break;
    case 24:
        written = 3 * count;
        break;
    default:
        return 0;
    }
    if (srcBits == dstBits && srcBits != 32) {
        std::memcpy(dst, src, size_t(written));
        return written;
    }
    auto index24 = [&](int64_t i) -> uint8_t {
        TRGB c;
        std::memcpy(&c, src + 3 * i, 3);
        return quantizer != nullptr ? uint8_t(quantizer->RGBToIndex(c)) : 0;
    };
    const int key = srcBits * 100 + dstBits;
    switch (key) {
    case 104:
        for (int64_t i = 0; i < count; ++i)
            detail::PutNibble(dst, i, TestRowBit(src, i) ? 1 : 0);
        break;
    case 108:
        for (int64_t i = 0; i < count; ++i)
            dst[i] = TestRowBit(src, i) ? 1 : 0;
        break;
    case 124:
        for (int64_t i = 0; i < count; ++i)
            detail::PutPaletteEntry(dst, i, TestRowBit(src, i) ? 1 : 0, paletteCount, palette);
        break;
    case 408:
        for (int64_t i = 0; i < count; ++i)
            dst[i] = detail::GetNibble(src, i);
        break;
    case 424:
        for (int64_t i = 0; i < count; ++i)
            detail::PutPaletteEntry(dst, i, detail::GetNibble(src, i), paletteCount, palette);
        break;
    case 801:
        std::memset(dst, 0, size_t(written));
        for (int64_t i = 0; i < count; ++i)
            dst[i >> 3] |= uint8_t((src[i] & 1) << (7 - (i & 7)));
        break;
    case 824:
        for (int64_t i = 0; i < count; ++i)
            detail::PutPaletteEntry(dst, i, src[i], paletteCount, palette);
        break;
    case 2404:
        for (int64_t i = 0; i < count; ++i)
            detail::PutNibble(dst, i, index24(i));
        break;
    case 2408:
        for (int64_t i = 0; i < count; ++i)
            dst[i] = index24(i);
        break;
    case 3224:
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(dst + 3 * i, src + 4 * i, 3);
        break;
    default:
        break;
    }
    return written;
}

} // namespace orbipix
