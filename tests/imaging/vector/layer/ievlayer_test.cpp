/*
 * Tests the layer painter by swapping its per-object drawing for a plain rectangle fill, so that
 * results depend on placement, caching and blending and not on real shapes. Fixture joins a store,
 * a painter and a view: objects go into the store, the view is set up, and Paint sends both
 * through DrawObjectLayer onto a fresh white image. Object ids and cached renderings last from one
 * paint to the next, and a call counter tells a fresh drawing from a blended one. Tests that need
 * the painter's arguments wrap the callback, note them and forward the call.
 */
#include <algorithm>
#include <tuple>
#include <vector>

#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/ievectstore.h"
#include "imaging/vector/layer/ievlayer.h"

namespace orbipix {
namespace {

// The per-object drawing of these tests: the object's rectangle filled in its pen colour, at
// the layer position the painter gives (so supersampling and scrolling are the painter's).
struct Fixture {
    TIEVObjectStore store;
    TIEVLayerPainter painter;
    TIEVLayerView view;
    int calls = 0;
    Fixture() {
        // The lambda captures this, so a Fixture must stay where it was built: a copy's painter
        // would still count calls in the original.
        painter.DrawObject = [this](TIEVObjectRecord& r, int32_t, QImage& target,
                                    const TIEVLayerView& view, bool inView, QPoint origin,
                                    int32_t f, bool, bool) {
            ++calls;
            const int64_t l = TIEVLayerPainter::ToLayerX(view, std::min(r.X1, r.X2), inView, f);
            const int64_t t = TIEVLayerPainter::ToLayerY(view, std::min(r.Y1, r.Y2), inView, f);
            // X2 and Y2 are inclusive, so the far edge is taken one image pixel further and 1 is
            // subtracted after the conversion. When the layer is enlarged, the whole last pixel is
            // covered and not just its first column.
            const int64_t rt =
                TIEVLayerPainter::ToLayerX(view, std::max(r.X1, r.X2) + 1, inView, f);
            const int64_t b = TIEVLayerPainter::ToLayerY(view, std::max(r.Y1, r.Y2) + 1, inView, f);
            // Limits a coordinate to one pixel outside the target on either side. The cast to int
            // then cannot overflow, and the visible part is unchanged: with a width of 100,
            // 2000000000 becomes 100. A box wholly off one side collapses onto -1 or size and
            // paints nothing.
            const auto in = [](int64_t v, int size) {
                return int(std::clamp<int64_t>(v, -1, size));
            };
            QPainter p(&target);
            // A QRect made from two points includes both corners, hence rt - 1 and b - 1. The
            // colour keeps red in its low byte, so 0x0000FF fills red and 0x00FF00 green.
            p.fillRect(QRect(QPoint(in(l - origin.x(), target.width()),
                                    in(t - origin.y(), target.height())),
                             QPoint(in(rt - 1 - origin.x(), target.width()),
                                    in(b - 1 - origin.y(), target.height()))),
                       QColor(int(r.PenColor & 0xFF), int((r.PenColor >> 8) & 0xFF),
                              int((r.PenColor >> 16) & 0xFF)));
            // Reports the covered rectangle in layer coordinates, inclusive, without subtracting
            // the origin and without the clamping used for the fill.
            r.LabelRect = {int32_t(l), int32_t(t), int32_t(rt - 1), int32_t(b - 1)};
            return true;
        };
    }
    // Starts from the store's defaults, so a test sets just the fields it is about, and returns
    // the handle that Record takes. Changes made through Record before the first paint are part of
    // what is rendered.
    int32_t Add(TIEVObjectKind kind, int x1, int y1, int x2, int y2, TColor pen = 0x0000FF) {
        TIEVObjectRecord r = store.Defaults();
        r.Kind = kind;
        r.X1 = x1;
        r.Y1 = y1;
        r.X2 = x2;
        r.Y2 = y2;
        r.PenColor = pen;
        return store.AddObjectFromRecord(r);
    }
    // Each paint gets a new white image, so equal pixels in two paints come from the cached
    // rendering or a new drawing, never from what an earlier paint left behind.
    QImage Paint() {
        QImage target(100, 80, QImage::Format_RGB32);
        target.fill(Qt::white);
        painter.DrawObjectLayer(store, target, view);
        return target;
    }
};

QImage Blank() {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

TEST(VectorLayer, EmptyLayerLeavesTheTargetAlone) {
    Fixture fx;
    EXPECT_EQ(fx.Paint(), Blank());
    EXPECT_EQ(fx.calls, 0);
}

TEST(VectorLayer, ObjectsGetIdsAtTheirFirstPaint) {
    Fixture fx;
    const int32_t box = fx.Add(ovkBOX, 10, 10, 20, 20);
    const int32_t lens = fx.Add(ovkELLIPSE, 30, 10, 40, 20);
    fx.store.Record(lens)->Magnifier = 1;
    // Read before the paint, because that is when ids are handed out. With n here, the box gets n,
    // the lens n + 1, and the counter ends at n + 3.
    const int32_t next = fx.store.NextObjectId;
    fx.Paint();
    EXPECT_EQ(fx.store.Record(box)->ObjectId, next);
    EXPECT_EQ(fx.store.Record(lens)->ObjectId, next + 1);
    EXPECT_EQ(fx.store.NextObjectId, next + 3); // the lens's marker takes the id after it
}

TEST(VectorLayer, SecondPaintBlendsTheCachedRenderingAndFollowsScrolling) {
    Fixture fx;
    fx.Add(ovkBOX, 10, 10, 20, 30);
    const QImage first = fx.Paint();
    EXPECT_EQ(first.pixel(15, 20), qRgb(255, 0, 0));
    // The box ends at column 20 inclusive, so 21 is the first column outside it.
    EXPECT_EQ(first.pixel(21, 20), qRgb(255, 255, 255));
    EXPECT_EQ(fx.calls, 1);
    EXPECT_EQ(fx.Paint(), first);
    EXPECT_EQ(fx.calls, 1); // blended, not drawn again
    EXPECT_EQ(fx.painter.DrawnCount(), 1);
    // The origin is added to image positions: the box at 10 .. 20 by 10 .. 30 moves to 5 .. 15 by
    // 13 .. 33. Below, (5, 13) is its new corner and (15, 12) lies one row above it.
    fx.view.BitmapOrigin = QPoint(-5, 3); // scrolled
    const QImage scrolled = fx.Paint();
    EXPECT_EQ(fx.calls, 1);
    EXPECT_EQ(scrolled.pixel(5, 13), qRgb(255, 0, 0));
    EXPECT_EQ(scrolled.pixel(15, 12), qRgb(255, 255, 255));
    // A stale rendering is drawn again.
    fx.store.InvalidateAllObjectCaches();
    // The new drawing must match the blended image pixel for pixel; the counter alone shows that
    // the cache was not used.
    EXPECT_EQ(fx.Paint(), scrolled);
    EXPECT_EQ(fx.calls, 2);
}

TEST(VectorLayer, WhatIsNeverKept) {
    struct Case {
        const char* name;
        bool antialias;
        // A plain function pointer is enough because the setup lambdas capture nothing.
        void (*setup)(TIEVObjectRecord&);
    } cases[] = {
        {"antialiased", true, [](TIEVObjectRecord&) {}},
        {"highlighter box", false, [](TIEVObjectRecord& r) { r.Highlight = 1; }},
        {"transparent text box", false,
         [](TIEVObjectRecord& r) {
             r.Kind = ovkMEMO;
             r.BrushStyle = bsClear;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.view.Antialias = c.antialias;
        c.setup(*fx.store.Record(fx.Add(ovkBOX, 10, 10, 20, 20)));
        fx.Paint();
        const int first = fx.calls;
        fx.Paint();
        // Compared with the first paint's count and not with a fixed number, since one paint may
        // call the drawing more than once for an object. A rendering taken from the cache would
        // leave the total below twice the first.
        EXPECT_EQ(fx.calls, 2 * first);
    }
}

// A target with a hard vertical edge at x = 50 and a highlighter box over it, drawn by a
// per-object drawing that paints only its coverage (the highlight itself is the effect).
QImage Highlighted(void (*setup)(TIEVObjectRecord&)) {
    Fixture fx;
    fx.painter.DrawObject = [](TIEVObjectRecord& r, int32_t, QImage& target, const TIEVLayerView&,
                               bool, QPoint origin, int32_t, bool mask, bool) {
        // Pixels are painted in the mask pass alone. In other passes the callback just reports its
        // rectangle, so any change in the target comes from the painter's own effect.
        if (mask) {
            QPainter p(&target);
            p.fillRect(QRect(QPoint(r.X1, r.Y1) - origin, QPoint(r.X2, r.Y2) - origin),
                       QColor(int(r.PenColor & 0xFF), 0, 0));
        }
        r.LabelRect = {r.X1, r.Y1, r.X2, r.Y2};
        return true;
    };
    const int32_t h = fx.Add(ovkBOX, 40, 10, 60, 30);
    fx.store.Record(h)->Highlight = 1;
    setup(*fx.store.Record(h));
    QImage target(100, 80, QImage::Format_RGB32);
    target.fill(Qt::white);
    // The temporary painter ends with this statement. It has to be gone before DrawObjectLayer
    // runs, as Qt allows one active painter on an image at a time.
    QPainter(&target).fillRect(0, 0, 50, 80, Qt::black);
    fx.painter.DrawObjectLayer(fx.store, target, fx.view);
    return target;
}

TEST(VectorLayer, HighlighterBlursOrPixelatesWhatLiesUnderIt) {
    const QImage blurred = Highlighted([](TIEVObjectRecord& r) {
        // These two fields give the blur, EndShape = 1 alone gives the blocks further down, and
        // with none of them set the pixels stay as they were.
        r.HighlightMode = 100;
        r.OutlineWidth = 1;
    });
    // Column 50 is the first white one beside the black half. A value well away from both 0 and
    // 255 shows that the two sides were mixed.
    const int g = qGray(blurred.pixel(50, 20));
    EXPECT_GT(g, 40);
    EXPECT_LT(g, 215);
    EXPECT_EQ(blurred.pixel(50, 40), qRgb(255, 255, 255)); // outside: as it was
    EXPECT_EQ(blurred.pixel(49, 40), qRgb(0, 0, 0));
    const QImage blocks = Highlighted([](TIEVObjectRecord& r) { r.EndShape = 1; });
    // Seven-pixel blocks from the box's corner: the one across the edge is a mean grey.
    EXPECT_EQ(blocks.pixel(47, 10), blocks.pixel(53, 16));
    // Blocks start at column 40, so the second spans 47 .. 53: three black columns and four white
    // ones, a mean of about 255 x 4 / 7 = 146.
    EXPECT_GT(qGray(blocks.pixel(47, 10)), 40);
    EXPECT_LT(qGray(blocks.pixel(47, 10)), 215);
    const QImage plain = Highlighted([](TIEVObjectRecord&) {});
    EXPECT_EQ(plain.pixel(49, 20), qRgb(0, 0, 0));
    EXPECT_EQ(plain.pixel(50, 20), qRgb(255, 255, 255));
}

TEST(VectorLayer, SupersampledRoundBoxIsDrawnAtTwiceTheSizeAndScaledDown) {
    Fixture fx;
    fx.view.Antialias = true;
    const int32_t h = fx.Add(ovkBOX, 10, 10, 20, 20);
    fx.store.Record(h)->StyleText = "Round";
    fx.store.Record(h)->PenWidth = 3;
    int factor = 0;
    // A copy of the fixture's drawing, taken before the member is replaced; calling the member
    // from inside the wrapper would recurse without end.
    const TIEVDrawObject inner = fx.painter.DrawObject;
    fx.painter.DrawObject = [&](TIEVObjectRecord& r, int32_t hobj, QImage& t,
                                const TIEVLayerView& view, bool v, QPoint o, int32_t f, bool m,
                                bool a) {
        factor = f;
        return inner(r, hobj, t, view, v, o, f, m, a);
    };
    const QImage image = fx.Paint();
    EXPECT_EQ(factor, 2);
    EXPECT_EQ(image.pixel(15, 15), qRgb(255, 0, 0));
    // Column 21 is skipped, as scaling down may soften the pixels right at the box's edge.
    EXPECT_EQ(image.pixel(22, 15), qRgb(255, 255, 255));
    // Without antialiasing the same record is drawn at its own size, so the factor does not depend
    // on the shape alone.
    EXPECT_EQ(TIEVLayerPainter::SupersamplingFactor(*fx.store.Record(h), false), 1);
}

TEST(VectorLayer, OpacityHiddenObjectsAndHugeCoordinates) {
    Fixture fx;
    const int32_t half = fx.Add(ovkBOX, 10, 10, 20, 20, 0x000000);
    fx.store.Record(half)->Opacity = 128;
    const int32_t hidden = fx.Add(ovkBOX, 30, 10, 40, 20);
    // Clears the visible bit and keeps the others; the cast is needed because ~ yields an int.
    fx.store.Record(hidden)->Flags &= uint8_t(~ievfVisible);
    // A box from a damaged file across the whole coordinate range: cut to the target.
    fx.Add(ovkBOX, -2000000000, 50, 2000000000, 60, 0x00FF00);
    // The wide box spans 4000000001 columns, more than 32 bits can hold, which is why the drawing
    // calculates in int64_t until it has clamped.
    const QImage image = fx.Paint();
    // Black at opacity 128 of 255 over white leaves 255 - 128 = 127.
    EXPECT_NEAR(qRed(image.pixel(15, 15)), 127, 2);
    EXPECT_EQ(image.pixel(35, 15), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(50, 55), qRgb(0, 255, 0));
    // One call each for the half-opaque and the wide box; the hidden one is never passed to the
    // drawing.
    EXPECT_EQ(fx.calls, 2);
    // Outside the image's displayed area an object is not drawn at all.
    Fixture away;
    away.view.ImageArea = QRect(0, 0, 50, 50);
    away.Add(ovkBOX, 60, 60, 70, 70);
    // Returning false tells the painter that nothing was drawn, and the target must then stay
    // white.
    away.painter.DrawObject = [](TIEVObjectRecord&, int32_t, QImage&, const TIEVLayerView&, bool,
                                 QPoint, int32_t, bool, bool) { return false; };
    EXPECT_EQ(away.Paint(), Blank());
}

TEST(VectorLayer, SupersampledBalloonGetsItsTextDrawnApart) {
    for (const int32_t edited : {-3, 0}) {
        SCOPED_TRACE(edited);
        Fixture fx;
        fx.view.Antialias = true;
        // The text of the object being edited is left out, so a handle equal to h gives one call
        // and any other gives two.
        fx.view.EditedHandle = edited;
        const int32_t h = fx.Add(ovkMEMO, 10, 10, 40, 30);
        TIEVObjectRecord& r = *fx.store.Record(h);
        r.BrushStyle = bsSolid;
        r.StyleText = "Round";
        r.BorderColor = 0x00FF00;
        std::vector<std::tuple<TIEVObjectKind, int32_t, uint8_t, TColor>> seen;
        const TIEVDrawObject inner = fx.painter.DrawObject;
        fx.painter.DrawObject = [&](TIEVObjectRecord& d, int32_t hobj, QImage& t,
                                    const TIEVLayerView& view, bool v, QPoint o, int32_t f, bool m,
                                    bool a) {
            // The values are copied during the call, because the record handed to the drawing
            // differs from the stored one: it arrives as a box although the store holds a text
            // box.
            seen.emplace_back(d.Kind, f, d.BrushStyle, d.PenColor);
            return inner(d, hobj, t, view, v, o, f, m, a);
        };
        fx.Paint();
        // Has to be an ASSERT: it leaves the test before seen[0] is read from an empty list.
        ASSERT_EQ(seen.size(), edited == h ? 1u : 2u);
        // The balloon: a box in the border colour, supersampled.
        EXPECT_EQ(seen[0], std::make_tuple(ovkBOX, 2, bsSolid, TColor(0x00FF00)));
        if (seen.size() > 1) { // the text: a transparent text box at factor 1
            EXPECT_EQ(seen[1], std::make_tuple(ovkMEMO, 1, bsClear, TColor(0x0000FF)));
        }
        EXPECT_EQ(r.Kind, ovkMEMO); // the record itself is left as it was
        EXPECT_EQ(r.BrushStyle, bsSolid);
    }
}

TEST(VectorLayer, SoftShadowFallsUnderTheObject) {
    Fixture fx;
    const int32_t h = fx.Add(ovkBOX, 20, 20, 40, 40, 0x0000FF);
    TIEVObjectRecord& r = *fx.store.Record(h);
    // The offset puts the shadow at 26 .. 46, so (44, 44) is four pixels beyond the object but
    // still inside the shadow, while column 16 is ten short of it.
    r.Shadow.Enabled = 1;
    r.Shadow.OffsetX = 6;
    r.Shadow.OffsetY = 6;
    r.Shadow.Radius = 2;
    r.Shadow.Intensity = 100; // black
    const QImage image = fx.Paint();
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 0, 0));     // the object keeps its colour
    EXPECT_LT(qGray(image.pixel(44, 44)), 128);          // its shadow, down and to the right
    EXPECT_EQ(image.pixel(16, 30), qRgb(255, 255, 255)); // none on the far side
    EXPECT_EQ(fx.Paint(), image);                        // and the same from the cache
}

TEST(VectorLayer, PreliminaryFiguresOfFramedPicturesAndMagnifiers) {
    TIEVObjectRecord pic;
    pic.Kind = ovkBITMAP;
    pic.X1 = 0;
    pic.Y1 = 0;
    pic.X2 = 99;
    pic.Y2 = 99;
    pic.ObjectId = 7;
    TIEVObjectRecord f = IEVFramedPictureFigure(pic, 100);
    EXPECT_EQ(f.Kind, ovkBOX);
    EXPECT_EQ(f.Highlight, 1);
    EXPECT_EQ(f.HighlightMode, 2);
    // The figure takes the id after its picture's, 7 + 1, which is why ids have to be reserved in
    // pairs for such objects.
    EXPECT_EQ(f.ObjectId, 8);
    EXPECT_EQ(f.BrushColor, 0x00FFFFu);
    // Centre (32, 28) at level 1, side 99 x 1.85.
    EXPECT_EQ((TIEVRect{f.X1, f.Y1, f.X2, f.Y2}),
              (TIEVRect{32 - 91, 28 - 91, 32 - 91 + 183, 28 - 91 + 183}));
    pic.Y2 = 199; // twice the picture's height: the centre rises to the floor 0.20
    f = IEVFramedPictureFigure(pic, 100);
    // 0.20 x 199 = 39.8, which rounds to 40.
    EXPECT_EQ(f.Y1 + (f.Y2 - f.Y1) / 2, 40);
    TIEVObjectRecord lens;
    lens.Kind = ovkELLIPSE;
    lens.X1 = 0;
    lens.X2 = 100;
    lens.Y1 = 0;
    lens.Y2 = 60;
    // The tail point is the centre of the magnified source area: 200 - 22 = 178 and 200 + 22 =
    // 222.
    lens.TailX = 200;
    lens.TailY = 50;
    f = IEVMagnifierSourceFigure(lens, 2.0);
    // (100 - 1) / 2 rounds to 50, less twice (5 + 1) / 2: 44 wide around the source centre.
    EXPECT_EQ(f.X1, 178);
    EXPECT_EQ(f.X2, 222);
    // The height follows the same way: (60 - 1) / 2 = 29.5 rounds to 30, less 6 leaves 24.
    EXPECT_EQ(f.Y2 - f.Y1, 30 - 6);
    // The layer draws the figure under the next id, then the lens itself.
    Fixture fx;
    const int32_t h = fx.Add(ovkELLIPSE, 10, 10, 40, 40);
    fx.store.Record(h)->Magnifier = 1;
    fx.store.Record(h)->OptionFlagC = 1;
    std::vector<std::pair<TIEVObjectKind, int32_t>> seen;
    const TIEVDrawObject inner = fx.painter.DrawObject;
    fx.painter.DrawObject = [&](TIEVObjectRecord& d, int32_t hobj, QImage& t,
                                const TIEVLayerView& view, bool v, QPoint o, int32_t f2, bool m,
                                bool a) {
        // Mask passes are not noted, so an object drawn with a separate coverage pass is still
        // listed once.
        if (!m)
            seen.emplace_back(d.Kind, d.ObjectId);
        return inner(d, hobj, t, view, v, o, f2, m, a);
    };
    fx.Paint();
    // Read after the paint, since the record has no id of its own before it.
    const int32_t id = fx.store.Record(h)->ObjectId;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(ovkBOX, id + 1));
    EXPECT_EQ(seen[1], std::make_pair(ovkELLIPSE, id));
    EXPECT_EQ(fx.store.Record(h)->Kind, ovkELLIPSE);
}

TEST(VectorLayer, ObjectsAreFadedOutsideTheImage) {
    Fixture fx;
    fx.view.ImageArea = QRect(0, 0, 50, 80);
    fx.view.FadeDivisor = 2;
    fx.Add(ovkBOX, 40, 10, 60, 20);
    for (int paint = 0; paint < 2; ++paint) { // rendered, then blended from the cache
        const QImage image = fx.Paint();
        EXPECT_EQ(image.pixel(45, 15), qRgb(255, 0, 0));
        // The image area ends at column 49, so 55 is outside. A divisor of 2 halves the red there
        // over white: green and blue rise to about 128 and red stays 255.
        EXPECT_NEAR(qGreen(image.pixel(55, 15)), 128, 2);
        EXPECT_EQ(qRed(image.pixel(55, 15)), 255);
    }
    // One drawing serves both paints, so the fading must also be applied when the cached rendering
    // is blended.
    EXPECT_EQ(fx.calls, 1);
}

TEST(VectorLayer, ZoomedInObjectsAreDrawnAtHundredPercentAndEnlarged) {
    Fixture fx;
    fx.view.ZoomFactor = 3.0;
    // Divided by the zoom of 3 the origin is (2, 1). Image row 10 therefore falls on row 11 of the
    // reduced buffer and on rows 33 .. 35 of the view.
    fx.view.BitmapOrigin = QPoint(6, 3);
    fx.Add(ovkBOX, 10, 10, 10, 10); // one image pixel
    int grips = 0;
    fx.painter.DrawGrips = [&grips](QImage&) { ++grips; };
    QImage back(120, 90, QImage::Format_RGB32);
    back.fill(Qt::white);
    fx.painter.DrawObjectsOnBackBuffer(fx.store, back, fx.view);
    // The grips callback runs once per call, also when the objects take the way through the
    // reduced buffer.
    EXPECT_EQ(grips, 1);
    EXPECT_EQ(fx.painter.DrawnCount(), 1);
    // Bitmap pixel 10 lies at 2 + 10 = 12 in the reduced buffer, 36 .. 38 in the view.
    for (int x = 35; x <= 39; ++x)
        for (int y = 32; y <= 36; ++y)
            EXPECT_EQ(back.pixel(x, y) == qRgb(255, 0, 0), x >= 36 && x <= 38 && y >= 33 && y <= 35)
                << x << "," << y;
    // Not zoomed in: straight onto the back buffer.
    fx.view.ZoomFactor = 1.0;
    fx.view.BitmapOrigin = QPoint();
    // Drops the rendering left by the zoomed pass, so that this pass draws the object anew.
    fx.store.InvalidateAllObjectCaches();
    back.fill(Qt::white);
    fx.painter.DrawObjectsOnBackBuffer(fx.store, back, fx.view);
    EXPECT_EQ(back.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(11, 10), qRgb(255, 255, 255));
}

} // namespace
} // namespace orbipix
