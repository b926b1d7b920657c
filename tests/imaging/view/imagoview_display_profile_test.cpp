/*
 * Compares what a view paints with the display profile on against a frame painted with it off and
 * then converted by hand with the fixture's own transform. The fixture loads the plugin, installs
 * the wide monitor and builds that transform before each test, and undoes all of it afterwards.
 * Both sides must agree after a redraw, after scrolling, and whether the picture or the back
 * buffer is what gets converted.
 */
#include <gtest/gtest.h>

#include "imaging/cms/cmstestsupport.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

class ViewDisplayProfile : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadCMSPlugin();
        ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
        SetColorManagementActive(true);
        SetDisplayProfileProvider(std::make_unique<test::TOneWideMonitor>());
        transform = CreateDisplayTransform(test::ProfileBytes(test::kWideProfile));
        ASSERT_TRUE(transform);
    }
    void TearDown() override {
        // The transform goes first, while the plugin it was made with is still loaded.
        transform.reset();
        UnloadCMSPlugin();
        SetDisplayProfileProvider(nullptr);
    }
    // The frame with the display profile off, converted as the monitor needs it.
    QImage Expected(TImagoView& view) {
        // Toggles the global setting and redraws twice, so grab the managed frame before calling
        // this. On return the profile is on again.
        SetUseDisplayProfile(false);
        view.Update();
        QImage plain = test::Frame(view);
        SetUseDisplayProfile(true);
        view.Update();
        ApplyCMSTransformToBitmap(plain, transform.get(), true);
        return plain;
    }
    std::unique_ptr<TCMSTransform> transform;
};

TEST_F(ViewDisplayProfile, TheBackBufferIsConvertedToTheMonitorsProfile) {
    auto view = test::ShownView(240, 160);
    test::SetImage(*view, 500, 300);
    view->Fit();
    SetUseDisplayProfile(true);
    view->Update();
    const QImage managed = test::Frame(*view);
    const QImage expected = Expected(*view);
    EXPECT_EQ(managed, expected);

    // A view may refuse the conversion.
    view->AllowDisplayProfile = false;
    view->Update();
    QImage plain = test::Frame(*view);
    EXPECT_NE(plain, managed);
    ApplyCMSTransformToBitmap(plain, transform.get(), true);
    EXPECT_EQ(plain, managed);
}

TEST_F(ViewDisplayProfile, ScrollingDoesNotConvertMovedPixelsTwice) {
    auto view = test::ShownView(384, 216);
    test::SetImage(*view, 1200, 800);
    view->Fit();
    // Fit gives about 27 %, so 33.75 % makes the picture 405 x 270, larger than the view both ways
    // and therefore scrollable.
    view->SetZoom(view->Zoom() * 1.25);
    SetUseDisplayProfile(true);
    view->SetViewX(20);
    // A step of 3 pixels leaves most of the old frame usable; converting those kept pixels again
    // would change their colours.
    view->SetViewX(23);
    view->SetViewY(5);
    const QImage managed = test::Frame(*view);
    EXPECT_EQ(managed, Expected(*view));
}

// The picture is converted once, however often the back buffer is rebuilt; one too large to be
// copied is converted in the back buffer at each rebuild, looking the same.
TEST_F(ViewDisplayProfile, ThePictureIsConvertedOnceUnlessTooLargeToCopy) {
    // The limit is static and outlives the test. The loop uses EXPECT, as a failed ASSERT would
    // return before the limit is restored.
    const int64_t savedLimit = TImagoView::DisplayCopyMaxPixels;
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "copied" : "too large to copy");
        // The picture has 150000 pixels, far above 1000.
        TImagoView::DisplayCopyMaxPixels = copied ? savedLimit : 1000;
        auto view = test::ShownView(240, 160);
        test::SetImage(*view, 500, 300);
        view->Fit();
        SetUseDisplayProfile(true);
        view->Update();
        const QImage first = test::Frame(*view);
        const TIEViewPaintStats before = view->Stats;
        for (int i = 0; i < 3; ++i) {
            view->RepaintBuffer();
            EXPECT_EQ(test::Frame(*view), first);
        }
        const int64_t rebuilds = view->Stats.BackBufferRebuilds - before.BackBufferRebuilds;
        EXPECT_GE(rebuilds, 3);
        EXPECT_EQ(view->Stats.DisplayCopyConversions, copied ? 1 : 0);
        EXPECT_EQ(view->Stats.BackBufferConversions - before.BackBufferConversions,
                  copied ? 0 : rebuilds);
        EXPECT_EQ(view->DisplayCopy() != nullptr, copied);
        EXPECT_EQ(first, Expected(*view));
    }
    TImagoView::DisplayCopyMaxPixels = savedLimit;
}

} // namespace
} // namespace orbipix
