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

} // namespace
} // namespace orbipix
