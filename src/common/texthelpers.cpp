/*
 * Turns numbers, sizes and date-times into display text and does the text work around them:
 * placeholders, replacing, line breaks, lists. For a date, FormatDateTimeKind picks the format,
 * LoadLocaleDateTimeFormats supplies the default locale's names and formats, and FormatDateTimeW
 * walks the format letter by letter. Those texts are gathered through GetLocaleStrW, TimeFormatOf
 * and LocaleTimeFormatW, which turn Qt's time patterns into the letters the formatter knows. They
 * are read once and kept, so the default locale must be set before the first date is formatted.
 * The number and size functions keep nothing and ask for the default locale's separators on each
 * call.
 */
#include "common/texthelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orbipix {

// ---- Message placeholders ----

namespace {

// Shared by the QString and QByteArray versions. text comes by value, so the replacing works on a
// copy and the caller's text stays as it was.
template <class Text>
Text FillPlaceholders(Text text, const Text (&values)[4], const Text (&marks)[4]) {
    // The marks are filled one after another over the whole text, so a "%2%" that arrives inside
    // the first value is filled too, while a "%1%" inside the second stays. An empty value after
    // the first leaves its mark standing.
    for (int i = 0; i < 4; ++i)
        if (i == 0 || !values[i].isEmpty())
            text.replace(marks[i], values[i]);
    return text;
}

} // namespace

QString FillMessagePlaceholdersW(const QString& text, const QString& first, const QString& second,
                                 const QString& third, const QString& fourth) {
    static const QString marks[4] = {QStringLiteral("%1%"), QStringLiteral("%2%"),
                                     QStringLiteral("%3%"), QStringLiteral("%4%")};
    return FillPlaceholders(text, {first, second, third, fourth}, marks);
}

// Works on bytes without decoding them; the marks are plain ASCII, and the values must already be
// in the encoding of text.
QByteArray FillMessagePlaceholders(const QByteArray& text, const QByteArray& first,
                                   const QByteArray& second, const QByteArray& third,
                                   const QByteArray& fourth) {
    static const QByteArray marks[4] = {"%1%", "%2%", "%3%", "%4%"};
    return FillPlaceholders(text, {first, second, third, fourth}, marks);
}

// ---- Wide text ----

QString UpperCaseW(const QString& text) {
    // Qt's mapping does not depend on the locale and can lengthen the text: "ß" becomes "SS".
    // Positions found in the result need not fit the original.
    return text.toUpper();
}
QString LowerCaseW(const QString& text) {
    return text.toLower();
}

QString ReplaceTextW(const QString& text, const QString& oldText, const QString& newText, int flags,
                     bool wholeWord) {
    // An empty search text would match at position 0 again and again without using up any of rest,
    // so the loop below would not end.
    if (oldText.isEmpty())
        return text;
    // Matching without changing the case of copies keeps positions right for characters whose
    // upper case is longer.
    const Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // result holds what is finished and rest what is still to be searched. Inserted text goes to
    // result and is not searched again, so replacing "a" by "aa" ends.
    QString result;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype at = rest.indexOf(oldText, 0, cs);
        if (at < 0)
            break;
        const qsizetype end = at + oldText.size();
        if (wholeWord) {
            // When the match opens rest, the character before it has already moved to result. At
            // the very start result is empty and LastCharW gives NUL, which counts as a separator,
            // as does the NUL used at the end of the text.
            const QChar before = at == 0 ? LastCharW(result) : rest[at - 1];
            const QChar after = end < rest.size() ? rest[end] : QChar(0);
            if (!IsWordSeparatorW(before) || !IsWordSeparatorW(after)) {
                // A match inside a word is copied unchanged and skipped as a whole. With "cat" in
                // "concat cat", the first match follows "n" and is passed over, the second is
                // replaced.
                result += rest.left(end);
                rest.remove(0, end);
                continue;
            }
        }
        result += rest.left(at) + newText;
        rest.remove(0, end);
        // Reached only after a real replacement, so without rfReplaceAll the matches rejected by
        // wholeWord do not use up the single one.
        if ((flags & rfReplaceAll) == 0)
            break;
    }
    return result + rest;
}

namespace {

// tlbsLF and any value outside the enumeration give a lone LF.
QString BreakOf(TTextLineBreakStyle style) {
    switch (style) {
    case tlbsCRLF:
        return QStringLiteral("\r\n");
    case tlbsCR:
        return QStringLiteral("\r");
    default:
        return QStringLiteral("\n");
    }
}

// Calls onText for every run of ordinary characters and onBreak for every line break.
template <class OnText, class OnBreak>
void WalkLineBreaks(const QString& text, OnText onText, OnBreak onBreak) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n' && c != 0x2028)
            continue;
        // The run may be empty, as between two breaks in a row or before a break that opens the
        // text; the callbacks must accept a length of 0.
        onText(start, i - start);
        // Steps over the LF of a CR LF pair so that the pair counts as one break. LF followed by
        // CR still counts as two.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        onBreak();
        start = i + 1;
    }
    // The text after the last break, possibly empty. onText is therefore called once more than
    // onBreak.
    onText(start, text.size() - start);
}

} // namespace

QString AdjustLineBreaksW(const QString& text, TTextLineBreakStyle style) {
    const QString lineBreak = BreakOf(style);
    QString out;
    // The same walk runs twice, first to measure and then to copy, so the reserved size is exact
    // and the appends need no further allocation.
    out.reserve(LineBreakLengthW(text, style));
    WalkLineBreaks(
        text, [&](qsizetype from, qsizetype n) { out += QStringView(text).mid(from, n); },
        [&] { out += lineBreak; });
    return out;
}

qsizetype LineBreakLengthW(const QString& text, TTextLineBreakStyle style) {
    const qsizetype breakLength = BreakOf(style).size();
    qsizetype length = 0;
    WalkLineBreaks(
        text, [&](qsizetype, qsizetype n) { length += n; }, [&] { length += breakLength; });
    return length;
}

QChar LastCharW(const QString& text) {
    return text.isEmpty() ? QChar(0) : text.back();
}

// NUL stands for the edge of a text, as LastCharW returns it. Letters and digits do not separate,
// but "_" does, since Unicode counts it as punctuation.
bool IsWordSeparatorW(QChar ch) {
    return ch.isNull() || IsWideCharSpace(ch) || IsWideCharPunct(ch);
}

bool IsWideCharSpace(QChar ch) {
    return ch.isSpace();
}

bool IsWideCharPunct(QChar ch) {
    return ch.isPunct() || ch.isSymbol();
}

bool IsWideCharMappableToAnsi(QChar ch) {
    // What Windows-1252 holds besides ASCII and Latin-1: its 0x80..0x9F row.
    static const char16_t kRow80[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                      0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                      0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178,
                                      // the five unassigned bytes map to themselves
                                      0x0081, 0x008D, 0x008F, 0x0090, 0x009D};
    const char16_t u = ch.unicode();
    // These codes are the same in Unicode and Windows-1252. The range 0x80 to 0x9F is left to the
    // table: U+0081 is found there, U+0085 is not and gives false.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    for (char16_t mapped : kRow80)
        if (u == mapped)
            return true;
    return false;
}

namespace {

// The character that follows the hour in a time format; ":" when there is none.
QString TimeSeparatorOf(const QString& timeFormat) {
    const qsizetype hour = timeFormat.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    // Skips the rest of the hour letters: "HH.mm" gives ".". A letter or blank after the hour is
    // no usable separator and gives ":". Without any hour, hour is -1 and the loop does not run.
    for (qsizetype i = hour + 1; hour >= 0 && i < timeFormat.size(); ++i) {
        const QChar c = timeFormat[i];
        if (c.toLower() != QLatin1Char('h'))
            return c.isLetter() || c.isSpace() ? QStringLiteral(":") : QString(c);
    }
    return QStringLiteral(":");
}

} // namespace

QString GetLocaleStrW(const QLocale& locale, int item, const QString& defaultValue) {
    // Stays empty for an item that no branch knows, so an unknown item and a text missing from the
    // locale both end in defaultValue.
    QString value;
    // Qt numbers days from 1 for Monday and months from 1 for January, hence the + 1:
    // LOCALE_SDAYNAME1 + 6 asks for day 7, Sunday. The four name ranges adjoin without
    // overlapping.
    if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7)
        value = locale.dayName(item - LOCALE_SDAYNAME1 + 1, QLocale::LongFormat);
    else if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7)
        value = locale.dayName(item - LOCALE_SABBREVDAYNAME1 + 1, QLocale::ShortFormat);
    else if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12)
        value = locale.monthName(item - LOCALE_SMONTHNAME1 + 1, QLocale::LongFormat);
    else if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12)
        value = locale.monthName(item - LOCALE_SABBREVMONTHNAME1 + 1, QLocale::ShortFormat);
    else if (item == LOCALE_SDECIMAL)
        value = locale.decimalPoint();
    else if (item == LOCALE_STHOUSAND)
        value = locale.groupSeparator();
    else if (item == LOCALE_STIME)
        value = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
    else if (item == LOCALE_SSHORTDATE)
        value = locale.dateFormat(QLocale::ShortFormat);
    else if (item == LOCALE_SLONGDATE)
        value = locale.dateFormat(QLocale::LongFormat);
    else if (item == LOCALE_S1159)
        value = locale.amText();
    else if (item == LOCALE_S2359)
        value = locale.pmText();
    return value.isEmpty() ? defaultValue : value;
}

// position must not be negative; start with 0 and pass it back unchanged. For "ab,c" the calls
// give "ab" (position 3), "c" (position 5, one past the end), then an empty text with position set
// back to 4. An empty item inside the list looks the same as the end, except for position.
QString NextDelimitedItemW(const QString& list, qsizetype& position, QChar delimiter) {
    if (position >= list.size()) {
        position = list.size();
        return QString();
    }
    qsizetype end = list.indexOf(delimiter, position);
    if (end < 0)
        end = list.size();
    const QString item = list.mid(position, end - position);
    position = end + 1;
    return item;
}

QStringList SplitDelimitedListW(const QString& list, QChar delimiter) {
    QStringList items;
    qsizetype position = 0;
    // Ends for every list, because NextDelimitedItemW returns an empty item once the text is used
    // up. "a,,b" therefore gives just "a".
    for (;;) {
        const QString item = NextDelimitedItemW(list, position, delimiter);
        if (item.isEmpty())
            return items;
        items.append(item);
    }
}

// ---- Numbers and sizes ----

QString IntToStrZeroPad(int64_t n, int width) {
    if (n < 0) {
        // Negating the smallest int64_t would overflow. Adding 1 first keeps the negation in
        // range, and the missing 1 is added back in unsigned arithmetic.
        const uint64_t magnitude = static_cast<uint64_t>(-(n + 1)) + 1;
        // A negative field width would make arg pad on the right and so change the number, hence
        // the lower limit of 0. -5 with width 4 gives "-005".
        return QLatin1Char('-') +
               QStringLiteral("%1").arg(magnitude, std::max(width - 1, 0), 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1").arg(n, std::max(width, 0), 10, QLatin1Char('0'));
}

QString FloatToTextGeneral(double x, int precision, QChar decimalPoint) {
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The lower limit keeps the precision given to snprintf from going negative; with the upper
    // limit of 18 digits the text fits buffer easily.
    precision = std::clamp(precision, 1, 18);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, std::fabs(x));
    // buffer: d.ddddde±XX, rounded to precision significant digits
    QString digits = QLatin1Char(buffer[0]) + QString::fromLatin1(buffer + 2, precision - 1);
    const char* e = std::strchr(buffer, 'e');
    // Read from the rounded text, so a carry is already included: 9.996 with precision 3 prints as
    // 1.00e+01, giving the digits "1", exponent 1 and the result "10".
    const int exponent = std::atoi(e + 1);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // Comes before the sign is set, so negative zero is written "0" as well.
    if (digits == QLatin1String("0"))
        return QStringLiteral("0");
    QString text = x < 0 ? QStringLiteral("-") : QString();
    // The rounded value decides the notation, not x itself: 0.000009999 with precision 3 rounds to
    // 0.00001 and is still written in fixed notation.
    const double rounded = std::strtod(buffer, nullptr);
    if (exponent < precision && rounded >= 0.00001) {
        // The digits are filled with zeros up to the decimal point, since trailing ones were cut
        // above: 1500 has the digits "15" and exponent 3, so whole becomes "1500" and fraction
        // stays empty.
        if (exponent >= 0) {
            const QString whole =
                digits.left(exponent + 1).leftJustified(exponent + 1, QLatin1Char('0'));
            const QString fraction = digits.mid(exponent + 1);
            text += whole;
            if (!fraction.isEmpty())
                text += decimalPoint + fraction;
        } else {
            // Zeros go between the point and the first digit: 0.00012 has the digits "12" and
            // exponent -4, so three are inserted.
            text +=
                QLatin1Char('0') + decimalPoint + QString(-exponent - 1, QLatin1Char('0')) + digits;
        }
        return text;
    }
    text += digits.left(1);
    if (digits.size() > 1)
        text += decimalPoint + digits.mid(1);
    // The exponent has no plus sign and no padding: 1500000 with precision 3 gives "1.5E6".
    return text + QLatin1Char('E') + QString::number(exponent);
}

QString FormatFloatTrimmed(int precision, int decimals, double x) {
    // The largest double has 309 digits before the point; with sign, point and 18 decimals it
    // still fits.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 18), x);
    // Reading the rounded text back drops what lies beyond decimals, then precision limits the
    // significant digits. -0.004 with 2 decimals reads back as negative zero and gives "0".
    return FloatToTextGeneral(std::strtod(buffer, nullptr), precision,
                              QLocale().decimalPoint().front());
}

namespace {

QString Grouped(uint64_t whole) {
    const QString digits = QString::number(whole);
    const QString separator = QLocale().groupSeparator();
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts from the right: in "1234567" separators go in where 6 and 3 digits remain. Groups
        // have three digits in every locale.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

// value / divisor, floored to the given decimals, with group separators.
QString FlooredText(int64_t value, int64_t divisor, int decimals) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // value * scale can exceed 64 bits for large sizes, so the product is formed in 128. divisor
    // must be positive for the floor correction below to hold.
    __int128 scaled = static_cast<__int128>(value) * scale / divisor;
    // For -1 byte in KB with 2 decimals, -100 / 1024 truncates to 0, which is above the true
    // value, so it becomes -1 and the text "-0.01".
    if (scaled * divisor > static_cast<__int128>(value) * scale)
        --scaled; // division truncated a negative value upwards
    const bool negative = scaled < 0;
    const uint64_t magnitude = static_cast<uint64_t>(negative ? -scaled : scaled);
    QString text = (negative ? QStringLiteral("-") : QString()) + Grouped(magnitude / scale);
    // The padding keeps zeros right after the point: 1100 bytes in KB scale to 107, giving 1 and
    // "07", not "7".
    if (decimals > 0)
        text += QLocale().decimalPoint() +
                QStringLiteral("%1").arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    return text;
}

} // namespace

QString FormatByteSize(const QString& separator, int64_t size) {
    constexpr int64_t KB = 1024, MB = 1048576, GB = 1073741824;
    // Negative sizes also end here and are written as plain bytes, which keeps them away from the
    // unsigned cast further down.
    if (size < 1024)
        return QString::number(size) + separator + QStringLiteral("Bytes");
    // Decimals shrink as the number grows, leaving three digits up to 100 units. Flooring keeps a
    // value below the next step: 10239 bytes give 9.99 KB, not 10.00.
    if (size < 10240)
        return FlooredText(size, KB, 2) + separator + QStringLiteral("KB");
    if (size < 102400)
        return FlooredText(size, KB, 1) + separator + QStringLiteral("KB");
    // This range rounds up instead of down: 102401 bytes give 101 KB, and 1048575 bytes give 1,024
    // KB rather than 1 MB.
    if (size < 1048576)
        return Grouped(static_cast<uint64_t>((size + KB - 1) / KB)) + separator +
               QStringLiteral("KB");
    if (size < 10485760)
        return FlooredText(size, MB, 2) + separator + QStringLiteral("MB");
    if (size < 104857600)
        return FlooredText(size, MB, 1) + separator + QStringLiteral("MB");
    if (size < 1073741824)
        return FlooredText(size, MB, 0) + separator + QStringLiteral("MB");
    return FlooredText(size, GB, 2) + separator + QStringLiteral("GB");
}

QString FormatMegabytes(int64_t size) {
    // 1048576000 is 1000 MB: one byte less gives 999.9, the limit itself 1,000 without a decimal.
    return FlooredText(size, 1048576, size < 1048576000 ? 1 : 0);
}

// ---- Date and time ----

namespace {

// A time format of the locale in the formatter's letters: "AP" becomes "AMPM", time-zone and
// millisecond fields go.
QString TimeFormatOf(const QString& localeFormat) {
    QString out;
    bool literal = false;
    for (qsizetype i = 0; i < localeFormat.size(); ++i) {
        const QChar c = localeFormat[i];
        if (c == QLatin1Char('\''))
            literal = !literal;
        // Quoted text and the quotes themselves are copied, so a letter inside them is not taken
        // for a field and FormatDateTimeW still sees the quoting.
        if (literal || c == QLatin1Char('\'')) {
            out += c;
            continue;
        }
        if (c.toLower() == QLatin1Char('a')) {
            if (i + 1 < localeFormat.size() && localeFormat[i + 1].toLower() == QLatin1Char('p'))
                ++i;
            out += QStringLiteral("AMPM");
        } else if (c == QLatin1Char('t') || c == QLatin1Char('z')) {
            while (i + 1 < localeFormat.size() && localeFormat[i + 1] == c)
                ++i;
            // Removes the blank or point that led to the dropped field: "ss.zzz" becomes "ss", and
            // "h:mm AP t" becomes "h:mm AMPM".
            while (!out.isEmpty() && (out.back().isSpace() || out.back() == QLatin1Char('.')))
                out.chop(1);
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

// width is a minimum: 5 with width 1 gives "5", 12 with width 1 still gives "12".
QString Pad(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

std::optional<TLocaleDateTimeTexts> LocaleDateTimeTextsOf(const QLocale& locale) {
    TLocaleDateTimeTexts t;
    bool complete = true;
    // Reads an item that must exist; one empty answer makes the whole result unusable.
    auto get = [&](int item) {
        const QString value = GetLocaleStrW(locale, item, QString());
        complete = complete && !value.isEmpty();
        return value;
    };
    for (int m = 0; m < 12; ++m) {
        t.ShortMonthNames[m] = get(LOCALE_SABBREVMONTHNAME1 + m);
        t.LongMonthNames[m] = get(LOCALE_SMONTHNAME1 + m);
    }
    for (int d = 0; d < 7; ++d) { // Sunday first, which the locale items list last
        // For d = 0 this gives offset 6, Sunday; for d = 1 offset 0, Monday.
        t.ShortDayNames[d] = get(LOCALE_SABBREVDAYNAME1 + (d + 6) % 7);
        t.LongDayNames[d] = get(LOCALE_SDAYNAME1 + (d + 6) % 7);
    }
    t.LongDateFormat = get(LOCALE_SLONGDATE);
    t.ShortDateFormat = get(LOCALE_SSHORTDATE);
    // These three fall back on the defaults of the struct, so a locale without them still counts
    // as complete. TimeSeparator must be set before the time formats below, which use it.
    t.TimeAMString = GetLocaleStrW(locale, LOCALE_S1159, t.TimeAMString);
    t.TimePMString = GetLocaleStrW(locale, LOCALE_S2359, t.TimePMString);
    t.TimeSeparator = GetLocaleStrW(locale, LOCALE_STIME, t.TimeSeparator);
    t.LongTimeFormat =
        LocaleTimeFormatW(TimeFormatOf(locale.timeFormat(QLocale::LongFormat)), t.TimeSeparator);
    t.ShortTimeFormat =
        LocaleTimeFormatW(TimeFormatOf(locale.timeFormat(QLocale::ShortFormat)), t.TimeSeparator);
    complete = complete && !t.LongTimeFormat.isEmpty() && !t.ShortTimeFormat.isEmpty();
    if (!complete)
        return std::nullopt;
    return t;
}

const TLocaleDateTimeTexts* LoadLocaleDateTimeFormats() {
    static std::once_flag once;
    static std::optional<TLocaleDateTimeTexts> texts;
    // A failed reading is kept as well and not tried again. The texts do not change afterwards, so
    // the returned pointer can be shared between threads.
    std::call_once(once, [] { texts = LocaleDateTimeTextsOf(QLocale()); });
    return texts ? &*texts : nullptr;
}

QString LocaleTimeFormatW(const QString& format, const QString& separator) {
    QString result = format;
    // FormatDateTimeW ignores case and reads M as month, so minutes need a letter of their own.
    // This must precede the change of separator, because the search looks for the ":" before the
    // minutes.
    result.replace(QStringLiteral(":mm"), QStringLiteral(":nn"), Qt::CaseInsensitive);
    if (separator.size() == 1 && separator != QLatin1String(":"))
        result.replace(QLatin1Char(':'), separator.front());
    return result;
}

QString FormatDateTimeW(const QString& format, TDateTime dateTime,
                        const TLocaleDateTimeTexts& texts) {
    QString out;
    const QDateTime wall = WallClockOf(dateTime);
    if (!wall.isValid())
        return out;
    const QDate date = wall.date();
    const QTime time = wall.time();
    // An AMPM anywhere switches every hour field to twelve hours, also those before it.
    const bool twelveHour = format.contains(QLatin1String("AMPM"), Qt::CaseInsensitive);
    bool literal = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        // Either kind of quote opens or closes literal text, and neither is written out.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            literal = !literal;
            ++i;
            continue;
        }
        const char16_t letter = c.toUpper().unicode();
        if (literal || !QStringView(u"YDMGEHNSA").contains(QChar(letter))) {
            out += c;
            ++i;
            continue;
        }
        // n is the length of the run of the same letter in either case; it selects the form of the
        // field and how far i moves on.
        qsizetype n = 1;
        while (i + n < format.size() && format[i + n].toUpper().unicode() == letter)
            ++n;
        switch (letter) {
        case u'Y':
            out += n > 2 ? Pad(date.year(), 4) : Pad(date.year() % 100, 2);
            break;
        case u'D':
            if (n <= 2)
                out += Pad(date.day(), static_cast<int>(n));
            else if (n == 3)
                out += texts.ShortDayNames[date.dayOfWeek() % 7];
            else if (n == 4)
                out += texts.LongDayNames[date.dayOfWeek() % 7];
            else
                out += QString::number(date.day());
            break;
        case u'M':
            if (n <= 2)
                out += Pad(date.month(), static_cast<int>(n));
            else if (n == 3)
                out += texts.ShortMonthNames[date.month() - 1];
            else
                out += texts.LongMonthNames[date.month() - 1];
            break;
        case u'H': {
            int hour = time.hour();
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            // Midnight and noon both show 12 on the twelve-hour clock, and 13 becomes 1. Longer
            // runs than "hh" still give two digits.
            out += Pad(hour, static_cast<int>(std::min<qsizetype>(n, 2)));
            break;
        }
        case u'N':
            out += Pad(time.minute(), n == 1 ? 1 : 2);
            break;
        case u'S':
            out += Pad(time.second(), n == 1 ? 1 : 2);
            break;
        case u'A':
            // The run of A covers just the first letter, so n is set to step over the whole word.
            // An A that does not start AMPM is dropped.
            if (format.mid(i, 4).compare(QLatin1String("AMPM"), Qt::CaseInsensitive) == 0) {
                out += time.hour() >= 12 ? texts.TimePMString : texts.TimeAMString;
                n = 4;
            }
            break;
        default: // G and E
            break;
        }
        i += n;
    }
    return out;
}

QString FormatDateTimeW(const QString& format, TDateTime dateTime) {
    if (const TLocaleDateTimeTexts* texts = LoadLocaleDateTimeFormats())
        return FormatDateTimeW(format, dateTime, *texts);
    // Built on the first call that needs it. The dereference relies on the C locale providing
    // every name and format.
    static const TLocaleDateTimeTexts fallback = *LocaleDateTimeTextsOf(QLocale::c());
    return FormatDateTimeW(format, dateTime, fallback);
}

// A null texts selects Qt's own formatting. A date-time that WallClockOf cannot represent leaves
// its parts empty, but kinds 5 and 6 still return the two blanks between them.
QString FormatDateTimeKind(int kind, TDateTime dateTime, const TLocaleDateTimeTexts* texts) {
    const QString twoBlanks = QStringLiteral("  ");
    if (texts != nullptr) {
        auto f = [&](const QString& format) { return FormatDateTimeW(format, dateTime, *texts); };
        switch (kind) {
        case 1:
            return f(texts->ShortDateFormat);
        case 2:
            return f(texts->LongDateFormat);
        case 3:
            return f(texts->ShortTimeFormat);
        case 4:
            return f(texts->LongTimeFormat);
        case 5:
            return f(texts->ShortDateFormat) + twoBlanks + f(texts->LongTimeFormat);
        case 6:
            return f(texts->LongDateFormat) + twoBlanks + f(texts->LongTimeFormat);
        case 7:
            return f(QStringLiteral("yyyy-mm-dd")) + twoBlanks + f(texts->ShortTimeFormat);
        default:
            return QString();
        }
    }
    // Without locale texts the platform's own formatter serves.
    const QDateTime wall = WallClockOf(dateTime);
    const QLocale locale;
    const QString shortDate = locale.toString(wall.date(), QLocale::ShortFormat);
    const QString longDate = locale.toString(wall.date(), QLocale::LongFormat);
    const QString longTime = locale.toString(wall.time(), QLocale::LongFormat);
    switch (kind) {
    case 1:
        return shortDate;
    case 2:
        return longDate;
    case 3:
        return locale.toString(wall.time(), QLocale::ShortFormat);
    case 4:
        return longTime;
    case 5:
        return shortDate + twoBlanks + longTime;
    case 6:
        return longDate + twoBlanks + longTime;
    case 7:
        // A Qt pattern, where case matters: MM is the month and mm the minute. The time is on the
        // 24-hour clock here, whatever the locale uses.
        return wall.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default:
        return QString();
    }
}

QString FormatDateTimeKind(int kind, TDateTime dateTime) {
    return FormatDateTimeKind(kind, dateTime, LoadLocaleDateTimeFormats());
}

} // namespace orbipix
