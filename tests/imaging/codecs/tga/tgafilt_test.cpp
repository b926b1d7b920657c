// TGA writing and reading: every output depth with and without run-length coding read back by
// our reader and by ImageMagick, the packet boundaries of the run-length coder, runs that cross
// rows, and hostile headers.
#include <cstring>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/tga/tgafilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

// A 24-bit test image of few colours (so palette output is exact) with a horizontal ramp.
void MakeImage(TIEBitmap& b, int32_t w, int32_t h, bool greyOnly) {
    b.Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(b.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(((x / 3 + y) % 8) * 32);
            row[x] = greyOnly ? TRGB{v, v, v}
                              : TRGB{v, static_cast<uint8_t>(255 - v),
                                     static_cast<uint8_t>(y % 2 * 200)};
        }
    }
}

struct TWriteCase {
    const char* name;
    int32_t bits, samples;
    bool compressed, grey, alpha;
};

const TWriteCase kWriteCases[] = {
    {"Rgb24", 8, 3, false, false, false},    {"Rgb24Rle", 8, 3, true, false, false},
    {"Rgba32", 8, 4, false, false, true},    {"Rgba32Rle", 8, 4, true, false, true},
    {"Palette8", 8, 1, false, false, false}, {"Palette8Rle", 8, 1, true, false, false},
    {"Grey8", 8, 1, false, true, false},     {"Grey8Rle", 8, 1, true, true, false},
    {"Palette4", 4, 1, false, false, false}, {"Bilevel", 1, 1, false, true, false},
};

class TgaWrite : public testing::TestWithParam<TWriteCase> {};

TEST_P(TgaWrite, ReadsBackThroughOursAndImageMagick) {
    const TWriteCase& c = GetParam();
    TIEBitmap image;
    MakeImage(image, 301, 7, c.grey || c.bits == 1);
    if (c.bits == 1) // two colours only
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 301; ++x) {
                auto& p = reinterpret_cast<TRGB*>(image.Scanline(y))[x];
                p = (x + y) % 5 < 2 ? TRGB{255, 255, 255} : TRGB{};
            }
    if (c.alpha)
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 301; ++x)
                image.GetAlphaChannel()->Scanline(y)[x] = static_cast<uint8_t>(x * 7 + y);
    if (c.bits == 4) // at most 16 colours
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 301; ++x)
                reinterpret_cast<TRGB*>(image.Scanline(y))[x].b = 0;
    const std::vector<uint8_t> expected = test::ToRGBA(image);

    TIOParamsVals params;
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.TGA_Compressed = c.compressed;
    params.TGA_GrayLevel = c.grey;
    params.TGA_Descriptor = "orbipix";
    params.TGA_Author = "someone";
    params.TGA_AspectRatio = 1.5;
    params.TGA_Gamma = 1.0;
    TMemoryStream out;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteTgaStream(out, image, params, progress);
    ASSERT_FALSE(abort.load());
    EXPECT_EQ(out.Bytes()[2], (c.bits == 1 || c.grey ? 3
                               : c.samples == 1      ? 1
                                                     : 2) +
                                  (c.compressed ? 8 : 0));

    out.SetPosition(0);
    ASSERT_TRUE(IsTgaStream(out));
    TIEBitmap back;
    TIOParamsVals read;
    ReadTgaStream(out, back, read, false, false, progress);
    ASSERT_FALSE(abort.load());
    EXPECT_EQ(test::ToRGBA(back), expected);
    EXPECT_EQ(read.TGA_Descriptor, QByteArray("orbipix"));
    EXPECT_EQ(read.TGA_Author, QByteArray("someone"));
    EXPECT_DOUBLE_EQ(read.TGA_AspectRatio, 1.5);
    EXPECT_DOUBLE_EQ(read.TGA_Gamma, 1.0);
    EXPECT_EQ(read.TGA_Compressed, c.compressed);

    if (c.bits < 8)
        return; // ImageMagick reads no 1- or 4-bit TGA
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tga"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(out.Bytes().data()), static_cast<qint64>(out.Size()));
    f.close();
    ASSERT_FALSE(test::ImageMagick().isEmpty())
        << "ImageMagick is needed as the independent decoder";
    EXPECT_EQ(test::ImageMagickRGBA(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Options, TgaWrite, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The run-length packets of the pixel data of a written 24-bit file with one row.
std::vector<int> PacketHeads(const std::vector<TRGB>& row) {
    TIEBitmap b;
    b.Allocate(static_cast<int32_t>(row.size()), 1, ie24RGB);
    std::memcpy(b.Scanline(0), row.data(), row.size() * 3);
    TIOParamsVals params;
    params.SamplesPerPixel = 3;
    params.BitsPerSample = 8;
    params.TGA_Compressed = true;
    TMemoryStream out;
    TIOProgressRecord progress;
    WriteTgaStream(out, b, params, progress);
    std::vector<int> heads;
    size_t at = 18 + out.Bytes()[0];
    for (size_t done = 0; done < row.size();) {
        const int head = out.Bytes()[at];
        heads.push_back(head);
        const size_t n = static_cast<size_t>(head & 127) + 1;
        at += 1 + (head & 128 ? 3 : 3 * n);
        done += n;
    }
    return heads;
}

TEST(TgaRunLength, PacketsOfARow) {
    const TRGB a{1, 2, 3}, b{4, 5, 6};
    EXPECT_EQ(PacketHeads(std::vector<TRGB>(300, a)), (std::vector<int>{255, 255, 128 + 43}));
    EXPECT_EQ(PacketHeads({a, b, b}), (std::vector<int>{0, 129}));
    EXPECT_EQ(PacketHeads({a, b, a}), (std::vector<int>{2}));
    // Distinct pixels go in literal packets of at most 127.
    std::vector<TRGB> distinct(300);
    for (size_t x = 0; x < distinct.size(); ++x)
        distinct[x] = TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(x * 7), 9};
    EXPECT_EQ(PacketHeads(distinct), (std::vector<int>{126, 126, 45}));
    // One equal pair at every place of a row of 45 (the pairs are searched several at a time),
    // a byte of the pair's pixels alone equal to a neighbour's at some places.
    for (size_t at = 0; at + 1 < 45; ++at) {
        std::vector<TRGB> row(distinct.begin(), distinct.begin() + 45);
        row[at + 1] = row[at];
        if (at + 2 < row.size())
            row[at + 2].r = row[at].r;
        std::vector<int> heads;
        if (at > 0)
            heads.push_back(static_cast<int>(at) - 1);
        heads.push_back(129);
        if (at + 2 < 45)
            heads.push_back(45 - static_cast<int>(at) - 3);
        EXPECT_EQ(PacketHeads(row), heads) << "pair at " << at;
    }
}

// Reads a TGA file held in memory; true when the read did not abort.
bool ReadTga(const std::vector<uint8_t>& file, TIEBitmap& b, TIOParamsVals& p) {
    TMemoryStream s(file);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    ReadTgaStream(s, b, p, false, false, progress);
    return !abort.load();
}

// A grey 2 x 2 file whose pixel data is `data`, bottom-up.
std::vector<uint8_t> GreyFile(bool rle, std::vector<uint8_t> data) {
    std::vector<uint8_t> f = {
        0, 0, static_cast<uint8_t>(rle ? 11 : 3), 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0};
    // Appended one by one: GCC 12 at -O2 misreads a range insert into this vector as an overflow.
    for (uint8_t c : data)
        f.push_back(c);
    return f;
}

TEST(TgaRead, RunsCrossRowsAndShortDataStaysInside) {
    struct TCase {
        const char* name;
        std::vector<uint8_t> file;
        bool loads;
        std::vector<uint8_t> grey; // top row first
        bool cut = false;          // said to be read incomplete
    };
    const TCase cases[] = {
        {"run across rows", GreyFile(true, {0x82, 9, 0x00, 7}), true, {9, 7, 9, 9}},
        {"raw across rows", GreyFile(true, {0x03, 1, 2, 3, 4}), true, {3, 4, 1, 2}},
        {"run past the image", GreyFile(true, {0xff, 5}), true, {5, 5, 5, 5}},
        {"data ends early", GreyFile(true, {0x85, 5}), true, {5, 5, 5, 5}},
        {"raw packet longer than the data", GreyFile(true, {0x7f, 1}), true, {0, 0, 1, 0}, true},
        {"raw data ends early", GreyFile(false, {1}), true, {0, 0, 1, 0}, true},
        {"header only",
         [] {
             auto f = GreyFile(false, {});
             f.resize(10);
             return f;
         }(),
         false,
         {}},
        {"no width",
         [] {
             auto f = GreyFile(false, {1, 2, 3, 4});
             f[12] = 0;
             return f;
         }(),
         false,
         {}},
        {"map too long",
         [] {
             auto f = GreyFile(false, {1, 2, 3, 4});
             f[1] = 1;
             f[5] = 0xff;
             f[6] = 1;
             f[7] = 24;
             return f;
         }(),
         false,
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        TIOParamsVals p;
        EXPECT_EQ(ReadTga(c.file, b, p), c.loads);
        if (!c.loads)
            continue;
        EXPECT_EQ(p.ReadIncomplete, c.cut);
        const std::vector<uint8_t> rgba = test::ToRGBA(b);
        std::vector<uint8_t> grey;
        for (size_t i = 0; i < rgba.size(); i += 4)
            grey.push_back(rgba[i]);
        EXPECT_EQ(grey, c.grey);
    }
}

// True-colour packets after the first (which the reader takes by its careful path): raw pixels, a
// short run, and a long run that the row cuts short and that goes on in the next row, each pixel
// where the file puts it (rows bottom-up).
TEST(TgaRead, TrueColourRunsLongAndShortAcrossRows) {
    std::vector<uint8_t> f = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 2, 0, 24, 0};
    const auto add = [&f](std::initializer_list<uint8_t> bytes) { f.insert(f.end(), bytes); };
    add({6}); // 7 raw pixels
    for (uint8_t k = 0; k < 7; ++k)
        add({uint8_t(7 + k), uint8_t(8 + k), uint8_t(9 + k)});
    add({0x80 | 2, 4, 5, 6});  // 3 pixels
    add({0x80 | 29, 1, 2, 3}); // 30 pixels: 10 in the bottom row, 20 in the top one
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(ReadTga(f, b, p));
    std::vector<uint8_t> expected; // RGBA, top row first
    const auto pixel = [&expected](uint8_t bl, uint8_t g, uint8_t r) {
        expected.insert(expected.end(), {r, g, bl, 255});
    };
    for (int x = 0; x < 20; ++x)
        pixel(1, 2, 3);
    for (uint8_t k = 0; k < 7; ++k)
        pixel(uint8_t(7 + k), uint8_t(8 + k), uint8_t(9 + k));
    for (int x = 0; x < 3; ++x)
        pixel(4, 5, 6);
    for (int x = 0; x < 10; ++x)
        pixel(1, 2, 3);
    EXPECT_EQ(test::ToRGBA(b), expected);
}

TEST(TgaRead, AllTransparentAlphaGivesNoAlphaChannel) {
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 10, 20, 30, 0};
    TMemoryStream s(f);
    TIEBitmap b;
    TIOParamsVals p;
    TIOProgressRecord progress;
    ReadTgaStream(s, b, p, false, false, progress);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(test::ToRGBA(b), (std::vector<uint8_t>{30, 20, 10, 255}));
    EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
}

// A 24-bit file of w x h pixels made here: colour(x, y) in file order (rows from the top when
// topDown, pixels from the right when rightToLeft), raw or in packets of up to 128 pixels whose
// lengths vary so that they cross rows and the reader's block boundaries (the larger files hold
// more than a block).
std::vector<uint8_t> TrueColourFile(int32_t w, int32_t h, bool rle, bool topDown, bool rightToLeft,
                                    TRGB (*colour)(int32_t, int32_t)) {
    std::vector<uint8_t> f = {
        0,
        0,
        static_cast<uint8_t>(rle ? 10 : 2),
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        static_cast<uint8_t>(w),
        static_cast<uint8_t>(w >> 8),
        static_cast<uint8_t>(h),
        static_cast<uint8_t>(h >> 8),
        24,
        static_cast<uint8_t>((topDown ? 0x20 : 0) | (rightToLeft ? 0x10 : 0))};
    std::vector<TRGB> order;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t k = 0; k < w; ++k)
            order.push_back(colour(rightToLeft ? w - 1 - k : k, topDown ? r : h - 1 - r));
    auto put = [&](TRGB c) { f.insert(f.end(), {c.b, c.g, c.r}); };
    for (size_t i = 0, packet = 0; i < order.size(); ++packet) {
        if (!rle) {
            put(order[i++]);
            continue;
        }
        const size_t n = std::min<size_t>(1 + packet * 37 % 128, order.size() - i);
        if (packet % 3 == 0) { // a run of the packet's first pixel: the picture follows it
            f.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
            put(order[i]);
        } else {
            f.push_back(static_cast<uint8_t>(n - 1));
            for (size_t k = 0; k < n; ++k)
                put(order[i + k]);
        }
        i += n;
    }
    return f;
}

TRGB Pattern(int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
                static_cast<uint8_t>(x ^ y)};
}

TEST(TgaRead, TrueColourRowsInEveryOrder) {
    struct TCase {
        int32_t w, h;
        bool rle, topDown, rightToLeft;
    };
    const TCase cases[] = {
        {301, 300, false, false, false}, {301, 300, false, true, false},
        {301, 300, true, false, false},  {301, 300, true, true, false},
        {301, 300, true, false, true},   {301, 300, false, true, true},
        {1, 5, true, false, false},      {7, 3, false, false, false},
        {640, 300, true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rle " << c.rle << " topDown "
                                        << c.topDown << " rightToLeft " << c.rightToLeft);
        const std::vector<uint8_t> file =
            TrueColourFile(c.w, c.h, c.rle, c.topDown, c.rightToLeft, Pattern);
        // What the packets say, pixel by pixel (a run repeats its first pixel).
        std::vector<TRGB> expected(static_cast<size_t>(c.w) * c.h);
        {
            size_t at = 18, i = 0;
            while (i < expected.size()) {
                const uint8_t head = c.rle ? file[at++] : 0;
                const size_t n = c.rle ? (head & 127u) + 1 : 1;
                for (size_t k = 0; k < n; ++k) {
                    const size_t from = head & 128 ? at : at + 3 * k;
                    const int32_t r = static_cast<int32_t>((i + k) / c.w);
                    const int32_t col = static_cast<int32_t>((i + k) % c.w);
                    const int32_t x = c.rightToLeft ? c.w - 1 - col : col;
                    const int32_t y = c.topDown ? r : c.h - 1 - r;
                    expected[static_cast<size_t>(y) * c.w + x] =
                        TRGB{file[from], file[from + 1], file[from + 2]};
                }
                at += head & 128 ? 3 : 3 * n;
                i += n;
            }
        }
        TIEBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(ReadTga(file, b, p));
        ASSERT_EQ(b.Width(), c.w);
        ASSERT_EQ(b.Height(), c.h);
        for (int32_t y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(b.Scanline(y), &expected[static_cast<size_t>(y) * c.w],
                                  static_cast<size_t>(c.w) * 3),
                      0)
                << "row " << y;
    }
}

// The memory of a decoded image is reused for the next one without clearing: the rows a short
// file leaves must still read 0, not the pixels of the picture before.
TEST(TgaRead, ShortFileAfterAnotherImageShowsNothingOfIt) {
    const int32_t w = 640, h = 600; // large enough for recycled memory
    for (const bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "rle" : "raw");
        auto white = [](int32_t, int32_t) { return TRGB{255, 255, 255}; };
        const std::vector<uint8_t> full = TrueColourFile(w, h, rle, true, false, white);
        const std::vector<uint8_t> cut(full.begin(),
                                       full.begin() + static_cast<int64_t>(full.size() / 2));
        for (const std::vector<uint8_t>* file : {&full, &cut}) {
            TMemoryStream s(*file);
            TIEBitmap b;
            TIOParamsVals p;
            TIOProgressRecord progress;
            ReadTgaStream(s, b, p, false, false, progress);
            EXPECT_EQ(p.ReadIncomplete, file == &cut);
            if (file == &full)
                continue;
            const auto* last = reinterpret_cast<const TRGB*>(b.Scanline(h - 1));
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(last[x], TRGB{}) << x;
        }
    }
}

} // namespace
} // namespace orbipix
