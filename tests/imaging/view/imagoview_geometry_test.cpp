/*
 * Checks where a view places, scales and scrolls its image, and which image pixel each client
 * pixel shows. A separate model of one axis recomputes the layout from the zoom, the image size,
 * the view size and the origin, and a sweep over sizes, borders and zooms compares it with the
 * view's getters, scroll limits and painted frames. The other tests pin single rules with fixed
 * numbers, such as centring, fitting, clamping, scroll bar steps and zooming about a point.
 */
#include <cmath>
#include <limits>

#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;
using test::PixelOf;
using test::SetImage;
using test::ShownView;

// Ties go to the even number under the default rounding mode: 1999 rows at 150 % are 2998.5 and
// give 2998, where std::round would give 2999.
int32_t Round(double v) {
    return int32_t(std::nearbyint(v));
}
int32_t Trunc(double v) {
    return int32_t(std::trunc(v));
}

// The layout of one axis worked out afresh from the zoom, by searching instead of tables.
struct Axis {
    // In percent, so 100 is full size.
    double zoom;
    // The image size counts image pixels; the view size and the origin count zoomed pixels.
    int32_t image, view, origin;
    bool center = true;

    double f() const { return zoom / 100; }
    double g() const { return 100 / zoom; }
    int32_t last() const { return std::max(image - 1, 0); }
    // The image column under zoomed coordinate k: above 100 % the one it falls in, else the
    // first column that lands on k.
    int32_t ZoomedToImage(int32_t k) const {
        // At 150 %, k = 4 gives 2.67 and so column 2.
        if (zoom > 100)
            return std::min(Trunc(k * g()), last());
        // Starts two columns below the estimate, so that a rounding error cannot skip the first
        // match. At 25 %, k = 1 starts at column 2 and stops at 4, the first column whose zoomed
        // position is 1.
        int32_t j = std::max(0, int32_t(std::floor(k * g())) - 2);
        while (Trunc(j * f()) < k)
            ++j;
        // A coordinate past the end of the picture gives the last column.
        return std::min(j, last());
    }
    // The first zoomed coordinate of column s.
    int32_t ImageToZoomed(int32_t s) const {
        if (zoom <= 100)
            return Trunc(s * f());
        // The same search the other way. At 150 %, column 1 gives 2, because coordinates 0 and 1
        // both fall in column 0.
        int32_t k = std::max(0, int32_t(std::floor(s * f())) - 2);
        while (Trunc(k * g()) < s)
            ++k;
        return k;
    }
    int32_t Zoomed() const { return Round(image * f()); }
    int32_t Extent() const { return std::min(Zoomed(), view); }
    int32_t Offset() const { return center && Extent() < view ? (view - Extent()) / 2 : 0; }
    // Moves the origin back to the start of the column it falls in. At 400 %, origin 6 lies in
    // column 1 and becomes 4.
    int32_t Snapped() const { return ImageToZoomed(ZoomedToImage(origin)); }
    void Source(int32_t& s, int32_t& size, int32_t& display) const {
        // Uses the rounded zoomed size instead of g(), so that the whole zoomed picture spans the
        // whole image: 37 columns at 25 % make 9 pixels of 4.11 columns each. Zoomed() must not be
        // 0.
        const double e = double(image) / Zoomed();
        s = Round(Snapped() * e);
        size = Round(e * Extent());
        // Start and size are rounded separately and together may overrun the image by one.
        if (s + size > image)
            --size;
        display = Extent();
        // Enlarged, only whole columns are shown, and one more is taken if they leave a gap. With
        // 640 columns at 150 % in a view of 320, 213 columns cover 319 pixels, so 214 are used and
        // cover 321.
        if (zoom > 100) {
            display = Trunc(size * f());
            if (display < Extent() && s + size + 1 <= image) {
                ++size;
                display = Trunc(size * f());
            }
        }
    }
    int32_t ScreenToBitmap(int32_t x) const {
        int32_t s, size, display;
        Source(s, size, display);
        const int32_t r = x - Offset();
        // Outside the picture the line is simply extended, so results may be negative or beyond
        // the last column.
        if (r < 0 || r >= display)
            return Trunc(r * g() + s);
        const auto entry = [&](int32_t i) { return ZoomedToImage(Snapped() + i); };
        // The first pixel names the first column under it, unlike the pixels after it.
        if (r == 0)
            return entry(0);
        // Reduced, a pixel names the last column it covers, which is one before the next pixel's
        // first. At 25 % from origin 0, pixel 1 gives 8 - 1 = 7.
        if (r < display - 1)
            return zoom < 100 ? entry(r + 1) - 1 : entry(r);
        // There is no next pixel to look at here, so the last column is named outright when the
        // whole image is shown.
        return size == image ? last() : entry(r);
    }
};

struct Case {
    int32_t iw, ih, cw, ch;
    TBorderStyle border;
    double zoom; // 0: Fit
};

// Checks the view in its present state, so call it again after each move. A failed ASSERT leaves
// only this function, and the caller goes on with its next position.
void CheckLayout(TImagoView& view, const Case& c) {
    const int32_t vw = view.GetViewWidth(), vh = view.GetViewHeight();
    const Axis ax{view.Zoom(), c.iw, vw, view.ViewX()}, ay{view.Zoom(), c.ih, vh, view.ViewY()};
    EXPECT_EQ(view.OffsetX(), ax.Offset());
    EXPECT_EQ(view.OffsetY(), ay.Offset());
    int32_t sx, sw, dw, sy, sh, dh;
    ax.Source(sx, sw, dw);
    ay.Source(sy, sh, dh);
    EXPECT_EQ(view.VisibleSourceRect(), QRect(sx, sy, sw, sh));
    EXPECT_EQ(view.DisplayWidth(), dw);
    EXPECT_EQ(view.DisplayHeight(), dh);
    // Three pixels beyond either side also exercise the conversion outside the picture.
    for (int32_t x = -3; x < vw + 3; ++x)
        ASSERT_EQ(view.ScreenToBitmapX(x), ax.ScreenToBitmap(x)) << "x " << x;
    for (int32_t y = -3; y < vh + 3; ++y)
        ASSERT_EQ(view.ScreenToBitmapY(y), ay.ScreenToBitmap(y)) << "y " << y;

    // Scroll range: the zoomed size (one pixel more above 100 % when clearly larger) minus the
    // view, none when the whole control holds the image.
    const double f = view.Zoom() / 100;
    int32_t w = Round(c.iw * f), h = Round(f * c.ih);
    // One axis being clearly larger enlarges both. For 640 x 480 at 150 %, w becomes 641 * 1.5 =
    // 961.5, rounded to 962, and h becomes 722.
    if (view.Zoom() > 100 && (vw + 10 < w || vh + 10 < h)) {
        w = Round((c.iw + 1) * f);
        h = Round(f * (c.ih + 1));
    }
    int32_t maxX = w - vw, maxY = h - vh;
    // A range so short that the client pixel at its end still names column 0 counts as none.
    if (maxX < 0 || ax.ScreenToBitmap(maxX) == 0)
        maxX = 0;
    if (maxY < 0 || ay.ScreenToBitmap(maxY) == 0)
        maxY = 0;
    // The control's own size is tested as well, since visible scroll bars make the view smaller
    // than the control.
    if ((vw >= w && vh >= h) || (view.width() >= w && view.height() >= h))
        maxX = maxY = 0;
    // No valid limit is negative, so an output left unset would show up.
    int32_t gotX = -1, gotY = -1;
    view.GetViewLimits(gotX, gotY);
    EXPECT_EQ(gotX, maxX);
    EXPECT_EQ(gotY, maxY);
    EXPECT_EQ(view.horizontalScrollBar()->isVisible(), maxX >= 1);
    EXPECT_EQ(view.verticalScrollBar()->isVisible(), maxY >= 1);

    // Every pixel of the frame is the image pixel the conversions name, the rest background.
    const QImage frame = Frame(view);
    ASSERT_EQ(frame.width(), vw);
    ASSERT_EQ(frame.height(), vh);
    const TRGB back = ColorToRGBTriple(view.Background());
    TIEBitmap& image = *view.GetIEBitmap();
    for (int32_t y = 0; y < vh; ++y)
        for (int32_t x = 0; x < vw; ++x) {
            // The conversions have been checked against the model above, so they may be used here
            // to find the expected pixel.
            const bool inside = x >= view.OffsetX() && x < view.OffsetX() + dw &&
                                y >= view.OffsetY() && y < view.OffsetY() + dh;
            const TRGB expected =
                inside ? PixelOf(image, view.ScreenToBitmapX(x), view.ScreenToBitmapY(y)) : back;
            ASSERT_EQ(PixelOf(frame, x, y), expected) << "pixel " << x << ", " << y;
        }
}

TEST(ImagoViewGeometry, OffsetsRangesConversionsAndPixelsFollowTheLayout) {
    // 72 cases. The 37 x 1500 image is narrow enough to fit across while it still scrolls down.
    std::vector<Case> cases;
    for (auto [iw, ih] : {std::pair{640, 480}, std::pair{3001, 1999}, std::pair{37, 1500}})
        for (auto [cw, ch] : {std::pair{320, 240}, std::pair{803, 597}})
            for (TBorderStyle border : {bsNone, bsSingle})
                for (double zoom : {0.0, 25.0, 75.0, 100.0, 150.0, 400.0})
                    cases.push_back({iw, ih, cw, ch, border, zoom});
    int64_t reuses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iw << "x" << c.ih << " in " << c.cw << "x" << c.ch
                                        << " border " << int(c.border) << " zoom " << c.zoom);
        auto view = ShownView(c.cw, c.ch, c.border);
        view->SetBackground(0x00336699);
        SetImage(*view, c.iw, c.ih);
        if (c.zoom == 0)
            view->Fit();
        else
            view->SetZoom(c.zoom);
        CheckLayout(*view, c);
        if (view->IsScrollable()) {
            const QPoint limit = view->GetViewLimitPoint();
            // If one axis has a limit of 0, these requests lie outside its range and count on the
            // view clamping them.
            view->SetViewXY(limit.x() / 2 + 1, limit.y() / 3 + 1);
            CheckLayout(*view, c);
            view->SetViewXY(limit.x(), limit.y());
            CheckLayout(*view, c);
            // A short move back from the far corner, which leaves nearly all of the previous frame
            // in sight.
            view->SetViewXY(limit.x() - 1, limit.y() - 2);
            CheckLayout(*view, c);
            reuses += view->Stats.ScrollReuses;
        }
    }
    // Some of those scrolls moved the picture instead of drawing it again; all were checked.
    EXPECT_GT(reuses, 0);
}

TEST(ImagoViewGeometry, ASmallImageIsCentredUnlessCentringIsOff) {
    auto view = ShownView(200, 200);
    SetImage(*view, 10, 10);
    // (200 - 10) / 2 = 95.
    EXPECT_EQ(view->OffsetX(), 95);
    EXPECT_EQ(view->OffsetY(), 95);
    EXPECT_FALSE(view->IsScrollable());
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    view->SetCenter(false);
    EXPECT_EQ(view->OffsetX(), 0);
    EXPECT_EQ(view->OffsetY(), 0);
    EXPECT_EQ(PixelOf(Frame(*view), 0, 0), test::PositionColour(0, 0));
}

TEST(ImagoViewGeometry, ANewViewShowsOnePixelOfBackground) {
    auto view = ShownView(60, 40);
    EXPECT_TRUE(view->IsEmpty());
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_FALSE(view->LegacyBitmap());
    const QImage frame = Frame(*view);
    // No background was set, so this is the default colour.
    const TRGB back = ColorToRGBTriple(clBtnFace);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            ASSERT_EQ(PixelOf(frame, x, y), back);
}

TEST(ImagoViewGeometry, SettingTheSameZoomDoesNothing) {
    auto view = ShownView(100, 100);
    SetImage(*view, 50, 50);
    // Connected after SetImage, so that only the zoom calls are counted.
    QSignalSpy spy(view.get(), &TImagoView::ViewChanged);
    view->SetZoom(100);
    // Zero, negative, NaN, huge and infinite values are refused: the zoom stays and no signal is
    // sent.
    view->SetZoom(0);
    view->SetZoom(-5);
    view->SetZoom(std::nan(""));
    view->SetZoom(1e300);
    view->SetZoom(std::numeric_limits<double>::infinity());
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_EQ(spy.count(), 0);
    view->SetZoom(200);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

TEST(ImagoViewGeometry, FitLeavesTheBorderMargins) {
    auto view = ShownView(500, 500, bsSingle);
    SetImage(*view, 1000, 1000);
    view->Fit();
    // 496 / 1000: the border costs 4 pixels of the 500. GetFitZoom ignores that margin, and the
    // crop shadow leaves 490.
    EXPECT_DOUBLE_EQ(view->Zoom(), 49.6);
    EXPECT_DOUBLE_EQ(view->GetFitZoom(), 50);
    view->SetBackgroundStyle(iebsCropShadow);
    EXPECT_DOUBLE_EQ(view->GetFitZoomForClient(), 49);
}

TEST(ImagoViewGeometry, AutomaticZoomShrinksStretchesOrFits) {
    // Shrinking leaves the small image at 100 %, stretching leaves the large one there, and
    // fitting changes both.
    struct {
        int32_t size;
        bool fit, stretch, shrink;
        double zoom;
    } cases[] = {
        {100, false, false, true, 100},  {1000, false, false, true, 50},
        {1000, false, true, false, 100}, {100, false, true, false, 500},
        {100, true, false, false, 500},  {1000, true, false, false, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.fit << c.stretch << c.shrink);
        auto view = ShownView(500, 500);
        // The flags are set before the image arrives, because the zoom is read straight after
        // SetImage.
        view->AutoFit = c.fit;
        view->AutoStretch = c.stretch;
        view->AutoShrink = c.shrink;
        SetImage(*view, c.size, c.size);
        EXPECT_DOUBLE_EQ(view->Zoom(), c.zoom);
    }
}

TEST(ImagoViewGeometry, TheOriginIsClampedToItsLimits) {
    auto view = ShownView(300, 200);
    SetImage(*view, 1000, 800);
    const QPoint limit = view->GetViewLimitPoint();
    ASSERT_GT(limit.x(), 0);
    view->SetViewX(-5);
    EXPECT_EQ(view->ViewX(), 0);
    view->SetViewX(limit.x() + 100);
    EXPECT_EQ(view->ViewX(), limit.x());
    view->SetViewY(limit.y() + 7);
    EXPECT_EQ(view->ViewY(), limit.y());
    // Zooming out lowers the origin to the new limits.
    view->SetZoom(20);
    EXPECT_LE(view->ViewX(), view->GetViewLimitPoint().x());
}

TEST(ImagoViewGeometry, BelowFullSizeAClientPixelNamesTheLastColumnUnderIt) {
    auto view = ShownView(300, 300);
    view->SetCenter(false);
    SetImage(*view, 1000, 1000);
    view->SetZoom(25);
    EXPECT_EQ(view->ScreenToBitmapX(0), 0);
    // At 25 %, client pixel 1 covers columns 4 to 7 and pixel 10 covers 40 to 43. Pixel 0 is the
    // exception and names its first column.
    EXPECT_EQ(view->ScreenToBitmapX(1), 7);
    EXPECT_EQ(view->ScreenToBitmapX(10), 43);
    view->SetCenter(true);
    // The 250 pixel picture starts at 25, so the pixel before it converts to -4 until it is
    // clamped.
    EXPECT_LT(view->ScreenToBitmapX(view->OffsetX() - 1), 0);
    EXPECT_EQ(view->ScreenToBitmapClampedX(view->OffsetX() - 1), 0);
    EXPECT_EQ(view->ScreenToBitmapClampedX(view->OffsetX() + view->DisplayWidth() - 1), 999);
}

TEST(ImagoViewGeometry, BitmapToScreenFindsTheFirstClientPixelOfAColumn) {
    for (double zoom : {25.0, 75.0, 100.0, 150.0, 400.0}) {
        SCOPED_TRACE(zoom);
        auto view = ShownView(400, 300);
        SetImage(*view, 900, 700);
        view->SetZoom(zoom);
        view->SetViewXY(37, 21);
        const QRect source = view->VisibleSourceRect();
        // Leaves out the columns at the edges, which may be only partly visible.
        for (int32_t x = source.left() + 1; x < source.right() - 1; ++x) {
            const int32_t client = view->BitmapToScreenX(x);
            // Rounding may put a column outside the picture or on its last pixel, which follows a
            // rule of its own.
            if (client < view->OffsetX() || client >= view->OffsetX() + view->DisplayWidth() - 1)
                continue;
            // At whole factors the column is what that pixel shows. Otherwise the Round of
            // the formula and the table of first pixels, counted from the column at the origin,
            // may land a pixel early.
            const bool whole = zoom == 100 || zoom == 400;
            // The tolerance is 5 columns at 25 %, 2 at 75 % and 1 at 150 %.
            ASSERT_LE(std::abs(view->ScreenToBitmapX(client) - x),
                      whole ? 0 : Trunc(100 / zoom) + 1)
                << x;
        }
    }
}

TEST(ImagoViewGeometry, ScrollBarActionsMoveTheOrigin) {
    auto view = ShownView(400, 300);
    SetImage(*view, 2000, 1500);
    QScrollBar* bar = view->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->ViewX(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view->ViewX(), 1 + view->GetViewWidth());
    // The line step counts image pixels: 5 of them at 200 % move the origin by 10.
    view->HScrollBarParams.LineStep = 5;
    view->SetZoom(200);
    const int32_t before = view->ViewX();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->ViewX(), before + 10);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(view->ViewX(), view->GetViewLimitPoint().x());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(view->ViewX(), 0);
    // The horizontal bar goes although the picture is still wider than the view.
    view->SetScrollBars(ssVertical);
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewGeometry, ZoomingAtAPointKeepsThatImagePixelUnderIt) {
    for (double zoom : {50.0, 150.0, 400.0}) {
        SCOPED_TRACE(zoom);
        auto view = test::ShownView(400, 300);
        test::SetImage(*view, 2000, 1500);
        // At 50 % the origin must become about (300 + 123) / 2 - 123 = 88, well inside the limits,
        // so clamping does not disturb the comparison.
        view->SetViewXY(300, 200);
        const int32_t x = 123, y = 77;
        const int32_t ix = view->ScreenToBitmapX(x), iy = view->ScreenToBitmapY(y);
        view->ZoomAt(x, y, zoom, false);
        EXPECT_EQ(view->Zoom(), zoom);
        // At 50 % one client pixel covers two columns, so being off by two is allowed; otherwise
        // by one.
        EXPECT_LE(std::abs(view->ScreenToBitmapX(x) - ix), std::max(1, int(100 / zoom)));
        EXPECT_LE(std::abs(view->ScreenToBitmapY(y) - iy), std::max(1, int(100 / zoom)));
    }
    // Centred: the view centre stays on the same share of the image.
    auto view = test::ShownView(400, 300);
    test::SetImage(*view, 2000, 1500);
    view->SetViewXY(800, 600);
    const int32_t centre = view->GetViewWidth() / 2;
    const int32_t column = view->ScreenToBitmapX(centre);
    // With the last argument true, the point 0, 0 is not the anchor.
    view->ZoomAt(0, 0, 200, true);
    EXPECT_NEAR(view->ScreenToBitmapX(centre), column, 1);
}

TEST(ImagoViewGeometry, CenterScrollUsesImagePixelsAndTheControlSize) {
    auto view = test::ShownView(400, 300);
    test::SetImage(*view, 2000, 1500);
    view->CenterScroll();
    // (2000 - 400) / 2, with the full control width and not the view width left beside the scroll
    // bar; likewise (1500 - 300) / 2 below.
    EXPECT_EQ(view->ViewX(), 800);
    EXPECT_EQ(view->ViewY(), 600);
}

} // namespace
} // namespace orbipix
