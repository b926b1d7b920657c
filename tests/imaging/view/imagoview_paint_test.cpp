/*
 * Paints TImagoView into a QImage and compares pixels or the counters in Stats with what the
 * settings call for. The tests cover the choice of resampling filter, reuse of the back buffer,
 * background styles, alpha blending, locking, the display cache and scrolling; two at the end
 * check taking over pictures and resolution. Frame returns the painted picture, PixelOf reads a
 * pixel of it or of a bitmap, and PositionColour gives the colour SetImage stored at a position.
 * Counters are read before an action and compared after it, because creating the view and setting
 * its image may already have painted.
 */
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "imaging/processing/resample.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;
using test::PixelOf;
using test::SetImage;
using test::ShownView;

constexpr TColor kBack = 0x00204080; // red 0x80, green 0x40, blue 0x20

// ChooseFilter keeps the chosen filter when shrinking and uses none at 100 %. When enlarging it
// keeps rfBicubic, rfIEBestBic and rfMitchell, but replaces the Lanczos filters, rfIEWic and
// rfBilinear by rfFastLinear. The flag that turns filtering off acts only above 100 %: with it
// rfBicubic gives rfNone at 150 and stays at 50.
TEST(ImagoViewPaint, TheFilterFollowsTheZoom) {
    struct {
        double zoom;
        TResampleFilter filter;
        bool noFilterZoomingIn;
        TResampleFilter expected;
    } cases[] = {
        {100, rfLanczos3, false, rfNone},       {50, rfLanczos3, false, rfLanczos3},
        {150, rfLanczos3, false, rfFastLinear}, {150, rfBicubic, false, rfBicubic},
        {150, rfIEBestBic, false, rfIEBestBic}, {150, rfIEWic, false, rfFastLinear},
        {150, rfBilinear, false, rfFastLinear}, {150, rfMitchell, false, rfMitchell},
        {150, rfBicubic, true, rfNone},         {50, rfBicubic, true, rfBicubic},
        {400, rfLanczos1, false, rfFastLinear}, {25, rfNone, false, rfNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << int(c.filter));
        auto view = ShownView(100, 100);
        SetImage(*view, 300, 300);
        view->SetZoomFilter(c.filter);
        view->SetNoZoomFileterWhenZoomIn(c.noFilterZoomingIn);
        view->SetZoom(c.zoom);
        EXPECT_EQ(view->ChooseFilter(*view->GetLayer(0)), c.expected);
    }
}

TEST(ImagoViewPaint, AFilteredViewShowsTheResampledVisiblePart) {
    auto view = ShownView(300, 200);
    SetImage(*view, 900, 700);
    view->SetZoomFilter(rfLanczos3);
    view->SetZoom(30);
    // At 30 % the picture is 270 x 210 in a view 200 high, so part of it is cut off below. The
    // expected picture is made the way the view has to make it: crop the visible source first,
    // then resample that part to the display size. Resampling the whole image and cropping
    // afterwards could give other pixels, and the comparison is exact.
    const QRect s = view->VisibleSourceRect();
    TIEBitmap part(s.width(), s.height(), ie24RGB),
        expected(view->DisplayWidth(), view->DisplayHeight(), ie24RGB);
    view->GetIEBitmap()->CopyRectTo(part, s.left(), s.top(), 0, 0, s.width(), s.height());
    ResampleWithFilter(&part, &expected, rfLanczos3);
    const QImage frame = Frame(*view);
    for (int32_t y = 0; y < expected.Height(); ++y)
        for (int32_t x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(PixelOf(frame, view->OffsetX() + x, view->OffsetY() + y),
                      PixelOf(expected, x, y));
}

TEST(ImagoViewPaint, ARepaintAtTheSameZoomCopiesTheBackBuffer) {
    auto view = ShownView(320, 240);
    SetImage(*view, 1200, 900);
    view->SetZoomFilter(rfLanczos3);
    view->SetZoom(50);
    Frame(*view);
    // A copy of the counters, as the view goes on changing its own.
    const TIEViewPaintStats before = view->Stats;
    view->viewport()->repaint();
    view->viewport()->repaint(QRect(10, 10, 50, 50));
    Frame(*view);
    EXPECT_EQ(view->Stats.BackBufferRebuilds, before.BackBufferRebuilds);
    EXPECT_EQ(view->Stats.FilteredRenders, before.FilteredRenders);
    // At 50 % the picture is 600 pixels wide in a view of 320, so the origin really can move. The
    // rebuild happens inside the setter, which is why the counter is read without another frame.
    view->SetViewX(view->ViewX() + 1);
    EXPECT_EQ(view->Stats.BackBufferRebuilds, before.BackBufferRebuilds + 1);
}

TEST(ImagoViewPaint, ChessboardSquaresStartWithTheBackground) {
    auto view = ShownView(40, 30);
    view->SetBackground(0);
    view->SetChessboardStyle(3, Qt::SolidPattern);
    view->SetBackgroundStyle(iebsChessboard);
    const QImage frame = Frame(*view);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x) {
            // Squares are 3 pixels wide, and an even sum of square column and row shows the
            // background. Pixel (2, 0) has sum 0 and is black, (3, 0) has 1 and is white, (3, 3)
            // has 2 and is black again.
            const uint8_t v = ((x / 3 + y / 3) & 1) == 0 ? 0 : 255;
            ASSERT_EQ(PixelOf(frame, x, y), (TRGB{v, v, v})) << x << "," << y;
        }
}

TEST(ImagoViewPaint, BackgroundStylesDrawAroundTheImage) {
    const TRGB back = ColorToRGBTriple(kBack);
    const TRGB white{255, 255, 255};
    // Each style brings its own check. The view is passed along with the frame because some checks
    // need to know where the image was placed.
    struct {
        TIEBackgroundStyle style;
        std::function<void(const QImage&, TImagoView&)> check;
    } cases[] = {
        {iebsSolid,
         [&](const QImage& f, TImagoView&) {
             EXPECT_EQ(PixelOf(f, 0, 0), back);
             EXPECT_EQ(PixelOf(f, 79, 59), back);
         }},
        {iebsGradient,
         [&](const QImage& f, TImagoView&) {
             // The gradient starts at the top with the background colour and ends in blue at the
             // bottom. The limits leave room for rounding and for the last step not quite reaching
             // the end colour.
             const TRGB top = PixelOf(f, 0, 0);
             EXPECT_NEAR(top.r, back.r, 3);
             EXPECT_NEAR(top.b, back.b, 3);
             const TRGB bottom = PixelOf(f, 0, 59);
             EXPECT_GT(bottom.b, 230);
             EXPECT_LT(bottom.r, 20);
         }},
        {iebsDiagonals,
         [&](const QImage& f, TImagoView&) {
             // TRGB lists blue first, so the inverted background is written as blue, green, red.
             // The corner pixel lies on a diagonal; the pixel five columns further lies between
             // two of them.
             EXPECT_EQ(PixelOf(f, 0, 0),
                       (TRGB{uint8_t(~back.b), uint8_t(~back.g), uint8_t(~back.r)}));
             EXPECT_EQ(PixelOf(f, 5, 0), back);
         }},
        {iebsHorizontal,
         [&](const QImage& f, TImagoView&) {
             // Counts lines and gaps down one column near the left edge, clear of the centred
             // image. Only their proportion is fixed, so the spacing may change as long as gaps
             // outnumber lines.
             int lines = 0, gaps = 0;
             for (int32_t y = 0; y < 20; ++y) {
                 lines += PixelOf(f, 2, y) == back;
                 gaps += PixelOf(f, 2, y) == white;
             }
             EXPECT_GT(lines, 0);
             EXPECT_GT(gaps, lines);
         }},
        {iebsCropShadow,
         [&](const QImage& f, TImagoView& v) {
             // The first column to the right of the image. The shadow darkens it, and 7 columns
             // further on the background is plain again.
             const int32_t right = v.OffsetX() + v.DisplayWidth();
             const int32_t middle = v.OffsetY() + v.DisplayHeight() / 2;
             EXPECT_LT(PixelOf(f, right, middle).r, back.r);
             EXPECT_EQ(PixelOf(f, right + 7, middle), back);
             EXPECT_EQ(PixelOf(f, 0, 0), back);
         }},
        {iebsCropped,
         [&](const QImage& f, TImagoView& v) {
             // Far from the image this style shows the button face colour and not the view's
             // background. Just left of the image something else has to be drawn.
             EXPECT_EQ(PixelOf(f, 0, 0), ColorToRGBTriple(IEColorToRGB(clBtnFace)));
             EXPECT_NE(PixelOf(f, v.OffsetX() - 1, v.OffsetY() + 3),
                       ColorToRGBTriple(IEColorToRGB(clBtnFace)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        auto view = ShownView(80, 60);
        view->SetBackground(kBack);
        SetImage(*view, 20, 20);
        view->SetBackgroundStyle(c.style);
        const QImage frame = Frame(*view);
        c.check(frame, *view);
        // The image itself is never drawn over.
        EXPECT_EQ(PixelOf(frame, view->OffsetX() + 3, view->OffsetY() + 4),
                  test::PositionColour(3, 4));
    }
}

// Only the margins around an opaque picture are filled: whatever the last picture left in the
// buffer, every pixel shows either the picture or the background.
TEST(ImagoViewPaint, EveryPixelOutsideThePictureShowsTheBackground) {
    const TRGB back = ColorToRGBTriple(kBack);
    // One view serves all the pictures in turn, so each is painted over the buffer of the one
    // before.
    auto view = ShownView(80, 60);
    view->SetBackground(kBack);
    const struct {
        int32_t width, height;
        double zoom;
    } pictures[] = {{80, 60, 100}, {20, 20, 100}, {70, 10, 100}, {10, 50, 100},
                    {40, 30, 300}, {5, 5, 100},   {33, 21, 150}, {1, 2, 100}};
    for (const auto& pic : pictures) {
        SCOPED_TRACE(testing::Message() << pic.width << "x" << pic.height << " at " << pic.zoom);
        SetImage(*view, pic.width, pic.height);
        view->SetZoom(pic.zoom);
        const QImage frame = Frame(*view);
        // The third-last size matters through its predecessor: 40 x 30 at 300 % is 120 x 90 and
        // fills the whole view, and the 5 x 5 picture after it must clear nearly all of that
        // again.
        const QRect image =
            QRect(view->OffsetX(), view->OffsetY(), view->DisplayWidth(), view->DisplayHeight());
        // Wrong pixels are counted and checked once, so a failure gives one message for a picture
        // and not one for each pixel.
        int wrong = 0;
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                wrong += !image.contains(x, y) && !(PixelOf(frame, x, y) == back);
        EXPECT_EQ(wrong, 0);
        // Only at 100 % does a client pixel match one image pixel. The 1 x 2 picture is left out
        // because it has no column 1.
        if (pic.zoom == 100 && pic.width > 2) {
            EXPECT_EQ(PixelOf(frame, view->OffsetX() + 1, view->OffsetY() + 1),
                      test::PositionColour(1, 1));
        }
    }
}

TEST(ImagoViewPaint, TheBackgroundEventIsSkippedUnderAnOpaqueImageAndCanReplaceTheStyle) {
    auto view = ShownView(50, 50);
    int fired = 0;
    bool handle = false;
    // Installed after the view is shown, so that paints of the still empty view are not counted.
    // Both locals are captured by reference, which lets the test turn on the handled branch later.
    view->OnDrawBackground = [&](void*, QPainter& canvas, QRect area, bool& handled) {
        ++fired;
        if (handle) {
            canvas.fillRect(area, Qt::green);
            handled = true;
        }
    };
    SetImage(*view, 200, 200);
    Frame(*view);
    EXPECT_EQ(fired, 0);
    // The 200 x 200 image covered the whole 50 x 50 view and left no background to draw. This one
    // leaves margins, so the event fires, and its green must win over the chessboard style.
    SetImage(*view, 20, 20);
    handle = true;
    view->SetBackgroundStyle(iebsChessboard);
    const QImage frame = Frame(*view);
    EXPECT_GT(fired, 0);
    EXPECT_EQ(PixelOf(frame, 0, 0), (TRGB{0, 255, 0}));
}

TEST(ImagoViewPaint, AnInvisibleOnlyLayerLeavesTheBackground) {
    auto view = ShownView(50, 50);
    view->SetBackground(kBack);
    SetImage(*view, 30, 30);
    view->GetLayer(0)->Visible = false;
    // Cleared by hand, because painting in the setup may have set it. It must be set again even
    // when no layer is visible.
    view->HasPainted = false;
    view->Update();
    const QImage frame = Frame(*view);
    EXPECT_TRUE(view->HasPainted);
    // The middle of the view lies within the hidden image, which would cover 10 to 39 if it were
    // shown.
    EXPECT_EQ(PixelOf(frame, 25, 25), ColorToRGBTriple(kBack));
}

TEST(ImagoViewPaint, WhileLockedAPaintCopiesNothingButStillReports) {
    auto view = ShownView(50, 50);
    SetImage(*view, 30, 30);
    Frame(*view);
    int painted = 0;
    view->OnPaint = [&](void*) { ++painted; };
    // Taken before the lock, so that it also shows that the background change did not rebuild the
    // buffer while locked.
    const int64_t rebuilds = view->Stats.BackBufferRebuilds;
    view->LockUpdate();
    view->SetBackground(0xFF);
    view->viewport()->repaint();
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(view->Stats.BackBufferRebuilds, rebuilds);
    // UnlockUpdate returns the number of locks still held. The second call has nothing to release
    // and must return 0 too, so the count does not go negative and a later LockUpdate still works.
    EXPECT_EQ(view->UnlockUpdate(), 0);
    EXPECT_EQ(view->UnlockUpdate(), 0);
    view->viewport()->repaint();
    // The background change made under the lock was not lost: it costs exactly one rebuild, and
    // the unlock and the repaint together do not rebuild twice.
    EXPECT_EQ(view->Stats.BackBufferRebuilds, rebuilds + 1);
    EXPECT_EQ(view->UnlockUpdateNoPaint(), 0);
}

// A zoom inside a locked update paints once, at the unlock, not the old picture again first.
TEST(ImagoViewPaint, AZoomWhileLockedPaintsOnlyAtTheUnlock) {
    auto view = ShownView(50, 50);
    SetImage(*view, 30, 30);
    Frame(*view);
    int painted = 0;
    view->OnPaint = [&](void*) { ++painted; };
    view->LockUpdate();
    view->SetZoom(200);
    EXPECT_EQ(painted, 0);
    view->UnlockUpdate();
    // The paint after the unlock may come through the event loop, so the test waits for it.
    // Without a lock SetZoom paints before it returns, and the count is already 2 right after the
    // call below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (painted) == (1); }, 5000));
    view->SetZoom(100);
    EXPECT_EQ(painted, 2);
}

TEST(ImagoViewPaint, TheAlphaChannelIsComposedOverTheBackground) {
    auto view = ShownView(10, 10);
    view->SetBackground(0x00FFFFFF);
    TIEBitmap& b = *view->GetIEBitmap();
    b.Allocate(10, 10, ie24RGB);
    b.Fill(0);
    b.GetAlphaChannel()->Fill(128);
    // Marks the channel as no longer fully opaque, after the fill has given it its values.
    b.GetAlphaChannel()->SetFull(false);
    view->Update();
    // Until the alpha channel is enabled it is ignored and the black pixels show as they are.
    // Enabled, black at alpha 128 over white leaves 255 - 128 = 127.
    EXPECT_EQ(PixelOf(Frame(*view), 4, 4), (TRGB{0, 0, 0}));
    view->SetEnableAlphaChannel(true);
    const TRGB blended = PixelOf(Frame(*view), 4, 4);
    EXPECT_NEAR(blended.r, 127, 1);
}

TEST(ImagoViewPaint, FlatteningBlendsByAlphaAndKeepsOpaquePixels) {
    struct {
        uint8_t colour, alpha, expected;
    } cases[] = {{0, 128, 127}, {0, 255, 0}, {0, 0, 255}, {200, 255, 200}, {100, 51, 224}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colour) << " alpha " << int(c.alpha));
        auto view = ShownView(10, 10);
        view->SetBackground(0x00FFFFFF);
        TIEBitmap& b = *view->GetIEBitmap();
        b.Allocate(4, 4, ie24RGB);
        b.Fill(double(RGBColor(c.colour, c.colour, c.colour)));
        b.GetAlphaChannel()->Fill(c.alpha);
        view->FlattenAlpha(true);
        EXPECT_FALSE(view->HasAlphaChannel());
        EXPECT_EQ(PixelOf(b, 2, 2), (TRGB{c.expected, c.expected, c.expected}));
    }
    auto view = ShownView(10, 10);
    TIEBitmap& b = *view->GetIEBitmap();
    b.Allocate(2, 2, ie24RGB);
    b.Fill(0);
    b.GetAlphaChannel()->Fill(0);
    // With false the channel is dropped without blending: a fully transparent black pixel stays
    // black and does not turn into the background.
    view->FlattenAlpha(false);
    EXPECT_FALSE(view->HasAlphaChannel());
    EXPECT_EQ(PixelOf(b, 1, 1), (TRGB{0, 0, 0}));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewPaint, TheDisplayCacheKeepsTheFilteredPictureAndAPrescaledOneStandsIn) {
    auto view = test::ShownView(300, 200);
    test::SetImage(*view, 1200, 800);
    view->UseBestFitCache = true;
    view->SetZoomFilter(rfLanczos3);
    view->SetZoom(20);
    test::Frame(*view);
    const int64_t renders = view->Stats.FilteredRenders;
    // Forces the back buffer to be built again. The filtered picture comes from the cache, so the
    // count of filtered renders must not rise.
    view->RepaintBuffer();
    test::Frame(*view);
    EXPECT_EQ(view->Stats.FilteredRenders, renders); // the cache was copied
    // While the delayed zoom counts down a pre-scaled picture is asked for instead.
    view->SetDelayZoomFilter(true);
    // Sized for the display at 20 %, while the zoom set below is 19. One flat colour keeps the
    // check independent of how the view fits the picture to the new size.
    TIEBitmap prescaled(view->DisplayWidth(), view->DisplayHeight(), ie24RGB);
    prescaled.Fill(double(RGBColor(1, 2, 3)));
    int asked = 0;
    view->OnGetBestFitBmp = [&](void*, TIEBitmap*& bmp) {
        ++asked;
        bmp = &prescaled;
    };
    view->CancelDelayedZoom(false);
    view->SetZoom(19);
    const QImage frame = test::Frame(*view);
    EXPECT_GT(asked, 0);
    // RGBColor takes red first and TRGB lists blue first, so colour (1, 2, 3) is read back as {3,
    // 2, 1}.
    EXPECT_EQ(test::PixelOf(frame, view->OffsetX() + 5, view->OffsetY() + 5), (TRGB{3, 2, 1}));
}

TEST(ImagoViewPaint, TheVersionTextSitsInTheBottomRightCorner) {
    auto view = test::ShownView(300, 100);
    view->SetBackground(0);
    view->SetDrawVersion(true);
    const QImage frame = test::Frame(*view);
    // The background is black, so a white pixel in the very last column and row can only come from
    // the version text's box.
    EXPECT_EQ(test::PixelOf(frame, 299, 99), (TRGB{255, 255, 255}));
    EXPECT_EQ(test::PixelOf(frame, 0, 0), (TRGB{0, 0, 0}));
    // An exact string: it has to be changed here whenever the version changes.
    EXPECT_EQ(TImagoView::GetImagoVersion(), QStringLiteral("2.2.0"));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewPaint, AScrollMovesTheUnfilteredPictureAndDrawsOnlyTheEdges) {
    auto view = test::ShownView(384, 216);
    test::SetImage(*view, 1200, 800);
    view->Fit();
    // Fitting 1200 x 800 into 384 x 216 is limited by the height and gives about 27 %. Enlarged by
    // a quarter the picture is about 405 x 270, larger than the view both ways, so small scrolls
    // are possible in either direction.
    view->SetZoom(view->Zoom() * 1.25);
    view->SetViewX(20);
    // Read after the first scroll to 20, so that only the single steps and the vertical one that
    // follow are counted.
    const int64_t before = view->Stats.ScrollReuses;
    view->SetViewX(21);
    EXPECT_EQ(view->Stats.ScrollReuses, before + 1);
    view->SetViewX(20);
    EXPECT_EQ(view->Stats.ScrollReuses, before + 2);
    view->SetViewY(3);
    EXPECT_EQ(view->ViewY(), 3);
    EXPECT_EQ(view->Stats.ScrollReuses, before + 3);
    const QImage frame = test::Frame(*view);
    for (int32_t y = 0; y < view->DisplayHeight(); ++y)
        for (int32_t x = 0; x < view->DisplayWidth(); ++x) {
            // Each client pixel must equal the source pixel it maps to. That finds both a shifted
            // part that landed one pixel off and an edge strip that was drawn with a different
            // mapping.
            const int32_t cx = view->OffsetX() + x, cy = view->OffsetY() + y;
            ASSERT_EQ(test::PixelOf(frame, cx, cy),
                      test::PixelOf(*view->GetIEBitmap(), view->ScreenToBitmapX(cx),
                                    view->ScreenToBitmapY(cy)));
        }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewPaint, AtWholeZoomFactorsTheBufferCanTakeWholePixels) {
    auto view = test::ShownView(100, 100);
    view->SetCenter(false);
    test::SetImage(*view, 200, 200);
    view->AlignBufferToZoom = true;
    view->SetZoom(300);
    test::Frame(*view);
    const int32_t w = view->GetViewWidth(), h = view->GetViewHeight();
    // At 300 % the buffer is rounded up to a multiple of 3, so that it ends on a whole image
    // pixel: a width of 100 becomes 102. At 250 % there is no whole factor, and the buffer keeps
    // the view's size.
    EXPECT_EQ(view->BackBuffer().size(), QSize((w + 2) / 3 * 3, (h + 2) / 3 * 3));
    view->SetZoom(250);
    test::Frame(*view);
    EXPECT_EQ(view->BackBuffer().size(), QSize(w, h));
}

TEST(ImagoViewObject, PicturesAreTakenInOneOrTwentyFourBits) {
    // One-bit pictures stay at one bit. Grey, 32 bit and blue-first 24 bit pictures are all stored
    // as ie24RGB. Each Assign has to report one image change, not one for each step of the
    // conversion.
    struct {
        QImage::Format format;
        TIEPixelFormat expected;
    } cases[] = {{QImage::Format_Mono, ie1g},
                 {QImage::Format_Grayscale8, ie24RGB},
                 {QImage::Format_RGB32, ie24RGB},
                 {QImage::Format_BGR888, ie24RGB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        auto view = test::ShownView(30, 30);
        QImage picture(7, 5, c.format);
        picture.fill(0);
        int changes = 0;
        view->OnImageChange = [&](void*) { ++changes; };
        view->Assign(picture);
        EXPECT_EQ(view->GetIEBitmap()->PixelFormat(), c.expected);
        EXPECT_EQ(view->ImageWidth(), 7);
        EXPECT_EQ(changes, 1);
    }
}

TEST(ImagoViewObject, ZeroDpiIsIgnoredAndAnotherViewCanBeCopied) {
    auto view = test::ShownView(30, 30);
    view->SetDpi(150, 300);
    // A resolution of zero is ignored, so the values set just before must survive both calls.
    view->SetDpiX(0);
    view->SetDpiY(0);
    EXPECT_EQ(view->DpiX(), 150);
    EXPECT_EQ(view->DpiY(), 300);
    auto other = test::ShownView(30, 30);
    test::SetImage(*other, 9, 4);
    other->SetBackground(0x00123456);
    view->Assign(other.get());
    EXPECT_EQ(view->ImageWidth(), 9);
    EXPECT_EQ(view->Background(), TColor(0x00123456));
    // The last pixel of the 9 x 4 picture, which shows that the copy reaches the final column and
    // row.
    EXPECT_EQ(test::PixelOf(*view->GetIEBitmap(), 8, 3), test::PositionColour(8, 3));
    view->ClearImage();
    EXPECT_TRUE(view->IsEmpty());
}

} // namespace
} // namespace orbipix
