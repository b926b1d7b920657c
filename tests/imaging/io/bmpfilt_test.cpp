#include <cstring>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/bmpfilt.h"

namespace orbipix {
namespace {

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
    std::vector<uint8_t> f = {'P', '5', ' ', '2',  ' ',  '1',  ' ',  '6', '5',
                              '5', '3', '5', '\n', 0xFF, 0xFF, 0x80, 0x00};
    TMemoryStream s(f);
    TRead r;
    ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
    ASSERT_FALSE(r.abort);
    ASSERT_EQ(r.bitmap.PixelFormat(), ie24RGB);
    const auto* p = reinterpret_cast<const TRGB*>(r.bitmap.GetScanline(0));
    EXPECT_EQ(p[0].g, 255);
    EXPECT_EQ(p[1].g, 128); // 32768 of 65535, rounded
    EXPECT_EQ(r.params.BitsPerSample, 16);
}

TEST(Pnm, ShortPixelDataLeavesZeroNotHeapBytes) {
    TMemoryStream s = Bytes({'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n', 9, 9, 9});
    TRead r;
    ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
    ASSERT_EQ(r.bitmap.Width(), 4);
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 0; x < 12; ++x)
            EXPECT_EQ(r.bitmap.GetScanline(y)[x], 0);
}

TEST(Pnm, BadMaximumValuesFail) {
    for (const char* text : {"P5 1 1 0\n\x01", "P5 1 1 65536\n\x01\x01", "P2 1 1 x 1"}) {
        TMemoryStream s(std::vector<uint8_t>(text, text + std::strlen(text)));
        TRead r;
        ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
        EXPECT_TRUE(r.abort) << text;
    }
}

TEST(Wbmp, ImagesOf128PixelsAndWiderRoundTrip) {
    for (int32_t w : {1, 127, 128, 300, 20000}) {
        TIEBitmap src;
        ASSERT_TRUE(src.Allocate(w, 3, ie1g));
        src.Fill(0);
        for (int32_t x = 0; x < w; x += 3)
            src.GetScanline(1)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        TRead out;
        TMemoryStream s;
        WriteWbmpStream(s, src, out.params, out.progress);
        // Width 128 needs two bytes of the multi-byte integer.
        if (w == 128)
            EXPECT_EQ(s.Bytes()[2], 0x81);
        s.SetPosition(0);
        TRead in;
        ReadWbmpStream(s, in.bitmap, in.params, false, in.progress);
        ASSERT_FALSE(in.abort) << w;
        ASSERT_EQ(in.bitmap.Width(), w);
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(in.bitmap.GetScanline(y), src.GetScanline(y),
                                  static_cast<size_t>(w / 8)),
                      0);
    }
}

// A cursor directory entry with colour count 0 and a 32-bit image with real alpha.
std::vector<uint8_t> Cursor32() {
    std::vector<uint8_t> f = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    f.insert(f.end(), header, header + 40);
    for (uint8_t a : {0, 128, 255, 64})
        f.insert(f.end(), {10, 20, 30, a});
    f.insert(f.end(), 8, 0); // AND rows
    const uint32_t length = static_cast<uint32_t>(f.size() - 22);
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
    EXPECT_EQ(r.bitmap.GetAlphaChannel()->GetScanline(1)[1], 128);
    const auto* p = reinterpret_cast<const TRGB*>(r.bitmap.GetScanline(0));
    EXPECT_EQ(p[0], (TRGB{10, 20, 30}));
}

TEST(Bmp, ShortPixelDataLeavesZero) {
    std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24};
    f.insert(f.end(), header, header + 40);
    f.insert(f.end(), 12, 0xAB); // one row of four
    TMemoryStream s(f);
    TRead r;
    ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
    ASSERT_EQ(r.bitmap.Width(), 4);
    EXPECT_EQ(r.bitmap.GetScanline(3)[0], 0xAB); // the bottom row, first in the file
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(r.bitmap.GetScanline(y)[5], 0);
}

TEST(Bmp, WrittenFilesReadBackForEveryDepthAndRle) {
    TIEBitmap src;
    ASSERT_TRUE(src.Allocate(37, 11, ie24RGB));
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x)
            reinterpret_cast<TRGB*>(src.GetScanline(y))[x] =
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
        for (int32_t y = 0; y < 11; ++y)
            EXPECT_EQ(std::memcmp(in.bitmap.GetScanline(y), src.GetScanline(y), 37 * 3), 0) << y;
    }
}

} // namespace
} // namespace orbipix
