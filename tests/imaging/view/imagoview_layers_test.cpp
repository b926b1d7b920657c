/*
 * Exercises a view's stack of layers, from adding, resizing, removing and merging to hit testing
 * and painting, and then its listeners, posted messages, asynchronous loading and processing
 * component. Layer 0 is mostly filled with colours that encode the pixel position, so a painted
 * pixel tells which image pixel it came from. Adding a layer makes it current, and GetIEBitmap
 * then returns the new layer's bitmap, so it matters on which side of AddLayer it is called. Work
 * posted to the view runs only once the event loop turns, which is why the message tests wait.
 */
#include <thread>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;
using test::PixelOf;
using test::SetImage;
using test::ShownView;

constexpr TColor kBack = 0x00102030;

TEST(ImagoViewLayers, AddedLayersAreCurrentAndFilledWithTheBackground) {
    auto view = ShownView(100, 100);
    view->SetBackground(kBack);
    SetImage(*view, 640, 480);
    std::vector<std::pair<int32_t, int32_t>> notices;
    view->OnLayerNotify = [&](void*, int32_t layer, TIELayerEvent event) {
        notices.push_back({layer, event});
    };
    int changes = 0;
    // Flag 0 reports a changed image; flag 1, tested further down, reports that the view is going
    // away.
    view->AddChangeListener([&](void*, TIEView*, int32_t flag) { changes += flag == 0; }, nullptr);
    EXPECT_EQ(view->AddLayer(), 1);
    EXPECT_EQ(view->LayersCount(), 2);
    EXPECT_EQ(view->LayersCurrent(), 1);
    ASSERT_EQ(notices.size(), 1u);
    // Layer index 1 with event value 0.
    EXPECT_EQ(notices[0], (std::pair<int32_t, int32_t>{1, 0}));
    EXPECT_GE(changes, 1);
    TIEBitmap* layer = view->GetIEBitmap();
    EXPECT_EQ(layer, view->GetLayer(1)->Bitmap);
    EXPECT_EQ(layer->Width(), 640);
    EXPECT_EQ(layer->Height(), 480);
    // The far corner shows that the fill reaches the whole layer.
    EXPECT_EQ(PixelOf(*layer, 639, 479), ColorToRGBTriple(kBack));
    // Layer 0 keeps the image.
    EXPECT_EQ(PixelOf(*view->GetLayer(0)->Bitmap, 5, 6), test::PositionColour(5, 6));
}

TEST(ImagoViewLayers, SyncEnlargesSmallerLayersWithTheBackground) {
    auto view = ShownView(100, 100);
    view->SetBackground(kBack);
    SetImage(*view, 640, 480);
    view->AddLayer();
    // Only the current layer, 1, grows here. Layer 0 follows in Update, which brings the layers to
    // a common size.
    view->GetIEBitmap()->Allocate(800, 600, ie24RGB);
    view->Update();
    EXPECT_EQ(view->ImageWidth(), 800);
    EXPECT_EQ(view->ImageHeight(), 600);
    TIEBitmap& base = *view->GetLayer(0)->Bitmap;
    EXPECT_EQ(base.Width(), 800);
    EXPECT_EQ(PixelOf(base, 10, 10), test::PositionColour(10, 10));
    // Column 700 lies right of the old 640 columns and row 550 below the old 480 rows, so both
    // pixels are new.
    EXPECT_EQ(PixelOf(base, 700, 10), ColorToRGBTriple(kBack));
    EXPECT_EQ(PixelOf(base, 10, 550), ColorToRGBTriple(kBack));
}

TEST(ImagoViewLayers, RemovingKeepsTheCurrentLayerAndNeverTheLast) {
    auto view = ShownView(50, 50);
    SetImage(*view, 20, 20);
    view->AddLayer();
    view->AddLayer();
    // Kept to show that the same bitmap stays current while its index drops from 2 to 1.
    TIEBitmap* second = view->GetLayer(2)->Bitmap;
    view->RemoveLayer(1);
    EXPECT_EQ(view->LayersCount(), 2);
    EXPECT_EQ(view->LayersCurrent(), 1);
    EXPECT_EQ(view->GetIEBitmap(), second);
    view->RemoveLayer(1);
    // Refused, as one layer is left by now; index 7 does not exist and is ignored.
    view->RemoveLayer(0);
    view->RemoveLayer(7);
    EXPECT_EQ(view->LayersCount(), 1);
    EXPECT_EQ(view->LayersCurrent(), 0);
}

// Two layers of 4 x 1 pixels, the upper one moved right by 2.
struct Merge {
    uint8_t lower, upper;
    // All run from 0 to 255. Transparency works like an opacity: 0 hides the layer and 255 shows
    // it fully.
    int32_t lowerAlpha, upperAlpha, upperTransparency;
};

TEST(ImagoViewLayers, MergingComposesTheUpperLayerOverTheLower) {
    const Merge cases[] = {
        {100, 200, 255, 255, 0},   // an invisible upper layer leaves the lower one
        {100, 200, 255, 255, 255}, // an opaque one covers it
        {100, 200, 255, 255, 128}, // half and half
        {100, 200, 128, 255, 255},
        {100, 200, 255, 0, 255}, // a transparent upper pixel shows the lower one
        {100, 200, 0, 128, 255},
    };
    for (const Merge& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lowerAlpha << " " << c.upperAlpha << " " << c.upperTransparency);
        auto view = ShownView(50, 50);
        view->SetBackground(0);
        // With syncing on, the layers would be brought to one size; here each must keep its own 4
        // pixels.
        view->SetLayersSync(false);
        TIEBitmap& lower = *view->GetIEBitmap();
        lower.Allocate(4, 1, ie24RGB);
        lower.Fill(double(RGBColor(c.lower, c.lower, c.lower)));
        lower.GetAlphaChannel()->Fill(c.lowerAlpha);
        view->AddLayer();
        TIELayer& up = *view->GetLayer(1);
        up.Bitmap->Fill(double(RGBColor(c.upper, c.upper, c.upper)));
        up.Bitmap->GetAlphaChannel()->Fill(c.upperAlpha);
        up.PosX = 2;
        up.Transparency = c.upperTransparency;
        view->MergeLayers(0, 1, true);
        ASSERT_EQ(view->LayersCount(), 1);
        // Fetched anew after the merge, as the references to the two old layers should not be used
        // any more.
        TIEBitmap& m = *view->GetIEBitmap();
        // The upper layer spans columns 2 to 5, so the union is 6 wide.
        ASSERT_EQ(m.Width(), 6);
        // The upper layer's share is its alpha times its transparency, and the lower one gets what
        // is left. For the half and half case au is 0.502 and al 0.498, so the grey is 200 * 0.502
        // + 100 * 0.498, rounded to 150, and the alpha is 255.
        const double au = c.upperAlpha / 255.0 * c.upperTransparency / 255.0;
        const double al = (1 - au) * c.lowerAlpha / 255.0;
        const double a = au + al;
        // The test for 0 keeps the division defined when neither layer contributes.
        const long both = a == 0 ? c.upper : std::lround((c.upper * au + c.lower * al) / a);
        const long bothAlpha = std::lround(a * 255);
        const auto alphaAt = [&](int32_t x) {
            // A result without an alpha channel counts as opaque.
            return m.HasAlphaChannel() ? int32_t(m.GetAlphaChannel()->GetPixel8(x, 0)) : 255;
        };
        // Column 0 has only the lower layer, column 2 both and column 5 only the upper one.
        EXPECT_EQ(PixelOf(m, 0, 0).g, c.lower);
        EXPECT_EQ(alphaAt(0), c.lowerAlpha);
        EXPECT_EQ(PixelOf(m, 2, 0).g, both);
        EXPECT_EQ(alphaAt(2), bothAlpha);
        EXPECT_EQ(PixelOf(m, 5, 0).g, c.upper);
        // Where the upper layer stands alone, its alpha is the smaller of the two values, not the
        // formula above.
        EXPECT_EQ(alphaAt(5), std::min(c.upperAlpha, c.upperTransparency));
    }
}

TEST(ImagoViewLayers, FindingALayerLooksThroughTransparentPixels) {
    auto view = ShownView(100, 100);
    view->SetCenter(false);
    SetImage(*view, 100, 100);
    view->AddLayer();
    TIEBitmap* top = view->GetIEBitmap();
    top->GetAlphaChannel()->Fill(255);
    // Makes a hole in the top left corner of the upper layer, through which layer 0 is found.
    top->GetAlphaChannel()->FillRect(0, 0, 9, 9, 0);
    view->SetEnableAlphaChannel(true);
    // Paints once before the look-ups; keep this order.
    Frame(*view);
    EXPECT_EQ(view->FindLayerAt(50, 50), 1);
    EXPECT_EQ(view->FindLayerAt(5, 5), 0);
    // Outside the layers the answer is -1.
    EXPECT_EQ(view->FindLayerAt(500, 5), -1);
}

TEST(ImagoViewLayers, APositionedLayerIsDrawnAtItsPlace) {
    auto view = ShownView(120, 100);
    view->SetCenter(false);
    view->SetBackground(0);
    SetImage(*view, 100, 80);
    view->SetLayersSync(false);
    view->AddLayer();
    TIELayer& layer = *view->GetLayer(1);
    layer.Bitmap->Allocate(10, 10, ie24RGB);
    layer.Bitmap->Fill(double(RGBColor(250, 0, 0)));
    layer.PosX = 30;
    layer.PosY = 20;
    view->SetZoom(200);
    const QImage frame = Frame(*view);
    // At 200 % the layer covers client columns 60 to 79 and rows 40 to 59. TRGB lists blue first,
    // so this is red.
    EXPECT_EQ(PixelOf(frame, 60, 40), (TRGB{0, 0, 250}));
    EXPECT_EQ(PixelOf(frame, 79, 59), (TRGB{0, 0, 250}));
    // Just right of the layer the image shows again: 81 / 2 gives column 40.
    EXPECT_EQ(PixelOf(frame, 81, 40), test::PositionColour(40, 20));
    EXPECT_EQ(layer.ClientRect, QRect(60, 40, 20, 20));
}

TEST(ImagoViewLayers, AnExternalBitmapIsShownButNotOwned) {
    auto view = ShownView(60, 60);
    auto external = std::make_unique<TIEBitmap>(60, 60, ie24RGB);
    test::FillWithPositions(*external);
    int changes = 0;
    view->AddChangeListener([&](void*, TIEView*, int32_t flag) { changes += flag == 0; }, nullptr);
    view->SetExternalBitmap(external.get());
    EXPECT_EQ(view->GetIEBitmap(), external.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(PixelOf(Frame(*view), 7, 9), test::PositionColour(7, 9));
    // The test owns the bitmap, so it is detached before it is freed. The last Frame call paints
    // once more with the bitmap gone.
    view->SetExternalBitmap(nullptr);
    EXPECT_NE(view->GetIEBitmap(), external.get());
    EXPECT_TRUE(view->IsEmpty());
    external.reset();
    Frame(*view);
}

TEST(ImagoViewLayers, ListenersHearOfReplacedImagesAndOfTheViewGoing) {
    auto view = ShownView(20, 20);
    std::vector<int32_t> flags;
    TIEView* seen = nullptr;
    auto* handle = view->AddChangeListener(
        [&](void*, TIEView* v, int32_t flag) {
            flags.push_back(flag);
            seen = v;
        },
        nullptr);
    view->AddLayer();
    view->SetLayersCurrent(0);
    const size_t beforeRemoval = flags.size();
    // Removing null, or another listener, must leave the first one registered.
    view->RemoveChangeListener(nullptr);
    auto* second = view->AddChangeListener([&](void*, TIEView*, int32_t) {}, nullptr);
    view->RemoveChangeListener(second);
    // Destroyed by hand, so that the last notice arrives while flags still exists. It must be
    // exactly one, with flag 1.
    view.reset();
    EXPECT_EQ(flags.back(), 1);
    EXPECT_EQ(flags.size(), beforeRemoval + 1);
    // Only compared with null; the view is gone and must not be reached through it.
    EXPECT_NE(seen, nullptr);
    (void)handle;
}

TEST(ImagoViewMessages, AnUpdateFromAnotherThreadRunsOnTheViewsThread) {
    auto view = ShownView(50, 50);
    SetImage(*view, 10, 10);
    // Atomic, because a callback on the wrong thread is just what the test looks for.
    std::atomic<int> changes{0};
    std::atomic<bool> offThread{false};
    view->OnImageChange = [&](void*) {
        if (QThread::currentThread() != view->thread())
            offThread = true;
        ++changes;
    };
    QSignalSpy painted(view.get(), &TImagoView::Painted);
    TImagoView* raw = view.get();
    std::thread other([raw] {
        raw->Update();
        raw->ImageChange();
        raw->PostUpdate();
    });
    other.join();
    // The other thread has finished, but this one has not yet run its event loop, so nothing may
    // have been delivered.
    EXPECT_EQ(changes.load(), 0);
    // The calls from the other thread must end in a single change notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (changes.load()) == (1); }, 5000));
    EXPECT_FALSE(offThread.load());
    // Painting may already have happened during the wait above, in which case waiting for another
    // signal could time out.
    ASSERT_TRUE(painted.count() > 0 || painted.wait(5000));
}

TEST(ImagoViewMessages, AnAsynchronousLoadUpdatesTheViewOnItsThread) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.bmp"));
    {
        TIEBitmap image(37, 23, ie24RGB);
        test::FillWithPositions(image);
        auto io = TImagoIO::CreateForBitmap(&image);
        io->SaveToFileBmp(path);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    }
    auto view = ShownView(80, 60);
    int changes = 0;
    view->OnImageChange = [&](void*) { ++changes; };
    // The view keeps one such object and hands it out at every call; it loads straight into the
    // view's current bitmap.
    TImagoIO* io = view->GetIO();
    EXPECT_EQ(io, view->GetIO());
    EXPECT_EQ(io->TargetBitmap(), view->GetIEBitmap());
    // Delivers what is already queued, to keep it apart from the events of the load.
    QCoreApplication::processEvents();
    io->Asynchronous = true;
    // Set up before the load starts, so that the signal cannot be missed.
    QSignalSpy updated(io, &TImagoIO::TargetUpdated);
    io->LoadFromFile(path);
    ASSERT_TRUE(updated.wait(20000));
    // The loading thread must be done before the image is read.
    io->WaitForIOThread(false);
    EXPECT_EQ(view->ImageWidth(), 37);
    EXPECT_EQ(view->ImageHeight(), 23);
    EXPECT_EQ(changes, 1);
    const QImage frame = Frame(*view);
    EXPECT_EQ(PixelOf(frame, view->OffsetX() + 3, view->OffsetY() + 4), test::PositionColour(3, 4));
}

TEST(ImagoViewMessages, VideoNoticesReachOnlyAConnectedLiveGrabber) {
    auto view = ShownView(20, 20);
    int frames = 0, events = 0;
    view->OnDShowNewFrame = [&](void*) { ++frames; };
    view->OnDShowEvent = [&](void*) { ++events; };
    // The property Connected marks a grabber as live; the second object does not have it.
    QObject connected, disconnected;
    connected.setProperty("Connected", true);
    auto* gone = new QObject;
    gone->setProperty("Connected", true);
    view->PostDShowNewFrame(nullptr);
    view->PostDShowNewFrame(&disconnected);
    view->PostDShowNewFrame(gone);
    // Deleted while its notice is still queued, so the view must notice that the object is gone
    // before using it.
    delete gone;
    view->PostDShowNewFrame(&connected);
    // Posted last and waited for, so that the frame notices queued before it have had their turn
    // when frames is read.
    view->PostDShowEvent(&connected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (events) == (1); }, 5000));
    EXPECT_EQ(frames, 1);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewLayers, AMagnifyingGlassShowsTheImageUnderItEnlarged) {
    // Shape 0 fills the whole rectangle. Shape 1 leaves its corners and the outermost left pixel
    // showing the plain image.
    for (uint8_t shape : {0, 1}) {
        SCOPED_TRACE(int(shape));
        auto view = test::ShownView(100, 100);
        view->SetCenter(false);
        test::SetImage(*view, 100, 100);
        view->SetLayersSync(false);
        view->SetEnableAlphaChannel(true);
        view->AddLayer();
        TIELayer& glass = *view->GetLayer(1);
        glass.Bitmap->Allocate(40, 40, ie24RGB);
        glass.PosX = 20;
        glass.PosY = 20;
        glass.Magnify = true;
        glass.MagnifyZoom = 2;
        glass.MagnifySource = 0;
        glass.MagnifyShape = shape;
        view->Update();
        const QImage frame = test::Frame(*view);
        // The glass covers client 20..59 and shows image pixels 30..49 twice as large.
        EXPECT_EQ(test::PixelOf(frame, 40, 40), test::PositionColour(40, 40));
        // Client 42, 41 is 22, 21 inside the glass; halved and added to 30 that gives image pixel
        // 41, 40.
        EXPECT_EQ(test::PixelOf(frame, 42, 41), test::PositionColour(41, 40));
        EXPECT_EQ(test::PixelOf(frame, 20, 40),
                  shape == 0 ? test::PositionColour(30, 40) : test::PositionColour(20, 40));
        EXPECT_EQ(test::PixelOf(frame, 21, 21),
                  shape == 0 ? test::PositionColour(30, 30) : test::PositionColour(21, 21));
        EXPECT_EQ(test::PixelOf(frame, 70, 70), test::PositionColour(70, 70));
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewLayers, FramesOfAllLayersInvertTheirBorder) {
    auto view = test::ShownView(100, 100);
    view->SetCenter(false);
    view->SetBackground(0);
    test::SetImage(*view, 100, 100);
    view->SetLayersSync(false);
    view->AddLayer();
    TIELayer& layer = *view->GetLayer(1);
    layer.Bitmap->Allocate(20, 10, ie24RGB);
    // Black, so that an inverted border pixel is pure white and easy to count.
    layer.Bitmap->Fill(0);
    layer.PosX = 10;
    layer.PosY = 30;
    view->DrawAllLayerFrames = true;
    view->Update();
    const QImage frame = test::Frame(*view);
    int inverted = 0;
    // Walks along the layer's top edge, 20 pixels long.
    for (int32_t x = 10; x < 30; ++x)
        inverted += test::PixelOf(frame, x, 30) == (TRGB{255, 255, 255});
    EXPECT_GT(inverted, 3);
    EXPECT_LT(inverted, 20); // dotted
    EXPECT_EQ(test::PixelOf(frame, 15, 35), (TRGB{0, 0, 0}));
    // Layer 0 is not selectable and gets no frame.
    EXPECT_EQ(test::PixelOf(frame, 50, 0), test::PositionColour(50, 0));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewComponents, TheProcessingComponentWorksOnTheViewsCurrentImage) {
    auto view = test::ShownView(80, 60);
    test::SetImage(*view, 40, 30);
    int progress = 0, changes = 0, undoNotices = 0;
    view->SetOnProgress([&](void*, int32_t) { ++progress; });
    view->OnImageChange = [&](void*) { ++changes; };
    view->OnSaveUndoRedo = [&](void*) { ++undoNotices; };
    TImagoProc* proc = view->GetProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc, view->GetProc());
    EXPECT_EQ(proc->AttachedImago(), static_cast<TIEProcView*>(view.get()));
    EXPECT_EQ(proc->WorkBitmap(), view->GetIEBitmap());
    // Switched on before Negative, so that Undo has an image to go back to.
    proc->AutoUndo = true;
    proc->Negative();
    EXPECT_GE(changes, 1);
    const TRGB p = test::PositionColour(5, 6);
    // The 40 x 30 image is centred in the view, hence the offsets; each channel must be 255 minus
    // its old value.
    EXPECT_EQ(test::PixelOf(test::Frame(*view), view->OffsetX() + 5, view->OffsetY() + 6),
              (TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)}));
    proc->Undo();
    EXPECT_EQ(test::PixelOf(test::Frame(*view), view->OffsetX() + 5, view->OffsetY() + 6), p);
    // Another current layer is another work image.
    view->AddLayer();
    // The component follows the current layer without being fetched again.
    EXPECT_EQ(proc->WorkBitmap(), view->GetIEBitmap());
    (void)progress;
    (void)undoNotices;
}

} // namespace
} // namespace orbipix
