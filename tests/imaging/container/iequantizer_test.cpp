#include <gtest/gtest.h>

#include "imaging/container/iequantizer.h"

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

TEST(BoxQuantizer, CountsEveryPixelOfRowsWiderThan65535) {
    // A colour that only appears beyond column 65,535 must still get its own box.
    const Rows img = RedRuns({{65536, 0}, {4464, 200}}, 2);
    std::array<uint8_t, 768> palette{};
    TIEBoxQuantizer q(70000, 2, 2, img.Source(), true, palette.data());
    ASSERT_EQ(q.BoxCount(), 2);
    EXPECT_EQ(palette[2], 0);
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

} // namespace
} // namespace orbipix
