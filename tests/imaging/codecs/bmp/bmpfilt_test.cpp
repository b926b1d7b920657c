#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/exceptions.h"
#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/processing/resample.h"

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

// A picture of 14 colours, none of them black, that differs along both axes and between its
// halves: rows can be told apart from their neighbours and from rows never written.
void Stripes(TIEBitmap& src, int32_t width, int32_t height) {
    src.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t k = (x * 7 / width + y * 2 / height * 7 + y % 3) % 14;
            reinterpret_cast<TRGB*>(src.Scanline(y))[x] =
                TRGB{uint8_t(20 + 15 * k), uint8_t(240 - 16 * k), uint8_t(k % 2 ? 200 : 60)};
        }
}

TEST(Pnm, SixteenBitGreyReadsTwoBytesASample) {
    std::vector<uint8_t> f = {'P', '5', ' ', '2',  ' ',  '1',  ' ',  '6', '5',
                              '5', '3', '5', '\n', 0xFF, 0xFF, 0x80, 0x00};
    TMemoryStream s(f);
    TRead r;
    ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
    ASSERT_FALSE(r.abort);
    ASSERT_EQ(r.bitmap.PixelFormat(), ie24RGB);
    const auto* p = reinterpret_cast<const TRGB*>(r.bitmap.Scanline(0));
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
            EXPECT_EQ(r.bitmap.Scanline(y)[x], 0);
    EXPECT_TRUE(r.params.ReadIncomplete);
}

// Each form that ends before its last sample is said to be read incomplete; whole, it is not.
TEST(Pnm, DataThatEndsEarlyIsSaidToBeCut) {
    const struct {
        const char* header;
        std::vector<uint8_t> pixels; // of 2 x 2 (16 x 2 for P4)
    } forms[] = {
        {"P1 2 2\n", {'1', ' ', '0', ' ', '1', ' ', '0'}},
        {"P2 2 2 255\n", {'1', ' ', '2', ' ', '3', ' ', '4'}},
        {"P3 2 2 255\n", {'1', ' ', '2', ' ', '3', ' ', '4', ' ', '5', ' ', '6', ' ',
                          '7', ' ', '8', ' ', '9', ' ', '1', ' ', '2', ' ', '3'}},
        {"P4 16 2\n", {0xF0, 0x0F, 0xAA, 0x55}},
        {"P5 2 2 255\n", {1, 2, 3, 4}},
        {"P6 2 2 255\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.header);
        std::string whole = f.header;
        for (const uint8_t b : f.pixels)
            whole.push_back(char(b));
        // Short of its last sample: for the plain forms, its last token.
        const size_t lastSample = f.header[1] <= '3' ? 2 : 1;
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "cut" : "whole");
            const size_t length = whole.size() - (cut ? lastSample : 0);
            TMemoryStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(length)));
            TRead r;
            ReadPxmStream(s, r.bitmap, r.params, false, r.progress);
            EXPECT_FALSE(r.progress.Aborted());
            EXPECT_EQ(r.bitmap.Height(), 2);
            EXPECT_EQ(r.params.ReadIncomplete, cut);
        }
    }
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
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(
                std::memcmp(in.bitmap.Scanline(y), src.Scanline(y), static_cast<size_t>(w / 8)), 0);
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

// An icon (type 1) or cursor (type 2) of one image whose header declares width x height at the
// given bits, the directory giving 0 x 0 so that the header's size counts, followed by `data`
// bytes of pixels.
std::vector<uint8_t> IconOf(uint8_t type, int32_t width, int32_t height, uint8_t bits,
                            size_t data) {
    std::vector<uint8_t> f = {0, 0,    type, 0, 1, 0, 0, 0,  0, 0, 1,
                              0, bits, 0,    0, 0, 0, 0, 22, 0, 0, 0};
    std::vector<uint8_t> header(40, 0);
    header[0] = 40;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<uint8_t>(uint32_t(width) >> (8 * i));
        header[8 + i] = static_cast<uint8_t>(uint32_t(2 * height) >> (8 * i));
    }
    header[12] = 1;
    header[14] = bits;
    f.insert(f.end(), header.begin(), header.end());
    if (bits <= 8)
        f.insert(f.end(), size_t(4) << bits, 0x40); // the colour table
    f.insert(f.end(), data, 0x7F);
    return f;
}

// A header must not buy memory its file cannot fill: sizes are checked against the limits and
// against the bytes the stream holds before anything is allocated for the pixels.
TEST(Ico, SizesAreCheckedBeforeAllocating) {
    const int64_t limit = limits::MaxAllocation.load();
    struct {
        const char* what;
        uint8_t type;
        int32_t width, height;
        uint8_t bits;
        size_t data;
        int64_t maxAllocation;
        const char* error; // empty: the image decodes
    } cases[] = {
        {"a 5000 x 5000 icon of 100 bytes", 1, 5000, 5000, 32, 100, limit, "truncated"},
        {"a 4000 x 4000 cursor of one row", 2, 4000, 4000, 24, 12000, limit, "truncated"},
        {"an 8-bit icon without its last row", 1, 300, 300, 8, 300 * 299, limit, "truncated"},
        {"an icon beyond the allocation limit", 1, 64, 64, 32, 64 * 64 * 4 + 512, 4096,
         "too large"},
        {"a whole icon", 1, 64, 64, 32, 64 * 64 * 4 + 512, limit, ""},
        {"a whole cursor without its AND rows", 2, 30, 20, 24, 92 * 20, limit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        limits::MaxAllocation = c.maxAllocation;
        TMemoryStream s(IconOf(c.type, c.width, c.height, c.bits, c.data));
        TRead r;
        IEResetPixelAccounting();
        const int64_t before = IEPixelAccounting().MemoryInUse;
        std::string error;
        try {
            if (c.type == 1)
                ReadIcoStream(s, r.bitmap, r.params, false, r.progress, false);
            else
                ReadCurStream(s, r.bitmap, r.params, false, r.progress, false);
        } catch (const Exception& e) {
            error = e.Message().toStdString();
        }
        limits::MaxAllocation = limit;
        if (*c.error == 0) {
            EXPECT_EQ(error, "");
            EXPECT_FALSE(r.abort);
            EXPECT_EQ(r.bitmap.Width(), c.width);
            EXPECT_EQ(r.bitmap.Height(), c.height);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_TRUE(r.abort);
            // Nothing but the 1 x 1 image of a failed read was allocated.
            EXPECT_LT(IEPixelAccounting().MemoryPeak - before, 64 * 1024);
        }
    }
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
    src.Fill(0x336699);
    const int32_t bits[] = {4, 8, 32};
    const TIOParamsFields::IcoSize sizes[] = {{16, 16}, {48, 48}, {32, 32}};
    TRead out;
    TMemoryStream s;
    WriteIcoStream(s, src, out.params, bits, sizes, out.progress);
    ASSERT_FALSE(out.abort);
    const auto& f = s.Bytes();
    struct {
        uint8_t size, colours, planes, bitCount;
    } expected[] = {{16, 16, 0, 0}, {48, 255, 0, 0}, {32, 0, 1, 32}};
    for (int k = 0; k < 3; ++k) {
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

// An icon whose image is a PNG, cut inside the PNG's rows: the rows read are the PNG's, the rest
// black, and the picture is said to be cut; cut inside the PNG's header it is refused.
TEST(Ico, ACutPngImageShowsItsRowsAndSaysSo) {
    const int32_t side = 256;
    TIEBitmap src;
    Stripes(src, side, side);
    // Noise spreads the compressed rows over the file, as in a photo.
    uint32_t noise = 7;
    for (int32_t y = 0; y < side; ++y)
        for (uint8_t *p = src.Scanline(y), *end = p + 3 * side; p < end; ++p) {
            noise = noise * 1103515245u + 12345u;
            *p = uint8_t(std::clamp(int(*p) + int(noise >> 28) - 8, 1, 255));
        }
    TRead png;
    TMemoryStream pngStream;
    WritePNGStream(pngStream, src, png.params, png.progress);
    ASSERT_FALSE(png.abort);
    const std::vector<uint8_t>& pngBytes = pngStream.Bytes();
    std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    for (uint32_t v : {uint32_t(pngBytes.size()), uint32_t(22)})
        for (int i = 0; i < 4; ++i)
            icon.push_back(uint8_t(v >> (8 * i)));
    for (uint8_t b : pngBytes)
        icon.push_back(b);
    TMemoryStream wholeStream(icon);
    TRead whole;
    ReadIcoStream(wholeStream, whole.bitmap, whole.params, false, whole.progress, false);
    ASSERT_FALSE(whole.abort);
    EXPECT_FALSE(whole.params.ReadIncomplete);
    ASSERT_EQ(whole.bitmap.Width(), side);
    TMemoryStream cutStream(
        std::vector<uint8_t>(icon.begin(), icon.begin() + long(icon.size() * 6 / 10)));
    TRead cut;
    ReadIcoStream(cutStream, cut.bitmap, cut.params, false, cut.progress, false);
    ASSERT_FALSE(cut.abort);
    EXPECT_TRUE(cut.params.ReadIncomplete);
    ASSERT_EQ(cut.bitmap.Width(), side);
    ASSERT_EQ(cut.bitmap.Height(), side);
    for (int32_t y : {0, side / 4, side / 2 - 20})
        EXPECT_EQ(std::memcmp(cut.bitmap.Scanline(y), src.Scanline(y), size_t(side) * 3), 0) << y;
    for (int32_t x = 0; x < side; ++x)
        ASSERT_EQ(cut.bitmap.GetPixelRGB(x, side - 1), (TRGB{})) << x;
    TMemoryStream headStream(std::vector<uint8_t>(icon.begin(), icon.begin() + 22 + 40));
    TRead head;
    ReadIcoStream(headStream, head.bitmap, head.params, false, head.progress, false);
    EXPECT_TRUE(head.abort);
    EXPECT_FALSE(head.params.ReadIncomplete);
}

// Nothing in these tests installs the resamplers: every program that links the IO component has
// them from the start, so icons are scaled here exactly as in the tool and the viewer.
TEST(Ico, IconSizesAreScaledByTheResamplingEngine) {
    ASSERT_TRUE(IEResampleHooks().Installed());
    TIEBitmap src;
    ASSERT_TRUE(src.Allocate(32, 32, ie24RGB));
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x)
            src.Row<TRGB>(y)[x] = (x + y) % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    }
    const int32_t bits[] = {32};
    const TIOParamsFields::IcoSize sizes[] = {{16, 16}};
    TRead out;
    TMemoryStream s;
    WriteIcoStream(s, src, out.params, bits, sizes, out.progress);
    ASSERT_FALSE(out.abort);
    s.SetPosition(0);
    TRead in;
    ReadIcoStream(s, in.bitmap, in.params, false, in.progress, false);
    ASSERT_FALSE(in.abort);
    ASSERT_EQ(in.bitmap.Width(), 16);

    TIEBitmap expected;
    ASSERT_TRUE(expected.Allocate(16, 16, ie24RGB));
    ResampleWithFilter(&src, &expected, rfFastLinear);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(in.bitmap.GetPixelRGB(x, y), expected.GetPixelRGB(x, y)) << x << ", " << y;
    }
    // A checkerboard halved by a filter is grey; nearest pixels would keep it black and white.
    const TRGB middle = in.bitmap.GetPixelRGB(8, 8);
    EXPECT_GT(middle.r, 0);
    EXPECT_LT(middle.r, 255);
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
    std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24};
    f.insert(f.end(), header, header + 40);
    f.insert(f.end(), 12, 0xAB); // one row of four
    TMemoryStream s(f);
    TRead r;
    ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
    ASSERT_EQ(r.bitmap.Width(), 4);
    EXPECT_EQ(r.bitmap.Scanline(3)[0], 0xAB); // the bottom row, first in the file
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(r.bitmap.Scanline(y)[5], 0);
    // Shown, and said to be read incomplete; the whole file is not.
    EXPECT_FALSE(r.progress.Aborted());
    EXPECT_TRUE(r.params.ReadIncomplete);
    f.insert(f.end(), 36, 0xAB);
    TMemoryStream whole(f);
    TRead w;
    ReadBmpStream(whole, w.bitmap, 0, w.params, w.progress, false, false, false);
    EXPECT_EQ(w.bitmap.Scanline(0)[0], 0xAB);
    EXPECT_FALSE(w.params.ReadIncomplete);
}

// A BMP file header and 40-byte header at 8 bits with the size, compression and file length.
std::vector<uint8_t> BmpOf(int32_t width, int32_t height, uint8_t compression, size_t length) {
    std::vector<uint8_t> f(std::max<size_t>(length, 54), 0);
    f[0] = 'B';
    f[1] = 'M';
    f[14] = 40;
    for (int i = 0; i < 4; ++i) {
        f[18 + i] = static_cast<uint8_t>(uint32_t(width) >> (8 * i));
        f[22 + i] = static_cast<uint8_t>(uint32_t(height) >> (8 * i));
    }
    f[26] = 1;
    f[28] = 8;
    f[30] = compression;
    return f;
}

TEST(Bmp, SizesAndLengthsBeyondTheLimitsFail) {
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
        EXPECT_EQ(r.params.Width, c.fails ? 0 : c.width);
    }
}

// An 8-bit BMP of two colours (colour 0 as given, colour 1 white) whose pixel data, plain or
// run-length (compression 1), follows the 62 bytes of headers and colour table.
std::vector<uint8_t> Bmp8(int32_t width, int32_t height, uint8_t compression, TRGB colour0,
                          const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> f(62, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(62 + pixels.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    f[26] = 1;
    f[28] = 8;
    f[30] = compression;
    put32(34, uint32_t(pixels.size()));
    put32(46, 2);
    f[54] = colour0.b;
    f[55] = colour0.g;
    f[56] = colour0.r;
    f[58] = f[59] = f[60] = 255;
    // Appended one by one: GCC 12 at -O2 misreads a range insert into this vector as an overflow.
    for (uint8_t c : pixels)
        f.push_back(c);
    return f;
}

// Run-length data: `rows` rows of white runs across the width, then the end mark when asked.
std::vector<uint8_t> WhiteRuns(int32_t width, int32_t rows, bool endMark) {
    std::vector<uint8_t> data;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t left = width; left > 0; left -= 255)
            data.insert(data.end(), {static_cast<uint8_t>(std::min(left, 255)), 1});
        data.insert(data.end(), {0, 0});
    }
    if (endMark)
        data.insert(data.end(), {0, 1});
    return data;
}

// 358 bytes of runs for a 30000 x 30000 image: a row of white, then deltas that skip rows.
std::vector<uint8_t> HostileRuns() {
    std::vector<uint8_t> data = WhiteRuns(30000, 1, false);
    for (int i = 0; i < 14; ++i)
        data.insert(data.end(), {0, 2, 0, 255});
    data.insert(data.end(), {0, 0});
    return data;
}

// Hostile sizes: work and memory follow what the file holds. The images are kept in temporary
// files above a small memory threshold, so the memory held must stay below it and the bytes
// written to the file count the rows visited; a large run-length image that its data cannot
// describe is refused before anything is allocated.
TEST(Bmp, WorkAndMemoryFollowWhatTheFileHolds) {
    constexpr int64_t kThreshold = int64_t{8} << 20;
    const TRGB grey{0x40, 0x80, 0xC0};
    std::vector<uint8_t> eighth(size_t(6000) * 6000 / 8, 1); // 750 of 6000 rows, white
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;     // the refusal's reason; empty: decoded
        int32_t width;         // of a decoded image
        int64_t maxFileWrites; // bytes written to the image's file at most
    } cases[] = {
        {"358 bytes of runs declaring 30000 x 30000", Bmp8(30000, 30000, 1, grey, HostileRuns()),
         "cannot describe", 0, 0},
        {"50 KB of runs declaring 36040 x 13974",
         Bmp8(36040, 13974, 1, grey, std::vector<uint8_t>(50000, 1)), "cannot describe", 0, 0},
        {"50 KB of plain pixels declaring 36040 x 13974",
         Bmp8(36040, 13974, 0, grey, std::vector<uint8_t>(50000, 1)), "too short", 0, 0},
        {"runs for one row of 4096 x 4096, then the end",
         Bmp8(4096, 4096, 1, TRGB{}, WhiteRuns(4096, 1, true)), "", 4096, 2 * 4096 * 3},
        {"an eighth of the rows of a plain 6000 x 6000", Bmp8(6000, 6000, 0, TRGB{}, eighth), "",
         6000, 751 * 6000 * 3},
    };
    ASSERT_EQ(cases[0].file.size(), 358u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s(c.file);
        TRead r;
        r.bitmap.SetMemoryThreshold(kThreshold);
        IEResetPixelAccounting();
        const int64_t before = IEPixelAccounting().MemoryInUse;
        std::string error;
        try {
            ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
        } catch (const Exception& e) {
            error = e.Message().toStdString();
        }
        const TIEPixelAccounting used = IEPixelAccounting();
        EXPECT_LT(used.MemoryPeak - before, kThreshold);
        EXPECT_LE(used.FileBytesWritten, c.maxFileWrites);
        if (*c.error != 0) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_TRUE(r.abort);
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_FALSE(r.abort);
        ASSERT_EQ(r.bitmap.Width(), c.width);
        EXPECT_EQ(r.bitmap.Location(), ieFile);
        // The first row of the file is the bottom one; rows the data never reached are black.
        EXPECT_EQ(r.bitmap.GetPixelRGB(0, c.width - 1), (TRGB{255, 255, 255}));
        EXPECT_EQ(r.bitmap.GetPixelRGB(0, 0), (TRGB{}));
    }
}

// Colour 0 that is not black shows wherever the runs do not reach, also in rows never reached;
// an abort stops the decode.
TEST(Bmp, RunsLeaveColourZeroWhereTheyDoNotReach) {
    const TRGB grey{0x40, 0x80, 0xC0};
    std::vector<uint8_t> data = {2, 1, 0, 2, 1, 1, 1, 1, 0, 0}; // delta to (3, 1), then 1 pixel
    TMemoryStream s(Bmp8(5, 4, 1, grey, data));
    TRead r;
    ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
    ASSERT_FALSE(r.abort);
    const TRGB white{255, 255, 255};
    const TRGB expected[4][5] = {{white, white, grey, grey, grey},
                                 {grey, grey, grey, white, grey},
                                 {grey, grey, grey, grey, grey},
                                 {grey, grey, grey, grey, grey}};
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(r.bitmap.GetPixelRGB(x, 3 - row), expected[row][x]) << x << ", " << row;
    }

    TMemoryStream big(Bmp8(3000, 3000, 1, grey, WhiteRuns(3000, 3000, true)));
    TRead aborted;
    aborted.abort = true;
    ReadBmpStream(big, aborted.bitmap, 0, aborted.params, aborted.progress, false, false, false);
    // The abort is seen at the end of the first row: nothing after it is decoded or painted.
    EXPECT_EQ(aborted.bitmap.GetPixelRGB(0, 2999), white);
    EXPECT_EQ(aborted.bitmap.GetPixelRGB(0, 2998), (TRGB{}));
}

TEST(Bmp, WrittenFilesReadBackForEveryDepthAndRle) {
    TIEBitmap src;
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
        for (int32_t y = 0; y < 11; ++y)
            EXPECT_EQ(std::memcmp(in.bitmap.Scanline(y), src.Scanline(y), 37 * 3), 0) << y;
    }
}

// Run-length files cut short, RLE8 and RLE4: the rows before the cut are the whole file's, the
// ones it never reached black, and the picture is said to be cut; the whole file, and one whose
// runs stop at its last row without the end mark, are not.
TEST(Bmp, CutRunLengthDataShowsItsRowsAndSaysSo) {
    const int32_t w = 60, h = 40;
    TIEBitmap src;
    Stripes(src, w, h);
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits == 8 ? "RLE8" : "RLE4");
        TRead out;
        out.params.BitsPerSample = bits;
        out.params.SamplesPerPixel = 1;
        out.params.BMP_Compression = 1;
        TMemoryStream written;
        WriteBmpStream(written, src, out.params, out.progress);
        ASSERT_FALSE(out.abort);
        const std::vector<uint8_t> whole = written.Bytes();
        ASSERT_EQ(whole[30], bits == 8 ? 1 : 2);
        TRead ref;
        TMemoryStream wholeStream(whole);
        ReadBmpStream(wholeStream, ref.bitmap, 0, ref.params, ref.progress, false, false, false);
        ASSERT_FALSE(ref.abort);
        EXPECT_FALSE(ref.params.ReadIncomplete);
        // Without its end mark (0, 1) the file still holds every row.
        std::vector<uint8_t> unmarked(whole.begin(), whole.end() - 2);
        TMemoryStream unmarkedStream(unmarked);
        TRead u;
        ReadBmpStream(unmarkedStream, u.bitmap, 0, u.params, u.progress, false, false, false);
        EXPECT_FALSE(u.params.ReadIncomplete);
        EXPECT_FALSE(u.abort);
        // The runs follow the headers and the table of 256 or 16 colours.
        const size_t data = whole.size() - (bits == 8 ? 1078 : 118);
        for (int percent : {25, 60, 95}) {
            SCOPED_TRACE(percent);
            const size_t cut = whole.size() - data + data * size_t(percent) / 100;
            TMemoryStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            TRead r;
            ReadBmpStream(s, r.bitmap, 0, r.params, r.progress, false, false, false);
            ASSERT_FALSE(r.abort);
            EXPECT_TRUE(r.params.ReadIncomplete);
            ASSERT_EQ(r.bitmap.Width(), w);
            ASSERT_EQ(r.bitmap.Height(), h);
            // File rows run bottom up: the whole ones first, then at most one begun, then black.
            int32_t k = 0;
            while (k < h && std::memcmp(r.bitmap.Scanline(h - 1 - k),
                                        ref.bitmap.Scanline(h - 1 - k), size_t(w) * 3) == 0)
                ++k;
            EXPECT_GE(k, h * percent / 100 - 4);
            EXPECT_LT(k, h);
            for (int32_t row = k + 1; row < h; ++row)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(r.bitmap.GetPixelRGB(x, h - 1 - row), (TRGB{})) << x << ", " << row;
        }
    }
}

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
    EXPECT_EQ(f[10] | f[11] << 8, 14 + 12 + 3 * 256);           // a palette of 3-byte entries
    ASSERT_EQ(f.size(), size_t{14 + 12 + 3 * 256 + 3 * 8 + 2}); // rows of 8 bytes, then 0, 1
    EXPECT_EQ(f[f.size() - 2], 0);
    EXPECT_EQ(f[f.size() - 1], 1);
}

} // namespace
} // namespace orbipix
