// The TIFF writer: every compression, depth and photometric it offers read back by our reader,
// by libtiff (tiffinfo, tiffcp, tiffcmp) and by ImageMagick; the stored tags, rationals and
// strips; page insertion and its refusals; saves that fail leave the old file alone.
#include <cstring>
#include <map>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/filesave.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

// Picks both the pixel format and the pattern that MakeImage draws. Grey, TwoColour and FiveColour
// are 24-bit bitmaps that merely hold few colours, so the writer itself has to bring them to 1, 4,
// 8 or 16 bits; Grey8, Grey16, Rgb48 and Cmyk start in a native format.
enum class TSource { Rgb, Grey, TwoColour, FiveColour, Grey8, Grey16, Rgb48, Cmyk, RgbAlpha };

// Draws the same picture on each call, so that expected pixels can be worked out from the
// position. The default width of 37 is no multiple of 8: at 1 bit a row takes 5 bytes with 3
// unused bits at the end, which exercises the row padding of the low depths.
std::unique_ptr<TIEBitmap> MakeImage(TSource kind, int32_t w = 37, int32_t h = 23) {
    const TIEPixelFormat pf = kind == TSource::Grey8    ? ie8g
                              : kind == TSource::Grey16 ? ie16g
                              : kind == TSource::Rgb48  ? ieRGB48
                              : kind == TSource::Cmyk   ? ieCMYK
                                                        : ie24RGB;
    auto b = std::make_unique<TIEBitmap>(w, h, pf);
    // The members of TRGB come in the order blue, green, red, so the first entry is pure red.
    // Pixel (0, 0) takes it, and the colour map test relies on red being the first colour met.
    static const TRGB kFive[5] = {
        {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {30, 20, 10}, {0, 100, 200}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Wraps at 256: the last pixel of the default size, x = 36 and y = 22, gives 252 + 66
            // = 318 and so 62. Within one row of that size no value repeats.
            const auto v = uint8_t((x * 7 + y * 3) % 256);
            switch (kind) {
            case TSource::Grey8:
                b->Scanline(y)[x] = v;
                break;
            case TSource::Grey16:
                // Times 257 puts the same byte in both halves, 0x12 becoming 0x1212, so a reader
                // that drops the low byte and one that divides by 257 arrive at the same 8-bit
                // value.
                b->Row<uint16_t>(y)[x] = uint16_t(v * 257);
                break;
            case TSource::Rgb48:
                // Multiples of 257, which every reader brings to 8 bits alike.
                b->Row<TRGB48>(y)[x] = TRGB48{uint16_t((x * 5 % 256) * 257),
                                              uint16_t((y * 9 % 256) * 257), uint16_t(v * 257)};
                break;
            case TSource::Cmyk:
                b->Row<TCMYK>(y)[x] = TCMYK{v, uint8_t(255 - v), 128, 255};
                break;
            case TSource::Grey:
                *b->GetPixel24Address(x, y) = TRGB{v, v, v};
                break;
            // Blocks three pixels wide and two rows tall, starting with white at the top left. The
            // fax coders thus meet short runs as well as pairs of identical rows.
            case TSource::TwoColour:
                *b->GetPixel24Address(x, y) =
                    ((x / 3 + y / 2) % 2) ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
                break;
            // Diagonal stripes of five colours, few enough for a 16-entry palette, which is why
            // the palette4 layout can be expected to come back without loss.
            case TSource::FiveColour:
                *b->GetPixel24Address(x, y) = kFive[(x + y) % 5];
                break;
            // Rgb and RgbAlpha share this pattern. Green or its counterpart y * 11 differs in each
            // of the 23 default rows and v differs along a row, so all 851 pixels have different
            // colours; a 256-entry palette cannot hold them, and palette8_packbits is therefore
            // marked as lossy.
            default:
                *b->GetPixel24Address(x, y) = TRGB{v, uint8_t(y * 11), uint8_t(x * y)};
            }
        }
    // The alpha rises from 0 in the left column to 216 in column 36, so at the default size no
    // pixel is opaque and flattening has to change the picture almost everywhere. SetFull(false)
    // goes with a channel whose values stay below 255.
    if (kind == TSource::RgbAlpha) {
        TIEBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                a->Scanline(y)[x] = uint8_t(x * 6);
        a->SetFull(false);
    }
    return b;
}

// Puts the value together byte by byte, so neither the byte order of the host nor the alignment of
// p matters. The casts come before the shifts because p[3] << 24 as a plain int could reach the
// sign bit. The caller must provide four readable bytes.
uint32_t Get32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Brings every bitmap format to 8-bit RGBA, the layout in which the tests also take ImageMagick's
// output, so that the vectors can be compared element by element.
std::vector<uint8_t> Pixels(TIEBitmap& b) {
    return test::ToRGBA(b);
}

// Our reader's decode of a page, 8-bit RGBA.
std::vector<uint8_t> ReadBack(const QString& path, int32_t index = 0, int32_t* pages = nullptr) {
    TIEBitmap image;
    auto io = TImagoIO::CreateForBitmap(&image);
    io->IOParams().TIFF_ImageIndex = index;
    const int32_t n = io->LoadFromFileTiff(path);
    // The page count is passed on before the abort check, so a caller gets what the loader
    // returned even when the result is empty. An empty vector means that the load was aborted.
    if (pages)
        *pages = n;
    if (io->AbortFlag())
        return {};
    return Pixels(image);
}

// The values of a page's tags, keyed by tag number. When the header or the directory cannot be
// read, ints stays empty and pages stays 0; the tests look tags up with at(), which throws for an
// absent tag, so a missing one shows as a failed test and not as a zero.
struct TTags {
    std::map<int, std::vector<uint32_t>> ints;
    int pages = 0;
};

// The integer tags of a page of the file, through our directory code.
TTags TagsOf(const QString& path, int32_t index = 0) {
    TTags t;
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    TTIFFDirectory d;
    // The directory keeps a pointer to this local stream, so d must not outlive s. That is why the
    // function returns the copied integers and not the directory.
    d.Stream = &s;
    uint32_t first = 0;
    if (!TiffReadHeader(s, d.LittleEndian, first))
        return t;
    int32_t count = 0;
    if (!TiffReadDirectory(index, first, d, count))
        return t;
    t.pages = count;
    // Only the integer types are collected. Texts and rationals are left out; RawRational fetches
    // the latter from their bytes.
    for (const TTIFFEntry& e : d.Entries)
        if (e.Type == ttShort || e.Type == ttLong || e.Type == ttByte)
            t.ints[e.Tag] = TiffGetTagIntegers(d, e.Tag);
    return t;
}

// The raw numerator and denominator of a RATIONAL tag.
std::pair<uint32_t, uint32_t> RawRational(const QString& path, int tag) {
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    TTIFFDirectory d;
    d.Stream = &s;
    uint32_t first = 0;
    int32_t count = 0;
    if (!TiffReadHeader(s, d.LittleEndian, first) || !TiffReadDirectory(0, first, d, count))
        return {0, 0};
    // A RATIONAL is two 32-bit numbers, hence the minimum of 8 bytes. The pair {0, 0} stands for
    // failure, which cannot be mistaken for a proper result because a valid denominator is not
    // zero.
    const QByteArray b = TiffGetTagBytes(d, tag);
    if (b.size() < 8)
        return {0, 0};
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    // Assembles the bytes as little-endian whatever d.LittleEndian says, so this helper suits
    // files from our writer and not big-endian ones.
    return {uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24),
            uint32_t(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24)};
}

// Gives an empty string when the program is not on the PATH. The layout test asserts on that for
// tiffinfo, so a machine without the tools fails the test and does not pass it silently.
QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Saves through the component's TIFF front end with the parameters set by name.
bool Save(TIEBitmap& image, const QString& path, const QStringList& settings) {
    // A new component for each call keeps the settings of one save out of the next.
    auto io = TImagoIO::CreateForBitmap(&image);
    for (const QString& s : settings) {
        // Splits at the first equals sign: "TIFF_COMPRESSION=5" sets the parameter
        // TIFF_COMPRESSION to the text "5". Each setting needs such a sign, and the order of the
        // list is the order in which the parameters are set.
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        io->IOParams().SetProperty(s.left(eq), s.mid(eq + 1));
    }
    io->SaveToFileTiff(path);
    // The save reports failure through the component's abort flag, so the flag is turned into the
    // result here.
    return !io->AbortFlag();
}

// One way of saving and what the file must then contain. The settings use the component's own
// numbers, while the fields after them hold what is stored in the tags, and the two differ:
// compression setting 0 is stored as 1, 8 as 32773, and 9 as 8 for RGB but as 32946 for 8-bit
// grey.
struct TLayoutCase {
    const char* name;
    TSource source;
    QStringList settings;
    int compression; // tag value written
    // The TIFF values: 0 and 1 are grey or bilevel with white or black as zero, 2 is RGB, 3
    // palette, 6 YCbCr and 8 L*a*b*.
    int photometric;
    int bits;
    int samples;
    bool lossless; // our decode equals the source
};

class TiffWriteLayout : public ::testing::TestWithParam<TLayoutCase> {};

// Goes from the stored tags to the pixels: our directory code checks the layout, libtiff's tools
// check that the file can be read and copied, and finally our decode is held against ImageMagick's
// and, where nothing may be lost, against the source. The steps that later ones depend on use
// ASSERT, the others EXPECT.
TEST_P(TiffWriteLayout, OtherReadersSeeWhatWeWrote) {
    const TLayoutCase& c = GetParam();
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
    ASSERT_FALSE(Tool("tiffinfo").isEmpty()) << "libtiff-tools are needed as the witness";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    std::unique_ptr<TIEBitmap> image = MakeImage(c.source);
    const std::vector<uint8_t> before = Pixels(*image);
    ASSERT_TRUE(Save(*image, path, c.settings));
    EXPECT_EQ(Pixels(*image), before) << "the caller's image changed";
    // Flattening must not touch the caller's bitmap: an alpha channel that was there has to
    // remain, and a save must not leave one on an image that had none.
    EXPECT_EQ(image->HasAlphaChannel(), c.source == TSource::RgbAlpha);

    const TTags tags = TagsOf(path);
    // 259 is Compression, 262 PhotometricInterpretation, 258 BitsPerSample and 277
    // SamplesPerPixel. BitsPerSample holds one value for each sample, three eights for 24-bit RGB,
    // so its count is checked against the samples as well.
    EXPECT_EQ(tags.ints.at(259).at(0), uint32_t(c.compression));
    EXPECT_EQ(tags.ints.at(262).at(0), uint32_t(c.photometric));
    EXPECT_EQ(tags.ints.at(258).at(0), uint32_t(c.bits));
    EXPECT_EQ(tags.ints.at(277).at(0), uint32_t(c.samples));
    EXPECT_EQ(tags.ints.at(258).size(), size_t(c.samples));

    QByteArray info;
    EXPECT_TRUE(test::RunTool(Tool("tiffinfo"), {QStringLiteral("-D"), path}, &info))
        << info.data();
    const QString copy = dir.filePath(QStringLiteral("copy.tif"));
    // tiffcmp needs the copy, so a failed tiffcp ends the test here.
    ASSERT_TRUE(test::RunTool(Tool("tiffcp"), {path, copy}));
    EXPECT_TRUE(test::RunTool(Tool("tiffcmp"), {path, copy})) << "libtiff decodes differently";

    const std::vector<uint8_t> ours = ReadBack(path);
    ASSERT_FALSE(ours.empty());
    if (c.photometric == 8) {
        // 8-bit L*a*b* is coarse (colours next to the gamut edge move most), and readers round it
        // their own ways: both must be close to the source.
        const std::vector<uint8_t> theirs = test::ImageMagickRGBA(path);
        ASSERT_EQ(theirs.size(), before.size());
        ASSERT_EQ(ours.size(), before.size());
        // Two limits work together: 40 levels for a single sample and an average below 2. For the
        // 37 x 23 picture that is 3404 samples, so the summed error must stay under 6808. The
        // average includes the alpha samples.
        int64_t oursError = 0, theirError = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            // The sizes were asserted above, which makes the shared index valid. ASSERT stops at
            // the first bad sample, so a wrong picture does not print thousands of messages.
            ASSERT_NEAR(ours[i], before[i], 40) << i;
            ASSERT_NEAR(theirs[i], before[i], 40) << i;
            oursError += std::abs(ours[i] - before[i]);
            theirError += std::abs(theirs[i] - before[i]);
        }
        EXPECT_LT(double(oursError) / double(before.size()), 2.0);
        EXPECT_LT(double(theirError) / double(before.size()), 2.0);
        return;
    }
    // Exact equality is asked of the lossy layouts too: the loss happens when the file is written,
    // and two decoders of the same file must still agree.
    EXPECT_EQ(ours, test::ImageMagickRGBA(path)) << "ImageMagick decodes differently";
    if (c.lossless) {
        std::vector<uint8_t> expected = before;
        // Alpha is flattened over white.
        if (c.source == TSource::RgbAlpha)
            for (size_t i = 0; i < expected.size(); i += 4) {
                // Worked example: a sample of 70 under alpha 60 becomes (70 * 60 + 255 * 195) /
                // 255 = 53925 / 255 = 211, and alpha 0 gives plain white. The division cuts off
                // the fraction, 0.47 here, so the comparison below allows a difference of 1 for a
                // writer that rounds otherwise. The file has three samples, so the alpha reads
                // back as 255.
                const int a = expected[i + 3];
                for (int k = 0; k < 3; ++k)
                    expected[i + k] = uint8_t((expected[i + k] * a + 255 * (255 - a)) / 255);
                expected[i + 3] = 255;
            }
        if (c.source == TSource::RgbAlpha) {
            ASSERT_EQ(ours.size(), expected.size());
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_NEAR(ours[i], expected[i], 1) << i;
        } else {
            EXPECT_EQ(ours, expected);
        }
    }
}

const QString C(int n) {
    return QStringLiteral("TIFF_COMPRESSION=%1").arg(n);
}
const QStringList kGrey8 = {QStringLiteral("BITSPERSAMPLE=8"), QStringLiteral("SAMPLESPERPIXEL=1")};
// Asks for one sample per pixel and leaves the choice between grey and palette to the writer,
// which goes by the colours: Grey(8, 5) gives photometric 1 for the grey source and 3 for the
// five-colour one.
QStringList Grey(int bits, int compression) {
    return {QStringLiteral("BITSPERSAMPLE=%1").arg(bits), QStringLiteral("SAMPLESPERPIXEL=1"),
            C(compression)};
}

// The rows pin down what the writer does with settings that do not fit together. CCITT settings 1
// to 4 give one bit, one sample and photometric 0 whatever the source or the requested depth; JPEG
// at one bit becomes LZW; JPEG colour space 3 ends up as RGB. The lossless field is false where
// JPEG, L*a*b*, fewer grey levels, thresholding, a palette too small or the change from CMYK
// alters pixels. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffWriteLayout,
    ::testing::Values(
        TLayoutCase{"rgb_none", TSource::Rgb, {C(0)}, 1, 2, 8, 3, true},
        TLayoutCase{"rgb_lzw", TSource::Rgb, {C(5)}, 5, 2, 8, 3, true},
        TLayoutCase{"rgb_packbits", TSource::Rgb, {C(8)}, 32773, 2, 8, 3, true},
        TLayoutCase{"rgb_zip_is_adobe_deflate", TSource::Rgb, {C(9)}, 8, 2, 8, 3, true},
        TLayoutCase{"rgb_zip_level9",
                    TSource::Rgb,
                    {C(10), QStringLiteral("TIFF_ZIPCOMPRESSION=2")},
                    8,
                    2,
                    8,
                    3,
                    true},
        TLayoutCase{"rgb_jpeg_ycbcr", TSource::Rgb, {C(7)}, 7, 6, 8, 3, false},
        TLayoutCase{"rgb_jpeg_ycbcr_q95",
                    TSource::Rgb,
                    {C(7), QStringLiteral("TIFF_JPEGQUALITY=95")},
                    7,
                    6,
                    8,
                    3,
                    false},
        TLayoutCase{"rgb_jpeg_rgb",
                    TSource::Rgb,
                    {C(7), QStringLiteral("TIFF_JPEGCOLORSPACE=0")},
                    7,
                    2,
                    8,
                    3,
                    false},
        TLayoutCase{"rgb_jpeg_grey",
                    TSource::Grey,
                    {C(7), QStringLiteral("TIFF_JPEGCOLORSPACE=1")},
                    7,
                    1,
                    8,
                    1,
                    false},
        TLayoutCase{"rgb_jpeg_cmyk_as_rgb",
                    TSource::Rgb,
                    {C(7), QStringLiteral("TIFF_JPEGCOLORSPACE=3")},
                    7,
                    2,
                    8,
                    3,
                    false},
        TLayoutCase{"rgb_cielab",
                    TSource::Rgb,
                    {C(0), QStringLiteral("TIFF_PHOTOMETINTEPRET=7")},
                    1,
                    8,
                    8,
                    3,
                    false},
        TLayoutCase{"rgb_alpha_flattened", TSource::RgbAlpha, {C(5)}, 5, 2, 8, 3, true},
        TLayoutCase{"bw_huffman", TSource::TwoColour, {C(1)}, 2, 0, 1, 1, true},
        TLayoutCase{"bw_g3", TSource::TwoColour, {C(2)}, 3, 0, 1, 1, true},
        TLayoutCase{"bw_g3_fill2",
                    TSource::TwoColour,
                    {C(3), QStringLiteral("TIFF_FILLORDER=2")},
                    3,
                    0,
                    1,
                    1,
                    true},
        TLayoutCase{"bw_g4", TSource::TwoColour, {C(4)}, 4, 0, 1, 1, true},
        TLayoutCase{"bw_g4_fill2",
                    TSource::TwoColour,
                    {C(4), QStringLiteral("TIFF_FILLORDER=2")},
                    4,
                    0,
                    1,
                    1,
                    true},
        TLayoutCase{"bw_1bit_lzw",
                    TSource::TwoColour,
                    {C(5), QStringLiteral("BITSPERSAMPLE=1"), QStringLiteral("SAMPLESPERPIXEL=1")},
                    5,
                    1,
                    1,
                    1,
                    true},
        TLayoutCase{"bw_jpeg_becomes_lzw",
                    TSource::TwoColour,
                    {C(7), QStringLiteral("BITSPERSAMPLE=1"), QStringLiteral("SAMPLESPERPIXEL=1")},
                    5,
                    1,
                    1,
                    1,
                    true},
        TLayoutCase{"rgb_to_g4_threshold", TSource::Rgb, {C(4)}, 4, 0, 1, 1, false},
        TLayoutCase{"grey8_deflate", TSource::Grey, Grey(8, 9), 32946, 1, 8, 1, true},
        TLayoutCase{"grey8_native", TSource::Grey8, Grey(8, 5), 5, 1, 8, 1, true},
        TLayoutCase{"grey16_native", TSource::Grey16, Grey(16, 0), 1, 1, 16, 1, true},
        TLayoutCase{"grey16_from_24", TSource::Grey, Grey(16, 8), 32773, 1, 16, 1, true},
        TLayoutCase{"grey4", TSource::Grey, Grey(4, 0), 1, 1, 4, 1, false},
        TLayoutCase{"grey2", TSource::Grey, Grey(2, 5), 5, 1, 2, 1, false},
        TLayoutCase{"grey_ccitt_makes_it_bilevel", TSource::Grey, Grey(8, 3), 3, 0, 1, 1, false},
        TLayoutCase{"palette4", TSource::FiveColour, Grey(4, 0), 1, 3, 4, 1, true},
        TLayoutCase{"palette8_lzw", TSource::FiveColour, Grey(8, 5), 5, 3, 8, 1, true},
        TLayoutCase{"palette8_packbits", TSource::Rgb, Grey(8, 8), 32773, 3, 8, 1, false},
        TLayoutCase{"rgb48", TSource::Rgb48, {C(5)}, 5, 2, 16, 3, true},
        TLayoutCase{"cmyk_as_rgb", TSource::Cmyk, {C(0)}, 1, 2, 8, 3, false}),
    [](const ::testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.name); });

TEST(TiffWrite, ColorMapHoldsTheQuantizerPaletteTimes257) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tif"));
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::FiveColour);
    ASSERT_TRUE(Save(*image, path, Grey(4, 0)));
    const std::vector<uint32_t> map = TagsOf(path).ints.at(320);
    // The map is full size although only five colours are used: 4 bits make 16 entries, times
    // three components is 48. Entry 0 therefore has its red at 0, its green at 16 and its blue at
    // 32.
    ASSERT_EQ(map.size(), 48u);
    // The first colour met is red: red 255 x 257, green 0, blue 0 (runs of reds, greens,
    // blues).
    EXPECT_EQ(map[0], 65535u);
    EXPECT_EQ(map[16], 0u);
    EXPECT_EQ(map[32], 0u);
}

TEST(TiffWrite, RationalsAreContinuedFractions) {
    struct Case {
        double value;
        int32_t numerator;
        uint32_t denominator;
    };
    // 72.5 is 72 + 1/2 and so 145/2; for pi the expansion runs 3, 22/7, 333/106, 355/113 and stops
    // at 103993/33102, within 6e-10 of the value. The sign goes to the numerator and zero is 0/1.
    // Values too small or too large for the pair end at 999999999, which still fits the signed
    // numerator.
    const Case cases[] = {
        {300, 300, 1},         {72.5, 145, 2},       {0.5, 1, 2},
        {1.0 / 3, 1, 3},       {-2.5, -5, 2},        {3.14159265358979, 103993, 33102},
        {1e-20, 1, 999999999}, {1e20, 999999999, 1}, {0, 0, 1},
    };
    for (const Case& c : cases) {
        int32_t n = 0;
        uint32_t d = 0;
        TiffRational(c.value, n, d);
        EXPECT_EQ(n, c.numerator) << c.value;
        EXPECT_EQ(d, c.denominator) << c.value;
    }
}

TEST(TiffWrite, ResolutionIsStoredAsTheFileSays) {
    QTemporaryDir dir;
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
    const QString dpi300 = dir.filePath(QStringLiteral("a.tif"));
    ASSERT_TRUE(Save(*image, dpi300, {QStringLiteral("DPIX=300"), QStringLiteral("DPIY=300")}));
    EXPECT_EQ(RawRational(dpi300, 282), std::make_pair(300u, 1u));
    EXPECT_EQ(RawRational(dpi300, 283), std::make_pair(300u, 1u));

    // No resolution anywhere: 72 DPI, and the parameters say so too.
    auto io = TImagoIO::CreateForBitmap(image.get());
    io->IOParams().SetDpiX(0);
    io->IOParams().SetDpiY(0);
    const QString none = dir.filePath(QStringLiteral("b.tif"));
    io->SaveToFileTiff(none);
    ASSERT_FALSE(io->AbortFlag());
    EXPECT_EQ(io->IOParams().DpiX, 72);
    EXPECT_EQ(io->IOParams().DpiY, 72);
    EXPECT_EQ(RawRational(none, 282), std::make_pair(72u, 1u));

    // A fractional EXIF resolution keeps its fraction.
    io->IOParams().EXIF_HasEXIFData = true;
    // DpiX is 72 after the previous save with this component, so 145/2 can only have come from the
    // EXIF field.
    io->IOParams().EXIF_XResolution = 72.5;
    const QString frac = dir.filePath(QStringLiteral("c.tif"));
    io->SaveToFileTiff(frac);
    ASSERT_FALSE(io->AbortFlag());
    EXPECT_EQ(RawRational(frac, 282), std::make_pair(145u, 2u));
}

TEST(TiffWrite, StripsHoldAboutHalfAMegabyte) {
    struct Case {
        int32_t width, height;
        int compression;
        uint32_t rowsPerStrip;
        size_t strips;
    };
    // The expected numbers follow from cutting off the divisions: 3,000,000 / 524288 is 5.7, so 5
    // strips of 1000 / 5 = 200 rows. Three rows of 600,000 bytes make 1,800,000 / 524288 = 3.4, so
    // 3 strips of one row; a strip never holds less than a row.
    const Case cases[] = {
        {1000, 1000, 0, 200, 5},  // 3000-byte rows: 1000 x 3000 / 524288 = 5 strips
        {1000, 1000, 9, 1000, 1}, // Deflate: one strip
        {1000, 1000, 7, 1000, 1}, // JPEG: one strip
        {200000, 3, 0, 1, 3},     // rows longer than a strip's share: one row each
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        TIEBitmap image(c.width, c.height, ie24RGB);
        image.Fill(0x336699);
        const QString path = dir.filePath(QStringLiteral("s.tif"));
        ASSERT_TRUE(Save(image, path, {C(c.compression)}));
        const TTags t = TagsOf(path);
        EXPECT_EQ(t.ints.at(278).at(0), c.rowsPerStrip) << c.width << " " << c.compression;
        // Offsets (273) and byte counts (279) belong together strip by strip, so both arrays need
        // the same length.
        EXPECT_EQ(t.ints.at(273).size(), c.strips);
        EXPECT_EQ(t.ints.at(279).size(), c.strips);
        // JPEG may change the pixels, so only its strip layout is checked.
        if (c.compression != 7) {
            EXPECT_EQ(ReadBack(path), Pixels(image));
        }
    }
}

TEST(TiffWrite, FaxPagesCarryTheirOptions) {
    QTemporaryDir dir;
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::TwoColour);
    const QString g4 = dir.filePath(QStringLiteral("g4.tif"));
    ASSERT_TRUE(Save(*image, g4, {C(4)}));
    const TTags t4 = TagsOf(g4);
    EXPECT_EQ(t4.ints.at(266).at(0), 1u); // FillOrder
    EXPECT_EQ(t4.ints.at(284).at(0), 1u); // PlanarConfiguration
    EXPECT_EQ(t4.ints.at(327).at(0), 0u); // CleanFaxData
    EXPECT_EQ(t4.ints.at(293).at(0), 0u); // T6Options
    const QString g3 = dir.filePath(QStringLiteral("g3.tif"));
    ASSERT_TRUE(Save(*image, g3, {C(3)}));
    // Settings 2 and 3 are both stored as compression 3, as the layout table shows. Bit 0 of
    // T4Options is what tells a reader that the rows are coded in two dimensions.
    EXPECT_EQ(TagsOf(g3).ints.at(292).at(0), 1u); // two-dimensional
}

TEST(TiffWrite, PageTextsAndMetadataBlocksSurvive) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.tif"));
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
    auto io = TImagoIO::CreateForBitmap(image.get());
    // A reference into the component, used again after the save to compare the XMP text, so io has
    // to live until the end of the test.
    TIOParamsVals& p = io->IOParams();
    p.TIFF_DocumentName = "document";
    p.TIFF_ImageDescription = "a page";
    p.TIFF_PageName = "page one";
    p.TIFF_PageNumber = 2;
    p.TIFF_PageCount = 5;
    p.TIFF_XPos = 3;
    p.TIFF_YPos = 4;
    // 33 bytes, an odd number, while TIFF wants values to begin at even offsets. The exact
    // comparison after loading also shows that no padding byte has become part of the text.
    p.XMP_Info = "<x:xmpmeta>odd length</x:xmpmeta>";
    const char caption[] = "three"; // an odd length, so the block needs padding to LONGs
    // The length of 5 leaves out the terminating zero of the array, which has 6 bytes.
    p.IPTC_Info.AddItem(2, 120, 5, caption);
    // Filler in place of a real profile: the test asks only whether the block comes back valid and
    // with its length, and 333 is another odd size.
    const QByteArray profile(333, 'p');
    p.GetInputICC().LoadFromBuffer(profile.constData(), int(profile.size()));
    io->SaveToFileTiff(path);
    ASSERT_FALSE(io->AbortFlag());

    QByteArray info;
    EXPECT_TRUE(test::RunTool(Tool("tiffinfo"), {QStringLiteral("-D"), path}, &info));
    TIEBitmap back;
    auto reader = TImagoIO::CreateForBitmap(&back);
    reader->LoadFromFileTiff(path);
    ASSERT_FALSE(reader->AbortFlag());
    const TIOParamsVals& r = reader->IOParams();
    EXPECT_EQ(r.TIFF_DocumentName, QByteArray("document"));
    EXPECT_EQ(r.TIFF_ImageDescription, QByteArray("a page"));
    EXPECT_EQ(r.TIFF_PageName, QByteArray("page one"));
    EXPECT_EQ(r.TIFF_PageNumber, 2);
    EXPECT_EQ(r.TIFF_PageCount, 5);
    EXPECT_EQ(r.TIFF_XPos, 3);
    EXPECT_EQ(r.TIFF_YPos, 4);
    EXPECT_EQ(r.XMP_Info, p.XMP_Info);
    // The caption, behind the record-version dataset that the block starts with.
    QByteArray captionRead;
    for (int i = 0; i < r.IPTC_Info.Count(); ++i)
        if (r.IPTC_Info.ItemRecord(i) == 2 && r.IPTC_Info.ItemDataSet(i) == 120)
            captionRead = QByteArray(reinterpret_cast<const char*>(r.IPTC_Info.ItemData(i)),
                                     r.IPTC_Info.ItemLength(i));
    EXPECT_EQ(captionRead, QByteArray("three"));
    // InputICC may be null when the file brought no profile, so the pointer is tested before it is
    // used.
    ASSERT_TRUE(r.InputICC && r.InputICC->IsValid());
    EXPECT_EQ(r.InputICC->RawSize(), 333);
    // The IPTC count covers whole LONGs that lie inside the file.
    const TTags t = TagsOf(path);
    // TagsOf collects integer types only, so finding 33723 here shows that the tag exists and was
    // not stored as text or undefined bytes.
    EXPECT_EQ(t.ints.count(33723), 1u);
}

// A converter that converts nothing. Installing it makes colour management count as loaded without
// changing a pixel, which lets the profile test vary the two conditions separately.
bool NoConversion(TIEBitmap&, const TIEICC&, TIOProgressRecord*) {
    return false;
}

// The embedded profile goes with pixels still in its colours, whether or not colour management
// is loaded; pixels converted to sRGB go without it.
TEST(TiffWrite, TheProfileIsKeptUnlessThePixelsWereConverted) {
    struct TCase {
        const char* name;
        bool colourManagement, applied;
    };
    // All four combinations are tried, but the expectation at the end depends on applied alone:
    // colourManagement must make no difference to whether the profile is written.
    const TCase cases[] = {
        {"no colour management", false, false},
        {"colour management, pixels not converted", true, false},
        {"colour management, pixels converted", true, true},
        {"converted, colour management off since", false, true},
    };
    QTemporaryDir dir;
    const QByteArray profile(200, 'q');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".tif"));
        std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
        {
            // A null converter means that no colour management is loaded. The enclosing block ends
            // the guard before the file is read back, so the choice holds for the save alone.
            test::TConverterGuard guard(c.colourManagement ? &NoConversion : nullptr);
            auto io = TImagoIO::CreateForBitmap(image.get());
            io->IOParams().GetInputICC().LoadFromBuffer(profile.constData(), int(profile.size()));
            // Set after the profile has been loaded through GetInputICC, which is what makes the
            // direct use of the InputICC pointer possible here.
            io->IOParams().InputICC->Applied = c.applied;
            io->SaveToFileTiff(path);
            ASSERT_FALSE(io->AbortFlag());
        }
        TIEBitmap back;
        auto reader = TImagoIO::CreateForBitmap(&back);
        reader->LoadFromFileTiff(path);
        ASSERT_FALSE(reader->AbortFlag());
        const TIOParamsVals& r = reader->IOParams();
        EXPECT_EQ(r.InputICC && r.InputICC->IsValid(), !c.applied);
    }
}

TEST(TiffWrite, StreamSaveWithHeaderLoadsBack) {
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
    TMemoryStream stream;
    {
        auto io = TImagoIO::CreateForBitmap(image.get());
        io->StreamHeaders = true;
        io->SaveToStreamTiff(stream);
        ASSERT_FALSE(io->AbortFlag());
    }
    ASSERT_GT(stream.Size(), 12);
    // The header is 12 bytes: the 8 compared here, then a 32-bit little-endian length. memcmp is
    // needed because a string comparison would end at the first zero.
    EXPECT_EQ(std::memcmp(stream.Memory(), "TIFF\0\0\0\0", 8), 0);
    const uint32_t length = Get32LE(stream.Memory() + 8);
    // The length counts the TIFF data without the header, hence the 12 taken off the stream size.
    EXPECT_EQ(int64_t(length), stream.Size() - 12);
    stream.SetPosition(0);
    TIEBitmap back;
    auto io = TImagoIO::CreateForBitmap(&back);
    io->StreamHeaders = true;
    io->LoadFromStreamTiff(stream);
    ASSERT_FALSE(io->AbortFlag());
    EXPECT_EQ(Pixels(back), Pixels(*image));
    // The loader must stop exactly behind the image, so that whatever a caller stores next in the
    // same stream can be read from there.
    EXPECT_EQ(stream.Position(), stream.Size());
}

// ---- page insertion ---------------------------------------------------------------------

// A file of `pages` pages, page i filled with colour i (and i + 1 pixels wide).
QString MakeMultiPage(QTemporaryDir& dir, int pages) {
    // The width identifies a page: page i is i + 1 pixels wide. The first page needs a plain save
    // because inserting into a missing file throws; each later one uses an index equal to the
    // number of pages present, which appends it. The failures are EXPECTs because ASSERT cannot be
    // used in a function that returns a value.
    const QString path = dir.filePath(QStringLiteral("multi.tif"));
    for (int i = 0; i < pages; ++i) {
        TIEBitmap page(i + 1, 2, ie24RGB);
        // Repeats one grey level in all three bytes: 0x141414, 0x282828, 0x3C3C3C for the first
        // pages. The levels stay within a byte up to 12 pages.
        page.Fill(0x010101 * (i + 1) * 20);
        auto io = TImagoIO::CreateForBitmap(&page);
        if (i == 0) {
            io->SaveToFileTiff(path);
        } else {
            io->IOParams().TIFF_ImageIndex = i;
            EXPECT_EQ(io->InsertToFileTiff(path), i + 1);
        }
        EXPECT_FALSE(io->AbortFlag());
    }
    return path;
}

TEST(TiffInsert, PagesLandWhereTheIndexSays) {
    struct Case {
        int32_t index;
        std::vector<int32_t> widths; // page widths in order; 99 marks the new page
    };
    // The new page goes in front of the page that had the index before, so index 1 gives widths 1,
    // 99, 2, 3. An index at or past the end, 3 as well as 9, appends.
    const Case cases[] = {
        {0, {99, 1, 2, 3}}, {1, {1, 99, 2, 3}}, {2, {1, 2, 99, 3}},
        {3, {1, 2, 3, 99}}, {9, {1, 2, 3, 99}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = MakeMultiPage(dir, 3);
        TIEBitmap page(99, 2, ie24RGB);
        page.Fill(0xFF0000);
        auto io = TImagoIO::CreateForBitmap(&page);
        io->IOParams().TIFF_ImageIndex = c.index;
        EXPECT_EQ(io->InsertToFileTiff(path), 4) << c.index;
        ASSERT_FALSE(io->AbortFlag());
        for (int32_t i = 0; i < 4; ++i) {
            int32_t pages = 0;
            TIEBitmap back;
            auto reader = TImagoIO::CreateForBitmap(&back);
            reader->IOParams().TIFF_ImageIndex = i;
            pages = reader->LoadFromFileTiff(path);
            EXPECT_EQ(pages, 4);
            EXPECT_EQ(back.Width(), c.widths[size_t(i)]) << "index " << c.index << " page " << i;
        }
        QByteArray info;
        EXPECT_TRUE(test::RunTool(Tool("tiffinfo"), {QStringLiteral("-D"), path}, &info));
        // tiffinfo follows the chain of directories on its own, so four headings show that no page
        // was lost or linked twice, independently of our reader.
        EXPECT_EQ(info.count("TIFF Directory"), 4);
    }
}

TEST(TiffInsert, RefusedOrFailedInsertionsLeaveTheFileAlone) {
    QTemporaryDir dir;
    // A big-endian TIFF, a file whose chain loops, a file that is no TIFF.
    QByteArray bigEndian("MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 14);
    // The lengths are given explicitly because both literals contain zero bytes, at which a
    // QByteArray made from a plain C string would end. The directory chain of this one never
    // reaches an end, so the insertion has to detect the loop to return at all.
    QByteArray looped("II\x2a\0\x08\0\0\0\x01\0\0\x01\x04\0\x01\0\0\0\x01\0\0\0\x08\0\0\0", 26);
    QByteArray notTiff("GIF89a and the rest of it");
    // Each reason is a piece of the expected error text. A file that is no TIFF gets the same
    // message as a big-endian one.
    const struct {
        QByteArray content;
        const char* reason;
    } cases[] = {{bigEndian, "little-endian"}, {looped, "loops"}, {notTiff, "little-endian"}};
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(reason);
        const QString path = dir.filePath(QStringLiteral("x.tif"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
        auto io = TImagoIO::CreateForBitmap(image.get());
        // A refusal is reported by the result 0, the abort flag and a message, without an
        // exception, unlike a file that does not exist.
        EXPECT_EQ(io->InsertToFileTiff(path), 0);
        EXPECT_TRUE(io->AbortFlag());
        EXPECT_TRUE(io->ErrorText().contains(QLatin1String(reason)))
            << io->ErrorText().toStdString();
        const std::vector<uint8_t> after = test::ReadWholeFile(path);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after.data()), qsizetype(after.size())),
                  content);
        // Each round overwrites x.tif, so exactly one file may be present. The multi-page file is
        // made only after this loop, since it would spoil the count.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file stayed";
    }

    // An insertion aborted part way leaves the file byte for byte as it was.
    const QString path = MakeMultiPage(dir, 2);
    const std::vector<uint8_t> original = test::ReadWholeFile(path);
    TIEBitmap big(300, 300, ie24RGB);
    big.Fill(0x123456);
    auto io = TImagoIO::CreateForBitmap(&big);
    // The handler aborts the same component that calls it, from 50 percent on, when writing has
    // already begun. It captures io by reference, so io must stay alive as long as the handler can
    // be called.
    io->OnProgress = [&io](void*, int32_t percent) {
        if (percent >= 50)
            io->SetAbortFlag(true);
    };
    io->IOParams().TIFF_Compression = 0;
    // Small strips, so that progress is seen in the middle of the page.
    EXPECT_EQ(io->InsertToFileTiff(path), 0);
    EXPECT_TRUE(io->AbortFlag());
    EXPECT_EQ(test::ReadWholeFile(path), original);

    // So does a save that is aborted.
    io->SaveToFileTiff(path);
    // The handler is still attached, so this save is aborted as well. Had it gone through, the two
    // pages would have been replaced by one.
    EXPECT_TRUE(io->AbortFlag());
    EXPECT_EQ(test::ReadWholeFile(path), original);

    // A file that does not exist raises.
    auto other = TImagoIO::CreateForBitmap(&big);
    // A new component is used because the abort flag of io is already set; on that one the check
    // below would prove nothing.
    EXPECT_ANY_THROW(other->InsertToFileTiff(dir.filePath(QStringLiteral("missing.tif"))));
    EXPECT_TRUE(other->AbortFlag());
}

// Page insertions in a child process under a file-size limit, the signal of the limit ignored as
// the program and the tool do: each fails with a message, leaves no temporary file and keeps the
// old file byte for byte.
TEST(TiffInsert, UnderAFileSizeLimitTheOldFileStays) {
    QTemporaryDir dir;
    const QString tiff = MakeMultiPage(dir, 2);
    const QString dcx = dir.filePath(QStringLiteral("pages.dcx"));
    {
        std::unique_ptr<TIEBitmap> first = MakeImage(TSource::Rgb);
        TImagoIO::CreateForBitmap(first.get())->InsertPageToFileDcx(dcx);
    }
    for (const QString& path : {tiff, dcx}) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<uint8_t> original = test::ReadWholeFile(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The limit must bind only the child, as the parent still has to write and compare files.
        // The child leaves through _exit, which runs no destructors, so its copy of the
        // QTemporaryDir does not delete the directory under the parent. Exit code 1 means that the
        // insertion failed with a message, 0 that it did not.
        if (child == 0) {
            // Without this the system would end the child with a signal at the first write past
            // the limit; with the signal ignored the write returns an error that the code can
            // report.
            IgnoreFileSizeSignal();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // No file may grow beyond the size of the old one, so a copy with one more page cannot
            // be completed. The new page is large on purpose: 200 x 200 x 3 = 120,000 bytes
            // without compression.
            limit.rlim_cur = static_cast<rlim_t>(original.size());
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::unique_ptr<TIEBitmap> page = MakeImage(TSource::Rgb, 200, 200);
            auto io = TImagoIO::CreateForBitmap(page.get());
            io->IOParams().TIFF_Compression = 0;
            if (path == tiff)
                io->InsertToFileTiff(path);
            else
                io->InsertPageToFileDcx(path);
            ::_exit(io->AbortFlag() && !io->ErrorText().isEmpty() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(test::ReadWholeFile(path), original);
        // Hidden files are listed too, since a temporary file could have a name that starts with a
        // dot. The two expected are the TIFF and the DCX file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "a temporary file stayed";
    }
}

TEST(TiffInsert, WriterRefusesABigEndianStreamWithoutWriting) {
    std::vector<uint8_t> bytes = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    // The stream gets its own copy, so bytes remains as the reference for the comparison at the
    // end.
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::Rgb);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    // The writer called directly has no component around it, so it reports failure through this
    // flag. The flag must outlive the call.
    progress.Aborting = &abort;
    EXPECT_EQ(WriteTiffStream(s, true, image.get(), progress, params), 0);
    EXPECT_TRUE(abort);
    EXPECT_EQ(s.Bytes(), bytes);
}

TEST(TiffWrite, WriterRestoresTheLayoutParameters) {
    std::unique_ptr<TIEBitmap> image = MakeImage(TSource::TwoColour);
    TIOParamsVals params;
    // These values contradict each other on purpose: compression 4 needs one bit and one sample,
    // as the bw_g4 layout shows, so the writer has to use others for the page and put the caller's
    // back afterwards. Otherwise the next page saved with the same parameters would inherit them.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.TIFF_Compression = 4;
    params.TIFF_PhotometInterpret = 5;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TMemoryStream s;
    EXPECT_EQ(WriteTiffStream(s, false, image.get(), progress, params), 1);
    EXPECT_FALSE(abort);
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    EXPECT_EQ(params.TIFF_Compression, 4);
    EXPECT_NE(params.TIFF_PhotometInterpret, 5); // the settled value stays
}

} // namespace
} // namespace orbipix
