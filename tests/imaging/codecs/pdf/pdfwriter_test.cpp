// The PDF and PostScript writers: the byte layout of a one-page PDF, pages of every pixel format
// and compression checked by qpdf, listed by pdfimages and rendered by pdftoppm at their place
// on the page, multi-page documents, PostScript rendered by Ghostscript with its DSC comments,
// and a document written on a full disk.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/filesizelimit.h"

namespace orbipix {
namespace {

// Checks written PDF and PostScript documents twice over: as bytes, against the expected syntax,
// and as pictures, by having outside programs render them. A synthetic picture goes through a
// writer or through the IO component's save, the result is rendered to a PPM, and the pixels at
// the expected place are compared with the source. For JPEG pages the source is first sent through
// the JPEG writer and reader, so that only decoder differences remain. The multi-page tests also
// fix when the file on disk is replaced: at the close, or when the component is destroyed, and not
// at all if writing fails.
QString Program(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A non-symmetric picture of the format: ramps and a diagonal, so that a flip, a shift or a
// swapped channel shows.
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat format, int32_t w, int32_t h) {
    auto rgb = test::Image24(w, h, [](int32_t x, int32_t y) {
        return TRGB{uint8_t(x * y % 256), uint8_t(y * 11 % 256), uint8_t(x * 7 % 256)};
    });
    // The ramps serve as they are for 24 bits. The other formats get a pattern of their own below,
    // not a conversion of this one.
    if (format == ie24RGB)
        return rgb;
    auto out = std::make_unique<TIEBitmap>(w, h, format);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* row = out->Scanline(y);
            const auto v = uint8_t((x * 9 + y * 5) % 256);
            if (format == ie1g) {
                // Two pixels in five are set and the pattern moves two places a row, with the main
                // diagonal added. In row 1, x = 3 gives 5 % 5 = 0 and x = 4 gives 6 % 5 = 1, so
                // both are set, and so is x = 1 on the diagonal.
                if ((x + 2 * y) % 5 < 2 || x == y)
                    row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
                else
                    row[x >> 3] = uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
            } else if (format == ie8g) {
                row[x] = v;
            } else if (format == ieCMYK) {
                reinterpret_cast<TCMYK*>(row)[x] =
                    TCMYK{uint8_t(x * 13 % 256), uint8_t(y * 17 % 256), uint8_t(v), uint8_t(y * 3)};
            }
        }
    return out;
}

// The RGB of every pixel of a binary PPM (P6, maxval 255, comment lines allowed).
struct TPpm {
    // Both stay 0 when the file could not be read, which the callers' checks of the size then
    // catch.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int32_t x, int32_t y) const {
        // Rows are packed without padding, three bytes a pixel. The coordinates are not checked,
        // so callers compare the page's size first.
        return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

// True when every sampled pixel from row `top` down is white.
bool WhiteFrom(const TPpm& page, int32_t top) {
    for (int32_t y = top; y < page.height; y += 7)
        for (int32_t x = 0; x < page.width; x += 5)
            if ((page.At(x, y)[0] & page.At(x, y)[1] & page.At(x, y)[2]) != 255)
                return false;
    return true;
}

TPpm ReadPpm(const QString& path) {
    QFile f(path);
    TPpm ppm;
    if (!f.open(QIODevice::ReadOnly))
        return ppm;
    QList<QByteArray> fields;
    // The header is four fields, the magic number, width, height and maximum, spread over lines in
    // any way. "P6", "148 200" and "255" bring the count to 1, 3 and 4; the loop then stops with
    // the file at the first pixel byte.
    while (fields.size() < 4) {
        const QByteArray line = f.readLine().trimmed();
        // Without this a file cut short in its header would keep the loop going for ever, as
        // reading at the end adds no fields.
        if (line.isEmpty() && f.atEnd())
            return ppm;
        if (!line.startsWith('#'))
            fields += line.split(' ');
        // Blank lines and doubled spaces leave empty fields, which would otherwise be counted
        // among the four.
        fields.removeAll(QByteArray());
    }
    ppm.width = fields[1].toInt();
    ppm.height = fields[2].toInt();
    const QByteArray bytes = f.readAll();
    ppm.rgb.assign(bytes.begin(), bytes.end());
    // Data that does not fit the stated size is turned into an empty picture, so that the size
    // checks fail before At can read past the buffer.
    if (ppm.rgb.size() != size_t(ppm.width) * size_t(ppm.height) * 3)
        ppm.width = ppm.height = 0;
    return ppm;
}

// Largest difference between the image's pixels and the centres of the blocks of `scale` device
// pixels that show them, the image's top-left corner at device pixel (left, top).
int LargestDifference(const TPpm& page, const std::vector<uint8_t>& rgba, int32_t w, int32_t h,
                      int32_t scale, int32_t left, int32_t top) {
    // A page too small to hold the image answers 256, more than two bytes can differ by, so it
    // exceeds any tolerance a case could sensibly give.
    if (page.width < left + w * scale || page.height < top + h * scale)
        return 256;
    int most = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The centre is sampled to keep clear of block edges, where a renderer may blend
            // neighbours. With scale 4 and the corner at (0, 0), image pixel (3, 1) is read at
            // device pixel (14, 6).
            const uint8_t* shown =
                page.At(left + x * scale + scale / 2, top + y * scale + scale / 2);
            // The source has four bytes a pixel and the page three; the loop below stops before
            // the source's alpha.
            const uint8_t* source = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int{shown[c]} - int{source[c]}));
        }
    return most;
}

QByteArray FileText(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so the comparisons made with the text fail
    // without a separate check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the program's own JPEG writer and reader make of the image: JPEG pages are compared with
// it, within the differences of two IDCTs.
std::vector<uint8_t> ThroughJpeg(TIEBitmap& image, int32_t quality = 0) {
    TIOParamsVals params;
    // With quality 0 the parameters keep their own default, the same one a save uses when no
    // quality was set.
    if (quality > 0)
        params.JPEG_Quality = quality;
    TIOProgressRecord progress;
    TMemoryStream jpeg;
    WriteJpegStream(jpeg, image, params, progress);
    // Writing leaves the position at the end, so the stream is rewound before it is read back.
    jpeg.SetPosition(0);
    TImagoIO back;
    back.LoadFromStreamJpeg(jpeg);
    return test::ToRGBA(*back.TargetBitmap());
}

// The 37 x 23 picture on a page of 74 x 100 points rendered at 144 dpi: fitted at 2 points a
// pixel at the top-left corner, each pixel a block of 4 x 4 device pixels, white below.
void ExpectShownAtTopLeft(const QString& ppm, const std::vector<uint8_t>& expected, int tolerance) {
    const TPpm page = ReadPpm(ppm);
    // 144 dpi is two device pixels a point, so 74 x 100 points become 148 x 200. The checks stop
    // here on another size, because the pixel reads below rely on it.
    ASSERT_EQ(page.width, 148);
    ASSERT_EQ(page.height, 200);
    EXPECT_LE(LargestDifference(page, expected, 37, 23, 4, 0, 0), tolerance);
    // The image covers rows 0 to 91. Row 92 is passed over, so that a renderer's soft lower edge
    // does not count as a fault.
    EXPECT_TRUE(WhiteFrom(page, 23 * 4 + 1)) << "below the image the page stays white";
}

void RequireTools() {
    for (const char* name : {"qpdf", "pdfimages", "pdftoppm", "gs"})
        ASSERT_FALSE(Program(name).isEmpty())
            << name << " is needed (scripts/debian-packages.txt: qpdf, poppler-utils, ghostscript)";
}

TEST(PdfWriter, OnePageLayout) {
    auto image = Picture(ie24RGB, 300, 200);
    TIOParamsVals params;
    params.PDF_PaperWidth = 300;
    params.PDF_PaperHeight = 200;
    params.PDF_Title = "a (title)";
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TMemoryStream out;
    WritePdfStream(out, *image, params, progress);
    ASSERT_FALSE(abort.load());
    const QByteArray pdf(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
    // The comparison ends at "/Length " because the size of the compressed data depends on the
    // compressor. The catalog already names object 6: resources, image, contents and page take 2
    // to 5, and the page tree follows them.
    EXPECT_TRUE(pdf.startsWith(QByteArray("%PDF-1.4\n\xC8\xD2\xF0\xFE\n1 0 obj\n<< /Type /Catalog\n"
                                          "/Pages 6 0 R\n>>\nendobj\n2 0 obj\n<< /ProcSet [/PDF "
                                          "/ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>\nendobj\n3 0 "
                                          "obj\n<< /Type /XObject\n/Subtype /Image\n/Length ")));
    EXPECT_TRUE(pdf.contains("/Filter /FlateDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"
                             "/Width 300\n/Height 200\n>>\nstream\n"));
    // The 30 bytes are "q" with its line feed (2), the cm line (19), the Do line (8) and "Q" (1);
    // the line feed before endstream is not counted. A 300 x 200 picture on 300 x 200 points gives
    // the plain 300 and 200 in the matrix.
    EXPECT_TRUE(pdf.contains("4 0 obj\n<< /Length 30\n>>\nstream\nq\n300 0 0 200 0 0 cm\n/lm1 Do\n"
                             "Q\nendstream\nendobj\n5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n"
                             "/MediaBox [0 0 300 200 ]\n/Contents 4 0 R\n/Parent 6 0 R\n>>\n"));
    EXPECT_TRUE(pdf.contains("6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>\nendobj\n"));
    // A pattern is needed as the date changes with each run; only its 14 digits are required.
    // Latin-1 turns each byte into one character, so the binary parts of the file do no harm to
    // the match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("7 0 obj\n<< /Title \\(a \\\\\\(title\\\\\\)\\)\n"
                                          "/CreationDate \\(D:\\d{14}\\)\n>>\nendobj\nxref"))
            .match(QString::fromLatin1(pdf))
            .hasMatch());
    EXPECT_TRUE(pdf.contains("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n"));
    EXPECT_TRUE(pdf.endsWith("\n%%EOF\n"));
    // The writer reports what it stored by setting the caller's parameters.
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
}

TEST(PdfWriter, BilevelGroup3RequestIsStoredAsGroup3) {
    auto image = Picture(ie1g, 33, 9);
    TIOParamsVals params;
    // For colour pages 4 selects JPEG, which does not exist for one bit a pixel. The writer falls
    // back to Group 3 here and, as checked below, puts 3 into the parameters.
    params.PDF_Compression = 4;
    TIOProgressRecord progress;
    TMemoryStream out;
    WritePdfStream(out, *image, params, progress);
    const QByteArray pdf(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
    EXPECT_TRUE(pdf.contains("/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n/BlackIs1 true\n"
                             "/Columns 33\n/Rows 9\n/EndOfLine false\n/Uncompressed true\n"
                             "/EncodedByteAlign false\n/EndOfBlock false\n>>\n/ColorSpace "
                             "/DeviceGray\n/BitsPerComponent 1\n"));
    EXPECT_EQ(params.PDF_Compression, 3);
    EXPECT_FALSE(pdf.contains("/Title"));
    EXPECT_FALSE(pdf.contains("/Author"));
}

struct TPageCase {
    const char* name;
    TIEPixelFormat format;
    int compression;
    const char* colour;   // pdfimages' colour column
    const char* encoding; // pdfimages' enc column
    // 0 asks for identical pixels. Anything above 0 also makes the test compare with the picture
    // as JPEG leaves it.
    int tolerance;
};

// The same compression number means different things by depth: 2 is Group 4 for bilevel pages and
// Flate for the others. Grey and CMYK pictures are listed as rgb because the save turns them into
// 24 bits.
const TPageCase kPageCases[] = {
    {"BilevelLzw", ie1g, 0, "gray", "image", 0},
    {"BilevelRunLength", ie1g, 1, "gray", "image", 0},
    {"BilevelGroup4", ie1g, 2, "gray", "ccitt", 0},
    {"BilevelGroup3", ie1g, 3, "gray", "ccitt", 0},
    {"GreyFlate", ie8g, 2, "rgb", "image", 0},
    {"CmykFlate", ieCMYK, 2, "rgb", "image", 0},
    {"RgbFlate", ie24RGB, 2, "rgb", "image", 0},
    {"RgbLzw", ie24RGB, 5, "rgb", "image", 0},
    {"RgbJpeg", ie24RGB, 4, "rgb", "jpeg", 3},
};

class PdfPages : public testing::TestWithParam<TPageCase> {};

// Each page is written through the IO component's save, which converts to 24 bits as it does.
TEST_P(PdfPages, CheckedListedAndRenderedAtTheirPlace) {
    RequireTools();
    const TPageCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    auto image = Picture(c.format, 37, 23);
    // Taken before the save, so that no conversion made while saving can slip into the expected
    // pixels.
    const std::vector<uint8_t> expected =
        c.tolerance > 0 ? ThroughJpeg(*image) : test::ToRGBA(*image);
    auto io = TImagoIO::CreateForBitmap(image.get());
    io->IOParams().PDF_Compression = uint8_t(c.compression);
    io->IOParams().PDF_PaperWidth = 74;
    io->IOParams().PDF_PaperHeight = 100;
    io->SaveToFile(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();

    QByteArray report;
    EXPECT_TRUE(test::RunTool(Program("qpdf"), {QStringLiteral("--check"), path}, &report))
        << report.toStdString();
    ASSERT_TRUE(test::RunTool(Program("pdfimages"), {QStringLiteral("-list"), path}, &report));
    const QList<QByteArray> rows = report.trimmed().split('\n');
    // pdfimages prints two heading lines and then one line an image, so a single image makes
    // three.
    ASSERT_EQ(rows.size(), 3) << report.toStdString();
    QList<QByteArray> cols = rows[2].simplified().split(' ');
    EXPECT_EQ(cols[3], "37");
    EXPECT_EQ(cols[4], "23");
    EXPECT_EQ(cols[5], c.colour);
    EXPECT_EQ(cols[7], c.format == ie1g ? "1" : "8");
    EXPECT_EQ(cols[8], c.encoding);

    // With -singlefile the output is named shown.ppm, with no page number added to the name.
    ASSERT_TRUE(test::RunTool(Program("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"),
                                                    QStringLiteral("-singlefile"), path,
                                                    dir.filePath(QStringLiteral("shown"))}));
    ExpectShownAtTopLeft(dir.filePath(QStringLiteral("shown.ppm")), expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, PdfPages, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfDocument, PagesInTheOrderAddedShareOneResourcesDictionary) {
    RequireTools();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Known contents, to show further down that the file is left alone until the document is
    // closed.
    old.write("old");
    old.close();
    TImagoIO io;
    io.IOParams().PDF_Compression = 2;
    io.CreatePDFFile(path);
    ASSERT_TRUE(io.PDFFileOpen());
    const int32_t sizes[3][2] = {{20, 10}, {7, 30}, {16, 16}};
    for (const auto& size : sizes) {
        // The page 7 pixels wide is bilevel, so one document mixes Group 4 and Flate pages under
        // the same compression number.
        io.TargetBitmap()->Assign(Picture(size[0] == 7 ? ie1g : ie24RGB, size[0], size[1]).get());
        io.SaveToPDF();
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    }
    EXPECT_EQ(FileText(path), QByteArray("old")); // nothing is written before the close
    io.ClosePDFFile();
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_FALSE(io.PDFFileOpen());

    QByteArray report;
    EXPECT_TRUE(test::RunTool(Program("qpdf"), {QStringLiteral("--check"), path}, &report))
        << report.toStdString();
    ASSERT_TRUE(test::RunTool(Program("pdfimages"), {QStringLiteral("-list"), path}, &report));
    const QList<QByteArray> rows = report.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 5) << report.toStdString();
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> cols = rows[2 + i].simplified().split(' ');
        EXPECT_EQ(cols[0].toInt(), i + 1);
        EXPECT_EQ(cols[3].toInt(), sizes[i][0]);
        EXPECT_EQ(cols[4].toInt(), sizes[i][1]);
    }
    // Each page adds an image, its contents and the page itself, in that order, so the images are
    // objects 3, 6 and 9. The resources keep number 2 and gain an entry with each page.
    EXPECT_TRUE(FileText(path).contains("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << "
                                        "/lm1 3 0 R\n/lm2 6 0 R\n/lm3 9 0 R\n>>\n>>\nendobj\n"));
}

// Checks the document with qpdf and answers pdfimages' rows of its images (the columns of each).
std::vector<QList<QByteArray>> CheckedImageRows(const QString& path) {
    QByteArray report;
    EXPECT_TRUE(test::RunTool(Program("qpdf"), {QStringLiteral("--check"), path}, &report))
        << report.toStdString();
    std::vector<QList<QByteArray>> rows;
    // A function that returns a value cannot use ASSERT, so a failed listing answers no rows, and
    // the callers' checks of the row count stop the test.
    if (!test::RunTool(Program("pdfimages"), {QStringLiteral("-list"), path}, &report))
        return rows;
    const QList<QByteArray> lines = report.trimmed().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i)
        rows.push_back(lines[i].simplified().split(' '));
    return rows;
}

struct TSetUpCase {
    const char* name;
    int32_t pageSize, margin, quality;
    bool landscape, centred, gray;
    const char* mediaBox;
    int32_t left, top; // the picture's corner at 384 dpi, device pixels, cut
    const char* encoding;
    int tolerance;
};

// At 384 dpi a point is 384 / 72 = 5.33 device pixels and a picture pixel of 0.75 point is 4. A
// one-inch margin is therefore 384, and the centred case has its left edge at 407.125 points,
// which is 2171.33, cut to 2171. Its tolerance of 1 allows for rounding in the grey conversion.
const TSetUpCase kSetUpCases[] = {
    {"LetterPortraitOneInch", 2, 1000, 0, false, false, false, "0 0 612 792", 384, 384, "image", 0},
    // 22 + (798 - 27.75) / 2 and 22 + (552 - 17.25) / 2 points.
    {"A4LandscapeCentredGrey", 1, 300, 0, true, true, true, "0 0 842 596", 2171, 1543, "image", 1},
    // Medium quality: the JPEG writer at 75.
    {"LetterLandscapeNoMarginJpeg", 2, 0, 2, true, false, false, "0 0 792 612", 0, 0, "jpeg", 3},
};

class PdfPageSetUp : public testing::TestWithParam<TSetUpCase> {};

// The page set-up puts the picture, unscaled at 96 pixels an inch, where its margins and centring
// say, on the paper and in the coding chosen.
TEST_P(PdfPageSetUp, RenderedWhereTheSetUpPutsIt) {
    RequireTools();
    const TSetUpCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.pdf"));
    auto image = Picture(ie24RGB, 37, 23);
    std::vector<uint8_t> expected = c.quality > 0 ? ThroughJpeg(*image, 75) : test::ToRGBA(*image);
    if (c.gray)
        for (size_t i = 0; i < expected.size(); i += 4) {
            // Whole-number luma weights that add up to 1000, with 500 added to round to nearest:
            // pure red gives (255 * 299 + 500) / 1000 = 76.
            const auto v = uint8_t(
                (expected[i] * 299 + expected[i + 1] * 587 + expected[i + 2] * 114 + 500) / 1000);
            expected[i] = expected[i + 1] = expected[i + 2] = v;
        }
    auto io = TImagoIO::CreateForBitmap(image.get());
    // A reference into the component, so the check after the save sees whatever the save changed.
    TIOParamsVals& p = io->IOParams();
    p.PDF_Tolvex_AdvancedOptions = true;
    p.PDF_Tolvex_PageSize = c.pageSize;
    p.PDF_Tolvex_Top = p.PDF_Tolvex_Bottom = p.PDF_Tolvex_Left = p.PDF_Tolvex_Right = c.margin;
    p.PDF_Tolvex_Quality = c.quality;
    p.PDF_Tolvex_Landscape = c.landscape;
    p.PDF_Tolvex_PageCentered = c.centred;
    p.PDF_Tolvex_Gray = c.gray;
    io->SaveToFile(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    EXPECT_EQ(p.PDF_PaperWidth, 595) << "the page set-up's paper is the document's only";

    EXPECT_TRUE(FileText(path).contains("/MediaBox [" + QByteArray(c.mediaBox) + " ]"));
    const std::vector<QList<QByteArray>> rows = CheckedImageRows(path);
    ASSERT_EQ(rows.size(), 1u);
    const QList<QByteArray>& cols = rows[0];
    EXPECT_EQ(cols[3], "37");
    EXPECT_EQ(cols[4], "23");
    EXPECT_EQ(cols[8], c.encoding);

    // Only the part around the picture is rendered.
    const int x0 = std::max(0, c.left - 10), y0 = std::max(0, c.top - 10);
    // The window begins up to 10 pixels before the picture. The picture's 148 x 92 pixels then end
    // at 158 and 102 at the most, inside the 170 x 110 rendered, with some paper left to check.
    ASSERT_TRUE(test::RunTool(Program("pdftoppm"),
                              {QStringLiteral("-r"), QStringLiteral("384"), QStringLiteral("-x"),
                               QString::number(x0), QStringLiteral("-y"), QString::number(y0),
                               QStringLiteral("-W"), QStringLiteral("170"), QStringLiteral("-H"),
                               QStringLiteral("110"), QStringLiteral("-singlefile"), path,
                               dir.filePath(QStringLiteral("shown"))}));
    const TPpm shown = ReadPpm(dir.filePath(QStringLiteral("shown.ppm")));
    ASSERT_EQ(shown.width, 170);
    // The offsets are 10, or 0 where the picture touches the paper's edge and the window could not
    // begin earlier.
    EXPECT_LE(LargestDifference(shown, expected, 37, 23, 4, c.left - x0, c.top - y0), c.tolerance);
    EXPECT_TRUE(WhiteFrom(shown, c.top - y0 + 23 * 4 + 1)) << "white below the picture";
}

INSTANTIATE_TEST_SUITE_P(Choices, PdfPageSetUp, testing::ValuesIn(kSetUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfPageSetUp, ATallPictureTakesSeveralPagesWithTheirNumbers) {
    RequireTools();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tall.pdf"));
    // A4 portrait with the default margins has 798 printable points, or 1064 rows at 0.75 point
    // each, so 1500 rows need two pages.
    auto image = Picture(ie24RGB, 40, 1500);
    auto io = TImagoIO::CreateForBitmap(image.get());
    TIOParamsVals& p = io->IOParams();
    p.PDF_Tolvex_AdvancedOptions = true;
    p.PDF_Tolvex_PageSize = 1;
    p.PDF_Tolvex_Landscape = false;
    p.PDF_Tolvex_ShowPageN = true;
    io->SaveToFile(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    const std::vector<QList<QByteArray>> rows = CheckedImageRows(path);
    ASSERT_EQ(rows.size(), 2u);
    int total = 0;
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray>& cols = rows[size_t(i)];
        EXPECT_EQ(cols[0].toInt(), i + 1); // one picture a page
        EXPECT_LE(cols[4].toInt(), 1064);  // no page holds more than it has room for
        total += cols[4].toInt();
    }
    // Together with the limit on each page, this shows that no row is lost or repeated at the cut.
    EXPECT_EQ(total, 1500);
    const QByteArray pdf = FileText(path);
    // The footer can be searched for in the raw file because page contents are written
    // uncompressed.
    EXPECT_TRUE(pdf.contains("(1/2) Tj"));
    EXPECT_TRUE(pdf.contains("(2/2) Tj"));
    EXPECT_TRUE(pdf.contains("/BaseFont /Helvetica"));
}

TEST(PdfDocument, AComponentFreedWithAnOpenDocumentWritesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("left.pdf"));
    {
        // The inner block destroys the component with no call of ClosePDFFile, which leaves the
        // writing to its destructor.
        TImagoIO io;
        io.CreatePDFFile(path);
        io.TargetBitmap()->Assign(Picture(ie24RGB, 5, 5).get());
        io.SaveToPDF();
    }
    const QByteArray pdf = FileText(path);
    EXPECT_TRUE(pdf.startsWith("%PDF-1.4\n"));
    EXPECT_TRUE(pdf.endsWith("%%EOF\n"));
}

TEST(PdfDocument, AFullDiskKeepsTheOldFileAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100, 'o'));
    old.close();
    TImagoIO io;
    io.CreatePDFFile(path);
    for (int i = 0; i < 3; ++i) {
        // Each page has 120,000 bytes of pixels before compression, set against a limit of 4096
        // for the file.
        io.TargetBitmap()->Assign(Picture(ie24RGB, 200, 200).get());
        io.SaveToPDF();
    }
    {
        // The limit lives just for the close, the point at which the document is written, so the
        // pages are gathered without it and the checks run after it is gone.
        const test::TFileSizeLimit full(4096);
        io.ClosePDFFile();
    }
    EXPECT_TRUE(io.AbortFlag());
    EXPECT_FALSE(io.ErrorText().isEmpty());
    EXPECT_EQ(FileText(path), QByteArray(100, 'o'));
    // The old file must be the only one listed, so a partly written file left beside it would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("full.pdf")});
}

struct TPsCase {
    const char* name;
    TIEPixelFormat format;
    int compression;
    // Compared as the start of a line: the parameters that follow in the Group 3 and Group 4
    // filters are not checked.
    const char* filterLine;
    const char* imageOperator;
    int tolerance;
};

// JPEG asked for on a bilevel picture becomes Group 4, told by /K -1. Run-length colour pages read
// their data through procedures, hence the opening brace, and grey goes out as colour, with
// colorimage.
const TPsCase kPsCases[] = {
    {"BilevelRunLength", ie1g, 0, "currentfile /ASCII85Decode filter /RunLengthDecode filter",
     "image", 0},
    {"BilevelGroup4", ie1g, 1, "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true", "image",
     0},
    {"BilevelGroup3", ie1g, 2, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true", "image",
     0},
    {"BilevelAskedForJpeg", ie1g, 3, "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true",
     "image", 0},
    {"RgbRunLength", ie24RGB, 0, "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr",
     "colorimage", 0},
    {"GreyRunLength", ie8g, 0, "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr",
     "colorimage", 0},
    {"RgbJpeg", ie24RGB, 3, "currentfile /ASCII85Decode filter << >> /DCTDecode filter",
     "colorimage", 3},
};

class PsPages : public testing::TestWithParam<TPsCase> {};

TEST_P(PsPages, GhostscriptRendersThePixelsAtTheirPlace) {
    RequireTools();
    const TPsCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.ps"));
    auto image = Picture(c.format, 37, 23);
    const std::vector<uint8_t> expected =
        c.tolerance > 0 ? ThroughJpeg(*image) : test::ToRGBA(*image);
    auto io = TImagoIO::CreateForBitmap(image.get());
    io->IOParams().PS_Compression = uint8_t(c.compression);
    io->IOParams().PS_PaperWidth = 74;
    io->IOParams().PS_PaperHeight = 100;
    io->IOParams().PS_Title = "thirty-seven";
    io->SaveToFilePS(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();

    const QByteArray ps = FileText(path);
    const QList<QByteArray> lines = ps.split('\n');
    ASSERT_GT(lines.size(), 20);
    const char* const header[] = {"%!PS-Adobe-3.0", "%%Creator: Imago by VuRarirazaro",
                                  "%%Title: thirty-seven"};
    // Splitting at the line feed leaves the carriage return on each line, so it is added to the
    // expected text.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], QByteArray(header[i]) + '\r');
    EXPECT_TRUE(lines[3].startsWith("%%CreationDate: "));
    // The picture is fitted to the width: 74 / 37 = 2 points a pixel, so 23 rows take 46. Moving
    // the origin up by 100 and scaling by a negative height puts the first row at the top. The
    // bounding box ends one below the paper's size on each axis.
    const char* const rest[] = {"%%DocumentData: Clean7Bit",
                                "%%LanguageLevel: 2",
                                "%%Pages: 1     ",
                                "%%BoundingBox: 0 0 73 99",
                                "%%EndComments",
                                "%%BeginProlog",
                                "10 dict begin",
                                "%%EndProlog",
                                "%%Page: 1 1",
                                "0 100 translate",
                                "74 -46 scale",
                                c.format == ie1g ? "37 23 1" : "37 23 8",
                                "[ 37 0 0 23 0 0 ]"};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(lines[4 + i], QByteArray(rest[i]) + '\r');
    EXPECT_TRUE(ps.contains(QByteArray("\r\n") + c.filterLine));
    EXPECT_TRUE(ps.contains(QByteArray(" ASCII Bytes\r\n") + c.imageOperator + "\r\n"));
    EXPECT_TRUE(ps.endsWith("~>\r\n%%EndData\r\nshowpage\r\n%%Trailer\r\nend\r\n%%EOF\r\n"));
    // The %%BeginData count is the number of ASCII85 characters, line breaks and end markers
    // not counted.
    const qsizetype begin = ps.indexOf("%%BeginData:      ");
    // The inner search finds the end of the %%BeginData line and the outer one the end of the
    // image operator's line; the data starts right after that.
    const qsizetype data = ps.indexOf('\n', ps.indexOf('\n', begin) + 1) + 1;
    const qsizetype end = ps.indexOf("%%EndData");
    QByteArray encoded = ps.mid(data, end - data);
    encoded.replace("\r\n", "").replace("~>", "");
    // The count starts 18 characters in, after the 12 of "%%BeginData:" and six spaces, and runs
    // to the next space.
    EXPECT_EQ(ps.mid(begin + 18, ps.indexOf(' ', begin + 18) - begin - 18).toLongLong(),
              encoded.size());
    if (c.format != ie1g && c.compression == 0) {
        // Run-length colour data is one stream for each channel of each row, every one closed by
        // its own "~>": 69 for 23 rows.
        EXPECT_EQ(ps.count("~>"), 3 * 23);
    }

    // The fixed medium makes Ghostscript render 74 x 100 points whatever page size it would choose
    // itself, which gives the 148 x 200 pixels that the comparison needs.
    ASSERT_TRUE(test::RunTool(
        Program("gs"),
        {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
         QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ppmraw"), QStringLiteral("-r144"),
         QStringLiteral("-dDEVICEWIDTHPOINTS=74"), QStringLiteral("-dDEVICEHEIGHTPOINTS=100"),
         QStringLiteral("-dFIXEDMEDIA"),
         QStringLiteral("-sOutputFile=") + dir.filePath(QStringLiteral("shown.ppm")), path}));
    ExpectShownAtTopLeft(dir.filePath(QStringLiteral("shown.ppm")), expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, PsPages, testing::ValuesIn(kPsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PsWriter, WideImageOnTheDefaultPage) {
    auto image = Picture(ie24RGB, 1190, 420);
    TIOParamsVals params;
    TIOProgressRecord progress;
    TMemoryStream out;
    WritePsStream(out, *image, params, progress);
    const QByteArray ps(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
    EXPECT_TRUE(ps.contains("\r\n%%BoundingBox: 0 0 594 841\r\n"));
    // The default page is 595 x 842 points. 1190 pixels across 595 points is half a point each, so
    // 420 rows take 210.
    EXPECT_TRUE(ps.contains("\r\n0 842 translate\r\n595 -210 scale\r\n1190 420 8\r\n"));
}

} // namespace
} // namespace orbipix
