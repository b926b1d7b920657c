// HEIC and AVIF files cut short: the image data the file holds is decoded and the picture is said
// to be cut; a file missing far more than it holds, or cut inside its directory, is refused.
// Scaled and thumbnail reads against libheif's own thumbnailer and ImageMagick's scaling.
#include <cmath>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/heif/iewic.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

TEST(HeifRead, ACutFileShowsTheRowsItHoldsAndSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString magick = test::ImageMagick();
    ASSERT_FALSE(magick.isEmpty());
    // Top and bottom halves of other colours, with noise that spreads the data over the rows.
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(test::RunTool(
        magick,
        {QStringLiteral("-size"), QStringLiteral("320x96"), QStringLiteral("xc:rgb(220,40,30)"),
         QStringLiteral("-size"), QStringLiteral("320x96"), QStringLiteral("xc:rgb(30,60,210)"),
         QStringLiteral("-append"), QStringLiteral("-attenuate"), QStringLiteral("0.3"),
         QStringLiteral("+noise"), QStringLiteral("Uniform"), source}));
    for (const char* extension : {"heic", "avif"}) {
        SCOPED_TRACE(extension);
        const QString made = dir.filePath(QStringLiteral("whole.") + QLatin1String(extension));
        // Lossless AVIF: at lower qualities the noise goes and the file is mostly its header.
        const QString quality = QLatin1String(qstrcmp(extension, "avif") == 0 ? "100" : "90");
        ASSERT_TRUE(test::RunTool(magick, {source, QStringLiteral("-quality"), quality, made}));
        const std::vector<uint8_t> whole = test::ReadWholeFile(made);
        ASSERT_GT(whole.size(), 2000u);
        const auto read = [&](size_t length, TIEBitmap& bitmap, TIOParamsVals& params) {
            TMemoryStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)));
            int32_t type = 0;
            TIEWICReader reader;
            return reader.OpenStream(s, type) && reader.ReadFrame(0, false, params, bitmap);
        };
        TIEBitmap full;
        TIOParamsVals fullParams;
        ASSERT_TRUE(read(whole.size(), full, fullParams));
        EXPECT_FALSE(fullParams.ReadIncomplete);
        TIEBitmap cut;
        TIOParamsVals cutParams;
        ASSERT_TRUE(read(whole.size() * 6 / 10, cut, cutParams));
        EXPECT_TRUE(cutParams.ReadIncomplete);
        ASSERT_EQ(cut.Width(), 320);
        ASSERT_EQ(cut.Height(), 192);
        // The first rows are the whole file's.
        for (int32_t y : {0, 20, 40})
            for (int32_t x : {0, 160, 319}) {
                const TRGB a = cut.GetPixelRGB(x, y), b = full.GetPixelRGB(x, y);
                EXPECT_EQ(a, b) << x << ", " << y;
            }
        // A tenth of the file would be nine tenths made up: refused, as is a cut directory.
        for (size_t length : {whole.size() / 10, size_t(100)}) {
            TIEBitmap refused;
            TIOParamsVals p;
            EXPECT_FALSE(read(length, refused, p)) << length;
            EXPECT_FALSE(p.ReadIncomplete);
        }
    }
}

// A HEIC of 300 x 200 with crossed gradients (no symmetry to hide a turned or mirrored picture),
// with a thumbnail of at most `thumb` pixels a side (none for 0), made by libheif's encoder.
// With a profile, the file carries that ICC profile.
QString MadeHeic(const QTemporaryDir& dir, int thumb, const QString& profile = {}) {
    const QString source = dir.filePath(QStringLiteral("crossed.png"));
    const QString made = dir.filePath(QStringLiteral("made%1%2.heic")
                                          .arg(thumb)
                                          .arg(QLatin1String(profile.isEmpty() ? "" : "p")));
    if (!test::RunTool(test::ImageMagick(),
                       {QStringLiteral("-size"), QStringLiteral("300x200"),
                        QStringLiteral("gradient:red-blue"), QStringLiteral("("),
                        QStringLiteral("-size"), QStringLiteral("200x300"),
                        QStringLiteral("gradient:black-yellow"), QStringLiteral("-rotate"),
                        QStringLiteral("90"), QStringLiteral(")"), QStringLiteral("-compose"),
                        QStringLiteral("plus"), QStringLiteral("-composite"), source}))
        return {};
    if (!profile.isEmpty() &&
        !test::RunTool(test::ImageMagick(), {source, QStringLiteral("-profile"), profile, source}))
        return {};
    QStringList args{QStringLiteral("-q"), QStringLiteral("90"), source, QStringLiteral("-o"),
                     made};
    if (thumb > 0)
        args << QStringLiteral("-t") << QString::number(thumb);
    return test::RunTool(QStringLiteral("heif-enc"), args) ? made : QString();
}

struct TScaledRead {
    bool ok = false;
    TIEBitmap bitmap;
    TIOParamsVals params;
};

void ReadScaled(const QString& path, bool thumbnailFirst, int32_t maxWidth, int32_t maxHeight,
                TScaledRead& out) {
    TMemoryStream s(test::ReadWholeFile(path));
    int32_t type = 0;
    TIEWICReader reader;
    out.ok =
        reader.OpenStream(s, type) && reader.ReadFrameScaled(true, 0, thumbnailFirst, out.params,
                                                             maxWidth, maxHeight, out.bitmap);
}

// Mean difference of two equally long sample lists (256 when they differ in length).
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 256;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int{a[i]} - int{b[i]});
    return sum / double(a.size());
}

// When the file's own thumbnail covers what is asked it is the picture, pixel for pixel as
// libheif's thumbnailer gives it, and the image's own size is told apart.
TEST(HeifScaledRead, TakesTheFilesThumbnailWhenItCoversTheBox) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = MadeHeic(dir, 96);
    ASSERT_FALSE(made.isEmpty());
    const QString corpus = test::CorpusDir() + QStringLiteral("/heic/");
    const struct {
        QString path;
        int32_t box;                   // asked for: box x box
        int32_t width, height;         // the thumbnail's
        int32_t fullWidth, fullHeight; // the image's
    } kCases[] = {
        {corpus + QStringLiteral("oiio/sewing-threads.heic"), 512, 512, 384, 4000, 3000},
        // 320 x 212 for an image of 1280 x 854: the encoder's even rounding is close enough.
        {corpus + QStringLiteral("libheif/example.heic"), 320, 320, 212, 1280, 854},
        {made, 96, 96, 64, 300, 200},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path.toStdString());
        TScaledRead read;
        ReadScaled(c.path, true, c.box, c.box, read);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.bitmap.Width(), c.width);
        EXPECT_EQ(read.bitmap.Height(), c.height);
        EXPECT_EQ(read.params.Width, c.width);
        EXPECT_EQ(read.params.JPEG_OriginalWidth, c.fullWidth);
        EXPECT_EQ(read.params.JPEG_OriginalHeight, c.fullHeight);
        const QString theirs = dir.filePath(QStringLiteral("thumb.png"));
        ASSERT_TRUE(test::RunTool(QStringLiteral("heif-thumbnailer"),
                                  {QStringLiteral("-s"), QString::number(c.box), c.path, theirs}));
        EXPECT_LE(test::MaxDifference(test::ToRGBA(read.bitmap), test::ImageMagickRGBA(theirs)), 1);
    }
}

// Without a thumbnail that covers the box (or without asking for one) the image is decoded and
// scaled into the box by its proportions, never enlarged; the pixels are the whole decode
// scaled down, as ImageMagick scales libheif's decode (a thumbnail enlarged instead would be far
// from it on the photograph's threads).
TEST(HeifScaledRead, DecodesAndScalesIntoTheBoxOtherwise) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString thumbed = MadeHeic(dir, 96), bare = MadeHeic(dir, 0);
    ASSERT_FALSE(thumbed.isEmpty());
    ASSERT_FALSE(bare.isEmpty());
    const struct {
        QString path;
        bool thumbnailFirst;
        int32_t maxWidth, maxHeight;
        int32_t width, height; // the result
        int32_t original;      // JPEG_OriginalWidth: 0 for the whole image
    } kCases[] = {
        {test::CorpusDir() + QStringLiteral("/heic/oiio/sewing-threads.heic"), true, 1000, 1000,
         1000, 750, 4000},
        {thumbed, true, 200, 200, 200, 133, 300}, // the 96 x 64 thumbnail is too small
        {thumbed, false, 96, 96, 96, 64, 300},    // not asked for
        {bare, true, 90, 120, 90, 60, 300},
        {bare, true, 8000, 8000, 300, 200, 0},
        {bare, false, 0, 0, 300, 200, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << c.path.toStdString() << " " << c.maxWidth << "x" << c.maxHeight);
        TScaledRead read;
        ReadScaled(c.path, c.thumbnailFirst, c.maxWidth, c.maxHeight, read);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.bitmap.Width(), c.width);
        ASSERT_EQ(read.bitmap.Height(), c.height);
        EXPECT_EQ(read.params.JPEG_OriginalWidth, c.original);
        const QString whole = dir.filePath(QStringLiteral("whole.png"));
        const QString scaled = dir.filePath(QStringLiteral("scaled.png"));
        ASSERT_TRUE(test::RunTool(QStringLiteral("heif-convert"), {c.path, whole}));
        // Its triangle filter is the linear one ours is.
        ASSERT_TRUE(test::RunTool(test::ImageMagick(),
                                  {whole, QStringLiteral("-filter"), QStringLiteral("Triangle"),
                                   QStringLiteral("-resize"),
                                   QStringLiteral("%1x%2!").arg(c.width).arg(c.height), scaled}));
        EXPECT_LT(MeanDifference(test::ToRGBA(read.bitmap), test::ImageMagickRGBA(scaled)), 2.0);
    }
    TScaledRead refused;
    ReadScaled(bare, true, -1, 100, refused);
    EXPECT_FALSE(refused.ok);
}

// The image's colour profile comes with a scaled read, from the thumbnail or the image, as with
// a whole read (kept as the input profile where no colour management converts by it).
TEST(HeifScaledRead, KeepsTheImagesColourProfile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made =
        MadeHeic(dir, 96, QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    ASSERT_FALSE(made.isEmpty());
    for (const bool thumbnailFirst : {true, false}) {
        SCOPED_TRACE(thumbnailFirst);
        TScaledRead read;
        ReadScaled(made, thumbnailFirst, 96, 96, read);
        ASSERT_TRUE(read.ok);
        ASSERT_TRUE(read.params.InputICC.has_value());
        EXPECT_TRUE(read.params.InputICC->IsValid());
    }
}

// The IO component's reduce request (JPEG_Scale 0 with a box, as the thumbnail stores ask) gets
// the smallest size that covers the box, from the file's thumbnail when that is large enough.
TEST(HeifScaledRead, AReduceRequestGetsTheSizeThatCoversTheBox) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString path = test::CorpusDir() + QStringLiteral("/heic/oiio/sewing-threads.heic");
    const struct {
        int32_t boxWidth, boxHeight, width, height;
    } kCases[] = {
        {400, 400, 533, 400}, // beyond the 512 x 384 thumbnail: decoded and scaled
        {400, 200, 400, 300}, // the thumbnail, shrunk
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.boxWidth << "x" << c.boxHeight);
        TImagoIO io;
        io.IOParams().JPEG_Scale = 0;
        io.IOParams().Width = c.boxWidth;
        io.IOParams().Height = c.boxHeight;
        io.LoadFromFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.TargetBitmap()->Width(), c.width);
        EXPECT_EQ(io.TargetBitmap()->Height(), c.height);
        EXPECT_EQ(io.IOParams().JPEG_OriginalWidth, 4000);
        EXPECT_EQ(io.IOParams().JPEG_OriginalHeight, 3000);
    }
}

} // namespace
} // namespace orbipix
