// The grid's layout sizes at the screen's DPI.
#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbviewmetrics.h"

namespace orbipix {
namespace {

TEST(ThumbViewMetrics, AboveNinetySixDpiEverySizeIsScaledEachTime) {
    const int32_t savedDpi = ScreenDPI();
    TImagoMView grid;
    grid.SetThumbWidth(150);
    grid.SetThumbHeight(116);
    grid.SetBottomGap(30);
    grid.SetHorizBorder(5);
    grid.SetSelectionWidth(3);
    grid.SetUpperGap(5);
    grid.SetVertBorder(3);
    const auto sizes = [&grid] {
        return std::vector<int32_t>{grid.ThumbWidth(),  grid.ThumbHeight(),    grid.BottomGap(),
                                    grid.HorizBorder(), grid.SelectionWidth(), grid.UpperGap(),
                                    grid.VertBorder()};
    };
    const std::vector<int32_t> design = sizes();
    SetScreenDPI(96);
    ScaleThumbViewMetrics(&grid);
    EXPECT_EQ(sizes(), design);
    // 144 DPI: half as much again, halves to even (5 x 1.5 = 7.5 gives 8, 3 x 1.5 = 4.5 gives 4).
    SetScreenDPI(144);
    ScaleThumbViewMetrics(&grid);
    EXPECT_EQ(sizes(), (std::vector<int32_t>{225, 174, 45, 8, 4, 8, 4}));
    // A second call scales again.
    ScaleThumbViewMetrics(&grid);
    EXPECT_EQ(sizes(), (std::vector<int32_t>{338, 261, 68, 12, 6, 12, 6}));
    ScaleThumbViewMetrics(nullptr);
    SetScreenDPI(savedDpi);
}

} // namespace
} // namespace orbipix
