#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "support/testsupport.h"
#include "ui/multiio/iemio.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

// Each parameter set is told apart by its JPEG quality (a save option).
std::vector<int32_t> Qualities(TImagoMIO& mio) {
    std::vector<int32_t> q;
    for (int32_t i = 0; i < mio.ParamsCount(); ++i)
        q.push_back(mio.GetParams(i)->JPEG_Quality);
    return q;
}
void Number(TImagoMIO& mio) {
    for (int32_t i = 0; i < mio.ParamsCount(); ++i)
        mio.GetParams(i)->JPEG_Quality = 10 + i;
}

TEST(MultiImageIO, ParametersFollowTheGridsChanges) {
    TImagoMView grid;
    grid.AppendImages(5);
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    ASSERT_EQ(mio.ParamsCount(), 5);
    Number(mio);
    grid.InsertImage(5); // at the end: takes the last one's save options
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{10, 11, 12, 13, 14, 14}));
    grid.InsertImage(1); // inside: takes the options of the one it pushes on
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{10, 11, 11, 12, 13, 14, 14}));
    Number(mio);
    grid.DeleteImage(0);
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{11, 12, 13, 14, 15, 16}));
    grid.MoveImage(0, 3);
    EXPECT_EQ(Qualities(mio), (std::vector<int32_t>{12, 13, 14, 11, 15, 16}));
    grid.AppendImages(3); // one report for three images
    EXPECT_EQ(mio.ParamsCount(), grid.ImageCount());
    EXPECT_EQ(mio.GetParams(grid.ImageCount()), nullptr);
    EXPECT_EQ(mio.GetParams(-1), nullptr);

    mio.GetParams(0)->JPEG_Quality = 77;
    mio.CopyFirstParamsToAll();
    for (int32_t q : Qualities(mio))
        EXPECT_EQ(q, 77);
}

TEST(MultiImageIO, MovesFollowTheGridExactly) {
    TImagoMView grid;
    grid.AppendImages(4);
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    Number(mio);
    // Each image of the grid carries the number of its parameter set as its tag: after every
    // move the two orders must agree.
    for (const auto& [from, to] : {std::pair{0, 2}, {3, 0}, {1, 1}, {2, 3}, {0, 9}, {7, 1}}) {
        Number(mio);
        for (int32_t i = 0; i < grid.ImageCount(); ++i)
            grid.SetImageTag(i, 10 + i);
        grid.MoveImage(from, to);
        std::vector<int32_t> tags;
        for (int32_t i = 0; i < grid.ImageCount(); ++i)
            tags.push_back(grid.GetImageTag(i));
        EXPECT_EQ(Qualities(mio), tags) << from << " to " << to;
    }
}

// Pages of fixed sizes, handed over one after the other.
class TFakePages : public IPageSource {
public:
    bool Acquire(int api, TIETWainParams& params, TIOProgressRecord& progress,
                 const std::function<void(TIEBitmap&, TIOParamsVals&)>& page) override {
        lastApi = api;
        for (const auto& [w, h, dpiX, dpiY] : sizes) {
            TIEBitmap bitmap(w, h, ie24RGB);
            TIOParamsVals p;
            p.DpiX = dpiX;
            p.DpiY = dpiY;
            p.Width = w;
            p.Height = h;
            page(bitmap, p);
        }
        return true;
    }
    std::vector<std::tuple<int, int, int, int>> sizes;
    int lastApi = -1;
};

TEST(MultiImageIO, AcquiredPagesGoInAtTheSelectedImage) {
    TImagoMView grid;
    grid.AppendImages(5);
    grid.SetSelectedImage(2);
    TFakePages pages;
    // Three pages, and one of 4 x 4 that is ignored; 4 x 10 is a page.
    pages.sizes = {{20, 30, 300, 300}, {4, 4, 300, 300}, {4, 10, 300, 300}, {40, 20, 300, 300}};
    TImagoMIO mio(&pages);
    mio.SetAttachedMView(&grid);
    ASSERT_TRUE(mio.AcquireImages(1));
    EXPECT_EQ(pages.lastApi, 1);
    ASSERT_EQ(grid.ImageCount(), 8);
    EXPECT_EQ(mio.ParamsCount(), 8);
    const std::pair<int, int> expected[] = {{20, 30}, {4, 10}, {40, 20}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grid.GetImageTag(2 + i), 100) << i;
        TIEBitmap* stored = grid.GetImageBitmap(2 + i);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->Width(), expected[i].first) << i;
        EXPECT_EQ(stored->Height(), expected[i].second) << i;
        grid.ReleaseImageBitmap(stored, false);
        EXPECT_EQ(mio.GetParams(2 + i)->DpiX, 300) << i;
    }
    EXPECT_NE(grid.GetImageTag(5), 100);

    // Taken over by the handler: nothing is inserted.
    mio.OnAcquireBitmap = [](void*, TIEBitmap&, bool& handled, TIOParamsVals*&) { handled = true; };
    ASSERT_TRUE(mio.AcquireImages(0));
    EXPECT_EQ(grid.ImageCount(), 8);
    // Busy: returns at once.
    mio.OnAcquireBitmap = nullptr;
    mio.SetBusy(true);
    pages.lastApi = -1;
    EXPECT_TRUE(mio.AcquireImages(0));
    EXPECT_EQ(pages.lastApi, -1);
}

TEST(MultiImageIO, UnequalResolutionsAreMadeSquare) {
    struct Case {
        int w, h, dpiX, dpiY;
        int width, height, dpi;
    };
    for (const Case& c : {Case{200, 100, 300, 150, 200, 200, 300}, // landscape: height grows
                          Case{100, 200, 150, 300, 200, 200, 300},
                          Case{100, 200, 300, 100, 33, 200, 100}, // portrait: width, truncated
                          Case{100, 50, 0, 300, 100, 50, 0}}) {
        for (bool filtered : {false, true}) {
            TIEBitmap page(c.w, c.h, ie24RGB);
            TIOParamsVals p;
            p.DpiX = c.dpiX;
            p.DpiY = c.dpiY;
            AdjustPageDpi(page, p, filtered);
            EXPECT_EQ(page.Width(), c.width) << c.w << "x" << c.h;
            EXPECT_EQ(page.Height(), c.height) << c.w << "x" << c.h;
            if (c.dpi > 0) {
                EXPECT_EQ(p.DpiX, c.dpi);
                EXPECT_EQ(p.DpiY, c.dpi);
            }
        }
    }
}

TEST(MultiImageIO, TheGridGoingAwayIsForgotten) {
    TImagoMIO mio;
    {
        TImagoMView grid;
        grid.AppendImages(2);
        mio.SetAttachedMView(&grid);
        EXPECT_EQ(mio.ParamsCount(), 2);
    }
    EXPECT_EQ(mio.AttachedMView(), nullptr);
    EXPECT_FALSE(mio.TWainParams().FileTransfer());
    EXPECT_TRUE(mio.TWainParams().FeederEnabled()); // a multi-image component's scanner
}

// The output of an outside program, empty when it fails.
QByteArray RunProgram(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// A picture of its own size filled with one colour, with a marked top-left pixel so that a page
// turned or flipped shows.
void StorePicture(TImagoMView& grid, int32_t index, int w, int h, uint8_t shade) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.Row<TRGB>(y)[x] = TRGB{uint8_t(shade / 2), shade, uint8_t(255 - shade)};
    b.Row<TRGB>(0)[0] = TRGB{0, 0, 0};
    grid.StoreImage(index, &b);
}

QByteArray Rgb(TIEBitmap& b) {
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB p = b.Row<TRGB>(y)[x];
            out.append(char(p.r)).append(char(p.g)).append(char(p.b));
        }
    return out;
}

TEST(MultiImageIO, PagesAreWrittenAndReadInTheGridsOrder) {
    QTemporaryDir dir;
    TImagoMView grid;
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    // Pages 0..3 of different sizes, then page 1 deleted, page 3 moved first and a page
    // inserted at 1: the file holds the pages as the grid shows them.
    grid.AppendImages(4);
    for (int i = 0; i < 4; ++i)
        StorePicture(grid, i, 10 + i, 6 + 2 * i, uint8_t(40 * (i + 1)));
    grid.DeleteImage(1);
    grid.MoveImage(2, 0);
    grid.InsertImage(1);
    StorePicture(grid, 1, 7, 5, 250);
    const std::vector<std::pair<int, int>> sizes = {{13, 12}, {7, 5}, {10, 6}, {12, 10}};

    const QString tiff = dir.filePath(QStringLiteral("pages.tif"));
    QFile old(tiff);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an old file");
    old.close();
    QString error;
    QFile::setPermissions(tiff, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                    QFile::WriteUser | QFile::ReadGroup);
    ASSERT_TRUE(mio.SaveToFile(tiff, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(tiff).permissions() & QFile::ReadGroup, QFile::ReadGroup);
    // ImageMagick reads the same pages, pixel for pixel.
    const QString magick = QStringLiteral("convert");
    ASSERT_EQ(RunProgram(QStringLiteral("identify"),
                         {QStringLiteral("-format"), QStringLiteral("%wx%h\n"), tiff}),
              "13x12\n7x5\n10x6\n12x10\n");
    for (int i = 0; i < 4; ++i) {
        TIEBitmap* shown = grid.GetImageBitmap(i);
        const QByteArray expected = Rgb(*shown);
        grid.ReleaseImageBitmap(shown, false);
        EXPECT_EQ(
            RunProgram(magick, {tiff + QStringLiteral("[%1]").arg(i), QStringLiteral("-depth"),
                                QStringLiteral("8"), QStringLiteral("rgb:-")}),
            expected)
            << "page " << i;
    }

    // Read back into another grid: four pages, the same pixels.
    TImagoMView second;
    TImagoMIO reader;
    reader.SetAttachedMView(&second);
    EXPECT_EQ(reader.LoadFromFile(tiff, &error), 4) << error.toStdString();
    ASSERT_EQ(second.ImageCount(), 4);
    EXPECT_EQ(reader.ParamsCount(), 4);
    for (int i = 0; i < 4; ++i) {
        TIEBitmap* a = grid.GetImageBitmap(i);
        TIEBitmap* b = second.GetImageBitmap(i);
        EXPECT_EQ(b->Width(), sizes[size_t(i)].first);
        EXPECT_EQ(Rgb(*a), Rgb(*b)) << "page " << i;
        grid.ReleaseImageBitmap(a, false);
        second.ReleaseImageBitmap(b, false);
        EXPECT_EQ(reader.GetParams(i)->FileType, ioTIFF);
    }

    // PDF: one page and one image per grid image, in order.
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    ASSERT_TRUE(mio.SaveToFile(pdf, &error)) << error.toStdString();
    EXPECT_TRUE(RunProgram(QStringLiteral("pdfinfo"), {pdf}).simplified().contains("Pages: 4"));
    const QByteArray images =
        RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    int at = 0;
    for (const auto& [w, h] : sizes) {
        const QByteArray row = QByteArray::number(w).rightJustified(5, ' ') + " " +
                               QByteArray::number(h).rightJustified(5, ' ');
        const int found = int(images.indexOf(row, at));
        EXPECT_GT(found, at) << w << "x" << h << "\n" << images.toStdString();
        at = std::max(found, at);
    }

    // Kinds that hold one picture are refused, and the old file stays.
    const QString png = dir.filePath(QStringLiteral("one.png"));
    EXPECT_FALSE(mio.SaveToFile(png, &error));
    EXPECT_FALSE(QFile::exists(png));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(MultiImageIO, AnimationsAndPostScriptHoldEveryImageInOrder) {
    QTemporaryDir dir;
    TImagoMView grid;
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    grid.AppendImages(3);
    const std::vector<std::pair<int, int>> sizes = {{12, 9}, {7, 5}, {10, 14}};
    for (int i = 0; i < 3; ++i) {
        StorePicture(grid, i, sizes[size_t(i)].first, sizes[size_t(i)].second,
                     uint8_t(60 * (i + 1)));
        mio.GetParams(i)->GIF_DelayTime = 10 * (i + 1);
    }
    QString error;

    // An animated GIF: ImageMagick reads three frames with their sizes, delays and pixels.
    const QString gif = dir.filePath(QStringLiteral("frames.gif"));
    ASSERT_TRUE(mio.SaveToFile(gif, &error)) << error.toStdString();
    EXPECT_EQ(RunProgram(QStringLiteral("identify"),
                         {QStringLiteral("-format"), QStringLiteral("%wx%h %T\n"), gif}),
              "12x9 10\n7x5 20\n10x14 30\n");
    for (int i = 0; i < 3; ++i) {
        TIEBitmap* shown = grid.GetImageBitmap(i);
        const QByteArray expected = Rgb(*shown);
        grid.ReleaseImageBitmap(shown, false);
        EXPECT_EQ(RunProgram(QStringLiteral("convert"),
                             {gif + QStringLiteral("[%1]").arg(i), QStringLiteral("-depth"),
                              QStringLiteral("8"), QStringLiteral("rgb:-")}),
                  expected)
            << "frame " << i;
    }
    // Read back as frames: three images.
    TImagoMView second;
    TImagoMIO reader;
    reader.SetAttachedMView(&second);
    EXPECT_EQ(reader.LoadFromFile(gif, &error), 3) << error.toStdString();

    // PostScript: one page a picture, which Ghostscript renders.
    const QString ps = dir.filePath(QStringLiteral("pages.ps"));
    ASSERT_TRUE(mio.SaveToFile(ps, &error)) << error.toStdString();
    QFile written(ps);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("%%Pages: 3     \r\n"));
    EXPECT_TRUE(text.contains("%%Page: 3 3\r\n"));
    EXPECT_EQ(text.count("showpage"), 3);
    EXPECT_TRUE(text.endsWith("%%Trailer\r\nend\r\n%%EOF\r\n"));
    QDir(dir.path()).mkdir(QStringLiteral("shown"));
    RunProgram(QStringLiteral("gs"),
               {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ppmraw"),
                QStringLiteral("-r10"), QStringLiteral("-o"),
                dir.filePath(QStringLiteral("shown/p%d.ppm")), ps});
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("shown"))).entryList(QDir::Files).size(), 3);
}

// PDF and PostScript pages come back as pictures at 96 pixels an inch, each page in its place.
TEST(MultiImageIO, PdfAndPostScriptPagesAreRead) {
    QTemporaryDir dir;
    TImagoMView grid;
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    grid.AppendImages(2);
    StorePicture(grid, 0, 30, 20, 60);
    StorePicture(grid, 1, 20, 30, 200);
    QString error;
    for (const char* name : {"pages.pdf", "pages.ps"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(mio.SaveToFile(path, &error)) << error.toStdString();
        TImagoMView shown;
        TImagoMIO reader;
        reader.SetAttachedMView(&shown);
        ASSERT_EQ(reader.LoadFromFile(path, &error), 2) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        for (int i = 0; i < 2; ++i) {
            TIEBitmap* page = shown.GetImageBitmap(i);
            ASSERT_NE(page, nullptr);
            // A4 at 96 pixels an inch (the renderers round the width apart).
            EXPECT_NEAR(page->Width(), 794, 1);
            EXPECT_EQ(page->Height(), 1123);
            // Each picture fitted at the top of its page: the wide one 529 pixels high, the tall
            // one 748 pixels wide.
            const TRGB inside = page->Row<TRGB>(i == 0 ? 200 : 900)[300];
            const uint8_t shade = i == 0 ? 60 : 200;
            EXPECT_NEAR(inside.g, shade, 3);
            EXPECT_NEAR(inside.r, 255 - shade, 3);
            shown.ReleaseImageBitmap(page, false);
        }
        EXPECT_EQ(reader.GetParams(1)->FileType, QByteArray(name).endsWith("pdf") ? ioPDF : ioPS);
    }

    // Not a document: a clear error and nothing added.
    const QString junk = dir.filePath(QStringLiteral("junk.pdf"));
    QFile bad(junk);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("%PDF-1.4 nothing else");
    bad.close();
    TImagoMView none;
    TImagoMIO reader;
    reader.SetAttachedMView(&none);
    EXPECT_EQ(reader.LoadFromFile(junk, &error), 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(none.ImageCount(), 0);
}

TEST(MultiImageIO, EveryFrameOfAnAnimationBecomesAnImage) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString gif = test::CorpusDir() + QStringLiteral("/gif/image-rs/any-disposal.gif");
    TImagoMView grid;
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    QString error;
    EXPECT_EQ(mio.LoadFromFile(gif, &error), 5) << error.toStdString();
    EXPECT_EQ(grid.ImageCount(), 5);
    EXPECT_EQ(mio.GetParams(4)->FileType, ioGIF);
    EXPECT_EQ(mio.LoadFromFile(gif + QStringLiteral(".none"), &error), 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(grid.ImageCount(), 5);
}

} // namespace
} // namespace orbipix
