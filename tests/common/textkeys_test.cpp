/*
 * Checks the helpers that turn names, colours and paper sizes into plain text keys and back. File
 * name keys are compared with fixed digests, so a change in how they are computed shows at once.
 * The remaining cases pin down what malformed colours, unusable file names and empty input give.
 */
#include <gtest/gtest.h>

#include "common/textkeys.h"

namespace orbipix {
namespace {

TEST(TextKeys, NameKeysAreTheNameOrADigestEndingInTheExtension) {
    EXPECT_EQ(FileNameKey(QStringLiteral("Photo 1.jpg")), QByteArray("Photo 1.jpg"));
    // Names that differ only in letter case are two files here, with two keys.
    EXPECT_NE(FileNameKey(QStringLiteral("IMG.jpg")), FileNameKey(QStringLiteral("img.jpg")));
    EXPECT_EQ(FileNameKey(QString()), QByteArray());
    // Digests worked out apart from the program (each UTF-16LE byte in turn).
    EXPECT_EQ(FileNameKey(QStringLiteral("Ωmega.jpg")), QByteArray("4261CEA7812=63393D571.JPG"));
    // One changed letter alters both halves of the digest.
    EXPECT_EQ(FileNameKey(QStringLiteral("Ωmegb.jpg")), QByteArray("5771CF2F80D=63E93D572.JPG"));
    // The flag changes only the sign between the halves, here "-" in place of "=".
    EXPECT_EQ(WideNameToAnsiKey(QStringLiteral("Ωmega.jpg"), false),
              QByteArray("4261CEA7812-63393D571.JPG"));
    EXPECT_EQ(NumericTextKey(QStringLiteral("abc")), QByteArray("886-3038"));
    EXPECT_EQ(NumericTextKey(QStringLiteral("Ω")), QByteArray("175-391"));
    EXPECT_EQ(NumericTextKey(QString()), QByteArray());
    EXPECT_TRUE(HasNonAnsiChars(QStringLiteral("Ω")));
    // An accented letter can still be in the ANSI set, so é does not count, while Ω does.
    EXPECT_FALSE(HasNonAnsiChars(QStringLiteral("café")));
    EXPECT_EQ(TextKeyLower(QStringLiteral("ABC")), QByteArray("abc"));
}

TEST(TextKeys, ColoursAsHexDigits) {
    EXPECT_EQ(HexRGBToColor("FF8000"), RGBColor(255, 128, 0));
    EXPECT_EQ(HexRGBToColor("ff8000"), RGBColor(255, 128, 0));
    // A text of the wrong length gives white, whereas six characters that are not hex digits each
    // count as 0 and give black.
    EXPECT_EQ(HexRGBToColor("F80"), RGBColor(255, 255, 255));
    EXPECT_EQ(HexRGBToColor("zzzzzz"), RGBColor(0, 0, 0));
    EXPECT_EQ(ColorToHexRGB(RGBColor(0, 0, 255)), QByteArray("0000FF"));
    EXPECT_EQ(ColorToHexRGB(RGBColor(18, 171, 5)), QByteArray("12AB05"));
    // Values outside 0 to 15 are pulled to the nearer end, so -3 gives 0 and 99 gives F.
    EXPECT_EQ(NibbleToHex(-3), QByteArray("0"));
    EXPECT_EQ(NibbleToHex(11), QByteArray("B"));
    EXPECT_EQ(NibbleToHex(99), QByteArray("F"));
    EXPECT_EQ(HexDigitValue("c", 7), 12);
    // The second argument comes back for anything but a single hex digit, including the two-digit
    // "10".
    EXPECT_EQ(HexDigitValue("g", 7), 7);
    EXPECT_EQ(HexDigitValue("10", 7), 7);
}

TEST(TextKeys, NamesUnitsAndRepeats) {
    // The slash stays because it separates folders inside an archive; IsValidFileName below
    // refuses it, as it judges a single name.
    EXPECT_EQ(SanitizeArchiveName(QStringLiteral("a?b/c.jpg")), QStringLiteral("a_b/c.jpg"));
    // A member cannot name a place outside the folder it is put in.
    EXPECT_EQ(SanitizeArchiveName(QStringLiteral("/../../etc/./x.jpg")),
              QStringLiteral("etc/x.jpg"));
    EXPECT_TRUE(IsValidFileName(QStringLiteral("a b.jpg")));
    for (const char* bad : {"a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_FALSE(IsValidFileName(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(RepeatText("ab", 3), QByteArray("ababab"));
    EXPECT_EQ(RepeatText("ab", 0), QByteArray());
    const QString local =
        LocalizePaperUnits(QStringLiteral("4x6 INCH, 10 cm, Pixel ratio"), QStringLiteral("Zoll"),
                           QStringLiteral("Zm"), QStringLiteral("Punkt"), QStringLiteral("Quote"));
    EXPECT_EQ(local, QStringLiteral("4x6 Zoll, 10 Zm, Punkt Quote"));
    // Units are matched without regard to case, so the way back restores the unit but not its
    // spelling: INCH returns as inch and Pixel as pixel.
    EXPECT_EQ(DelocalizePaperUnits(local, QStringLiteral("Zoll"), QStringLiteral("Zm"),
                                   QStringLiteral("Punkt"), QStringLiteral("Quote")),
              QByteArray("4x6 inch, 10 cm, pixel ratio"));
    QFont a, b;
    // A null entry is skipped without ending the list, which is why the font after it is the one
    // checked.
    ApplyUIFontToFonts(QStringLiteral("DejaVu Sans"), 11, {&a, nullptr, &b});
    EXPECT_EQ(b.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(b.pointSize(), 11);
}

} // namespace
} // namespace orbipix
