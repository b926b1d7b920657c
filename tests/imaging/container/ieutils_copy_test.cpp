/*
 * Checks that pixels land where they should when images are copied, stretched, taken from a
 * QImage, drawn with QPainter or viewed through a clipped window. A test typically fills a small
 * image with telling values, runs one operation and reads single pixels back through Scanline or
 * Row. TColor numbers carry red in the low byte while TRGB lists blue first, so 0x123456 is stored
 * as TRGB{0x12, 0x34, 0x56}. Painters live in inner blocks so that drawing has ended before the
 * canvas is read.
 */
#include <QImage>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// An 8-bit image whose pixel (x, y) is x + 10 y.
std::unique_ptr<TIEBitmap> Numbered(int32_t w, int32_t h, TIEPixelFormat f = ie8g) {
    auto b = std::make_unique<TIEBitmap>(w, h, f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Scanline(y)[x] = uint8_t(x + 10 * y);
    return b;
}

TEST(CopyRect, ClipsOnBothSides) {
    struct Case {
        const char* name;
        int32_t srcx, srcy, dstx, dsty, w, h;
        int32_t probeX, probeY, expected; // -1: untouched
        int32_t count;                    // pixels written
    } cases[] = {
        {"negative destination", 2, 0, -3, 0, 6, 2, 0, 0, 5, 6},
        {"beyond the source", 7, 8, 0, 0, 5, 5, 2, 1, 9 + 90, 6},
        {"beyond the destination", 0, 0, 5, 4, 5, 5, 0, 4, -1, 1},
        {"outside", 0, 0, 6, 0, 2, 2, 0, 0, -1, 0},
    };
    // In the first case three columns fall left of dest, so source columns 5 to 7 of two rows
    // arrive: 6 pixels, with 5 at (0, 0). In the second the source ends after 3 columns and 2
    // rows. In the last, x = 6 is already one past the width.
    for (const Case& c : cases) {
        auto source = Numbered(10, 10);
        TIEBitmap dest(6, 5, ie8g);
        // 255 marks untouched pixels and cannot clash with the source, whose highest value is 99.
        dest.Fill(255);
        source->CopyRectTo(dest, c.srcx, c.srcy, c.dstx, c.dsty, c.w, c.h);
        int32_t written = 0;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x)
                written += dest.Scanline(y)[x] != 255;
        EXPECT_EQ(written, c.count) << c.name;
        EXPECT_EQ(dest.Scanline(c.probeY)[c.probeX], c.expected < 0 ? 255 : c.expected) << c.name;
    }
}

TEST(CopyRect, BitsBytesAndMixedFormats) {
    TIEBitmap bits(20, 1, ie1g), bitsDest(20, 1, ie1g), rgb(20, 1, ie24RGB), grey(20, 1, ie8g);
    bits.Fill(0);
    SetRowBit(bits.Scanline(0), 3, true);
    SetRowBit(bits.Scanline(0), 4, true);
    bitsDest.Fill(1);
    bits.CopyRectTo(bitsDest, 2, 0, 11, 0, 4, 1); // bits 2..5 to 11..14
    // Source bits 3 and 4 arrive at 12 and 13, while the clear bits 2 and 5 must clear 11 and 14.
    // Bits 10 and 15 share a byte with the copied run and must stay set.
    const uint8_t* row = bitsDest.Scanline(0);
    EXPECT_TRUE(TestRowBit(row, 10));
    EXPECT_FALSE(TestRowBit(row, 11));
    EXPECT_TRUE(TestRowBit(row, 12));
    EXPECT_TRUE(TestRowBit(row, 13));
    EXPECT_FALSE(TestRowBit(row, 14));
    EXPECT_TRUE(TestRowBit(row, 15));

    rgb.Fill(0x123456);
    bits.CopyRectTo(rgb, 0, 0, 0, 0, 5, 1);
    EXPECT_EQ(rgb.Row<TRGB>(0)[3], (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.Row<TRGB>(0)[2], (TRGB{0, 0, 0}));
    EXPECT_EQ(rgb.Row<TRGB>(0)[5], (TRGB{0x12, 0x34, 0x56}));

    grey.Fill(9);
    rgb.CopyRectTo(grey, 0, 0, 0, 0, 20, 1); // different formats copy nothing
    EXPECT_EQ(grey.Scanline(0)[0], 9);
}

TEST(CopyRect, MergeAlphaTakesTheLarger) {
    TIEBitmap a(2, 1, ie24RGB), b(2, 1, ie24RGB);
    a.GetAlphaChannel()->Scanline(0)[0] = 10;
    a.GetAlphaChannel()->Scanline(0)[1] = 200;
    b.GetAlphaChannel()->Fill(100);
    // a is the source and b the target: max(10, 100) = 100 and max(200, 100) = 200.
    a.MergeAlphaRect(b, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(b.GetAlphaChannel()->Scanline(0)[0], 100);
    EXPECT_EQ(b.GetAlphaChannel()->Scanline(0)[1], 200);
    EXPECT_FALSE(b.GetAlphaChannel()->Full());
}

TEST(StretchRectWithAlpha, ScalesPixelsAndWritesAlpha) {
    TIEBitmap source(2, 2, ie24RGB);
    source.Row<TRGB>(0)[0] = TRGB{1, 1, 1};
    source.Row<TRGB>(0)[1] = TRGB{2, 2, 2};
    source.Row<TRGB>(1)[0] = TRGB{3, 3, 3};
    source.Row<TRGB>(1)[1] = TRGB{4, 4, 4};
    TIEBitmap dest(5, 5, ie24RGB);
    dest.Fill(0);
    // The target rectangle covers 1 to 4 in both directions at twice the size, so (2, 2) comes
    // from source (0, 0) and (3, 3) from source (1, 1).
    source.StretchRectWithAlpha(dest, 1, 1, 4, 4, 0, 0, 2, 2, rfNone, 128);
    EXPECT_EQ(dest.Row<TRGB>(2)[2].r, 1);
    EXPECT_EQ(dest.Row<TRGB>(3)[3].r, 4);
    EXPECT_EQ(dest.Row<TRGB>(0)[0].r, 0);
    EXPECT_EQ(dest.GetAlphaChannel()->Scanline(4)[4], 128);

    source.GetAlphaChannel()->Fill(200);
    source.GetAlphaChannel()->SetFull(false);
    source.StretchRectWithAlpha(dest, 1, 1, 4, 4, 0, 0, 2, 2, rfNone, 128);
    EXPECT_EQ(dest.GetAlphaChannel()->Scanline(1)[1], 100); // min(128, 128 x 200 div 256)

    // A 1-bit source draws white and black.
    TIEBitmap bits(1, 1, ie1g);
    bits.Fill(1);
    bits.StretchRectWithAlpha(dest, 0, 0, 1, 1, 0, 0, 1, 1, rfNone, 255);
    EXPECT_EQ(dest.Row<TRGB>(0)[0], (TRGB{255, 255, 255}));
}

TEST(AssignFromQImage, TakesEachLayout) {
    // A full 5-bit channel gives 31 x 8 = 248 and a full 6-bit one 63 x 4 = 252; the low bits stay
    // zero, so white does not reach 255.
    QImage rgb16(1, 1, QImage::Format_RGB16);
    *reinterpret_cast<uint16_t*>(rgb16.scanLine(0)) = 0xFFFF;
    QImage rgb555(1, 1, QImage::Format_RGB555);
    *reinterpret_cast<uint16_t*>(rgb555.scanLine(0)) = 0x7C00; // red
    QImage mono(9, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    mono.setPixel(8, 0, 1);
    // Same bits, other colours: the black and white table gives ie1g, but red and blue need ie8p
    // with both colours in the palette.
    QImage twoColours = mono.copy();
    twoColours.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    QImage indexed(1, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
    indexed.setPixel(0, 0, 1);
    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 20, 30, 40));

    TIEBitmap b;
    b.AssignFromVclBitmap(rgb16);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.Row<TRGB>(0)[0], (TRGB{248, 252, 248}));
    b.AssignFromVclBitmap(rgb555);
    EXPECT_EQ(b.Row<TRGB>(0)[0], (TRGB{0, 0, 248}));
    b.AssignFromVclBitmap(mono);
    EXPECT_EQ(b.PixelFormat(), ie1g);
    EXPECT_TRUE(TestRowBit(b.Scanline(0), 8));
    b.AssignFromVclBitmap(twoColours);
    EXPECT_EQ(b.PixelFormat(), ie8p);
    EXPECT_EQ(b.Scanline(0)[8], 1);
    EXPECT_EQ(b.GetPaletteColor(1), (TRGB{255, 0, 0}));
    b.AssignFromVclBitmap(indexed);
    EXPECT_EQ(b.Scanline(0)[0], 1);
    EXPECT_EQ(b.GetPaletteColor(1), (TRGB{6, 5, 4}));
    b.AssignFromVclBitmap(argb);
    EXPECT_EQ(b.Row<TRGB>(0)[0], (TRGB{30, 20, 10}));
}

TEST(Canvas, QImageFormsAndStretchedDrawing) {
    auto grey = Numbered(4, 2);
    // Columns 1 and 2 are taken, since the right edge 3 is exclusive. Result pixel (1, 1) is
    // therefore source (2, 1), with value 2 + 10 = 12.
    const QImage g = IEBitmapToQImage(*grey, 1, 0, 3, 0);
    ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.width(), 2);
    EXPECT_EQ(qGray(g.pixel(1, 1)), 12);

    TIEBitmap cmyk(1, 1, ieCMYK);
    cmyk.Fill(0x0000FF);
    const QImage c = IEBitmapToQImage(cmyk);
    EXPECT_EQ(c.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(cmyk.PixelFormat(), ieCMYK); // the image itself is not converted

    // Gamma 2 maps 64 to 128 (255 x (64 / 255) ^ 0.5 = 127.75).
    TIEBitmap dark(2, 2, ie24RGB);
    dark.Fill(0x404040);
    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        dark.StretchDrawToCanvas(p, 0, 0, 4, 4, rfNone, 2.0);
    }
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(128, 128, 128));
    {
        // Drawing again with gamma 1 must give 64, which shows that the first draw left the source
        // pixels alone.
        QPainter p(&canvas);
        dark.StretchDrawToCanvas(p, 0, 0, 4, 4, rfNone, 1.0);
    }
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(64, 64, 64));
}

TEST(Canvas, StretchNearestKeepsTheFormat) {
    auto source = Numbered(3, 1);
    TIEBitmap target(2, 2, ie24RGB);
    // The target keeps its 2 x 2 size but takes over the source's ie8g format. Column 1 reads
    // source column trunc(1 x 3 / 2) = 1.
    StretchNearest(source.get(), &target);
    EXPECT_EQ(target.PixelFormat(), ie8g);
    EXPECT_EQ(target.Scanline(1)[0], 0);
    EXPECT_EQ(target.Scanline(1)[1], 1); // trunc(1.5)

    TIEBitmap bits(3, 1, ie1g), wide(6, 1, ie1g);
    bits.Fill(0);
    SetRowBit(bits.Scanline(0), 1, true);
    StretchNearest(&bits, &wide);
    // Source bit 1 doubles into bits 2 and 3, which is 0x30 with the leftmost pixel in the highest
    // bit. The mask drops the two bits past the width of 6.
    EXPECT_EQ(wide.Scanline(0)[0] & 0xFC, 0x30);
}

TEST(Canvas, ThreeDimensionalFrame) {
    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        // Both corners are inclusive. The second colour goes to the left and top lines, the first
        // to the right and bottom.
        IEDraw3DFrame(p, 1, 1, 5, 5, 0x0000FF, 0x00FF00);
    }
    EXPECT_EQ(canvas.pixel(1, 3), qRgb(0, 255, 0)); // left
    EXPECT_EQ(canvas.pixel(3, 1), qRgb(0, 255, 0)); // top
    EXPECT_EQ(canvas.pixel(5, 3), qRgb(255, 0, 0)); // right
    EXPECT_EQ(canvas.pixel(3, 5), qRgb(255, 0, 0)); // bottom
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(255, 255, 255));
}

TEST(DibBitmaps, DrawableAndScratchBuffers) {
    TIEDibbitmap dib;
    EXPECT_FALSE(dib.Allocate(3, 2, ie8g));
    ASSERT_TRUE(dib.Allocate(3, 2, ie24RGB));
    // Rows are padded to 4 bytes: 3 x 3 = 9 becomes 12.
    EXPECT_EQ(dib.RowLen(), 12);
    {
        QPainter p(&dib.Image());
        p.fillRect(0, 1, 3, 1, QColor(10, 20, 30));
    }
    TIEBitmap copy;
    copy.CopyFromTIEDibbitmap(&dib);
    ASSERT_EQ(copy.PixelFormat(), ie24RGB);
    EXPECT_EQ(copy.Row<TRGB>(1)[2], (TRGB{30, 20, 10}));
    EXPECT_EQ(copy.Row<TRGB>(0)[2], (TRGB{}));

    TIEDibbitmap same;
    same.Assign(&dib);
    EXPECT_EQ(same.Scanline(1)[0], 30);

    TIEWorkBitmap work(3, 2, 24);
    EXPECT_EQ(work.RowLen(), 12);
    // Rows are stored bottom-up, so row 0 of 2 starts one row length after Bits().
    EXPECT_EQ(work.Scanline(0), work.Bits() + 12);
    // The row comes before the column here, at 4 bytes a pixel: row 1 starts at Bits() and column
    // 2 is 8 bytes on.
    EXPECT_EQ(work.GetPixelAddress32(1, 2), work.Bits() + 8);
}

TEST(DibBitmaps, ClippedViewShowsTheParentInPlace) {
    TIEBitmap parent(40, 40, ie24RGB);
    // A QRect made from two points includes both corners, hence 10 x 10. The parent is declared
    // first and so outlives the view into its pixels.
    TIEVirtualClippedBitmap view(&parent, QRect(QPoint(10, 20), QPoint(19, 29)));
    EXPECT_EQ(view.Width(), 10);
    EXPECT_EQ(view.Height(), 10);
    // RowLen follows the view's own width, 30 bytes padded to 32, though its rows lie a whole
    // parent row apart. Step from row to row with Scanline.
    EXPECT_EQ(view.RowLen(), 32);
    EXPECT_FALSE(view.IsEmpty());
    EXPECT_EQ(view.Scanline(0), parent.Scanline(20) + 30);

    // Its alpha channel is a view of the parent's, which appears (all 255) on first use.
    EXPECT_FALSE(parent.HasAlphaChannel());
    TIEBitmap* alpha = view.GetAlphaChannel();
    ASSERT_TRUE(parent.HasAlphaChannel());
    EXPECT_EQ(alpha->Scanline(0), parent.GetAlphaChannel()->Scanline(20) + 10);
    EXPECT_EQ(alpha->Scanline(3)[4], 255);

    // Drawing through the view reads the parent's pixels.
    parent.Row<TRGB>(25)[12] = TRGB{1, 2, 3};
    TIEBitmap dest(10, 10, ie24RGB);
    view.DrawToTIEBitmap(dest, 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, ieroCopy);
    EXPECT_EQ(dest.Row<TRGB>(5)[2], (TRGB{1, 2, 3}));

    // A rectangle reaching outside is cut to the parent.
    TIEVirtualClippedBitmap edge(&parent, QRect(35, 35, 10, 10));
    EXPECT_EQ(edge.Width(), 5);
}

} // namespace
} // namespace orbipix
