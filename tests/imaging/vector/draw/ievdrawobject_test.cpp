#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawobject.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

constexpr TIEVRect kReset{2000000000, 2000000000, -2000000000, -2000000000};

TIEVObjectRecord Object(TIEVObjectKind kind, int x1, int y1, int x2, int y2) {
    TIEVObjectRecord r;
    r.Kind = kind;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return r;
}

// Draws one pass onto a picture of the given colour; zoom 1 unless said.
QImage Draw(TIEVObjectRecord& r, bool mask, QRgb background = qRgb(255, 255, 255),
            double zoom = 1.0, int w = 120, int h = 90, bool* drawn = nullptr) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(background);
    TIEVObjectDrawer d;
    d.View.Zoom = zoom;
    const bool result = d.DrawObject(r, 0, img, false, true, nullptr, 1, mask, true);
    if (drawn)
        *drawn = result;
    return img;
}

QRgb At(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}

int Count(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += At(img, x, y) == (c & 0xFFFFFF) ? 1 : 0;
    return n;
}

TEST(VectorDrawObject, FrameRefusesTinyZoomHiddenAndCulledObjects) {
    TIEVObjectRecord r = Object(ovkBOX, 10, 10, 30, 30);
    r.BrushStyle = bsSolid;
    bool drawn = false;
    Draw(r, false, qRgb(255, 255, 255), 0.0085, 120, 90, &drawn);
    EXPECT_FALSE(drawn);
    Draw(r, false, qRgb(255, 255, 255), 0.01, 120, 90, &drawn);
    EXPECT_TRUE(drawn);

    r.Flags &= uint8_t(~ievfVisible);
    const QImage hidden = Draw(r, false, qRgb(255, 255, 255), 1.0, 120, 90, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(r.LabelRect, kReset);
    EXPECT_EQ(Count(hidden, qRgb(255, 255, 255)), 120 * 90);

    // Culled by the visible area, unless the balloon's tail tip reaches into it.
    TIEVObjectStore store;
    TIEVObjectRecord b = Object(ovkBOX, 200, 10, 240, 40);
    b.BrushStyle = bsSolid;
    b.GroupId = kIEVBalloonGroupId;
    b.TailSide = 3;
    b.TailX = -150; // tip at x = 50, inside the visible part
    b.TailY = 20;
    b.SecondTail = 0;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    TIEVObjectDrawer d;
    d.View.VisibleArea = QRect(0, 0, 120, 90);
    d.View.Store = &store;
    EXPECT_TRUE(d.DrawObject(b, 0, img, true, true, nullptr, 1, false, true));
    b.TailX = 10; // tip inside the box: nothing reaches the visible part
    EXPECT_FALSE(d.DrawObject(b, 0, img, true, true, nullptr, 1, false, true));
    EXPECT_EQ(b.LabelRect, kReset);
    d.View.SuppressPainting = true;
    EXPECT_FALSE(d.DrawObject(r, 0, img, false, true, nullptr, 1, false, true));
}

TEST(VectorDrawObject, PenWidthAndPixelOffsetByZoom) {
    TIEVObjectDrawer d;
    EXPECT_EQ(d.ZoomedPenWidth(1, 0.25), 1);
    EXPECT_EQ(d.ZoomedPenWidth(3, 1.5), 5);
    EXPECT_EQ(d.ZoomedPenWidth(2, 1.0), 2);
    d.View.ZoomObjectsWidth = false;
    EXPECT_EQ(d.ZoomedPenWidth(3, 1.5), 3);

    struct Case {
        int zoom100;
        TIEVObjectKind kind;
        int pen, offset;
    } cases[] = {{200, ovkLINE, 2, 1},    {200, ovkELLIPSE, 2, 1}, {400, ovkLINE, 3, 2},
                 {400, ovkLINE, 2, 0},    {400, ovkBOX, 1, 2},     {400, ovkELLIPSE, 1, 1},
                 {400, ovkELLIPSE, 4, 3}, {400, ovkELLIPSE, 0, 1}, {300, ovkLINE, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TIEVObjectDrawer::OddWidthOffset(c.zoom100, c.kind, c.pen), c.offset)
            << c.zoom100 << " " << int(c.kind) << " " << c.pen;

    // The drawn bounds and pen width are reported back.
    TIEVObjectRecord r = Object(ovkBOX, 10, 12, 30, 40);
    r.PenWidth = 3;
    Draw(r, true, qRgb(0, 0, 0), 2.0);
    EXPECT_EQ(r.DrawValue, 6);
    EXPECT_LE(r.LabelRect.Left, 20);
    EXPECT_GE(r.LabelRect.Right, 60);
    EXPECT_LE(r.LabelRect.Top, 24);
    EXPECT_GE(r.LabelRect.Bottom, 80);
}

TEST(VectorDrawObject, BoxesPlainRoundedAndClear) {
    // A clear box draws its frame only in the mask pass; its colour comes from the buffer.
    TIEVObjectRecord clear = Object(ovkBOX, 10, 10, 60, 50);
    clear.PenWidth = 3;
    clear.PenColor = 0x0000FF;
    EXPECT_EQ(Count(Draw(clear, false), qRgb(255, 255, 255)), 120 * 90);
    const QImage mask = Draw(clear, true, qRgb(0, 0, 0));
    EXPECT_EQ(At(mask, 10, 30), 0xFF0000u);
    EXPECT_EQ(At(mask, 35, 30), 0u);

    // "Round" rounds the corners; another letter case does not.
    TIEVObjectRecord box = Object(ovkBOX, 10, 10, 80, 70);
    box.BrushStyle = bsSolid;
    box.BrushColor = 0x00FF00;
    box.PenWidth = 0;
    box.StyleText = "Round";
    EXPECT_EQ(At(Draw(box, false), 11, 11), 0xFFFFFFu);
    EXPECT_EQ(At(Draw(box, false), 45, 40), 0x00FF00u);
    box.StyleText = "round";
    EXPECT_EQ(At(Draw(box, false), 11, 11), 0x00FF00u);

    // A highlighter box keeps pen width 1 after it is drawn.
    TIEVObjectRecord hl = Object(ovkBOX, 10, 10, 40, 30);
    hl.Highlight = 1;
    hl.PenWidth = 5;
    Draw(hl, false);
    EXPECT_EQ(hl.PenWidth, 1);
}

TEST(VectorDrawObject, HighlighterTintsLikeAMarker) {
    TIEVObjectRecord hl = Object(ovkBOX, 20, 20, 60, 50);
    hl.Highlight = 1;
    hl.HighlightMode = 5;
    hl.BrushColor = 0x00FFFF; // yellow
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.fillRect(40, 0, 80, 90, Qt::black);
    }
    TIEVObjectDrawer d;
    d.DrawObject(hl, 0, img, false, true, nullptr, 1, false, true);
    EXPECT_EQ(At(img, 30, 30), 0xFFFF00u); // yellow over white
    EXPECT_EQ(At(img, 50, 30), 0u);        // black stays black
    // At zoom 1 the tint reaches 2 pixels left and up and 1 right and down beyond the box.
    EXPECT_EQ(At(img, 18, 18), 0xFFFF00u);
    EXPECT_EQ(At(img, 17, 30), 0xFFFFFFu);
    EXPECT_EQ(At(img, 30, 17), 0xFFFFFFu);
    EXPECT_EQ(At(img, 30, 51), 0xFFFF00u);
    EXPECT_EQ(At(img, 30, 52), 0xFFFFFFu);

    // Larger at a DPI scale of 2: 3 pixels left and up, 2 right and down.
    QImage dpi(120, 90, QImage::Format_RGB32);
    dpi.fill(Qt::white);
    d.View.ObjectDpiScale = 2.0;
    d.DrawObject(hl, 0, dpi, false, true, nullptr, 1, false, true);
    EXPECT_EQ(At(dpi, 17, 30), 0xFFFF00u);
    EXPECT_EQ(At(dpi, 16, 30), 0xFFFFFFu);
    EXPECT_EQ(At(dpi, 30, 52), 0xFFFF00u);
    EXPECT_EQ(At(dpi, 30, 53), 0xFFFFFFu);

    // A degenerate highlighter draws nothing.
    TIEVObjectRecord flat = Object(ovkBOX, 20, 20, 20, 50);
    flat.Highlight = 1;
    flat.BrushColor = 0x00FFFF;
    EXPECT_EQ(Count(Draw(flat, false), qRgb(255, 255, 255)), 120 * 90);
}

TEST(VectorDrawObject, NotchedHighlighterCoversTheLinesOfAPassage) {
    TIEVObjectRecord hl = Object(ovkBOX, 0, 0, 99, 59);
    hl.Highlight = 1;
    hl.HighlightMode = 0;
    hl.Freehand = 1;
    hl.BrushColor = 0xFFFFFF;
    hl.TailX = 5000;
    hl.TailY = 3000;
    hl.Tail2X = 6000;
    hl.Tail2Y = 7000;
    const QImage both = Draw(hl, true, qRgb(0, 0, 0));
    EXPECT_EQ(At(both, 20, 10), 0u);        // top-left notch
    EXPECT_EQ(At(both, 70, 10), 0xFFFFFFu); // first line after the start
    EXPECT_EQ(At(both, 10, 30), 0xFFFFFFu); // the middle lines
    EXPECT_EQ(At(both, 40, 50), 0xFFFFFFu); // last line before the end
    EXPECT_EQ(At(both, 80, 50), 0u);        // bottom-right notch
    hl.Tail2X = hl.Tail2Y = 10000;
    const QImage topLeft = Draw(hl, true, qRgb(0, 0, 0));
    EXPECT_EQ(At(topLeft, 20, 10), 0u);
    EXPECT_EQ(At(topLeft, 80, 50), 0xFFFFFFu);
    // Hostile fractions are brought into range, the second row kept below the first.
    hl.TailX = -40;
    hl.TailY = 99999;
    hl.Tail2Y = 5;
    Draw(hl, true, qRgb(0, 0, 0));
    EXPECT_EQ(hl.TailX, 0);
    EXPECT_EQ(hl.TailY, 10000);
    EXPECT_EQ(hl.Tail2Y, 10000);
}

TEST(VectorDrawObject, BalloonTailsLeaveTheBoxOnlyWhenTheTipIsOutside) {
    TIEVObjectRecord b = Object(ovkBOX, 20, 10, 80, 40);
    b.BrushStyle = bsSolid;
    b.BrushColor = 0xFF0000; // blue
    b.PenWidth = 0;
    b.GroupId = kIEVBalloonGroupId;
    b.TailSide = 2; // bottom
    b.TailBaseStart = 20;
    b.TailBaseEnd = 40;
    b.TailX = 10;
    b.TailY = 70; // tip at (30, 80)
    b.SecondTail = 0;
    const QImage img = Draw(b, false);
    EXPECT_EQ(At(img, 34, 60), 0x0000FFu);
    EXPECT_GE(b.LabelRect.Bottom, 80);
    b.TailY = 20; // inside the box
    EXPECT_EQ(At(Draw(b, false), 34, 60), 0xFFFFFFu);
}

TEST(VectorDrawObject, EllipsesAndTheirClearPen) {
    TIEVObjectRecord e = Object(ovkELLIPSE, 4, 4, 30, 24);
    e.BrushStyle = bsSolid;
    e.BrushColor = 0x00FF00;
    e.PenStyle = psClear;
    // A clear pen at zoom 2.7 becomes a 2-pixel border in the fill colour: all drawn pixels
    // are green (or blends of green and white at the edge).
    const QImage img = Draw(e, false, qRgb(255, 255, 255), 2.7, 100, 80);
    EXPECT_EQ(At(img, 46, 37), 0x00FF00u);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(qGreen(img.pixel(x, y)), 255) << x << "," << y;
    EXPECT_EQ(e.DrawValue, 3); // the record's pen width 1 at zoom 2.7
}

TEST(VectorDrawObject, LineModesDispatchByClampedMode) {
    auto draw = [](int mode) {
        TIEVObjectRecord r = Object(ovkLINE, 10, 45, 110, 45);
        r.PenWidth = 4;
        r.PenColor = 0xFFFFFF;
        r.LineMode = mode;
        return Draw(r, true, qRgb(0, 0, 0));
    };
    EXPECT_EQ(draw(-5), draw(1));
    EXPECT_NE(draw(-5), draw(0));
    EXPECT_EQ(draw(15), draw(10));
    EXPECT_NE(draw(7), draw(8));
    // A bracket of an unknown type draws nothing.
    TIEVObjectRecord br = Object(ovkLINE, 10, 45, 110, 45);
    br.LineMode = 200;
    br.HighlightMode = 8;
    EXPECT_EQ(Count(Draw(br, true, qRgb(0, 0, 0)), 0), 120 * 90);
}

TIEVObjectRecord Stroke(std::vector<QPoint> pts, int x2, int y2) {
    TIEVObjectRecord r = Object(ovkPOLYLINE, 10, 10, x2, y2);
    r.Points = std::move(pts);
    r.PenColor = 0xFFFFFF;
    return r;
}

TEST(VectorDrawObject, PolylineStrokes) {
    // Two points: a disc at the second (the press position is not drawn).
    TIEVObjectRecord two = Stroke({{0, 0}, {40, 30}}, 50, 40);
    two.PenWidth = 6;
    const QImage dot = Draw(two, true, qRgb(0, 0, 0));
    EXPECT_EQ(At(dot, 50, 40), 0xFFFFFFu);
    EXPECT_EQ(At(dot, 10, 10), 0u);
    EXPECT_LT(120 * 90 - Count(dot, 0), 80);

    // Coincident points draw nothing but still widen the bounds by the rectangle.
    TIEVObjectRecord same = Stroke({{5, 5}, {5, 5}, {5, 5}}, 50, 40);
    EXPECT_EQ(Count(Draw(same, true, qRgb(0, 0, 0)), 0), 120 * 90);
    EXPECT_EQ(same.LabelRect, (TIEVRect{10, 10, 50, 40}));

    // View points are stored at quality 1.
    TIEVObjectRecord line = Stroke({{0, 0}, {10, 10}, {21, 3}, {41, 31}}, 51, 41);
    QImage big(200, 200, QImage::Format_RGB32);
    TIEVObjectDrawer d;
    d.DrawObject(line, 0, big, false, true, nullptr, 2, true, true);
    ASSERT_EQ(line.DrawPoints.size(), 4u);
    EXPECT_EQ(line.DrawPoints[3], QPoint(51, 41));
    EXPECT_EQ(line.DrawPoints[2], QPoint(31, 13));

    // Option byte F clears the dash option of an open stroke.
    line.OptionFlagF = 1;
    line.PenOption = 3;
    Draw(line, true, qRgb(0, 0, 0));
    EXPECT_EQ(line.PenOption, 0);
}

TEST(VectorDrawObject, MarkerStrokeAndsAWiderBand) {
    TIEVObjectRecord m = Stroke({{0, 0}, {0, 0}, {40, 0}, {80, 0}}, 90, 10);
    m.Y2 = 10 + 0;
    m.Points = {{0, 5}, {0, 5}, {40, 5}, {80, 5}};
    m.Y1 = m.Y2 = 40;
    m.Highlight = 1;
    m.PenWidth = 6;
    m.PenColor = 0x00FFFF;
    const QImage img = Draw(m, false);
    int rows = 0;
    for (int y = 0; y < img.height(); ++y)
        rows += At(img, 50, y) == 0xFFFF00u ? 1 : 0;
    EXPECT_EQ(rows, 14); // pen 6 plus 8
}

TEST(VectorDrawObject, ShortArrowStrokesLoseTheirArrows) {
    // Width 2 needs 19 pixels from the first point before arrows are drawn.
    auto cover = [](int length) {
        TIEVObjectRecord r =
            Stroke({{0, 0}, {0, 0}, {length / 2, 0}, {length, 0}}, 10 + length, 10);
        r.Y1 = r.Y2 = 40;
        r.PenWidth = 2;
        r.EndShape = 2;
        return 120 * 90 - Count(Draw(r, true, qRgb(0, 0, 0)), 0);
    };
    const int plain18 = [] {
        TIEVObjectRecord r = Stroke({{0, 0}, {0, 0}, {9, 0}, {18, 0}}, 28, 10);
        r.Y1 = r.Y2 = 40;
        r.PenWidth = 2;
        r.PenColor = 0xFFFFFF;
        return 120 * 90 - Count(Draw(r, true, qRgb(0, 0, 0)), 0);
    }();
    EXPECT_EQ(cover(18), plain18);
    EXPECT_GT(cover(30), 30 * 2 + 40); // the arrow head adds coverage
}

TEST(VectorDrawObject, PicturePlaceholderIsAFilledRectangle) {
    TIEVObjectRecord r = Object(ovkBITMAP, 10, 10, 50, 40);
    r.BrushStyle = bsSolid;
    r.BrushColor = 0x00FF00;
    r.PenColor = 0x0000FF;
    const QImage img = Draw(r, false);
    EXPECT_EQ(At(img, 30, 25), 0x00FF00u); // the cross is painted over
    EXPECT_EQ(At(img, 10, 25), 0xFF0000u); // the frame in the pen colour
    EXPECT_EQ(r.DrawValue2, 0);
}

TEST(VectorDrawObject, MagnifierShowsTheEnlargedPicture) {
    // A picture with a red left half and a blue right half; the lens looks at the boundary.
    QImage bg(200, 100, QImage::Format_RGB32);
    bg.fill(Qt::red);
    {
        QPainter p(&bg);
        p.fillRect(100, 0, 100, 100, Qt::blue);
    }
    TIEVObjectRecord lens = Object(ovkELLIPSE, 20, 20, 80, 80);
    lens.Magnifier = 1;
    lens.BrushColor = 0xFFFFFF;
    lens.PenWidth = 1;
    lens.TailX = 100;
    lens.TailY = 50;
    lens.TailPercent = 100;
    lens.MagnifierZoom = 3;
    QImage img = bg.copy();
    TIEVObjectDrawer d;
    d.View.Background = &bg;
    d.DrawObject(lens, 0, img, false, true, nullptr, 1, false, true);
    // Left of the lens centre red, right of it blue: the boundary sits at the centre.
    EXPECT_EQ(qRed(img.pixel(40, 50)), 255);
    EXPECT_LT(qBlue(img.pixel(40, 50)), 40);
    EXPECT_EQ(qBlue(img.pixel(62, 50)), 255);
    EXPECT_LT(qRed(img.pixel(62, 50)), 40);
    // A white lens's band is off-white, so that it shows on white.
    EXPECT_GT(Count(img, qRgb(252, 252, 252)), 20);
    // The mask pass covers the lens and the pointer towards the point.
    QImage mask(200, 100, QImage::Format_RGB32);
    mask.fill(Qt::black);
    TIEVObjectRecord grey = lens;
    grey.BrushColor = 0x808080;
    d.DrawObject(grey, 0, mask, false, true, nullptr, 1, true, true);
    EXPECT_EQ(At(mask, 50, 50), 0x808080u);
    EXPECT_EQ(At(mask, 95, 50), 0x808080u); // the pointer
    EXPECT_EQ(At(mask, 150, 20), 0u);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Coordinates come from files: a shape far larger than the picture draws only what shows,
// without buffers or loops of its own size.
TEST(VectorDrawObject, HugeShapesFromAFileDrawOnlyTheirVisiblePart) {
    QImage bg(120, 90, QImage::Format_RGB32);
    bg.fill(Qt::red);
    TIEVObjectDrawer d;
    d.View.Background = &bg;
    struct Case {
        TIEVObjectKind kind;
        uint8_t magnifier, highlight;
    } cases[] = {{ovkELLIPSE, 1, 0}, {ovkBOX, 0, 1}, {ovkELLIPSE, 0, 0}, {ovkBITMAP, 0, 0}};
    for (const Case& c : cases) {
        for (bool mask : {false, true}) {
            TIEVObjectRecord r = Object(c.kind, -2000000000, -2000000000, 2000000000, 2000000000);
            r.Magnifier = c.magnifier;
            r.Highlight = c.highlight;
            r.BrushStyle = bsSolid;
            r.BrushColor = 0x00FFFF;
            r.PenWidth = 3;
            r.TailX = 60;
            r.TailY = 45;
            QImage img(120, 90, QImage::Format_RGB32);
            img.fill(Qt::white);
            d.View.Zoom = 16;
            EXPECT_TRUE(d.DrawObject(r, 0, img, false, true, nullptr, 2, mask, true));
        }
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(VectorDrawObject, MagnifierSourceAreaAndPointerReach) {
    TIEVObjectRecord lens = Object(ovkELLIPSE, 0, 0, 100, 60);
    lens.TailX = 300;
    lens.TailY = 200;
    lens.MagnifierZoom = 2; // 2.5 times
    EXPECT_EQ(TIEVObjectDrawer::MagnifierSourceRect(lens, 100, 60, 1.0),
              QRectF(300 - 21, 200 - 13, 42, 26));
    lens.MagnifierZoom = 7; // any other code: twice
    EXPECT_EQ(TIEVObjectDrawer::MagnifierSourceRect(lens, 100, 60, 1.0).size(), QSizeF(52, 32));

    // The pointer reaches reach percent of the way to the point; 150 counts as 100, and 0
    // leaves the tip at the centre, so there is no pointer.
    auto pointerPixels = [](double reach) {
        TIEVObjectRecord r = Object(ovkELLIPSE, 10, 30, 50, 60);
        r.Magnifier = 1;
        r.BrushColor = 0xFFFFFF;
        r.TailX = 110;
        r.TailY = 45;
        r.TailPercent = reach;
        const QImage mask = Draw(r, true, qRgb(0, 0, 0));
        int n = 0;
        for (int x = 55; x < 120; ++x)
            n += At(mask, x, 45) != 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(pointerPixels(0), 0);
    EXPECT_GT(pointerPixels(100), 50);
    EXPECT_EQ(pointerPixels(150), pointerPixels(100));
    EXPECT_LT(pointerPixels(50), pointerPixels(100));
}

TEST(VectorDrawObject, EllipseBalloonTailsAndArcs) {
    TIEVObjectRecord e = Object(ovkELLIPSE, 20, 10, 60, 40);
    e.BrushStyle = bsSolid;
    e.BrushColor = 0xFFFFFF;
    e.PenWidth = 0;
    e.GroupId = kIEVBalloonGroupId;
    e.TailX = 60;
    e.TailY = 70; // tip at (80, 80)
    e.SecondTail = 0;
    EXPECT_NE(At(Draw(e, true, qRgb(0, 0, 0)), 70, 63), 0u);
    // Two image pixels wide: no tail, even with the tip outside.
    e.X2 = 22;
    EXPECT_EQ(At(Draw(e, true, qRgb(0, 0, 0)), 70, 63), 0u);

    // An arc runs counter-clockwise on the screen from its start angle (0: right) to its end
    // angle (a quarter turn: the bottom, y growing downwards): three quarters of the ellipse,
    // all but the lower right.
    TIEVObjectRecord arc = Object(ovkARC, 20, 20, 80, 80);
    arc.PenColor = 0xFFFFFF;
    arc.PenWidth = 3;
    arc.ArcStart = 0;
    arc.ArcEnd = std::numbers::pi / 2;
    const QImage img = Draw(arc, true, qRgb(0, 0, 0));
    int quadrant[2][2] = {{0, 0}, {0, 0}};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, y) != 0 && std::abs(x - 50) > 2 && std::abs(y - 50) > 2)
                ++quadrant[y > 50][x > 50];
    EXPECT_GT(quadrant[0][0], 40);
    EXPECT_GT(quadrant[0][1], 40);
    EXPECT_GT(quadrant[1][0], 40);
    EXPECT_EQ(quadrant[1][1], 0);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(VectorDrawObject, PicturesStretchIntoTheirRectangle) {
    // A picture with a red left half and a green right half.
    TIEBitmap pic;
    ASSERT_TRUE(pic.Allocate(8, 4, ie24RGB));
    for (int y = 0; y < 4; ++y) {
        auto* px = reinterpret_cast<TRGB*>(pic.Scanline(y));
        for (int x = 0; x < 8; ++x)
            px[x] = x < 4 ? TRGB{0, 0, 255} : TRGB{0, 255, 0};
    }
    TIEVObjectStore store;
    TIEVObjectRecord r = Object(ovkBITMAP, 10, 10, 89, 49);
    store.SetObjectBitmapFrom(r, &pic);
    ASSERT_GE(r.BitmapIndex, 0);
    TIEVObjectDrawer d;
    d.View.Store = &store;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    EXPECT_TRUE(d.DrawObject(r, 0, img, false, true, nullptr, 1, false, true));
    EXPECT_EQ(At(img, 20, 30), 0xFF0000u);
    EXPECT_EQ(At(img, 80, 30), 0x00FF00u);
    EXPECT_EQ(At(img, 95, 30), 0xFFFFFFu);
    EXPECT_EQ(r.DrawValue2, 0);
    // Dragging draws unfiltered and marks the picture for a redraw.
    d.View.FastDrawing = 1;
    d.DrawObject(r, 0, img, false, true, nullptr, 1, false, true);
    EXPECT_EQ(r.DrawValue2, kIEVFastDrawMark);
    store.SetObjectBitmapFrom(r, nullptr);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// The layer's coverage buffer may be an 8-bit grey picture.
TEST(VectorDrawObject, CoverageIntoAGreyPicture) {
    TIEVObjectRecord hl = Object(ovkBOX, 10, 10, 40, 30);
    hl.Highlight = 1;
    hl.HighlightMode = 5;
    hl.BrushColor = 0xC8C8C8;
    TIEVObjectRecord e = Object(ovkELLIPSE, 50, 10, 90, 50);
    e.BrushStyle = bsSolid;
    e.BrushColor = 0x808080;
    QImage grey(120, 90, QImage::Format_Grayscale8);
    grey.fill(0);
    TIEVObjectDrawer d;
    EXPECT_TRUE(d.DrawObject(hl, 0, grey, false, true, nullptr, 1, true, true));
    EXPECT_TRUE(d.DrawObject(e, 1, grey, false, true, nullptr, 1, true, true));
    EXPECT_EQ(qGray(grey.pixel(25, 20)), 0xC8);
    EXPECT_EQ(qGray(grey.pixel(70, 30)), 0x80);
    EXPECT_EQ(qGray(grey.pixel(100, 80)), 0);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Ink (anything darker than the white background) inside the rectangle.
bool InkIn(const QImage& img, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                return true;
    return false;
}

// The text kinds and the measures are drawn by the object drawing, at their own place only.
TEST(VectorDrawObject, TextsAndMeasuresAreDrawnWhereTheyStand) {
    TLogFontA lf;
    lf.SetFaceName("DejaVu Sans");
    lf.lfHeight = -14;
    struct Case {
        TIEVObjectKind kind;
        QRect where;
    };
    const Case cases[] = {{ovkTEXT, QRect(10, 10, 80, 25)},
                          {ovkMEMO, QRect(10, 40, 80, 40)},
                          {ovkRULER, QRect(10, 30, 60, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        TIEVObjectRecord r =
            Object(c.kind, c.where.left(), c.where.top(), c.where.left() + c.where.width(),
                   c.where.top() + c.where.height());
        r.Text = QStringLiteral("Hello");
        r.LogFont = lf;
        r.PenColor = 0;
        r.PenStyle = psClear;
        r.BrushStyle = bsClear;
        r.RulerType = 0;
        const QImage img = Draw(r, false, qRgb(255, 255, 255), 1.0, 120, 90);
        EXPECT_TRUE(InkIn(img, c.where.adjusted(-1, -2, 1, 2)));
        // Nothing in the strip right of it.
        EXPECT_FALSE(InkIn(img, QRect(105, 0, 15, 90)));
    }
    TIEVObjectRecord angle = Object(ovkANGLE, 0, 0, 0, 0);
    angle.AnglePoints = {QPoint(100, 20), QPoint(20, 20), QPoint(20, 80)};
    angle.PenColor = 0;
    const QImage img = Draw(angle, false);
    EXPECT_TRUE(InkIn(img, QRect(50, 19, 20, 3))); // first leg
    EXPECT_TRUE(InkIn(img, QRect(19, 50, 3, 20))); // second leg
    EXPECT_FALSE(InkIn(img, QRect(105, 60, 15, 30)));
}

} // namespace
} // namespace orbipix
