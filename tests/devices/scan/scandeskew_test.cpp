#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "devices/scan/scandeskew.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// A page of `lines` dark text lines on paper of the given grey, turned clockwise by angle degrees
// about the lines' centre (where the page's content sits).
std::unique_ptr<TIEBitmap> Page(double angle, QPointF centre = {300, 200}, int lines = 10,
                                int paper = 255, QSize size = {600, 400}) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(paper, paper, paper));
    QPainter painter(&image);
    painter.translate(centre);
    painter.rotate(angle);
    for (int i = 0; i < lines; ++i)
        painter.fillRect(QRectF(-150, -lines * 8 + i * 16, 300, 7), Qt::black);
    painter.end();
    auto page = std::make_unique<TIEBitmap>();
    page->AssignFromVclBitmap(image);
    return page;
}

// Where the black pixels of a page lie: their box's centre, and their count.
std::pair<QPointF, int64_t> DarkCentre(TIEBitmap& page) {
    const QImage image = IEBitmapToQImage(page).convertToFormat(QImage::Format_RGB888);
    int64_t n = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                ++n;
                box |= QRect(x, y, 1, 1);
            }
    return {QRectF(box).center(), n};
}

TEST(ScanDeskew, TurnsOnlyPagesSkewedWithinTheLimits) {
    // Tiny angles are noise of the detection; large ones are a page laid on purpose.
    for (const auto& [angle, wanted] : std::vector<std::pair<double, bool>>{{0.04, false},
                                                                            {0.05, false},
                                                                            {0.06, true},
                                                                            {-3, true},
                                                                            {14.9, true},
                                                                            {15, false},
                                                                            {-20, false}})
        EXPECT_EQ(DeskewWanted(angle), wanted) << angle;
    for (double skew : {3.0, -2.0}) {
        SCOPED_TRACE(skew);
        auto page = Page(skew);
        const TSkew found = DetectSkewAngle(*page);
        EXPECT_NEAR(found.Angle, skew, 0.2);
        RotateAroundContent(*page, found.Angle, found.Centre);
        EXPECT_NEAR(DetectSkewAngle(*page).Angle, 0, 0.2);
    }
    // A blank page, with a speck of dust, is never turned.
    auto blank = Page(0, {300, 200}, 0);
    *blank->GetPixel24Address(10, 10) = TRGB{0, 0, 0};
    EXPECT_EQ(DetectSkewAngle(*blank).Angle, 0);
}

// Content off the page's centre stays where it was, and the page is only as large as the turned
// outline of the scan.
TEST(ScanDeskew, KeepsOffCentreContentInPlace) {
    auto page = Page(4, {200, 130});
    const auto [before, darkBefore] = DarkCentre(*page);
    const TSkew skew = DetectSkewAngle(*page);
    ASSERT_NEAR(skew.Angle, 4, 0.2);
    EXPECT_NEAR(skew.Centre.x(), 200, 12);
    EXPECT_NEAR(skew.Centre.y(), 130, 12);
    RotateAroundContent(*page, skew.Angle, skew.Centre);
    const auto [after, darkAfter] = DarkCentre(*page);
    // The outline of a 600 x 400 page turned by 4 degrees: 626 x 441.
    EXPECT_NEAR(page->Width(), 626, 4);
    EXPECT_NEAR(page->Height(), 441, 4);
    // The content keeps its place against the page's turned outline: its top-left corner comes
    // out 130 sin 4 + 200 (1 - cos 4) = 9 pixels further left, its top-right one 400 sin 4 - 130
    // (1 - cos 4) = 28 pixels higher, so the content moves by (9, 28) and no further.
    EXPECT_NEAR(after.x(), before.x() + 9, 3);
    EXPECT_NEAR(after.y(), before.y() + 28, 3);
    EXPECT_NEAR(double(darkAfter), double(darkBefore), darkBefore * 0.1);
}

TEST(ScanDeskew, PaperColourComesFromTheEdgesWhenLight) {
    const struct {
        int paper;
        TColor expected;
    } cases[] = {{245, 0xF5F5F5}, {255, 0xFFFFFF}, {200, 0xFFFFFF}, {235, 0xFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        auto page = Page(3, {300, 200}, 10, c.paper);
        EXPECT_EQ(EstimatePaperColor(*page), c.expected);
    }
    // Turning a grey page fills the new corners white, a light one with its own paper.
    for (int paper : {200, 245}) {
        auto page = Page(3, {300, 200}, 10, paper);
        RotateAroundContent(*page, 3, {-1, -1});
        const TRGB corner = *page->GetPixel24Address(0, 0);
        EXPECT_NEAR(corner.r, paper == 200 ? 255 : 245, 2) << paper;
    }
}

TEST(ScanDeskew, FindsTheContentBoxOfABlackAndWhitePage) {
    TIEBitmap bw(200, 100, ie1g);
    bw.Fill(1); // white
    for (int y = 40; y < 60; ++y)
        for (int x = 20; x < 120; ++x)
            bw.Scanline(y)[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    const TPageContent content = FindPageContent(bw, 1, 5, 200, 100);
    EXPECT_FALSE(content.Blank);
    EXPECT_FALSE(content.Small);
    EXPECT_NEAR(content.Box.left(), 16, 1);
    EXPECT_NEAR(content.Box.right(), 124, 1);
    EXPECT_NEAR(content.Box.top(), 35, 1);
    EXPECT_NEAR(content.Box.bottom(), 64, 1);
    // Pages too large to examine give nothing; so do other formats.
    EXPECT_TRUE(FindPageContent(bw, 1, 5, 20000, 10000).Box.isEmpty());
    TIEBitmap colour(200, 100, ie24RGB);
    EXPECT_TRUE(FindPageContent(colour, 1, 5, 200, 100).Box.isEmpty());
}

} // namespace
} // namespace orbipix
