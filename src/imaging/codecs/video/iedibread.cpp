/*
 * Turns packed DIBs and raw YUV frames into bitmap rows. Both DIB entry points run DecodeDib,
 * which checks the header, allocates and blacks the bitmap, finds the colour table and pixel data,
 * and then either unpacks the rows itself or, for a four-character compression code, hands the
 * data to a frame converter. The converters differ mainly in where they find the Y, U and V
 * samples; they place rows through Row and turn samples into colours with YUVToRGBTriple. Nothing
 * is kept between calls.
 */
#include "imaging/codecs/video/iedibread.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

namespace {

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// caller must have four readable bytes.
uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t LE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The first character lands in the lowest byte, matching what LE32 reads from a header: "YUY2"
// gives 0x32595559. Being constexpr, the result can serve as a case label; the array size of 5
// counts the closing zero.
constexpr uint32_t FourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

// The clamp to +/-1024 comes first so that the conversion to int32_t stays in range however large
// the value is.
uint8_t RoundToByte(double v) {
    // nearbyint rounds halves to even in the default rounding mode.
    return ClampToByte(static_cast<int32_t>(std::nearbyint(std::clamp(v, -1024.0, 1024.0))));
}

// Maps a row of the source to its place in the bitmap: with height 10, source row 0 is row 0 when
// topDown and row 9 otherwise. The cast needs a 24-bit bitmap, and sourceRow must be below its
// height.
TRGB* Row(TIEBaseBitmap& bitmap, int32_t sourceRow, bool topDown) {
    const int32_t y = topDown ? sourceRow : bitmap.Height() - 1 - sourceRow;
    return reinterpret_cast<TRGB*>(bitmap.Scanline(y));
}

// Two pixels in four bytes: the offsets of Y0, U, Y1 and V within them.
bool ConvertPacked422(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown,
                      int y0, int u, int y1, int v) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // An odd width still occupies a whole last pair: width 5 gives 6 / 2 * 4 = 12 bytes.
    const int64_t rowBytes = int64_t(w + 1) / 2 * 4;
    // Counts complete rows only, so a partial last row is not read. The lower bound of 1 avoids
    // dividing by zero when the width is 0.
    const int32_t rows =
        static_cast<int32_t>(std::min<int64_t>(h, size / std::max<int64_t>(rowBytes, 1)));
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = data + rowBytes * r;
        TRGB* d = Row(bitmap, r, topDown);
        for (int32_t x = 0; x < w; x += 2, s += 4) {
            YUVToRGBTriple(s[y0], s[u], s[v], d[x]);
            // With an odd width the last pair has no second pixel to show, and writing it would
            // run past the row.
            if (x + 1 < w)
                YUVToRGBTriple(s[y1], s[u], s[v], d[x + 1]);
        }
    }
    return rows == h;
}

// Groups of `pixels` pixels in `bytes` bytes: for each pixel of a group the offsets of its Y,
// U and V samples within the group.
struct TGroupLayout {
    int32_t pixels;
    int32_t bytes;
    // Only the first `pixels` entries are used, so a group can hold at most 8 pixels.
    uint8_t y[8], u[8], v[8];
};

bool ConvertPackedGroups(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown,
                         const TGroupLayout& layout) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // Rounds the width up to whole groups: 10 pixels in groups of 8 pixels and 12 bytes take 17 /
    // 8 * 12 = 24 bytes. The inner loop stops at the width, so the spare pixels of the last group
    // are skipped.
    const int64_t rowBytes = (int64_t(w) + layout.pixels - 1) / layout.pixels * layout.bytes;
    const int32_t rows =
        static_cast<int32_t>(std::min<int64_t>(h, size / std::max<int64_t>(rowBytes, 1)));
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = data + rowBytes * r;
        TRGB* d = Row(bitmap, r, topDown);
        for (int32_t x = 0; x < w; x += layout.pixels, s += layout.bytes)
            for (int32_t k = 0; k < layout.pixels && x + k < w; ++k)
                YUVToRGBTriple(s[layout.y[k]], s[layout.u[k]], s[layout.v[k]], d[x + k]);
    }
    return rows == h;
}

// Planar: the Y plane, then two chroma planes of (w div sub) x (h div sub), V first or U first;
// each chroma sample serves sub x sub pixels.
bool ConvertPlanar(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown,
                   int32_t sub, bool vFirst) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int64_t cw = w / sub, ch = h / sub;
    const int64_t ySize = int64_t(w) * h, cSize = cw * ch;
    // All or nothing, unlike the packed converters: the chroma follows the whole luma plane, so a
    // short frame lacks colour even for its first rows. A 4 x 4 frame with sub 2 needs 16 + 2 * 4
    // = 24 bytes.
    if (size < ySize + 2 * cSize)
        return false;
    const uint8_t* first = data + ySize;
    const uint8_t* u = vFirst ? first + cSize : first;
    const uint8_t* v = vFirst ? first : first + cSize;
    // A side shorter than sub has no chroma sample; cr or cx is then -1 and must not be used as an
    // index, so the neutral 128 stands in.
    const bool chroma = cw > 0 && ch > 0;
    for (int32_t r = 0; r < h; ++r) {
        TRGB* d = Row(bitmap, r, topDown);
        const uint8_t* ys = data + int64_t(w) * r;
        // Rows and columns past the last whole block share the chroma before them.
        const int64_t cr = std::min<int64_t>(r / sub, ch - 1);
        for (int32_t x = 0; x < w; ++x) {
            // With width 5 and sub 2 there are two chroma columns; pixel 4 would ask for column 2
            // and is held at column 1.
            const int64_t cx = std::min<int64_t>(x / sub, cw - 1);
            YUVToRGBTriple(ys[x], chroma ? u[cr * cw + cx] : 128, chroma ? v[cr * cw + cx] : 128,
                           d[x]);
        }
    }
    return true;
}

} // namespace

// Takes 16 as black and 128 as no colour: y 16 gives 0, and y 235 gives 1.164 * 219 = 254.9,
// rounded to 255. Samples outside the video range may overshoot; RoundToByte brings them back to a
// byte.
void YUVToRGBTriple(int32_t y, int32_t u, int32_t v, TRGB& out) {
    const double l = 1.164 * (y - 16);
    out.b = RoundToByte(l + 2.018 * (u - 128));
    out.g = RoundToByte(l - 0.813 * (v - 128) - 0.391 * (u - 128));
    out.r = RoundToByte(l + 1.596 * (v - 128));
}

bool ConvertYUY2Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPacked422(data, size, bitmap, topDown, 0, 1, 2, 3);
}

// Same walk as YUY2 with chroma and luma bytes swapped: U Y0 V Y1.
bool ConvertUYVYFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPacked422(data, size, bitmap, topDown, 1, 0, 3, 2);
}

bool ConvertYVYUFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPacked422(data, size, bitmap, topDown, 0, 3, 2, 1);
}

// Three bytes per pixel in the order U, Y, V, so no chroma is shared and any width is a whole
// number of groups.
bool ConvertIYU2Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int64_t rowBytes = int64_t(w) * 3;
    const int32_t rows =
        static_cast<int32_t>(std::min<int64_t>(h, size / std::max<int64_t>(rowBytes, 1)));
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = data + rowBytes * r;
        TRGB* d = Row(bitmap, r, topDown);
        for (int32_t x = 0; x < w; ++x, s += 3)
            YUVToRGBTriple(s[1], s[0], s[2], d[x]);
    }
    return rows == h;
}

bool ConvertI420Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPlanar(data, size, bitmap, topDown, 2, false);
}

bool ConvertYV12Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPlanar(data, size, bitmap, topDown, 2, true);
}

bool ConvertYVU9Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    return ConvertPlanar(data, size, bitmap, topDown, 4, true);
}

bool ConvertIYU1Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    static constexpr TGroupLayout kLayout{4, 6, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}};
    return ConvertPackedGroups(data, size, bitmap, topDown, kLayout);
}

// Pixels 0 to 3 share the chroma at offsets 0 and 2, pixels 4 to 7 that at 4 and 6. Luma
// alternates with chroma in the first eight bytes and is contiguous in the last four.
bool ConvertY41PFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    static constexpr TGroupLayout kLayout{
        8, 12, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}};
    return ConvertPackedGroups(data, size, bitmap, topDown, kLayout);
}

bool ConvertY211Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    static constexpr TGroupLayout kLayout{4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}};
    return ConvertPackedGroups(data, size, bitmap, topDown, kLayout);
}

bool ConvertCLJRFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int64_t rowBytes = (int64_t(w) + 3) / 4 * 4;
    const int32_t rows =
        static_cast<int32_t>(std::min<int64_t>(h, size / std::max<int64_t>(rowBytes, 1)));
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = data + rowBytes * r;
        TRGB* d = Row(bitmap, r, topDown);
        for (int32_t x = 0; x < w; x += 4, s += 4) {
            const uint32_t word = LE32(s);
            // Chroma by a plain shift so that 32 stays the grey point 128; luma by repeating its
            // top bits so that 31 reaches 255.
            const int32_t v = int32_t(word & 0x3F) << 2;
            const int32_t u = int32_t(word >> 6 & 0x3F) << 2;
            for (int32_t k = 0; k < 4 && x + k < w; ++k) {
                // Pixel k takes five bits from bit 12 + 5k, so the fourth ends exactly at bit 31.
                const int32_t y5 = int32_t(word >> (12 + 5 * k) & 0x1F);
                YUVToRGBTriple(y5 << 3 | y5 >> 2, u, v, d[x + k]);
            }
        }
    }
    return rows == h;
}

namespace {

// A drawing's sample of `bits` bits over the whole 8-bit scale, rounded.
uint8_t Widened(uint32_t sample, int bits) {
    // An empty mask has no bits; returning here avoids dividing by a top of 0.
    if (bits <= 0)
        return 0;
    const uint32_t top = (uint32_t{1} << std::min(bits, 16)) - 1;
    // Scales with rounding: for 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132 and 31 becomes 255.
    // The sample is capped at top because a mask with gaps can give more than its bit count
    // allows; the cap of 16 bits keeps the product within 32 bits.
    return uint8_t((std::min(sample, top) * 255 + top / 2) / top);
}

// Both readings of a DIB; `drawn` is the drawing's (see DrawDIBToDibbitmap).
int32_t DecodeDib(const uint8_t* dib, int64_t size, TIEBaseBitmap& bitmap, const uint8_t* pixels,
                  int64_t pixelsSize, bool drawn) {
    if (dib == nullptr || size < 40)
        return 0;
    const int64_t headerSize = LE32(dib);
    // Read as signed 32-bit values, so a negative width is refused below and a negative height can
    // mark top-down rows. Widening to 64 bits lets the height be negated even at the lowest 32-bit
    // value.
    const int64_t width = static_cast<int32_t>(LE32(dib + 4));
    const int64_t signedHeight = static_cast<int32_t>(LE32(dib + 8));
    const int32_t bitCount = LE16(dib + 14);
    const uint32_t compression = LE32(dib + 16);
    const int64_t coloursUsed = LE32(dib + 32);
    const int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    int64_t bytes = 0;
    // The size is reckoned at three bytes per pixel whatever the bit count. These checks precede
    // Allocate, so a refused header leaves the bitmap untouched.
    if (headerSize < 40 || headerSize > size || width <= 0 || height <= 0 ||
        width > limits::kMaxSide || height > limits::kMaxSide ||
        !limits::Mul(width * 3, height, bytes) || bytes > limits::MaxAllocation.load())
        return 0;
    const int32_t w = int32_t(width), h = int32_t(height);
    // A YUV code makes a colour frame whatever bit count the header claims.
    const bool fourCC = compression > 3;
    if (!bitmap.Allocate(w, h, bitCount == 1 && !fourCC ? ie1g : ie24RGB))
        return 0;
    // Blacked first because later steps may leave rows unwritten: short data, a code without a
    // converter, or a bit count or compression that is not decoded.
    for (int32_t y = 0; y < h; ++y)
        std::memset(bitmap.Scanline(y), 0, size_t(bitmap.RowLen()));

    // A count of 0 means the full table for up to 8 bits, for example 256 entries for 8 bits.
    int64_t tableEntries = coloursUsed;
    if (tableEntries == 0 && !fourCC && bitCount <= 8)
        tableEntries = int64_t{1} << bitCount;
    if (fourCC)
        tableEntries = 0;
    const int64_t tableAt = headerSize;
    // Entries that really lie inside the block, which bounds the lookups in colour(). The pixel
    // position below uses the claimed count instead, since that is where the header puts the
    // pixels: 40 + 256 * 4 = 1064 for a plain 8-bit DIB.
    const int64_t tableAvailable = std::clamp<int64_t>((size - tableAt) / 4, 0, tableEntries);
    int64_t pixelAt = tableAt + std::min<int64_t>(tableEntries, 1 << 16) * 4;
    // Three 32-bit masks follow a 40-byte header, so its pixels start at 52.
    if (compression == 3)
        pixelAt = headerSize + (headerSize == 40 ? 12 : 0);
    // A position past the end is held at the end with a data size of 0, so no row is read.
    // Separate pixels replace this data only; the colour table and masks still come from the DIB.
    const uint8_t* data = pixels ? pixels : dib + std::min(pixelAt, size);
    const int64_t dataSize = pixels ? pixelsSize : std::max<int64_t>(size - pixelAt, 0);

    if (fourCC) {
        // A positive height stores the top row first, except in the two codes that do it the
        // other way round.
        const bool reversed = compression == FourCC("Y41P") || compression == FourCC("cyuv");
        // A YUY2 frame of height 480 is thus filled from the top and one of -480 from the bottom;
        // Y41P and cyuv are the other way round.
        const bool topDown = (signedHeight > 0) != reversed;
        switch (compression) {
        case FourCC("I420"):
        case FourCC("IYUV"):
            ConvertI420Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("YV12"):
            ConvertYV12Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("YUY2"):
        case FourCC("YUNV"):
            ConvertYUY2Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("UYVY"):
        case FourCC("UYNV"):
        case FourCC("cyuv"):
            ConvertUYVYFrame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("YVYU"):
            ConvertYVYUFrame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("IYU2"):
            ConvertIYU2Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("YVU9"):
            ConvertYVU9Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("IYU1"):
            ConvertIYU1Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("Y41P"):
            ConvertY41PFrame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("Y211"):
            ConvertY211Frame(data, dataSize, bitmap, topDown);
            break;
        case FourCC("CLJR"):
            ConvertCLJRFrame(data, dataSize, bitmap, topDown);
            break;
        default:
            break;
        }
        return bitCount;
    }

    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, stored in 16 bytes. A bit
    // count of 0 gives 0 and leaves before the division below.
    const int64_t rowBytes = (int64_t(bitCount) * w + 31) / 32 * 4;
    if (rowBytes <= 0)
        return bitCount;
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(h, dataSize / rowBytes));
    const auto colour = [&](int64_t index) {
        TRGB c;
        if (index < tableAvailable) {
            const uint8_t* e = dib + tableAt + index * 4;
            c.b = e[0], c.g = e[1], c.r = e[2];
        }
        return c;
    };
    // The 5-5-5 layout, used for 16 bits unless compression 3 supplies other masks.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    // The masks follow a 40-byte header; the longer headers hold them at the same place.
    if (compression == 3 && size >= 52)
        for (int i = 0; i < 3; ++i)
            masks[i] = LE32(dib + 40 + 4 * i);
    const int rBits = std::popcount(masks[0]), gBits = std::popcount(masks[1]),
              bBits = std::popcount(masks[2]);
    // A drawing shows each 1-bit colour as the nearer of black and white: bits are kept, turned
    // over, or all set or cleared.
    uint8_t oneBitXor = 0, oneBitAnd = 0xFF, oneBitOr = 0;
    if (drawn && bitCount == 1) {
        const auto white = [&](int64_t index) {
            const TRGB c = colour(index);
            // Half of the largest sum, 765, is 382.5, so 383 and above count as white.
            return int32_t(c.r) + c.g + c.b > 382;
        };
        const bool w0 = white(0), w1 = white(1);
        // Equal colours make the picture uniform: AND clears the bits and OR sets them if both are
        // white. If only colour 0 is white, XOR turns the bits over; otherwise they already fit.
        if (w0 == w1) {
            oneBitAnd = 0;
            oneBitOr = w0 ? 0xFF : 0;
        } else if (w0) {
            oneBitXor = 0xFF;
        }
    }
    // A negative count shifts left. Limiting it to 31 keeps the shift defined.
    const auto shifted = [](uint32_t v, int right) {
        return uint8_t((right >= 0 ? v >> std::min(right, 31) : v << std::min(-right, 31)) & 0xFF);
    };
    // Rows are stored bottom-up unless the height is negative.
    const bool topDown = signedHeight < 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = data + rowBytes * r;
        const int32_t y = topDown ? r : h - 1 - r;
        uint8_t* out = bitmap.Scanline(y);
        TRGB* d = reinterpret_cast<TRGB*>(out);
        switch (bitCount) {
        case 1: {
            // The shorter of both row lengths, so neither the source row nor the scanline is
            // overrun.
            const size_t n = size_t(std::min<int64_t>(rowBytes, bitmap.RowLen()));
            std::memcpy(out, s, n);
            if (oneBitXor != 0 || oneBitAnd != 0xFF)
                for (size_t i = 0; i < n; ++i)
                    out[i] = uint8_t(((out[i] ^ oneBitXor) & oneBitAnd) | oneBitOr);
            break;
        }
        case 4:
            // The high four bits hold the left pixel of each pair.
            for (int32_t x = 0; x < w; ++x)
                d[x] = colour(x % 2 == 0 ? s[x / 2] >> 4 : s[x / 2] & 15);
            break;
        case 8:
            for (int32_t x = 0; x < w; ++x)
                d[x] = colour(s[x]);
            break;
        case 16:
            if (compression != 0 && compression != 3)
                break;
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = LE16(s + 2 * x);
                if (drawn) {
                    // Brings the masked sample down to bit 0: 0xF800 shifts by 11. The added top
                    // bit makes an empty mask shift by 31 instead of an undefined 32.
                    d[x].r =
                        Widened((v & masks[0]) >> std::countr_zero(masks[0] | 1u << 31), rBits);
                    d[x].g =
                        Widened((v & masks[1]) >> std::countr_zero(masks[1] | 1u << 31), gBits);
                    d[x].b =
                        Widened((v & masks[2]) >> std::countr_zero(masks[2] | 1u << 31), bBits);
                    continue;
                }
                // The shifts follow from the mask widths, counting on red, green and blue lying
                // next to each other with blue lowest. For 5-5-5 they are 7 right, 2 right and 3
                // left, so a full sample becomes 248, not 255.
                d[x].r = shifted(v & masks[0], rBits + gBits + bBits - 8);
                d[x].g = shifted(v & masks[1], gBits + bBits - 8);
                d[x].b = shifted(v & masks[2] & 0xFF, -(8 - bBits));
            }
            break;
        case 24:
            if (compression == 0)
                std::memcpy(out, s, size_t(w) * 3);
            break;
        case 32:
            if (compression != 0 && compression != 3)
                break;
            // The fourth byte of each pixel is dropped.
            for (int32_t x = 0; x < w; ++x)
                d[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
            break;
        default:
            break;
        }
    }
    return bitCount;
}

} // namespace

int32_t DIBToIEBitmap(const uint8_t* dib, int64_t size, TIEBitmap& bitmap, const uint8_t* pixels,
                      int64_t pixelsSize) {
    return DecodeDib(dib, size, bitmap, pixels, pixelsSize, false);
}

int32_t DrawDIBToDibbitmap(const uint8_t* dib, int64_t size, TIEDibbitmap& bitmap,
                           const uint8_t* pixels, int64_t pixelsSize) {
    return DecodeDib(dib, size, bitmap, pixels, pixelsSize, true);
}

} // namespace orbipix
