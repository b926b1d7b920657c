/*
 * Checks the resample that takes an abort flag by what it leaves in the destination. Where the
 * flag should matter, or nothing should be written, the destination starts filled with a marker
 * byte, and counting the rows that still hold it shows how far the call got. With the flag clear,
 * the result is compared with the ordinary resample instead.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "imaging/processing/resample.h"
#include "resampletestsupport.h"

namespace orbipix {
namespace {

using test::Bytes;
using test::NoiseImage;

// Rows of dest that still hold the marker colour.
int32_t UntouchedRows(TIEBitmap& dest) {
    int32_t n = 0;
    for (int32_t y = 0; y < dest.Height(); ++y) {
        const uint8_t* row = dest.Scanline(y);
        bool marked = true;
        // Three bytes a pixel, so dest must be 24-bit; row padding is not looked at. One differing
        // byte settles the row, so a partly written row counts as touched.
        for (int32_t x = 0; x < dest.Width() * 3 && marked; ++x)
            marked = row[x] == 77;
        n += marked;
    }
    return n;
}

std::unique_ptr<TIEBitmap> Marked(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        std::fill_n(b->Scanline(y), w * 3, uint8_t(77));
    return b;
}

TEST(ResampleWithFilterAbortable, WithoutAbortEqualsTheOrdinaryResample) {
    const TResampleFilter filters[] = {rfNone,       rfLanczos3, rfTriangle, rfMitchell,
                                       rfFastLinear, rfBilinear, rfBicubic,  rfIEWic};
    auto source = NoiseImage(703, 411, ie24RGB, 7);
    for (TResampleFilter filter : filters) {
        // From 703 x 411, the first size reduces and the second enlarges both sides.
        for (auto [dw, dh] : {std::pair{311, 190}, std::pair{1020, 600}}) {
            SCOPED_TRACE(testing::Message() << "filter " << int(filter) << " to " << dw);
            TIEBitmap expected(dw, dh, ie24RGB), got(dw, dh, ie24RGB);
            std::atomic<bool> abort{false};
            ResampleWithFilter(source.get(), &expected, filter);
            ResampleWithFilterAbortable(source.get(), &got, filter, &abort);
            EXPECT_EQ(Bytes(got), Bytes(expected));
        }
    }
}

TEST(ResampleWithFilterAbortable, AFlagSetOnEntryWritesOneRowOfTheKernelFilters) {
    auto source = NoiseImage(400, 300, ie24RGB, 3);
    // Set before the call, so the count doesn't depend on thread timing: 100 rows less the one
    // written leaves 99.
    std::atomic<bool> abort{true};
    auto dest = Marked(150, 100);
    ResampleWithFilterAbortable(source.get(), dest.get(), rfLanczos3, &abort);
    EXPECT_EQ(UntouchedRows(*dest), 99);
    // Shows that the written row is the top one; it needs a seed whose first result byte isn't 77.
    EXPECT_NE(dest->Scanline(0)[0], 77);
}

TEST(ResampleWithFilterAbortable, TheFastAndAreaFiltersRunToTheEnd) {
    auto source = NoiseImage(400, 300, ie24RGB, 5);
    for (TResampleFilter filter : {rfFastLinear, rfFastestLinear, rfBilinear, rfBicubic}) {
        SCOPED_TRACE(int(filter));
        std::atomic<bool> abort{true};
        auto dest = Marked(150, 100);
        ResampleWithFilterAbortable(source.get(), dest.get(), filter, &abort);
        EXPECT_EQ(UntouchedRows(*dest), 0);
    }
}

TEST(ResampleWithFilterAbortable, OtherPixelFormatsAreLeftAlone) {
    auto source = NoiseImage(40, 30, ie8g, 5);
    // Left clear, so all 10 rows staying marked comes from the ie8g source, not from an abort.
    std::atomic<bool> abort{false};
    auto dest = Marked(15, 10);
    ResampleWithFilterAbortable(source.get(), dest.get(), rfLanczos3, &abort);
    EXPECT_EQ(UntouchedRows(*dest), 10);
}

} // namespace
} // namespace orbipix
