/*
 * Copies runs of bits between rows at arbitrary bit offsets, expands 1-bit pixels to 24 bits, and
 * turns doubles and system colours into plain integers. The bit copies work on private copies of
 * the rows: the least-significant-first variant mirrors its rows and hands them to the
 * most-significant-first one, so the edge masking exists once. Row and bitmap expansion read one
 * lookup table, built on first use. Ceiling and floor start from a shared saturating truncation
 * and correct it by one.
 */
#include "imaging/container/iehelpers.h"

#include <array>
#include <limits>
#include <vector>

#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

int32_t ClampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The system colours (top bit set, index in the low byte) as a desktop of the program's
// platform shows them by default, as red + 256 green + 65536 blue.
constexpr TColor Rgb(uint32_t hex) {
    return ((hex >> 16) & 0xFF) | (hex & 0xFF00) | ((hex & 0xFF) << 16);
}
constexpr std::array<TColor, 31> kSystemColors = {
    Rgb(0xC8C8C8), Rgb(0x000000), Rgb(0x99B4D1), Rgb(0xBFCDDB), Rgb(0xF0F0F0), Rgb(0xFFFFFF),
    Rgb(0x646464), Rgb(0x000000), Rgb(0x000000), Rgb(0x000000), Rgb(0xB4B4B4), Rgb(0xF4F7FC),
    Rgb(0xABABAB), Rgb(0x0078D7), Rgb(0xFFFFFF), Rgb(0xF0F0F0), Rgb(0xA0A0A0), Rgb(0x6D6D6D),
    Rgb(0x000000), Rgb(0x000000), Rgb(0xFFFFFF), Rgb(0x696969), Rgb(0xE3E3E3), Rgb(0x000000),
    Rgb(0xFFFFE1), Rgb(0x000000), Rgb(0x0066CC), Rgb(0xB9D1EA), Rgb(0xD7E4F2), Rgb(0x3399FF),
    Rgb(0xF0F0F0)};

// Entry b holds eight 3-byte pixels, the leftmost taken from bit 7: 0xA0 gives white, black, white
// and then five black pixels.
struct BitExpansionTable {
    uint8_t entries[256][24];
    BitExpansionTable() {
        for (int b = 0; b < 256; ++b)
            for (int bit = 0; bit < 8; ++bit)
                std::memset(entries[b] + bit * 3, (b & (0x80 >> bit)) != 0 ? 255 : 0, 3);
    }
};

// The table is built on the first call; the language makes that initialisation thread-safe.
const BitExpansionTable& BitTable() {
    static const BitExpansionTable table;
    return table;
}

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

int64_t TruncToInt64(double x) {
    if (std::isnan(x))
        return 0;
    // The literal rounds to 2^63, one past the largest int64_t, hence >= here; casting such a
    // value would be undefined.
    if (x >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

// Truncation already rounds negative values up, so only a positive remainder adds one: 2.1 gives
// 3, -2.5 gives -2. The sum is made in 64 bits and then clamped, so 2147483647.5 gives 2147483647.
int32_t CeilInteger(double x) {
    const int64_t t = TruncToInt64(x);
    return ClampToInt32(x - double(t) > 0 ? t + 1 : t);
}

// The mirror case: a negative remainder subtracts one, so -2.5 gives -3 and 2.9 gives 2.
int32_t FloorInteger(double x) {
    const int64_t t = TruncToInt64(x);
    return ClampToInt32(x - double(t) < 0 ? t - 1 : t);
}

TColor IEColorToRGB(TColor color) {
    if ((color & 0x80000000u) == 0)
        return color;
    // Bits 8 to 30 are ignored. 0x8000000D picks entry 13, written 0x0078D7 and returned as
    // 0xD77800; an index above 30 gives 0, black.
    const uint32_t index = color & 0xFF;
    return index < kSystemColors.size() ? kSystemColors[index] : 0;
}

void CopyBitRun(uint8_t* dst, const uint8_t* src, int64_t dstOffset, int64_t srcBytes,
                int64_t count, int64_t srcOffset) {
    if (count < 1 || dstOffset < 0 || srcOffset < 0)
        return;
    // The run, shifted so that its first bit is bit 7 of aligned[0]; bits past the source's
    // available bytes read as 0. Going through a copy makes overlapping rows safe.
    const int srcShift = int(srcOffset & 7);
    const int64_t srcNeed = (srcShift + count + 7) >> 3;
    // The spare zero byte is what the shift below reads as source[i + 1] at the last byte.
    std::vector<uint8_t> source(size_t(srcNeed + 1), 0);
    std::memcpy(source.data(), src + (srcOffset >> 3),
                size_t(std::clamp<int64_t>(srcBytes, 0, srcNeed)));
    const int dstShift = int(dstOffset & 7);
    const int64_t dstBytes = (dstShift + count + 7) >> 3;
    // The source run can span one byte more than the destination run: 2 bits at shift 7 touch two
    // bytes but fit into one at shift 0. The spare byte takes that extra write.
    std::vector<uint8_t> aligned(size_t(dstBytes + 1), 0);
    for (int64_t i = 0; i < srcNeed; ++i)
        aligned[size_t(i)] =
            srcShift == 0
                ? source[size_t(i)]
                : uint8_t(source[size_t(i)] << srcShift | source[size_t(i + 1)] >> (8 - srcShift));
    uint8_t* out = dst + (dstOffset >> 3);
    // Set mask bits mark destination bits to keep. For 8 bits at offset 3, two bytes are written:
    // keepFirst is 0xE0 (the 3 bits before the run) and keepLast is 0x1F (the 5 bits after it).
    const uint8_t keepFirst = uint8_t(0xFF00 >> dstShift);
    const int endBits = int((dstShift + count) & 7);
    const uint8_t keepLast = endBits == 0 ? 0 : uint8_t(0xFF >> endBits);
    for (int64_t j = 0; j < dstBytes; ++j) {
        uint8_t value = aligned[size_t(j)];
        if (dstShift != 0)
            value = uint8_t((j > 0 ? aligned[size_t(j - 1)] << (8 - dstShift) : 0) |
                            aligned[size_t(j)] >> dstShift);
        // A run inside a single byte is both first and last, so the two masks combine and the bits
        // on either side survive.
        uint8_t keep = 0;
        if (j == 0)
            keep |= keepFirst;
        if (j == dstBytes - 1)
            keep |= keepLast;
        out[j] = uint8_t((out[j] & keep) | (value & ~keep));
    }
}

void CopyBitRunReversed(uint8_t* dst, const uint8_t* src, int64_t dstOffset, int64_t srcBytes,
                        int64_t count, int64_t srcOffset) {
    if (count < 1 || dstOffset < 0 || srcOffset < 0)
        return;
    // Mirror both rows into most-significant-first order, copy, mirror the result back.
    const int64_t srcNeed = std::clamp<int64_t>(srcBytes, 0, ((srcOffset & 7) + count + 7) >> 3);
    std::vector<uint8_t> source(static_cast<size_t>(srcNeed));
    for (int64_t i = 0; i < srcNeed; ++i)
        source[size_t(i)] = ReverseBits(src[(srcOffset >> 3) + i]);
    const int64_t dstBytes = ((dstOffset & 7) + count + 7) >> 3;
    uint8_t* out = dst + (dstOffset >> 3);
    std::vector<uint8_t> target(static_cast<size_t>(dstBytes));
    // The target starts as the mirrored destination, not as zeros, because CopyBitRun keeps the
    // bits around the run and the whole bytes are written back.
    for (int64_t i = 0; i < dstBytes; ++i)
        target[size_t(i)] = ReverseBits(out[i]);
    CopyBitRun(target.data(), source.data(), dstOffset & 7, srcNeed, count, srcOffset & 7);
    for (int64_t i = 0; i < dstBytes; ++i)
        out[i] = ReverseBits(target[size_t(i)]);
}

void CopyBGRToRGB(uint8_t* dst, const uint8_t* src, int64_t n) {
    for (int64_t i = 0; i < n; ++i, dst += 3, src += 3) {
        // Blue is saved before the first write, so dst may equal src.
        const uint8_t b = src[0];
        dst[1] = src[1];
        dst[0] = src[2];
        dst[2] = b;
    }
}

void SwapRedBlue(uint8_t* pixels, int64_t n) {
    for (int64_t i = 0; i < n; ++i, pixels += 3)
        std::swap(pixels[0], pixels[2]);
}

void InvertBytes(uint8_t* buffer, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        buffer[i] = uint8_t(~buffer[i]);
}

void InvertBitmapBits(TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie1g)
        return;
    // Whole rows of RowLen bytes are inverted, including any padding bits beyond the width.
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        InvertBytes(bitmap.Scanline(y), bitmap.RowLen());
}

const uint8_t* IEBitExpansionEntry(uint8_t bits) {
    return BitTable().entries[bits];
}

void ExpandBitRowTo24(const uint8_t* bitRow, uint8_t* row24, int64_t n) {
    const BitExpansionTable& table = BitTable();
    const int64_t whole = n / 8;
    for (int64_t i = 0; i < whole; ++i)
        std::memcpy(row24 + i * 24, table.entries[bitRow[i]], 24);
    // The partial byte is read only when there is one; for a multiple of 8 it would lie past the
    // row. With n = 10, 24 bytes come from the first byte and 6 from the second.
    if (n % 8 != 0)
        std::memcpy(row24 + whole * 24, table.entries[bitRow[whole]], size_t(n % 8) * 3);
}

void ExpandBWBitmapTo24(TIEBitmap& source, TIEBitmap& target, TIOProgressRecord& progress) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    if (!target.Allocate(width, height, ie24RGB))
        return;
    // The added half avoids a division by zero for an empty image and keeps per1 * height below
    // 100.
    progress.per1 = 100.0 / (height + 0.5);
    std::vector<uint8_t> bits(size_t(source.RowLen()));
    for (int32_t y = 0; y < height; ++y) {
        // Through a copy: in file storage each image keeps one row address at a time anyway,
        // and source and target may both live there.
        std::memcpy(bits.data(), source.Scanline(y), bits.size());
        ExpandBitRowTo24(bits.data(), target.Scanline(y), width);
        progress.ReportRow(y + 1);
    }
}

int32_t NearestPaletteIndex(const TRGB* palette, int32_t count, const TRGB& colour) {
    int32_t best = 0;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = std::abs(palette[i].r - colour.r) + std::abs(palette[i].g - colour.g) +
                          std::abs(palette[i].b - colour.b);
        // The strict comparison lets the first of equally near entries win.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace orbipix
