#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "support/workergate.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/reducedload.h"
#include "viewer/resamplecache.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

bool WriteSolidJpeg(const QString& path, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image.save(path, "JPG", 90);
}

// Moves the file's last write by the given nanoseconds (same second: a coarse stamp misses it).
bool ShiftModified(const QString& path, long nanoseconds) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_nsec = (times[1].tv_nsec + nanoseconds) % 1000000000;
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

TEST(ChooseReducedJpegScale, HalfQuarterOrFullByViewAndMonitor) {
    const struct {
        const char* name;
        int32_t fw, fh, vw, vh, mw, mh;
        bool fullScreen;
        int32_t expected;
    } cases[] = {
        {"4000x3000 in 1000x700 on 1920x1080: quarter", 4000, 3000, 1000, 700, 1920, 1080, false,
         3},
        {"the same on 2560x1600: half fits the monitor", 4000, 3000, 1000, 700, 2560, 1600, false,
         2},
        {"1600x1200 in 1000x700: full", 1600, 1200, 1000, 700, 1920, 1080, false, 1},
        {"6000x4000 in 1200x800: quarter (1500x1000)", 6000, 4000, 1200, 800, 1920, 1080, false, 3},
        {"3000x2000 in 1200x800: half, the quarter would not fill", 3000, 2000, 1200, 800, 1920,
         1080, false, 2},
        {"2200x1400 in 1200x800: full", 2200, 1400, 1200, 800, 1920, 1080, false, 1},
        {"portrait 4000x6000 in a landscape view is compared upright", 4000, 6000, 1200, 800, 1920,
         1080, false, 3},
        {"21 x 2000 is never reduced: too narrow to matter", 20, 4000, 1000, 700, 1920, 1080, false,
         1},
        {"24 MP in a full-HD view: half", 6000, 4000, 1920, 1040, 1920, 1080, false, 2},
        {"full screen: the target decides", 6000, 4000, 1920, 1080, 1920, 1080, true, 2},
        {"full screen 8000x6000 on 1920x1080: quarter", 8000, 6000, 1920, 1080, 1920, 1080, true,
         3},
    };
    for (const auto& c : cases) {
        TReducedScaleInput in;
        in.FullWidth = c.fw;
        in.FullHeight = c.fh;
        in.ViewWidth = c.vw;
        in.ViewHeight = c.vh;
        in.TargetWidth = c.fullScreen ? std::max(c.mw, c.vw) : c.vw;
        in.TargetHeight = c.fullScreen ? std::max(c.mh, c.vh) : c.vh;
        in.MonitorWidth = c.mw;
        in.MonitorHeight = c.mh;
        in.FullScreen = c.fullScreen;
        in.Allowed = true;
        EXPECT_EQ(ChooseReducedJpegScale(in), c.expected) << c.name;
        in.Allowed = false;
        EXPECT_EQ(ChooseReducedJpegScale(in), 1) << c.name << " (smoothing or best fit off)";
    }
}

class ResampleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
            ASSERT_TRUE(test::WriteBytes(Path(n), QByteArray(100, 'x')));
    }
    QString Path(const char* n) const { return dir_.filePath(QString::fromUtf8(n)); }
    void Store(TResampleCache& cache, const char* n, int32_t vw = 800, int32_t vh = 600) {
        TIEBitmap picture(40, 30, ie24RGB);
        TIOParamsVals params;
        cache.Store(Path(n), picture, params, vw, vh);
    }
    QTemporaryDir dir_;
};

TEST_F(ResampleCacheTest, AStoredPathKeepsOneSlotAndBecomesTheNewest) {
    TResampleCache cache(4);
    Store(cache, "a.jpg");
    Store(cache, "b.jpg");
    Store(cache, "c.jpg");
    Store(cache, "a.jpg");
    int count = 0;
    for (int32_t i = 0; i < cache.SlotCount(); ++i)
        count += cache.Slot(i).Path == Path("a.jpg");
    EXPECT_EQ(count, 1);
    // Oldest to newest from the write position: b, c, a.
    EXPECT_EQ(cache.WritePos(), 3);
    EXPECT_EQ(cache.Slot(0).Path, Path("b.jpg"));
    EXPECT_EQ(cache.Slot(1).Path, Path("c.jpg"));
    EXPECT_EQ(cache.Slot(2).Path, Path("a.jpg"));
    // A full ring overwrites the oldest.
    Store(cache, "b.jpg");
    Store(cache, "c.jpg");
    TIEBitmap empty;
    TIOParamsVals params;
    cache.Store(Path("a.jpg"), empty, params, 800, 600); // nothing for an empty picture
    EXPECT_TRUE(cache.IsIn(Path("a.jpg"), 800, 600));
    EXPECT_TRUE(cache.IsIn(Path("b.jpg"), 800, 600));
}

TEST_F(ResampleCacheTest, MissesWhenTheFileChangesOrTheViewGrows) {
    TResampleCache cache(9);
    Store(cache, "a.jpg", 800, 600);
    const struct {
        const char* name;
        int32_t vw, vh;
        TResampleFilter filter;
        bool hit;
    } cases[] = {
        {"same view", 800, 600, rfLanczos3, true},
        {"view 20 px smaller", 780, 580, rfLanczos3, true},
        {"view 20 px smaller, bilinear", 780, 580, rfBilinear, false},
        {"view 5 px smaller, bilinear", 795, 595, rfBilinear, true},
        {"view 1 px wider", 801, 600, rfLanczos3, false},
        {"view 1 px higher", 800, 601, rfBilinear, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.Lookup(Path("a.jpg"), c.vw, c.vh, c.filter) != nullptr, c.hit) << c.name;
    EXPECT_EQ(cache.Lookup(Path("b.jpg"), 800, 600, rfLanczos3), nullptr);

    // A new last write within the same second, or a new size, is another file.
    ASSERT_TRUE(ShiftModified(Path("a.jpg"), 1000));
    EXPECT_EQ(cache.Lookup(Path("a.jpg"), 800, 600, rfLanczos3), nullptr);
    EXPECT_FALSE(cache.IsIn(Path("a.jpg"), 800, 600));
    Store(cache, "a.jpg", 800, 600);
    EXPECT_NE(cache.Lookup(Path("a.jpg"), 800, 600, rfLanczos3), nullptr);
    ASSERT_TRUE(test::WriteBytes(Path("a.jpg"), QByteArray(101, 'x')));
    EXPECT_EQ(cache.Lookup(Path("a.jpg"), 800, 600, rfLanczos3), nullptr);
    ASSERT_TRUE(QFile::remove(Path("a.jpg")));
    EXPECT_EQ(cache.Lookup(Path("a.jpg"), 800, 600, rfLanczos3), nullptr);

    Store(cache, "b.jpg");
    cache.Clear(false);
    EXPECT_FALSE(cache.IsIn(Path("b.jpg"), 800, 600));
}

// The viewer frame on scratch folders, with JPEGs much larger than its view.
class ViewerCaches : public test::ViewerFrameTest {
protected:
    void TearDown() override {
        test::ViewerFrameTest::TearDown();
        TBackgroundDecode::WorkerTestHook = {};
    }
    void WriteLarge() {
        ASSERT_TRUE(WriteSolidJpeg(Pic("1red.jpg"), 3200, 2400, Qt::red));
        ASSERT_TRUE(WriteSolidJpeg(Pic("2green.jpg"), 3200, 2400, Qt::green));
        ASSERT_TRUE(WriteSolidJpeg(Pic("3blue.jpg"), 3200, 2400, Qt::blue));
    }
    // JPEG colours come back within a few levels.
    bool ShownIs(QColor expected) {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        if (grab.isNull())
            return false;
        const QColor c = grab.pixelColor(grab.width() / 2, grab.height() / 2);
        return std::abs(c.red() - expected.red()) < 8 &&
               std::abs(c.green() - expected.green()) < 8 &&
               std::abs(c.blue() - expected.blue()) < 8;
    }
    TIEBitmap& Shown() { return *viewer_->Imago()->IEBitmap(); }
};

TEST_F(ViewerCaches, ALargeJpegIsFirstShownReducedThenAtFullResolution) {
    WriteLarge();
    Start(Pic("1red.jpg"));
    const int32_t vw = viewer_->Imago()->GetViewWidth(), vh = viewer_->Imago()->GetViewHeight();
    ASSERT_LT(vw, 1600) << "the test wants a view less than half the image";
    // Reduced: decoded smaller and scaled to the view, the full size known.
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 3200);
    EXPECT_EQ(viewer_->ReducedOrigHeight(), 2400);
    EXPECT_LE(Shown().Width(), vw);
    EXPECT_LE(Shown().Height(), vh);
    // Scaled for the view as laid out with the status line, so shown at 100 %, not scaled again.
    EXPECT_TRUE(Shown().Width() == vw || Shown().Height() == vh)
        << Shown().Width() << "x" << Shown().Height() << " in " << vw << "x" << vh;
    EXPECT_NEAR(viewer_->Imago()->Zoom(), 100, 0.01);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3200);
    EXPECT_TRUE(viewer_->IsReloadPending());
    EXPECT_TRUE(ShownIs(Qt::red));
    const double fittedZoom = viewer_->Imago()->Zoom();

    // The full decode is swapped in later without changing what the user sees.
    QSignalSpy swapped(viewer_, &TFImageViewer::FullResolutionSwapped);
    ASSERT_TRUE(swapped.wait(15000));
    EXPECT_EQ(Shown().Width(), 3200);
    EXPECT_EQ(Shown().Height(), 2400);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
    EXPECT_FALSE(viewer_->IsReloadPending());
    EXPECT_NEAR(viewer_->Imago()->Zoom(), viewer_->BestFitZoom(), 0.01);
    EXPECT_LT(viewer_->Imago()->Zoom(), fittedZoom);
    EXPECT_TRUE(ShownIs(Qt::red));

    // Opening a file queues its folder's next entry once the folder is listed.
    EXPECT_EQ(viewer_->CachedFile(), Pic("2green.jpg"));

    // A command that needs the real pixels completes a pending reload at once.
    viewer_->ShowNextImage(false);
    ASSERT_EQ(Name(), QStringLiteral("2green.jpg"));
    ASSERT_TRUE(viewer_->IsReloadPending());
    viewer_->CompletePendingRender(true, true, false);
    EXPECT_EQ(Shown().Width(), 3200);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
    EXPECT_FALSE(viewer_->IsReloadPending());
    EXPECT_TRUE(ShownIs(Qt::green));
}

// The command-line JPEG begins decoding before the window exists; the frame takes that decode.
TEST_F(ViewerCaches, TheStartupDecodeIsTakenWhenTheFileIsShown) {
    WriteLarge();
    // The command line may name it relative to the working folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(pics_));
    PrefetchStartupImage(QStringLiteral("2green.jpg"));
    QDir::setCurrent(saved);
    Start(Pic("2green.jpg"));
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, 0);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 3200);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3200);
    EXPECT_TRUE(ShownIs(Qt::green));
    EXPECT_TRUE(viewer_->IsReloadPending());
    // Another file's startup decode is not taken.
    PrefetchStartupImage(Pic("3blue.jpg"));
    viewer_->ShowPreviousImage(false);
    EXPECT_EQ(Name(), QStringLiteral("1red.jpg"));
    EXPECT_TRUE(ShownIs(Qt::red));
    EXPECT_TRUE(QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000));
}

// The decode started before the user interface (for the desktop) is kept when the window turns
// out smaller, and started again at a finer scale when the view needs more.
TEST_F(ViewerCaches, AStartupDecodeIsKeptForASmallerViewAndRedoneForALargerOne) {
    WriteLarge();
    std::atomic<int> decodes{0};
    TBackgroundDecode::WorkerTestHook = [&] { ++decodes; };
    // A worker counts itself once it runs: wait for the count, then for the end.
    const auto settledAt = [&](int count) {
        return QTest::qWaitFor([&] { return decodes.load() >= count; }, 10000) &&
               QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000);
    };
    PrefetchStartupImage(Pic("2green.jpg"), QSize(1920, 1080)); // half scale
    PrefetchStartupImage(Pic("2green.jpg"), QSize(800, 600));   // a quarter would do
    ASSERT_TRUE(settledAt(1));
    EXPECT_EQ(decodes.load(), 1);
    PrefetchStartupImage(Pic("2green.jpg"), QSize(4000, 3000)); // needs the whole picture
    ASSERT_TRUE(settledAt(2));
    EXPECT_EQ(decodes.load(), 2);
    Start(Pic("2green.jpg"));
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, 0);
    EXPECT_TRUE(ShownIs(Qt::green));
}

// A startup decode made for a smaller view than the real one is too coarse: decoded again.
TEST_F(ViewerCaches, AStartupDecodeTooSmallForTheViewIsNotTaken) {
    ASSERT_TRUE(WriteSolidJpeg(Pic("1mid.jpg"), 1000, 800, Qt::blue));
    PrefetchStartupImage(Pic("1mid.jpg"), QSize(100, 80));
    Start(Pic("1mid.jpg"));
    ASSERT_GT(viewer_->Imago()->GetViewWidth(), 500);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, 1);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 1000);
    EXPECT_TRUE(ShownIs(Qt::blue));
}

TEST_F(ViewerCaches, NextOntoAPreloadedImageNeitherDecodesNorResamplesHere) {
    WriteLarge();
    Start(Path("pics"));
    ASSERT_EQ(Name(), QStringLiteral("1red.jpg"));
    ASSERT_TRUE(WaitForPreload());
    EXPECT_EQ(viewer_->CachedFile(), Pic("2green.jpg"));
    const TFImageViewer::TLoadStats before = viewer_->LoadStats();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("2green.jpg"));
    const TFImageViewer::TLoadStats& after = viewer_->LoadStats();
    EXPECT_EQ(after.NextCacheHits, before.NextCacheHits + 1);
    EXPECT_EQ(after.UiDecodes, before.UiDecodes);
    EXPECT_EQ(after.UiResamples, before.UiResamples);
    // The resample cache took the worker's copy of the picture: the same pixels, no copy here.
    EXPECT_EQ(after.UiCacheCopies, before.UiCacheCopies);
    const TResampleCaches* slot =
        viewer_->ResampleCache().Lookup(Pic("2green.jpg"), viewer_->Imago()->GetViewWidth(),
                                        viewer_->Imago()->GetViewHeight(), rfLanczos3);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->Bitmap->Width(), Shown().Width());
    ASSERT_EQ(slot->Bitmap->Height(), Shown().Height());
    for (int32_t y = 0; y < Shown().Height(); ++y)
        ASSERT_EQ(std::memcmp(slot->Bitmap->Scanline(y), Shown().Scanline(y),
                              size_t(Shown().Width()) * 3),
                  0)
            << "row " << y;
    EXPECT_TRUE(ShownIs(Qt::green));
    EXPECT_LE(Shown().Width(), viewer_->Imago()->GetViewWidth());
    // Shown reduced: the full resolution follows as for a first decode.
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 3200);
    EXPECT_TRUE(viewer_->IsReloadPending());
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3200);

    // Pressing Next while the pre-load is held on its worker: the load waits for it (the
    // window answering meanwhile, as the pause it waits at the press is none) and takes it.
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    TBackgroundDecode::WorkerTestHook = [gate] { gate->Hold(); };
    QSignalSpy queued(viewer_, &TFImageViewer::NextImageQueued);
    ASSERT_TRUE(queued.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() == 1; }, 10000));
    const int32_t hits = viewer_->LoadStats().NextCacheHits;
    const int32_t decodes = viewer_->LoadStats().UiDecodes;
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    EXPECT_TRUE(viewer_->IsLoadPending());
    EXPECT_EQ(gate->Arrived(), 1);
    gate->Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3blue.jpg"));
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, hits + 1);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, decodes);
    EXPECT_TRUE(ShownIs(Qt::blue));
}

// The zoom box gives the zoom of the full image while a reduced picture stands in for it: the
// same before and after the full resolution is swapped in, on a first decode and on a pre-load.
TEST_F(ViewerCaches, TheZoomBoxShowsTheFullImagesZoomWhileAReducedPictureIsShown) {
    WriteLarge();
    Start(Path("pics"));
    TImagoView& view = *viewer_->Imago();
    for (const char* name : {"1red.jpg", "2green.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Name(), QString::fromUtf8(name));
        ASSERT_EQ(viewer_->ReducedOrigWidth(), 3200) << "not shown reduced";
        // Fitted: the view area across the picture's 3200 x 2400 pixels.
        const double fit = std::min(view.GetViewWidth() / 3200.0, view.GetViewHeight() / 2400.0);
        const QString expected = QString::number(std::nearbyint(fit * 100)) + QLatin1Char('%');
        EXPECT_EQ(viewer_->ZoomText(), expected);
        viewer_->CompletePendingRender(false, false, false);
        ASSERT_EQ(viewer_->ReducedOrigWidth(), 0);
        EXPECT_EQ(viewer_->ZoomText(), expected);
        ASSERT_TRUE(WaitForPreload());
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    }
}

// An edit belongs to its picture: the next picture starts with no undo and no redo, and goes to
// the resample cache as any picture does.
TEST_F(ViewerCaches, AStepAfterAnEditStartsAfreshAndFillsTheResampleCache) {
    WriteLarge();
    // Edits are left without the question whether to save them (tested on its own).
    Start(Path("pics"), [](TProgramSettings& s) { s.SetRemindChanges(false); });
    ASSERT_TRUE(WaitForPreload());
    TImagoView& view = *viewer_->Imago();
    TImagoProc& proc = *view.GetProc();
    QTest::keyClick(viewer_->Imago(), Qt::Key_L);
    proc.SaveRedoCaptioned(QStringLiteral("as after an undo"));
    ASSERT_EQ(proc.UndoCount(), 1);
    ASSERT_EQ(proc.RedoCount(), 1);
    for (const char* name : {"2green.jpg", "3blue.jpg"}) {
        SCOPED_TRACE(name);
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_EQ(Name(), QString::fromUtf8(name));
        EXPECT_EQ(proc.UndoCount(), 0);
        EXPECT_EQ(proc.RedoCount(), 0);
        EXPECT_TRUE(
            viewer_->ResampleCache().IsIn(Pic(name), view.GetViewWidth(), view.GetViewHeight()));
        QTest::keyClick(viewer_->Imago(), Qt::Key_H);
        ASSERT_EQ(proc.UndoCount(), 1);
    }
    // Back onto an edited picture: the file as it is on disk, with nothing to undo.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_EQ(Name(), QStringLiteral("2green.jpg"));
    EXPECT_EQ(proc.UndoCount(), 0);
}

TEST_F(ViewerCaches, APreloadMadeForASmallerViewIsDecodedAgain) {
    WriteLarge();
    Start(Path("pics"));
    ASSERT_TRUE(WaitForPreload());
    const int32_t vw = viewer_->Imago()->GetViewWidth();
    form_->resize(form_->width() + 100, form_->height() + 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Imago()->GetViewWidth() > vw; }));
    const TFImageViewer::TLoadStats before = viewer_->LoadStats();
    viewer_->ShowNextImage(false);
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, before.NextCacheHits);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes + 1);
    EXPECT_TRUE(ShownIs(Qt::green));
}

// Layered PSD files are decoded only when shown (camera RAW files are pre-loaded by their
// preview: rawpictures_test.cpp).
TEST_F(ViewerCaches, PsdEntriesAreNeverPreloaded) {
    for (const char* next : {"2next.psd", "2next.PSD"}) {
        SCOPED_TRACE(next);
        ASSERT_TRUE(QDir(pics_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(pics_));
        ASSERT_TRUE(WriteSolidJpeg(Pic("1first.jpg"), 400, 300, Qt::red));
        ASSERT_TRUE(WriteSolidJpeg(Pic(next), 400, 300, Qt::green));
        Start(Pic("1first.jpg"));
        QSignalSpy queued(viewer_, &TFImageViewer::NextImageQueued);
        EXPECT_FALSE(queued.wait(400));
        EXPECT_TRUE(viewer_->CachedFile().isEmpty());
        EXPECT_EQ(viewer_->LoadStats().PreloadsStarted, 0);
        form_.reset();
    }
}

TEST_F(ViewerCaches, APreloadOfAFileChangedSinceIsNotShown) {
    WriteLarge();
    Start(Path("pics"));
    ASSERT_TRUE(WaitForPreload());
    ASSERT_EQ(viewer_->CachedFile(), Pic("2green.jpg"));
    // Rewritten with the same size in bytes is unlikely for a JPEG; a new colour is enough.
    ASSERT_TRUE(WriteSolidJpeg(Pic("2green.jpg"), 3200, 2400, Qt::yellow));
    const TFImageViewer::TLoadStats before = viewer_->LoadStats();
    viewer_->ShowNextImage(false);
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, before.NextCacheHits);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes + 1);
    EXPECT_TRUE(ShownIs(Qt::yellow));
}

TEST_F(ViewerCaches, GoingBackShowsTheResampleCacheUnlessTheFileWasTouched) {
    WriteLarge();
    Start(Path("pics"));
    ASSERT_TRUE(WaitForPreload());
    viewer_->ShowNextImage(false);
    const TFImageViewer::TLoadStats before = viewer_->LoadStats();
    viewer_->ShowPreviousImage(false);
    ASSERT_EQ(Name(), QStringLiteral("1red.jpg"));
    EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, before.ResampleCacheHits + 1);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes);
    EXPECT_TRUE(ShownIs(Qt::red));
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 3200);
    EXPECT_TRUE(viewer_->IsReloadPending());

    // A new last write (the same second, the same size) makes it miss.
    viewer_->ShowNextImage(false);
    ASSERT_TRUE(ShiftModified(Pic("1red.jpg"), 1000));
    const int32_t hits = viewer_->LoadStats().ResampleCacheHits;
    const int32_t decodes = viewer_->LoadStats().UiDecodes;
    viewer_->ShowPreviousImage(false);
    EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, hits);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, decodes + 1);
}

// Stepping quickly back and forth: every pre-load that became stale is stopped, and once the
// steps end only the pre-load of the entry after the shown one is left, then none runs.
TEST_F(ViewerCaches, SteppingThroughTwoHundredFilesLeavesNoStaleJob) {
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(
            WriteSolidJpeg(pics_ + QStringLiteral("img%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 64,
                           48, QColor::fromHsv(i, 200, 200)));
    std::atomic<int> running{0}, peak{0};
    TBackgroundDecode::WorkerTestHook = [&] {
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        --running;
    };
    Start(Path("pics"));
    for (int step = 0; step < 200; ++step) {
        // Mostly forward, every fifth step back; every third step lets the pre-load start.
        QTest::keyClick(viewer_->Imago(), step % 5 == 4 ? Qt::Key_Left : Qt::Key_Right);
        if (step % 3 == 0)
            QCoreApplication::processEvents();
        if (step % 7 == 0) {
            QSignalSpy queued(viewer_, &TFImageViewer::NextImageQueued);
            queued.wait(1000);
        }
    }
    // Stale jobs do not pile up: starting one tells the last to stop (it ends on its own, not
    // waited for), so beside the shown file's load and the pre-load at most one is ending.
    EXPECT_LE(peak.load(), 3);
    const QString next = viewer_->GetNextFileName();
    EXPECT_TRUE(QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000));
    EXPECT_TRUE(viewer_->CachedFile().isEmpty() || viewer_->CachedFile() == next);
}

// Four quadrants of their own colours, so that a turned, mirrored or wrong picture shows; with
// a thumbnail, written through the program's own writer into the EXIF block.
struct TQuadrants {
    QColor TopLeft, TopRight, BottomLeft, BottomRight;
};

TQuadrants QuadrantsOf(int index) {
    return {QColor::fromHsv((index * 40) % 360, 255, 230),
            QColor::fromHsv((index * 40 + 90) % 360, 255, 230),
            QColor::fromHsv((index * 40 + 180) % 360, 255, 120), QColor(230, 230, 230)};
}

void FillQuadrants(TIEBitmap& bitmap, const TQuadrants& q) {
    const auto rgb = [](const QColor& c) {
        return TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
    };
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const bool right = x >= bitmap.Width() / 2, bottom = y >= bitmap.Height() / 2;
            *bitmap.GetPixel24Address(x, y) = rgb(bottom ? (right ? q.BottomRight : q.BottomLeft)
                                                         : (right ? q.TopRight : q.TopLeft));
        }
}

bool WriteQuadrantJpeg(const QString& path, int width, int height, const TQuadrants& q,
                       QSize thumbnail = {}, const TQuadrants* thumbnailColours = nullptr) {
    TIEBitmap bitmap(width, height, ie24RGB);
    FillQuadrants(bitmap, q);
    std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    if (!thumbnail.isEmpty()) {
        auto small = std::make_shared<TIEBitmap>(thumbnail.width(), thumbnail.height(), ie24RGB);
        FillQuadrants(*small, thumbnailColours ? *thumbnailColours : q);
        io->IOParams().EXIF_HasEXIFData = true;
        io->IOParams().EXIF_Bitmap = small;
    }
    io->SaveToFile(path);
    return QFileInfo(path).size() > 0;
}

bool Near(const TRGB& p, const QColor& c) {
    return std::abs(p.r - c.red()) < 24 && std::abs(p.g - c.green()) < 24 &&
           std::abs(p.b - c.blue()) < 24;
}

// The shown bitmap has the quadrants' colours in its quadrants.
::testing::AssertionResult ShowsQuadrants(TIEBitmap& b, const TQuadrants& q) {
    const int32_t w = b.Width(), h = b.Height();
    if (w < 4 || h < 4)
        return ::testing::AssertionFailure() << "no picture";
    const struct {
        int32_t x, y;
        QColor c;
    } points[] = {{w / 4, h / 4, q.TopLeft},
                  {3 * w / 4, h / 4, q.TopRight},
                  {w / 4, 3 * h / 4, q.BottomLeft},
                  {3 * w / 4, 3 * h / 4, q.BottomRight}};
    for (const auto& at : points) {
        const TRGB p = b.GetPixelRGB(at.x, at.y);
        if (!Near(p, at.c))
            return ::testing::AssertionFailure()
                   << "at " << at.x << "," << at.y << " of " << w << "x" << h << ": " << int(p.r)
                   << "," << int(p.g) << "," << int(p.b) << " for " << at.c.red() << ","
                   << at.c.green() << "," << at.c.blue();
    }
    return ::testing::AssertionSuccess();
}

// A gate the test opens: the workers' decodes wait at it.
struct TDecodeGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    void Set(bool value) {
        {
            std::lock_guard guard(lock);
            open = value;
        }
        opened.notify_all();
    }
    void Pass() {
        std::unique_lock guard(lock);
        opened.wait(guard, [this] { return open; });
    }
};

class RapidSteps : public ViewerCaches {
protected:
    void TearDown() override {
        gate_.Set(true);
        ViewerCaches::TearDown();
        TFImageViewer::RapidStepMs = savedRapid_;
        TFImageViewer::QuickStepMs = savedQuick_;
        TFImageViewer::PreviewSettleMs = savedSettle_;
    }
    // Every step counts as rapid; the steps stop when the test says so (the settle timer's
    // call), and the decodes pass the gate when the test opens it.
    void StepRapidly() {
        TFImageViewer::RapidStepMs = TFImageViewer::QuickStepMs = 600000;
        TFImageViewer::PreviewSettleMs = 600000;
        TFImageViewer::LoadWaitMs = 0;
        TFImageViewer::DecodeWaitMs = 0;
        TBackgroundDecode::WorkerTestHook = [this] { gate_.Pass(); };
    }
    bool Idle() {
        return QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 20000);
    }
    bool Fitted() {
        const int32_t vw = viewer_->Imago()->GetViewWidth(), vh = viewer_->Imago()->GetViewHeight();
        return (Shown().Width() == vw && Shown().Height() <= vh) ||
               (Shown().Height() == vh && Shown().Width() <= vw);
    }
    TDecodeGate gate_;
    const int32_t savedRapid_ = TFImageViewer::RapidStepMs;
    const int32_t savedQuick_ = TFImageViewer::QuickStepMs;
    const int32_t savedSettle_ = TFImageViewer::PreviewSettleMs;
};

// Held arrow keys: each step paints a preview of its picture (the pre-load made one at once, or
// the step's own decode), fitted as its picture would be; once the steps stop, the picture a
// load shows replaces it, then the full resolution.
TEST_F(RapidSteps, EachStepShowsAPreviewThenThePictureOnceTheStepsStop) {
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(
            WriteQuadrantJpeg(pics_ + QStringLiteral("%1.jpg").arg(i), 3200, 2400, QuadrantsOf(i)));
    Start(Path("pics"));
    ASSERT_EQ(Name(), QStringLiteral("1.jpg"));
    ASSERT_TRUE(WaitForPreload());
    StepRapidly();
    TImagoView& view = *viewer_->Imago();
    const int32_t vw = view.GetViewWidth(), vh = view.GetViewHeight();
    ASSERT_LT(vw * 2, 3200) << "the test wants a view less than half the image";

    // Onto the pre-loaded picture: shown at once, the pre-load of the next a preview.
    gate_.Set(false);
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("2.jpg"));
    EXPECT_EQ(viewer_->LoadStats().Previews, 0);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(2)));

    // Onto a picture whose preview is held back: the picture before stays until it is in.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(viewer_->IsLoadPending());
    EXPECT_EQ(Name(), QStringLiteral("2.jpg"));
    gate_.Set(true);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("3.jpg"));
    EXPECT_EQ(viewer_->LoadStats().Previews, 1);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(3)));
    EXPECT_TRUE(Fitted()) << Shown().Width() << "x" << Shown().Height() << " in " << vw << "x"
                          << vh;
    EXPECT_NEAR(view.Zoom(), 100, 0.01);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3200);
    // A preview is not kept as the file's picture.
    EXPECT_EQ(viewer_->ResampleCache().Lookup(Pic("3.jpg"), vw, vh, rfLanczos3), nullptr);

    // Its pre-load ran meanwhile: the next step paints at once.
    ASSERT_TRUE(Idle());
    const int32_t hits = viewer_->LoadStats().NextCacheHits;
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("4.jpg"));
    EXPECT_FALSE(viewer_->IsLoadPending());
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, hits + 1);
    EXPECT_EQ(viewer_->LoadStats().Previews, 2);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(4)));
    EXPECT_TRUE(Fitted());
    ASSERT_TRUE(Idle());

    // The steps stop: the picture's decode is held, the preview stays; then it replaces it.
    gate_.Set(false);
    QSignalSpy refined(viewer_, &TFImageViewer::PreviewRefined);
    viewer_->JPEGLoadTimerTimer(true);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(4)));
    EXPECT_EQ(refined.count(), 0);
    gate_.Set(true);
    ASSERT_TRUE(refined.wait(20000));
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(4)));
    EXPECT_TRUE(Fitted());
    EXPECT_NEAR(view.Zoom(), 100, 0.01);
    EXPECT_NE(viewer_->ResampleCache().Lookup(Pic("4.jpg"), vw, vh, rfLanczos3), nullptr);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 3200);
    EXPECT_TRUE(viewer_->IsReloadPending());
    // The next picture's preview makes way for the picture itself.
    QSignalSpy queued(viewer_, &TFImageViewer::NextImageQueued);
    ASSERT_TRUE(queued.wait(5000));
    EXPECT_EQ(queued.last().at(0).toString(), Pic("5.jpg"));
    ASSERT_TRUE(Idle());
    // The full resolution, as after any reduced first picture.
    viewer_->CompletePendingRender(true, true, false);
    EXPECT_EQ(Shown().Width(), 3200);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(4)));

    // Stepping on finds the picture pre-loaded in full, not a preview.
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("5.jpg"));
    EXPECT_EQ(viewer_->LoadStats().Previews, 2);
    EXPECT_NE(viewer_->ResampleCache().Lookup(Pic("5.jpg"), vw, vh, rfLanczos3), nullptr);
    EXPECT_TRUE(ShowsQuadrants(Shown(), QuadrantsOf(5)));
}

// A rapid step with no pre-load shows the file's EXIF thumbnail when it has the picture's shape
// (told by its own colours), and the coarse decode when it does not.
TEST_F(RapidSteps, AStepWithoutAPreloadShowsTheExifThumbnailOfThePicturesShape) {
    const TQuadrants own = QuadrantsOf(7);
    ASSERT_TRUE(WriteQuadrantJpeg(Pic("1.jpg"), 3200, 2400, QuadrantsOf(1)));
    ASSERT_TRUE(WriteQuadrantJpeg(Pic("2.jpg"), 3200, 2400, QuadrantsOf(2), QSize(160, 120), &own));
    ASSERT_TRUE(WriteQuadrantJpeg(Pic("3.jpg"), 3200, 2400, QuadrantsOf(3), QSize(120, 120), &own));
    Start(Path("pics"));
    ASSERT_TRUE(WaitForPreload());
    StepRapidly();
    TImagoView& view = *viewer_->Imago();
    const struct {
        const char* name;
        TQuadrants shown;
    } cases[] = {{"2.jpg", own}, {"3.jpg", QuadrantsOf(3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer_->ClearNextImageCache();
        ASSERT_TRUE(Idle());
        const int32_t previews = viewer_->LoadStats().Previews;
        QTest::keyClick(&view, Qt::Key_Right);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Name(), QString::fromUtf8(c.name));
        EXPECT_EQ(viewer_->LoadStats().Previews, previews + 1);
        EXPECT_TRUE(ShowsQuadrants(Shown(), c.shown));
        EXPECT_TRUE(Fitted());
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3200);
        ASSERT_TRUE(Idle());
    }
}

} // namespace
} // namespace orbipix
