// The page set-up of a PDF to be saved: paper (like the image, A4 or Letter), orientation,
// margins, centring, grey, quality and footer items, kept in the PDF_TOLVEX_ parameters. The same
// layout serves the set-up window's preview and the writer, so the file shows what the preview
// showed: where the picture lies on each page, and how a tall picture is cut into pages at quiet
// rows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "common/classes.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// The choices of the window, as the parameters hold them.
struct TPdfPageSetup {
    enum TPageSize : int32_t { psLikeImage = 0, psA4 = 1, psLetter = 2 };
    int32_t PageSize = psLetter;
    int32_t Quality = 0; // 0 lossless; 1, 2, 3 JPEG of high, medium, low quality
    bool Gray = false;
    // Margins in thousandths of an inch.
    int32_t Top = 300, Bottom = 300, Left = 300, Right = 300;
    bool Landscape = true;
    bool Centered = true;
    bool ShowPageN = false, ShowDate = false, ShowTime = false;

    // Out-of-range list indexes read as 0.
    static TPdfPageSetup FromParams(const TIOParamsVals& params);
    void ToParams(TIOParamsVals& params) const;
    bool HasPage() const { return PageSize == psA4 || PageSize == psLetter; }
};

// An A4 or Letter page in the set-up's orientation.
struct TPdfPaper {
    double WidthInches = 0, HeightInches = 0;
    int32_t Width = 0, Height = 0; // points
    // Margins in points: converted by the page's points per inch on their axis and each at most
    // a third of the page side.
    int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
    int32_t PrintableWidth() const { return Width - Left - Right; }
    int32_t PrintableHeight() const { return Height - Top - Bottom; }
};
// False for "(Like Image)", which has no paper of its own.
bool PdfPaperOf(const TPdfPageSetup& setup, TPdfPaper& paper);

// The points per inch of a page against the pixels per inch of a picture without a page.
constexpr double kPdfScreenPpi = 96.0;

// One page of the document: which rows of the picture it shows and where they lie.
struct TPdfPageSlice {
    int32_t FirstRow = 0, RowCount = 0;
    // The rows' rectangle on the page in points, from the page's top-left corner.
    double X = 0, Y = 0, Width = 0, Height = 0;
};

struct TPdfPageLayout {
    int32_t PageWidth = 0, PageHeight = 0; // points
    bool HasPaper = false;
    TPdfPaper Paper;
    bool Several = false;
    int32_t RowsPerPage = 0;
    std::vector<TPdfPageSlice> Pages;
};

// The pages of a picture of width x height. A picture is cut into several pages only when it is
// taller than tallestScreen (0: no screen counts), more than 1.6 times as tall as wide and taller
// than the page. rowNoise (may be empty) scores a row for a page break, lower being quieter:
// a page then ends up to 43 rows early, at the quietest of 15 bands of three rows.
// Refuses (false) an empty picture.
using TPdfRowNoise = std::function<int64_t(int32_t row)>;
bool PdfLayoutPages(const TPdfPageSetup& setup, int32_t width, int32_t height,
                    int32_t tallestScreen, const TPdfRowNoise& rowNoise, TPdfPageLayout& layout);
// The noise of a 24-bit picture's row: the summed differences of blue, green and red between
// neighbouring pixels. Empty for any other format (breaks stay where they fall).
TPdfRowNoise PdfRowNoiseOf(TIEBitmap& bitmap);

// The footer texts of page `page` (0-based) of `pages`: the page text ("2/5") and the date and
// time text, each empty when its items are off.
void PdfFooterTexts(const TPdfPageSetup& setup, int32_t page, int32_t pages, const QDateTime& when,
                    QString& pageText, QString& dateText);

// The tallest screen of the program's display, which the window records when it is shown so the
// writer cuts pages as its preview did; 0 until then.
void SetPdfTallestScreen(int32_t height);
int32_t PdfTallestScreen();

// Writes bitmap (ie24RGB or ie1g) as a PDF laid out by the page set-up of the parameters when
// PDF_TOLVEX_ADVANCEDOPTIONS is on, else as the plain writer does.
void WritePdfWithPageSetup(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TIOProgressRecord& progress);

} // namespace orbipix
