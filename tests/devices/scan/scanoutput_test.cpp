/*
 * Checks how a scan's output files get their names, from the text a user enters to the full path
 * of each page. One step splits a bracketed number off the name, another reduces a file name to
 * its base, and the last joins folder, base, number and extension page by page. The naming record
 * carries state between pages, since the counter moves on inside it.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/scan/scanoutput.h"

namespace orbipix {
namespace {

TEST(ScanOutput, SplitsATrailingPageNumber) {
    struct Case {
        const char* text;
        bool split;
        const char* base;
        int32_t bracket;
    };
    // The number is kept one lower than written, as naming adds the page index plus one: [7] gives
    // 6. Blanks inside the brackets are skipped, so [ 1 2 ] reads as 12 and gives 11. A bracket
    // with no name before it is left alone.
    const Case cases[] = {
        {"Report [7]", true, "Report", 6}, {"Report [ 1 2 ]", true, "Report", 11},
        {"Report", false, "Report", -1},   {"Re [x7]", false, "Re [x7]", -1},
        {"[7]", false, "[7]", -1},         {"Doc [123456789]", false, "Doc [123456789]", -1},
        {"Doc []", false, "Doc []", -1},   {"  Scan  [2] ", true, "Scan", 1},
    };
    for (const Case& c : cases) {
        QString base = QString::fromLatin1(c.text);
        int32_t bracket = -1;
        EXPECT_EQ(SplitBracketNumber(base, bracket), c.split) << c.text;
        if (c.split) {
            EXPECT_EQ(base, QString::fromLatin1(c.base)) << c.text;
            EXPECT_EQ(bracket, c.bracket) << c.text;
        }
    }
}

TEST(ScanOutput, BaseNameDropsOnlyKnownExtensionsAndFolders) {
    auto jpegOnly = [](const QString& ext) { return ext == QLatin1String(".JPG"); };
    EXPECT_EQ(OutputBaseName(QStringLiteral("scan.jpg"), jpegOnly), QStringLiteral("scan"));
    // PDF is dropped although the predicate refuses it; other extensions need its consent.
    EXPECT_EQ(OutputBaseName(QStringLiteral("  scan.PDF"), jpegOnly), QStringLiteral("scan"));
    EXPECT_EQ(OutputBaseName(QStringLiteral("scan.xyz"), jpegOnly), QStringLiteral("scan.xyz"));
    EXPECT_EQ(OutputBaseName(QStringLiteral("scan.v1"), jpegOnly), QStringLiteral("scan.v1"));
    EXPECT_EQ(OutputBaseName(QStringLiteral("../../etc/x.jpg"), jpegOnly), QStringLiteral("x"));
}

TEST(ScanOutput, NamesPagesByBracketOrCounter) {
    TOutputNaming n;
    n.Folder = QStringLiteral("/out/");
    n.Base = QStringLiteral("Report");
    n.Ext = QStringLiteral(".jpg");
    EXPECT_EQ(NextOutputName(n, 0, 1), QStringLiteral("/out/Report.jpg"));
    EXPECT_EQ(NextOutputName(n, 0, 2), QStringLiteral("/out/Report [1].jpg"));
    EXPECT_EQ(NextOutputName(n, 1, 2), QStringLiteral("/out/Report [2].jpg"));
    n.Bracket = 6;
    // 6 + 0 + 1 = 7 for the first page, 6 + 2 + 1 = 9 for the third.
    EXPECT_EQ(NextOutputName(n, 0, 3), QStringLiteral("/out/Report [7].jpg"));
    EXPECT_EQ(NextOutputName(n, 2, 3), QStringLiteral("/out/Report [9].jpg"));

    // The counter skips existing files and moves on by the increment.
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("Doc001.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TOutputNaming c;
    c.Folder = dir.path() + QLatin1Char('/');
    c.Base = QStringLiteral("Doc");
    c.Ext = QStringLiteral(".pdf");
    c.AddCounter = true;
    c.Increment = 2;
    // Doc001 is taken, so 1 + 2 = 3 is used and 5 is left for the next call, which in turn leaves
    // 7. The page index is not added.
    EXPECT_EQ(NextOutputName(c, 0, 2), c.Folder + QStringLiteral("Doc003.pdf"));
    EXPECT_EQ(NextOutputName(c, 1, 2), c.Folder + QStringLiteral("Doc005.pdf"));
    EXPECT_EQ(c.Counter, 7);
}

} // namespace
} // namespace orbipix
