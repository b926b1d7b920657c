#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

TEST(MaskOnImages, CopiesThroughTheSelection) {
    for (int bpp : {1, 8}) {
        TIEMask m;
        m.AllocateBits(4, 1, bpp);
        m.SetPixel(1, 0, 255);
        m.SetPixel(2, 0, bpp == 8 ? 128 : 1);
        TIEBitmap source(4, 1, ie24RGB), dest(4, 1, ie24RGB);
        source.Fill(0xFFFFFF);
        dest.Fill(0);
        m.CopyBitmapThroughMask(dest, source, false, false, false);
        const TRGB* row = dest.Row<TRGB>(0);
        EXPECT_EQ(row[0].r, 0);
        EXPECT_EQ(row[1].r, bpp == 1 ? 255 : 254); // degree 255 keeps 1/256 of the old value
        EXPECT_EQ(row[2].r, bpp == 1 ? 255 : 127);
        EXPECT_EQ(row[3].r, 0);
        EXPECT_FALSE(dest.HasAlphaChannel());

        // Different formats copy nothing.
        TIEBitmap grey(4, 1, ie8g);
        grey.Fill(3);
        m.CopyBitmapThroughMask(grey, source, false, false, false);
        EXPECT_EQ(grey.Scanline(0)[1], 3);
    }
}

TEST(MaskOnImages, BoxOriginsAndAlpha) {
    TIEMask m;
    m.AllocateBits(10, 10, 8);
    m.SetPixel(5, 6, 255);
    m.SetPixel(6, 6, 100);
    // The source holds only the box (2 x 1 pixels), the destination is the whole image.
    TIEBitmap part(2, 1, ie8g), image(10, 10, ie8g);
    part.Scanline(0)[0] = 40;
    part.Scanline(0)[1] = 80;
    part.GetAlphaChannel()->Scanline(0)[0] = 30;
    image.Fill(0);
    m.CopyBitmapThroughMask(image, part, true, true, false);
    EXPECT_EQ(image.Scanline(6)[5], (0 + ((40 * 255) >> 8)));
    EXPECT_EQ(image.Scanline(6)[6], (80 * 100) >> 8);
    TIEBitmap* alpha = image.GetAlphaChannel();
    EXPECT_EQ(alpha->Scanline(6)[5], 30);  // min(source alpha, degree)
    EXPECT_EQ(alpha->Scanline(6)[6], 100); // source alpha 255
    EXPECT_FALSE(alpha->Full());
}

// A mask and an image copy each other row for row, top row to top row (the mask keeps its rows
// bottom-up), at a width that does not fill the last byte of a 1-bit row.
TEST(MaskOnImages, ImageAndMaskCopyEachOtherRowForRow) {
    for (int bpp : {1, 8}) {
        SCOPED_TRACE(bpp);
        TIEMask m;
        m.AllocateBits(11, 3, bpp);
        m.SetPixel(0, 0, 255);
        m.SetPixel(10, 0, bpp == 8 ? 40 : 1);
        m.SetPixel(3, 2, bpp == 8 ? 200 : 1);
        m.SetFull(true); // as it stands, taken over whatever the pixels say
        TIEBitmap image;
        image.CopyFromTIEMask(&m);
        ASSERT_EQ(image.PixelFormat(), bpp == 1 ? ie1g : ie8g);
        ASSERT_EQ(image.Width(), 11);
        ASSERT_EQ(image.Height(), 3);
        EXPECT_TRUE(image.Full());
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x) {
                const int expected = m.GetPixel(x, y);
                const int got = bpp == 1 ? (image.Scanline(y)[x >> 3] >> (7 - (x & 7))) & 1
                                         : image.Scanline(y)[x];
                EXPECT_EQ(got != 0, expected != 0) << x << "," << y;
                if (bpp == 8) {
                    EXPECT_EQ(got, expected) << x << "," << y;
                }
            }
        TIEMask back;
        back.AllocateBits(2, 2, bpp == 1 ? 8 : 1); // replaced whole
        image.SetFull(false);
        image.CopyToTIEMask(back);
        ASSERT_EQ(back.Width(), 11);
        ASSERT_EQ(back.Height(), 3);
        EXPECT_EQ(back.BitsPerPixel(), bpp);
        EXPECT_FALSE(back.Full());
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x)
                EXPECT_EQ(back.GetPixel(x, y), m.GetPixel(x, y)) << x << "," << y;
        // Its box is the pixels', so that it is not taken for an empty selection.
        EXPECT_FALSE(back.IsEmpty());
        EXPECT_EQ((std::vector<int32_t>{back.X1(), back.Y1(), back.X2(), back.Y2()}),
                  (std::vector<int32_t>{0, 0, 10, 2}));
    }
    // Without a mask the image becomes all 255; an image of another format leaves the mask.
    TIEBitmap grey(3, 2, ie8g);
    grey.Fill(7);
    grey.CopyFromTIEMask(nullptr);
    EXPECT_EQ(grey.Scanline(1)[2], 255);
    TIEMask kept;
    kept.AllocateBits(5, 5, 8);
    kept.SetPixel(4, 4, 9);
    TIEBitmap colour(2, 2, ie24RGB);
    colour.CopyToTIEMask(kept);
    EXPECT_EQ(kept.Width(), 5);
    EXPECT_EQ(kept.GetPixel(4, 4), 9);
}
} // namespace
} // namespace orbipix
