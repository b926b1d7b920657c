// Objects burnt into the view's own image: the pixels are those the view shows at 100 %, the
// image keeps its pixel format, and the alpha channel changes only when asked.
#include <memory>

#include <QTest>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"

namespace orbipix {
namespace {

constexpr int32_t kW = 120, kH = 90;

// A gradient across and bands down: a shift or a mirror shows.
TRGB PictureAt(int32_t x, int32_t y) {
    return TRGB{uint8_t(40 + x), uint8_t(60 + (y / 10) * 15), uint8_t(200 - x)};
}

int32_t AddShadowedBox(TIEVObjectStore& store, QRect at) {
    TIEVObjectRecord r = test::ObjectAt(ovkBOX, at, store.Defaults());
    r.PenColor = 0x0000FF; // red
    r.PenWidth = 7;
    r.PenStyle = psSolid;
    r.BrushStyle = bsClear;
    r.Shadow.Enabled = 1;
    r.Shadow.OffsetX = 6;
    r.Shadow.OffsetY = 5;
    r.Shadow.Radius = 3;
    r.Shadow.Intensity = 80;
    return store.AddObjectFromRecord(r);
}

int32_t MaxDifference(const QImage& a, const QImage& b, QRect area) {
    int32_t worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

QImage ImageOf(TIEBitmap& b) {
    QImage out(b.Width(), b.Height(), QImage::Format_RGB32);
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const TRGB p = b.Row<TRGB>(y)[x];
            out.setPixel(x, y, qRgb(p.r, p.g, p.b));
        }
    return out;
}

TEST(VectMergeTest, MergedPixelsAreWhatTheViewShows) {
    std::unique_ptr<TImagoVect> view;
    ASSERT_TRUE(test::ShowVectView(view, kW, kH, PictureAt));
    // A thick pen and a shadow reaching past the right edge.
    AddShadowedBox(view->Store(), QRect(QPoint(70, 20), QPoint(118, 60)));
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(view->MergeObjectsToBackground(true, false));
    const QImage merged = ImageOf(*view->GetIEBitmap());
    EXPECT_LE(MaxDifference(shown, merged, QRect(0, 0, kW, kH)), 2);
    // The pen's outer half and the shadow landed; the far corner is the picture.
    EXPECT_GT(qRed(merged.pixel(70, 40)), 200);
    EXPECT_LT(qGreen(merged.pixel(70, 40)), 60);
    EXPECT_EQ(merged.pixel(2, 85),
              qRgb(PictureAt(2, 85).r, PictureAt(2, 85).g, PictureAt(2, 85).b));
    EXPECT_EQ(view->Store().ObjectCount(), 1); // the objects stay
}

TEST(VectMergeTest, ImageKeepsItsFormatAndAlphaOnlyChangesWhenAsked) {
    std::unique_ptr<TImagoVect> view;
    ASSERT_TRUE(test::ShowVectView(view, kW, kH, PictureAt));
    TIEBitmap* image = view->GetIEBitmap();
    // Left half transparent.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            image->AlphaChannel()->Scanline(y)[x] = x < kW / 2 ? 0 : 255;
    image->AlphaChannel()->SetFull(false);
    AddShadowedBox(view->Store(), QRect(QPoint(10, 10), QPoint(40, 40)));

    ASSERT_TRUE(view->MergeObjectsToBackground(false, false));
    EXPECT_EQ(image->AlphaChannel()->Scanline(25)[10], 0); // pixels alone
    EXPECT_GT(image->Row<TRGB>(25)[10].r, 200);

    ASSERT_TRUE(view->MergeObjectsToBackground(false, true));
    EXPECT_EQ(image->AlphaChannel()->Scanline(25)[10], 255); // the pen made it opaque
    EXPECT_EQ(image->AlphaChannel()->Scanline(70)[5], 0);    // away from the objects

    // A grey picture stays grey.
    image->ConvertToPixelFormat(ie8g);
    ASSERT_TRUE(view->MergeObjectsToBackground(false, false));
    EXPECT_EQ(image->PixelFormat(), ie8g);
    EXPECT_EQ(image->Width(), kW);
}

TEST(VectMergeTest, CalloutFramePictureIsMergedInItsShape) {
    std::unique_ptr<TImagoVect> view;
    ASSERT_TRUE(test::ShowVectView(view, kW, kH, PictureAt));
    // A 20 x 20 red frame picture, its left half transparent, with the highlight flag.
    TIEBitmap shape(20, 20, ie24RGB);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            shape.Row<TRGB>(y)[x] = TRGB{0, 0, 255};
            shape.AlphaChannel()->Scanline(y)[x] = x < 10 ? 0 : 255;
        }
    shape.AlphaChannel()->SetFull(false);
    TIEVObjectRecord r = view->Store().Defaults();
    r.Kind = ovkBITMAP;
    r.Highlight = 1;
    r.X1 = 30;
    r.Y1 = 30;
    r.X2 = 50;
    r.Y2 = 50;
    const int32_t h = view->Store().AddObjectFromRecord(r);
    view->Store().SetObjectBitmap(h, &shape);
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(view->MergeObjectsToBackground(true, false));
    const QImage merged = ImageOf(*view->GetIEBitmap());
    EXPECT_LE(MaxDifference(shown, merged, QRect(0, 0, kW, kH)), 2);
    EXPECT_EQ(merged.pixel(45, 40), qRgb(255, 0, 0));
    const TRGB under = PictureAt(33, 40);
    EXPECT_EQ(merged.pixel(33, 40), qRgb(under.r, under.g, under.b));
}

} // namespace
} // namespace orbipix
