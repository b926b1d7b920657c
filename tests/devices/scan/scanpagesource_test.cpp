// Scanner pages acquired into a thumbnail grid through the multi-image component, from the
// scanner library's test backend.
#include <optional>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "../../support/sanetestbackend.h"
#include "devices/scan/scanpagesource.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

struct ScanPageSource : ::testing::Test {
    test::TSaneTestBackend backend;
    TSanePageSource source;
    TImagoMView grid;
    TImagoMIO mio{&source};
    ScanPageSource() {
        backend.ResetDevices();
        grid.AppendImages(5);
        mio.SetAttachedMView(&grid);
        TIETWainParams& params = mio.TWainParams();
        params.SetSelectedSource(0);
        params.ReadCapabilities();
        params.XResolution().SetCurrentValue(254);
        params.PixelType().SetCurrentValue(1);
        params.BitDepth().SetCurrentValue(8);
        params.Values().FeederEnabled = false;
    }
    // The device's own source, as another program would leave it set.
    static void SetDeviceSource(const QString& value) {
        TSaneScanner scanner;
        ASSERT_TRUE(scanner.Open(QStringLiteral("test:0")));
        EXPECT_TRUE(scanner.SetOption("source", value));
        scanner.Close();
    }
    // The scanned images: tag 100, the page's size and resolution, black as the test picture.
    void ExpectScanned(int32_t from, int32_t count) {
        for (int32_t i = from; i < from + count; ++i) {
            EXPECT_EQ(grid.GetImageTag(i), 100) << i;
            TIEBitmap* page = grid.GetImageBitmap(i);
            ASSERT_NE(page, nullptr) << i;
            EXPECT_EQ(page->Width(), 20) << i;
            EXPECT_EQ(page->Height(), 30) << i;
            EXPECT_EQ(page->Scanline(15)[10], 0) << i;
            grid.ReleaseImageBitmap(page, false);
            EXPECT_EQ(mio.GetParams(i)->DpiX, 254) << i;
            EXPECT_EQ(mio.GetParams(i)->DpiY, 254) << i;
        }
    }
};

TEST_F(ScanPageSource, TheScannersOwnWayFollowsTheParametersFeederChoice) {
    EXPECT_EQ(mio.TWainParams().GetSourceCount(), 2);
    grid.SetSelectedImage(2);
    std::vector<int32_t> progress;
    mio.OnProgress = [&](void* sender, int32_t percent) {
        EXPECT_EQ(sender, &mio);
        progress.push_back(percent);
    };
    ASSERT_TRUE(mio.AcquireImages(0));
    EXPECT_FALSE(progress.empty());
    ASSERT_EQ(grid.ImageCount(), 6);
    EXPECT_EQ(mio.ParamsCount(), 6);
    ExpectScanned(2, 1);
    EXPECT_NE(grid.GetImageTag(3), 100);

    // The feeder: a batch of the test backend's ten pages, appended with nothing selected.
    grid.Deselect();
    mio.TWainParams().Values().FeederEnabled = true;
    ASSERT_TRUE(mio.AcquireImages(0));
    ASSERT_EQ(grid.ImageCount(), 16);
    EXPECT_EQ(source.LastResult().Pages, 10);
    ExpectScanned(6, 10);
}

TEST_F(ScanPageSource, TheSystemsWayScansAsTheDeviceIsSetUp) {
    // The parameters ask for the flatbed; the device is set to its feeder, and that wins.
    SetDeviceSource(QStringLiteral("Automatic Document Feeder"));
    ASSERT_TRUE(mio.AcquireImages(1));
    ASSERT_EQ(grid.ImageCount(), 15);
    ExpectScanned(5, 10);

    SetDeviceSource(QStringLiteral("Flatbed"));
    ASSERT_TRUE(mio.AcquireImages(1));
    ASSERT_EQ(grid.ImageCount(), 16);
    ExpectScanned(15, 1);
}

TEST_F(ScanPageSource, AFailedOrUnknownAcquisitionAddsNothing) {
    EXPECT_FALSE(mio.AcquireImages(2));
    mio.TWainParams().SetSelectedSource(7); // no such device
    EXPECT_FALSE(mio.AcquireImages(0));
    EXPECT_FALSE(mio.AcquireImages(1));
    EXPECT_EQ(grid.ImageCount(), 5);
    EXPECT_EQ(mio.ParamsCount(), 5);
}

TEST_F(ScanPageSource, AWorkerScansWhileTheGridsThreadGoesOn) {
    grid.SetSelectedImage(1);
    mio.TWainParams().Values().FeederEnabled = true;
    int progressCalls = 0;
    mio.OnProgress = [&](void*, int32_t) { ++progressCalls; };
    std::optional<bool> result;
    ASSERT_TRUE(mio.AcquireImagesAsync(0, [&](bool ok) { result = ok; }));
    // Pages come in on this thread only, so none is in yet; a second scan is refused meanwhile.
    EXPECT_EQ(grid.ImageCount(), 5);
    EXPECT_TRUE(mio.Acquiring());
    EXPECT_FALSE(mio.AcquireImages(0));
    EXPECT_FALSE(mio.AcquireImagesAsync(0, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(mio.Acquiring());
    EXPECT_GT(progressCalls, 0);
    ASSERT_EQ(grid.ImageCount(), 15);
    ExpectScanned(1, 10);
    EXPECT_NE(grid.GetImageTag(11), 100);
}

TEST_F(ScanPageSource, TheComponentGoingAwayStopsItsScan) {
    bool called = false;
    {
        TImagoMIO scanning(&source);
        scanning.SetAttachedMView(&grid);
        scanning.TWainParams().SetSelectedSource(0);
        scanning.TWainParams().ReadCapabilities();
        scanning.TWainParams().Values().FeederEnabled = true;
        ASSERT_TRUE(scanning.AcquireImagesAsync(0, [&](bool) { called = true; }));
    }
    // What it had not handed over is dropped with it: no page and no answer arrive later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(grid.ImageCount(), 5);
}

} // namespace
} // namespace orbipix
