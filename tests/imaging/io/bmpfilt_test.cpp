/*
 * Checks the PNM, WBMP, CUR, ICO and BMP readers and writers on small files built in memory. Some
 * tests lay out the bytes by hand, often cut short or out of range, and read them; others write a
 * bitmap to a stream, set the position back to 0 and read it again. Readers and writers give no
 * result to test: failure shows in the abort flag that the progress record points to. Each read or
 * write therefore gets a fresh TRead, as nothing here clears the flag.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/bmpfilt.h"

namespace orbipix {
namespace {

// Holds all that one read or write needs. The progress record points at the abort flag of the same
// object; the atomic member rules out copying, so that pointer cannot end up aimed at another
// object's flag.
struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    TRead() { progress.Aborting = &abort; }
};

TMemoryStream Bytes(std::initializer_list<uint8_t> b) {
    return TMemoryStream(std::vector<uint8_t>(b));
}

TEST(Pnm, SixteenBitGreyReadsTwoBytesASample) {
    // Header "P5 2 1 65535", then the samples 0xFFFF and 0x8000, high byte first. Read low byte
    // first, the second would be 128 of 65535 and round to 0.
    std::vector<uint8_t> f = {'P', '5', ' ', '2',  ' ',  '1',  ' ',  '6', '5',
                              '5', '3', '5', '\n', 0xFF, 0xFF, 0x80, 0x00};
    TMemoryStream s(f);
    TRead r;
    ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
    ASSERT_FALSE(r.abort);
    // The cast below relies on this format: 16-bit grey arrives as 24-bit colour, while the
    // parameters keep the file's depth.
    ASSERT_EQ(r.bitmap.PixelFormat(), ie24RGB);
    const auto* p = reinterpret_cast<const TRGB*>(r.bitmap.Scanline(0));
    EXPECT_EQ(p[0].g, 255);
    EXPECT_EQ(p[1].g, 128); // 32768 of 65535, rounded
    EXPECT_EQ(r.params.BitsPerSample, 16);
}

TEST(Pnm, ShortPixelDataLeavesZeroNotHeapBytes) {
    // The header promises 4 x 4 x 3 = 48 bytes and only three follow. Rows 1 to 3 get no data at
    // all, so they must read as zero.
    TMemoryStream s = Bytes({'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n', 9, 9, 9});
    TRead r;
    ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
    ASSERT_EQ(r.bitmap.Width(), 4);
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 0; x < 12; ++x)
            EXPECT_EQ(r.bitmap.Scanline(y)[x], 0);
}

TEST(Pnm, BadMaximumValuesFail) {
    // Zero, one more than 16 bits can hold, and a word that is no number.
    for (const char* text : {"P5 1 1 0\n\x01", "P5 1 1 65536\n\x01\x01", "P2 1 1 x 1"}) {
        // The length comes from strlen, so a text in this list cannot contain a zero byte.
        TMemoryStream s(std::vector<uint8_t>(text, text + std::strlen(text)));
        TRead r;
        ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
        EXPECT_TRUE(r.abort) << text;
    }
}

TEST(Wbmp, ImagesOf128PixelsAndWiderRoundTrip) {
    // The width is stored in groups of seven bits: 127 fits one byte, 128 takes two (0x81, 0x00)
    // and 20000 takes three (0x81, 0x9C, 0x20).
    for (int32_t w : {1, 127, 128, 300, 20000}) {
        TIEBitmap src;
        ASSERT_TRUE(src.Allocate(w, 3, ie1g));
        src.Fill(0);
        // Only the middle row gets set pixels, so a row that slips up or down shows in the
        // comparison.
        for (int32_t x = 0; x < w; x += 3)
            src.Scanline(1)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        TRead out;
        TMemoryStream s;
        WriteWbmpStream(s, src, out.params, out.progress);
        // Width 128 needs two bytes of the multi-byte integer.
        if (w == 128) {
            EXPECT_EQ(s.Bytes()[2], 0x81);
        }
        s.SetPosition(0);
        TRead in;
        ReadWbmpStream(s, in.bitmap, in.params, false, in.progress);
        ASSERT_FALSE(in.abort) << w;
        ASSERT_EQ(in.bitmap.Width(), w);
        // Whole bytes only: 15 a row for width 127, none for width 1. The bits after the last
        // whole byte are not compared.
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(
                std::memcmp(in.bitmap.Scanline(y), src.Scanline(y), static_cast<size_t>(w / 8)), 0);
    }
}

// A cursor directory entry with colour count 0 and a 32-bit image with real alpha.
std::vector<uint8_t> Cursor32() {
    // A 6-byte directory header and one 16-byte entry, so the image starts at offset 22. The entry
    // gives 2 x 2 pixels and the hot spot (1, 1).
    std::vector<uint8_t> f = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    // The height field says 4 for a picture of 2 rows, because it counts the colour rows and the
    // AND rows together.
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    f.insert(f.end(), header, header + 40);
    // Rows run bottom up: alpha 0 and 128 belong to the lower row, 255 and 64 to the upper one.
    for (uint8_t a : {0, 128, 255, 64})
        f.insert(f.end(), {10, 20, 30, a});
    // Two mask rows of 2 bits, each padded to 4 bytes.
    f.insert(f.end(), 8, 0); // AND rows
    const uint32_t length = static_cast<uint32_t>(f.size() - 22);
    // 40 + 16 + 8 = 64 bytes fit the low byte of the length field; an image above 255 bytes would
    // need the others too.
    f[14] = static_cast<uint8_t>(length);
    return f;
}

TEST(Cur, OrdinaryThirtyTwoBitCursorsLoad) {
    TMemoryStream s(Cursor32());
    TRead r;
    ReadCurStream(s, r.bitmap, r.params, false, r.progress, false);
    ASSERT_FALSE(r.abort);
    ASSERT_EQ(r.bitmap.Width(), 2);
    ASSERT_EQ(r.bitmap.Height(), 2);
    EXPECT_EQ(r.params.CUR_XHotSpot, 1);
    ASSERT_TRUE(r.bitmap.HasAlphaChannel());
    EXPECT_EQ(r.bitmap.GetAlphaChannel()->Scanline(1)[1], 128);
    const auto* p = reinterpret_cast<const TRGB*>(r.bitmap.Scanline(0));
    EXPECT_EQ(p[0], (TRGB{10, 20, 30}));
}

TEST(Ico, WrittenDirectoryAndTheLargestImageRead) {
    TIEBitmap src;
    ASSERT_TRUE(src.Allocate(20, 20, ie24RGB));
    // One flat colour, so that neither scaling 20 x 20 to the other sizes nor the palette can
    // change a pixel.
    src.Fill(0x336699);
    const int32_t bits[] = {4, 8, 32};
    // Depths and sizes pair up by index: 16 x 16 at 4 bits, 48 x 48 at 8 bits, 32 x 32 at 32 bits.
    const TIOParamsFields::IcoSize sizes[] = {{16, 16}, {48, 48}, {32, 32}};
    TRead out;
    TMemoryStream s;
    WriteIcoStream(s, src, out.params, bits, sizes, out.progress);
    ASSERT_FALSE(out.abort);
    const auto& f = s.Bytes();
    struct {
        // The colour count is a single byte, so the 256 colours of the 8-bit image are written as
        // 255. Only the 32-bit entry fills in planes and bit count.
        uint8_t size, colours, planes, bitCount;
    } expected[] = {{16, 16, 0, 0}, {48, 255, 0, 0}, {32, 0, 1, 32}};
    for (int k = 0; k < 3; ++k) {
        // The entry for k = 2 starts at 6 + 32 = 38. Bytes 4 and 6 are the low halves of 16-bit
        // fields.
        const uint8_t* e = f.data() + 6 + 16 * k;
        EXPECT_EQ(e[0], expected[k].size) << k;
        EXPECT_EQ(e[2], expected[k].colours) << k;
        EXPECT_EQ(e[4], expected[k].planes) << k;
        EXPECT_EQ(e[6], expected[k].bitCount) << k;
    }
    s.SetPosition(0);
    TRead in;
    in.params.ICO_ImageIndex = 2; // the caller's choice does not matter
    ReadIcoStream(s, in.bitmap, in.params, false, in.progress, false);
    ASSERT_FALSE(in.abort);
    EXPECT_EQ(in.params.ICO_ImageIndex, 1);
    EXPECT_EQ(in.bitmap.Width(), 48);
    EXPECT_FALSE(in.bitmap.HasAlphaChannel());                          // fully opaque
    EXPECT_EQ(in.bitmap.GetPixelRGB(47, 47), (TRGB{0x33, 0x66, 0x99})); // the 8-bit image, exact
}

TEST(Ico, TransparentOneBitPixelsShowTheBackgroundRule) {
    TIEBitmap src;
    ASSERT_TRUE(src.Allocate(8, 1, ie1g));
    src.Scanline(0)[0] = 0x0F; // black, black, black, black, white...
    TIEBitmap* alpha = src.GetAlphaChannel();
    alpha->Scanline(0)[0] = 0; // a transparent black pixel
    alpha->Scanline(0)[4] = 0; // a transparent white pixel
    alpha->SetFull(false);
    const int32_t bits[] = {1};
    const TIOParamsFields::IcoSize sizes[] = {{8, 1}};
    TRead out;
    TMemoryStream s;
    WriteIcoStream(s, src, out.params, bits, sizes, out.progress);
    ASSERT_FALSE(out.abort);
    // The same bytes are read twice, so only the background can make the results differ.
    // Transparent pixels 0 and 4 are the bits 0x88, and 0x0F with those inverted is 0x87.
    for (const bool white : {true, false}) {
        s.SetPosition(0);
        TRead in;
        in.params.ICO_Background = white ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        ReadIcoStream(s, in.bitmap, in.params, false, in.progress, false);
        ASSERT_FALSE(in.abort);
        ASSERT_EQ(in.bitmap.PixelFormat(), ie1g);
        ASSERT_TRUE(in.bitmap.HasAlphaChannel());
        const uint8_t row = in.bitmap.Scanline(0)[0];
        // On a white background the transparent pixels' bits are inverted.
        EXPECT_EQ(row, white ? 0x87 : 0x0F) << white;
        EXPECT_EQ(in.bitmap.GetAlphaChannel()->Scanline(0)[0], 0);
        EXPECT_EQ(in.bitmap.GetAlphaChannel()->Scanline(0)[1], 255);
    }
}

TEST(Bmp, ShortPixelDataLeavesZero) {
    // The pixel offset 54 is the 14-byte file header plus the 40-byte header below.
    std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24};
    f.insert(f.end(), header, header + 40);
    // The picture needs 48 bytes. Four pixels of 3 bytes make 12, so the row has no padding.
    f.insert(f.end(), 12, 0xAB); // one row of four
    TMemoryStream s(f);
    TRead r;
    ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
    ASSERT_EQ(r.bitmap.Width(), 4);
    EXPECT_EQ(r.bitmap.Scanline(3)[0], 0xAB); // the bottom row, first in the file
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(r.bitmap.Scanline(y)[5], 0);
}

// A BMP file header and 40-byte header at 8 bits with the size, compression and file length.
std::vector<uint8_t> BmpOf(int32_t width, int32_t height, uint8_t compression, size_t length) {
    // At least 54 bytes, so the header writes below stay inside the buffer whatever length is
    // asked for.
    std::vector<uint8_t> f(std::max<size_t>(length, 54), 0);
    f[0] = 'B';
    f[1] = 'M';
    f[14] = 40;
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 500001 is stored as 21 A1 07 00 in hex.
        f[18 + i] = static_cast<uint8_t>(uint32_t(width) >> (8 * i));
        f[22 + i] = static_cast<uint8_t>(uint32_t(height) >> (8 * i));
    }
    f[26] = 1;
    f[28] = 8;
    f[30] = compression;
    return f;
}

TEST(Bmp, SizesAndLengthsBeyondTheLimitsFail) {
    // Each limit is tried from both sides where that is cheap: 40000 x 30000 is exactly
    // 1,200,000,000 pixels and passes, one more row fails. Those size cases are marked compressed,
    // so the minimum for uncompressed data does not decide them. 4000 x 4000 would need 2,000,000
    // bytes at one bit a pixel and has 100,000.
    struct {
        int32_t width, height;
        uint8_t compression;
        size_t length;
        bool fails;
    } cases[] = {
        {500001, 1, 1, 2000, true},     // a side beyond 500,000
        {40000, 30001, 1, 2000, true},  // beyond 1,200,000,000 pixels
        {40000, 30000, 1, 2000, false}, // at the area limit
        {10, 10, 0, 31000, true},       // more than 5 bytes a pixel in a longer file
        {10, 10, 0, 30000, false},      // files up to 30,000 bytes are not measured
        {4000, 4000, 0, 100000, true},  // less than a bit a pixel of uncompressed data
        {0, 10, 0, 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.length);
        TMemoryStream s(BmpOf(c.width, c.height, c.compression, c.length));
        TRead r;
        ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, true, false, true);
        EXPECT_EQ(r.abort.load(), c.fails);
        // A refused file must leave the width at 0, not the value from its header.
        EXPECT_EQ(r.params.Width, c.fails ? 0 : c.width);
    }
}

TEST(Bmp, WrittenFilesReadBackForEveryDepthAndRle) {
    TIEBitmap src;
    // An odd width makes every depth pad its rows: 37 pixels take 111 bytes padded to 112, 37 to
    // 40, or 19 to 20. Two reds times 11 greens give 22 colours, and each row has two long runs
    // for RLE.
    ASSERT_TRUE(src.Allocate(37, 11, ie24RGB));
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x)
            reinterpret_cast<TRGB*>(src.Scanline(y))[x] =
                TRGB{static_cast<uint8_t>(x < 18 ? 0 : 255), static_cast<uint8_t>(y * 20), 40};
    struct {
        int bps, spp, version, compression;
    } cases[] = {{8, 3, 1, 0}, {8, 1, 1, 0}, {8, 1, 1, 1}, {4, 1, 1, 0},
                 {4, 1, 1, 1}, {8, 1, 2, 0}, {8, 3, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bps << "/" << c.spp << " v" << c.version << " c" << c.compression);
        TRead out;
        out.params.BitsPerSample = c.bps;
        out.params.SamplesPerPixel = c.spp;
        out.params.BMP_Version = static_cast<uint8_t>(c.version);
        out.params.BMP_Compression = static_cast<uint8_t>(c.compression);
        TMemoryStream s;
        WriteBmpStream(s, src, out.params, out.progress);
        ASSERT_FALSE(out.abort);
        s.SetPosition(0);
        TRead in;
        ReadBmpStream(s, in.bitmap, 0, in.params, in.progress, false, false, false);
        ASSERT_FALSE(in.abort);
        ASSERT_EQ(in.bitmap.Width(), 37);
        // 22 colours fit 256 exactly; 16 colours cannot hold them all, so only 8 bits compare.
        if (c.bps == 4)
            continue;
        // 111 bytes are the pixels without padding. The comparison counts on palette files coming
        // back as 24-bit colour too.
        for (int32_t y = 0; y < 11; ++y)
            EXPECT_EQ(std::memcmp(in.bitmap.Scanline(y), src.Scanline(y), 37 * 3), 0) << y;
    }
}

// The 12-byte core header has no compression field, so a request for RLE cannot be recorded in the
// file and the rows must be plain.
TEST(Bmp, CoreHeaderAskedForRleGetsPlainRowsAndTheEndMark) {
    TIEBitmap src;
    ASSERT_TRUE(src.Allocate(5, 3, ie24RGB));
    src.Fill(0);
    TRead out;
    out.params.BitsPerSample = 8;
    out.params.SamplesPerPixel = 1;
    out.params.BMP_Version = 2;
    out.params.BMP_Compression = 1;
    TMemoryStream s;
    WriteBmpStream(s, src, out.params, out.progress);
    ASSERT_FALSE(out.abort);
    const auto& f = s.Bytes();
    EXPECT_EQ(f[14], 12);                                       // the core header
    // 14 + 12 + 768 = 794, stored as 0x1A, 0x03.
    EXPECT_EQ(f[10] | f[11] << 8, 14 + 12 + 3 * 256);           // a palette of 3-byte entries
    ASSERT_EQ(f.size(), size_t{14 + 12 + 3 * 256 + 3 * 8 + 2}); // rows of 8 bytes, then 0, 1
    EXPECT_EQ(f[f.size() - 2], 0);
    EXPECT_EQ(f[f.size() - 1], 1);
}

} // namespace
} // namespace orbipix
