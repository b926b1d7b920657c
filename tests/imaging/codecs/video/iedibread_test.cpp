// Packed DIBs and uncompressed YUV frames against pixels worked out here: the YUV ones from the
// BT.601 definition (video range), independently of the program's rounded coefficients.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/codecs/video/iedibread.h"
#include "imaging/container/iedibbitmap.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

struct TYuv {
    int y, u, v;
};

// BT.601: Kr 0.299, Kb 0.114; luma over 219 steps from 16, chroma over 224 steps around 128.
TRGB Bt601(TYuv p) {
    const double l = 255.0 / 219.0 * (p.y - 16);
    const double cb = 255.0 / 224.0 * (p.u - 128), cr = 255.0 / 224.0 * (p.v - 128);
    const double r = l + 2 * (1 - 0.299) * cr;
    const double b = l + 2 * (1 - 0.114) * cb;
    const double g = (l - 0.299 * r - 0.114 * b) / 0.587;
    const auto byte = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
    return TRGB{byte(b), byte(g), byte(r)};
}

void ExpectNear(const TRGB& got, const TRGB& want, const std::string& where) {
    EXPECT_LE(std::abs(got.r - want.r), 1) << where << " red " << int(got.r) << " " << int(want.r);
    EXPECT_LE(std::abs(got.g - want.g), 1)
        << where << " green " << int(got.g) << " " << int(want.g);
    EXPECT_LE(std::abs(got.b - want.b), 1) << where << " blue " << int(got.b) << " " << int(want.b);
}

TEST(YuvFrames, TripleFollowsBt601) {
    const int samples[] = {0, 16, 60, 100, 128, 170, 235, 240, 255};
    for (int y : samples)
        for (int u : samples)
            for (int v : samples) {
                TRGB got;
                YUVToRGBTriple(y, u, v, got);
                ExpectNear(got, Bt601({y, u, v}),
                           std::to_string(y) + "," + std::to_string(u) + "," + std::to_string(v));
            }
    TRGB black, white;
    YUVToRGBTriple(16, 128, 128, black);
    YUVToRGBTriple(235, 128, 128, white);
    EXPECT_EQ(black, (TRGB{0, 0, 0}));
    EXPECT_EQ(white, (TRGB{255, 255, 255}));
}

std::vector<uint8_t> DibHeader(int32_t w, int32_t h, int bits, uint32_t compression,
                               uint32_t coloursUsed = 0) {
    std::vector<uint8_t> d(40, 0);
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put32(16, compression);
    put32(32, coloursUsed);
    return d;
}

uint32_t Code(const char* c) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

TRGB PixelAt(TIEBitmap& b, int x, int y) {
    return reinterpret_cast<const TRGB*>(b.Scanline(y))[x];
}

// A 4 x 2 frame: luma differs in every pixel, chroma in every 2 x 1 pair (4:2:2) and is the same
// down both rows so that 4:2:0 layouts carry the same picture.
constexpr int kW = 4, kH = 2;
const int kLuma[kH][kW] = {{16, 81, 150, 235}, {40, 120, 200, 30}};
const int kU[2] = {90, 200};
const int kV[2] = {220, 60};

TYuv Sample(int x, int y) {
    return {kLuma[y][x], kU[x / 2], kV[x / 2]};
}

// The frame in each layout, top row first.
std::vector<uint8_t> Pack(const char* code) {
    std::vector<uint8_t> out;
    const std::string c = code;
    if (c == "I420" || c == "YV12") {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.push_back(uint8_t(kLuma[y][x]));
        const std::vector<uint8_t> u{uint8_t(kU[0]), uint8_t(kU[1])};
        const std::vector<uint8_t> v{uint8_t(kV[0]), uint8_t(kV[1])};
        const auto& first = c == "I420" ? u : v;
        const auto& second = c == "I420" ? v : u;
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
            const uint8_t y0 = uint8_t(kLuma[y][x]), y1 = uint8_t(kLuma[y][x + 1]);
            const uint8_t u = uint8_t(kU[x / 2]), v = uint8_t(kV[x / 2]);
            if (c == "YUY2")
                out.insert(out.end(), {y0, u, y1, v});
            else if (c == "UYVY")
                out.insert(out.end(), {u, y0, v, y1});
            else if (c == "YVYU")
                out.insert(out.end(), {y0, v, y1, u});
            else if (c == "IYU2")
                out.insert(out.end(), {u, y0, v, u, y1, v});
        }
    return out;
}

TEST(YuvFrames, LayoutsAndRowOrderThroughTheDib) {
    for (const char* code : {"YUY2", "UYVY", "YVYU", "IYU2", "I420", "YV12"}) {
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(std::string(code) + (sign > 0 ? " top-down" : " bottom-up"));
            const std::vector<uint8_t> frame = Pack(code);
            std::vector<uint8_t> dib = DibHeader(kW, sign * kH, 16, Code(code));
            TIEBitmap b;
            // Frames arrive apart from their header too.
            ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b, frame.data(),
                                    int64_t(frame.size())),
                      16);
            ASSERT_EQ(b.PixelFormat(), ie24RGB);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int row = sign > 0 ? y : kH - 1 - y;
                    // 4:2:0 planes share the chroma of both rows, which the table keeps equal.
                    ExpectNear(PixelAt(b, x, row), Bt601(Sample(x, y)),
                               std::to_string(x) + "," + std::to_string(y));
                }
        }
    }
    // U Y0 V Y1 of (128, 16, 128, 235): black, then white.
    const uint8_t uyvy[4] = {128, 16, 128, 235};
    std::vector<uint8_t> dib = DibHeader(2, 1, 16, Code("UYVY"));
    TIEBitmap b;
    DIBToIEBitmap(dib.data(), int64_t(dib.size()), b, uyvy, 4);
    EXPECT_EQ(PixelAt(b, 0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{255, 255, 255}));
}

// The layouts that share chroma over four or eight pixels, on an 8 x 4 frame: luma differs in
// every pixel, chroma in every block that shares it.
constexpr int kGw = 8, kGh = 4;

int GLuma(int x, int y) {
    return 16 + (x * 29 + y * 53) % 220;
}

int GU(int cell) {
    return 40 + (cell * 71) % 180;
}

int GV(int cell) {
    return 200 - (cell * 53) % 170;
}

struct TGroupCase {
    const char* code;
    std::function<std::vector<uint8_t>()> pack; // top row first
    std::function<TYuv(int x, int y)> expect;
    int tolerance;
};

std::vector<TGroupCase> GroupCases() {
    const auto u8 = [](int v) { return uint8_t(v); };
    // One chroma block per four pixels of a row.
    const auto rowCell = [](int x, int y) { return y * 2 + x / 4; };
    std::vector<TGroupCase> cases;
    cases.push_back({"YVU9",
                     [=] {
                         std::vector<uint8_t> out;
                         for (int y = 0; y < kGh; ++y)
                             for (int x = 0; x < kGw; ++x)
                                 out.push_back(u8(GLuma(x, y)));
                         out.insert(out.end(), {u8(GV(0)), u8(GV(1))});
                         out.insert(out.end(), {u8(GU(0)), u8(GU(1))});
                         return out;
                     },
                     [](int x, int y) {
                         return TYuv{GLuma(x, y), GU(x / 4), GV(x / 4)};
                     },
                     1});
    cases.push_back({"IYU1",
                     [=] {
                         std::vector<uint8_t> out;
                         for (int y = 0; y < kGh; ++y)
                             for (int x = 0; x < kGw; x += 4) {
                                 const int c = rowCell(x, y);
                                 out.insert(out.end(),
                                            {u8(GU(c)), u8(GLuma(x, y)), u8(GLuma(x + 1, y)),
                                             u8(GV(c)), u8(GLuma(x + 2, y)), u8(GLuma(x + 3, y))});
                             }
                         return out;
                     },
                     [=](int x, int y) {
                         return TYuv{GLuma(x, y), GU(rowCell(x, y)), GV(rowCell(x, y))};
                     },
                     1});
    cases.push_back({"Y41P",
                     [=] {
                         std::vector<uint8_t> out;
                         for (int y = 0; y < kGh; ++y) {
                             const int c0 = rowCell(0, y), c4 = rowCell(4, y);
                             out.insert(out.end(),
                                        {u8(GU(c0)), u8(GLuma(0, y)), u8(GV(c0)), u8(GLuma(1, y)),
                                         u8(GU(c4)), u8(GLuma(2, y)), u8(GV(c4)), u8(GLuma(3, y))});
                             for (int x = 4; x < 8; ++x)
                                 out.push_back(u8(GLuma(x, y)));
                         }
                         return out;
                     },
                     [=](int x, int y) {
                         return TYuv{GLuma(x, y), GU(rowCell(x, y)), GV(rowCell(x, y))};
                     },
                     1});
    cases.push_back({"Y211",
                     [=] {
                         std::vector<uint8_t> out;
                         for (int y = 0; y < kGh; ++y)
                             for (int x = 0; x < kGw; x += 4) {
                                 const int c = rowCell(x, y);
                                 out.insert(out.end(), {u8(GLuma(x, y)), u8(GU(c)),
                                                        u8(GLuma(x + 2, y)), u8(GV(c))});
                             }
                         return out;
                     },
                     [=](int x, int y) {
                         return TYuv{GLuma(x - x % 2, y), GU(rowCell(x, y)), GV(rowCell(x, y))};
                     },
                     1});
    // 5-bit luma and 6-bit chroma: luma 31 is full white, chroma 32 no colour.
    const auto y5 = [](int x, int y) { return (x * 7 + y * 11) % 32; };
    const auto c6 = [](int v) { return v / 4; };
    cases.push_back(
        {"CLJR",
         [=] {
             std::vector<uint8_t> out;
             for (int y = 0; y < kGh; ++y)
                 for (int x = 0; x < kGw; x += 4) {
                     const int c = rowCell(x, y);
                     uint32_t word = uint32_t(c6(GV(c))) | uint32_t(c6(GU(c))) << 6;
                     for (int k = 0; k < 4; ++k)
                         word |= uint32_t(y5(x + k, y)) << (12 + 5 * k);
                     out.insert(out.end(), {u8(word & 0xFF), u8(word >> 8 & 0xFF),
                                            u8(word >> 16 & 0xFF), u8(word >> 24)});
                 }
             return out;
         },
         [=](int x, int y) {
             const int c = rowCell(x, y);
             return TYuv{int(std::lround(y5(x, y) * 255.0 / 31)), c6(GU(c)) * 4, c6(GV(c)) * 4};
         },
         2});
    return cases;
}

TEST(YuvFrames, SharedChromaLayoutsFollowBt601) {
    for (const TGroupCase& c : GroupCases()) {
        const std::vector<uint8_t> frame = c.pack();
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(std::string(c.code) + (sign > 0 ? " positive" : " negative"));
            const std::vector<uint8_t> dib = DibHeader(kGw, sign * kGh, 12, Code(c.code));
            TIEBitmap b;
            ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b, frame.data(),
                                    int64_t(frame.size())),
                      12);
            // A positive height stores the top row first, except in Y41P.
            const bool topDown = (sign > 0) != (std::string(c.code) == "Y41P");
            for (int y = 0; y < kGh; ++y)
                for (int x = 0; x < kGw; ++x) {
                    const TRGB got = PixelAt(b, x, topDown ? y : kGh - 1 - y);
                    const TRGB want = Bt601(c.expect(x, y));
                    const std::string where = std::to_string(x) + "," + std::to_string(y);
                    EXPECT_LE(std::abs(got.r - want.r), c.tolerance) << where;
                    EXPECT_LE(std::abs(got.g - want.g), c.tolerance) << where;
                    EXPECT_LE(std::abs(got.b - want.b), c.tolerance) << where;
                }
        }
        // A frame one byte short leaves its last row black and says so through the converter.
        TIEBitmap cut;
        ASSERT_TRUE(cut.Allocate(kGw, kGh, ie24RGB));
        for (int y = 0; y < kGh; ++y)
            std::memset(cut.Scanline(y), 0, size_t(cut.RowLen()));
        const auto convert = std::string(c.code) == "YVU9"   ? ConvertYVU9Frame
                             : std::string(c.code) == "IYU1" ? ConvertIYU1Frame
                             : std::string(c.code) == "Y41P" ? ConvertY41PFrame
                             : std::string(c.code) == "Y211" ? ConvertY211Frame
                                                             : ConvertCLJRFrame;
        EXPECT_TRUE(convert(frame.data(), int64_t(frame.size()), cut, true)) << c.code;
        EXPECT_FALSE(convert(frame.data(), int64_t(frame.size()) - 1, cut, true)) << c.code;
    }
}

// A width that is not a whole number of groups: the rows still hold whole groups.
TEST(YuvFrames, PartialGroupsAtTheRowEnd) {
    // Y211, 3 pixels wide: one group of 4 bytes per row, pixel 2 shows the second luma sample.
    const uint8_t y211[8] = {235, 128, 16, 128, 16, 128, 235, 128};
    std::vector<uint8_t> dib = DibHeader(3, 2, 8, Code("Y211"));
    TIEBitmap b;
    DIBToIEBitmap(dib.data(), int64_t(dib.size()), b, y211, 8);
    EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(PixelAt(b, 2, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(PixelAt(b, 0, 1), (TRGB{0, 0, 0}));
    EXPECT_EQ(PixelAt(b, 2, 1), (TRGB{255, 255, 255}));
    // YVU9 of 3 x 3 pixels has no whole chroma block: grey, from the luma alone.
    const uint8_t yvu9[9] = {16, 235, 16, 235, 16, 235, 16, 235, 16};
    dib = DibHeader(3, 3, 9, Code("YVU9"));
    DIBToIEBitmap(dib.data(), int64_t(dib.size()), b, yvu9, 9);
    EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(PixelAt(b, 2, 2), (TRGB{0, 0, 0}));
}

TEST(DibReading, BitCountsAndRowOrder) {
    {
        // 5-6-5 bit fields: the low bits of each sample stay 0.
        std::vector<uint8_t> dib = DibHeader(1, 1, 16, 3);
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
            dib.insert(dib.end(), {uint8_t(mask), uint8_t(mask >> 8), 0, 0});
        dib.insert(dib.end(), {0xFF, 0xFF, 0, 0});
        TIEBitmap b;
        ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b), 16);
        EXPECT_EQ(PixelAt(b, 0, 0), (TRGB{248, 252, 248}));
    }
    {
        // 24 bits, two rows: the first stored row is the bottom one; a negative height turns it.
        for (const int sign : {1, -1}) {
            std::vector<uint8_t> dib = DibHeader(1, 2 * sign, 24, 0);
            dib.insert(dib.end(), {1, 2, 3, 0, 4, 5, 6, 0});
            TIEBitmap b;
            ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b), 24);
            EXPECT_EQ(PixelAt(b, 0, sign > 0 ? 1 : 0), (TRGB{1, 2, 3}));
            EXPECT_EQ(PixelAt(b, 0, sign > 0 ? 0 : 1), (TRGB{4, 5, 6}));
        }
    }
    {
        // 4 bits with no colour count: a 16-entry table precedes the pixels.
        std::vector<uint8_t> dib = DibHeader(2, 1, 4, 0);
        for (int i = 0; i < 16; ++i)
            dib.insert(dib.end(), {uint8_t(i), uint8_t(10 * i), uint8_t(200 - i), 0});
        dib.insert(dib.end(), {0x3C, 0, 0, 0});
        TIEBitmap b;
        ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b), 4);
        EXPECT_EQ(PixelAt(b, 0, 0), (TRGB{3, 30, 197}));
        EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{12, 120, 188}));
    }
    {
        // 32 bits: blue, green, red of each four bytes.
        std::vector<uint8_t> dib = DibHeader(1, 1, 32, 0);
        dib.insert(dib.end(), {7, 8, 9, 99});
        TIEBitmap b;
        ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b), 32);
        EXPECT_EQ(PixelAt(b, 0, 0), (TRGB{7, 8, 9}));
    }
}

TRGB DibPixel(TIEDibbitmap& b, int x, int y) {
    return reinterpret_cast<const TRGB*>(b.Scanline(y))[x];
}

// Drawing a DIB shows its colours: a 1-bit colour table is applied, 16-bit samples reach white.
TEST(DibDrawing, DrawingShowsTheDibsColours) {
    const auto withMasks = [](std::vector<uint8_t> d, std::initializer_list<uint32_t> masks) {
        for (uint32_t m : masks)
            d.insert(d.end(), {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)});
        return d;
    };
    struct TCase {
        const char* what;
        std::vector<uint8_t> dib;
        TRGB first, second; // the two pixels of the bottom row (the first stored)
    };
    std::vector<TCase> cases;
    {
        std::vector<uint8_t> d = withMasks(DibHeader(2, 1, 16, 3), {0xF800, 0x07E0, 0x001F});
        d.insert(d.end(), {0xFF, 0xFF, 0x10, 0x84});
        // 0x8410: the middle of every channel.
        cases.push_back({"16-bit 5-6-5", d, TRGB{255, 255, 255}, TRGB{132, 130, 132}});
    }
    {
        std::vector<uint8_t> d = DibHeader(2, 1, 16, 0);
        d.insert(d.end(), {0x1F, 0x00, 0x00, 0x7C});
        cases.push_back({"16-bit 5-5-5", d, TRGB{255, 0, 0}, TRGB{0, 0, 255}});
    }
    {
        std::vector<uint8_t> d = DibHeader(2, 1, 8, 0, 2);
        d.insert(d.end(), {10, 20, 30, 0, 40, 50, 60, 0, 1, 0, 0, 0});
        cases.push_back({"8-bit", d, TRGB{40, 50, 60}, TRGB{10, 20, 30}});
    }
    {
        std::vector<uint8_t> d = DibHeader(2, 1, 24, 0);
        d.insert(d.end(), {1, 2, 3, 4, 5, 6, 0, 0});
        cases.push_back({"24-bit", d, TRGB{1, 2, 3}, TRGB{4, 5, 6}});
    }
    {
        std::vector<uint8_t> d = DibHeader(2, 1, 16, Code("UYVY"));
        d.insert(d.end(), {128, 16, 128, 235});
        cases.push_back({"UYVY", d, TRGB{0, 0, 0}, TRGB{255, 255, 255}});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TIEDibbitmap b;
        const int32_t bits = int32_t(c.dib[14]);
        const bool fourCC = c.dib[16] > 3;
        // FourCC frames are handed over apart from their header, as capture does.
        const int32_t got = fourCC ? DrawDIBToDibbitmap(c.dib.data(), 40, b, c.dib.data() + 40,
                                                        int64_t(c.dib.size()) - 40)
                                   : DrawDIBToDibbitmap(c.dib.data(), int64_t(c.dib.size()), b);
        ASSERT_EQ(got, bits);
        ASSERT_EQ(b.BitCount(), 24);
        ASSERT_EQ(b.Width(), 2);
        EXPECT_EQ(DibPixel(b, 0, 0), c.first);
        EXPECT_EQ(DibPixel(b, 1, 0), c.second);
    }
    // 1 bit: the table decides which bits show white. Pixels 1, 0, 1, 1 in the stored row.
    struct TOneBit {
        TRGB colour0, colour1;
        uint8_t shown; // the picture's bits, white set
    };
    for (const TOneBit& t :
         {TOneBit{{0, 0, 0}, {255, 255, 255}, 0xB0}, TOneBit{{250, 240, 230}, {20, 10, 0}, 0x40},
          TOneBit{{200, 200, 200}, {255, 255, 255}, 0xF0},
          TOneBit{{0, 0, 90}, {10, 10, 10}, 0x00}}) {
        std::vector<uint8_t> d = DibHeader(4, 1, 1, 0);
        d.insert(d.end(), {t.colour0.b, t.colour0.g, t.colour0.r, 0, t.colour1.b, t.colour1.g,
                           t.colour1.r, 0, 0xB0, 0, 0, 0});
        TIEDibbitmap b;
        ASSERT_EQ(DrawDIBToDibbitmap(d.data(), int64_t(d.size()), b), 1);
        ASSERT_EQ(b.BitCount(), 1);
        EXPECT_EQ(b.Scanline(0)[0] & 0xF0, t.shown) << int(t.shown);
    }
    // An unusable header leaves the picture alone.
    TIEDibbitmap b;
    b.AllocateDIB(3, 3, 24);
    const std::vector<uint8_t> bad = DibHeader(0, 5, 24, 0);
    EXPECT_EQ(DrawDIBToDibbitmap(bad.data(), int64_t(bad.size()), b), 0);
    EXPECT_EQ(b.Width(), 3);
}

TEST(DibReading, HeadersAreNotTrustedBeyondTheBlock) {
    // Four rows declared, one stored: the stored one lands at the bottom, the rest stay black.
    std::vector<uint8_t> dib = DibHeader(1, 4, 24, 0);
    dib.insert(dib.end(), {50, 60, 70, 0});
    TIEBitmap b;
    ASSERT_EQ(DIBToIEBitmap(dib.data(), int64_t(dib.size()), b), 24);
    EXPECT_EQ(PixelAt(b, 0, 3), (TRGB{50, 60, 70}));
    EXPECT_EQ(PixelAt(b, 0, 0), (TRGB{0, 0, 0}));
    // An 8-bit DIB that claims 256 colours but ends inside its table: no read past the block.
    std::vector<uint8_t> cut = DibHeader(4, 4, 8, 0, 256);
    cut.insert(cut.end(), {1, 2, 3, 0});
    EXPECT_EQ(DIBToIEBitmap(cut.data(), int64_t(cut.size()), b), 8);
    EXPECT_EQ(b.Width(), 4);
    // A YUV frame shorter than its size: what is there is converted, the rest stays black.
    std::vector<uint8_t> yuv = DibHeader(2, 2, 16, Code("YUY2"));
    const uint8_t oneRow[4] = {235, 128, 235, 128};
    DIBToIEBitmap(yuv.data(), int64_t(yuv.size()), b, oneRow, 4);
    EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(PixelAt(b, 1, 1), (TRGB{0, 0, 0}));
    // A YUV code with a 1-bit count: the frame is still colour, in a 24-bit picture.
    for (const char* code : {"YUY2", "I420", "CLJR"}) {
        const std::vector<uint8_t> oneBit = DibHeader(8, 2, 1, Code(code));
        const std::vector<uint8_t> frame(64, 128);
        ASSERT_EQ(DIBToIEBitmap(oneBit.data(), int64_t(oneBit.size()), b, frame.data(),
                                int64_t(frame.size())),
                  1)
            << code;
        EXPECT_EQ(b.PixelFormat(), ie24RGB) << code;
    }
    // Unusable headers leave the bitmap as it was.
    b.Allocate(3, 3, ie24RGB);
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 5}, {5, 0}, {-4, 4}, {2000000, 2}, {400000, 400000}}) {
        std::vector<uint8_t> bad = DibHeader(w, h, 24, 0);
        EXPECT_EQ(DIBToIEBitmap(bad.data(), int64_t(bad.size()), b), 0) << w << "x" << h;
        EXPECT_EQ(b.Width(), 3);
    }
    EXPECT_EQ(DIBToIEBitmap(dib.data(), 39, b), 0);
}

} // namespace
} // namespace orbipix
