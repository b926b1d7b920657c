/*
 * Lays a picture out on one or more PDF pages and writes them as a document. The parameters become
 * a TPdfPageSetup, from which the paper and its margins are worked out in points; the picture's
 * rows are then split into slices, and each slice is added as a page with its placement and
 * footer. Slices are measured from the top of the page and turned to PDF's bottom origin only when
 * a page is added. The caller's parameters carry the page size and coding while pages are added,
 * and are put back before the document is finished.
 */
#include "imaging/codecs/pdf/pdfpagesetup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// Shared by the whole process, and atomic so that threads may set and read it at once. 0 switches
// off the screen test in PdfLayoutPages.
std::atomic<int32_t> tallestScreen{0};

// The JPEG quality of the high, medium and low choices.
constexpr int32_t kJpegQualities[] = {90, 75, 50};

// The points per pixel of a picture shown at screen resolution.
constexpr double kPointsPerPixel = 72.0 / kPdfScreenPpi;

// The footer's type size in points and its gap under the printable area.
constexpr double kFooterSize = 8;
// Also the distance between the date text and the right margin.
constexpr double kFooterGap = 3;

// Helvetica's advance widths (thousandths of the type size) of the characters a footer holds.
double HelveticaWidth(const QByteArray& text, double size) {
    // Characters not listed count as wide as a digit. "1/12" at size 8 is 556 + 278 + 556 + 556 =
    // 1946 units, or 15.568 points.
    double units = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            units += 556;
        else if (c == '/' || c == ':' || c == '.' || c == ' ')
            units += 278;
        else if (c == '-')
            units += 333;
        else
            units += 556;
    }
    return units * size / 1000;
}

// Rows first..first + count - 1 of bitmap as a picture of their own.
std::unique_ptr<TIEBitmap> RowsOf(TIEBitmap& bitmap, int32_t first, int32_t count) {
    // The caller keeps first + count within the picture's height. Rows are copied one by one, with
    // the shorter row length, so neither buffer is overrun if the two lengths differ.
    auto slice = std::make_unique<TIEBitmap>(bitmap.Width(), count, bitmap.PixelFormat());
    const auto bytes = static_cast<size_t>(std::min(slice->RowLen(), bitmap.RowLen()));
    for (int32_t y = 0; y < count; ++y)
        std::memcpy(slice->Scanline(y), bitmap.Scanline(first + y), bytes);
    return slice;
}

// Changes the picture in place, so the caller passes a copy. The format stays ie24RGB with three
// equal channels. The weights add up to 1000 and the 500 rounds to nearest: pure red gives (255 *
// 299 + 500) / 1000 = 76, and white stays 255.
void MakeGray(TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie24RGB)
        return;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        TRGB* p = bitmap.Row<TRGB>(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const auto v = uint8_t((p[x].r * 299 + p[x].g * 587 + p[x].b * 114 + 500) / 1000);
            p[x] = TRGB{v, v, v};
        }
    }
}

} // namespace

// A page size or quality outside its range falls back to 0, and negative margins become 0, so the
// layout code needs no checks of its own for these.
TPdfPageSetup TPdfPageSetup::FromParams(const TIOParamsVals& p) {
    TPdfPageSetup s;
    s.PageSize =
        p.PDF_Tolvex_PageSize >= 0 && p.PDF_Tolvex_PageSize <= 2 ? p.PDF_Tolvex_PageSize : 0;
    s.Quality = p.PDF_Tolvex_Quality >= 0 && p.PDF_Tolvex_Quality <= 3 ? p.PDF_Tolvex_Quality : 0;
    s.Gray = p.PDF_Tolvex_Gray;
    s.Top = std::max(0, p.PDF_Tolvex_Top);
    s.Bottom = std::max(0, p.PDF_Tolvex_Bottom);
    s.Left = std::max(0, p.PDF_Tolvex_Left);
    s.Right = std::max(0, p.PDF_Tolvex_Right);
    s.Landscape = p.PDF_Tolvex_Landscape;
    s.Centered = p.PDF_Tolvex_PageCentered;
    s.ShowPageN = p.PDF_Tolvex_ShowPageN;
    s.ShowDate = p.PDF_Tolvex_ShowDate;
    s.ShowTime = p.PDF_Tolvex_ShowTime;
    return s;
}

// Only Quality is checked again here; the other fields are stored as they stand.
void TPdfPageSetup::ToParams(TIOParamsVals& p) const {
    p.PDF_Tolvex_PageSize = PageSize;
    p.PDF_Tolvex_Quality = Quality >= 0 && Quality <= 3 ? Quality : 0;
    p.PDF_Tolvex_Gray = Gray;
    p.PDF_Tolvex_Top = Top;
    p.PDF_Tolvex_Bottom = Bottom;
    p.PDF_Tolvex_Left = Left;
    p.PDF_Tolvex_Right = Right;
    p.PDF_Tolvex_Landscape = Landscape;
    p.PDF_Tolvex_PageCentered = Centered;
    p.PDF_Tolvex_ShowPageN = ShowPageN;
    p.PDF_Tolvex_ShowDate = ShowDate;
    p.PDF_Tolvex_ShowTime = ShowTime;
}

// Returns false, leaving paper untouched, when the page should take the picture's own size.
bool PdfPaperOf(const TPdfPageSetup& setup, TPdfPaper& paper) {
    if (setup.PageSize == TPdfPageSetup::psA4)
        paper = {8.3, 11.7, 596, 842};
    else if (setup.PageSize == TPdfPageSetup::psLetter)
        paper = {8.5, 11, 612, 792};
    else
        return false;
    // The swap comes before the margins, so that each one is scaled and limited by the side it
    // lies along after turning.
    if (setup.Landscape) {
        std::swap(paper.WidthInches, paper.HeightInches);
        std::swap(paper.Width, paper.Height);
    }
    // Converts thousandths of an inch to whole points: 1000 on A4's height is 842 / 11.7, rounded
    // to 72. The limit is a third of the side, here 280, so two opposite margins leave at least a
    // third of it for the picture.
    const auto margin = [](int32_t thousandths, int32_t side, double inches) {
        const double points = std::nearbyint(thousandths / 1000.0 * side / inches);
        return int32_t(std::min<double>(points, side / 3));
    };
    paper.Top = margin(setup.Top, paper.Height, paper.HeightInches);
    paper.Bottom = margin(setup.Bottom, paper.Height, paper.HeightInches);
    paper.Left = margin(setup.Left, paper.Width, paper.WidthInches);
    paper.Right = margin(setup.Right, paper.Width, paper.WidthInches);
    return true;
}

// Clears layout first, and returns false with no pages for an empty picture. The page size and
// slices are in points, with Y counted down from the top edge.
bool PdfLayoutPages(const TPdfPageSetup& setup, int32_t width, int32_t height,
                    int32_t tallestScreen, const TPdfRowNoise& rowNoise, TPdfPageLayout& layout) {
    layout = {};
    if (width <= 0 || height <= 0)
        return false;
    TPdfPaper& paper = layout.Paper;
    layout.HasPaper = PdfPaperOf(setup, paper);
    if (!layout.HasPaper) {
        // The page is the picture itself at screen resolution.
        layout.PageWidth = std::max(1, int32_t(std::lround(width * kPointsPerPixel)));
        layout.PageHeight = std::max(1, int32_t(std::lround(height * kPointsPerPixel)));
        layout.RowsPerPage = height;
        layout.Pages.push_back(
            {0, height, 0, 0, double(layout.PageWidth), double(layout.PageHeight)});
        return true;
    }
    layout.PageWidth = paper.Width;
    layout.PageHeight = paper.Height;
    const double pw = paper.PrintableWidth(), ph = paper.PrintableHeight();
    // One of three conditions is enough for a single page: the picture is no taller than the
    // tallest screen, its height is at most 1.6 times its width, or at screen resolution it is no
    // longer than the paper. The last compares with the whole paper, margins included.
    const bool single = (tallestScreen > 0 && height <= tallestScreen) ||
                        double(height) / width <= 1.6 ||
                        height / kPdfScreenPpi <= paper.HeightInches;
    if (single) {
        double scale = kPointsPerPixel;
        // The picture is only ever shrunk. The smaller ratio makes it fit both ways and keeps its
        // proportions.
        if (width * kPointsPerPixel > pw || height * kPointsPerPixel > ph)
            scale = std::min(pw / width, ph / height);
        TPdfPageSlice page{
            0, height, double(paper.Left), double(paper.Top), width * scale, height * scale};
        if (setup.Centered) {
            page.X += (pw - page.Width) / 2;
            page.Y += (ph - page.Height) / 2;
        }
        layout.RowsPerPage = height;
        layout.Pages.push_back(page);
        return true;
    }

    layout.Several = true;
    double scale = kPointsPerPixel, x = paper.Left;
    int32_t rows = 0;
    // A picture that fits the width keeps screen resolution, and the printable height decides the
    // rows. A wider one is shrunk to the width: 2000 pixels on 500 by 700 points give scale 0.25
    // and 2800 rows, which fill the 700 points.
    if (width * kPointsPerPixel <= pw) {
        rows = int32_t(std::nearbyint(ph / 72 * kPdfScreenPpi));
        // Centring is only sideways here, as each slice starts at the top margin.
        if (setup.Centered)
            x += (pw - width * kPointsPerPixel) / 2;
    } else {
        rows = int32_t(std::floor(ph * width / pw));
        scale = pw / width;
    }
    // At least one row, or the loop below would not advance.
    rows = std::clamp(rows, 1, height);
    layout.RowsPerPage = rows;

    // Each page ends at a quieter row a little above where a full page would end, so a cut
    // falls between lines of text rather than through them. Pages are counted from where the
    // one before ended, so none holds more rows than fit.
    const auto noise = [&rowNoise](int32_t top) {
        // Adds up the row at top and the two above it, skipping rows before the picture's start.
        int64_t sum = 0;
        for (int32_t r = top; r > top - 3; --r)
            if (r >= 0)
                sum += rowNoise(r);
        return sum;
    };
    for (int32_t first = 0; first < height;) {
        int32_t next = first + rows;
        // The last page has no cut to choose, and without a noise function pages simply take the
        // full number of rows.
        if (next < height && rowNoise) {
            const int32_t nominal = next;
            int64_t quietest = noise(nominal);
            // Tries up to 14 groups of three rows, going upwards from the full page's end. The
            // second condition keeps each group after first, so a page can't come out empty.
            for (int32_t i = 1; i < 15 && nominal - 3 * i - 2 > first; ++i) {
                const int64_t n = noise(nominal - 3 * i);
                // Strictly less, so a tie keeps the lower cut and the fuller page.
                if (n < quietest) {
                    quietest = n;
                    // Cuts at the middle row of the group. With nominal 1000 and i = 2 the group
                    // is rows 994, 993 and 992, and the next page starts at 993.
                    next = nominal - 3 * i - 1;
                }
            }
        }
        next = std::min(next, height);
        layout.Pages.push_back(
            {first, next - first, x, double(paper.Top), width * scale, (next - first) * scale});
        first = next;
    }
    return true;
}

// The noise of a row is the sum of colour steps between neighbouring pixels, so a row of one
// colour gives 0 and a row crossing text gives a lot. Other formats return an empty function,
// which PdfLayoutPages checks for. The function refers to the bitmap, which must outlive it.
TPdfRowNoise PdfRowNoiseOf(TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie24RGB)
        return {};
    return [&bitmap](int32_t row) {
        const TRGB* p = bitmap.Row<TRGB>(row);
        int64_t sum = 0;
        for (int32_t x = 1; x < bitmap.Width(); ++x)
            sum += std::abs(p[x].b - p[x - 1].b) + std::abs(p[x].g - p[x - 1].g) +
                   std::abs(p[x].r - p[x - 1].r);
        return sum;
    };
}

// The page index counts from 0: page 0 of 3 gives "1/3". A text whose options are off is empty,
// and the caller then leaves it out.
void PdfFooterTexts(const TPdfPageSetup& setup, int32_t page, int32_t pages, const QDateTime& when,
                    QString& pageText, QString& dateText) {
    pageText = setup.ShowPageN ? QStringLiteral("%1/%2").arg(page + 1).arg(pages) : QString();
    QStringList parts;
    if (setup.ShowDate)
        parts << when.toString(QStringLiteral("yyyy-MM-dd"));
    if (setup.ShowTime)
        parts << when.toString(QStringLiteral("HH:mm"));
    dateText = parts.join(QLatin1Char(' '));
}

void SetPdfTallestScreen(int32_t height) {
    // Negative heights are stored as 0, which turns the screen test off.
    tallestScreen = std::max(0, height);
}

int32_t PdfTallestScreen() {
    return tallestScreen;
}

void WritePdfWithPageSetup(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TIOProgressRecord& progress) {
    if (!params.PDF_Tolvex_AdvancedOptions)
        return WritePdfStream(stream, bitmap, params, progress);
    const TPdfPageSetup setup = TPdfPageSetup::FromParams(params);
    TPdfPageLayout layout;
    // An empty picture aborts here, before the parameters are changed.
    if (!PdfLayoutPages(setup, bitmap.Width(), bitmap.Height(), PdfTallestScreen(),
                        PdfRowNoiseOf(bitmap), layout)) {
        progress.SetAborting();
        return;
    }
    // The page's paper and coding are the set-up's for this document only.
    const int32_t paperW = params.PDF_PaperWidth, paperH = params.PDF_PaperHeight,
                  jpegQuality = params.JPEG_Quality;
    const uint8_t compression = params.PDF_Compression;
    params.PDF_PaperWidth = layout.PageWidth;
    params.PDF_PaperHeight = layout.PageHeight;
    const bool colour = bitmap.PixelFormat() == ie24RGB;
    if (colour) {
        // Quality 0 leaves JPEG_Quality alone. Choices 1 to 3 index the table from 0, so 3 gives
        // 50. Pictures in other formats keep the caller's compression.
        params.PDF_Compression = setup.Quality == 0 ? 2 : 4;
        if (setup.Quality > 0)
            params.JPEG_Quality = kJpegQualities[setup.Quality - 1];
    }
    // Read once, so that all pages show the same time.
    const QDateTime now = QDateTime::currentDateTime();
    const int32_t count = int32_t(layout.Pages.size());
    std::unique_ptr<TPdfDocumentState> state = CreatePdfDocument();
    for (int32_t p = 0; p < count && !progress.Aborted(); ++p) {
        const TPdfPageSlice& slice = layout.Pages[size_t(p)];
        std::unique_ptr<TIEBitmap> copy;
        // A single page that needs no graying uses the caller's picture directly. Graying always
        // works on a copy, so the caller's colours survive and the copy below is not null.
        if (count > 1 || (setup.Gray && colour))
            copy = RowsOf(bitmap, slice.FirstRow, slice.RowCount);
        if (setup.Gray && colour)
            MakeGray(*copy);
        TPdfPagePlacement place;
        place.X = slice.X;
        // PDF measures up from the bottom edge, and a picture is placed by its lower edge: page
        // height 842, Y 72 and height 400 give 370.
        place.Y = layout.PageHeight - slice.Y - slice.Height;
        place.Width = slice.Width;
        place.Height = slice.Height;
        if (layout.HasPaper) {
            QString pageText, dateText;
            PdfFooterTexts(setup, p, count, now, pageText, dateText);
            const TPdfPaper& paper = layout.Paper;
            // The text sits in the bottom margin: with 72 points the baseline is 72 - 3 - 6 = 63.
            // The minimum of 2 keeps it on the page when the margin is small or 0.
            const double baseline = std::max(2.0, paper.Bottom - kFooterGap - kFooterSize * 0.75);
            if (!pageText.isEmpty()) {
                const QByteArray t = pageText.toLatin1();
                place.Texts.push_back(
                    {paper.Left + (paper.PrintableWidth() - HelveticaWidth(t, kFooterSize)) / 2,
                     baseline, kFooterSize, t});
            }
            if (!dateText.isEmpty()) {
                const QByteArray t = dateText.toLatin1();
                place.Texts.push_back(
                    {paper.Width - paper.Right - kFooterGap - HelveticaWidth(t, kFooterSize),
                     baseline, kFooterSize, t});
            }
        }
        AddPdfPage(*state, copy ? *copy : bitmap, params, progress, &place);
    }
    // Restored before the abort check, so the caller gets its own values back in both cases.
    params.PDF_PaperWidth = paperW;
    params.PDF_PaperHeight = paperH;
    if (colour) {
        params.PDF_Compression = compression;
        params.JPEG_Quality = jpegQuality;
    }
    // Only FinishPdfDocument receives the stream, so an aborted document has written nothing to
    // it.
    if (progress.Aborted())
        return;
    FinishPdfDocument(std::move(state), stream, params);
}

} // namespace orbipix
