// The PDF page set-up's layout: paper sizes and margins by orientation, where a picture lies on
// its page, when and where a tall picture is cut into pages (quiet rows, never past a page's
// room), and the parameters written back.
#include <gtest/gtest.h>

#include "imaging/codecs/pdf/pdfpagesetup.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {
namespace {

struct TPaperCase {
    const char* name;
    int32_t pageSize;
    bool landscape;
    int32_t margin; // thousandths of an inch, all four
    int32_t width, height, top, left;
};

TEST(PdfPageSetup, PaperAndMarginsByOrientation) {
    const TPaperCase cases[] = {
        // 596 / 8.3 and 842 / 11.7 points an inch: one inch is 72 points either way.
        {"A4 landscape, 1 inch", TPdfPageSetup::psA4, true, 1000, 842, 596, 72, 72},
        {"A4 portrait, 0.3 inch", TPdfPageSetup::psA4, false, 300, 596, 842, 22, 22},
        {"Letter landscape, defaults", TPdfPageSetup::psLetter, true, 300, 792, 612, 22, 22},
        // Five inches is cut to a third of each side.
        {"Letter portrait, 5 inches", TPdfPageSetup::psLetter, false, 5000, 612, 792, 264, 204},
    };
    for (const TPaperCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPdfPageSetup s;
        s.PageSize = c.pageSize;
        s.Landscape = c.landscape;
        s.Top = s.Bottom = s.Left = s.Right = c.margin;
        TPdfPaper paper;
        ASSERT_TRUE(PdfPaperOf(s, paper));
        EXPECT_EQ(paper.Width, c.width);
        EXPECT_EQ(paper.Height, c.height);
        EXPECT_EQ(paper.Top, c.top);
        EXPECT_EQ(paper.Bottom, c.top);
        EXPECT_EQ(paper.Left, c.left);
        EXPECT_EQ(paper.Right, c.left);
    }
    TPdfPageSetup like;
    like.PageSize = TPdfPageSetup::psLikeImage;
    TPdfPaper none;
    EXPECT_FALSE(PdfPaperOf(like, none));
}

TEST(PdfPageSetup, OnePagePlacement) {
    TPdfPageSetup s; // Letter landscape, 0.3-inch margins, centred
    TPdfPageLayout l;
    // Small: at screen size (0.75 point a pixel), in the middle of the printable area.
    ASSERT_TRUE(PdfLayoutPages(s, 400, 200, 0, {}, l));
    ASSERT_EQ(l.Pages.size(), 1u);
    EXPECT_FALSE(l.Several);
    EXPECT_DOUBLE_EQ(l.Pages[0].Width, 300);
    EXPECT_DOUBLE_EQ(l.Pages[0].Height, 150);
    EXPECT_DOUBLE_EQ(l.Pages[0].X, 22 + (748 - 300) / 2.0);
    EXPECT_DOUBLE_EQ(l.Pages[0].Y, 22 + (568 - 150) / 2.0);
    // Large: shrunk to the printable area on the tighter side; not centred: at its corner.
    s.Centered = false;
    ASSERT_TRUE(PdfLayoutPages(s, 4000, 1000, 0, {}, l));
    EXPECT_DOUBLE_EQ(l.Pages[0].Width, 748);
    EXPECT_DOUBLE_EQ(l.Pages[0].Height, 187);
    EXPECT_DOUBLE_EQ(l.Pages[0].X, 22);
    EXPECT_DOUBLE_EQ(l.Pages[0].Y, 22);
    // Like the image: the page is the picture at screen size.
    s.PageSize = TPdfPageSetup::psLikeImage;
    ASSERT_TRUE(PdfLayoutPages(s, 960, 480, 0, {}, l));
    EXPECT_EQ(l.PageWidth, 720);
    EXPECT_EQ(l.PageHeight, 360);
    EXPECT_DOUBLE_EQ(l.Pages[0].Width, 720);
    EXPECT_FALSE(PdfLayoutPages(s, 0, 10, 0, {}, l));
}

TEST(PdfPageSetup, TallPicturesAreCutAtQuietRowsWithinEachPagesRoom) {
    TPdfPageSetup s;
    s.PageSize = TPdfPageSetup::psA4;
    s.Landscape = false;
    TPdfPageLayout l;
    // No taller than the screen: one page, however tall.
    ASSERT_TRUE(PdfLayoutPages(s, 600, 3000, 3000, {}, l));
    EXPECT_EQ(l.Pages.size(), 1u);
    // Taller than the screen: 798 printable points hold 1064 rows at screen size.
    ASSERT_TRUE(PdfLayoutPages(s, 600, 3000, 1080, {}, l));
    EXPECT_TRUE(l.Several);
    EXPECT_EQ(l.RowsPerPage, 1064);
    ASSERT_EQ(l.Pages.size(), 3u);
    EXPECT_EQ(l.Pages[1].FirstRow, 1064);
    EXPECT_DOUBLE_EQ(l.Pages[0].X, 22 + (552 - 450) / 2.0);
    EXPECT_DOUBLE_EQ(l.Pages[2].Height, (3000 - 2128) * 0.75);

    // Rows 1050 to 1052 are quiet: the first page ends above them and the second starts in
    // them; the third boundary finds nothing quieter and stays a page's room further on.
    int32_t lowest = 1 << 30;
    const TPdfRowNoise noise = [&lowest](int32_t row) -> int64_t {
        lowest = std::min(lowest, row);
        return row >= 1050 && row <= 1052 ? 0 : 1000;
    };
    ASSERT_TRUE(PdfLayoutPages(s, 600, 3000, 1080, noise, l));
    ASSERT_EQ(l.Pages.size(), 3u);
    EXPECT_EQ(l.Pages[0].RowCount, 1051);
    EXPECT_EQ(l.Pages[1].FirstRow, 1051);
    EXPECT_EQ(l.Pages[2].FirstRow, 1051 + 1064);
    for (const TPdfPageSlice& p : l.Pages)
        EXPECT_LE(p.RowCount, l.RowsPerPage);
    EXPECT_GE(lowest, 0);

    // A picture wider than the printable area at screen size is shrunk to its width: 800
    // pixels on 552 points.
    ASSERT_TRUE(PdfLayoutPages(s, 800, 5000, 1080, {}, l));
    EXPECT_EQ(l.RowsPerPage, 1156); // floor(798 * 800 / 552)
    EXPECT_DOUBLE_EQ(l.Pages[0].Width, 552);
}

TEST(PdfPageSetup, ParametersRoundTripAndOutOfRangeListsReadAsFirst) {
    TIOParamsVals p;
    p.PDF_Tolvex_PageSize = 7;
    p.PDF_Tolvex_Quality = -1;
    p.PDF_Tolvex_Top = 1250;
    TPdfPageSetup s = TPdfPageSetup::FromParams(p);
    EXPECT_EQ(s.PageSize, 0);
    EXPECT_EQ(s.Quality, 0);
    EXPECT_EQ(s.Top, 1250);
    s.Quality = 3;
    s.ShowDate = true;
    s.Landscape = false;
    s.ToParams(p);
    EXPECT_EQ(p.PDF_Tolvex_Quality, 3);
    EXPECT_TRUE(p.PDF_Tolvex_ShowDate);
    EXPECT_FALSE(p.PDF_Tolvex_Landscape);
    QString pageText, dateText;
    s.ShowPageN = true;
    s.ShowTime = true;
    PdfFooterTexts(s, 1, 4, QDateTime(QDate(2026, 3, 7), QTime(9, 5)), pageText, dateText);
    EXPECT_EQ(pageText, QStringLiteral("2/4"));
    EXPECT_EQ(dateText, QStringLiteral("2026-03-07 09:05"));
}

} // namespace
} // namespace orbipix
