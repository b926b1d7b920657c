/*
 * Checks the text helpers against tables of inputs and expected results: filling and replacing,
 * line breaks and lists, sizes and numbers, and dates and times. Most cases sit at an edge, such
 * as the last size before a unit changes or a word next to punctuation. Number texts depend on the
 * process-wide default locale, which the UsLocale fixture fixes and restores; the date tests pass
 * their locale texts explicitly instead.
 */
#include <QLocale>

#include <gtest/gtest.h>

#include "common/texthelpers.h"

namespace orbipix {
namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Number texts take their separators from the default locale; the cases are written for US
// English.
class UsLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved_); }
    // A default-constructed QLocale copies the current default, and this member is built before
    // SetUp runs, so it holds the locale to put back.
    QLocale saved_;
};

TEST(FillMessagePlaceholders, EmptyValuesLeaveOnlyTheirOwnPlaceholders) {
    struct Case {
        const char* text;
        const char* values[4];
        const char* out;
    };
    // An empty first value still blanks its placeholder, so [%1%][%1%] becomes [][], while an
    // empty second or third value leaves %2% or %3% standing.
    const Case cases[] = {
        {"File %1% of %2%", {"a", "", "", ""}, "File a of %2%"},
        {"[%1%][%1%] %2%", {"", "x", "", ""}, "[][] x"},
        {"%2%-%3%-%4%", {"", "b", "c", "d"}, "b-c-d"},
        {"%1%", {"%2%", "x", "", ""}, "x"}, // each step works on the result of the one before
        {"%1% %3%", {"a", "", "", "d"}, "a %3%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillMessagePlaceholdersW(S(c.text), S(c.values[0]), S(c.values[1]),
                                           S(c.values[2]), S(c.values[3])),
                  S(c.out))
            << c.text;
        EXPECT_EQ(
            FillMessagePlaceholders(c.text, c.values[0], c.values[1], c.values[2], c.values[3]),
            QByteArray(c.out))
            << c.text;
    }
}

TEST(ReplaceTextW, WholeWordsAndCase) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int flags;
        bool wholeWord;
        const char* out;
    };
    // A whole word needs a separator or the text's edge on both sides: "(cat)" matches, "bobcat"
    // does not, and no "aa" within "aaaa" does. Without rfReplaceAll only the first match changes.
    // Ignoring case does not make ß equal to SS, and an empty search text changes nothing.
    const Case cases[] = {
        {"cat catalog (cat). cat", "cat", "dog", rfReplaceAll, true, "dog catalog (dog). dog"},
        {"bobcat cat", "cat", "dog", rfReplaceAll, true, "bobcat dog"},
        {"bobcat cat", "cat", "dog", rfReplaceAll, false, "bobdog dog"},
        {"cat cat", "cat", "x", 0, false, "x cat"},
        {"Cat CAT cat", "cAt", "x", rfReplaceAll | rfIgnoreCase, false, "x x x"},
        {"Cat cat", "cat", "x", rfReplaceAll, false, "Cat x"},
        {"aaaa", "aa", "b", rfReplaceAll, true, "aaaa"},
        {"straße ss", "SS", "x", rfReplaceAll | rfIgnoreCase, true, "straße x"},
        {"abc", "", "x", rfReplaceAll, false, "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceTextW(S(c.text), S(c.from), S(c.to), c.flags, c.wholeWord), S(c.out))
            << c.text;
}

TEST(WideText, LineBreaksSeparatorsAndLists) {
    const QString mixed = S("a\r\nb\rc\nd\u2028e");
    // A \r\n pair is one break, while a lone \r, a lone \n and U+2028 each count as one too.
    EXPECT_EQ(AdjustLineBreaksW(mixed, tlbsCRLF), S("a\r\nb\r\nc\r\nd\r\ne"));
    EXPECT_EQ(AdjustLineBreaksW(mixed, tlbsLF), S("a\nb\nc\nd\ne"));
    // Two breaks, a lone \r and then a pair, so two \r come out.
    EXPECT_EQ(AdjustLineBreaksW(S("\r\r\n"), tlbsCR), S("\r\r"));
    // Five letters and four breaks of two characters each: 5 + 8 = 13.
    EXPECT_EQ(LineBreakLengthW(mixed, tlbsCRLF), 13);

    for (QChar c : {QChar(0), QChar(u' '), QChar(u'.'), QChar(u'$'), QChar(u'\t')})
        EXPECT_TRUE(IsWordSeparatorW(c)) << int(c.unicode());
    for (QChar c : {QChar(u'a'), QChar(u'7'), QChar(0x00E9)})
        EXPECT_FALSE(IsWordSeparatorW(c)) << int(c.unicode());
    EXPECT_EQ(LastCharW(QString()), QChar(0));

    // A code below 256 is neither needed nor enough: U+20AC and U+0178 can be mapped, U+0080
    // cannot.
    for (char16_t c : {u'A', char16_t(0x20AC), char16_t(0x00E9), char16_t(0x0178)})
        EXPECT_TRUE(IsWideCharMappableToAnsi(QChar(c))) << int(c);
    for (char16_t c : {char16_t(0x0080), char16_t(0x0100), char16_t(0x65E5)})
        EXPECT_FALSE(IsWideCharMappableToAnsi(QChar(c))) << int(c);

    // The first empty item ends the list, so the "c" after ";;" is lost.
    EXPECT_EQ(SplitDelimitedListW(S("a;b;;c"), u';'), (QStringList{S("a"), S("b")}));
    EXPECT_EQ(SplitDelimitedListW(S("x;y;"), u';'), (QStringList{S("x"), S("y")}));
    EXPECT_TRUE(SplitDelimitedListW(QString(), u';').isEmpty());
    // The position is moved on by each call, which is how repeated calls walk the list; at the end
    // they return an empty text.
    qsizetype at = 0;
    EXPECT_EQ(NextDelimitedItemW(S("one|two"), at, u'|'), S("one"));
    EXPECT_EQ(NextDelimitedItemW(S("one|two"), at, u'|'), S("two"));
    EXPECT_EQ(NextDelimitedItemW(S("one|two"), at, u'|'), QString());

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // These day constants start at Monday, so 6 steps on is Sunday.
    EXPECT_EQ(GetLocaleStrW(us, LOCALE_SDAYNAME1 + 6, QString()), S("Sunday"));
    EXPECT_EQ(GetLocaleStrW(us, LOCALE_SABBREVMONTHNAME1 + 11, QString()), S("Dec"));
    EXPECT_EQ(GetLocaleStrW(us, 0x7777, S("dflt")), S("dflt"));
}

TEST_F(UsLocale, SizeAndNumberTexts) {
    struct Case {
        int64_t size;
        const char* text;
    };
    // Texts with decimals are cut, not rounded: 10239 / 1024 is 9.999 and shows as 9.99. Whole
    // kilobytes go up instead, so 102401 (just over 100) gives 101 and 1048575 gives 1,024 KB
    // rather than 1.00 MB. Whole megabytes are cut again, to 1,023.
    const Case sizes[] = {
        {-5, "-5 Bytes"},         {1023, "1023 Bytes"},    {1024, "1.00 KB"},
        {10239, "9.99 KB"},       {10240, "10.0 KB"},      {102399, "99.9 KB"},
        {102401, "101 KB"}, // whole kilobytes are rounded up
        {1048575, "1,024 KB"},    {1048576, "1.00 MB"},    {104857599, "99.9 MB"},
        {1073741823, "1,023 MB"}, {1073741824, "1.00 GB"}, {5497558138880, "5,120.00 GB"},
    };
    for (const Case& c : sizes)
        EXPECT_EQ(FormatByteSize(S(" "), c.size), S(c.text)) << c.size;

    // Tenths are rounded down, towards minus infinity: 1048575999 bytes are 999.999 MB and give
    // 999.9, and -1 byte gives -0.1. From 1,000 on the decimal is dropped.
    EXPECT_EQ(FormatMegabytes(1572864), S("1.5"));
    EXPECT_EQ(FormatMegabytes(1048575999), S("999.9"));
    EXPECT_EQ(FormatMegabytes(1048576000), S("1,000"));
    EXPECT_EQ(FormatMegabytes(-1), S("-0.1"));

    // The minus sign counts towards the width, so -5 at width 3 gets one zero; a longer number is
    // never cut.
    EXPECT_EQ(IntToStrZeroPad(-5, 3), S("-05"));
    EXPECT_EQ(IntToStrZeroPad(7, 3), S("007"));
    EXPECT_EQ(IntToStrZeroPad(1234, 2), S("1234"));

    // The value is rounded to the given decimals first and then loses its trailing zeros: 0.04 at
    // one decimal is 0.0, then 0.
    EXPECT_EQ(FormatFloatTrimmed(15, 2, 5.60), S("5.6"));
    EXPECT_EQ(FormatFloatTrimmed(15, 2, 5.0), S("5"));
    EXPECT_EQ(FormatFloatTrimmed(15, 3, 1234.5678), S("1234.568"));
    EXPECT_EQ(FormatFloatTrimmed(15, 1, 0.04), S("0"));

    struct Float {
        double x;
        const char* text;
    };
    // Fifteen significant digits hide the binary error of 0.1 + 0.2. The exponent form appears for
    // 1.5e-7 but not yet for 0.00001, and for whole numbers of more than 15 digits.
    const Float floats[] = {{1e20, "1E20"},       {1.5e-7, "1.5E-7"},
                            {0.00001, "0.00001"}, {-2.5, "-2.5"},
                            {0.1 + 0.2, "0.3"},   {123456789012345678.0, "1.23456789012346E17"},
                            {100.0, "100"},       {0.0, "0"}};
    for (const Float& f : floats)
        EXPECT_EQ(FloatToTextGeneral(f.x, 15, u'.'), S(f.text)) << f.text;
}

TEST(DateTimeTexts, FormatterLettersAndKinds) {
    const auto us = LocaleDateTimeTextsOf(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(us.has_value());
    // Here index 0 is Sunday, unlike the locale constants above, which begin with Monday.
    EXPECT_EQ(us->LongDayNames[0], S("Sunday"));
    EXPECT_EQ(us->ShortTimeFormat, S("h:nn AMPM"));
    EXPECT_EQ(us->LongTimeFormat, S("h:nn:ss AMPM"));

    const TDateTime night = DateTimeOf(QDate(2024, 3, 5), QTime(0, 30, 7)); // a Tuesday
    const TDateTime noon = DateTimeOf(QDate(2024, 3, 5), QTime(13, 5, 0));
    struct Case {
        TDateTime at;
        const char* format;
        const char* text;
    };
    // A run longer than its letter knows falls back: ddddd gives the bare day number and hhh two
    // digits. Quoted text is copied as it stands, g and e give nothing, and a lone "a" vanishes
    // while an unknown letter such as b is kept.
    const Case cases[] = {
        {night, "dddd", "Tuesday"},
        {night, "ddd d", "Tue 5"},
        {night, "ddddd", "5"},
        {night, "dd.mm.yyyy", "05.03.2024"},
        {night, "d/m/yy", "5/3/24"},
        {night, "mmm mmmm", "Mar March"},
        {night, "hh:nn AMPM", "12:30 AM"},
        {noon, "hh:nn ampm", "01:05 PM"},
        {night, "hhh:n:s", "00:30:7"},
        {night, "'dd' \"mm\" d", "dd mm 5"},
        {night, "gg ee yyyy", "  2024"},
        {night, "a b", " b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTimeW(S(c.format), c.at, *us), S(c.text)) << c.format;

    EXPECT_EQ(FormatDateTimeKind(1, night, &*us), S("3/5/24"));
    EXPECT_EQ(FormatDateTimeKind(6, noon, &*us), S("Tuesday, March 5, 2024  1:05:00 PM"));
    EXPECT_EQ(FormatDateTimeKind(7, night, &*us), S("2024-03-05  12:30 AM"));
    EXPECT_EQ(FormatDateTimeKind(8, night, &*us), QString());

    // Minutes become nn because m stands for the month in the formatter, and each colon turns into
    // the given separator.
    EXPECT_EQ(LocaleTimeFormatW(S("h:mm:ss AMPM"), S(".")), S("h.nn.ss AMPM"));
    EXPECT_EQ(LocaleTimeFormatW(S("HH:MM"), S(":")), S("HH:nn"));
    const auto german = LocaleDateTimeTextsOf(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(german.has_value());
    EXPECT_EQ(FormatDateTimeKind(6, noon, &*german), S("Dienstag, 5. März 2024  13:05:00"));
}

} // namespace
} // namespace orbipix
