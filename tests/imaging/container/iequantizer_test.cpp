#include <gtest/gtest.h>

#include "imaging/container/iequantizer.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// Rows of one colour pattern: pixel x gets colours[pattern(x)], blue, green, red.
struct Rows {
    std::vector<std::vector<uint8_t>> rows;
    TIEBoxQuantizer::RowSource Source() const {
        return [this](uint32_t y) { return rows[y].data(); };
    }
};

Rows RedRuns(std::initializer_list<std::pair<int, uint8_t>> runs, int height = 1) {
    std::vector<uint8_t> row;
    for (auto [count, red] : runs)
        for (int i = 0; i < count; ++i)
            row.insert(row.end(), {0, 0, red});
    return Rows{std::vector<std::vector<uint8_t>>(height, row)};
}

TEST(BoxQuantizer, SplitsByVarianceAndRefinesToMeans) {
    // Reds 0, 8 and 248 ten times each: the first split separates 248, the second 0 from 8.
    const Rows img = RedRuns({{10, 0}, {10, 8}, {10, 248}});
    struct Case {
        int colours;
        bool refine;
        std::vector<int> reds;
    } cases[] = {
        {2, false, {0, 248}}, // box means 0.5 and 31 cells, rounded half to even
        {2, true, {4, 248}},  // exact mean of 0 and 8
        {3, false, {0, 248, 8}},
        {256, true, {0, 248, 8}}, // stops when no box has variance left
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 768> palette{};
        TIEBoxQuantizer q(30, 1, c.colours, img.Source(), c.refine, palette.data());
        ASSERT_EQ(q.BoxCount(), int(c.reds.size())) << c.colours;
        for (size_t k = 0; k < c.reds.size(); ++k) {
            EXPECT_EQ(palette[3 * k + 2], c.reds[k]) << c.colours << " entry " << k;
            EXPECT_EQ(palette[3 * k + 1], 0);
        }
        const uint8_t px248[3] = {0, 0, 248};
        EXPECT_EQ(q.Index(px248), 1);
    }
}

TEST(BoxQuantizer, OneCellGivesOneBox) {
    const Rows img = RedRuns({{5, 16}, {5, 17}, {5, 23}});
    std::array<uint8_t, 768> palette{};
    TIEBoxQuantizer q(15, 1, 16, img.Source(), true, palette.data());
    EXPECT_EQ(q.BoxCount(), 1);
    EXPECT_EQ(palette[2], 19); // (5 * 16 + 5 * 17 + 5 * 23) / 15 = 18.67
}

TEST(BoxQuantizer, CountsEveryPixelOfImagesBeyond65535) {
    // A colour that only appears beyond column 65,535 must still get its own box.
    const Rows img = RedRuns({{65536, 0}, {4464, 200}}, 2);
    std::array<uint8_t, 768> palette{};
    TIEBoxQuantizer q(70000, 2, 2, img.Source(), true, palette.data());
    ASSERT_EQ(q.BoxCount(), 2);
    EXPECT_EQ(palette[2], 0);
    EXPECT_EQ(palette[5], 200);

    // And rows below row 65,535.
    Rows tall;
    for (int y = 0; y < 70000; ++y)
        tall.rows.push_back({0, 0, uint8_t(y < 65536 ? 0 : 200)});
    TIEBoxQuantizer t(1, 70000, 2, tall.Source(), true, palette.data());
    ASSERT_EQ(t.BoxCount(), 2);
    EXPECT_EQ(palette[5], 200);
}

TEST(ExactColours, KeepsOrderOfFirstAppearanceUpToCapacity) {
    TIEExactColours table(3);
    const uint8_t a[3] = {1, 2, 3}, b[3] = {3, 2, 1}, c[3] = {0, 0, 0}, d[3] = {9, 9, 9};
    EXPECT_TRUE(table.Add(a));
    EXPECT_TRUE(table.Add(b));
    EXPECT_TRUE(table.Add(a));
    EXPECT_TRUE(table.Add(c));
    EXPECT_FALSE(table.Add(d));
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.IndexOf(b), 1);
    EXPECT_EQ(table.IndexOf(c), 2);
    EXPECT_EQ(table.IndexOf(d), -1);
    EXPECT_EQ(table.Colour(0), 0x030201u);
}

TEST(Quantizer, ChoosesByTheImage) {
    // Few colours: exactly those, in order of appearance; the rest of the palette is zero.
    TIEBitmap five(5, 2, ie24RGB);
    const TRGB colours[] = {{1, 2, 3}, {9, 9, 200}, {50, 0, 0}, {1, 2, 3}, {0, 255, 0}, {7, 7, 8}};
    for (int32_t i = 0; i < 10; ++i)
        five.Row<TRGB>(i / 5)[i % 5] = colours[i % 6];
    std::array<TRGB, 16> palette;
    palette.fill(TRGB{99, 99, 99});
    TIEQuantizer exact(five, palette.data(), 255, 16, -1, 0);
    EXPECT_EQ(exact.PaletteCount(), 5);
    EXPECT_EQ(palette[2], colours[2]);
    EXPECT_EQ(palette[4], colours[5]);
    EXPECT_EQ(palette[5], TRGB{});
    EXPECT_EQ(exact.RGBToIndex(colours[2]), 2);
    EXPECT_EQ(exact.RGBToIndex(TRGB{4, 4, 4}), -1);

    // Grey: an even ramp.
    TIEBitmap grey(4, 4, ie8g);
    TIEQuantizer ramp(grey, palette.data(), 255, 16, -1, 0);
    EXPECT_TRUE(ramp.IsGrey());
    EXPECT_EQ(palette[1], (TRGB{16, 16, 16}));
    EXPECT_EQ(palette[15], (TRGB{240, 240, 240}));
    EXPECT_EQ(ramp.RGBToIndex(TRGB{200, 200, 200}), 12);

    // A palette image keeps its palette; a colour it lacks maps past its end.
    TIEBitmap indexed(2, 2, ie8p);
    indexed.SetPaletteColor(0, TRGB{0, 0, 255});
    indexed.SetPaletteColor(1, TRGB{0, 255, 0});
    TIEQuantizer own(indexed, palette.data(), 255, 16, -1, 0);
    EXPECT_FALSE(own.IsGrey());
    EXPECT_EQ(palette[1], (TRGB{0, 255, 0}));
    EXPECT_EQ(own.RGBToIndex(TRGB{0, 255, 0}), 1);
    EXPECT_EQ(own.RGBToIndex(TRGB{0, 0, 0}), 2); // entry 2 is black: first equal entry wins
    EXPECT_EQ(own.RGBToIndex(TRGB{5, 6, 7}), 256);
}

TEST(Quantizer, ManyColoursGoThroughTheBoxes) {
    // One pixel wide: the box colours stay cell centres (no refinement).
    TIEBitmap column(1, 1000, ie24RGB);
    for (int32_t y = 0; y < 1000; ++y)
        column.Row<TRGB>(y)[0] = TRGB{uint8_t(y % 300), uint8_t(y % 300 / 2), uint8_t(y % 7 * 30)};
    std::array<TRGB, 256> palette{};
    TIEQuantizer q(column, palette.data(), 255, 256, -1, 0);
    EXPECT_EQ(q.Method(), 1);
    ASSERT_GT(q.PaletteCount(), 16);
    for (int32_t k = 0; k < q.PaletteCount(); ++k) {
        EXPECT_EQ(palette[size_t(k)].r % 8, 0) << k;
        EXPECT_EQ(palette[size_t(k)].b % 8, 0) << k;
    }
    for (size_t k = size_t(q.PaletteCount()); k < palette.size(); ++k)
        EXPECT_EQ(palette[k], TRGB{}) << k;
    const int32_t index = q.RGBToIndex(column.Row<TRGB>(5)[0]);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, q.PaletteCount());
}

} // namespace
} // namespace orbipix
