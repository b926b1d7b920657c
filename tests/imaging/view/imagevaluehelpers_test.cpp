/*
 * Checks small image and view helpers against worked values: size fitting, shadow text, tag
 * prefixes, radius tests, alpha flattening, sepia colouring, marker files and zooming about the
 * centre. Bitmap tests build a tiny 24-bit picture, let the helper change it in place and read
 * pixels back through scanlines. The tests share no state, and just the zoom test needs a shown
 * view, because it compares the view's own screen-to-bitmap mapping before and after.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/iedefs.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagevaluehelpers.h"
#include "imaging/view/imagoview.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

TEST(ImageValueHelpers, FitSizeKeepAspect) {
    // A zero width has no ratio to keep and yields the whole box. For 10000 x 1 the scale of 1/100
    // would leave a height of 0.01, so the result is held at 1.
    struct {
        int w, h, bw, bh;
        QPoint fit;
    } cases[] = {{4000, 3000, 400, 400, {400, 300}},
                 {3000, 4000, 400, 400, {300, 400}},
                 {0, 3000, 400, 400, {400, 400}},
                 {400, 400, 400, 400, {400, 400}},
                 {10000, 1, 100, 100, {100, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(FitSizeKeepAspect(c.w, c.h, c.bw, c.bh), c.fit) << c.w << "x" << c.h;
}

TEST(ImageValueHelpers, ShadowTextForms) {
    TShadowRecord s;
    s.XOffset = 5;
    s.YOffset = -2;
    s.Blur = 7;
    s.Darkness = 60;
    EXPECT_EQ(ShadowToText(s), "5,-2,7,60");
    const TShadowRecord back = TextToShadow("5,-2,7,60");
    EXPECT_EQ(ShadowToText(back), "5,-2,7,60");
    // Two commas: x and y set, blur and darkness keep their starting values.
    EXPECT_EQ(ShadowToText(TextToShadow("9,8,")), "9,8,4,80");
    // Fields that are present but not numeric each become 3, blur and darkness included; they do
    // not fall back to 4 and 80 as missing fields do.
    EXPECT_EQ(ShadowToText(TextToShadow("a,b,c,d")), "3,3,3,3");
    EXPECT_EQ(ShadowToText(TextToShadow("")), "3,3,4,80");
}

TEST(ImageValueHelpers, TagsAndPoints) {
    EXPECT_EQ(ExtractTaggedPrefix(QStringLiteral("Crop"), QStringLiteral("Crop board*x")),
              QStringLiteral("Crop board"));
    EXPECT_EQ(ExtractTaggedPrefix(QStringLiteral("Crop"), QStringLiteral("Crop")),
              QStringLiteral("Crop"));
    // The tag counts only at the start of the text; found after the star, it gives an empty
    // result.
    EXPECT_EQ(ExtractTaggedPrefix(QStringLiteral("Crop"), QStringLiteral("Resize*Crop")),
              QString());
    // The points are 5 apart (3-4-5 triangle). Within is strict, so radius 5 fails, while outside
    // accepts a distance equal to the radius.
    EXPECT_TRUE(IsWithinRadius(0, 0, 3, 4, 6));
    EXPECT_FALSE(IsWithinRadius(0, 0, 3, 4, 5));
    // The distance here is 0, yet a pair of (-1, -1) points counts as outside whatever the radius.
    EXPECT_TRUE(IsOutsideRadius({-1, -1}, {-1, -1}, 100));
    EXPECT_TRUE(IsOutsideRadius({0, 0}, {3, 4}, 5));
    EXPECT_FALSE(IsOutsideRadius({0, 0}, {3, 4}, 6));
}

TEST(ImageValueHelpers, FlattenAlphaBlendsOverTheColour) {
    TIEBitmap image(2, 1, ie24RGB);
    auto* px = reinterpret_cast<TRGB*>(image.Scanline(0));
    // TRGB is initialised in the order b, g, r, so this is a pure red of 200.
    px[0] = TRGB{0, 0, 200};
    px[1] = TRGB{10, 20, 30};
    TIEBitmap* alpha = image.GetAlphaChannel();
    alpha->Scanline(0)[0] = 128;
    alpha->Scanline(0)[1] = 255;
    FlattenAlphaOntoColor(image, RGBColor(0, 0, 255)); // blue background
    EXPECT_FALSE(image.HasAlphaChannel());
    px = reinterpret_cast<TRGB*>(image.Scanline(0));
    // r: 0 + floor(200 * 128 / 256) = 100; b: 255 + floor(-255 * 128 / 256) = 127.
    EXPECT_EQ(px[0].r, 100);
    EXPECT_EQ(px[0].b, 127);
    // Alpha 255 must keep the colour exactly: the formula above would give floor(30 * 255 / 256) =
    // 29.
    EXPECT_EQ(px[1].r, 30);
    EXPECT_EQ(px[1].b, 10);
}

TEST(ImageValueHelpers, CornerTransparencyAndSepia) {
    TIEBitmap image(3, 2, ie24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] = TRGB{1, 2, 3};
    // The odd top-left pixel stays opaque while the others' colour turns transparent, so the key
    // colour comes from another corner.
    reinterpret_cast<TRGB*>(image.Scanline(0))[0] = TRGB{9, 9, 9};
    MakeCornerColorTransparent(image);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.GetAlphaChannel()->Scanline(1)[2], 0);
    EXPECT_EQ(image.GetAlphaChannel()->Scanline(0)[0], 255);

    TIEBitmap grey(4, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<TRGB*>(grey.Scanline(y))[x] = TRGB{128, 128, 128};
    std::vector<int> percents;
    // The bottom of 99 lies far below the 4 rows; the work stops at the picture's edge, with four
    // progress calls.
    ColorizeRect(grey, 0, 0, 2, 99, 40, 40, 8, nullptr,
                 [&](void*, int32_t, int32_t p) { percents.push_back(p); });
    const TRGB in = reinterpret_cast<TRGB*>(grey.Scanline(0))[0];
    const TRGB out = reinterpret_cast<TRGB*>(grey.Scanline(0))[3];
    EXPECT_GT(in.r, in.b); // warm
    EXPECT_EQ(out.r, 128); // outside the columns
    EXPECT_EQ(percents.size(), 4u);
    // (3 + 1) * 100 / 3.5 would be 114: the last rows report 100.
    EXPECT_EQ(percents, (std::vector<int>{28, 57, 85, 100}));
}

TEST(ImageValueHelpers, MarkerFileIsASmallBitmap) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MultiInstances.db"));
    ASSERT_TRUE(WriteMarkerFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(2) == "BM");
    // A missing folder is reported as failure, not created.
    EXPECT_FALSE(WriteMarkerFile(dir.filePath(QStringLiteral("no/such/folder/x.db"))));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImageValueHelpers, ZoomAtCenterKeepsTheMiddlePointOfTheView) {
    auto view = test::ShownView(200, 100);
    view->SetCenter(false);
    test::SetImage(*view, 400, 400);
    view->SetZoom(100);
    // At 250 % the picture is 1000 pixels wide and high, so keeping this middle point needs no
    // scrolling past an edge, which would shift it.
    view->SetViewXY(50, 30);
    const int cx = view->viewport()->width() / 2, cy = view->viewport()->height() / 2;
    const int32_t x = view->ScreenToBitmapX(cx), y = view->ScreenToBitmapY(cy);
    ZoomViewAtCenter(view.get(), 250);
    EXPECT_EQ(view->Zoom(), 250);
    EXPECT_NEAR(view->ScreenToBitmapX(cx), x, 1);
    EXPECT_NEAR(view->ScreenToBitmapY(cy), y, 1);
    ZoomViewAtCenter(nullptr, 100);
}

} // namespace
} // namespace orbipix
