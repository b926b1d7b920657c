/*
 * Pins down how the board settings are kept on disk: a binary stream of named properties, each
 * with a kind byte before its value. Small helpers build such streams by hand, and Written and
 * Read pass settings through memory, so the tests can compare exact bytes as well as values.
 * Reading skips properties it doesn't know but throws EReadError on damage, which the file loader
 * turns into defaults. Correcting ranges is a separate step, CheckRanges, and the last tests cover
 * which folder is read and which is written.
 */
#include <cmath>
#include <limits>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {
namespace {

// A short string: one length byte, then the text. That byte limits it to 255 bytes, and Str("") is
// a single zero byte.
QByteArray Str(const char* text) {
    const QByteArray t(text);
    return char(t.size()) + t;
}

// Low byte first: 0xC8FFFF gives FF FF C8 00.
QByteArray Le32(int32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(uint32_t(v) >> (8 * i));
    return b;
}

// The signature, the class name and an empty name. Callers add the properties and the two zero
// bytes that end a stream.
QByteArray Header() {
    return QByteArray("TPF0") + Str("TTextBoardSettings") + Str("");
}

QByteArray Written(const TTextBoardSettings& settings) {
    TMemoryStream s;
    WriteTextBoardSettings(s, settings);
    return QByteArray(reinterpret_cast<const char*>(s.Bytes().data()), s.Bytes().size());
}

TTextBoardSettings Read(const QByteArray& bytes) {
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return ReadTextBoardSettings(s);
}

// 1.0 as an 80-bit extended: mantissa 0x8000000000000000, exponent 16383.
const QByteArray kEnd(1, '\0');

// The first byte, 05, is the kind for a real; ten bytes follow with the lowest first, so the
// exponent 16383 (3FFF) stands at the end as FF 3F. The length is given because a zero byte would
// end a plain C string.
const QByteArray kExtendedOne("\x05\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f", 11);

TEST(TextBoardSettings, DefaultsStreamInTheFileLayout) {
    const QByteArray bytes = Written(TTextBoardSettings());
    // Header, then the first properties: a Boolean, a colour without a name (the smallest
    // integer that holds it), a named colour, another unnamed one, two small integers.
    const QByteArray start = Header() + Str("TextChkBackground") + "\x09" + Str("TextBorderColor") +
                             "\x04" + Le32(0x555555) + Str("TextBackgroundColor") + "\x07" +
                             Str("clWhite") + Str("Text2BackgroundColor") + "\x04" +
                             Le32(0xC8FFFF) + Str("TextWeight") + QByteArray("\x02\x01", 2) +
                             Str("Text2Weight") + QByteArray("\x02\x01", 2);
    EXPECT_TRUE(bytes.startsWith(start));
    EXPECT_TRUE(bytes.contains(Str("TextShadowValue") + "\x06" + Str("2,2,3,80")));
    // -1 fits the smallest integer kind as the single byte FF.
    EXPECT_TRUE(bytes.contains(Str("EmojiLastUsed") + QByteArray("\x02\xff", 2)));
    EXPECT_TRUE(bytes.contains(Str("FreeHandColor") + "\x07" + Str("clRed")));
    // The two reals close the written properties (the colour lists are empty), then the two
    // list ends.
    EXPECT_TRUE(bytes.endsWith(Str("TextPanelWidth") + kExtendedOne + Str("TextPanelHeight") +
                               kExtendedOne + QByteArray(2, '\0')));
    // Empty texts are left out.
    for (const char* empty : {"FontHistory", "Font2History", "FontHistory2", "ColorList1"})
        EXPECT_FALSE(bytes.contains(Str(empty))) << empty;
}

TEST(TextBoardSettings, EveryChangedValueSurvivesTheStream) {
    TTextBoardSettings s;
    s.TextChkBackground = false;
    s.TextBorderColor = 0x123456;
    s.Text2BackgroundColor = clBlack;
    s.TextBackgroundColor = 0x80000000 | 15; // a system colour is stored by its name
    // Beyond what 16 signed bits hold, so it needs a four-byte integer.
    s.TextSpace = -40000;
    s.TextFontName = QString::fromUtf8("Zaïre Sans 图");
    s.FontHistory = QStringLiteral("Arial\r\nCourier New\r\n");
    // 600 characters don't fit behind a one-byte length, so this exercises the long form of a
    // text.
    s.ColorList3 = QString(600, QLatin1Char('F'));
    s.EmojiViewY = 123456;
    // Neither 0.7 nor a third is exact in binary, yet both must come back equal: the stored form
    // has a 64-bit mantissa, wider than a double's 53 bits.
    s.TextPanelWidth = 0.7;
    s.TextPanelHeight = 1.0 / 3.0;
    const TTextBoardSettings back = Read(Written(s));
    // Comparing the streams covers the properties that have no check of their own below.
    EXPECT_EQ(Written(back), Written(s));
    EXPECT_FALSE(back.TextChkBackground);
    EXPECT_EQ(back.TextBorderColor, 0x123456u);
    EXPECT_EQ(back.TextBackgroundColor, 0x80000000u | 15);
    EXPECT_EQ(back.TextSpace, -40000);
    EXPECT_EQ(back.TextFontName, s.TextFontName);
    EXPECT_EQ(back.FontHistory, s.FontHistory);
    EXPECT_EQ(back.ColorList3, s.ColorList3);
    EXPECT_EQ(back.EmojiViewY, 123456);
    EXPECT_EQ(back.TextPanelWidth, 0.7);
    EXPECT_EQ(back.TextPanelHeight, 1.0 / 3.0);
    EXPECT_TRUE(Written(s).contains(Str("TextBackgroundColor") + "\x07" + Str("clBtnFace")));
}

TEST(TextBoardSettings, ReadsTheFormsOtherWritersUse) {
    // Colours as integers or names, names in any case, reals as integers, a real of 0.5.
    const QByteArray bytes =
        Header() + Str("rectcolor") + "\x02\x10" + Str("MarkerColor") + "\x07" + Str("CLLIME") +
        Str("TextPanelWidth") + QByteArray("\x02\x02", 2) + Str("TextPanelHeight") +
        QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00\x80\xfe\x3f", 11) + QByteArray(2, '\0');
    const TTextBoardSettings s = Read(bytes);
    EXPECT_EQ(s.RectColor, 0x10u);
    EXPECT_EQ(s.MarkerColor, clLime);
    // Reading gives back what is stored: 2.0 and 0.5 lie outside the 1.0 to 1.8 that CheckRanges
    // enforces, and Read alone doesn't correct them.
    EXPECT_EQ(s.TextPanelWidth, 2.0);
    EXPECT_EQ(s.TextPanelHeight, 0.5);
    // Everything absent keeps its default.
    EXPECT_EQ(s.TextFontName, QStringLiteral("Arial"));
    EXPECT_EQ(s.EmojiLastUsed, -1);
}

TEST(TextBoardSettings, UnknownPropertiesArePassedOver) {
    // A later version's file: properties of every kind this class does not have, between known
    // ones, must not cost the known values.
    const QByteArray unknown =
        Str("NewList") + "\x01" + QByteArray("\x02\x05", 2) + "\x06" + Str("ab") + kEnd +
        Str("NewSet") + "\x0b" + Str("fsBold") + Str("") + Str("NewReal") + kExtendedOne +
        Str("NewWide") + "\x12" + Le32(2) + QByteArray("a\0b\0", 4) + Str("NewBinary") + "\x0a" +
        Le32(3) + "xyz" + Str("NewInt64") + "\x13" + QByteArray(8, '\1') + Str("NewCollection") +
        "\x0e" + "\x01" + Str("Item") + "\x09" + kEnd + kEnd;
    // TextSize stands before the unknown block and PTextColor after it. The unknown values have to
    // be passed over by their exact length, or PTextColor would be looked for at the wrong byte:
    // the wide text counts characters, so 2 means four bytes, the binary counts bytes, and the
    // list, the set and the collection run to their own end marks.
    const QByteArray bytes = Header() + Str("TextSize") + "\x02\x30" + unknown + Str("PTextColor") +
                             "\x02\x07" + QByteArray(2, '\0');
    const TTextBoardSettings s = Read(bytes);
    EXPECT_EQ(s.TextSize, 0x30);
    EXPECT_EQ(s.PTextColor, 7u);
}

TEST(TextBoardSettings, DamagedStreamsAreRefused) {
    const QByteArray good = Written(TTextBoardSettings());
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // "TPF1" is followed by the rest of a good stream, so the signature alone is at fault. A
    // length is held against the stream for unknown properties too: 1000 bytes are announced and
    // three follow. The 5000 opened lists have no end mark and must lead to the same exception.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"another signature", QByteArray("TPF1") + good.mid(4)},
        {"another class",
         QByteArray("TPF0") + Str("TProgramSettings") + Str("") + QByteArray(2, '\0')},
        {"a Boolean given as an integer",
         Header() + Str("AntiAlias") + "\x02\x01" + QByteArray(2, '\0')},
        {"an unknown colour name",
         Header() + Str("RectColor") + "\x07" + Str("clPink") + QByteArray(2, '\0')},
        {"an infinite real", Header() + Str("TextPanelWidth") +
                                 QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00\x80\xff\x7f", 11) +
                                 QByteArray(2, '\0')},
        {"a text longer than the stream",
         Header() + Str("TextFontName") + "\x0c" + Le32(0x7ffffff0) + "Arial"},
        {"an unknown value longer than the stream",
         Header() + Str("Mystery") + "\x0a" + Le32(1000) + "xyz"},
        {"an unknown value kind", Header() + Str("Mystery") + "\x63" + QByteArray(2, '\0')},
        {"lists nested without end", Header() + Str("Mystery") + QByteArray(5000, '\x01')},
        {"no trailer", good.left(good.size() - 1)},
        {"cut in a value", good.left(200)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(Read(c.bytes), EReadError) << c.name;
}

TEST(TextBoardSettings, OutOfRangeValuesAreCorrected) {
    struct Case {
        int32_t stored;
        int32_t opacity;
    };
    // 91..100 are slider positions like any other and are kept.
    const Case opacities[] = {{95, 95},  {100, 100}, {90, 90}, {20, 20},
                              {19, 100}, {10, 100},  {0, 100}, {101, 100}};
    // 20 to 100 is kept and the other values become 100, low ones too: 19 goes up to 100 and not
    // to 20.
    for (const Case& c : opacities) {
        TTextBoardSettings s;
        s.TextTrans = s.EmojiTrans = s.MarkerTrans = c.stored;
        s.CheckRanges();
        EXPECT_EQ(s.TextTrans, c.opacity) << c.stored;
        EXPECT_EQ(s.EmojiTrans, c.opacity) << c.stored;
        EXPECT_EQ(s.MarkerTrans, c.opacity) << c.stored;
    }
    TTextBoardSettings s;
    s.TextSize = 0;
    s.TextSize2 = 201;
    s.PTextFontSize = -3;
    s.EmojiSize = 3;
    // The panel's size factors stay within 1.0 .. 1.8; a zero (which the file leaves out, so it
    // would read back as the default) becomes 1.0.
    s.TextPanelWidth = 0.0;
    s.TextPanelHeight = 2.5;
    s.CheckRanges();
    // The panel factors move to the nearer limit, while sizes go to a fixed value: 201 becomes 12,
    // not 200.
    EXPECT_EQ(s.TextPanelWidth, 1.0);
    EXPECT_EQ(s.TextPanelHeight, 1.8);
    EXPECT_EQ(s.TextSize, 12);
    EXPECT_EQ(s.TextSize2, 12);
    EXPECT_EQ(s.PTextFontSize, 16);
    EXPECT_EQ(s.EmojiSize, 1);
    s.TextSize = 200;
    s.PTextFontSize = 1;
    s.EmojiSize = 2;
    s.CheckRanges();
    EXPECT_EQ(s.TextSize, 200);
    EXPECT_EQ(s.PTextFontSize, 1);
    EXPECT_EQ(s.EmojiSize, 2);
}

TEST(TextBoardSettings, ShadowTextParsing) {
    struct Case {
        const char* text;
        ShadowValues values; // blur, offset x, offset y, darkness
    };
    // The text has the offsets first, then blur and darkness. The first three numbers count when a
    // comma follows: in "2,2,3" the 3 has none, so blur and darkness keep 4 and 80. A part that is
    // there but is no number gives 3, as does x in "-5,x,9," and the empty part after its last
    // comma. Darkness takes the whole remainder, so "80,9" is no number and gives 3 too.
    const Case cases[] = {
        {"2,2,3,85", {3, 2, 2, 85}}, {"2,2,3", {4, 2, 2, 80}},   {"", {4, 3, 3, 80}},
        {"7", {4, 3, 3, 80}},        {"-5,x,9,", {9, -5, 3, 3}}, {"1,1,2,80,9", {2, 1, 1, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseShadowText(QString::fromLatin1(c.text)), c.values) << c.text;
    EXPECT_EQ(FormatShadowText({3, -2, 2, 85}), QStringLiteral("-2,2,3,85"));
}

class BoardSettingsFiles : public ::testing::Test {
protected:
    // The trailing slash is needed because folder and file name are joined with no separator
    // between them.
    QString Folder(const char* name) {
        const QString path = root_.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path + QLatin1Char('/');
    }
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The size works as a mark that tells the tests which file was loaded.
    static QByteArray WithSize(int32_t size) {
        TTextBoardSettings s;
        s.TextSize = size;
        return Written(s);
    }
    QTemporaryDir root_;
};

TEST_F(BoardSettingsFiles, LoadPrefersLocalThenRoamingThenProgramFolder) {
    const TBoardSettingsFolders f{Folder("program"), Folder("roaming"), Folder("local")};
    const QString name = QStringLiteral("TBSettings.db");
    EXPECT_EQ(TextBoardSettingsLoadPath(f), f.ProgramFolder + name);
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 12); // nothing there: defaults
    // The files are added from the last choice to the first, so each load has to prefer the new
    // file over those already there.
    WriteFile(f.ProgramFolder + name, WithSize(30));
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 30);
    WriteFile(f.SettingsFolder + name, WithSize(40));
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 40);
    WriteFile(f.LocalSettingsFolder + name, WithSize(50));
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 50);
    // A blank folder name is no folder.
    EXPECT_EQ(TextBoardSettingsLoadPath({f.ProgramFolder, QStringLiteral(" "), QString()}),
              f.ProgramFolder + name);
}

TEST_F(BoardSettingsFiles, SaveUsesTheLocalFolderOnlyWhenItIsAnotherExistingFolder) {
    const QString program = Folder("program");
    const QString roaming = Folder("roaming");
    const QString local = Folder("local");
    const QString name = QStringLiteral("TBSettings.db");
    EXPECT_EQ(TextBoardSettingsSavePath({program, roaming, local}), local + name);
    // On a file system that tells case apart, the upper-cased path names no existing folder, as
    // "gone/" below does; both fall back to the settings folder.
    EXPECT_EQ(TextBoardSettingsSavePath({program, roaming, local.toUpper()}), roaming + name);
    EXPECT_EQ(TextBoardSettingsSavePath({program, roaming, local + QStringLiteral("gone/")}),
              roaming + name);
    // Portable use: the settings folder is the program folder and there is no local one.
    const TBoardSettingsFolders portable{program, program, QString()};
    EXPECT_EQ(TextBoardSettingsSavePath(portable), program + name);
    TTextBoardSettings s;
    s.FontHistory = QStringLiteral("Verdana\r\n");
    ASSERT_TRUE(SaveTextBoardSettingsFile(portable, s));
    EXPECT_EQ(LoadTextBoardSettingsFile(portable)->FontHistory, s.FontHistory);
}

TEST_F(BoardSettingsFiles, DamagedFileGivesDefaultsAndIsReplacedOnSave) {
    const TBoardSettingsFolders f{Folder("program"), Folder("roaming"), QString()};
    const QString path = f.SettingsFolder + QStringLiteral("TBSettings.db");
    const QByteArray good = WithSize(44);
    // Half a stream would make Read throw; loading the file answers with the defaults instead,
    // hence size 12.
    WriteFile(path, good.left(good.size() / 2));
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 12);
    ASSERT_TRUE(SaveTextBoardSettingsFile(f, Read(good)));
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 44);
    // A folder that cannot take the file reports it.
    QString error;
    // The settings folder given here is the file itself with a slash added, so nothing can be
    // created inside it.
    EXPECT_FALSE(SaveTextBoardSettingsFile({f.ProgramFolder, path + QLatin1Char('/'), QString()},
                                           TTextBoardSettings(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed save left the existing file as it was.
    EXPECT_EQ(LoadTextBoardSettingsFile(f)->TextSize, 44);
}

} // namespace
} // namespace orbipix
