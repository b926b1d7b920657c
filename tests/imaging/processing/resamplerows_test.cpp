/*
 * Compares the fast row filtering with arithmetic simple enough to check by eye. PlainRow works
 * out the expected bytes from the same contributions the TTablePlan holds, so a difference points
 * at the filtering and not at the weights. Plans run along a row and down a column, with and
 * without the limit to SSE2, and must match exactly. That limit is set outside the plans and
 * outlasts them.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "imaging/processing/resamplefilters.h"
#include "imaging/processing/resamplerows.h"

namespace orbipix {
namespace {

// The plain reading of the weights: integer sums, truncating division by the position's divisor.
std::vector<uint8_t> PlainRow(const TResampleContributions& c, const uint8_t* src, int channels) {
    std::vector<uint8_t> out(size_t(c.Count) * channels);
    for (int i = 0; i < c.Count; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            // A position without taps keeps the sum 0 and gives 0. Weights of 85 on the values 10,
            // 20 and 31 sum to 5185, and 5185 / 255 truncates to 20. The clamp comes before the
            // cast, which would otherwise turn 256 into 0.
            int32_t s = 0;
            for (int k = c.First(i); k < c.First(i) + c.Taps(i); ++k)
                s += c.Weight[k] * src[c.Index[k] * channels + ch];
            out[size_t(i) * channels + ch] = uint8_t(std::clamp(s / c.Divisor[i], 0, 255));
        }
    return out;
}

TEST(FastDivideToByte, EqualsTruncatingDivisionAtEveryStep) {
    // Sums at, just below and just above every multiple of every divisor the fast path takes,
    // and far beyond both ends of the byte range.
    for (int32_t d = 1; d <= kFastDivisorLimit; ++d) {
        // For d = 256 and q = 1 the sums are 255, 256, 257 and 511, which must give 0, 1, 1 and 1;
        // an error in the rounded reciprocal would show first at such edges.
        const float r = FastReciprocal(d);
        for (int32_t q = -2; q <= 258; ++q)
            for (int32_t n : {q * d - 1, q * d, q * d + 1, q * d + d - 1})
                ASSERT_EQ(FastDivideToByte(n, r), DivideToByte(n, d)) << n << " / " << d;
        for (int32_t n : {-(1 << 19), 1 << 19})
            ASSERT_EQ(FastDivideToByte(n, r), DivideToByte(n, d)) << n << " / " << d;
    }
    // Divisors just outside 1..kFastDivisorLimit get 0 instead of a reciprocal.
    EXPECT_EQ(FastReciprocal(0), 0.0f);
    EXPECT_EQ(FastReciprocal(kFastDivisorLimit + 1), 0.0f);
}

TEST(TTablePlan, RowsEqualThePlainSums) {
    for (bool sse2Only : {false, true}) {
        LimitResampleRowsToSse2(sse2Only);
        // Seeded anew in each pass, so both settings filter identical pixels.
        std::mt19937 rng(7);
        for (int filter = 1; filter <= 12; ++filter)
            for (auto [sw, dw] : {std::pair{37, 11}, {11, 37}, {64, 64}, {5, 2}, {2, 9}, {300, 97}})
                for (int channels : {1, 3}) {
                    std::vector<uint8_t> src(size_t(sw) * channels);
                    // About a third of the bytes are forced to 0 or 255: hard edges make filters
                    // with negative weights overshoot, which exercises the clamping.
                    for (auto& b : src)
                        b = uint8_t(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
                    TTablePlan plan(BuildContributions(sw, dw, filter),
                                    channels == 3 ? TTablePlan::Horizontal3
                                                  : TTablePlan::Horizontal1);
                    THorizontalScratch scratch;
                    TTablePlan::Prepare(
                        scratch, channels == 3 ? TTablePlan::Horizontal3 : TTablePlan::Horizontal1,
                        sw);
                    // The buffer has the padded length; the resize below drops the padding so that
                    // only the dw pixels are compared.
                    std::vector<uint8_t> out(size_t(PaddedRowBytes(dw * channels)));
                    plan.FilterRow(src.data(), sw, out.data(), scratch);
                    out.resize(size_t(dw) * channels);
                    EXPECT_EQ(out, PlainRow(plan.Contributions(), src.data(), channels))
                        << "filter " << filter << " " << sw << "->" << dw << " x" << channels;

                    // The same weights down a column of rows.
                    TTablePlan vplan(BuildContributions(sw, dw, filter), TTablePlan::Vertical);
                    // Pixel y of the source row becomes the start of row y, giving an image one
                    // pixel wide. Filtering down it must equal PlainRow along the original row, so
                    // src still serves as the reference.
                    const int stride = PaddedRowBytes(channels);
                    std::vector<uint8_t> rows(size_t(stride) * sw);
                    for (int y = 0; y < sw; ++y)
                        std::copy_n(&src[size_t(y) * channels], channels,
                                    &rows[size_t(y) * stride]);
                    TVerticalScratch vscratch;
                    // Sized for the plan's largest tap count, so one scratch serves all dw output
                    // rows.
                    TTablePlan::Prepare(vscratch, vplan.Contributions().MaxTaps);
                    std::vector<uint8_t> col(size_t(dw) * channels);
                    std::vector<uint8_t> row(static_cast<size_t>(stride));
                    for (int i = 0; i < dw; ++i) {
                        vplan.FilterColumnRow(i, rows.data(), stride, channels, row.data(),
                                              vscratch);
                        std::copy_n(row.data(), channels, &col[size_t(i) * channels]);
                    }
                    EXPECT_EQ(col, PlainRow(vplan.Contributions(), src.data(), channels));
                }
    }
    // The last pass leaves the limit on; without this, later tests in the same process would run
    // with it.
    LimitResampleRowsToSse2(false);
}

} // namespace
} // namespace orbipix
