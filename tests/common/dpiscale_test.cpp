/*
 * Checks the integer arithmetic behind DPI scaling, aspect fitting and scroll steps. The screen's
 * DPI is shared state that outlives a single call, so cases that depend on it set it through a
 * scoped object that puts the old value back. Tables of inputs are compared with exact results.
 */
#include <gtest/gtest.h>

#include "common/dpiscale.h"

namespace orbipix {
namespace {

// Restores the recorded DPI after each case.
struct DpiScope {
    // The old value is read in the initialiser, before the body overwrites it.
    explicit DpiScope(int32_t dpi) : saved(ScreenDPI()) { SetScreenDPI(dpi); }
    ~DpiScope() { SetScreenDPI(saved); }
    int32_t saved;
};

// The last column adds only a quarter of the enlargement: 25 at 120 dpi is 25 x 1.0625 = 26.56, so
// 27. Halves go to the even side: 10 x 1.25 = 12.5 gives 12.
TEST(ScaleByDPI, RoundsHalfToEvenAndLeavesLowDpiAlone) {
    const struct {
        int32_t dpi, value, scaled, unscaled, quarter;
    } cases[] = {
        {96, 25, 25, 25, 25},  {72, 25, 25, 25, 25},      {120, 25, 31, 20, 27},
        {120, 10, 12, 8, 11},  {144, 15, 22, 10, 17},     {192, 500, 1000, 250, 625},
        {168, 30, 52, 17, 36}, {144, -15, -22, -10, -17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.value);
        DpiScope scope(c.dpi);
        EXPECT_EQ(ScaleByDPI(c.value), c.scaled);
        EXPECT_EQ(UnscaleByDPI(c.value), c.unscaled);
        EXPECT_EQ(ScaleByDPIQuarter(c.value), c.quarter);
    }
}

// Level and extra height change at different DPIs: 168 raises the level to 3, but the height stays
// 14 until 192.
TEST(ScaleByDPI, LevelsAndPanelHeightsStepAtTheirThresholds) {
    const struct {
        int32_t dpi, level, extra;
    } cases[] = {{50, 0, 0},   {96, 0, 0},   {119, 0, 0},  {120, 1, 6},  {143, 1, 6},
                 {144, 2, 14}, {167, 2, 14}, {168, 3, 14}, {192, 3, 20}, {215, 3, 20},
                 {216, 4, 20}, {240, 4, 26}, {263, 4, 26}, {264, 5, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        DpiScope scope(c.dpi);
        EXPECT_EQ(DPILevelOf(ScreenDPI()), c.level);
        EXPECT_EQ(DpiExtraPanelHeight(), c.extra);
    }
    DpiScope low(60);
    EXPECT_EQ(ScreenDPI(), 96);
}

// A ratio of 0 gives back the whole box, while a side of 1 x 0.001 is raised to 1.
TEST(FitAspectSize, LargestSizeOfTheRatioInside) {
    const struct {
        int32_t w, h;
        double ratio;
        QSize expected;
    } cases[] = {
        {400, 300, 2.0, {400, 200}}, {400, 300, 1.0, {300, 300}}, {0, 300, 1.0, {0, 300}},
        {400, 300, 0.0, {400, 300}}, {1000, 1, 0.001, {1, 1}},    {1, 1000, 1000.0, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio);
        EXPECT_EQ(FitAspectSize(c.w, c.h, c.ratio), c.expected);
    }
}

TEST(ScrollSteps, FollowTheViewHeightWithinTheirBounds) {
    DpiScope scope(96);
    // A height of -1 selects a fixed step.
    EXPECT_EQ(ArrowKeyScrollStep(-1), 60);
    EXPECT_EQ(ArrowKeyScrollStep(100), 20);
    EXPECT_EQ(ArrowKeyScrollStep(10), 5);
    EXPECT_EQ(ArrowKeyScrollStep(1000), 60);
    EXPECT_EQ(PageKeyScrollStep(-1), 500);
    EXPECT_EQ(PageKeyScrollStep(6), 10);
    EXPECT_EQ(PageKeyScrollStep(402), 302);
    EXPECT_EQ(WheelScrollStep(-1), 100);
    EXPECT_EQ(WheelScrollStep(100), 25);
    EXPECT_EQ(WheelScrollStep(8), 5);
}

} // namespace
} // namespace orbipix
