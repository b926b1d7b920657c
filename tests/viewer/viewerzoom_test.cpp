/*
 * Checks the viewer's zoom, scroll and strip rules and its status texts by calling the functions
 * directly, without a window. The rules are tested from tables of inputs and expected results. The
 * status test changes one input step by step, so each check there depends on the assignments
 * before it.
 */
#include <cmath>

#include <QLocale>

#include <gtest/gtest.h>

#include "viewer/statusinfo.h"
#include "viewer/viewerzoom.h"

namespace orbipix {
namespace {

TEST(ViewerZoomSteps, GeometricRule) {
    const struct {
        int multiplier;
        double current;
        double in;
        double out;
    } cases[] = {
        // Two steps per doubling: 100 → 141.42 (not rounded); 90 stops at 100 exactly.
        {6, 100, 141.4213562373095, 70.71067811865476},
        {6, 90, 100, 70.71067811865476},
        {6, 141.4213562373095, 200, 100},
        {6, 141.4213, 200, 100}, // a zoom the view rounded is still that step
        {6, 110, 141.4213562373095, 100},
        // 6400 % is the last step up, 100 / 64 the last step down.
        {6, 6400, 6400, 4525.483399593904},
        {6, 100.0 / 64, 2.2097086912079607, 100.0 / 64},
        // Eight per doubling.
        {4, 100, 100 * 1.0905077326652577, 100 / 1.0905077326652577},
        // Out-of-range settings clamp.
        {-3, 100, 100 * std::pow(2.0, 1.0 / 128), 100 / std::pow(2.0, 1.0 / 128)},
        {99, 100, 141.4213562373095, 70.71067811865476},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.multiplier << " from " << c.current);
        const int32_t steps = ZoomStepsPerDoubling(c.multiplier);
        // The tolerance is tight enough to show that a rounded 141.4213 lands on 200 itself;
        // multiplying it by the step factor would give about 199.9999.
        EXPECT_NEAR(GeometricZoomIn(steps, c.current), c.in, 1e-9);
        EXPECT_NEAR(GeometricZoomOut(steps, c.current), c.out, 1e-9);
    }
    // With 8 steps for setting 4 and 2 for setting 6, these values fit 128 halved once per
    // setting.
    EXPECT_EQ(ZoomStepsPerDoubling(0), 128);
    EXPECT_EQ(ZoomStepsPerDoubling(3), 16);
}

TEST(ViewerZoomSteps, ScrollStepAndBottomStrip) {
    // Each value is the one before times the square root of two, rounded from the exact series: 4,
    // 5.66, 8, 11.3, 16, 22.6, 32.
    const int expected[] = {4, 6, 8, 11, 16, 23, 32};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ScrollStepBase(true, i), expected[i]);
        EXPECT_EQ(ScrollStepBase(false, i), 32);
    }
    // Positions outside 0 to 6 give the same 32 as the switched-off case.
    EXPECT_EQ(ScrollStepBase(true, 7), 32);
    EXPECT_EQ(ScrollStepBase(true, -1), 32);
    // The heights sit on both sides of each limit, and the limit itself belongs to the lower
    // strip: 1001 gives 75, 1000 gives 65.
    const struct {
        int height, strip;
    } strips[] = {{1200, 75}, {1001, 75}, {1000, 65}, {700, 65}, {601, 65},
                  {600, 50},  {501, 50},  {500, 40},  {100, 40}};
    for (const auto& s : strips)
        EXPECT_EQ(BottomStripHeightFor(s.height), s.strip) << s.height;
}

TEST(BuildStatusTexts, InformationLabelsAndPrintSize) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    TStatusInput in;
    in.ShownPath = QStringLiteral("/p/photo.tif");
    // Counted from 0, so the label shows 2 of 3.
    in.Index = 1;
    in.Count = 3;
    in.Width = 3000;
    in.Height = 2000;
    in.FileSize = 5000;
    in.FileType = 1;
    in.DpiX = in.DpiY = 300;
    in.BitsPerSample = 8;
    in.SamplesPerPixel = 3;
    in.UnitCm = true;
    TStatusTexts t = BuildStatusTexts(in, english);
    EXPECT_EQ(t.InfoFileName, QStringLiteral("photo.tif   [ 2 / 3 ]"));
    // 3000 pixels at 300 DPI are 10 inches, or 25.40 cm; 2000 pixels are 6.667 inches, or 16.93
    // cm.
    EXPECT_EQ(t.InfoPrintSize, QStringLiteral("25.40 x 16.93 cm ,   DPI: 300 x 300"));
    EXPECT_EQ(t.InfoAttributes, QStringLiteral("3000 x 2000 (6.00MP)   24bit"));

    // Inches with thousands separators in the user's locale.
    in.UnitCm = false;
    // One pixel per inch turns the pixel counts into inches, large enough to need a thousands
    // separator.
    in.DpiX = in.DpiY = 1;
    in.Width = 4000;
    t = BuildStatusTexts(in, german);
    EXPECT_EQ(t.InfoPrintSize, QStringLiteral("4.000,00 x 2.000,00 inches ,   DPI: 1 x 1"));
    EXPECT_EQ(t.Panels[1], QStringLiteral("5 KB"));

    // No resolution, or not decoded: no print size.
    in.DpiY = 0;
    // DpiX is still 1 here, so one missing resolution is enough to drop the print size.
    EXPECT_TRUE(BuildStatusTexts(in, english).InfoPrintSize.isEmpty());
    // The resolution is restored first, so that the empty print size below comes from FileType
    // alone.
    in.DpiY = 300;
    in.FileType = 0;
    t = BuildStatusTexts(in, english);
    EXPECT_TRUE(t.InfoPrintSize.isEmpty());
    EXPECT_TRUE(t.InfoAttributes.isEmpty());
    // Outside the list: the name alone.
    in.Index = -1;
    EXPECT_EQ(BuildStatusTexts(in, english).InfoFileName, QStringLiteral("photo.tif"));
}

} // namespace
} // namespace orbipix
