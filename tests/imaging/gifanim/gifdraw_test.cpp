// The GIF picture drawn still onto a canvas: a frame scaled into its place or tiled across a
// larger rectangle, through its transparency or not, the composite bitmap of an animation, and a
// frame played over the one before by its disposal. Checked by pixels; a picture that is not
// symmetric shows any mirrored, shifted or swapped tile.
#include <memory>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifpainter.h"

namespace orbipix {
namespace {

// Index 0 black, then red, green, blue, white, yellow.
const std::vector<uint8_t> kColours{0, 0, 0,   255, 0,   0,   0,   255, 0,
                                    0, 0, 255, 255, 255, 255, 255, 255, 0};
const QRgb kRgb[6] = {qRgb(0, 0, 0),   qRgb(255, 0, 0),     qRgb(0, 255, 0),
                      qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(255, 255, 0)};
const QRgb kUnder = qRgb(10, 20, 30);

// A frame of the given indexes (rows top to bottom) at (left, top); `transparent` >= 0 names the
// transparent index, `disposal` goes into its control extension.
TGIFSubImage* AddFrame(TGIFImage& picture, int left, int top,
                       const std::vector<std::vector<uint8_t>>& rows, int transparent = -1,
                       int disposal = 1) {
    auto frame = std::make_unique<TGIFSubImage>(&picture);
    const int h = int(rows.size()), w = int(rows[0].size());
    frame->SetBounds(left, top, w, h);
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    gce->SetDisposal(disposal);
    gce->SetDelay(1);
    if (transparent >= 0) {
        gce->SetTransparent(true);
        gce->SetTransparentColorIndex(transparent);
        frame->SetTransparentFlag(true);
    }
    frame->SetGraphicControlExtension(
        static_cast<TGIFGraphicControlExtension*>(frame->AddExtension(std::move(gce))));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame->RowAddress(y)[x] = rows[size_t(y)][size_t(x)];
    TGIFSubImage* added = frame.get();
    picture.AddFrame(std::move(frame));
    return added;
}

std::unique_ptr<TGIFImage> Picture(int width, int height) {
    auto picture = std::make_unique<TGIFImage>();
    picture->GlobalColorMap().SetColors(kColours);
    picture->SetWidth(width);
    picture->SetHeight(height);
    picture->SetDrawOptions(0);
    return picture;
}

QImage Canvas(int w, int h) {
    QImage canvas(w, h, QImage::Format_ARGB32);
    canvas.fill(kUnder);
    return canvas;
}

// 3 x 2, no two pixels alike: red green blue / white yellow black.
const std::vector<std::vector<uint8_t>> kPattern{{1, 2, 3}, {4, 5, 0}};

TEST(GifDraw, AStillFrameTiledOrStretchedIntoARectangle) {
    auto picture = Picture(3, 2);
    AddFrame(*picture, 0, 0, kPattern);
    struct Case {
        const char* name;
        TGIFDrawFlags options;
        QRect rect;
    };
    for (const Case& c :
         {Case{"tiled", dfTile, QRect(1, 2, 8, 5)}, Case{"stretched", 0, QRect(1, 2, 6, 4)},
          // Animated options with one frame: drawn the same, still.
          Case{"one frame animated", TGIFDrawFlags(dfTile | dfAnimate), QRect(1, 2, 8, 5)}}) {
        SCOPED_TRACE(c.name);
        picture->SetDrawOptions(c.options);
        QImage canvas = Canvas(12, 9);
        picture->Draw(canvas, c.rect);
        const bool tiled = (c.options & dfTile) != 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                QRgb want = kUnder;
                if (c.rect.contains(x, y)) {
                    const int dx = x - c.rect.left(), dy = y - c.rect.top();
                    want = tiled ? kRgb[kPattern[size_t(dy % 2)][size_t(dx % 3)]]
                                 : kRgb[kPattern[size_t(dy / 2)][size_t(dx / 2)]];
                }
                ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(GifDraw, AFrameLandsAtItsPlaceScaledAndThroughItsMask) {
    // A 2 x 2 frame at (10, 20) on a 100 x 100 screen, into 200 x 200: at (20, 40), 4 x 4.
    auto picture = Picture(100, 100);
    AddFrame(*picture, 10, 20, {{1, 5}, {2, 3}}, /*transparent=*/5);
    for (const TGIFDrawFlags options : {TGIFDrawFlags(0), TGIFDrawFlags(dfTransparent)}) {
        SCOPED_TRACE(options);
        picture->SetDrawOptions(options);
        QImage canvas = Canvas(200, 200);
        picture->Draw(canvas, canvas.rect());
        const QRgb hole = options != 0 ? kUnder : kRgb[5];
        const QRgb want[2][2] = {{kRgb[1], hole}, {kRgb[2], kRgb[3]}};
        for (int y = 36; y < 48; ++y)
            for (int x = 16; x < 28; ++x) {
                const bool in = x >= 20 && x < 24 && y >= 40 && y < 44;
                ASSERT_EQ(canvas.pixel(x, y), in ? want[(y - 40) / 2][(x - 20) / 2] : kUnder)
                    << x << "," << y;
            }
    }

    // A transparent index that never occurs: no mask, drawn opaque.
    auto opaque = Picture(2, 1);
    TGIFSubImage* frame = AddFrame(*opaque, 0, 0, {{1, 2}}, /*transparent=*/4);
    EXPECT_FALSE(frame->EnsureMask());
    opaque->SetDrawOptions(dfTransparent);
    QImage canvas = Canvas(2, 1);
    opaque->Draw(canvas, canvas.rect());
    EXPECT_EQ(canvas.pixel(0, 0), kRgb[1]);
    EXPECT_EQ(canvas.pixel(1, 0), kRgb[2]);
}

TEST(GifDraw, AnAnimationDrawsItsCompositeStill) {
    // The first frame does not fill the screen: the composite is black around it; the second
    // frame is never drawn by a still drawing.
    auto picture = Picture(4, 3);
    AddFrame(*picture, 1, 1, kPattern);
    AddFrame(*picture, 0, 0, {{4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}});
    picture->SetDrawOptions(TGIFDrawFlags(dfAnimate | dfTile));
    const QImage& composite = picture->CompositeBitmap();
    ASSERT_EQ(composite.size(), QSize(4, 3));
    EXPECT_EQ(composite.pixel(0, 0), kRgb[0]);
    EXPECT_EQ(composite.pixel(1, 1), kRgb[1]);
    EXPECT_EQ(composite.pixel(3, 2), kRgb[0]);

    QImage canvas = Canvas(10, 7);
    const QRect rect(1, 1, 8, 6);
    picture->Draw(canvas, rect);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            QRgb want = kUnder;
            if (rect.contains(x, y)) {
                const int sx = (x - 1) % 4, sy = (y - 1) % 3;
                want =
                    sx >= 1 && sy >= 1 ? kRgb[kPattern[size_t(sy - 1)][size_t(sx - 1)]] : kRgb[0];
            }
            ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
        }

    // New options make a new composite; without dfTile it is stretched.
    picture->SetDrawOptions(dfAnimate);
    QImage stretched = Canvas(8, 6);
    picture->Draw(stretched, stretched.rect());
    EXPECT_EQ(stretched.pixel(2, 2), kRgb[1]);
    EXPECT_EQ(stretched.pixel(7, 5), kRgb[0]);
    EXPECT_EQ(stretched.pixel(6, 4), kRgb[0]);
    EXPECT_EQ(stretched.pixel(5, 3), kRgb[2]);
    EXPECT_EQ(stretched.pixel(4, 4), kRgb[5]);

    // An empty picture draws nothing and has no composite.
    TGIFImage empty;
    QImage untouched = Canvas(3, 3);
    empty.Draw(untouched, untouched.rect());
    EXPECT_TRUE(empty.CompositeBitmap().isNull());
    EXPECT_EQ(untouched.pixel(1, 1), kUnder);
}

TEST(GifDraw, AFrameIsPlayedOverThePreviousByItsDisposal) {
    // A 3 x 2 first frame, then a transparent 2 x 1 frame at (1, 1) whose left pixel is the hole.
    // Kept (1): the second lies over the first, the first showing through the hole. Restored to
    // the background (2), with transparency: the first frame's area shows again what lay under
    // the animation before the second is drawn.
    for (const int disposal : {1, 2}) {
        SCOPED_TRACE(disposal);
        auto picture = Picture(3, 2);
        AddFrame(*picture, 0, 0, kPattern, -1, disposal);
        AddFrame(*picture, 1, 1, {{0, 3}}, /*transparent=*/0, 1);
        QImage canvas = Canvas(3, 2);
        const TGIFDrawFlags options = TGIFDrawFlags(dfAnimate | dfTransparent);
        TGIFPainter painter(*picture, options, &canvas, canvas.rect());
        painter.AnimationSpeed = 1000000; // waits of a millisecond at most
        std::vector<QImage> shown;
        painter.OnFramePainted = [&](TGIFPainter&) { shown.push_back(canvas.copy()); };
        painter.Execute();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].pixel(2, 1), kRgb[0]);
        const QImage& last = shown[1];
        const bool kept = disposal == 1;
        EXPECT_EQ(last.pixel(0, 0), kept ? kRgb[1] : kUnder);
        EXPECT_EQ(last.pixel(2, 0), kept ? kRgb[3] : kUnder);
        EXPECT_EQ(last.pixel(0, 1), kept ? kRgb[4] : kUnder);
        EXPECT_EQ(last.pixel(1, 1), kept ? kRgb[5] : kUnder) << "the hole";
        EXPECT_EQ(last.pixel(2, 1), kRgb[3]);
    }
}

} // namespace
} // namespace orbipix
