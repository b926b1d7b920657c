/*
 * Checks the integer, colour, bit-run and row conversion helpers against values worked out by
 * hand. The shifted bit copy is run on random buffers instead and compared with a slow reference
 * that handles one bit at a time. Row conversions between bit depths go through one table of
 * cases, with an indexer that makes the chosen pixel visible in the result. Bits and nibbles are
 * packed from the high end of each byte, except in the reversed copy, and colour triples are
 * stored blue, green, red.
 */
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

TEST(IntegerHelpers, RoundAndClampAsTheirNamesSay) {
    EXPECT_EQ(RoundDownToMultiple(17, 8), 16);
    EXPECT_EQ(RoundUpToMultiple(17, 8), 24);
    EXPECT_EQ(RoundDownToMultiple(16, 8), 16);
    EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
    // A multiple of 0 gives the value back unchanged instead of dividing by zero.
    EXPECT_EQ(RoundUpToMultiple(17, 0), 17);
    EXPECT_EQ(CeilInteger(2.0), 2);
    EXPECT_EQ(CeilInteger(2.1), 3);
    EXPECT_EQ(CeilInteger(-2.1), -2);
    EXPECT_EQ(FloorInteger(-2.1), -3);
    EXPECT_EQ(FloorInteger(2.9), 2);
    EXPECT_EQ(TruncToInt64(-3.9), -3);
    // Values beyond the 64-bit range saturate and NaN becomes 0; a plain C++ cast of either would
    // be undefined behaviour.
    EXPECT_EQ(TruncToInt64(1e300), INT64_MAX);
    EXPECT_EQ(TruncToInt64(std::nan("")), 0);
    EXPECT_EQ(ClampInteger(5, 0, 3), 3);
    EXPECT_EQ(ClampToByte(-4), 0);
    EXPECT_EQ(ClampToByte(300), 255);
    EXPECT_EQ(MulDiv255(255, 255), 255);
    EXPECT_EQ(MulDiv255(128, 255), 128);
    EXPECT_EQ(MulDiv255(0, 200), 0);
}

TEST(ColourHelpers, ConvertBetweenTriplesAndColours) {
    const TRGB p = ColorToRGBTriple(0x00332211); // red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(p, (TRGB{0x33, 0x22, 0x11}));
    EXPECT_EQ(RGBTripleToColor(p), 0x00332211u);
    // The high bit marks a system colour number, here 5 and 0x12, which is looked up rather than
    // read as blue, green and red bytes.
    EXPECT_EQ(IEColorToRGB(0x80000005), 0x00FFFFFFu) << "window background";
    EXPECT_EQ(IEColorToRGB(0x80000012), 0u) << "button text";
    // Entries 1 and 2 both differ from {95, 105, 100} by 5, 5 and 0, so a later entry has to be
    // strictly closer to replace an earlier one.
    const TRGB palette[] = {{0, 0, 0}, {100, 100, 100}, {90, 110, 100}, {255, 255, 255}};
    EXPECT_EQ(NearestPaletteIndex(palette, 4, TRGB{95, 105, 100}), 1) << "first of equals wins";
    // An empty palette also answers 0, so the result alone does not prove that an entry exists.
    EXPECT_EQ(NearestPaletteIndex(palette, 0, TRGB{95, 105, 100}), 0);
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[6];
    CopyBGRToRGB(out, row, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    SwapRedBlue(row, 2);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

// Reference: bit by bit, through a copy of the source.
void CopyBitsSlowly(uint8_t* dst, const uint8_t* src, int64_t dstOffset, int64_t count,
                    int64_t srcOffset, bool reversed) {
    std::vector<bool> bits;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t k = srcOffset + i;
        bits.push_back((src[k >> 3] >> (reversed ? k & 7 : 7 - (k & 7)) & 1) != 0);
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t k = dstOffset + i;
        // For k = 10 the byte is 1 and k & 7 is 2: the mask is 0x20 in normal order and 0x04 in
        // reversed order.
        const uint8_t mask = uint8_t(1 << (reversed ? k & 7 : 7 - (k & 7)));
        dst[k >> 3] = uint8_t(bits[size_t(i)] ? dst[k >> 3] | mask : dst[k >> 3] & ~mask);
    }
}

TEST(CopyBitRun, MatchesABitByBitCopyForAnyOffsets) {
    // The fixed seed repeats the same trials on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (bool reversed : {false, true}) {
        for (int trial = 0; trial < 2000; ++trial) {
            std::vector<uint8_t> src(12), dst(12);
            for (auto& b : src)
                b = uint8_t(random());
            for (auto& b : dst)
                b = uint8_t(random());
            const int64_t srcOffset = random() % 40;
            const int64_t dstOffset = random() % 40;
            // Both buffers hold 96 bits. With the largest offset, 39, count is at most 1 + 55 =
            // 56, so the run ends by bit 95 and stays inside them.
            const int64_t count = 1 + random() % (96 - std::max(srcOffset, dstOffset) - 1);
            std::vector<uint8_t> expected = dst;
            CopyBitsSlowly(expected.data(), src.data(), dstOffset, count, srcOffset, reversed);
            // Source bytes from the one holding the first bit to the end of the buffer: offset 39
            // starts in byte 4, which leaves 8.
            const int64_t available = 12 - srcOffset / 8;
            if (reversed)
                CopyBitRunReversed(dst.data(), src.data(), dstOffset, available, count, srcOffset);
            else
                CopyBitRun(dst.data(), src.data(), dstOffset, available, count, srcOffset);
            // Whole buffers are compared, so a bit changed outside the run fails as well.
            ASSERT_EQ(dst, expected) << "from " << srcOffset << " to " << dstOffset << ", " << count
                                     << " bits" << (reversed ? ", reversed" : "");
        }
    }
    uint8_t byte = 0xFF;
    const uint8_t zero = 0;
    // Bits 2 to 4 from the left have the masks 0x20, 0x10 and 0x08, together 0x38, and 0xFF
    // without 0x38 is 0xC7.
    CopyBitRun(&byte, &zero, 2, 1, 3, 0);
    EXPECT_EQ(byte, 0xC7) << "three bits in the middle; the five others kept";
    CopyBitRun(&byte, &zero, 0, 1, 0, 0);
    CopyBitRun(&byte, &zero, -1, 1, 3, 0);
    EXPECT_EQ(byte, 0xC7) << "nothing for no bits or a negative offset";
}

TEST(BitRows, ExpandToWhiteAndBlackPixels) {
    // Eleven pixels need a second, partly used byte per row. 0xA0 sets pixels 0 and 2, and 0x20 in
    // byte 1 sets pixel 8 + 2 = 10.
    TIEBitmap bw(11, 2, ie1g);
    bw.Scanline(0)[0] = 0xA0;
    bw.Scanline(0)[1] = 0x20; // pixel 10
    bw.Scanline(1)[0] = 0xFF;
    TIEBitmap rgb;
    std::vector<int32_t> reports;
    TIOProgressRecord progress;
    progress.fOnProgress = [&reports](void*, int32_t per) { reports.push_back(per); };
    ExpandBWBitmapTo24(bw, rgb, progress);
    ASSERT_EQ(rgb.PixelFormat(), ie24RGB);
    EXPECT_EQ(rgb.GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.GetPixelRGB(1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(rgb.GetPixelRGB(2, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.GetPixelRGB(10, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.GetPixelRGB(9, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(rgb.GetPixelRGB(7, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(reports, (std::vector<int32_t>{40, 80})); // trunc(100 / 2.5 * row)

    // Inverts in place, so it has to come after the checks that depend on the original bits.
    InvertBitmapBits(bw);
    EXPECT_EQ(bw.Scanline(1)[0], 0x00);
    EXPECT_EQ(bw.Scanline(0)[0], 0x5F);
}

// Maps a colour to its red byte, to see which pixel went where.
struct RedIndexer {
    int RGBToIndex(const TRGB& c) const { return c.r; }
};

TEST(ConvertRowBitDepth, ConvertsRowsBetweenDepths) {
    const TRGB palette[16] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const RedIndexer indexer;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int32_t srcBits;
        Bytes src;
        int64_t count;
        int32_t dstBits;
        int64_t returned;
        Bytes dst; // what the first bytes of a destination of `fill` bytes become
        // The depths that OR their pixels into the destination need it zeroed first; those cases
        // set 0 here.
        uint8_t fill = 0xEE;
    };
    // The returned value is the byte length of the destination row, rounded up: 3 pixels at 4 bits
    // are 12 bits, so 2 bytes. In "1 to 4 ORs", 0x60 starts with bits 0, 1, 1, which become the
    // nibbles of 0x01 and 0x10. A pair of depths without a rule still returns the length but
    // writes nothing, while a 16-bit destination returns 0. An index past the palette gives black.
    const Case cases[] = {
        {"8 to 1", 8, {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, 10, 1, 2, {0xB0, 0xC0}},
        {"1 to 8", 1, {0xA0}, 3, 8, 3, {1, 0, 1}},
        {"1 to 4 ORs", 1, {0x60}, 3, 4, 2, {0x01, 0x10}, 0},
        {"1 to 24", 1, {0x40}, 2, 24, 6, {1, 2, 3, 4, 5, 6}},
        {"4 to 8", 4, {0x3A}, 2, 8, 2, {3, 10}},
        {"4 to 24", 4, {0x21}, 2, 24, 6, {7, 8, 9, 4, 5, 6}},
        {"8 to 24, index beyond the palette", 8, {3, 200}, 2, 24, 6, {10, 11, 12, 0, 0, 0}},
        {"24 to 8", 24, {0, 0, 9, 0, 0, 4}, 2, 8, 2, {9, 4}},
        {"24 to 4", 24, {0, 0, 9, 0, 0, 4}, 2, 4, 1, {0x94}, 0},
        {"32 to 24", 32, {1, 2, 3, 99, 4, 5, 6, 99}, 2, 24, 6, {1, 2, 3, 4, 5, 6}},
        {"8 to 8", 8, {5, 6}, 2, 8, 2, {5, 6}},
        {"4 to 1 has no rule", 4, {0xFF}, 2, 1, 1, {0xEE}},
        {"to 16 bits", 8, {1}, 1, 16, 0, {0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes dst(16, c.fill);
        EXPECT_EQ(ConvertRowBitDepth(c.src.data(), dst.data(), c.srcBits, &indexer, 4, palette,
                                     c.count, c.dstBits),
                  c.returned);
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + int64_t(c.dst.size())), c.dst);
    }
}

TEST(VclBitmapHelpers, CopyAndExpandQImages) {
    QImage mono(10, 2, QImage::Format_Mono);
    mono.fill(0);
    mono.scanLine(1)[1] = 0x40; // pixel 9 of row 1
    QImage rgb;
    TIOProgressRecord progress;
    ExpandBWTBitmapTo24(mono, rgb, progress);
    // This format stores blue first, the same byte order as TRGB.
    ASSERT_EQ(rgb.format(), QImage::Format_BGR888);
    EXPECT_EQ(rgb.pixel(9, 1), qRgb(255, 255, 255));
    EXPECT_EQ(rgb.pixel(8, 1), qRgb(0, 0, 0));

    QImage copy;
    CopyVclBitmap(mono, copy);
    EXPECT_EQ(copy, mono);
    copy.scanLine(0)[0] = 0xFF;
    EXPECT_EQ(mono.scanLine(0)[0], 0) << "a copy, not a shared image";
    // A null source still yields a valid 1 x 1 image, which replaces the 10 x 2 one already in
    // copy.
    CopyVclBitmap(QImage(), copy);
    EXPECT_EQ(copy.size(), QSize(1, 1));
}

} // namespace
} // namespace orbipix
