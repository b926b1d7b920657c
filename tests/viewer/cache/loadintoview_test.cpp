// Loading a file into another window's view: through the routine the viewer frame offers the
// other windows, into a second view of the test's own, reduced to a box or at a page.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/iotestsupport.h"
#include "imaging/view/imagoview.h"
#include "support/dngfixture.h"
#include "viewer/loadintoview.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

// Blue with a red top-left quarter: a picture shown turned or mirrored is seen.
QImage Marked(int width, int height, QImage::Format format = QImage::Format_RGB888) {
    QImage image(width, height, format);
    image.fill(QColor(0, 0, 255));
    QPainter(&image).fillRect(0, 0, width / 4, height / 4, QColor(255, 0, 0));
    return image;
}

QColor At(TIEBitmap& b, double fx, double fy) {
    const TRGB c = b.GetPixelRGB(int32_t(fx * b.Width()), int32_t(fy * b.Height()));
    return QColor(c.r, c.g, c.b);
}

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

class LoadIntoView : public test::ViewerFrameTest {};

TEST_F(LoadIntoView, ASecondViewGetsTheFileReducedToItsBoxOrItsPage) {
    ASSERT_TRUE(Marked(6000, 4000).save(Pic("big.jpg"), "JPG", 90));
    ASSERT_TRUE(Marked(200, 100, QImage::Format_ARGB32).save(Pic("small.png"), "PNG"));
    QBuffer preview;
    preview.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Marked(900, 600).save(&preview, "JPG", 92));
    const QByteArray jpeg = preview.data();
    {
        QFile dng(Pic("photo.dng"));
        const std::vector<uint8_t> bytes =
            test::MakeDng(1200, 800, 6, {std::vector<uint8_t>(jpeg.begin(), jpeg.end()), 900, 600});
        ASSERT_TRUE(dng.open(QIODevice::WriteOnly));
        dng.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    ASSERT_TRUE(
        test::RunTool(test::ImageMagick(),
                      {QStringLiteral("-size"), QStringLiteral("16x8"), QStringLiteral("xc:red"),
                       QStringLiteral("xc:lime"), QStringLiteral("xc:blue"),
                       QStringLiteral("xc:yellow"), QStringLiteral("xc:cyan"), Pic("pages.tif")}));
    {
        QFile junk(Pic("junk.jpg"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("\xFF\xD8\xFF\xE0 not a picture");
    }
    Start(Pic("small.png"));
    ASSERT_TRUE(LoadFileIntoViewSlot()) << "the frame offers the routine";
    TImagoView second;
    TIEBitmap& shown = *second.IEBitmap();

    // A large JPEG is decoded at a reduced scale and fitted to the box.
    LoadFileIntoViewSlot()(Pic("big.jpg"), second, 300, 300);
    EXPECT_EQ(shown.Width(), 300);
    EXPECT_EQ(shown.Height(), 200);
    EXPECT_EQ(second.GetIO()->IOParams().JPEG_ScaleUsed, 8);
    EXPECT_TRUE(Near(At(shown, 0.1, 0.1), Qt::red));
    EXPECT_TRUE(Near(At(shown, 0.9, 0.1), Qt::blue));

    // A small picture is not enlarged; a PNG keeps its transparency.
    LoadFileIntoViewSlot()(Pic("small.png"), second, 300, 300);
    EXPECT_EQ(shown.Width(), 200);
    EXPECT_EQ(shown.Height(), 100);
    EXPECT_TRUE(shown.HasAlphaChannel());

    // A camera RAW file by its preview, turned upright like its sensor data.
    LoadFileIntoViewSlot()(Pic("photo.dng"), second, 300, 300);
    EXPECT_EQ(second.GetIO()->IOParams().FileType, ioRAW);
    EXPECT_EQ(shown.Width(), 200);
    EXPECT_EQ(shown.Height(), 300);
    EXPECT_TRUE(Near(At(shown, 0.9, 0.1), Qt::red));
    EXPECT_TRUE(Near(At(shown, 0.1, 0.1), Qt::blue));

    // At full size, a page of a multi-page file.
    LoadFileIntoViewPage(Pic("pages.tif"), second, 3, form_->Settings());
    EXPECT_EQ(shown.Width(), 16);
    EXPECT_TRUE(Near(At(shown, 0.5, 0.5), Qt::blue));
    LoadFileIntoViewPage(Pic("pages.tif"), second, 0, form_->Settings());
    EXPECT_TRUE(Near(At(shown, 0.5, 0.5), Qt::red));

    // What cannot be read leaves the view empty, without a message.
    LoadFileIntoViewSlot()(Pic("junk.jpg"), second, 300, 300);
    EXPECT_TRUE(second.IsEmpty());

    // Gone with the frame.
    form_.reset();
    EXPECT_FALSE(LoadFileIntoViewSlot());
}

} // namespace
} // namespace orbipix
