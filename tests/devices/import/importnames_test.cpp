/*
 * Checks how file and folder names for imported pictures are built from a template, a date, a
 * serial and the original name. Entry and Naming supply fixed inputs, and each test changes the
 * few fields it is about. The functions under test work on text alone, so the paths used here need
 * not exist.
 */
#include <gtest/gtest.h>

#include "devices/import/importnames.h"

namespace orbipix {
namespace {

// The time 14:03:07 has single-digit minutes and seconds, which shows whether the zeros are kept
// in names.
TMCOject Entry(const QString& source, const QString& serial = QString()) {
    TMCOject entry;
    entry.Source = source;
    entry.Date = DateTimeOf(QDate(2024, 5, 10), QTime(14, 3, 7));
    entry.Serial = serial;
    return entry;
}

// Renaming is on and extensions become lower case unless a test changes these fields afterwards.
TImportNaming Naming(const QString& templ, int32_t mode = snFromOne) {
    TImportNaming naming;
    naming.Template = templ;
    naming.Rename = true;
    naming.ExtCase = ecLower;
    naming.SerialMode = mode;
    naming.DestFolder = QStringLiteral("/pics/");
    return naming;
}

// A run of # gives the least width of a counted serial: 7 in #### becomes 0007, while 12345 is not
// cut. Only the first run is replaced, so "A#B#" gives A5B#. Serials from the original name are
// not padded, and an empty one leaves nothing. A duplicate number n above 0 goes in front of the
// extension, as in _2.jpg.
TEST(ImportNames, TemplatesSerialsDuplicatesAndCase) {
    struct Case {
        const char* templ;
        int32_t mode;
        const char* source;
        const char* serial;
        int32_t n;
        const char* expected;
    } cases[] = {
        {"$Y-$M-$D_$H.$N.$S", snFromOne, "/c/IMG_0042.JPG", "1", 0, "2024-05-10_14.03.07.jpg"},
        {"$Y-$M-$D_####", snFromOne, "/c/IMG_0042.JPG", "7", 0, "2024-05-10_0007.jpg"},
        {"$Y-$M-$D_####", snFromOne, "/c/IMG_0042.JPG", "12345", 0, "2024-05-10_12345.jpg"},
        {"$Y-$M-$D_$H.$N.$S_####", snFromOne, "/c/IMG_0042.JPG", "12", 0,
         "2024-05-10_14.03.07_0012.jpg"},
        {"IMG_####", snFromOriginalName, "/c/IMG_0042.JPG", "0042", 0, "IMG_0042.jpg"},
        {"IMG_####", snFromOriginalName, "/c/DSC5.JPG", "5", 0, "IMG_5.jpg"},
        {"IMG_####", snFromOriginalName, "/c/Holiday.JPG", "", 0, "IMG_.jpg"},
        {"$f_##", snFromOne, "/c/IMG_0042.JPG", "3", 0, "IMG_0042_03.jpg"},
        {"A#B#", snFromOne, "/c/IMG_0042.JPG", "5", 0, "A5B#.jpg"},
        {"$Y-$M-$D_####", snFromOne, "/c/IMG_0042.JPG", "7", 2, "2024-05-10_0007_2.jpg"},
        // What a template or a device name would make a path stays one name.
        {"../$Y/x", snFromOne, "/c/IMG_0042.JPG", "1", 0, ".._2024_x.jpg"},
        {"..", snFromOne, "/c/noext", "1", 0, "_"},
    };
    for (const Case& c : cases) {
        const TMCOject entry = Entry(QString::fromUtf8(c.source), QString::fromUtf8(c.serial));
        EXPECT_EQ(BuildTargetName(Naming(QString::fromUtf8(c.templ), c.mode), entry, c.n, false),
                  QString::fromUtf8(c.expected))
            << c.templ << " " << c.source;
    }
}

TEST(ImportNames, WithoutRenamingTheNameAndItsCaseStay) {
    TImportNaming naming = Naming(QStringLiteral("IMG_####"));
    naming.Rename = false;
    const TMCOject entry = Entry(QStringLiteral("/c/IMG_0042.JPG"), QStringLiteral("9"));
    // With Rename off, the template, the serial and ExtCase are all ignored, though a duplicate
    // number is still added.
    EXPECT_EQ(BuildTargetName(naming, entry, 0, false), QStringLiteral("IMG_0042.JPG"));
    EXPECT_EQ(BuildTargetName(naming, entry, 2, false), QStringLiteral("IMG_0042_2.JPG"));
    naming.ExtCase = ecUpper;
    EXPECT_EQ(
        BuildTargetName(naming, Entry(QStringLiteral("clip.mov"), QStringLiteral("1")), 0, true),
        QStringLiteral("IMG_0001.MOV"));
    // A source without an extension gets no trailing dot.
    EXPECT_EQ(BuildTargetName(naming, Entry(QStringLiteral("clip"), QStringLiteral("1")), 0, true),
              QStringLiteral("IMG_0001"));
}

TEST(ImportNames, SubFolderSchemes) {
    const TMCOject entry = Entry(QStringLiteral("/c/a.jpg"));
    // The position in this array is the scheme number, so the order must follow the numbering of
    // the schemes. The last two both give the destination folder itself.
    const char* expected[] = {"/pics/2024/05/",
                              "/pics/2024/05/2024-05-10/",
                              "/pics/2024/05/10/",
                              "/pics/2024/2024-05-10/",
                              "/pics/2024-05/",
                              "/pics/2024-05-10/",
                              "/pics/",
                              "/pics/"};
    for (int32_t scheme = 0; scheme < 8; ++scheme) {
        TImportNaming naming = Naming(QString());
        naming.SubFolderScheme = scheme;
        EXPECT_EQ(BuildTargetFolder(naming, entry), QString::fromUtf8(expected[scheme]));
        // The hint shows the folders with this system's separator.
        EXPECT_FALSE(SubFolderSchemeTip(scheme).contains(QLatin1Char('\\')));
    }
    EXPECT_EQ(SubFolderSchemeTip(3), QStringLiteral("YYYY / YYYY-MM-DD"));
}

// Leading zeros are kept, and digits of a date in front are passed over, so 2024-05-10_0007 gives
// 0007. A name without digits gives "0" or an empty text, depending on the second argument.
TEST(ImportNames, SerialFromName) {
    EXPECT_EQ(SerialFromName(QStringLiteral("IMG_0042.JPG"), 0), QStringLiteral("0042"));
    EXPECT_EQ(SerialFromName(QStringLiteral("/x/2024-05-10_0007.jpg"), 15), QStringLiteral("0007"));
    EXPECT_EQ(SerialFromName(QStringLiteral("P1000123a.JPG"), 0), QStringLiteral("1000123"));
    EXPECT_EQ(SerialFromName(QStringLiteral("Holiday.JPG"), 15), QStringLiteral("0"));
    EXPECT_EQ(SerialFromName(QStringLiteral("Holiday.JPG"), 0), QString());
}

// A start number of 25 fills #### as 0025. Serials from the original name have no file to come
// from here, so a placeholder is shown.
TEST(ImportNames, ExampleName) {
    TImportNaming naming = Naming(QStringLiteral("IMG_####"), snFromSpecified);
    naming.StartNumber = 25;
    const TDateTime when = DateTimeOf(QDate(2024, 5, 10), QTime(14, 3, 7));
    EXPECT_EQ(ExampleFilename(naming, when), QStringLiteral("IMG_0025.jpg   (Example)"));
    naming.SerialMode = snFromOriginalName;
    EXPECT_EQ(ExampleFilename(naming, when), QStringLiteral("IMG_<original #>.jpg   (Example)"));
}

// Backslashes count as separators, and parts that are blank, "." or ".." are dropped, so
// "../../etc" becomes "etc".
TEST(ImportNames, TypedSubFoldersStayBelowTheDestination) {
    EXPECT_EQ(SafeRelativeFolder(QStringLiteral("Photos\\2024")), QStringLiteral("Photos/2024"));
    EXPECT_EQ(SafeRelativeFolder(QStringLiteral("../../etc")), QStringLiteral("etc"));
    EXPECT_EQ(SafeRelativeFolder(QStringLiteral(" / . /")), QString());
    EXPECT_TRUE(IsPathInsideFolder(QStringLiteral("/a/b/c.jpg"), QStringLiteral("/a/")));
    // The ".." is resolved before comparing, which turns this path into /c.jpg.
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/a/../c.jpg"), QStringLiteral("/a/")));
    // Whole folder names are compared, so /ab does not count as lying in /a although the text
    // begins the same way.
    EXPECT_FALSE(IsPathInsideFolder(QStringLiteral("/ab/c.jpg"), QStringLiteral("/a")));
}

} // namespace
} // namespace orbipix
