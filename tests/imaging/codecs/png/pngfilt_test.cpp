// The PNG writer's options and the reader's modes and limits: files written pass pngcheck and
// read back through libpng, ImageMagick and our reader to the pixels the options promise;
// declared sizes that a file cannot hold are refused before anything large is allocated; a cut
// file keeps the rows it has; a huge picture asked for reduced comes averaged into a small box.
#include <functional>

#include <png.h>
#include <zlib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// Width 29 is not a multiple of 8, so a row of the 1-bit cases ends in a partly used byte: 4 bytes
// hold 32 bits, of which 3 are spare. With x up to 28 and y up to 12, most pattern formulas below
// stay under 256; those that do not, such as x * y = 336, wrap to 80 through the uint8_t cast.
constexpr int32_t kW = 29, kH = 13;

std::unique_ptr<TIEBitmap> Image24(const std::function<TRGB(int32_t, int32_t)>& colour) {
    return test::Image24(kW, kH, colour);
}
using test::SetAlpha;

// The libpng simplified reader's decode, as 8-bit RGBA.
std::vector<uint8_t> LibpngRGBA(const QString& path) {
    // Both failure paths return an empty vector. A file libpng cannot read therefore shows up as a
    // mismatch against the expected pixels, and the ImageMagick and own-reader checks after it
    // still run.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, QFile::encodeName(path).constData()))
        return {};
    // The format must be set between the two calls: beginning the read fills in the file's own
    // format, and PNG_IMAGE_SIZE on the next line is worked out from whatever format stands here.
    // Set later, the buffer could be too small for RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        return {};
    return out;
}

// The defaults of -1 match no real colour type or depth, so a file too short to parse fails the
// comparisons instead of passing by accident.
struct TPngFacts {
    int colourType = -1, depth = -1;
    bool trns = false, interlaced = false;
};

TPngFacts FactsOf(const QString& path) {
    const std::vector<uint8_t> f = test::ReadWholeFile(path);
    TPngFacts facts;
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 of length, 4 of type, 13 of
    // data and 4 of checksum. The data starts at offset 16 with two 4-byte sides, which puts depth
    // at 24, colour type at 25 and the interlace method at 28.
    if (f.size() < 33)
        return facts;
    facts.depth = f[24];
    facts.colourType = f[25];
    facts.interlaced = f[28] != 0;
    const QByteArray bytes(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
    facts.trns = bytes.contains("tRNS");
    return facts;
}

struct TWriteCase {
    const char* name;
    // A function rather than a bitmap, so that each run builds its own source and owns it.
    std::function<std::unique_ptr<TIEBitmap>()> make;
    // Runs after the test has set resolution and text keys, so a case may override those as well
    // as add its own options.
    std::function<void(TIOParamsVals&)> options;
    int colourType, depth;
    // The RGBA the file must hold, from the source's; by default the source's own.
    std::function<void(std::vector<uint8_t>&)> expected;
};

// TRGB lists blue first, then green, then red, so {0, 0, 255} is red. The colour literals in the
// tests all follow this order.
const TRGB kRed{0, 0, 255}, kBlue{255, 0, 0};

const TWriteCase kWriteCases[] = {
    {"rgb",
     [] {
         return Image24([](int x, int y) {
             return TRGB{uint8_t(x * 8), uint8_t(y * 19), uint8_t(x * y)};
         });
     },
     [](TIOParamsVals&) {}, PNG_COLOR_TYPE_RGB, 8, nullptr},
    {"rgb interlaced, sub filter",
     [] {
         return Image24([](int x, int y) {
             return TRGB{uint8_t(x * 3), uint8_t(y), uint8_t(x ^ y)};
         });
     },
     [](TIOParamsVals& p) {
         p.PNG_Interlaced = true;
         p.PNG_Filter = 1;
     },
     PNG_COLOR_TYPE_RGB, 8, nullptr},
    {"rgb paeth filter, level 0",
     [] { return Image24([](int x, int y) {
              return TRGB{uint8_t(x * 5), uint8_t(y * 7), 9};
          }); },
     [](TIOParamsVals& p) {
         // Level 0 stores the filtered rows without compression, so this case covers a filter and
         // the stored form together.
         p.PNG_Filter = 2;
         p.PNG_Compression = 0;
     },
     PNG_COLOR_TYPE_RGB, 8, nullptr},
    {"rgba",
     [] {
         auto b = Image24([](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 200}; });
         // Alpha runs through its whole range: pixel (0, 0) is fully transparent, and (28, 12)
         // gives 252 + 12 = 264, which wraps to 8.
         SetAlpha(*b, [](int x, int y) { return uint8_t((x * 9 + y) % 256); });
         return b;
     },
     [](TIOParamsVals&) {}, PNG_COLOR_TYPE_RGB_ALPHA, 8, nullptr},
    {"few colours in one sample: an exact palette",
     [] {
         // 5 blues times 3 greens give 15 colours, far below 256, so a palette can hold each one
         // exactly and the expected pixels are simply the source's.
         return Image24([](int x, int y) {
             return TRGB{uint8_t((x % 5) * 40), uint8_t((y % 3) * 90), 17};
         });
     },
     [](TIOParamsVals& p) { p.SamplesPerPixel = 1; }, PNG_COLOR_TYPE_PALETTE, 8, nullptr},
    {"palette image",
     [] {
         auto b = std::make_unique<TIEBitmap>(kW, kH, ie8p);
         for (int i = 0; i < 256; ++i)
             b->SetPaletteColor(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
         for (int32_t y = 0; y < kH; ++y)
             for (int32_t x = 0; x < kW; ++x)
                 b->Scanline(y)[x] = uint8_t(x * 7 + y);
         return b;
     },
     [](TIOParamsVals& p) { p.SamplesPerPixel = 1; }, PNG_COLOR_TYPE_PALETTE, 8, nullptr},
    {"grey in one sample: a grey file",
     [] {
         return Image24([](int x, int y) {
             // The largest value is 28 * 8 + 12 = 236, so nothing wraps, and three equal channels
             // in every pixel are what lets one sample become a grey file instead of a palette.
             const auto v = uint8_t(x * 8 + y);
             return TRGB{v, v, v};
         });
     },
     [](TIOParamsVals& p) { p.SamplesPerPixel = 1; }, PNG_COLOR_TYPE_GRAY, 8, nullptr},
    {"alpha in one sample: entry 0 is the transparent white",
     [] {
         auto b = Image24([](int x, int y) { return (x + y) % 2 ? kRed : kBlue; });
         // Alpha x * 9 crosses the threshold of 128 between columns 14 (126) and 15 (135), so the
         // left 15 columns must come out transparent and the rest opaque.
         SetAlpha(*b, [](int x, int) { return uint8_t(x * 9); });
         return b;
     },
     [](TIOParamsVals& p) { p.SamplesPerPixel = 1; }, PNG_COLOR_TYPE_PALETTE, 8,
     [](std::vector<uint8_t>& rgba) {
         // A palette entry here is either shown or not, so partial alpha is snapped to 0 or 255.
         // Transparent pixels lose their own colour and turn white, because they all share the one
         // transparent entry.
         for (size_t i = 0; i < rgba.size(); i += 4) {
             const bool opaque = rgba[i + 3] >= 128;
             if (!opaque)
                 rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
             rgba[i + 3] = opaque ? 255 : 0;
         }
     }},
    {"bits per sample 4 writes 8-bit palette",
     [] { return Image24([](int x, int) { return x < 10 ? kRed : kBlue; }); },
     [](TIOParamsVals& p) {
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 4;
     },
     PNG_COLOR_TYPE_PALETTE, 8, nullptr},
    {"1-bit image",
     [] {
         auto b = std::make_unique<TIEBitmap>(kW, kH, ie1g);
         for (int32_t y = 0; y < kH; ++y)
             for (int32_t x = 0; x < kW; ++x)
                 if ((x + 2 * y) % 3 == 0)
                     b->Scanline(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
         return b;
     },
     [](TIOParamsVals& p) {
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 1;
     },
     PNG_COLOR_TYPE_GRAY, 1, nullptr},
    {"two colours in 1 bit keep their colours",
     [] { return Image24([](int x, int y) { return (x * y) % 4 ? kRed : kBlue; }); },
     [](TIOParamsVals& p) {
         // Red and blue are neither black nor white, so a 1-bit grey file could not hold them. The
         // writer has to choose a two-entry palette, unlike in the 1-bit image case above.
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 1;
     },
     PNG_COLOR_TYPE_PALETTE, 1, nullptr},
    {"1 bit with three samples writes 1-bit grey",
     [] { return Image24([](int x, int) {
              return x % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
          }); },
     [](TIOParamsVals& p) {
         // The two options conflict, as one bit cannot carry three samples. The bit depth wins,
         // and the black and white source fits 1-bit grey exactly.
         p.SamplesPerPixel = 3;
         p.BitsPerSample = 1;
     },
     PNG_COLOR_TYPE_GRAY, 1, nullptr},
    {"16-bit grey is written in 8 bits",
     [] {
         auto b = std::make_unique<TIEBitmap>(kW, kH, ie16g);
         for (int32_t y = 0; y < kH; ++y)
             for (int32_t x = 0; x < kW; ++x)
                 b->Row<uint16_t>(y)[x] = uint16_t(257 * (x * 8));
         // Multiplying by 257 puts the same value in both bytes: for x = 28, 224 * 257 = 57568 =
         // 0xE0E0. Reducing to 8 bits then gives 224 however it is rounded, so exact comparison
         // holds.
         return b;
     },
     [](TIOParamsVals&) {}, PNG_COLOR_TYPE_RGB, 8, nullptr},
};

class PngWrite : public testing::TestWithParam<TWriteCase> {};

TEST_P(PngWrite, PassesPngcheckAndReadsBackEverywhere) {
    const TWriteCase& c = GetParam();
    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    // A missing tool fails the test rather than skipping it, so a machine without pngcheck or
    // ImageMagick cannot report these cases as passed.
    ASSERT_FALSE(pngcheck.isEmpty()) << "pngcheck is needed";
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    auto source = c.make();
    // Taken before saving, so that a writer altering the bitmap could not alter the expectation
    // along with it. The source is also declared before the io object and so outlives it.
    std::vector<uint8_t> expected = test::ToRGBA(*source);
    if (c.expected)
        c.expected(expected);

    auto io = TImagoIO::CreateForBitmap(source.get());
    // The two axes differ so that swapping them would be noticed when they are read back.
    io->IOParams().DpiX = 300;
    io->IOParams().DpiY = 150;
    io->IOParams().PNG_TextKeys = {"Title", "Comment"};
    io->IOParams().PNG_TextValues = {"a title", "text, with more"};
    c.options(io->IOParams());
    io->SaveToFilePng(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    EXPECT_EQ(io->IOParams().PNG_Background, (TRGB{255, 255, 255}));
    // The save writes the depth it really used back into the parameters. The case asking for 4
    // bits must therefore find 8 here, not its own request.
    if (io->IOParams().SamplesPerPixel == 1) {
        EXPECT_TRUE(io->IOParams().BitsPerSample == 1 || io->IOParams().BitsPerSample == 8);
    }

    QByteArray report;
    EXPECT_TRUE(test::RunTool(pngcheck, {QStringLiteral("-v"), path}, &report))
        << report.toStdString();
    const TPngFacts facts = FactsOf(path);
    EXPECT_EQ(facts.colourType, c.colourType);
    EXPECT_EQ(facts.depth, c.depth);
    // Compared with the parameters after the save, so the header must agree with what the options
    // finally say and not only with the case table.
    EXPECT_EQ(facts.interlaced, io->IOParams().PNG_Interlaced);

    // Equality is tested inside EXPECT_TRUE, since EXPECT_EQ would print the contents of two
    // buffers of 29 * 13 * 4 = 1508 bytes on a mismatch.
    EXPECT_TRUE(LibpngRGBA(path) == expected) << "libpng";
    EXPECT_TRUE(test::ImageMagickRGBA(path) == expected) << "ImageMagick";
    TImagoIO back;
    back.LoadFromFile(path);
    ASSERT_FALSE(back.AbortFlag()) << back.ErrorText().toStdString();
    EXPECT_TRUE(test::ToRGBA(*back.TargetBitmap()) == expected) << "our reader";
    // PNG stores whole pixels per metre: 300 dpi becomes 11811, which is 299.9994 dpi on the way
    // back. The reader has to round, because truncating would give 299.
    EXPECT_EQ(back.IOParams().DpiX, 300);
    EXPECT_EQ(back.IOParams().DpiY, 150);
    EXPECT_EQ(back.IOParams().PNG_TextKeys, (QList<QByteArray>{"Title", "Comment"}));
    EXPECT_EQ(back.IOParams().PNG_TextValues, (QList<QByteArray>{"a title", "text, with more"}));
    EXPECT_EQ(back.IOParams().FileType, ioPNG);
}

INSTANTIATE_TEST_SUITE_P(Options, PngWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<TWriteCase>& info) {
                             std::string name;
                             // Test names may hold only letters and digits, so spaces and
                             // punctuation are dropped. Names in the case table must stay distinct
                             // after that, or registration fails: "1-bit image" becomes
                             // "1bitimage".
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(PngWrite, SavingNeverChangesTheImage) {
    auto b = Image24([](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 3}; });
    SetAlpha(*b, [](int x, int) { return uint8_t(x * 8); });
    const std::vector<uint8_t> before = test::ToRGBA(*b);
    TMemoryStream stream;
    auto io = TImagoIO::CreateForBitmap(b.get());
    // One sample forces this 24-bit image with alpha through a conversion to a palette, the path
    // on which a conversion done in place would damage the caller's bitmap.
    io->IOParams().SamplesPerPixel = 1;
    io->SaveToStreamPng(stream);
    ASSERT_FALSE(io->AbortFlag());
    EXPECT_EQ(b->PixelFormat(), ie24RGB);
    EXPECT_TRUE(test::ToRGBA(*b) == before);
}

// ---- reading ----------------------------------------------------------------------------

QString Corpus(const char* file) {
    return test::CorpusDir() + QStringLiteral("/png/pngsuite/") + QLatin1String(file);
}

TEST(PngRead, PaletteFilesInTheirFormats) {
    struct {
        const char* file;
        bool native;
        TIEPixelFormat format;
        bool alpha;
    } cases[] = {
        {"basn3p08.png", true, ie8p, false},
        {"basn3p08.png", false, ie24RGB, false},
        {"basn0g08.png", true, ie8g, false},
        {"tbbn3p08.png", false, ie24RGB, true}, // tRNS becomes the alpha channel
        {"tbbn3p08.png", true, ie24RGB, true},  // ... also when the native format is asked for
        {"basn0g01.png", false, ie1g, false},
        {"tbwn0g16.png", false, ie24RGB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TImagoIO io;
        // Has to be set before the load, which picks the bitmap's format while decoding.
        io.SetNativePixelFormat(c.native);
        io.LoadFromFile(Corpus(c.file));
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.TargetBitmap()->PixelFormat(), c.format);
        EXPECT_EQ(io.TargetBitmap()->HasAlphaChannel(), c.alpha);
    }
}

TEST(PngRead, ParametersOfTheFile) {
    // The sample count follows the colour type: grey 1, grey with alpha 2, RGB 3, RGBA 4, and a
    // palette index 1. The colour count is 0 unless the file has a palette; basi3p02 has 4
    // entries, all that 2 bits can address.
    struct {
        const char* file;
        int32_t bits, samples;
        bool interlaced;
        int colours;
    } cases[] = {
        {"basn2c16.png", 16, 3, false, 0}, {"basi3p02.png", 2, 1, true, 4},
        {"basn4a08.png", 8, 2, false, 0},  {"basn6a08.png", 8, 4, false, 0},
        {"basn0g04.png", 4, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TImagoIO io;
        TIEBitmap untouched(3, 3, ie8g);
        io.AttachIEBitmap(&untouched);
        io.ParamsFromFile(Corpus(c.file));
        EXPECT_EQ(io.IOParams().FileType, ioPNG);
        EXPECT_EQ(io.IOParams().Width, 32);
        EXPECT_EQ(io.IOParams().BitsPerSample, c.bits);
        EXPECT_EQ(io.IOParams().SamplesPerPixel, c.samples);
        EXPECT_EQ(io.IOParams().PNG_Interlaced, c.interlaced);
        EXPECT_EQ(io.IOParams().ColorMapCount(), c.colours);
        EXPECT_EQ(untouched.Width(), 3); // reading the parameters leaves the pixels alone
    }
}

TEST(PngRead, ParametersReadTheBackgroundChunk) {
    TImagoIO io;
    io.ParamsFromFile(Corpus("bgyn6a16.png")); // bKGD yellow
    // Blue 0, green 255 and red 255 make yellow in TRGB's order.
    EXPECT_EQ(io.IOParams().PNG_Background, (TRGB{0, 255, 255}));
}

// A PNG of the signature, an IHDR of the given size and colour type, and `extra` bytes of
// padding in a private chunk (so the stream can be made as long as a case needs).
std::vector<uint8_t> Header(uint32_t w, uint32_t h, int colourType, size_t extra) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
    // checksum covers type and data, which is why those two are joined in body first.
    const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        const auto be = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(uint8_t(v >> s));
        };
        be(uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be(uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(uint8_t(v >> s));
    // The last five header bytes: 8 bits per sample, the colour type, then 0 for compression,
    // filter and interlace methods.
    ihdr.insert(ihdr.end(), {8, uint8_t(colourType), 0, 0, 0});
    chunk("IHDR", ihdr);
    // The lower-case first letter marks the chunk as ancillary, so a decoder that does not know it
    // may skip it and go on.
    if (extra > 0)
        chunk("prVt", std::vector<uint8_t>(extra, 0));
    // An image data chunk of a few deflated zero rows.
    std::vector<uint8_t> raw(4096, 0), packed(8192);
    // On entry size is the room in packed, on return the bytes used, so packed is cut to it before
    // becoming the chunk. No end chunk follows. For the 300 x 200 RGB case a row takes 901 bytes,
    // so the 4096 zero bytes fill only 4 rows.
    uLongf size = uLongf(packed.size());
    compress(packed.data(), &size, raw.data(), uLong(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    return out;
}

TEST(PngRead, DeclaredSizesThatTheFileCannotHoldAreRefused) {
    // The same 40000 x 30000 header appears twice: reading its parameters succeeds, since the
    // stream is over 10,000 bytes, but loading its pixels is refused. The 6000 x 6000 header,
    // 36,000,000 pixels in a short stream, is refused even for parameters alone.
    struct {
        const char* name;
        uint32_t w, h;
        size_t extra;
        bool paramsOnly;
        bool accepted;
    } cases[] = {
        {"a side above 500,000", 500001, 1, 0, true, false},
        {"1,200,000,000 pixels in a large enough stream", 40000, 30000, 20000, true, true},
        {"above 30,000,000 pixels in under 10,000 bytes", 6000, 6000, 0, true, false},
        {"gigabytes declared in a small file", 40000, 30000, 20000, false, false},
        {"a modest image cut short still loads", 300, 200, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(Header(c.w, c.h, PNG_COLOR_TYPE_RGB, c.extra));
        TImagoIO io;
        if (c.paramsOnly)
            io.ParamsFromStreamFormat(stream, ioPNG);
        else
            io.LoadFromStreamPng(stream);
        if (c.accepted) {
            EXPECT_EQ(io.IOParams().Width, int32_t(c.w));
        } else {
            EXPECT_TRUE(io.AbortFlag());
            // A refusal must also leave no trace of the declared size: width 0 in the parameters
            // and a target bitmap that was never enlarged.
            EXPECT_EQ(io.IOParams().Width, 0);
            EXPECT_FALSE(io.ErrorText().isEmpty());
            EXPECT_LE(io.TargetBitmap()->Width(), 1);
        }
    }
}

TEST(PngRead, ACutFileKeepsTheRowsItHas) {
    // Stored without compression, so that half the file holds about half the rows; 640 x 600
    // takes memory recycled from the whole picture read first.
    for (const int32_t w : {300, 640}) {
        const int32_t h = w == 300 ? 200 : 600;
        SCOPED_TRACE(w);
        TIEBitmap source(w, h, ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                source.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y)};
        TMemoryStream written;
        auto writer = TImagoIO::CreateForBitmap(&source);
        writer->IOParams().PNG_Compression = 0;
        writer->SaveToStreamPng(written);
        ASSERT_FALSE(writer->AbortFlag());
        const std::vector<uint8_t>& whole = written.Bytes();
        {
            // The inner scope matters: it destroys this reader and its bitmap before the cut file
            // is loaded, so that their memory is free to be reused with old pixels still in it.
            TMemoryStream all(whole);
            TImagoIO io;
            io.LoadFromStreamPng(all);
            ASSERT_FALSE(io.AbortFlag());
        }
        TMemoryStream stream(std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        TImagoIO io;
        io.LoadFromStreamPng(stream);
        // A picture with rows of its own, said to be read incomplete rather than failed.
        EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_TRUE(io.IOParams().ReadIncomplete);
        TIEBitmap& b = *io.TargetBitmap();
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        // For 300 x 200 the first 80 rows, 96,000 bytes of RGBA, must match. Rows 80 to 99 are
        // left unchecked, so the test does not hang on the exact row where the cut falls.
        const std::vector<uint8_t> cut = test::ToRGBA(b), full = test::ToRGBA(source);
        // The first 40 % of the rows are the file's; the last half were never read and are black.
        EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + w * 4 * (h * 2 / 5), full.begin()));
        for (int32_t y = h / 2; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(b.Row<TRGB>(y)[x], (TRGB{0, 0, 0})) << x << ", " << y;
    }
}

// A picture above the huge size, asked for reduced, is averaged into the reduction box from its
// rows: each pixel the mean of the 2 x 2 it covers (colours weighted by their alpha), the
// image's size kept in WIDTH and HEIGHT. Without the switch, and for an interlaced file whose
// rows come in passes, it is read whole.
TEST(PngRead, AHugePictureAskedForReducedIsAveragedIntoTheBox) {
    // Lowers the global threshold to 1,000,000 pixels so that 2000 x 1500 = 3,000,000 counts as
    // huge. The destructor puts the old value back even when an ASSERT leaves the test early;
    // otherwise later tests would run with the lowered one.
    struct TThreshold {
        int64_t before = HugePngPixels.exchange(1000000);
        ~TThreshold() { HugePngPixels = before; }
    } threshold;
    constexpr int32_t w = 2000, h = 1500;
    TIEBitmap source(w, h, ie24RGB);
    TIEBitmap* sourceAlpha = source.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            source.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ (y * 5))};
            sourceAlpha->Scanline(y)[x] = uint8_t((x * 13 + y * 29) % 256);
        }
    // The alpha bytes were written straight into the rows, so the flag is updated after the loop
    // and before any case copies the source.
    sourceAlpha->UpdateFullFlag();
    const struct {
        bool alpha, interlaced, reduce;
        int32_t width; // the result's
    } kCases[] = {
        {false, false, true, 1000},
        {true, false, true, 1000},
        {false, false, false, 2000},
        {false, true, true, 2000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.alpha << c.interlaced << c.reduce);
        TIEBitmap image;
        // Each case works on its own copy, so removing the alpha channel here leaves the source
        // intact for the next case.
        image.Assign(&source);
        if (!c.alpha)
            image.RemoveAlphaChannel();
        TMemoryStream written;
        auto writer = TImagoIO::CreateForBitmap(&image);
        writer->IOParams().PNG_Interlaced = c.interlaced;
        writer->IOParams().PNG_Compression = 1;
        writer->SaveToStreamPng(written);
        ASSERT_FALSE(writer->AbortFlag());
        // The stream just written is also the one read, so it has to be rewound first.
        written.SetPosition(0);
        TImagoIO io;
        io.IOParams().ReduceHugeImages = c.reduce;
        io.LoadFromStreamPng(written);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        TIEBitmap& b = *io.TargetBitmap();
        ASSERT_EQ(b.Width(), c.width);
        ASSERT_EQ(b.Height(), c.width * 3 / 4);
        EXPECT_EQ(io.IOParams().Width, w);
        EXPECT_EQ(io.IOParams().Height, h);
        EXPECT_EQ(io.IOParams().LargeImageReduced, c.width < w);
        ASSERT_EQ(b.HasAlphaChannel(), c.alpha);
        // A picture read whole must match exactly. Only the reduced ones go on to the averaging
        // check, which allows for rounding.
        if (c.width == w) {
            EXPECT_TRUE(test::ToRGBA(b) == test::ToRGBA(image));
            continue;
        }
        int worst = 0;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) {
                // Recomputes the mean the slow way. With alphas 255, 255, 0, 0 and blues 10, 20,
                // 90, 90 the blue sum is 7650 and the weight 510, giving 15: transparent pixels
                // add no colour. The alpha itself is a plain mean, 510 / 4 = 127.5, rounded to
                // 128.
                double sum[3] = {}, weight = 0, alphaSum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        const TRGB p = image.Row<TRGB>(2 * y + dy)[2 * x + dx];
                        const double a =
                            c.alpha ? image.AlphaChannel()->Scanline(2 * y + dy)[2 * x + dx] : 255;
                        sum[0] += p.b * a;
                        sum[1] += p.g * a;
                        sum[2] += p.r * a;
                        weight += a;
                        alphaSum += a;
                    }
                const TRGB got = b.Row<TRGB>(y)[x];
                const uint8_t channels[3] = {got.b, got.g, got.r};
                // When all four pixels are transparent the weight is 0, so the colour is undefined
                // and is skipped, which also avoids dividing by zero. The alpha is still compared
                // below.
                for (int k = 0; k < 3 && weight > 0; ++k)
                    worst =
                        std::max(worst, int(std::abs(channels[k] - std::lround(sum[k] / weight))));
                if (c.alpha)
                    worst = std::max(worst, int(std::abs(b.AlphaChannel()->Scanline(y)[x] -
                                                         std::lround(alphaSum / 4))));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(PngRead, EveryCutOfAFileLoadsOrFailsCleanly) {
    const std::vector<uint8_t> whole = test::ReadWholeFile(Corpus("basi6a08.png"));
    ASSERT_FALSE(whole.empty()) << "corpus missing";
    TImagoIO full;
    full.LoadFromFile(Corpus("basi6a08.png"));
    const std::vector<uint8_t> fullRGBA = test::ToRGBA(*full.TargetBitmap());
    // Starts with an empty stream. The file is interlaced, so a cut can leave late passes missing
    // over the whole picture instead of dropping its bottom rows.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        TMemoryStream stream(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        TImagoIO io;
        io.LoadFromStreamPng(stream);
        // Only a cut after the image data (in the end chunk) may still give the whole image;
        // a cut inside it gives what was read, marked as read incomplete.
        if (io.AbortFlag()) {
            // Failure and partial success exclude each other: an aborted read gives a reason and
            // is not marked incomplete, while an incomplete one has the full dimensions.
            EXPECT_FALSE(io.ErrorText().isEmpty()) << cut;
            EXPECT_FALSE(io.IOParams().ReadIncomplete) << cut;
        } else if (io.IOParams().ReadIncomplete) {
            EXPECT_EQ(io.TargetBitmap()->Width(), full.TargetBitmap()->Width()) << cut;
            EXPECT_EQ(io.TargetBitmap()->Height(), full.TargetBitmap()->Height()) << cut;
        } else {
            EXPECT_TRUE(test::ToRGBA(*io.TargetBitmap()) == fullRGBA) << cut;
        }
    }
}

TEST(PngRead, AWrongChecksumOnTheImageDataIsNotFatal) {
    TImagoIO io;
    io.LoadFromFile(test::CorpusDir() + QStringLiteral("/bad/png/pngsuite/xcsn0g01.png"));
    EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.TargetBitmap()->Width(), 32);
}

// A chunk whose length claims more than the file holds ends the file there: one before the image
// data leaves nothing to show, one after it keeps the picture.
TEST(PngRead, AChunkLongerThanTheFileEndsItThere) {
    TIEBitmap source(7, 5, ie24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            source.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 30), uint8_t(y * 50), uint8_t(x ^ y)};
    TMemoryStream written;
    auto writer = TImagoIO::CreateForBitmap(&source);
    writer->SaveToStreamPng(written);
    ASSERT_FALSE(writer->AbortFlag());
    const std::vector<uint8_t>& whole = written.Bytes();
    // A text chunk claiming 1.7 GB and carrying a few bytes.
    const std::vector<uint8_t> claim = {0x66, 0xAC, 0x00, 0x11, 't', 'E', 'X', 't', 'a', 0, 'b'};
    // Splices the claim in at the given offset and keeps the real bytes after it, so they fall
    // inside the chunk's claimed length. That length is still below the format's limit of 2^31 -
    // 1, so only the size of the file shows it to be false.
    const auto with = [&](size_t at) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(at));
        bytes.insert(bytes.end(), claim.begin(), claim.end());
        bytes.insert(bytes.end(), whole.begin() + ptrdiff_t(at), whole.end());
        return bytes;
    };
    // Right after the header chunk, and right before the end chunk.
    TMemoryStream early(with(33));
    TImagoIO refused;
    refused.LoadFromStreamPng(early);
    EXPECT_TRUE(refused.AbortFlag());
    EXPECT_FALSE(refused.ErrorText().isEmpty());
    // The end chunk is 12 bytes, a length, a type and a checksum with no data. The claim therefore
    // lands after all the image data, and the pixels must match the source exactly.
    TMemoryStream late(with(whole.size() - 12));
    TImagoIO kept;
    kept.LoadFromStreamPng(late);
    EXPECT_FALSE(kept.AbortFlag()) << kept.ErrorText().toStdString();
    EXPECT_TRUE(test::ToRGBA(*kept.TargetBitmap()) == test::ToRGBA(source));
}

} // namespace
} // namespace orbipix
