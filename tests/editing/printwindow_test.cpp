// The print run and the Print window: pages written as PDF and rendered at 300 dpi by pdftoppm,
// each picture's box found in the pixels and compared with its place and size on paper.
#include <algorithm>
#include <atomic>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "common/workerkeeper.h"
#include "editing/editingtest.h"
#include "editing/print/printjob.h"
#include "editing/print/printlistdrag.h"
#include "editing/print/printwindow.h"
#include "support/childprocess.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

// Checks printed output and the Print window by measuring pixels instead of trusting reported
// values. Print run tests build a list of items, print it to a PDF in a temporary folder, render
// that PDF back to images and look for colours and edges at places worked out in inches. Window
// tests share a fixture that opens the window with its choosers replaced by fixed answers and
// waits until files and preview are loaded. They then drive it with clicks, keys and hand-made
// events. Work on worker threads reports back through the event loop, so a test starts its signal
// spy first, triggers the action and then waits.
constexpr int kDpi = 300;
// Body and mark differ strongly in red and blue, so simple channel limits can tell them apart
// after scaling and smoothing. Both have a channel far below 200 and therefore count as ink.
const QColor kBody(20, 60, 200);
const QColor kMark(230, 20, 20);

// A picture of body colour with a mark in its top-left corner (so a turn shows).
QImage MarkedPicture(int w, int h, QColor body = kBody) {
    // A 32-bit format without alpha, so no transparency can mix the paper's white into the colours
    // being measured.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(body);
    // Integer division sets the mark's size: 400 x 300 gets a mark of 100 x 75 pixels. A side
    // below 4 would give no mark at all.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x)
            image.setPixelColor(x, y, kMark);
    return image;
}

// The pages of a PDF rendered at 300 dpi.
std::vector<QImage> RenderPdf(const QString& pdf, const QString& dir) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. After a failed child process the caller simply gets fewer pages and fails
    // on their count.
    EXPECT_EQ(test::RunChild(QStringLiteral("pdftoppm"),
                             {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
                              pdf, dir + QStringLiteral("/page")}),
              0);
    // The folder is searched for rendered pages, so pages left there by an earlier run would be
    // counted too. A second print with fewer pages therefore needs a folder of its own. Test
    // inputs must not have names that match page*.png.
    std::vector<QImage> pages;
    QDir d(dir);
    for (const QString& name : d.entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages.push_back(QImage(d.filePath(name)).convertToFormat(QImage::Format_RGB32));
    // Converted to RGB32 because InkBox reads the scan lines directly as 32-bit pixels. A page
    // that failed to load stays in the list as a null image.
    return pages;
}

// One channel below 200 is enough, so pure red or blue counts as ink although other channels may
// be high. Faint grey from smoothed edges, at 200 or above, is treated as paper and does not widen
// a box.
bool Inked(QRgb c) {
    return qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200;
}

// The box of the non-white pixels, edges exclusive.
QRect InkBox(const QImage& page) {
    // Starts as an inside-out box, so the first inked pixel sets all four sides. If right is still
    // -1 at the end, no ink was found.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if (Inked(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // A blank page gives a null rectangle. Otherwise both corners are pixels that hold ink, so
    // right() and bottom() name the last inked column and row, and callers add 1 to get the outer
    // edge.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Compares the ink on a page with a rectangle in inches from the paper's corner, allowing one
// pixel of rounding on each side. For a left edge of 0.3 and a width of 7.9 inches the box must
// start near pixel 90 and end near 2460.
void ExpectBoxAt(const QImage& page, QRectF inches, const char* what) {
    const QRect box = InkBox(page);
    // Stops only this helper when the page is blank; the calling test carries on with its next
    // check.
    ASSERT_FALSE(box.isNull()) << what;
    EXPECT_NEAR(box.left(), inches.left() * kDpi, 1.0) << what;
    EXPECT_NEAR(box.top(), inches.top() * kDpi, 1.0) << what;
    // The box holds the last inked pixel, while the expected value is the edge behind it, hence
    // the added 1.
    EXPECT_NEAR(box.right() + 1, inches.right() * kDpi, 1.0) << what;
    EXPECT_NEAR(box.bottom() + 1, inches.bottom() * kDpi, 1.0) << what;
}

// Runs one whole print on letter paper and returns its pages as images. The paper's orientation
// comes from the argument and not from run.Layout, so a test that cares about landscape has to set
// both. The run is taken by value, which lets a caller change its own copy and print again.
std::vector<QImage> PrintToPdf(TPrintRun run, bool landscape, const QString& dir) {
    TPrinter printer;
    printer.SetPdfOutput(true);
    printer.SetOutputFileName(dir + QStringLiteral("/out.pdf"));
    printer.SetPageSize(QPageSize(QPageSize::Letter));
    printer.SetPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The expected rectangles are measured from the paper's corner and already include the
    // margins, so the page must be addressed as a whole sheet.
    printer.SetFullPage(true);
    TPrintJob job(printer, std::move(run));
    // Attached before Start so that the signal cannot be missed.
    QSignalSpy finished(&job, &TPrintJob::Finished);
    job.Start();
    // wait() looks for an emission made while it turns the event loop. This relies on Finished
    // arriving through the loop and not from inside Start.
    EXPECT_TRUE(finished.wait(60000));
    // Rendered into the same folder as the PDF, which is why one folder serves one print.
    return RenderPdf(dir + QStringLiteral("/out.pdf"), dir);
}

// Gives the picture the same resolution across and down. A value of 0 stands for a picture that
// has none.
TPrintPicture Picture(QImage image, double dpi) {
    return {std::move(image), dpi, dpi};
}

// One row of the layout table: a picture, the settings it is printed with, and where its ink must
// be found on the page.
struct TLayoutCase {
    const char* Name;
    // Size in pixels. Together with Dpi it gives the natural size on paper: 192 x 96 at 96 dpi is
    // 2 x 1 inches.
    int W, H;
    double Dpi;
    // Number of the position button, 1 to 9, counted row by row from the top left: 3 is top right,
    // 5 the centre, 6 middle right and 9 bottom right.
    int Position;
    TPrintSizeMode Mode;
    bool Landscape, AutoRotate, Aspect;
    QRectF Expected; // inches on letter paper, 0.3 margins
    // True when the picture is expected to be turned a quarter clockwise, which moves its mark
    // from the top left to the top right.
    bool Turned;
};

TEST(PrintRun, EachLayoutPutsThePictureAtItsPlaceAndSize) {
    // Portrait letter leaves 8.5 - 0.6 = 7.9 by 11 - 0.6 = 10.4 inches. A 400 x 300 picture fitted
    // there is 7.9 wide and 7.9 * 3 / 4 = 5.925 high, and centred it starts at (11 - 5.925) / 2 =
    // 2.5375. In landscape a 300 x 400 picture is turned to 4 : 3, so it is 10.4 wide and 7.8 high
    // and starts at (8.5 - 7.8) / 2 = 0.35. A square kept within 6 x 4 becomes 4 x 4, at 2.25 and
    // 3.5.
    const TLayoutCase cases[] = {
        {"fit, centre",
         400,
         300,
         96,
         5,
         TPrintSizeMode::Fit,
         false,
         false,
         false,
         {0.3, 2.5375, 7.9, 5.925},
         false},
        {"no resolution counts as 96",
         192,
         96,
         0,
         1,
         TPrintSizeMode::Normal,
         false,
         false,
         false,
         {0.3, 0.3, 2, 1},
         false},
        {"normal larger than the page fits",
         3000,
         2000,
         72,
         9,
         TPrintSizeMode::Normal,
         false,
         false,
         false,
         {0.3, 11 - 0.3 - 5.266667, 7.9, 5.266667},
         false},
        {"specified 6 x 4 keeping a square",
         300,
         300,
         96,
         5,
         TPrintSizeMode::Specified,
         false,
         true,
         true,
         {2.25, 3.5, 4, 4},
         false},
        {"stretch",
         50,
         80,
         96,
         3,
         TPrintSizeMode::Stretch,
         false,
         false,
         false,
         {0.3, 0.3, 7.9, 10.4},
         false},
        {"landscape turns a tall picture",
         300,
         400,
         96,
         5,
         TPrintSizeMode::Fit,
         true,
         true,
         false,
         {0.3, 0.35, 10.4, 7.8},
         true},
        {"middle right, specified size",
         100,
         50,
         96,
         6,
         TPrintSizeMode::Specified,
         false,
         false,
         false,
         {8.2 - 6, 5.5 - 2, 6, 4},
         false},
    };
    for (const TLayoutCase& c : cases) {
        // A new folder for each case, so the pages of the case before are not picked up.
        QTemporaryDir dir;
        TPrintRun run;
        run.Layout.SizeMode = c.Mode;
        // Splits the button number into the two separate positions that the layout stores.
        PrintPositionOfButton(c.Position, &run.Layout.VerticalPosition,
                              &run.Layout.HorizontalPosition);
        run.Layout.Landscape = c.Landscape;
        run.Layout.AutoRotate = c.AutoRotate;
        run.Layout.PreserveAspectRatio = c.Aspect;
        // An empty path with a picture attached prints that picture straight from memory, as a
        // single page.
        run.Items.push_back({QString(), 1, Picture(MarkedPicture(c.W, c.H), c.Dpi)});
        const std::vector<QImage> pages = PrintToPdf(run, c.Landscape, dir.path());
        // Checked before pages[0] is used. A wrong count ends the test here, including the cases
        // still to come.
        ASSERT_EQ(pages.size(), 1u) << c.Name;
        ExpectBoxAt(pages[0], c.Expected, c.Name);
        // The mark lands top left, or top right after a quarter turn clockwise.
        const QRectF r = c.Expected;
        // The mark covers a quarter of each side, so a sixteenth of the way in from its corner
        // lies well inside it. For the first case that is 0.3 + 7.9 / 16, about 0.79 inches from
        // the left.
        const QPointF corner = c.Turned
                                   ? QPointF(r.right() - r.width() / 16, r.top() + r.height() / 16)
                                   : QPointF(r.left() + r.width() / 16, r.top() + r.height() / 16);
        const QColor seen = pages[0].pixelColor((corner * kDpi).toPoint());
        // The box alone cannot show a missing or wrong turn when the shape fits, so the colour at
        // the corner decides. The limits accept the mark's 230 red and 20 blue and reject the
        // body's 20 and 200.
        EXPECT_GT(seen.red(), 180) << c.Name;
        EXPECT_LT(seen.blue(), 80) << c.Name;
    }
}

TEST(PrintRun, FilesPrintEveryPageInListOrderForEachCopyAndReadTheirResolution) {
    QTemporaryDir dir;
    // One body colour per file, so the order of the printed pages can be read from their colours.
    const QColor colours[3] = {QColor(200, 0, 0), QColor(0, 150, 0), QColor(0, 0, 200)};
    TPrintRun run;
    for (int i = 0; i < 3; ++i) {
        QImage image = MarkedPicture(300, 200, colours[i]);
        // The image stores dots per metre: 100 / 0.0254 rounds to 3937, which is 100 dpi again to
        // within a hundredth.
        image.setDotsPerMeterX(int(std::lround(100 / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(100 / 0.0254)));
        const QString file = dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(image.save(file));
        // No picture is attached here, so the run has to load the file and take the resolution
        // from it.
        run.Items.push_back({file, PrintPageCount(file), {}});
    }
    // Natural size makes the result depend on the stored resolution. At 96 dpi the 300 pixels
    // would come out 3.125 inches wide instead of 3, which is 37 pixels off.
    run.Layout.SizeMode = TPrintSizeMode::Normal;
    run.Layout.AutoRotate = false;
    PrintPositionOfButton(1, &run.Layout.VerticalPosition, &run.Layout.HorizontalPosition);
    run.Copies = 2;
    const std::vector<QImage> pages = PrintToPdf(run, false, dir.path());
    // Three files of one page each, times two copies.
    ASSERT_EQ(pages.size(), 6u);
    for (size_t i = 0; i < pages.size(); ++i) {
        // 300 x 200 at 100 dpi: 3 x 2 inches in the top-left corner of the margins.
        ExpectBoxAt(pages[i], {0.3, 0.3, 3, 2}, "file page");
        // The point (2.5, 2) inches lies inside the picture, which ends at 3.3 and 2.3, and
        // outside the mark, which ends at 1.05 and 0.8.
        const QColor c = pages[i].pixelColor(int(2.5 * kDpi), int(2 * kDpi));
        // The mask keeps the upper four bits of each channel and drops alpha, which leaves room
        // for small colour changes. The index i % 3 expects the whole list once and then again for
        // the second copy, not each file twice in a row.
        EXPECT_EQ(c.rgb() & 0xF0F0F0, colours[i % 3].rgb() & 0xF0F0F0) << i;
    }

    // Only the current item, once per copy.
    run.CurrentPageOnly = true;
    run.CurrentIndex = 1;
    // The first folder still holds six rendered pages, which would be counted with these two.
    QTemporaryDir one;
    const std::vector<QImage> current = PrintToPdf(run, false, one.path());
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].pixelColor(int(2.5 * kDpi), int(2 * kDpi)).rgb() & 0xF0F0F0,
              colours[1].rgb() & 0xF0F0F0);
}

TEST(PrintRun, AMultiPageTiffPrintsEveryPageInOrder) {
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("three.tif"));
    // Three solid pictures written into one TIFF by the convert tool, in the order they must be
    // printed.
    ASSERT_EQ(test::RunChild(QStringLiteral("convert"),
                             {QStringLiteral("-size"), QStringLiteral("90x60"),
                              QStringLiteral("xc:#c80000"), QStringLiteral("xc:#009600"),
                              QStringLiteral("xc:#0000c8"), tiff}),
              0);
    ASSERT_EQ(PrintPageCount(tiff), 3);
    TPrintRun run;
    // One item whose page count covers the whole file; the run has to step through the pages
    // itself.
    run.Items.push_back({tiff, PrintPageCount(tiff), {}});
    const std::vector<QImage> pages = PrintToPdf(run, true, dir.path());
    ASSERT_EQ(pages.size(), 3u);
    const QRgb expected[3] = {qRgb(200, 0, 0), qRgb(0, 150, 0), qRgb(0, 0, 200)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[size_t(i)].pixel(int(5.5 * kDpi), int(4.25 * kDpi)) & 0xF0F0F0,
                  expected[i] & 0xF0F0F0)
            << i;
}

// Drawn on a page as the run draws it (enlarged, and shrunk through the print filter).
TEST(PrintRun, GammaBrightensTheMiddleAndZeroOrOneChangeNothing) {
    // Expected is 255 * (128 / 255) ^ (1 / gamma), rounded. Gamma 2.2 gives 186 and 0.5 gives 64.
    // Zero cannot be used as a divisor and has to act like 1.
    struct {
        double Gamma;
        int Expected;
    } const cases[] = {{1, 128}, {0, 128}, {2.2, 186}, {0.5, 64}};
    // The two sizes take different ways to the page: 4 pixels are enlarged and 2000 are shrunk.
    // Gamma must give the same grey on both.
    for (const int side : {4, 2000}) {
        QImage grey(side, side, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        for (const auto& c : cases) {
            TPrintLayout layout;
            layout.Gamma = c.Gamma;
            // A letter page at 100 dpi, 8.5 x 11 inches, matching the arguments of DrawPrintPage.
            // The pixel read below is its middle.
            QImage page(850, 1100, QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter painter(&page);
            DrawPrintPage(painter, 100, QSizeF(8.5, 11), layout, Picture(grey, 96));
            // Drawing is ended before the page's pixels are read.
            painter.end();
            EXPECT_NEAR(qRed(page.pixel(425, 550)), c.Expected, 1) << side << " " << c.Gamma;
        }
    }
}

TEST(PrintRun, AnUnreadableFileLeavesItsPageEmptyAndTheRunGoesOn) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The eight bytes of the PNG signature followed by plain text: the file looks like a PNG at
    // its start but has no image data to decode.
    f.write("\x89PNG\r\n\x1a\nnot a picture");
    f.close();
    TPrintRun run;
    // The page count is given by hand, since the test needs the broken file to claim a page of its
    // own.
    run.Items.push_back({bad, 1, {}});
    run.Items.push_back({QString(), 1, Picture(MarkedPicture(40, 30), 96)});
    const std::vector<QImage> pages = PrintToPdf(run, true, dir.path());
    // The broken file still uses up a sheet, so the pages after it keep their numbers.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(InkBox(pages[0]).isNull());
    EXPECT_FALSE(InkBox(pages[1]).isNull());
}

TEST(PrintList, LongCaptionsEndInDotsWithoutSplittingASurrogatePair) {
    // The width of a text depends on the font in use, so the test measures with the same metrics
    // it hands to the function.
    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(ElideThumbCaption(QStringLiteral("a.jpg"), metrics, 130), QStringLiteral("a.jpg"));
    // A character outside the basic plane, which QString keeps as a high and a low surrogate.
    // Cutting between the two would leave half a character.
    const QString pair = QString::fromUtf8("\xF0\x9F\x93\xB7"); // one character, two units
    QString text;
    for (int i = 0; i < 40; ++i)
        text += pair;
    const QString caption = ElideThumbCaption(text, metrics, 130);
    ASSERT_TRUE(caption.endsWith(QStringLiteral("...")));
    // The caption has to leave 6 of the 130 pixels free, with the dots counted in its width.
    EXPECT_LE(metrics.horizontalAdvance(caption), 130 - 6);
    // The text consists of pairs only, so what remains without the three dots must have an even
    // length.
    EXPECT_EQ((caption.size() - 3) % 2, 0);
    // The unit just before the dots is the last one kept; a high surrogate there would have lost
    // its partner.
    EXPECT_FALSE(caption[caption.size() - 4].isHighSurrogate());
}

// ---- the window ----

class PrintWindowTest : public ::testing::Test {
protected:
    // Opens the window with default settings and returns once it is on screen and loaded. A test
    // that opens a second window must reset window_ first, because the settings the old one points
    // to are replaced here. The ASSERTs inside end only this function.
    void Open(std::vector<TPrintItem> items, const std::function<void(TPrintOpener&)>& more = {}) {
        settings_ = test::DefaultSettings();
        TPrintOpener opener;
        opener.Settings = settings_.get();
        opener.Items = std::move(items);
        // Called before the choosers are set, so a test can change items, current file or picture
        // here, but not the choosers below.
        if (more)
            more(opener);
        // No printers are listed, which leaves the PDF entry as the selected one whatever machine
        // the test runs on.
        opener.PrinterNames = [] { return QStringList(); };
        opener.ChooseFiles = [](QWidget*, const QString&) { return QStringList(); };
        pdfFile_ = dir_.filePath(QStringLiteral("w.pdf"));
        // Reads the member when it is called, so a test may change pdfFile_ after the window is
        // open.
        opener.ChoosePdfFile = [this](QWidget*) { return pdfFile_; };
        window_ = std::make_unique<TPrintWindow>(std::move(opener), nullptr);
        window_->SetPageSize(QPageSize(QPageSize::Letter));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Files and preview arrive from other threads, so the event loop is turned until both are
        // there. With an empty list this must come true as well.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return window_->FilesRead() && window_->PreviewLoaded(); }, 20000));
        QApplication::processEvents();
    }

    QTemporaryDir dir_;
    QString pdfFile_;
    // Declared before window_ and therefore destroyed after it, since the window works on a raw
    // pointer to these settings.
    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TPrintWindow> window_;
};

TEST_F(PrintWindowTest, ThePreviewShowsThePrintedLayoutAndPrintWritesIt) {
    const QString file = dir_.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(MarkedPicture(400, 300).save(file));
    Open({{file, 1, {}}});
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Print  -  1 image(s)"));
    ASSERT_EQ(window_->PrinterList()->currentText(), TPrintWindow::PdfEntry());
    // Portrait, top centre, fit, not turned: the same picture rectangle on screen and on paper.
    window_->RadPortrait()->click();
    // A click toggles the box, so the check after it makes sure that it was on before and is off
    // now.
    window_->ChkAutoRotate()->click();
    ASSERT_FALSE(window_->ChkAutoRotate()->isChecked());
    QTest::mouseClick(window_->PositionButton(2), Qt::LeftButton);
    // 400 x 300 fitted to the 7.9 inches between the margins is 5.925 high. Top centre puts it
    // against the upper margin.
    const QRectF paperInches(0.3, 0.3, 7.9, 5.925);
    const QImage shot = window_->Preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF paper = window_->Preview()->PaperRect();
    // Pixels of the preview per inch of paper. With it the rectangle that is later checked on
    // paper can be compared on screen.
    const double scale = paper.width() / 8.5;
    // Grows to the box around the body-coloured pixels. The red mark is skipped, but the body runs
    // along the top edge beside it and the left edge below it, so the box still reaches the
    // picture's corner.
    QRect blue;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 100)
                blue = blue.isNull() ? QRect(x, y, 1, 1) : blue.united(QRect(x, y, 1, 1));
        }
    // Two pixels are allowed here, as the preview is far coarser than a page at 300 dpi.
    EXPECT_NEAR(blue.left(), paper.x() + paperInches.x() * scale, 2);
    EXPECT_NEAR(blue.top(), paper.y() + paperInches.y() * scale, 2);
    EXPECT_NEAR(blue.right() + 1, paper.x() + paperInches.right() * scale, 2);
    EXPECT_NEAR(blue.bottom() + 1, paper.y() + paperInches.bottom() * scale, 2);

    QSignalSpy done(window_.get(), &TPrintWindow::PrintFinished);
    QTest::mouseClick(window_->BntPrint(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(60000));
    // A run that finishes closes the window; one that is cancelled or cannot start leaves it open.
    EXPECT_FALSE(window_->isVisible());
    const std::vector<QImage> pages =
        RenderPdf(dir_.filePath(QStringLiteral("w.pdf")), dir_.path());
    ASSERT_EQ(pages.size(), 1u);
    // The same inches as checked on screen, which ties the preview to the print.
    ExpectBoxAt(pages[0], paperInches, "window print");
    // The choices are written to the settings: 0 for portrait and 2 for the top centre button.
    EXPECT_EQ(settings_->Print_Orientation(), 0);
    EXPECT_EQ(settings_->Print_Position(), 2);
    EXPECT_FALSE(settings_->Print_AutoRotate());
}

// The preview's margins: a dashed frame just outside them, dark on the white paper, that moves
// with the margin typed.
TEST_F(PrintWindowTest, ThePreviewFramesTheMarginsWithADashedLine) {
    // At natural size this is a picture of 1 x 0.5 inches, which leaves most of the paper white.
    Open({{QString(), 1, Picture(MarkedPicture(96, 48), 96)}});
    window_->RadPortrait()->click();
    QTest::mouseClick(window_->ChkNormal(), Qt::LeftButton);
    // Finds the left frame line in a fresh shot of the preview, checks that it is dashed and in
    // place, and returns its column.
    const auto frameColumn = [this](double marginInches) {
        const QImage shot =
            window_->Preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRectF paper = window_->Preview()->PaperRect();
        const double scale = paper.width() / 8.5;
        // Rows from 2 to 9 inches down, away from the frame's top and bottom lines, so only the
        // upright line is counted.
        const int top = int(paper.y() + 2 * scale), bottom = int(paper.y() + 9 * scale);
        // The darkest column near where the frame belongs, and how much of it is dark.
        int best = -1, bestCount = 0;
        // The frame lies outside the margin, so its column is the one just left of the margin's
        // own.
        const int expected = int(std::lround(paper.x() + marginInches * scale)) - 1;
        for (int x = expected - 3; x <= expected + 3; ++x) {
            int n = 0;
            // Below 60 only the dark frame counts. The body colour has a grey value of (20 * 11 +
            // 60 * 16 + 200 * 5) / 32 = 68 and the mark 92, so the picture cannot be taken for the
            // line.
            for (int y = top; y < bottom; ++y)
                n += qGray(shot.pixel(x, y)) < 60;
            if (n > bestCount) {
                best = x;
                bestCount = n;
            }
        }
        // More than a quarter of the column must be dark, which stray pixels would not reach, and
        // the check below wants gaps in it, which a solid line would not have.
        EXPECT_GT(bestCount, (bottom - top) / 4) << marginInches;
        EXPECT_LT(bestCount, bottom - top - 2) << marginInches << " is not dashed";
        EXPECT_NEAR(best, expected, 1) << marginInches;
        return best;
    };
    const int narrow = frameColumn(window_->MarginLeft()->value());
    // Selecting the old text first lets the typed digits replace it, and Tab then leaves the field
    // and ends the edit.
    window_->MarginLeft()->selectAll();
    QTest::keyClicks(window_->MarginLeft(), QStringLiteral("1.50"));
    QTest::keyClick(window_->MarginLeft(), Qt::Key_Tab);
    ASSERT_DOUBLE_EQ(window_->MarginLeft()->value(), 1.5);
    EXPECT_GT(frameColumn(1.5), narrow);
}

// On a screen too low for every setting (a high DPI on a small monitor) the window stays within
// the screen: the settings scroll, and the picture strip, the preview and the Print row stay in
// sight.
TEST_F(PrintWindowTest, OnALowScreenTheSettingsScrollAndThePrintRowStaysInSight) {
    const QString file = dir_.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(MarkedPicture(400, 300).save(file));
    Open({{file, 1, {}}});
    // The part of the screen that is free for windows, without panels or task bars.
    const QRect free = window_->screen()->availableGeometry();
    EXPECT_LE(window_->height(), free.height());
    EXPECT_LE(window_->width(), free.width());
    // At its least height, which fits in half of a 1080-line screen (192 DPI) with a frame, and
    // is well under what the settings need.
    const int least = window_->minimumSizeHint().height();
    // 1080 lines at 192 DPI are 540 logical ones, so 520 leaves 20 for the window frame.
    EXPECT_LT(least, 520);
    window_->resize(window_->width(), least);
    // The window system may apply a new size later, so the test waits for it, and then lets the
    // layout settle before measuring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->height() == least; }, 5000));
    QApplication::processEvents();
    const QRect inside = window_->rect();
    for (QWidget* w :
         {static_cast<QWidget*>(window_->BntPrint()), static_cast<QWidget*>(window_->BntCancel()),
          static_cast<QWidget*>(window_->Preview())}) {
        // Moves the widget's rectangle into window coordinates, where it can be compared with the
        // window's own.
        const QRect at(w->mapTo(window_.get(), QPoint()), w->size());
        EXPECT_TRUE(inside.contains(at)) << w->metaObject()->className();
    }
    auto* area = window_->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // A range above zero shows that there is really something to scroll to.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

// The viewer's picture after its edits (here cropped and recoloured), in the thumbnail and the
// preview as on paper; also for an archive member, which is no file on disk.
TEST_F(PrintWindowTest, TheViewersFileShowsAsEditedInTheThumbnailAndThePreview) {
    const QString onDisk = dir_.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(MarkedPicture(400, 300).save(onDisk));
    const QColor edited(30, 200, 30);
    // The second path leads into an archive that does not exist here, so its picture can only come
    // from the one handed over.
    for (const QString& file : {onDisk, dir_.filePath(QStringLiteral("set.zip/pictures/a.jpg"))}) {
        SCOPED_TRACE(file.toStdString());
        Open({{file, 1, {}}}, [&](TPrintOpener& o) {
            // The picture counts for the item whose path equals CurrentFile; it is smaller, of
            // another shape and of another colour than the file on disk.
            o.CurrentFile = file;
            o.CurrentPicture = Picture(MarkedPicture(120, 200, edited), 96);
        });
        // Counts the pixels that meet a condition. The two conditions below cannot both hold, and
        // the red mark meets neither.
        const auto count = [&](const QImage& shot, auto&& match) {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    n += match(shot.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        const auto isEdited = [](QColor c) {
            return c.green() > 150 && c.red() < 100 && c.blue() < 100;
        };
        const auto isOriginal = [](QColor c) {
            return c.blue() > 150 && c.red() < 100 && c.green() < 100;
        };
        for (QWidget* w :
             {static_cast<QWidget*>(window_->Preview()), static_cast<QWidget*>(window_->Grid())}) {
            const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_GT(count(shot, isEdited), 100) << w->objectName().toStdString();
            // Not one pixel may show the file's own colour, so a picture loaded from disk cannot
            // slip in beside the edited one.
            EXPECT_EQ(count(shot, isOriginal), 0) << w->objectName().toStdString();
        }
        // The preview has the edited picture's shape (3 : 5, turned to the paper or not), not the
        // file's (3 : 4).
        const QRectF picture = window_->Preview()->PictureRect();
        // Shorter side over longer side is the same whether the picture is turned or not. The
        // edited picture gives 0.6 and the file would give 0.75, far outside the tolerance of
        // 0.02.
        EXPECT_NEAR(std::min(picture.width(), picture.height()) /
                        std::max(picture.width(), picture.height()),
                    120.0 / 200.0, 0.02);
        // Closes this window before the next Open replaces the settings it uses.
        window_.reset();
    }
}

TEST_F(PrintWindowTest, UnitsConvertBothWaysAndAStoredUnitChangeIsWrittenBack) {
    Open({{QString(), 1, Picture(MarkedPicture(40, 30), 96)}});
    window_->Units()->setCurrentIndex(1);
    // 0.3 inches are 0.762 cm, shown with two decimals as 0.76. Likewise 6 and 4 inches become
    // 15.24 and 10.16.
    EXPECT_DOUBLE_EQ(window_->MarginTop()->value(), 0.76);
    EXPECT_DOUBLE_EQ(window_->SpecifiedWidth()->value(), 15.24);
    EXPECT_DOUBLE_EQ(window_->SpecifiedHeight()->value(), 10.16);
    // The layout stays in inches whatever unit is shown. It is computed from the rounded field,
    // 0.76 / 2.54 = 0.2992, hence the tolerance.
    EXPECT_NEAR(window_->Layout().TopMargin, 0.3, 0.002);
    window_->Units()->setCurrentIndex(0);
    // The rounding must not add up: 0.2992 inches shown with two decimals is 0.3 again.
    EXPECT_DOUBLE_EQ(window_->MarginTop()->value(), 0.3);
    EXPECT_DOUBLE_EQ(window_->SpecifiedWidth()->value(), 6);
    EXPECT_DOUBLE_EQ(window_->SpecifiedHeight()->value(), 4);
    window_.reset();

    auto settings = test::DefaultSettings();
    // The default unit now differs from the unit in which the stored margins were saved, which
    // makes the window convert them as it is built.
    settings->SetDefaultUnit(1);
    TPrintOpener opener;
    opener.Settings = settings.get();
    TPrintWindow window(std::move(opener), nullptr);
    EXPECT_EQ(window.Units()->currentText(), QStringLiteral("cm"));
    EXPECT_DOUBLE_EQ(window.MarginLeft()->value(), 0.76);
    // Stored as whole thousandths of the unit, so 0.76 cm is 760. The value is already written
    // when the constructor returns, without the window being shown.
    EXPECT_EQ(settings->Print_Left(), 760);
    EXPECT_EQ(settings->Print_Unit(), 1);
}

TEST_F(PrintWindowTest, CancelStopsALongRunBeforeTheNextPictureAndTheWindowAnswersMeanwhile) {
    std::vector<TPrintItem> items;
    // 60 pictures in 3 copies make 180 pages, long enough to leave time for pressing Cancel.
    for (int i = 0; i < 60; ++i)
        items.push_back({QString(), 1, Picture(MarkedPicture(1200, 900), 96)});
    Open(items);
    window_->Copies()->setValue(3);
    auto* bar = window_->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Counted from before the click, so that an end however early is seen.
    QSignalSpy done(window_.get(), &TPrintWindow::PrintFinished);
    QTest::mouseClick(window_->BntPrint(), Qt::LeftButton);
    EXPECT_TRUE(window_->IsPrinting());
    EXPECT_FALSE(window_->BntPrint()->isEnabled());
    // The window's thread keeps turning while pages are drawn: the run's progress reaches the
    // bar while it still prints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0 || !done.isEmpty(); }, 60000));
    ASSERT_TRUE(done.isEmpty()) << "the run ended before Cancel could be pressed";
    EXPECT_TRUE(window_->IsPrinting());
    QTest::mouseClick(window_->BntCancel(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000));
    ASSERT_EQ(done.size(), 1);
    // The signal's first value tells that the run was cancelled, the second how many pages were
    // done, which must be short of the full 180.
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_LT(done.at(0).at(1).toInt(), 180);
    // After a cancel the window stays and can print again.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->IsPrinting());
    EXPECT_TRUE(window_->BntPrint()->isEnabled());
}

TEST_F(PrintWindowTest, AddedAndDroppedFilesJoinSortedByName) {
    QStringList files;
    // Written out of order, so that the sorted list cannot be right by chance. The file d.png is
    // kept back for the drop.
    for (const char* name : {"c.png", "a.png", "b.png", "d.png"}) {
        files << dir_.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(MarkedPicture(30, 20).save(files.last()));
    }
    // A multi-page file is counted as it joins.
    files << dir_.filePath(QStringLiteral("b2.tif"));
    ASSERT_EQ(
        test::RunChild(QStringLiteral("convert"),
                       {QStringLiteral("-size"), QStringLiteral("90x60"),
                        QStringLiteral("xc:#c80000"), QStringLiteral("xc:#009600"), files.last()}),
        0);
    // An empty list has nothing to read, so Open still returns with the window ready.
    Open({});
    // The files are read on a worker: the list fills, in name order, once they are read, and
    // Print waits for them.
    window_->AddFiles({files[0], files[1], files[2], files[4]});
    // Checked before any event is handled: the results of the worker cannot have reached the list
    // yet.
    EXPECT_FALSE(window_->FilesRead());
    EXPECT_FALSE(window_->BntPrint()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->FilesRead(); }, 20000));
    EXPECT_TRUE(window_->BntPrint()->isEnabled());
    ASSERT_EQ(window_->ItemCount(), 4);
    // Added as c, a, b, b2 and expected as a, b, b2, c, which are the indexes 1, 2, 4 and 0 of
    // files.
    EXPECT_EQ(window_->ItemPath(0), files[1]);
    EXPECT_EQ(window_->ItemPath(1), files[2]);
    EXPECT_EQ(window_->ItemPath(2), files[4]);
    EXPECT_EQ(window_->ItemPath(3), files[0]);
    EXPECT_EQ(window_->ItemPages(0), 1);
    // The TIFF is one item with two pages, so the title below still speaks of 4 images.
    EXPECT_EQ(window_->ItemPages(2), 2);
    EXPECT_EQ(window_->CurrentItem(), 0);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Print  -  4 image(s)"));
    // Each cell has its thumbnail: the body colour of its picture.
    const QImage grid = window_->Grid()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int body = 0, red = 0;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            const QColor c = grid.pixelColor(x, y);
            body += c.blue() > 150 && c.red() < 100 && c.green() < 100 ? 1 : 0;
            // Red comes from the marks of the PNG files and from the first page of the TIFF.
            red += c.red() > 150 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    EXPECT_GT(body, 300);
    EXPECT_GT(red, 300);

    // Dropped on the list, with Shift: a move (the file stays where it is).
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(files[3])});
    // Drag events go to the viewport, the child widget that shows the list, and are sent directly,
    // without a real drag by the window system.
    QWidget* list = window_->Grid()->viewport();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Shift asks for a move out of the three actions on offer, and the list has to answer with the
    // same one.
    QDragEnterEvent enter(QPoint(20, 20), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDropEvent drop(QPointF(20, 20), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(list, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->FilesRead(); }, 20000));
    ASSERT_EQ(window_->ItemCount(), 5);
    EXPECT_EQ(window_->ItemPath(4), files[3]);
    EXPECT_TRUE(QFileInfo::exists(files[3]));
}

// Closing the window never waits for a run: the run stops before its next picture and its worker
// ends on its own with the printer it kept.
TEST_F(PrintWindowTest, TheWindowGoesAtOnceWhileARunPrintsAndTheRunEndsOnItsOwn) {
    // Running() counts workers of the whole program, so those left by earlier tests must end
    // before the count below can mean anything.
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(20000));
    std::vector<TPrintItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back({QString(), 1, Picture(MarkedPicture(120, 90), 96)});
    Open(items);
    // The list's readers have ended: the only worker left is the run's.
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(20000));
    // The run signals on entered that it has reached its second page, and waits on release until
    // the test lets it go on.
    QSemaphore entered, release;
    std::atomic<int> drawn{0};
    TPrintJob::PageTestHook = [&] {
        // The counter is raised for each page, and the old value 1 marks the second one. It is
        // atomic because the run's thread writes it and the test reads it.
        if (drawn++ == 1) {
            entered.release();
            // Held on its second page until the window has gone.
            release.tryAcquire(1, 60000);
        }
    };
    QSignalSpy done(window_.get(), &TPrintWindow::PrintFinished);
    QTest::mouseClick(window_->BntPrint(), Qt::LeftButton);
    // Cleared at once so that no later run meets it. The hook still fires on the second page, so
    // the run works with a copy taken when it started.
    TPrintJob::PageTestHook = {};
    ASSERT_TRUE(window_->IsPrinting());
    // Blocks this thread without turning its events, so the run must be able to reach its second
    // page without help from the window.
    ASSERT_TRUE(entered.tryAcquire(1, 60000));
    window_.reset();
    // Gone while its run is held on a page: nothing was waited for.
    EXPECT_EQ(TWorkerKeeper::Running(), 1);
    release.release();
    // Also needed for the hook's sake: it refers to local variables of this test, which must
    // outlive the worker.
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
    // Stopped before the next picture; the hand-backs queued for the gone window are dropped.
    EXPECT_EQ(drawn.load(), 2);
    // Delivers whatever the run had still queued, which would show a call into the destroyed
    // window.
    QApplication::processEvents();
}

// A run that cannot start says so in a box that leaves the window's thread turning.
TEST_F(PrintWindowTest, ARunThatCannotStartIsToldWithoutAWait) {
    Open({{QString(), 1, Picture(MarkedPicture(40, 30), 96)}});
    // The folder does not exist, so the PDF cannot be created. The changed path is picked up
    // because the chooser reads the member on each call.
    pdfFile_ = dir_.filePath(QStringLiteral("no/such/folder/w.pdf"));
    QSignalSpy done(window_.get(), &TPrintWindow::PrintFinished);
    QTest::mouseClick(window_->BntPrint(), Qt::LeftButton);
    // As wait() needs a new emission, this also shows that the failure is reported after the click
    // has returned.
    ASSERT_TRUE(done.wait(60000));
    auto* box = window_->findChild<QMessageBox*>(QStringLiteral("PrintError"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("The printer could not start the job."));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->BntPrint()->isEnabled());
    box->accept();
}

TEST_F(PrintWindowTest, RemoveTakesTheSelectedItemAndAnEmptyListRefusesToPrint) {
    Open({{QString(), 1, Picture(MarkedPicture(40, 30), 96)},
          {QString(), 1, Picture(MarkedPicture(30, 40), 96)}});
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Print  -  2 image(s)"));
    window_->SelectItem(1);
    window_->RemoveSelected();
    EXPECT_EQ(window_->ItemCount(), 1);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Print  -  1 image(s)"));
    window_->SelectItem(0);
    window_->RemoveSelected();
    // The list is now empty and nothing is selected, which is the state both messages below need.
    EXPECT_EQ(window_->ItemCount(), 0);
    // Each message is a box of its own that leaves the window's thread turning: a box that
    // waited would be found (and closed) by the turn below.
    bool waited = false;
    for (const auto& [press, text] :
         {std::pair<std::function<void()>, QString>{[&] { window_->BntPrintClick(); },
                                                    QStringLiteral("No image is listed in the "
                                                                   "list.")},
          {[&] { window_->RemoveSelected(); }, QStringLiteral("No image is selected.")}}) {
        SCOPED_TRACE(text.toStdString());
        // With a delay of 0 this runs at the next turn of the event loop. If press() opened a box
        // that waits, that box's own loop would run it before press() returns, and waited would be
        // set.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box && box->objectName() != QLatin1String("PrintNotice")) {
                waited = true;
                box->accept();
            }
        });
        press();
        EXPECT_FALSE(waited);
        auto* box = window_->findChild<QMessageBox*>(QStringLiteral("PrintNotice"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), text);
        EXPECT_FALSE(window_->IsPrinting());
        // The box deletes itself after it is closed. Waiting for that keeps findChild in the next
        // pass from returning the old one.
        QSignalSpy gone(box, &QObject::destroyed);
        box->accept();
        ASSERT_TRUE(gone.wait(10000));
        QCoreApplication::processEvents();
    }
}

TEST(PrintList, MovingChosenPicturesKeepsTheirOrderAtTheInsertionPoint) {
    const struct {
        int32_t count;
        // Positions in any order and not necessarily valid: {3, 1} gives the same result as {1,
        // 3}, since the old order of the pictures counts.
        std::vector<int32_t> chosen;
        // A gap in the old list, counted before the chosen pictures are taken out. With 4
        // pictures, moving picture 0 to gap 3 puts it before old picture 3 and gives 1, 2, 0, 3.
        // The value count means the end.
        int32_t insertAt;
        std::vector<int32_t> order;
    } cases[] = {
        {5, {3, 1}, 0, {1, 3, 0, 2, 4}}, // two apart, to the front, in their old order
        {5, {0, 2}, 5, {1, 3, 4, 0, 2}}, // to the end
        {5, {1, 2}, 2, {0, 1, 2, 3, 4}}, // onto themselves: nothing moves
        {4, {0}, 3, {1, 2, 0, 3}},       // forward, before the fourth
        {3, {7, -1}, 1, {0, 1, 2}},      // positions outside the list are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrderAfterMove(c.count, c.chosen, c.insertAt), c.order) << c.insertAt;
}

// The grid driven by the mouse, the wheel and a finger, as a user would.
TEST_F(PrintWindowTest, TheListReordersByDraggingScrollsByWheelAndFingerAndSelectsByRightClick) {
    std::vector<TPrintItem> items;
    for (int i = 0; i < 8; ++i) {
        const QString file = dir_.filePath(QStringLiteral("p%1.png").arg(i));
        // Slightly different widths, so no two files are the same picture.
        ASSERT_TRUE(MarkedPicture(30 + i, 20).save(file));
        items.push_back({file, 1, {}});
    }
    Open(items);
    const QStringList before = [&] {
        QStringList names;
        for (const TPrintItem& item : items)
            names << item.Path;
        return names;
    }();
    const auto order = [&] {
        QStringList names;
        for (int32_t i = 0; i < window_->ItemCount(); ++i)
            names << window_->ItemPath(i);
        return names;
    };
    TImagoMView* grid = window_->Grid();
    QWidget* port = grid->viewport();
    TPrintListDrag* drag = window_->ListDrag();
    // The middle of a thumbnail in viewport coordinates. It subtracts the current scroll position,
    // so a point must be worked out again once the row has scrolled.
    const auto centre = [&](int32_t i) {
        return QPoint(grid->GetImageX(i) - grid->ViewX() + grid->ThumbWidth() / 2,
                      grid->GetImageY(i) - grid->ViewY() + grid->ThumbHeight() / 2);
    };
    // Sends a mouse event directly to the viewport, where it is handled before the call returns.
    // For a move, button is none and held tells which buttons are down.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                          Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent event(type, at, port->mapToGlobal(at), button, held, mods);
        QApplication::sendEvent(port, &event);
    };
    const auto click = [&](QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        send(QEvent::MouseButtonPress, at, button, button, mods);
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
    };

    // A 15-pixel move is no drag.
    click(centre(0), Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonPress, centre(2), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, centre(2) + QPoint(-15, 0), Qt::NoButton, Qt::LeftButton);
    // The next part starts a drag with 30 pixels, so the limit lies between the two.
    EXPECT_FALSE(drag->IsDragging());
    send(QEvent::MouseButtonRelease, centre(2) + QPoint(-15, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(order(), before);

    // Two pictures apart, dragged to the front: first, in their old order, still chosen.
    click(centre(1), Qt::LeftButton, Qt::NoModifier);
    click(centre(3), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(grid->MultiSelectedCount(), 2);
    // Pressing on a picture that is already chosen must keep the whole choice, or only one of the
    // two would be dragged.
    send(QEvent::MouseButtonPress, centre(3), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, centre(3) + QPoint(-30, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(drag->IsDragging());
    // Left of the first picture's middle, so the gap before it is the nearest one.
    const QPoint front = centre(0) - QPoint(grid->ThumbWidth() / 4, 0);
    send(QEvent::MouseMove, front, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(drag->InsertionIndex(), 0);
    // The red bar stands just left of the first picture.
    const QImage shown = port->grab().toImage();
    // The middle of the gap left of the first picture, less one pixel. The row is not scrolled
    // here, so the position needs no correction.
    const int barX = grid->GetImageX(0) - grid->HorizBorder() / 2 - 1;
    EXPECT_EQ(shown.pixelColor(barX, centre(0).y()), QColor(Qt::red));
    send(QEvent::MouseButtonRelease, front, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(drag->IsDragging());
    EXPECT_EQ(order(), (QStringList{before[1], before[3], before[0], before[2], before[4],
                                    before[5], before[6], before[7]}));
    EXPECT_TRUE(grid->IsImageSelected(0));
    EXPECT_TRUE(grid->IsImageSelected(1));
    EXPECT_EQ(grid->MultiSelectedCount(), 2);
    // The picture pressed last, old number 3, stays current and is now at index 1.
    EXPECT_EQ(window_->CurrentItem(), 1);

    // Esc ends a drag and leaves the window open; the order stays.
    const QStringList moved = order();
    send(QEvent::MouseButtonPress, centre(4), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, centre(4) + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(drag->IsDragging());
    // The drag has to use up the key, since otherwise it could reach the window and close it.
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(drag->IsDragging());
    EXPECT_TRUE(window_->isVisible());
    // The release that follows a cancelled drag must not drop anything.
    send(QEvent::MouseButtonRelease, centre(4) + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(order(), moved);

    // The right button picks an unchosen picture alone.
    click(centre(5), Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(window_->CurrentItem(), 5);
    EXPECT_EQ(grid->MultiSelectedCount(), 1);
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->MultiSelectedCount(), 8);

    // The wheel scrolls sideways by 200 pixels.
    ASSERT_GT(grid->GetScrollLimitX(), 200);
    const auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(50, 50), port->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &event);
    };
    wheel(-120);
    EXPECT_EQ(grid->ViewX(), 200);
    wheel(120);
    EXPECT_EQ(grid->ViewX(), 0);

    // Held at the right edge while dragging, the row scrolls by half a picture at a time.
    send(QEvent::MouseButtonPress, centre(0), Qt::LeftButton, Qt::LeftButton);
    const QPoint edge(port->width() - 5, centre(0).y());
    send(QEvent::MouseMove, edge, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(drag->IsScrollTimerRunning());
    // Reaching a full thumbnail width takes two steps of half a width, so this shows that the
    // timer repeats without further mouse moves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->ViewX() >= grid->ThumbWidth(); }, 5000));
    EXPECT_EQ(grid->ViewX() % (grid->ThumbWidth() / 2), 0);
    // Back inside the row, away from the edge, the scrolling has to stop although the button is
    // still down.
    send(QEvent::MouseMove, centre(2), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(drag->IsScrollTimerRunning());
    // Ends the drag without a drop, so the order is kept for the checks that follow.
    drag->CancelDrag();
    send(QEvent::MouseButtonRelease, centre(2), Qt::LeftButton, Qt::NoButton);
    grid->SetViewX(0);

    // One finger pans the row sideways; a tap picks a picture. The finger is timed by a clock
    // of the test's.
    static TTouchClock clock(1000000);
    // The clock is static because the fixture destroys the window only after the test's local
    // variables are gone, and the drag follows this clock until then.
    drag->SetClock(clock);
    static QPointingDevice* finger = QTest::createTouchDevice();
    // Each touchEvent object sends its event when it is destroyed at the end of the statement, so
    // one line is one event.
    QTest::touchEvent(port, finger).press(0, QPoint(400, 60));
    clock.Advance(10);
    QTest::touchEvent(port, finger).move(0, QPoint(300, 70));
    clock.Advance(10);
    QTest::touchEvent(port, finger).move(0, QPoint(250, 60));
    // The finger went from 400 to 250, and the row follows it pixel by pixel; the small movement
    // up and down plays no part.
    EXPECT_EQ(grid->ViewX(), 150);
    // Held still, it lifts without a glide.
    clock.Advance(150);
    QTest::touchEvent(port, finger).release(0, QPoint(250, 60));
    EXPECT_FALSE(drag->Gliding());
    clock.Advance(1000);
    EXPECT_EQ(grid->ViewX(), 150);
    // Lifted while it moves, the row glides on the way it went and comes to rest.
    grid->SetViewX(0);
    QTest::touchEvent(port, finger).press(0, QPoint(300, 60));
    clock.Advance(10);
    QTest::touchEvent(port, finger).move(0, QPoint(280, 60));
    QTest::touchEvent(port, finger).release(0, QPoint(280, 60));
    // 20 pixels in 10 ms, and the finger lifts at once, so its speed is still fresh.
    EXPECT_EQ(grid->ViewX(), 20);
    ASSERT_TRUE(drag->Gliding());
    // Advances the clock in steps of 16 ms. The limit of 1000 steps turns a glide that never ends
    // into a failed check and not an endless loop.
    for (int tick = 0; tick < 1000 && drag->Gliding(); ++tick)
        clock.Advance(16);
    EXPECT_FALSE(drag->Gliding());
    EXPECT_GT(grid->ViewX(), 20 + 50);
    grid->SetViewX(150);
    // Worked out after the scroll to 150, so the point is where picture 3 really is on screen.
    const QPoint tap = centre(3);
    QTest::touchEvent(port, finger).press(0, tap);
    QTest::touchEvent(port, finger).release(0, tap);
    EXPECT_EQ(window_->CurrentItem(), 3);
}

} // namespace
} // namespace orbipix
