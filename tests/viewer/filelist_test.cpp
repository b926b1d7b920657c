/*
 * Checks how a picture folder becomes a list and how the shown file is described in words. The
 * ordering test stands first because the folder tests build on it: they scan a temporary folder,
 * compare the names in that order, then hand the scanned entries to a list and look them up by
 * path. The extension test ties what counts as a picture to the format registry. The status test
 * needs no disk, since it feeds plain values to a function and compares the finished strings.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/widefiles.h"
#include "imaging/io/core/imagoio_registry.h"
#include "viewer/filelist.h"
#include "viewer/statusinfo.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// Digit runs compare as whole numbers: a120 against a13 first differs at 2 and 3, yet 120 is the
// larger, so it sorts later. The 20-digit row exceeds what 64 bits hold, so a run cannot simply be
// converted to an integer. In x007 against x7b the numbers tie at 7 and the dot before b decides.
TEST(CompareLogical, DigitsByValueCaseIgnoredExactNameBreaksTies) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"a1.jpg", "a2.jpg", -1},
        {"a2.jpg", "a10.jpg", -1},
        {"img10.jpg", "img9.jpg", 1},
        {"IMG2.jpg", "img10.jpg", -1},
        {"b.jpg", "A.jpg", 1},
        {"a.jpg", "a.jpg", 0},
        {"x007.jpg", "x7b.jpg", -1},
        {"99999999999999999999.jpg", "100000000000000000000.jpg", -1},
        {"a", "a1", -1},
        // The first difference inside a digit run: the whole run still counts.
        {"/p/a19.jpg", "/p/a100.jpg", -1},
        {"/p/a120.jpg", "/p/a13.jpg", 1},
        {"/p/img9x.jpg", "/p/img10x.jpg", -1},
        {"/P/\xc3\x89t\xc3\xa9.jpg", "/P/\xc3\xa9T\xc3\x89.jpg", -1},
        // Equal under the logical order: the exact text decides, so neither entry is lost.
        {"A.jpg", "a.jpg", -1},
        {"x07.jpg", "x7.jpg", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        const int r = CompareLogical(a, b);
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        // Swapping the arguments must flip the sign; a sort given an order without this property
        // has no defined result.
        const int back = CompareLogical(b, a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

// Each test gets a fresh folder holding names that should be listed beside near misses that should
// not.
class FolderScan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash matters: names are appended to this string directly, and Names() cuts
        // off exactly its length.
        folder_ = dir_.path() + QLatin1Char('/');
        // Every file holds the single byte x, so a listing that includes them goes by extension,
        // not content. Case.bmp and case.bmp must be two files, which needs a case-sensitive file
        // system.
        for (const char* name : {"a1.jpg", "a10.jpg", "a2.JPG", "photo.Jpeg", "photo.jpeg.txt",
                                 "Case.bmp", "case.bmp", ".hidden.png", "noext"})
            ASSERT_TRUE(test::WriteBytes(folder_ + QString::fromUtf8(name), "x"));
        // A directory with a picture's extension, which must stay out of the listing.
        ASSERT_TRUE(QDir(folder_).mkdir(QStringLiteral("x.jpg")));
        // The byte E9 followed by a dot is not valid UTF-8, so this name is built and written as
        // raw bytes instead of through a QString.
        const QByteArray raw = QFile::encodeName(folder_) + "caf\xe9.bmp";
        ASSERT_TRUE(test::WriteSolidBmpAtBytes(raw, 2, 2, Qt::red));
        // A symbolic link to a picture is expected in the listing under its own name.
        ASSERT_TRUE(
            QFile::link(folder_ + QStringLiteral("a1.jpg"), folder_ + QStringLiteral("link.jpg")));
    }
    // Strips the folder from each path and keeps the scan's order, so a comparison checks order as
    // well as content.
    QStringList Names(const TFolderScan& scan) const {
        QStringList names;
        for (const TMyFileInfo& e : scan.Entries)
            names << e.Path.mid(folder_.size());
        return names;
    }
    QTemporaryDir dir_;
    QString folder_;
};

TEST_F(FolderScan, ListsSupportedFilesInLogicalOrderHiddenOnlyWhenAsked) {
    // The expected name goes through the same decoding helper the viewer code offers, as no
    // ordinary literal spells it.
    const QString latin = DecodeFileName(QByteArray("caf\xe9.bmp"));
    const TFolderScan shown = ScanFolderImages(folder_, false);
    EXPECT_EQ(shown.ReadError, 0);
    EXPECT_EQ(
        Names(shown),
        (QStringList{QStringLiteral("a1.jpg"), QStringLiteral("a2.JPG"), QStringLiteral("a10.jpg"),
                     latin, QStringLiteral("Case.bmp"), QStringLiteral("case.bmp"),
                     QStringLiteral("link.jpg"), QStringLiteral("photo.Jpeg")}));
    // Asking for hidden files adds exactly one entry, and its leading dot sorts ahead of the
    // letters.
    const TFolderScan all = ScanFolderImages(folder_, true);
    EXPECT_EQ(Names(all).front(), QStringLiteral(".hidden.png"));
    EXPECT_EQ(all.Entries.size(), shown.Entries.size() + 1);
    // The entry carries what the disk says.
    EXPECT_EQ(shown.Entries[0].Size, 1);
    EXPECT_TRUE(shown.Entries[0].LastWrite.isValid());
    // The name that is not UTF-8 is the exact file: it opens.
    EXPECT_TRUE(IsExistingFile(folder_ + latin));
}

TEST_F(FolderScan, TheListFindsEntriesByTheirExactPath) {
    TFileList list;
    list.Assign(ScanFolderImages(folder_, false).Entries);
    const int upper = list.IndexOf(folder_ + QStringLiteral("Case.bmp"));
    const int lower = list.IndexOf(folder_ + QStringLiteral("case.bmp"));
    EXPECT_GE(upper, 0);
    EXPECT_GE(lower, 0);
    EXPECT_NE(upper, lower);
    // Lookup is by exact text although sorting ignores case: a case-blind lookup would find one of
    // the two files here instead of -1.
    EXPECT_EQ(list.IndexOf(folder_ + QStringLiteral("CASE.bmp")), -1);
    EXPECT_EQ(list.IndexOf(folder_ + QStringLiteral(".hidden.png")), -1);
    // Count() is one past the last valid index; both it and -1 must give null, so callers can step
    // off either end and test the pointer.
    EXPECT_EQ(list.Get(list.Count()), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
}

TEST_F(FolderScan, AFolderThatCannotBeReadGivesAnEmptyListAndTheReason) {
    const TFolderScan missing = ScanFolderImages(folder_ + QStringLiteral("gone/"), true);
    EXPECT_TRUE(missing.Entries.empty());
    EXPECT_EQ(missing.ReadError, ENOENT);
    // The trailing slash makes a regular file stand where a folder is expected, which gives
    // ENOTDIR, distinct from the ENOENT of a missing path.
    const TFolderScan file = ScanFolderImages(folder_ + QStringLiteral("a1.jpg/"), true);
    EXPECT_TRUE(file.Entries.empty());
    EXPECT_EQ(file.ReadError, ENOTDIR);
}

// The viewer opens exactly what the imaging code reads: the extensions of the registry's
// readable rows, in their order, and nothing else.
TEST(SupportedExtensions, TheReadableRowsOfTheFormatRegistry) {
    // Rebuilt from the registry itself: a readable row with "abc;de" would contribute .ABC and
    // then .DE. Comparing vectors also catches a changed order or a repeated extension.
    std::vector<QString> expected;
    for (const TIOFormatEntry& row : FileFormatEntries())
        if (row.CanRead() && !row.WriteOnly)
            for (const QString& ext : row.Extensions.split(QLatin1Char(';')))
                expected.push_back(QLatin1Char('.') + ext.toUpper());
    EXPECT_EQ(SupportedExtensionList(), expected);
    // These names are spelled out because the list above is derived from the registry too, so a
    // row missing there would go unnoticed by that comparison.
    const QSet<QString> set = SupportedExtensions();
    for (const char* ext : {".JPG",  ".JFIF", ".PNG",  ".TIF", ".FAX", ".PBM", ".PGM", ".PPM",
                            ".PNM",  ".PXM",  ".WBMP", ".TGA", ".PSD", ".J2K", ".DCX", ".HEIC",
                            ".AVIF", ".NEF",  ".CR3",  ".DNG", ".WMF", ".EMF"})
        EXPECT_TRUE(set.contains(QLatin1String(ext))) << ext;
    // Written only, not built, or no image at all.
    for (const char* ext : {".PS", ".PDF", ".TXT", ".ZIP", ".AVI", ""})
        EXPECT_FALSE(set.contains(QLatin1String(ext))) << ext;
}

TEST(BuildStatusTexts, CaptionPanelsAndFileNumber) {
    // A fixed locale keeps the thousands comma and decimal point the same on every machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* name;
        // Filled by position: path, zero-based index, count, width, height and size in bytes come
        // first. Index 4 of 20 therefore reads "5 / 20", and -1, for a file outside the list,
        // reads "0 / 5" with a caption of the name alone. Sizes round up to whole KB: 3538944 /
        // 1024 is exactly 3,456, while 2049 bytes become 3 KB. Megapixels count in millions, so
        // 4000 x 3000 is 12.00.
        TStatusInput in;
        const char* caption;
        const char* panel0;
        const char* panel1;
        const char* fileId;
    } cases[] = {
        {"fifth of twenty",
         {QStringLiteral("/p/big.jpg"), 4, 20, 4000, 3000, 3538944, QStringLiteral("d"), 3, 0, 0},
         " big.jpg  ( 4000 x 3000 = 12.00MP  ,  3,456KB )  [ 5 / 20 ]",
         "4000 x 3000 = 12.00 MP",
         "3,456 KB",
         "5 / 20"},
        {"not decoded, first of three",
         {QStringLiteral("/p/bad.jpg"), 0, 3, 0, 0, 1, QString(), 0, 0, 0},
         " bad.jpg ( Unknown Format, 1KB )  [ 1 / 3 ]",
         "0 x 0 = 0.00 MP",
         "1 KB",
         "1 / 3"},
        {"animated GIF",
         {QStringLiteral("/p/a.gif"), 1, 2, 10, 10, 2048, QString(), 2, 12, 0},
         " a.gif { 1 of 12 }  ( 10 x 10 = 0.00MP  ,  2KB )  [ 2 / 2 ]",
         "10 x 10 = 0.00 MP",
         "2 KB",
         "2 / 2"},
        {"not in the list",
         {QStringLiteral("/p/.h.png"), -1, 5, 2, 2, 2049, QString(), 8, 0, 0},
         " .h.png",
         "2 x 2 = 0.00 MP",
         "3 KB",
         "0 / 5"},
        {"nothing shown", {}, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TStatusTexts t = BuildStatusTexts(c.in, english);
        EXPECT_EQ(t.Caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(t.Panels[0], QString::fromUtf8(c.panel0));
        EXPECT_EQ(t.Panels[1], QString::fromUtf8(c.panel1));
        EXPECT_EQ(t.FileId, QString::fromUtf8(c.fileId));
        // With no file shown there is no path to expect in this panel, so the empty case skips it.
        if (!c.in.ShownPath.isEmpty()) {
            EXPECT_EQ(t.Panels[3], QLatin1Char(' ') + c.in.ShownPath);
        }
    }
    // A file that gave no picture has no size to show: the status line names it with what is
    // wrong; a cut picture keeps its size beside the words.
    TStatusInput bad;
    bad.ShownPath = QStringLiteral("/p/bad.jpg");
    bad.Count = 3;
    bad.Index = 0;
    bad.FileSize = 1;
    bad.Problem = LoadProblemText(TLoadProblem::NotAPicture);
    TStatusTexts t = BuildStatusTexts(bad, english);
    EXPECT_EQ(t.Caption, QStringLiteral(" bad.jpg ( Unknown Format, 1KB )  [ 1 / 3 ]"));
    // The problem text makes the difference: the undecoded row in the table has none and still
    // shows "0 x 0 = 0.00 MP", while here the panel is empty.
    EXPECT_EQ(t.Panels[0], QString());
    EXPECT_EQ(t.Panels[1], QStringLiteral("1 KB"));
    EXPECT_EQ(t.Panels[3], QStringLiteral(" /p/bad.jpg: This file is not a picture."));
    // The same input now has a format and a size, so the panel returns despite the problem: 600 x
    // 400 is 240,000 pixels, or 0.24 MP.
    bad.FileType = 3;
    bad.Width = 600;
    bad.Height = 400;
    bad.Problem = LoadProblemText(TLoadProblem::Damaged);
    t = BuildStatusTexts(bad, english);
    EXPECT_EQ(t.Panels[0], QStringLiteral("600 x 400 = 0.24 MP"));
    EXPECT_EQ(t.Panels[3], QStringLiteral(" /p/bad.jpg: The picture is damaged or cut short."));
}

} // namespace
} // namespace orbipix
