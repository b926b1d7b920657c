// Every depth and option the BMP, ICO, PNM and WBMP writers offer: the file read back by our
// reader gives the image written, and ImageMagick reads the same pixels from it.
#include <functional>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

// 37 is no multiple of 4 or 8, so rows end inside a byte or need padding: a 1-bit row is 5 bytes
// with 3 bits unused, and a 24-bit BMP row is 111 bytes padded to 112.
constexpr int32_t kW = 37, kH = 11;

// Test images, each with as few colours as its depths hold exactly.
enum TSource {
    // 3 * 2 * 2 colours, within the 16 of a 4-bit palette.
    kTwelveColours,
    // 11 row values times 20 column values, within the 256 of an 8-bit palette.
    kColours220,
    kGreys,
    kBlackWhite,
    kTwoColours,
    kMany,
    kAlpha,
    kOpaqueAlpha,
    kBits,
    kWideBits, // 300 pixels wide: WBMP's width takes two bytes
    kWide48
};

std::unique_ptr<TIEBitmap> Make(TSource kind) {
    auto b = std::make_unique<TIEBitmap>();
    if (kind == kBits || kind == kWideBits) {
        const int32_t w = kind == kBits ? kW : 300;
        b->Allocate(w, kH, ie1g);
        // The loop only sets bits, so the rows have to start at 0. The leftmost pixel is the
        // highest bit: x = 10 is 0x20 in byte 1.
        b->Fill(0);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < w; ++x)
                if ((x * 7 + y * 3) % 5 < 2)
                    b->Scanline(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return b;
    }
    if (kind == kWide48) {
        b->Allocate(kW, kH, ieRGB48);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                // Multiples of 257 are exact in 8 bits, so every reader agrees on them.
                auto* p = reinterpret_cast<uint16_t*>(b->Scanline(y)) + 3 * x;
                // The largest factor is 36 * 6 = 216, and 257 * 216 = 55512 still fits 16 bits.
                p[0] = static_cast<uint16_t>(257 * (x * 6));
                p[1] = static_cast<uint16_t>(257 * (y * 20));
                p[2] = static_cast<uint16_t>(257 * ((x + y) % 256));
            }
        return b;
    }
    b->Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            TRGB c;
            switch (kind) {
            case kTwelveColours:
                c = TRGB{static_cast<uint8_t>(x % 3 * 100), static_cast<uint8_t>(y % 2 * 200),
                         static_cast<uint8_t>(x / 19 * 60)};
                break;
            case kColours220:
                c = TRGB{100, static_cast<uint8_t>(y * 20), static_cast<uint8_t>(x % 20 * 12)};
                break;
            case kGreys: {
                const auto v = static_cast<uint8_t>((x * 7 + y * 13) % 200); // 200 greys
                c = TRGB{v, v, v};
                break;
            }
            case kBlackWhite:
                c = (x + y) % 3 == 0 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
                break;
            case kTwoColours:
                c = (x * y) % 4 == 1 ? TRGB{30, 160, 220} : TRGB{90, 20, 10};
                break;
            default:
                // The first two samples do not wrap (252 and 230 at most), so all 37 * 11 = 407
                // pixels differ, more than a palette of 256 can hold. The third wraps: 36 * 10 =
                // 360 is stored as 104. kAlpha and kOpaqueAlpha take their colours here too.
                c = TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 23),
                         static_cast<uint8_t>(x * y)};
            }
            reinterpret_cast<TRGB*>(b->Scanline(y))[x] = c;
        }
    if (kind == kAlpha) {
        TIEBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                a->Scanline(y)[x] = static_cast<uint8_t>((x * 13 + y * 29) % 256);
        a->SetFull(false);
    }
    if (kind == kOpaqueAlpha)
        b->GetAlphaChannel()->SetFull(true); // an alpha channel, all 255
    return b;
}

// One row of the table below. With quantized left at 0 the image must come back sample for sample,
// so the source may have no more colours than the format holds.
struct TCase {
    const char* name;
    int32_t fileType;
    const char* extension;
    TSource source;
    std::function<void(TIOParamsVals&)> options;
    // Above 0: more colours than the palette holds; the quantized image read back stays within
    // this mean difference per sample of the source.
    double quantized = 0;
};

void Depth(TIOParamsVals& p, int32_t bps, int32_t spp) {
    p.BitsPerSample = bps;
    p.SamplesPerPixel = spp;
}
// As the rows below use them, version 2 selects the core header and 3 the 64-byte one, and
// compression 1 asks for RLE.
void Bmp(TIOParamsVals& p, int32_t bps, int32_t spp, int version, int compression) {
    Depth(p, bps, spp);
    p.BMP_Version = static_cast<uint8_t>(version);
    p.BMP_Compression = static_cast<uint8_t>(compression);
}
// One icon image of the source's size at the bit count.
void Icon(TIOParamsVals& p, int32_t bits) {
    // Only the first slot is set, and its size equals the source's, so no scaling comes between
    // source and result.
    p.ICO_Sizes[0] = {kW, kH};
    p.ICO_BitCounts[0] = bits;
}

// Each source is chosen to fit its depth, except in the quantized rows. The 32-bit BMP row needs
// kOpaqueAlpha, because an image with real transparency is written with 24 bits, as the last test
// shows.
const TCase kCases[] = {
    {"bmp 1-bit black and white", ioBMP, "bmp", kBlackWhite, [](auto& p) { Bmp(p, 1, 1, 1, 0); }},
    {"bmp 1-bit two colours", ioBMP, "bmp", kTwoColours, [](auto& p) { Bmp(p, 1, 1, 1, 0); }},
    {"bmp 1-bit from ie1g", ioBMP, "bmp", kBits, [](auto& p) { Bmp(p, 1, 1, 1, 0); }},
    {"bmp 4-bit", ioBMP, "bmp", kTwelveColours, [](auto& p) { Bmp(p, 4, 1, 1, 0); }},
    {"bmp 4-bit RLE", ioBMP, "bmp", kTwelveColours, [](auto& p) { Bmp(p, 4, 1, 1, 1); }},
    {"bmp 8-bit", ioBMP, "bmp", kGreys, [](auto& p) { Bmp(p, 8, 1, 1, 0); }},
    {"bmp 8-bit RLE", ioBMP, "bmp", kTwelveColours, [](auto& p) { Bmp(p, 8, 1, 1, 1); }},
    {"bmp 8-bit core header", ioBMP, "bmp", kGreys, [](auto& p) { Bmp(p, 8, 1, 2, 0); }},
    {"bmp 4-bit core header", ioBMP, "bmp", kTwelveColours, [](auto& p) { Bmp(p, 4, 1, 2, 1); }},
    {"bmp 4-bit quantized", ioBMP, "bmp", kMany, [](auto& p) { Bmp(p, 4, 1, 1, 0); }, 16},
    {"bmp 8-bit RLE quantized", ioBMP, "bmp", kMany, [](auto& p) { Bmp(p, 8, 1, 1, 1); }, 2},
    {"ico 4-bit quantized", ioICO, "ico", kMany, [](auto& p) { Icon(p, 4); }, 16},
    {"bmp 24-bit", ioBMP, "bmp", kMany, [](auto& p) { Bmp(p, 8, 3, 1, 0); }},
    {"bmp 24-bit core header", ioBMP, "bmp", kMany, [](auto& p) { Bmp(p, 8, 3, 2, 0); }},
    {"bmp 32-bit", ioBMP, "bmp", kOpaqueAlpha, [](auto& p) { Bmp(p, 8, 4, 1, 0); }},
    {"bmp 24-bit 64-byte header", ioBMP, "bmp", kMany, [](auto& p) { Bmp(p, 8, 3, 3, 0); }},
    {"ico 1-bit", ioICO, "ico", kBlackWhite, [](auto& p) { Icon(p, 1); }},
    {"ico 4-bit", ioICO, "ico", kTwelveColours, [](auto& p) { Icon(p, 4); }},
    {"ico 8-bit", ioICO, "ico", kColours220, [](auto& p) { Icon(p, 8); }},
    {"ico 24-bit", ioICO, "ico", kMany, [](auto& p) { Icon(p, 24); }},
    {"ico 32-bit with alpha", ioICO, "ico", kAlpha, [](auto& p) { Icon(p, 32); }},
    {"pbm", ioPXM, "pbm", kBits, [](auto& p) { Depth(p, 1, 1); }},
    {"pgm", ioPXM, "pgm", kGreys, [](auto& p) { Depth(p, 8, 1); }},
    {"ppm 8-bit", ioPXM, "ppm", kMany, [](auto& p) { Depth(p, 8, 3); }},
    {"ppm 16-bit from 24-bit", ioPXM, "ppm", kMany, [](auto& p) { Depth(p, 16, 3); }},
    {"ppm 16-bit from 48-bit", ioPXM, "ppm", kWide48, [](auto&) {}},
    {"wbmp", ioWBMP, "wbmp", kBits, [](auto&) {}},
    {"wbmp 300 wide", ioWBMP, "wbmp", kWideBits, [](auto&) {}},
};

TEST(BmpFamilyWriters, ReadBackAndByImageMagickToTheImageWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto entry = FindFileFormatEntry(c.fileType);
        ASSERT_TRUE(entry && entry->CanWrite() && entry->CanRead());
        std::unique_ptr<TIEBitmap> source = Make(c.source);
        // Taken before the write, so that a writer that changes the bitmap it was given is
        // noticed.
        const std::vector<uint8_t> expected = test::ToRGBA(*source);

        TIOParamsVals params;
        c.options(params);
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        // Writer and reader report an abort through this flag, so it is checked after both calls;
        // nothing here resets it between them.
        progress.Aborting = &abort;
        TMemoryStream file;
        entry->WriteProc(file, *source, params, progress);
        ASSERT_FALSE(abort);
        EXPECT_EQ(test::ToRGBA(*source), expected) << "the image handed in changed";

        file.SetPosition(0);
        TIEBitmap back;
        // Fresh parameters, so the reader has to find the format in the file and not in the write
        // options.
        TIOParamsVals readParams;
        entry->ReadProc(file, back, readParams, false, progress);
        ASSERT_FALSE(abort);
        const std::vector<uint8_t> read = test::ToRGBA(back);
        // The mean runs over all four samples of a pixel, alpha included. With 37 * 11 * 4 = 1628
        // samples and a limit of 16, the differences must add up to less than 26048.
        if (c.quantized > 0) {
            ASSERT_EQ(read.size(), expected.size());
            double total = 0;
            for (size_t i = 0; i < read.size(); ++i)
                total += std::abs(int{read[i]} - int{expected[i]});
            EXPECT_LT(total / static_cast<double>(read.size()), c.quantized);
        } else {
            EXPECT_EQ(read, expected);
        }

        const QString path = dir.filePath(QStringLiteral("written.") + QLatin1String(c.extension));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(file.Bytes().data()),
                  static_cast<qint64>(file.Bytes().size()));
        // Closed before ImageMagick runs, so that no bytes are still buffered when the other
        // process opens the file.
        out.close();
        if (!test::ImageMagick().isEmpty()) {
            // Compared with what our reader gave and not with the source, so the quantized rows
            // are held to exact agreement too.
            EXPECT_EQ(test::ImageMagickRGBA(path), read) << "as ImageMagick reads it";
        }
    }
}

TEST(BmpFamilyWriters, TransparentImageIsWrittenOnWhiteAndKeepsItsAlpha) {
    std::unique_ptr<TIEBitmap> source = Make(kAlpha);
    TIOParamsVals params;
    Depth(params, 8, 4);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TMemoryStream file;
    FindFileFormatEntry(ioBMP)->WriteProc(file, *source, params, progress);
    ASSERT_FALSE(abort);
    // Offset 28 is 14 bytes of file header and 14 into the info header. It says 24 although 32
    // bits were asked for.
    EXPECT_EQ(file.Bytes()[28], 24); // the bit count
    EXPECT_TRUE(source->HasAlphaChannel());

    file.SetPosition(0);
    TIEBitmap back;
    FindFileFormatEntry(ioBMP)->ReadProc(file, back, params, false, progress);
    ASSERT_FALSE(abort);
    EXPECT_FALSE(back.HasAlphaChannel());
    // In row 3 these columns have alpha 87, 152 and 91, so each mixes colour and white. At x = 5 a
    // sample of 35 gives (35 * 152 + 255 * 103) / 255 = 123.9, and the tolerance of 1 covers
    // rounding.
    for (int32_t x : {0, 5, 20}) {
        const uint8_t a = source->GetAlphaChannel()->Scanline(3)[x];
        const TRGB c = reinterpret_cast<TRGB*>(source->Scanline(3))[x];
        const TRGB got = reinterpret_cast<TRGB*>(back.Scanline(3))[x];
        EXPECT_NEAR(got.r, (c.r * a + 255 * (255 - a)) / 255.0, 1.0) << x;
        EXPECT_NEAR(got.b, (c.b * a + 255 * (255 - a)) / 255.0, 1.0) << x;
    }
}

} // namespace
} // namespace orbipix
