// The loupe: where it shows, its size, and its pixels against a magnification worked out here
// (nearest and linear) from the file's own pixels, on a picture whose every pixel differs from its
// neighbours and its mirror images; then how it follows, hides and gives way to the zoom click.
#include <algorithm>
#include <cmath>
#include <functional>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/loupe/loupe.h"
#include "viewer/loupe/loupegeometry.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

using Settings = std::function<void(TProgramSettings&)>;

// Neighbours, rows and columns all differ, and no turn or mirror maps the picture onto itself.
QRgb Texture(int x, int y) {
    return qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 53 + 17) & 255, ((x * 3) ^ (y * 7)) & 255);
}

QImage TexturePicture(int w, int h, bool alpha = false) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = Texture(x, y);
            // Stripes of clear, half and full cover.
            const int a = !alpha ? 255 : (x / 7) % 3 == 0 ? 0 : (x / 7) % 3 == 1 ? 128 : 255;
            image.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    return image;
}

// The picture enlarged to tw x th, sampled the plain way: nearest takes the pixel at
// floor(i x w / tw); linear interpolates between floor(p) and the next pixel, p = i x w / tw.
struct Magnified {
    const QImage& source;
    int tw, th;
    bool linear;
    QRgb At(int i, int j) const {
        const int w = source.width(), h = source.height();
        if (!linear)
            return source.pixel(std::min(int(double(w) / tw * i), w - 1),
                                std::min(int(double(h) / th * j), h - 1));
        const double px = i * double(w) / tw, py = j * double(h) / th;
        const int x0 = std::min(int(px), w - 1), y0 = std::min(int(py), h - 1);
        const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = px - x0, fy = py - y0;
        auto channel = [&](int (*ch)(QRgb)) {
            const double top = ch(source.pixel(x0, y0)) * (1 - fx) + ch(source.pixel(x1, y0)) * fx;
            const double bottom =
                ch(source.pixel(x0, y1)) * (1 - fx) + ch(source.pixel(x1, y1)) * fx;
            return int(std::lround(top * (1 - fy) + bottom * fy));
        };
        return qRgb(channel(qRed), channel(qGreen), channel(qBlue));
    }
};

int Diff(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

class Loupe : public test::ViewerFrameTest {
protected:
    void Open(const QString& name, const Settings& settings) {
        ASSERT_NO_FATAL_FAILURE(Start(Pic(name.toUtf8().constData()), settings));
    }
    TImagoView& View() { return *viewer_->Imago(); }
    QWidget* Port() { return View().viewport(); }
    TLoupe* Glass() { return viewer_->Loupe(); }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(Port()->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(Port(), &e);
    }
    void Press(QPoint at) { Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void Drag(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // The picture's pixel under a point of the viewport.
    QPoint PicturePoint(QPoint at) {
        return QPoint(View().ScreenToBitmapX(at.x()), View().ScreenToBitmapY(at.y()));
    }
    QImage Shown() { return Glass()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// A sized loupe centred on the pointer, at the factor's scale, with the settings' filter; its
// every pixel is the magnified picture, with the loupe's background where the picture ends.
TEST_F(Loupe, SizedLoupeShowsThePictureMagnifiedUnderThePointer) {
    const QImage picture = TexturePicture(160, 120);
    ASSERT_TRUE(picture.save(Pic("t.png")));
    struct Case {
        const char* name;
        int zoom;
        bool smooth;
        int size, side;
        QPoint offset; // from the picture's top-left corner on the screen; x -1: its right edge
        bool margin;   // the loupe reaches beyond the picture
    };
    const Case cases[] = {
        {"factor 2, nearest, inside", 20, false, 100, 100, {60, 50}, false},
        {"factor 3, linear, inside", 30, true, 150, 150, {90, 70}, false},
        {"factor 1.5, linear, at the top-left corner", 15, true, 100, 100, {3, 2}, true},
        {"factor 2.5, nearest, at the right edge", 25, false, 100, 100, {-1, 40}, true},
        {"a size not in the list is 500", 20, false, 123, 500, {60, 50}, true},
        {"a factor not in the list is 2", 17, true, 100, 100, {60, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(QStringLiteral("t.png"), [&](TProgramSettings& s) {
            s.SetMouseClick2Function(0);
            s.SetMagnifierZoom(c.zoom);
            s.SetMagnifierSize(c.size);
            s.SetMagnifierShape(0);
            s.SetMagnifierSmooth(c.smooth);
            s.SetMagnifierBKColor(0xFF0000); // blue-green-red: pure blue
        });
        const double factor = LoupeFactorFromSetting(c.zoom);
        ASSERT_LE(View().Zoom(), factor * 100);
        ASSERT_TRUE(viewer_->FitsView());
        const QPoint corner(View().BitmapToScreenX(0), View().BitmapToScreenY(0));
        const int right = View().BitmapToScreenX(picture.width()) - 1;
        const QPoint at =
            c.offset.x() < 0 ? QPoint(right, corner.y() + c.offset.y()) : corner + c.offset;
        Press(corner + QPoint(20, 20));
        Drag(at);
        ASSERT_TRUE(Glass()->isVisible());
        EXPECT_TRUE(viewer_->MagnifierShown);
        EXPECT_EQ(Glass()->size(), QSize(c.side, c.side));
        EXPECT_EQ(Glass()->pos() + QPoint(c.side / 2, c.side / 2), at);
        EXPECT_EQ(Glass()->Scale(), factor);

        const int tw = int(std::nearbyint(picture.width() * factor));
        const int th = int(std::nearbyint(picture.height() * factor));
        const Magnified mag{picture, tw, th, c.smooth};
        // The picture's point under the pointer is at the loupe's centre; the loupe steps one
        // magnified pixel per pixel.
        const QPoint b = PicturePoint(at);
        const int cx = int(std::nearbyint(b.x() * factor)),
                  cy = int(std::nearbyint(b.y() * factor));
        const int half = int(std::nearbyint(c.side / 2.0));
        // Where the picture starts inside the loupe, it starts at the first whole magnified
        // pixel.
        const int ox = int(std::ceil(b.x() - std::ceil(c.side / factor) * 0.5));
        const int oy = int(std::ceil(b.y() - std::ceil(c.side / factor) * 0.5));
        const int dx = ox < 0 ? int(std::ceil(-ox * factor)) : 0;
        const int dy = oy < 0 ? int(std::ceil(-oy * factor)) : 0;
        const int sx = std::max(cx - half, 0), sy = std::max(cy - half, 0);
        const QImage shown = Shown();
        ASSERT_EQ(shown.size(), QSize(c.side, c.side));
        int worst = 0, background = 0, wrongBackground = 0;
        for (int v = 0; v < c.side; ++v)
            for (int u = 0; u < c.side; ++u) {
                const int i = sx + u - dx, j = sy + v - dy;
                const QRgb got = shown.pixel(u, v);
                if (u < dx || v < dy || i >= tw || j >= th) {
                    ++background;
                    wrongBackground += got != qRgb(0, 0, 255);
                    continue;
                }
                worst = std::max(worst, Diff(got, mag.At(i, j)));
            }
        // Linear sums in fixed point and truncates twice; nearest is exact.
        EXPECT_LE(worst, c.smooth ? 2 : 0);
        EXPECT_EQ(wrongBackground, 0);
        EXPECT_EQ(background > 0, c.margin);
        Release(at);
        EXPECT_FALSE(Glass()->isVisible());
        EXPECT_FALSE(viewer_->MagnifierShown);
    }
}

// Over the whole view, a picture too large for a copy is shown 1:1 straight from its pixels, the
// pointer's place in the view holding the picture's point under it.
TEST_F(Loupe, WholeViewLoupeShowsLargePicturesOneToOne) {
    const QImage picture = TexturePicture(2400, 1800);
    ASSERT_TRUE(picture.save(Pic("big.png")));
    Open(QStringLiteral("big.png"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetMagnifierSize(0);
        s.SetMagnifierZoom(20);
    });
    // 4.3 MP fitted below two thirds: the scale of 1.5 drops to 1.
    ASSERT_LT(View().Zoom() * 1.5, 100);
    const QPoint at(Port()->width() / 2 + 13, Port()->height() / 2 - 7);
    Press(at);
    ASSERT_TRUE(Glass()->isVisible());
    EXPECT_EQ(Glass()->Scale(), 1);
    EXPECT_TRUE(Glass()->MagnifiedCopy().isNull());
    EXPECT_EQ(Glass()->geometry(), Port()->rect());
    const QImage shown = Shown();
    const QPoint b = PicturePoint(at);
    const int sx = b.x() - int(std::nearbyint(double(Port()->width()) * at.x() / Port()->width()));
    const int sy =
        b.y() - int(std::nearbyint(double(Port()->height()) * at.y() / Port()->height()));
    int wrong = 0;
    for (int v = 0; v < shown.height(); ++v)
        for (int u = 0; u < shown.width(); ++u)
            wrong += shown.pixel(u, v) != (picture.pixel(sx + u, sy + v) | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shown.pixel(at), picture.pixel(b) | 0xFF000000u);
    // Near the picture's corner the view stays covered with picture: no margin is left where
    // the pointer's place would put the picture's start.
    const QPoint corner(View().BitmapToScreenX(0) + 1, View().BitmapToScreenY(0) + 1);
    Drag(corner);
    EXPECT_EQ(Glass()->LastDestOffset(), QPoint(0, 0));
    const QPoint c = PicturePoint(corner);
    EXPECT_EQ(Shown().pixel(0, 0),
              picture.pixel(std::max(c.x() - corner.x(), 0), std::max(c.y() - corner.y(), 0)) |
                  0xFF000000u);
    Release(at);
}

// Transparent parts show blended on the view's background.
TEST_F(Loupe, TransparencyIsBlendedOnTheViewBackground) {
    const QImage picture = TexturePicture(120, 90, true);
    ASSERT_TRUE(picture.save(Pic("alpha.png")));
    Open(QStringLiteral("alpha.png"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetMagnifierSize(100);
        s.SetMagnifierZoom(20);
        s.SetMagnifierSmooth(false);
        s.SetNormalBKColor(0x204060); // red 0x60, green 0x40, blue 0x20
    });
    const QPoint corner(View().BitmapToScreenX(0), View().BitmapToScreenY(0));
    const QPoint at = corner + QPoint(40, 30);
    Press(at);
    ASSERT_TRUE(Glass()->isVisible());
    const QImage shown = Shown();
    const QPoint b = PicturePoint(at);
    const Magnified mag{picture, 240, 180, false};
    int worst = 0;
    for (int v = 0; v < 100; ++v)
        for (int u = 0; u < 100; ++u) {
            const QRgb p = mag.At(2 * b.x() - 50 + u, 2 * b.y() - 50 + v);
            const int a = qAlpha(p);
            auto blend = [&](int c, int back) { return (c * a + back * (255 - a)) / 255; };
            const QRgb want =
                qRgb(blend(qRed(p), 0x60), blend(qGreen(p), 0x40), blend(qBlue(p), 0x20));
            worst = std::max(worst, Diff(shown.pixel(u, v), want));
        }
    EXPECT_LE(worst, 1);
    Release(at);
}

// The loupe follows the pointer, hides beyond the picture and shows again on it; a step with the
// keys puts the next picture in it; with "Magnifier + Zoom" a quick click zooms about the press
// point and no loupe is seen, a longer press shows the loupe after the delay.
TEST_F(Loupe, FollowsHidesAndGivesWayToTheZoomClick) {
    ASSERT_TRUE(TexturePicture(160, 120).save(Pic("a.png")));
    QImage second = TexturePicture(160, 120);
    second.fill(Qt::red);
    ASSERT_TRUE(second.save(Pic("b.png")));
    Open(QStringLiteral("a.png"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetMagnifierSize(100);
    });
    const QPoint corner(View().BitmapToScreenX(0), View().BitmapToScreenY(0));
    Press(corner + QPoint(10, 10));
    for (const QPoint step : {QPoint(30, 20), QPoint(80, 60), QPoint(150, 100)}) {
        Drag(corner + step);
        EXPECT_EQ(Glass()->pos() + QPoint(50, 50), corner + step);
        EXPECT_TRUE(Glass()->isVisible());
    }
    Drag(corner + QPoint(-30, 40));
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_TRUE(viewer_->MagnifierShown);
    Drag(corner + QPoint(40, 40));
    EXPECT_TRUE(Glass()->isVisible());
    QTest::keyClick(&View(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("b.png"));
    EXPECT_EQ(Shown().pixel(50, 50), qRgb(255, 0, 0));
    // A move without the button ends it.
    Mouse(QEvent::MouseMove, corner + QPoint(41, 40), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_FALSE(viewer_->MagnifierShown);

    // A fitted 1 MP picture is magnified twice: "Magnifier + Zoom" holds the loupe back 150 ms;
    // a quicker click zooms about the press point.
    ASSERT_TRUE(TexturePicture(1200, 900).save(Pic("c.png")));
    const Settings zoomClick = [](TProgramSettings& s) {
        s.SetMouseClick2Function(1);
        s.SetMagnifierSize(200);
        s.SetMagnifierZoom(20);
        s.SetBestFitWhenOpen(1);
    };
    Open(QStringLiteral("c.png"), zoomClick);
    const double fit = View().Zoom();
    ASSERT_LT(fit, 100);
    const QPoint at(Port()->width() / 3, Port()->height() / 3);
    const QPoint under = PicturePoint(at);
    Press(at);
    EXPECT_FALSE(Glass()->isVisible());
    Release(at);
    EXPECT_DOUBLE_EQ(View().Zoom(), 100);
    EXPECT_LE((PicturePoint(at) - under).manhattanLength(), 2);
    // Once the timer has no step left, nothing can bring the loupe up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->MagnifierTimerTag() == 0; }, 5000));
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_DOUBLE_EQ(View().Zoom(), 100);

    Open(QStringLiteral("c.png"), zoomClick);
    Press(at);
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Glass()->isVisible(); }, 2000));
    Release(at);
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_DOUBLE_EQ(View().Zoom(), fit);

    // A picture shown 1:1 over the whole view is seen at once; a quick click zooms to 100 % and
    // the view goes on exactly where the loupe showed.
    ASSERT_TRUE(TexturePicture(2400, 1800).save(Pic("d.png")));
    Open(QStringLiteral("d.png"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(1);
        s.SetMagnifierSize(0);
        s.SetBestFitWhenOpen(1);
    });
    Press(at);
    EXPECT_TRUE(Glass()->isVisible());
    const QPoint origin = Glass()->LastSourceOrigin();
    Release(at);
    EXPECT_FALSE(Glass()->isVisible());
    EXPECT_DOUBLE_EQ(View().Zoom(), 100);
    EXPECT_EQ(QPoint(View().ViewX(), View().ViewY()), origin);
}

TEST(LoupeGeometry, ScaleByPictureSizeAndZoom) {
    struct Case {
        int64_t w, h;
        double factor, zoom, scale;
    };
    const Case cases[] = {
        {5472, 3648, 2.0, 20, 1},   // 20 MP
        {3000, 2000, 3.0, 100, 1},  // exactly 6 MP
        {2448, 1632, 2.0, 50, 1},   // 4 MP at 50 %: 1.5 x 0.5 <= 1
        {2448, 1632, 2.0, 66, 1},   // 0.99: still at most 1
        {2448, 1632, 2.0, 67, 1.5}, // just above two thirds
        {2000, 1500, 3.0, 80, 1.5}, // exactly 3 MP
        {1999, 1500, 3.0, 80, 3},   {640, 480, 1.0, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoupeScale(c.w, c.h, c.factor, c.zoom), c.scale) << c.w << "x" << c.h;
}

// The whole-view loupe keeps the view covered where the picture allows, and puts a picture
// smaller than the view no further right than its width allows.
TEST(LoupeGeometry, WholeViewWindowStaysOnThePicture) {
    struct Case {
        const char* name;
        TLoupePaintInput in;
        TLoupePaint out;
    };
    auto full = [](int bx, int by, int w, int h, double s, double ax, double ay) {
        TLoupePaintInput in;
        in.BX = bx, in.BY = by, in.L = 800, in.M = 600, in.Width = w, in.Height = h;
        in.Scale = s, in.FullView = true, in.AX = ax, in.AY = ay;
        return in;
    };
    const Case cases[] = {
        {"inside", full(1000, 700, 2400, 1800, 1, 0.5, 0.5), {600, 400, 0, 0, 800, 600}},
        // Pointer at the picture's start: no margin while the picture goes on.
        {"start", full(2, 3, 2400, 1800, 1, 0.5, 0.5), {0, 0, 0, 0, 800, 600}},
        // At the end the window moves back so that it stays full.
        {"end", full(2390, 1790, 2400, 1800, 1, 0.5, 0.5), {1600, 1200, 0, 0, 800, 600}},
        // Magnified 600 x 450 in 800 x 600: all of it, its offset at most the room left.
        {"small", full(0, 0, 300, 225, 2, 0.9, 0.9), {0, 0, 200, 150, 600, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLoupePaint p = PlanLoupePaint(c.in);
        EXPECT_EQ(p.SX, c.out.SX);
        EXPECT_EQ(p.SY, c.out.SY);
        EXPECT_EQ(p.DX, c.out.DX);
        EXPECT_EQ(p.DY, c.out.DY);
        EXPECT_EQ(p.CW, c.out.CW);
        EXPECT_EQ(p.CH, c.out.CH);
    }
}

} // namespace
} // namespace orbipix
