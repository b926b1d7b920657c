/*
 * Compares the in-place Gaussian blur and the unsharp mask with a slow reference, RefBlurRect, and
 * demands equal samples, not a tolerance. A comparison copies the pixels before the library call,
 * blurs the copy over the same inclusive rectangle and then checks the whole picture, so a stray
 * write outside the rectangle fails too. The parameterised suite repeats its comparisons with and
 * without the limit to plain loops; the other tests cover the kernel, refused input, worker
 * counts, progress and the undoable operation of TImagoProc.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filtertestsupport.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/imagoproc.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelBytes;
using test::PlainOf;
using test::RandomImage;
using test::RefBlurRect;
using test::TPlain;
using test::WithWorkers;

// The parameter goes to LimitBlurToPlainLoops, a switch that belongs to no object, so TearDown
// puts it back to false; otherwise the limit of one run would carry over into the tests that
// follow.
class GaussianBlurTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { LimitBlurToPlainLoops(GetParam()); }
    void TearDown() override { LimitBlurToPlainLoops(false); }
};

TEST_P(GaussianBlurTest, BitmapEqualsTheKernelAppliedByRowsThenColumns) {
    struct Case {
        int32_t w, h;
        double radius;
    };
    // Runs shorter than the kernel, one-pixel sides, odd lengths past the vector width, and
    // radii whose kernels reach 1, 2, a few and all 100 taps.
    const Case cases[] = {{1, 1, 2.0}, {1, 9, 1.0},   {13, 1, 0.7}, {37, 23, 1.5},
                          {40, 31, 5}, {64, 19, 3.3}, {21, 18, 60}, {300, 4, 2.2}};
    for (const TIEPixelFormat format : {ie8g, ie24RGB})
        for (const Case& c : cases)
            for (const int32_t workers : {1, 3}) {
                // The seed depends on the size, for example 37 * 7 + 23 = 282, so a failing case
                // repeats with the same pixels.
                auto image = RandomImage(c.w, c.h, format, uint32_t(c.w * 7 + c.h));
                TPlain expected = PlainOf(*image);
                RefBlurRect(expected, 0, 0, c.w - 1, c.h - 1, c.radius);
                WithWorkers(workers,
                            [&] { GaussianBlurBitmap(image.get(), nullptr, {}, c.radius); });
                EXPECT_EQ(PlainOf(*image).v, expected.v)
                    << int(format) << " " << c.w << "x" << c.h << " r " << c.radius;
            }
}

TEST_P(GaussianBlurTest, RectanglesBlurOnlyInsideAndWithTheirOwnEdges) {
    struct Case {
        TIEPixelFormat format;
        int32_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {ie24RGB, 3, 2, 30, 20}, {ie24RGB, 0, 5, 39, 5}, // one row: only horizontally
        {ie8g, 5, 0, 5, 24},                             // one column: only vertically
        {ie8g, 1, 1, 38, 23},    {ie8g, 20, 10, 45, 40}, // clamped to the image
    };
    for (const Case& c : cases) {
        auto image = RandomImage(40, 25, c.format, 5);
        TPlain expected = PlainOf(*image);
        // The reference gets corners cut to the 40 x 25 picture, 45,40 becoming 39,24, while the
        // library gets the raw ones, so the last case checks its clamping.
        const int32_t x2 = std::min(c.x2, 39), y2 = std::min(c.y2, 24);
        RefBlurRect(expected, c.x1, c.y1, x2, y2, 2.5);
        WithWorkers(3, [&] {
            if (c.format == ie24RGB)
                GaussianBlurRect(*image, c.x1, c.y1, c.x2, c.y2, nullptr, {}, 2.5);
            else
                GaussianBlurGrayRect(*image, c.x1, c.y1, c.x2, c.y2, 2.5);
        });
        EXPECT_EQ(PlainOf(*image).v, expected.v) << c.x1 << "," << c.y1 << "," << c.x2;
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndWide, GaussianBlurTest, ::testing::Values(true, false));

// Weights are fixed point with 65536 as one. Radius 0.1 puts the whole weight on the centre tap,
// so blurring returns the samples unchanged; at radius 60 the half width is 100.
TEST(GaussianBlurKernelTest, SmallRadiiAreTheIdentityAndLargeOnesUseEveryTap) {
    TGaussianKernel k;
    BuildGaussianKernel(k, 0.1);
    EXPECT_EQ(k.HalfWidth, 1);
    EXPECT_EQ(k.Weight(-1), 0);
    EXPECT_EQ(k.Weight(0), 65536);
    EXPECT_EQ(k.Weight(1), 0);
    BuildGaussianKernel(k, 60);
    EXPECT_EQ(k.HalfWidth, 100);

    // Zero, negative and NaN radii must change nothing either. NaN compares false with every
    // number, so a refusal written as radius <= 0 alone would let it through.
    for (const TIEPixelFormat format : {ie8g, ie24RGB})
        for (const double radius : {0.1, 0.0, -3.0, std::nan("")}) {
            auto image = RandomImage(23, 17, format, 3);
            const auto before = PixelBytes(*image);
            GaussianBlurBitmap(image.get(), nullptr, {}, radius);
            EXPECT_EQ(PixelBytes(*image), before) << radius;
        }
}

TEST(GaussianBlurKernelTest, OtherFormatsAndBadRectanglesAreLeftAlone) {
    for (const TIEPixelFormat format : {ie1g, ie8p, ie16g, ie32f, ieCMYK, ieRGB48}) {
        auto image = RandomImage(20, 12, format, 9);
        const auto before = PixelBytes(*image);
        GaussianBlurBitmap(image.get(), nullptr, {}, 2);
        EXPECT_EQ(PixelBytes(*image), before) << int(format);
    }
    auto image = RandomImage(20, 12, ie24RGB, 9);
    const auto before = PixelBytes(*image);
    // A negative first corner is refused, not clamped, unlike a far corner beyond the image. The
    // next call is empty because x1 = 5 lies past x2 = 4. One comparison at the end covers all
    // three calls.
    GaussianBlurRect(*image, -1, 0, 10, 10, nullptr, {}, 2);
    GaussianBlurRect(*image, 5, 5, 4, 10, nullptr, {}, 2);
    GaussianBlurGrayRect(*image, 0, 0, 10, 10, 2); // not grey
    EXPECT_EQ(PixelBytes(*image), before);
}

TEST(GaussianBlurKernelTest, OneTwoThreeAndEightWorkersGiveTheSameBytes) {
    for (const TIEPixelFormat format : {ie8g, ie24RGB}) {
        SCOPED_TRACE(int(format));
        // The bitmaps live outside the lambda because it returns raw pointers to them. They are
        // made anew on each run, since the blur works in place and a second run would otherwise
        // start from blurred pixels.
        std::unique_ptr<TIEBitmap> image, source, target;
        test::ExpectSameBytesForWorkerCounts([&] {
            image = RandomImage(203, 121, format, 77);
            source = RandomImage(203, 121, ie24RGB, 78);
            target = RandomImage(203, 121, ie24RGB, 78);
            GaussianBlurBitmap(image.get(), nullptr, {}, 4.5);
            UnsharpMask(*source, *target, 0, 0, 202, 120, nullptr, {}, 0, 2.0, 1.5);
            return std::vector<TIEBitmap*>{image.get(), target.get()};
        });
    }
}

TEST(GaussianBlurKernelTest, ProgressComesFromTheCallingThreadAndEndsNearAHundred) {
    auto image = RandomImage(30, 20, ie24RGB, 4);
    // The handler appends without a lock, which relies on it running on the calling thread even
    // with five workers.
    std::vector<int32_t> seen;
    WithWorkers(5, [&] {
        GaussianBlurBitmap(
            image.get(), nullptr, [&](void*, int32_t p) { seen.push_back(p); }, 3);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.back(), 99);
    EXPECT_LE(seen.back(), 101);
}

TEST(UnsharpMaskTest, EqualsTheSharpeningFormulaOverTheBlurredRectangle) {
    struct Case {
        int32_t threshold;
        double radius, amount;
    };
    const Case cases[] = {
        {0, 2.0, 1.5}, {0, 0.26, 3.0}, {30, 1.2, 0.8}, {0, 3.0, 0.0}, {0, 0.04, 2.0}};
    for (const Case& c : cases) {
        auto source = RandomImage(33, 21, ie24RGB, 12);
        auto target = RandomImage(33, 21, ie24RGB, 12);
        TPlain blurred = PlainOf(*source);
        const TPlain s = blurred;
        // 0.26 (2.6 tenths, rounded to 3) is taken for 0.55; 0.04 rounds to no tenth and stays.
        const double radius = c.radius == 0.26 ? 0.55 : c.radius;
        RefBlurRect(blurred, 2, 3, 30, 19, radius);
        TPlain expected = s;
        for (int32_t y = 3; y <= 19; ++y)
            for (int32_t x = 2; x <= 30; ++x)
                for (int32_t ch = 0; ch < 3; ++ch) {
                    // The threshold is held against twice the difference: 30 lets through
                    // differences of 15 or more, 0 lets through all. With amount 1.5 a sample of
                    // 100 that is 20 above its blurred value becomes 130.
                    const int32_t d = s.At(x, y, ch) - blurred.At(x, y, ch);
                    if (std::abs(2 * d) >= c.threshold)
                        expected.At(x, y, ch) = int32_t(
                            std::clamp(std::nearbyint(s.At(x, y, ch) + c.amount * d), 0.0, 255.0));
                }
        UnsharpMask(*source, *target, 2, 3, 30, 19, nullptr, {}, c.threshold, c.radius, c.amount);
        EXPECT_EQ(PlainOf(*target).v, expected.v) << c.radius << " " << c.threshold;
        // Amount 0 adds nothing, and the target was generated from the source's seed, so the
        // bitmaps must also match outside the rectangle.
        if (c.amount == 0) {
            EXPECT_EQ(PixelBytes(*target), PixelBytes(*source));
        }
    }
    EXPECT_DOUBLE_EQ(UnsharpRadius(0.14), 0.33);
    EXPECT_DOUBLE_EQ(UnsharpRadius(0.26), 0.55);
    EXPECT_DOUBLE_EQ(UnsharpRadius(0.9), 0.95);
    EXPECT_DOUBLE_EQ(UnsharpRadius(0.04), 0.04);
    EXPECT_DOUBLE_EQ(UnsharpRadius(1.0), 1.0);
}

TEST(ProcBlurTest, BlursGreyAndColourWithItsCaptionAndLeavesOtherFormats) {
    for (const TIEPixelFormat format : {ie8g, ie24RGB, ie16g}) {
        auto image = RandomImage(25, 14, format, 8);
        TPlain expected = PlainOf(*image);
        const auto before = PixelBytes(*image);
        TImagoProc proc;
        proc.AutoUndo = true;
        proc.AttachIEBitmap(image.get());
        proc.Blur(1.5);
        // A refused format must not leave an undo step behind, even with AutoUndo on.
        if (format == ie16g) {
            EXPECT_EQ(PixelBytes(*image), before);
            EXPECT_EQ(proc.UndoCount(), 0);
            continue;
        }
        RefBlurRect(expected, 0, 0, 24, 13, 1.5);
        EXPECT_EQ(PlainOf(*image).v, expected.v);
        EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("Blur 1.5"));
    }
}

} // namespace
} // namespace orbipix
