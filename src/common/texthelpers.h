// Text helpers: message placeholders, wide text operations, number and size texts and the
// locale-aware date-time formatter. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "common/systemhelpers.h"

namespace orbipix {

// ---- Message placeholders ----

// Every "%1%" becomes first (also when it is empty); "%2%", "%3%", "%4%" become their values
// only when these are not empty. Case-sensitive, every occurrence, in the order %1% to %4%.
QString FillMessagePlaceholdersW(const QString& text, const QString& first,
                                 const QString& second = QString(),
                                 const QString& third = QString(),
                                 const QString& fourth = QString());
QByteArray FillMessagePlaceholders(const QByteArray& text, const QByteArray& first,
                                   const QByteArray& second = QByteArray(),
                                   const QByteArray& third = QByteArray(),
                                   const QByteArray& fourth = QByteArray());

// ---- Wide text ----

constexpr int rfReplaceAll = 1;
constexpr int rfIgnoreCase = 2;

enum TTextLineBreakStyle { tlbsLF, tlbsCRLF, tlbsCR };

QString UpperCaseW(const QString& text);
QString LowerCaseW(const QString& text);
// Replaces old by new: every match with rfReplaceAll, else the first; regardless of case with
// rfIgnoreCase; with wholeWord only where a word separator (or the text's edge) stands on both
// sides.
QString ReplaceTextW(const QString& text, const QString& oldText, const QString& newText, int flags,
                     bool wholeWord);
// CR LF, lone CR, lone LF and U+2028 each become one break of the given style.
QString AdjustLineBreaksW(const QString& text, TTextLineBreakStyle style);
qsizetype LineBreakLengthW(const QString& text, TTextLineBreakStyle style);
// The last character; NUL for an empty text.
QChar LastCharW(const QString& text);
bool IsWordSeparatorW(QChar ch);
bool IsWideCharSpace(QChar ch);
// Punctuation and symbols.
bool IsWideCharPunct(QChar ch);
// Whether the character has an exact form in the narrow code page (Windows-1252).
bool IsWideCharMappableToAnsi(QChar ch);

// Locale items that GetLocaleStrW answers.
constexpr int LOCALE_SDECIMAL = 0x0E;
constexpr int LOCALE_STHOUSAND = 0x0F;
constexpr int LOCALE_STIME = 0x1E;
constexpr int LOCALE_SSHORTDATE = 0x1F;
constexpr int LOCALE_SLONGDATE = 0x20;
constexpr int LOCALE_S1159 = 0x28;
constexpr int LOCALE_S2359 = 0x29;
constexpr int LOCALE_SDAYNAME1 = 0x2A;       // Monday; +6 Sunday
constexpr int LOCALE_SABBREVDAYNAME1 = 0x31; // Monday; +6 Sunday
constexpr int LOCALE_SMONTHNAME1 = 0x38;     // January; +11 December
constexpr int LOCALE_SABBREVMONTHNAME1 = 0x44;

// An item of the locale; defaultValue when the locale has none.
QString GetLocaleStrW(const QLocale& locale, int item, const QString& defaultValue);

// The item of list that starts at position, which moves past the delimiter that ends it.
QString NextDelimitedItemW(const QString& list, qsizetype& position, QChar delimiter);
// The items of list up to the first empty one.
QStringList SplitDelimitedListW(const QString& list, QChar delimiter);

// ---- Numbers and sizes (separators of the default locale) ----

// Decimal with leading zeros to width; a negative number gets "-" before width - 1 digits.
QString IntToStrZeroPad(int64_t n, int width);
// The shortest text of x with up to precision significant digits, fixed notation when it has at
// most precision digits before the decimal point and is at least 0.00001, else "1.5E-7" style.
QString FloatToTextGeneral(double x, int precision, QChar decimalPoint);
// x rounded to decimals, written as FloatToTextGeneral (5.60 becomes 5.6).
QString FormatFloatTrimmed(int precision, int decimals, double x);
// "1023 Bytes", "1.00 KB", "1,024 KB", "1.00 MB" ... with separator before the unit.
QString FormatByteSize(const QString& separator, int64_t size);
// Megabytes with one decimal floored below 1000 MB, else whole megabytes floored.
QString FormatMegabytes(int64_t size);

// ---- Date and time ----

// The texts a locale gives the date-time formatter; day 0 is Sunday.
struct TLocaleDateTimeTexts {
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDayNames[7];
    QString LongDayNames[7];
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString = QStringLiteral("am");
    QString TimePMString = QStringLiteral("pm");
    QString TimeSeparator = QStringLiteral(":");
};

// The texts of a locale; nothing when any name or format is empty.
std::optional<TLocaleDateTimeTexts> LocaleDateTimeTextsOf(const QLocale& locale);
// The texts of the default locale, read on the first call and kept; null when unavailable.
const TLocaleDateTimeTexts* LoadLocaleDateTimeFormats();
// A time format with minutes written "nn"; every ":" becomes separator when that is one
// character other than ":".
QString LocaleTimeFormatW(const QString& format, const QString& separator);

// Formats with letters Y, D, M, H, N, S and AMPM (quotes make literal text); G and E vanish.
QString FormatDateTimeW(const QString& format, TDateTime dateTime);
QString FormatDateTimeW(const QString& format, TDateTime dateTime,
                        const TLocaleDateTimeTexts& texts);
// 1 short date, 2 long date, 3 short time, 4 long time, 5 short date and long time, 6 long date
// and long time, 7 "yyyy-mm-dd" and short time; other kinds give an empty text.
QString FormatDateTimeKind(int kind, TDateTime dateTime);
QString FormatDateTimeKind(int kind, TDateTime dateTime, const TLocaleDateTimeTexts* texts);

} // namespace orbipix
