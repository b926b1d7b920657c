/*
 * Pins the byte format of the settings object, its defaults and the texts made from it. Settings
 * are written to a memory stream and compared with literal bytes and a stored file, or bytes put
 * together by small helpers are read back into an object. Further tests parse the program and
 * music lists and print the settings as text. A fixed screen description keeps defaults that
 * depend on the screen the same on every machine.
 */
#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include "common/programsettings.h"

namespace orbipix {
namespace {

const TSettingsEnvironment kReferenceScreen{1024, 96, 17};

QByteArray BytesOf(const TProgramSettings& settings) {
    TMemoryStream s;
    SaveSettingsToStream(settings, s);
    return QByteArray(reinterpret_cast<const char*>(s.Bytes().data()), s.Bytes().size());
}

TProgramSettings Load(const QByteArray& bytes) {
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return LoadSettingsFromStream(s, kReferenceScreen);
}

// Builds a short string: one length byte, then the text, so the text cannot exceed 255 bytes. An
// empty text gives a single zero byte.
QByteArray Str(const char* text) {
    const QByteArray t(text);
    return char(t.size()) + t;
}

// Least significant byte first, so 300 becomes 2c 01 00 00. The cast to unsigned keeps the sign
// out of the shift for negative values.
QByteArray Le32(int32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(uint32_t(v) >> (8 * i));
    return b;
}

TEST(TProgramSettings, FreshFileHasItsExactBytes) {
    const QByteArray bytes = BytesOf(TProgramSettings(kReferenceScreen));
    // The explicit length is needed because the data holds zero bytes, where the constructor
    // taking only a pointer would stop.
    EXPECT_TRUE(
        bytes.startsWith(QByteArray("TPF0\x10TProgramSettings\x00\x0dThumbnailSize\x02\x02", 37)));
    EXPECT_TRUE(bytes.contains(QByteArray("\x0fShowHiddenFiles\x09")));
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // escape would swallow the c of clWhite.
    EXPECT_TRUE(bytes.contains(QByteArray("\x0cSS_TextColor\x07\x07"
                                          "clWhite")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x09LastGamma\x03\xe8\x03")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x0dSS_EffectList\x06\x03"
                                          "1\r\n")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x0cSS_TextStyle\x0b\x00", 15)));
    // Two-byte integers are stored low byte first: b886 is 47238, which as a signed value is 47238
    // - 65536 = -18298.
    EXPECT_TRUE(bytes.contains(QByteArray("\x05ProWX\x03\x86\xb8")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x0e"
                                          "BrowserBKColor\x04\xeb\xeb\xeb\x00",
                                          20)));
    // Empty texts are left out.
    EXPECT_FALSE(bytes.contains("StartUpFolder"));
    // The last property's value is 0, and the two zero bytes after it close the object.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x0eNewFileDialogH\x02\x00\x00\x00", 19)));

    QFile golden(QStringLiteral(ORBIPIX_COMMON_TEST_DATA "/QNOXSettings-fresh.db"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Comparing the whole file also fixes the order of the properties, so reordering them or
    // changing a default fails here.
    EXPECT_EQ(bytes, golden.readAll());
}

TEST(TProgramSettings, FreshFileReadsBackToEveryDefault) {
    const TProgramSettings fresh(kReferenceScreen);
    EXPECT_EQ(Load(BytesOf(fresh)), fresh);
    EXPECT_EQ(TProgramSettings::Properties().size(), 321u);
    EXPECT_EQ(fresh.SS_EffectList(), QByteArray("1\r\n"));
}

TEST(TProgramSettings, DefaultsThatDependOnTheScreen) {
    EXPECT_FALSE(TProgramSettings(TSettingsEnvironment{1024, 96, 17}).Maximized());
    EXPECT_TRUE(TProgramSettings(TSettingsEnvironment{800, 96, 17}).Maximized());
    EXPECT_EQ(TProgramSettings(TSettingsEnvironment{1024, 96, 17}).ZipWidth(), 335);
    // 335 x 1.5 = 502.5 rounds to even.
    EXPECT_EQ(TProgramSettings(TSettingsEnvironment{1024, 144, 20}).ZipWidth(), 505);
    // The expected widths work out as 335 scaled by the DPI plus the third field's distance from
    // 17: 502 + 3 = 505 above, and 335 - 17 = 318 here, where 72 dpi does not shrink anything.
    EXPECT_EQ(TProgramSettings(TSettingsEnvironment{1024, 72, 0}).ZipWidth(), 318);
}

TEST(TProgramSettings, HandWrittenFileWithEveryValueKind) {
    // Each property is a name, a kind byte and a value. Kind 0c has a four-byte length because 300
    // does not fit in one byte. Kind 12 counts UTF-16 units, so 2 stands for four bytes, while
    // kind 14 counts UTF-8 bytes, so Café is 5. The font styles end with an empty name and the
    // object with two zero bytes.
    const QByteArray bytes =
        QByteArray("TPF0") + Str("TProgramSettings") + Str("") + Str("ThumbnailSize") +
        QByteArray("\x02\xfd", 2) +                                     // Int8 -3
        Str("LastGamma") + QByteArray("\x03\x30\xf8", 3) +              // Int16 -2000
        Str("ScanResizeW") + QByteArray("\x04", 1) + Le32(100000) +     // Int32
        Str("ShowHiddenFiles") + QByteArray("\x08") +                   // false
        Str("Borderless") + QByteArray("\x09") +                        // true
        Str("NormalBKColor") + QByteArray("\x07") + Str("clSkyBlue") +  // colour by name
        Str("FullBKColor") + QByteArray("\x04", 1) + Le32(0x00102030) + // colour by value
        Str("SS_TextStyle") + QByteArray("\x0b") + Str("fsBold") + Str("fsStrikeOut") +
        QByteArray(1, 0) + // font styles
        Str("SS_Text") +
        QByteArray("\x06\x02"
                   "ab") + // short narrow
        Str("EmailMask") +
        QByteArray("\x0c", 1) + Le32(300) + QByteArray(300, 'm') + Str("StartUpFolderW") +
        QByteArray("\x12", 1) + Le32(2) + QByteArray("\xe5\x65\x2c\x67", 4) + Str("ScanFNW") +
        QByteArray("\x14", 1) + Le32(5) + QByteArray("Caf\xc3\xa9", 5) + Str("ScanFN") +
        QByteArray("\x12", 1) + Le32(2) + QByteArray("\xe9\x00\xac\x20", 4) + QByteArray(2, 0);
    const TProgramSettings s = Load(bytes);
    EXPECT_EQ(s.ThumbnailSize(), -3);
    EXPECT_EQ(s.LastGamma(), -2000);
    EXPECT_EQ(s.ScanResizeW(), 100000);
    EXPECT_FALSE(s.ShowHiddenFiles());
    EXPECT_TRUE(s.Borderless());
    EXPECT_EQ(s.NormalBKColor(), RGBColor(166, 202, 240));
    EXPECT_EQ(s.FullBKColor(), 0x00102030u);
    EXPECT_EQ(s.SS_TextStyle(), (TFontStyles{fsBold, fsStrikeOut}));
    EXPECT_EQ(s.SS_Text(), QByteArray("ab"));
    EXPECT_EQ(s.EmailMask(), QByteArray(300, 'm'));
    EXPECT_EQ(s.StartUpFolderW(), QString::fromUtf8("日本"));
    EXPECT_EQ(s.ScanFNW(), QString::fromUtf8("Café"));
    // A narrow property receives wide text in its code page.
    EXPECT_EQ(s.ScanFN(), QByteArray("\xe9\x80"));
    // Properties the file leaves out keep their defaults.
    EXPECT_EQ(s.JPEGQuality(), 90);
    EXPECT_EQ(s.SS_TextFont(), QByteArray("Verdana"));
}

TEST(ExternalEditorLines, ParseTheMarkersAndDropMissingPrograms) {
    // The test's own executable serves as a program that is sure to exist.
    const QString program = QCoreApplication::applicationFilePath();
    const QString text = QStringLiteral("Editor:Program_LocationIs:") + program +
                         QStringLiteral(":Program_ParametersIs:-n \"%1\"\r\n") +
                         QStringLiteral("Plain:Program_LocationIs:") + program +
                         QStringLiteral("\nGone:Program_LocationIs:/no/such/program\r\n") +
                         QStringLiteral(":Program_LocationIs:") + program +
                         QStringLiteral("\r\nEmpty:Program_LocationIs::Program_ParametersIs:x\r\n");
    // Both line endings are accepted. Three lines are dropped: one names a missing program, one
    // has no name and one has an empty path.
    const TExProgramList editors = ExProgramsFromStringText(text);
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(editors[0], (TExProgram{QStringLiteral("Editor"), program, -1, "-n \"%1\""}));
    EXPECT_EQ(editors[1], (TExProgram{QStringLiteral("Plain"), program, -1, ""}));
    // Writing back ends every line with a carriage return and line feed, and leaves the parameter
    // marker out when there are no parameters.
    EXPECT_EQ(ExProgramsToStringText(editors),
              QStringLiteral("Editor:Program_LocationIs:") + program +
                  QStringLiteral(":Program_ParametersIs:-n \"%1\"\r\nPlain:Program_LocationIs:") +
                  program + QStringLiteral("\r\n"));

    const TSlideShowMP3List music = SlideShowMP3FromStringText(
        QStringLiteral("Song:Program_LocationIs:") + program + QStringLiteral("\r\n"));
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0], (TSlideShowMP3{QStringLiteral("Song"), program, -1}));
    EXPECT_EQ(SlideShowMP3ToStringText(music),
              QStringLiteral("Song:Program_LocationIs:") + program + QStringLiteral("\r\n"));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(DescribeSettings, OneLinePerPropertyInDeclarationOrder) {
    TProgramSettings s(kReferenceScreen);
    s.SetSS_TextStyle({fsBold, fsUnderline});
    // The backslash, tab and control byte have to come out escaped, so that a value cannot spill
    // onto a second line.
    s.SetStartUpFolderW(QString::fromUtf8("C:\\Bilder\tneu\x01"));
    s.SetExProgramsStringText("caf\xe9");
    const QStringList lines = DescribeSettings(s);
    ASSERT_EQ(lines.size(), 321);
    EXPECT_EQ(lines.first(), QStringLiteral("ThumbnailSize=2"));
    EXPECT_EQ(lines.last(), QStringLiteral("NewFileDialogH=0"));
    for (const char* line :
         {"Maximized=False", "ShowHiddenFiles=True", "NormalBKColor=clBlack",
          "BrowserBKColor=15461355", "ProWX=-18298", "SS_TextStyle=[fsBold, fsUnderline]",
          "SS_EffectList=1\\r\\n", "StartUpFolder=", "StartUpFolderW=C:\\\\Bilder\\tneu\\x01",
          "ExProgramsStringText=café"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
}

} // namespace
} // namespace orbipix
