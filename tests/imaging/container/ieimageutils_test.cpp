/*
 * Tests the general image utilities: zoom steps, size and placeholder texts, folders, alpha, bit
 * tricks, powers, a callback sort and soft shadows. Most checks compare one call with a value
 * worked out by hand, while the shadows are painted on white images and sampled pixel by pixel
 * against the fading formula. The text tests change the process-wide default locale and
 * IEDPISetting, so they set them back before later tests run.
 */
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

TEST(ZoomStepsTest, FitZoomIsMergedAndCloseStepsDropped) {
    struct Case {
        double fit;
        std::vector<double> start; // the first entries of the list
    };
    // With a fit of 12.5 the steps 10 and 15, each 2.5 away, give way to it. With 37.5 the step
    // 30, 7.5 away, stays.
    const Case cases[] = {
        {37.5, {1, 2, 5, 10, 15, 20, 30, 37.5, 50}},
        {12.5, {1, 2, 5, 12.5, 20}},
    };
    for (const Case& c : cases) {
        const auto list = IEBuildZoomSteps(ZoomStepsView, c.fit);
        // Stops the test if the list is too short, because the iterator arithmetic below would run
        // past its end.
        ASSERT_GE(list.size(), c.start.size());
        EXPECT_EQ(std::vector<double>(list.begin(), list.begin() + c.start.size()), c.start)
            << c.fit;
    }
    const auto hundred = IEBuildZoomSteps(ZoomStepsView, 100);
    EXPECT_EQ(hundred, std::vector<double>(ZoomStepsView.begin(), ZoomStepsView.end()));
    // A fit zoom above the last step is not added.
    const auto huge = IEBuildZoomSteps(ZoomStepsView, 9000);
    EXPECT_EQ(huge.back(), 5000);
}

TEST(ZoomStepsTest, NextZoom) {
    // The first argument is the fit zoom and the second the current one. The fit takes part as a
    // step of its own, and at either end of the list the zoom stays where it is.
    EXPECT_DOUBLE_EQ(IENextZoomIn(37.5, 20), 30);
    EXPECT_DOUBLE_EQ(IENextZoomIn(37.5, 37.5), 50);
    EXPECT_DOUBLE_EQ(IENextZoomOut(37.5, 50), 37.5);
    EXPECT_DOUBLE_EQ(IENextZoomIn(37.5, 5000), 5000);
    EXPECT_DOUBLE_EQ(IENextZoomOut(37.5, 1), 1);
    EXPECT_DOUBLE_EQ(IEBoardZoomIn(100, 100), 200);
    EXPECT_DOUBLE_EQ(IEBoardZoomOut(100, 100), 80);
    // 30 is too close to a fit of 33.3...: dropped; the fit comes back to four decimals.
    EXPECT_DOUBLE_EQ(IENextZoomIn(33.33333333, 20), 33.3333);
}

TEST(TextsTest, SizesPlaceholdersAndDpi) {
    QLocale::setDefault(QLocale::c());
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Two decimals are shown below 10, one below 100 and none from there on. 10239 / 1024 = 9.999
    // is cut to 9.99 rather than rounded to 10.00, while 102401 / 1024 = 100.001 goes up to 101.
    const Case cases[] = {
        {1023, "1023 Bytes"},    {1536, "1.50 KB"},     {10239, "9.99 KB"},
        {10240, "10.0 KB"},      {102401, "101 KB"},    {1048576, "1.00 MB"},
        {10485760, "10.0 MB"},   {104857600, "100 MB"}, {1073741824, "1.00 GB"},
        {1610612736, "1.50 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IESizeToText(c.bytes, QStringLiteral(" ")), QString::fromLatin1(c.text));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(IESizeToText(1536, QStringLiteral(" ")), QStringLiteral("1,50 KB"));
    QLocale::setDefault(QLocale::c());

    // The empty first text removes %1%, but an empty third text leaves %3% standing.
    EXPECT_EQ(IEFillPlaceholders(QStringLiteral("%1% of %2% (%3%)"), QString(), QStringLiteral("b"),
                                 QString()),
              QStringLiteral(" of b (%3%)"));
    const int32_t saved = IEDPISetting;
    IEDPISetting = 144;
    // Scaling is relative to 96 DPI: 10 * 144 / 96 = 15.
    EXPECT_EQ(IEScaleByDPI(10), 15);
    IEDPISetting = 96;
    EXPECT_EQ(IEScaleByDPI(10), 10);
    IEDPISetting = saved;
}

TEST(FoldersTest, ForceDirectories) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    EXPECT_FALSE(IEDirectoryExists(deep));
    // None of a, a/b and a/b/c exists yet, so the missing parents must be created too, and the
    // trailing slash must do no harm.
    IEForceDirectories(deep + QLatin1Char('/'));
    EXPECT_TRUE(IEDirectoryExists(deep));
    try {
        IEForceDirectories(QString());
        // Reached only if the call above returns without throwing.
        ADD_FAILURE() << "an empty path must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot Create Directory"));
    }
}

TEST(AlphaTest, TransparencyAndFlattening) {
    TIEBitmap b(4, 5, ie24RGB);
    EXPECT_FALSE(IEHasTransparency(b));
    b.AlphaChannel()->Fill(255);
    EXPECT_FALSE(IEHasTransparency(b));
    b.SetAlpha(1, 4, 0); // the last row is examined
    EXPECT_TRUE(IEHasTransparency(b));
    // Row 4 has to be opaque again, or it would still decide the answer below.
    b.SetAlpha(1, 4, 255);
    // Only some rows are sampled, so a false result does not prove that every pixel is opaque.
    b.SetAlpha(1, 1, 0); // rows 1 and 2 are not
    EXPECT_FALSE(IEHasTransparency(b));

    TIEBitmap c(2, 1, ie24RGB);
    c.Row<TRGB>(0)[0] = TRGB{0, 0, 0};
    c.Row<TRGB>(0)[1] = TRGB{200, 200, 200};
    c.SetAlpha(0, 0, 0);
    c.SetAlpha(1, 0, 255);
    // Colours keep red in the lowest byte, so 0x0000FF is red and appears as {0, 0, 255} in a
    // triple.
    IEFlattenAlphaOnColor(c, 0x0000FF, 0);
    EXPECT_FALSE(c.HasAlphaChannel());
    EXPECT_EQ(c.Row<TRGB>(0)[0], (TRGB{0, 0, 255})); // alpha 0 gives the colour
    EXPECT_EQ(c.Row<TRGB>(0)[1], (TRGB{200, 200, 200}));
}

TEST(BitsTest, TablesAndMasks) {
    EXPECT_EQ(IEReverseBits(0x01), 0x80);
    EXPECT_EQ(IEReverseBits(0xF0), 0x0F);
    EXPECT_EQ(IEReverseBits32(0x00000001u), 0x80000000u);
    EXPECT_EQ(IESwapWord(0x1234), 0x3412);
    EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, false), 0x12345678u);
    EXPECT_EQ(IEBitMaskWidth(0x0000F800), 5);
    EXPECT_EQ(IEBitMaskWidth(0), 0);
    EXPECT_EQ(IEBitMaskHighBit(0x00000400), 10);
    // For a mask of several bits the result is not simply the index of the top bit: 0xF800 ends at
    // bit 15 and gives 16.
    EXPECT_EQ(IEBitMaskHighBit(0x0000F800), 16);
    EXPECT_EQ(IEBitMaskHighBit(0), -1);
    EXPECT_EQ(IEVclPixelFormatBits(6), 24);
    // The 128 flag is ignored, so this is format 3; an unknown format such as 9 gives 0 bits.
    EXPECT_EQ(IEVclPixelFormatBits(128 + 3), 8);
    EXPECT_EQ(IEVclPixelFormatBits(9), 0);
    // Ten pixels of 24 bits take 30 bytes, padded to a multiple of 4.
    EXPECT_EQ(IEVclRowLength(10, 6), 32);
}

TEST(PowersTest, IntegerAndRealExponents) {
    // IEIntPower takes the exponent first, so this is 2 to the power 10; IEPower and IEPowerD take
    // the base first.
    EXPECT_DOUBLE_EQ(IEIntPower(10, 2), 1024);
    EXPECT_DOUBLE_EQ(IEIntPower(-2, 2), 0.25);
    EXPECT_DOUBLE_EQ(IEIntPower(0, 7), 1);
    EXPECT_DOUBLE_EQ(IEPower(0, 2.5), 0);
    EXPECT_DOUBLE_EQ(IEPower(5, 0), 1);
    EXPECT_DOUBLE_EQ(IEPower(-2, 3), -8);
    EXPECT_NEAR(IEPowerD(2, 0.5), std::sqrt(2.0), 1e-15);
}

TEST(QuickSortTest, SortsThroughTheCallbacks) {
    for (const std::vector<int>& input :
         {std::vector<int>{5, 3, 9, 1, 1, 8, 0, 7, 3}, std::vector<int>{}, std::vector<int>{4},
          std::vector<int>{2, 2, 2, 2}}) {
        std::vector<int> v = input;
        // The sort sees only indices. Both callbacks work on v, so each swap is visible to the
        // next comparison.
        IEQuickSort(
            int32_t(v.size()), [&](int32_t a, int32_t b) { return v[size_t(a)] - v[size_t(b)]; },
            [&](int32_t a, int32_t b) { std::swap(v[size_t(a)], v[size_t(b)]); });
        std::vector<int> sorted = input;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(v, sorted);
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

int Grey(const QImage& image, int x, int y) {
    // One channel is enough because the shadows are drawn in grey.
    return qRed(image.pixel(x, y));
}

TEST(SoftShadowTest, FadingColumnsAndGradient) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        // Six columns x = 30..35 right of an image reaching row 30.
        IEDrawSoftShadowRight(painter, 30, 0, 0x808080, 2, 30, 35);
    }
    // Column 0: g = 3, factor exp(-1.6); rows from y1 + n = 6 to y2 + 0 - n + 3 = 27, excluded.
    EXPECT_EQ(Grey(image, 30, 6), int(128 * std::exp(-1.6)));
    EXPECT_EQ(Grey(image, 30, 26), int(128 * std::exp(-1.6)));
    EXPECT_EQ(Grey(image, 30, 27), 255);
    EXPECT_EQ(Grey(image, 30, 5), 255);
    // Column 5: g = 0.5; the line reaches one row further per column.
    EXPECT_EQ(Grey(image, 35, 31), int(128 * std::exp(-0.1 - 0.25 / 6)));
    // Six columns make n = 6, so column 5 ends before row 30 + 5 - 6 + 3 = 32, and row 31 is its
    // last.
    EXPECT_EQ(Grey(image, 35, 32), 255);

    QImage below(40, 40, QImage::Format_RGB32);
    below.fill(Qt::white);
    {
        QPainter painter(&below);
        IEDrawSoftShadowBottom(painter, 0, 30, 0x808080, 2, 35, 30);
    }
    // Row 0 of the bottom shadow: g = -3, the same factor as the right shadow's column 0.
    EXPECT_EQ(Grey(below, 6, 30), int(128 * std::exp(-1.6)));
    EXPECT_EQ(Grey(below, 5, 30), 255);

    QImage gradient(20, 20, QImage::Format_RGB32);
    gradient.fill(Qt::white);
    {
        QPainter painter(&gradient);
        IEDrawSoftShadowRight(painter, 10, 0, 0, 3, 15, 15);
        painter.setBrush(Qt::black);
        IEDrawSoftShadowBottom(painter, 0, 16, 0, 1, 19, 9);
    }
    // 255 / e is 93.8, cut to 93.
    EXPECT_EQ(Grey(gradient, 10, 0), int(255 / std::exp(1.0))); // exp(0) / e, below the limit
    EXPECT_EQ(Grey(gradient, 4, 16), 0);                        // filled from x1 + n = 4
    EXPECT_EQ(Grey(gradient, 3, 16), 255);
}

} // namespace
} // namespace orbipix
