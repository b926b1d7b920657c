// The monitor's colour profile on every road a picture takes into the viewer (the start-up
// decode, the reduced first decode and its full-resolution swap, the pre-load, the resample
// cache, a reload of a changed file): the window shows what it showed when the whole back buffer
// was converted at each rebuild, and the picture is converted once, not at each rebuild.
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/cms/cmstestsupport.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using test::kPatches;
using test::PatchPicture;
constexpr int kColumns = test::kPatchColumns, kRows = test::kPatchRows;

// A JPEG keeps a flat patch's colour within this.
constexpr int kCodecTolerance = 6;

class MonitorProfile : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        UnloadCMSPlugin();
        ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4"))) << CMSPluginProblem().toStdString();
        SetDisplayProfileProvider(std::make_unique<test::TOneWideMonitor>());
        transform_ = CreateDisplayTransform(test::ProfileBytes(test::kWideProfile));
        ASSERT_TRUE(transform_);
        // Larger than the view: shown reduced and scaled first, the full resolution later.
        ASSERT_TRUE(PatchPicture(3200, 2400).save(Pic("a-large.jpg"), "JPG", 95));
        ASSERT_TRUE(PatchPicture(2400, 1800).save(Pic("b-large.jpg"), "JPG", 95));
    }
    void TearDown() override {
        test::ViewerFrameTest::TearDown();
        transform_.reset();
        UnloadCMSPlugin();
        SetDisplayProfileProvider(nullptr);
    }

    void Open(const QString& path) {
        Start(path, [](TProgramSettings& s) {
            s.SetUseCMS2(true);
            s.SetUseDisPlayICC(true);
            s.SetBestFitWhenOpen(1);
            s.SetSmoothView2(true);
        });
    }

    TImagoView& View() { return *viewer_->Imago(); }

    // The shown frame against the frame drawn without the profile and then converted whole, as
    // every rebuild converted the back buffer before; and each patch where it belongs.
    void ExpectShownForTheMonitor(const char* what) {
        SCOPED_TRACE(what);
        TImagoView& view = View();
        QImage shown;
        view.GrabViewImage(shown);
        SetUseDisplayProfile(false);
        view.Update();
        QImage plain;
        view.GrabViewImage(plain);
        SetUseDisplayProfile(true);
        view.Update();
        ASSERT_FALSE(shown.isNull());
        ASSERT_EQ(shown.size(), plain.size());
        QImage converted = plain.copy();
        ApplyCMSTransformToBitmap(converted, transform_.get(), true);
        TIEBitmap& bmp = *view.IEBitmap();
        const QRect picture(view.BitmapToScreenX(0), view.BitmapToScreenY(0),
                            view.BitmapToScreenX(bmp.Width()) - view.BitmapToScreenX(0),
                            view.BitmapToScreenY(bmp.Height()) - view.BitmapToScreenY(0));
        // The middle of each patch: the colour the picture has there, converted once.
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const int x = view.BitmapToScreenX((2 * c + 1) * bmp.Width() / (2 * kColumns));
                const int y = view.BitmapToScreenY((2 * r + 1) * bmp.Height() / (2 * kRows));
                SCOPED_TRACE(testing::Message() << "patch " << r << "," << c);
                const QRgb want = kPatches[size_t(r * kColumns + c)];
                const uint8_t* p = plain.constScanLine(y) + size_t(x) * 3;
                EXPECT_LE(std::abs(p[2] - qRed(want)), kCodecTolerance);
                EXPECT_LE(std::abs(p[1] - qGreen(want)), kCodecTolerance);
                EXPECT_LE(std::abs(p[0] - qBlue(want)), kCodecTolerance);
                const uint8_t* s = shown.constScanLine(y) + size_t(x) * 3;
                const uint8_t* e = converted.constScanLine(y) + size_t(x) * 3;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(s[k] - e[k]), 1) << "channel " << k;
                EXPECT_GT(std::abs(s[0] - p[0]) + std::abs(s[1] - p[1]) + std::abs(s[2] - p[2]), 6)
                    << "not converted for the monitor";
            }
        // Around the picture: the background, converted as before.
        int wrong = 0, outside = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!picture.adjusted(-1, -1, 1, 1).contains(x, y)) {
                    ++outside;
                    wrong += std::memcmp(shown.constScanLine(y) + size_t(x) * 3,
                                         converted.constScanLine(y) + size_t(x) * 3, 3) != 0;
                }
        EXPECT_EQ(wrong, 0) << "of " << outside << " background pixels";
    }

    // Rebuilds of the back buffer (scrolls, repaints) convert nothing more.
    void ExpectNoConversionPerRebuild() {
        TImagoView& view = View();
        const TIEViewPaintStats before = view.Stats;
        for (int i = 0; i < 3; ++i) {
            view.RepaintBuffer();
            view.viewport()->repaint();
        }
        EXPECT_GT(view.Stats.BackBufferRebuilds, before.BackBufferRebuilds);
        EXPECT_EQ(view.Stats.DisplayCopyConversions, before.DisplayCopyConversions);
        EXPECT_EQ(view.Stats.BackBufferConversions, before.BackBufferConversions);
    }

    std::unique_ptr<TCMSTransform> transform_;
};

TEST_F(MonitorProfile, EveryRoadShowsThePictureConvertedForTheMonitorOnce) {
    const QString large = Pic("a-large.jpg");
    // The start-up decode, made before the viewer exists, reduced to the view.
    PrefetchStartupImage(large, QSize(800, 600));
    Open(large);
    ASSERT_EQ(viewer_->CurrentFile(), large);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, 0) << "the start-up decode was not taken";
    ASSERT_EQ(viewer_->ReducedOrigWidth(), 3200) << "not shown reduced";
    ExpectShownForTheMonitor("start-up decode, reduced");
    ExpectNoConversionPerRebuild();

    // Its full resolution swapped in.
    viewer_->CompletePendingRender(false, false, false);
    ASSERT_EQ(View().IEBitmap()->Width(), 3200);
    ExpectShownForTheMonitor("full resolution");
    ExpectNoConversionPerRebuild();

    // The next picture from the pre-load.
    ASSERT_TRUE(WaitForPreload());
    const int32_t preloadHits = viewer_->LoadStats().NextCacheHits;
    viewer_->ShowNextImage(false);
    ASSERT_EQ(Name(), QStringLiteral("b-large.jpg"));
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, preloadHits + 1) << "not from the pre-load";
    ExpectShownForTheMonitor("pre-load");
    ExpectNoConversionPerRebuild();

    // Back: the resample cache's copy, scaled to the view.
    const int32_t resampleHits = viewer_->LoadStats().ResampleCacheHits;
    viewer_->ShowPreviousImage(false);
    ASSERT_EQ(viewer_->CurrentFile(), large);
    EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, resampleHits + 1) << "not from the cache";
    ExpectShownForTheMonitor("resample cache");
    ExpectNoConversionPerRebuild();

    // The large one written again on disk and shown again: a reload decodes it afresh.
    ASSERT_TRUE(PatchPicture(3200, 2400).save(large, "JPG", 90));
    const int32_t decodes = viewer_->LoadStats().UiDecodes;
    const int64_t conversions = View().Stats.DisplayCopyConversions;
    viewer_->ReloadCurrentImage();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, decodes + 1) << "not decoded again";
    ExpectShownForTheMonitor("reload, reduced");
    EXPECT_EQ(View().Stats.DisplayCopyConversions, conversions + 1);
    viewer_->CompletePendingRender(false, false, false);
    ExpectShownForTheMonitor("reload, full resolution");
}

} // namespace
} // namespace orbipix
