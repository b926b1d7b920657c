// Printing through the IO component: where the picture lands on a page for each size and position
// code, the shrinking filter (checked on a PDF page rendered by pdftoppm against the program's own
// Lanczos3 and Qt's smooth scaling), the gamma curve, and the page miniature with its margin frame.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resample.h"
#include "platform/print/printer.h"

namespace orbipix {
namespace {

const TRGB kBody{200, 60, 20}; // blue
const TRGB kMark{20, 20, 230}; // red

// Body colour with a mark in the top-left quarter, so that a turn or a flip shows.
std::unique_ptr<TIEBitmap> Marked(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Row<TRGB>(y)[x] = x < w / 4 && y < h / 4 ? kMark : kBody;
    return b;
}

bool Inked(QRgb c) {
    return qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200;
}

// The box of the pixels that match, edges exclusive.
template <typename Match>
QRect BoxOf(const QImage& page, Match match) {
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (match(page.pixel(x, y)))
                box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
    return box;
}

QImage WhitePage(int w, int h) {
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

struct TPlaceCase {
    const char* Name;
    int32_t W, H, Dpi;
    int32_t Vertical, Horizontal, Size;
    double SpecW, SpecH;
    QRectF Inches; // empty: nothing drawn
};

// A letter page at 50 dpi with 1-inch margins: the printable area is 6.5 x 9 inches.
TEST(IOPrint, EachSizeAndPositionCodePutsThePictureAtItsPlace) {
    constexpr int kDpi = 50;
    const TPlaceCase cases[] = {
        {"normal at its DPI, top left", 600, 300, 300, 0, 0, 0, 0, 0, {1, 1, 2, 1}},
        {"normal without DPI takes the device's", 100, 50, 0, 0, 0, 0, 0, 0, {1, 1, 2, 1}},
        {"fit, centred", 400, 200, 96, 1, 1, 1, 0, 0, {1, 1 + (9 - 3.25) / 2, 6.5, 3.25}},
        {"stretch", 50, 80, 96, 0, 0, 2, 0, 0, {1, 1, 6.5, 9}},
        {"specified, bottom right", 90, 30, 96, 2, 2, 3, 3, 2, {4.5, 8, 3, 2}},
        {"normal, middle right", 200, 100, 100, 1, 2, 0, 0, 0, {5.5, 4.5 + 0.5, 2, 1}},
        {"an unknown size code draws nothing", 200, 100, 100, 0, 0, 7, 0, 0, {}},
    };
    for (const TPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto picture = Marked(c.W, c.H);
        auto io = TImagoIO::CreateForBitmap(picture.get());
        io->IOParams().DpiX = c.Dpi;
        io->IOParams().DpiY = c.Dpi;
        QImage page = WhitePage(int(8.5 * kDpi), 11 * kDpi);
        QPainter painter(&page);
        io->PrintImageOnCanvas(painter, kDpi, kDpi, 8.5, 11, 1, 1, 1, 1, c.Vertical, c.Horizontal,
                               c.Size, c.SpecW, c.SpecH, 1.0, false);
        painter.end();
        const QRect ink = BoxOf(page, Inked);
        if (c.Inches.isEmpty()) {
            EXPECT_TRUE(ink.isNull());
            continue;
        }
        // Rounded half to even, as the component rounds.
        const QRect expected(int(std::nearbyint(c.Inches.x() * kDpi)),
                             int(std::nearbyint(c.Inches.y() * kDpi)),
                             int(std::nearbyint(c.Inches.width() * kDpi)),
                             int(std::nearbyint(c.Inches.height() * kDpi)));
        EXPECT_EQ(io->PrintRect(), expected);
        EXPECT_NEAR(ink.left(), expected.left(), 1);
        EXPECT_NEAR(ink.top(), expected.top(), 1);
        EXPECT_NEAR(ink.right(), expected.right(), 1);
        EXPECT_NEAR(ink.bottom(), expected.bottom(), 1);
        // The mark stays in the top-left corner.
        const QRgb corner = page.pixel(expected.left() + expected.width() / 10,
                                       expected.top() + expected.height() / 10);
        EXPECT_GT(qRed(corner), 180);
        EXPECT_LT(qBlue(corner), 80);
        const QRgb far = page.pixel(expected.right() - expected.width() / 10,
                                    expected.bottom() - expected.height() / 10);
        EXPECT_GT(qBlue(far), 150);
        // Wider than tall: the scale is the width's.
        EXPECT_DOUBLE_EQ(io->PrintScale(), c.W > c.H ? double(expected.width()) / c.W
                                                     : double(expected.height()) / c.H);
    }
}

// On a canvas's whole device: a letter page at 96 dpi, 600 x 300 at 300 DPI in normal size is
// 2 x 1 inches at the left and top margins.
TEST(IOPrint, PrintImageTakesThePageAndResolutionFromTheCanvas) {
    auto picture = Marked(600, 300);
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->IOParams().DpiX = io->IOParams().DpiY = 300;
    QImage page = WhitePage(816, 1056);
    page.setDotsPerMeterX(3780);
    page.setDotsPerMeterY(3780);
    QPainter painter(&page);
    io->PrintImage(&painter, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1.0);
    painter.end();
    EXPECT_EQ(io->PrintRect(), QRect(96, 96, 192, 96));
    EXPECT_EQ(BoxOf(page, Inked), QRect(96, 96, 192, 96));
    // Bottom right of the same page.
    page.fill(Qt::white);
    painter.begin(&page);
    io->PrintImage(&painter, 1, 1, 1, 1, 2, 2, 0, 0, 0, 1.0);
    painter.end();
    EXPECT_EQ(BoxOf(page, Inked), QRect(816 - 96 - 192, 1056 - 96 - 96, 192, 96));
}

TEST(IOPrint, TheFilterFollowsTheShrinkTheSizeAndTheSetting) {
    struct {
        const char* Name;
        TResampleFilter Setting;
        int32_t W, H, DrawWidth;
        bool NoFilter;
        TResampleFilter Expected;
    } const cases[] = {
        {"shrunk", rfFastLinear, 4000, 3000, 1000, false, rfLanczos3},
        {"the setting only switches filtering on", rfBilinear, 4000, 3000, 1000, false, rfLanczos3},
        {"40 Mpx is not below 30 Mpx", rfFastLinear, 10000, 4000, 3000, false, rfFastLinear},
        {"just below 30 Mpx", rfFastLinear, 6000, 4999, 3000, false, rfLanczos3},
        {"no filter asked for", rfFastLinear, 4000, 3000, 1000, true, rfFastLinear},
        {"enlarged", rfFastLinear, 400, 300, 1000, false, rfNone},
        {"same size", rfFastLinear, 400, 300, 400, false, rfNone},
        {"filtering off", rfNone, 4000, 3000, 1000, false, rfNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImagoIO::PrintFilter(c.Setting, c.W, c.H, c.DrawWidth, c.NoFilter), c.Expected)
            << c.Name;
}

// Grey 128 through the curve, shrunk (filtered) and enlarged (drawn as it is).
TEST(IOPrint, GammaBrightensOrDarkensTheMiddleAndOneOrZeroChangeNothing) {
    struct {
        double Gamma;
        int Expected;
    } const cases[] = {{1, 128}, {0, 128}, {-1, 128}, {2.2, 186}, {0.5, 64}};
    for (const int32_t side : {40, 400}) {
        for (const auto& c : cases) {
            TIEBitmap grey(side, side, ie24RGB);
            grey.Fill(0x808080);
            auto io = TImagoIO::CreateForBitmap(&grey);
            QImage page = WhitePage(200, 200);
            QPainter painter(&page);
            io->PrintImageAt(painter, 100, 100, 0.5, 0.5, 1, 1, c.Gamma, false);
            painter.end();
            EXPECT_NEAR(qRed(page.pixel(100, 100)), c.Expected, 1) << side << " " << c.Gamma;
            EXPECT_NEAR(qBlue(page.pixel(100, 100)), c.Expected, 1) << side << " " << c.Gamma;
        }
    }
}

// Stripes finer than the printed pixels, shrunk ten times onto a small PDF page and rendered by
// pdftoppm at the printer's resolution: the program's own Lanczos3 smooths them to an even grey,
// where Qt's smooth (area-averaging) scaling leaves a strong beat. The page carries what ours
// gives.
TEST(IOPrint, AShrunkPictureIsPrintedThroughTheProgramsOwnLanczos3) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    TPrinter printer;
    ASSERT_TRUE(printer.IsValid()) << printer.Problem().toStdString();
    printer.SetPdfOutput(true);
    printer.SetOutputFileName(pdf);
    printer.SetPageSize(QPageSize(QSizeF(1, 0.5), QPageSize::Inch));
    printer.SetFullPage(true);
    const int32_t dpi = printer.Resolution();
    ASSERT_EQ(dpi, 1200);

    // Stripes of 7 dark and 7 light pixels, and a red mark top left.
    constexpr int32_t kW = 6000, kH = 1200;
    auto picture = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t v = (x / 7) % 2 ? 190 : 50;
            picture->Row<TRGB>(y)[x] = x < 600 && y < 300 ? kMark : TRGB{v, v, v};
        }
    auto io = TImagoIO::CreateForBitmap(picture.get());
    const double left = 0.25, top = 0.125, width = 0.5, height = 0.2;
    {
        QPainter painter;
        ASSERT_TRUE(painter.begin(printer.Device()));
        io->PrintImageAt(painter, dpi, dpi, left, top, width, height, 1.0, false);
        painter.end();
    }
    const QRect at = io->PrintRect();
    ASSERT_EQ(at, QRect(300, 150, 600, 240));

    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page =
        QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());

    // Where the picture lands, and that the mark is top left.
    const QRect ink = BoxOf(page, Inked);
    EXPECT_NEAR(ink.left(), at.left(), 1);
    EXPECT_NEAR(ink.top(), at.top(), 1);
    EXPECT_NEAR(ink.right(), at.right(), 1);
    EXPECT_NEAR(ink.bottom(), at.bottom(), 1);
    const QRgb mark = page.pixel(at.left() + at.width() / 40, at.top() + at.height() / 10);
    EXPECT_GT(qRed(mark), 180);
    EXPECT_LT(qGreen(mark), 80);

    TIEBitmap lanczos(at.width(), at.height(), ie24RGB);
    ResampleWithFilter(picture.get(), &lanczos, rfLanczos3);
    const QImage ours = IEBitmapToQImage(lanczos).convertToFormat(QImage::Format_RGB32);
    const QImage qt = IEBitmapToQImage(*picture)
                          .scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
    // The spread of the grey along a row below the mark, and its mean.
    const auto spread = [&](const QImage& image, QPoint origin, double* mean) {
        const int row = at.height() * 3 / 4;
        double sum = 0, squares = 0;
        int n = 0;
        for (int x = at.width() / 4; x < at.width() * 3 / 4; ++x, ++n) {
            const double v = qGreen(image.pixel(origin.x() + x, origin.y() + row));
            sum += v;
            squares += v * v;
        }
        *mean = sum / n;
        return std::sqrt(std::max(0.0, squares / n - *mean * *mean));
    };
    double printedMean = 0, oursMean = 0, qtMean = 0;
    const double printed = spread(page, at.topLeft(), &printedMean);
    const double byOurs = spread(ours, QPoint(), &oursMean);
    const double byQt = spread(qt, QPoint(), &qtMean);
    EXPECT_GT(byQt, byOurs + 15) << "the fixture does not tell the two scalings apart";
    EXPECT_NEAR(printed, byOurs, 4);
    EXPECT_NEAR(printedMean, oursMean, 4);
}

// A letter page at 600 dpi in a 260 x 340 miniature: scale 0.05, 255 x 330 pixels at 30 dpi.
TEST(IOPrint, ThePreviewIsTheMiniaturePageWithTheDashedMarginFrame) {
    auto picture = Marked(400, 200);
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->IOParams().DpiX = io->IOParams().DpiY = 100;
    const TIOPrintPage printer{5100, 6600, 600, 600};
    QImage preview;
    io->PrintPreview(preview, 260, 340, &printer, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1.0);
    ASSERT_EQ(preview.size(), QSize(255, 330));
    // Normal size, centred: 4 x 2 inches at 2.25 inches from the left, on the top margin.
    const QRect picturePixels =
        BoxOf(preview, [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; });
    const QRect markPixels = BoxOf(preview, [](QRgb c) { return qRed(c) > 150 && qBlue(c) < 100; });
    EXPECT_EQ(io->PrintRect(), QRect(68, 30, 120, 60));
    EXPECT_NEAR(picturePixels.left(), 68, 1);
    EXPECT_NEAR(picturePixels.right(), 68 + 120 - 1, 1);
    EXPECT_NEAR(picturePixels.top(), 30, 1);
    EXPECT_NEAR(markPixels.left(), 68, 1);
    EXPECT_NEAR(markPixels.top(), 30, 1);
    EXPECT_LT(markPixels.right(), 68 + 40);
    // The frame, white inverted to black, dashed, just outside the margins: columns 29 and 225,
    // rows 29 and 300; nothing beyond it, nothing else black.
    const auto black = [&](int x, int y) { return preview.pixel(x, y) == qRgb(0, 0, 0); };
    for (const int column : {29, 225}) {
        int n = 0;
        for (int y = 29; y <= 300; ++y)
            n += black(column, y);
        EXPECT_GT(n, 272 / 4) << column;
        EXPECT_LT(n, 272) << column << " is not dashed";
    }
    for (const int row : {29, 300}) {
        int n = 0;
        for (int x = 29; x <= 225; ++x)
            n += black(x, row);
        EXPECT_GT(n, 197 / 4) << row;
        EXPECT_LT(n, 197) << row;
    }
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            if (x < 29 || x > 225 || y < 29 || y > 300) {
                ASSERT_EQ(preview.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }

    // Over the picture the frame inverts what it crosses: a picture centred over the whole page.
    io->PrintPreview(preview, 260, 340, &printer, 1, 1, 1, 1, 1, 1, 3, 8.5, 11, 1.0);
    int inverted = 0;
    for (int y = 100; y < 300; ++y) {
        const QRgb crossed = preview.pixel(29, y), beside = preview.pixel(31, y);
        ASSERT_NE(beside, qRgb(255, 255, 255)) << y;
        if (crossed == beside)
            continue;
        EXPECT_EQ(crossed, qRgb(255 - qRed(beside), 255 - qGreen(beside), 255 - qBlue(beside)))
            << y;
        ++inverted;
    }
    EXPECT_GT(inverted, 200 / 4);
    EXPECT_LT(inverted, 200);
}

// Bad sizes give a white miniature of one pixel, and nothing drawn.
TEST(IOPrint, APreviewTooSmallOrOfNoPageIsOneWhitePixel) {
    auto picture = Marked(40, 20);
    auto io = TImagoIO::CreateForBitmap(picture.get());
    const TIOPrintPage none{};
    const TIOPrintPage letter{5100, 6600, 600, 600};
    struct {
        const TIOPrintPage* Page;
        int32_t MaxW, MaxH;
    } const cases[] = {{&none, 200, 200}, {&letter, 5, 5}, {&letter, -100, 300}};
    for (const auto& c : cases) {
        QImage preview;
        io->PrintPreview(preview, c.MaxW, c.MaxH, c.Page, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1.0);
        ASSERT_EQ(preview.size(), QSize(1, 1));
        EXPECT_EQ(preview.pixel(0, 0), qRgb(255, 255, 255));
    }
}

} // namespace
} // namespace orbipix
