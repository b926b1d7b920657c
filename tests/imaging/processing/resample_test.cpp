#include <algorithm>

#include <gtest/gtest.h>

#include "imaging/container/ieresamplehooks.h"
#include "imaging/processing/fastresample.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/processing/resamplefilters.h"
#include "resampletestsupport.h"

namespace orbipix {
namespace {

using test::Bytes;
using test::FromBytes;
using test::NoiseImage;

// Sets IEWorkerCount for one test and puts it back.
class TWorkers {
public:
    explicit TWorkers(int32_t n) : saved_(IEWorkerCount) { IEWorkerCount = n; }
    ~TWorkers() { IEWorkerCount = saved_; }

private:
    int32_t saved_;
};

// The table path read literally: for every destination sample the integer sum of weight x
// sample over the weight list, divided by the divisor with truncation and clamped; rows first
// into an intermediate of bytes, then columns.
std::vector<uint8_t> ReferenceTable(const std::vector<uint8_t>& src, int32_t sw, int32_t sh,
                                    int channels, int32_t dw, int32_t dh, int filter) {
    const TResampleContributions across = BuildContributions(sw, dw, filter);
    const TResampleContributions down = BuildContributions(sh, dh, filter);
    auto apply = [](const TResampleContributions& c, int32_t i, auto sample) {
        int32_t s = 0;
        for (int32_t k = c.First(i); k < c.First(i) + c.Taps(i); ++k)
            s += c.Weight[k] * sample(c.Index[k]);
        return uint8_t(std::clamp(s / c.Divisor[i], 0, 255));
    };
    std::vector<uint8_t> inter(size_t(dw) * sh * channels), out(size_t(dw) * dh * channels);
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t i = 0; i < dw; ++i)
            for (int ch = 0; ch < channels; ++ch)
                inter[(size_t(y) * dw + i) * channels + ch] = apply(across, i, [&](int32_t x) {
                    return src[(size_t(y) * sw + x) * channels + ch];
                });
    for (int32_t i = 0; i < dh; ++i)
        for (int32_t x = 0; x < dw * channels; ++x)
            out[size_t(i) * dw * channels + x] =
                apply(down, i, [&](int32_t y) { return inter[size_t(y) * dw * channels + x]; });
    return out;
}

TEST(ResampleWithFilter, TableFiltersGiveTheWeightedSumsForEveryKindOfImage) {
    struct TSize {
        int32_t sw, sh, dw, dh;
    };
    for (const TSize s : {TSize{37, 23, 11, 41}, TSize{9, 30, 26, 7}, TSize{2, 2, 5, 5}})
        for (int filter = rfTriangle; filter <= rfLanczos5; ++filter) {
            const auto filterName = static_cast<TResampleFilter>(filter);
            // Colour.
            auto colour = NoiseImage(s.sw, s.sh, ie24RGB, 1u + filter);
            TIEBitmap dest(s.dw, s.dh, ie24RGB);
            ResampleWithFilter(colour.get(), &dest, filterName);
            EXPECT_EQ(Bytes(dest),
                      ReferenceTable(Bytes(*colour), s.sw, s.sh, 3, s.dw, s.dh, filter))
                << "colour, filter " << filter << ", " << s.sw << "x" << s.sh;
            // Alpha channel.
            auto alpha = NoiseImage(s.sw, s.sh, ie8g, 2u + filter);
            TIEBitmap alphaDest(s.dw, s.dh, ie8g);
            ResampleGrayChannel(alpha.get(), &alphaDest, filterName);
            EXPECT_EQ(Bytes(alphaDest),
                      ReferenceTable(Bytes(*alpha), s.sw, s.sh, 1, s.dw, s.dh, filter))
                << "alpha, filter " << filter;
            // Black and white: bits read as 0 and 255, the grey in all three channels.
            auto bw = NoiseImage(s.sw, s.sh, ie1g, 3u + filter);
            std::vector<uint8_t> levels = Bytes(*bw);
            for (auto& v : levels)
                v = v ? 255 : 0;
            TIEBitmap grey(s.dw, s.dh, ie24RGB);
            ResampleBWBitmap(bw.get(), &grey, filterName);
            std::vector<uint8_t> expected;
            for (uint8_t v : ReferenceTable(levels, s.sw, s.sh, 1, s.dw, s.dh, filter))
                expected.insert(expected.end(), {v, v, v});
            EXPECT_EQ(Bytes(grey), expected) << "1-bit, filter " << filter;
        }
}

// Resamples a copy of `source` into a fresh destination with the filter.
std::vector<uint8_t> Resampled(TIEBitmap& source, int32_t dw, int32_t dh, int filter,
                               TIEPixelFormat destFormat = ie24RGB) {
    TIEBitmap dest(dw, dh, destFormat);
    ResampleWithFilter(&source, &dest, static_cast<TResampleFilter>(filter));
    return Bytes(dest);
}

TEST(ResampleWithFilter, NamedCases) {
    // Same size with rfTriangle reproduces the source.
    auto src = NoiseImage(13, 7, ie24RGB, 5);
    EXPECT_EQ(Resampled(*src, 13, 7, rfTriangle), Bytes(*src));

    // A 1 x 1 source leaves a table filter's destination as it was.
    auto dot = FromBytes(1, 1, ie24RGB, {10, 20, 30});
    TIEBitmap kept(3, 2, ie24RGB);
    kept.Fill(0x336699);
    const std::vector<uint8_t> before = Bytes(kept);
    ResampleWithFilter(dot.get(), &kept, rfLanczos3);
    EXPECT_EQ(Bytes(kept), before);

    // A one-pixel-wide source: every tap mirrors into column 0, so each row is that pixel.
    auto column = FromBytes(1, 3, ie24RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    const std::vector<uint8_t> wide = Resampled(*column, 4, 3, rfMitchell);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 1; x < 4; ++x)
            EXPECT_TRUE(
                std::equal(&wide[(y * 4 + x) * 3], &wide[(y * 4 + x) * 3 + 3], &wide[y * 4 * 3]));

    // Below 0.3 per cent of the source width the kernels give way to rfFastLinear; 13 of 4000
    // pixels (0.325 per cent) still use the kernel.
    auto strip = NoiseImage(4000, 2, ie24RGB, 9);
    EXPECT_EQ(Resampled(*strip, 11, 2, rfLanczos3), Resampled(*strip, 11, 2, rfFastLinear));
    EXPECT_NE(Resampled(*strip, 13, 2, rfLanczos3), Resampled(*strip, 13, 2, rfFastLinear));
    EXPECT_EQ(Resampled(*strip, 13, 2, rfLanczos3),
              ReferenceTable(Bytes(*strip), 4000, 2, 3, 13, 2, rfLanczos3));

    // The same rule on the height: reducing 1200 rows to 2 with a kernel would round every
    // vertical weight to 0 and give black; white stays white.
    TIEBitmap tall(2, 1200, ie24RGB);
    tall.Fill(0xFFFFFF);
    const std::vector<uint8_t> white(2 * 2 * 3, 255);
    EXPECT_EQ(Resampled(tall, 2, 2, rfLanczos3), white);

    // Without a system scaler its filters are rfLanczos1.
    auto photo = NoiseImage(20, 15, ie24RGB, 11);
    for (int wic : {rfIEWic, rfIEBic, rfIEBestBic})
        EXPECT_EQ(Resampled(*photo, 31, 9, wic), Resampled(*photo, 31, 9, rfLanczos1));

    // rfNone is the nearest-pixel stretch: 3 columns to 2 take columns 0 and 1.
    auto three = FromBytes(3, 1, ie24RGB, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    EXPECT_EQ(Resampled(*three, 2, 1, rfNone), (std::vector<uint8_t>{1, 1, 1, 2, 2, 2}));

    // Only 24-bit sources are resampled.
    auto grey = NoiseImage(4, 4, ie8g, 3);
    TIEBitmap untouched(2, 2, ie24RGB);
    untouched.Fill(0x123456);
    const std::vector<uint8_t> untouchedBefore = Bytes(untouched);
    ResampleWithFilter(grey.get(), &untouched, rfLanczos3);
    EXPECT_EQ(Bytes(untouched), untouchedBefore);
}

TEST(ResampleWithFilter, ProgressHandlerKeepsThePixelsAndCountsUp) {
    TWorkers workers(4);
    auto src = NoiseImage(320, 310, ie24RGB, 21);
    for (int filter : {rfLanczos3, rfBicubic, rfFastLinear}) {
        const std::vector<uint8_t> quiet = Resampled(*src, 300, 640, filter);
        std::vector<int32_t> reports;
        TIEBitmap dest(300, 640, ie24RGB);
        ResampleWithFilter(src.get(), &dest, static_cast<TResampleFilter>(filter),
                           [&](void*, int32_t per) { reports.push_back(per); });
        EXPECT_EQ(Bytes(dest), quiet) << filter;
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_GE(reports.back(), 98);
        EXPECT_LE(reports.back(), 101);
    }
}

TEST(ResampleWithFilter, FileStoredImagesGiveTheSamePixels) {
    TWorkers workers(4);
    auto inMemory = NoiseImage(310, 300, ie24RGB, 31);
    auto inFile = NoiseImage(310, 300, ie24RGB, 31, 0);
    ASSERT_EQ(inFile->Location(), ieFile);
    for (int filter :
         {rfNone, rfLanczos3, rfBicubic, rfBilinear, rfFastLinear, rfFastestLinear, rfProjectWB}) {
        const TIEPixelFormat format = filter == rfProjectWB ? ie1g : ie24RGB;
        for (auto [dw, dh] : {std::pair{300, 300}, std::pair{620, 610}}) {
            TIEBitmap dest;
            dest.SetMemoryThreshold(0);
            dest.Allocate(dw, dh, format);
            ASSERT_EQ(dest.Location(), ieFile);
            ResampleWithFilter(inFile.get(), &dest, static_cast<TResampleFilter>(filter));
            EXPECT_EQ(Bytes(dest), Resampled(*inMemory, dw, dh, filter, format))
                << "filter " << filter << " to " << dw;
        }
    }
}

// Every filter, on reductions and enlargements large enough for the band workers of every path
// (table passes, area resampler, fast linear enlargements, fastest linear reductions).
class ResampleWorkers : public testing::TestWithParam<int> {};

TEST_P(ResampleWorkers, SameBytesForOneToNineWorkers) {
    const int filter = GetParam();
    auto colour = NoiseImage(330, 320, ie24RGB, 41);
    auto bw = NoiseImage(330, 320, ie1g, 43);
    const TIEPixelFormat format = filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB;
    for (auto [dw, dh] : {std::pair{301, 300}, std::pair{600, 610}}) {
        std::vector<uint8_t> first, firstBW;
        for (int32_t n = 1; n <= 9; ++n) {
            TWorkers workers(n);
            const std::vector<uint8_t> out = Resampled(*colour, dw, dh, filter, format);
            TIEBitmap grey(dw, dh, format);
            ResampleBWBitmap(bw.get(), &grey, static_cast<TResampleFilter>(filter));
            if (n == 1) {
                first = out;
                firstBW = Bytes(grey);
                continue;
            }
            EXPECT_EQ(out, first) << n << " workers, to " << dw << "x" << dh;
            EXPECT_EQ(Bytes(grey), firstBW) << "1-bit, " << n << " workers, to " << dw;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, ResampleWorkers, testing::Range(0, int(rfIEBestBic) + 1));

TEST(IEInstallResampleHooks, TheContainerScalesThroughTheEngine) {
    // Nothing in this program calls the installer first: linking the library is enough.
    ASSERT_TRUE(IEResampleHooks().Installed());
    auto src = NoiseImage(23, 17, ie24RGB, 61);
    const auto expected = Resampled(*src, 9, 31, rfMitchell);
    TIEBitmap viaHook(9, 31, ie24RGB);
    IEResampleHooks().ResampleWithFilter(*src, viaHook, rfMitchell);
    EXPECT_EQ(Bytes(viaHook), expected);
    // Installing again changes nothing.
    IEInstallResampleHooks();
    TIEBitmap again(9, 31, ie24RGB);
    IEResampleHooks().ResampleWithFilter(*src, again, rfMitchell);
    EXPECT_EQ(Bytes(again), expected);
}

TEST(ResampleBitmap, AlphaFollowsThePixelsAndHiddenColoursTurnGrey) {
    auto src = FromBytes(2, 1, ie24RGB, {0, 0, 255, 255, 0, 0});
    TIEBitmap* alpha = src->GetAlphaChannel();
    alpha->Scanline(0)[0] = 0;
    alpha->SetFull(false);
    TIEBitmap target(4, 1, ie24RGB);
    ResampleBitmap(src.get(), &target, rfTriangle);
    // The transparent red became grey 128 before scaling, so no red bleeds into the blue.
    EXPECT_EQ(Bytes(*src), (std::vector<uint8_t>{128, 128, 128, 255, 0, 0}));
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_FALSE(target.GetAlphaChannel()->Full());
    EXPECT_EQ(Bytes(*target.GetAlphaChannel()),
              ReferenceTable({0, 255}, 2, 1, 1, 4, 1, rfTriangle));

    // 1-bit sources become grey 24-bit images, or stay 1-bit for the projections.
    auto bw = NoiseImage(16, 16, ie1g, 3);
    TIEBitmap grey(8, 8, ie1g);
    ResampleBitmap(bw.get(), &grey, rfLanczos3);
    EXPECT_EQ(grey.PixelFormat(), ie24RGB);
    TIEBitmap projected(8, 8, ie24RGB);
    ResampleBitmap(bw.get(), &projected, rfProjectBW);
    EXPECT_EQ(projected.PixelFormat(), ie1g);
}

TEST(ResampleBitmap, EveryPixelFormatIsScaledIntoItsOwnFormat) {
    // A left half of one colour and a right half of another; the target starts black, so a
    // target left unwritten shows.
    const TRGB left{40, 150, 220}, right{200, 90, 10};
    for (const TIEPixelFormat format : {ie8g, ie8p, ie16g, ie32f, ieCMYK, ieRGB48}) {
        for (const TResampleFilter filter : {rfTriangle, rfLanczos3, rfFastLinear, rfBilinear}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << ", filter " << filter);
            TIEBitmap src(16, 12, ie24RGB);
            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    src.Row<TRGB>(y)[x] = x < 8 ? left : right;
            src.ConvertToPixelFormat(format);
            src.GetAlphaChannel()->Fill(255);
            src.GetAlphaChannel()->Scanline(0)[0] = 7;
            TIEBitmap target(8, 24, format);
            target.Fill(0);
            ResampleBitmap(&src, &target, filter);
            ASSERT_EQ(target.PixelFormat(), format);
            ASSERT_EQ(target.Width(), 8);
            ASSERT_EQ(target.Height(), 24);
            ASSERT_TRUE(target.HasAlphaChannel());
            EXPECT_EQ(target.GetAlphaChannel()->Width(), 8);

            // Far from the edge between the halves each side keeps its colour, as the source
            // shows it in 24 bits.
            TIEBitmap expected, got;
            expected.Assign(&src);
            expected.ConvertToPixelFormat(ie24RGB);
            got.Assign(&target);
            got.ConvertToPixelFormat(ie24RGB);
            for (int32_t y = 0; y < 24; ++y) {
                for (const auto& [dx, sx] : {std::pair{0, 0}, std::pair{7, 15}}) {
                    const TRGB a = got.Row<TRGB>(y)[dx], e = expected.Row<TRGB>(y / 2)[sx];
                    EXPECT_LE(std::abs(a.r - e.r) + std::abs(a.g - e.g) + std::abs(a.b - e.b), 3)
                        << "row " << y << ", column " << dx;
                }
            }
        }
    }
}

} // namespace
} // namespace orbipix
