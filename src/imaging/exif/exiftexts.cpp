/*
 * Turns EXIF codes, dates and GPS parts into text or numbers. The code tables answer with an empty
 * text for values they don't list, and the date parser with 0, so callers can treat both as
 * "nothing to show". The GPS functions first join degrees, minutes and seconds into one absolute
 * value through AbsDegrees and then split it again for their own form, with the hemisphere carried
 * by the reference alone. Nothing is kept between calls.
 */
#include "imaging/exif/exiftexts.h"

#include <cmath>

#include <QDate>
#include <QTime>

namespace orbipix {

namespace {

QByteArray Fixed(double v, int decimals) {
    return QByteArray::number(v, 'f', decimals);
}

QByteArray TwoDigits(double v) {
    QByteArray t = Fixed(v, 0);
    return t.size() < 2 ? '0' + t : t;
}

// One decimal field of an EXIF date: digits only.
bool Digits(const QByteArray& text, int from, int count, int& out) {
    if (from + count > text.size())
        return false;
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

double AbsDegrees(double degrees, double minutes, double seconds) {
    return std::fabs((seconds / 60 + minutes) / 60 + degrees);
}

} // namespace

QByteArray ExposureProgramText(int32_t value) {
    static const char* const names[] = {"",
                                        "Manual",
                                        "Normal",
                                        "Aperture priority",
                                        "Shutter priority",
                                        "Creative",
                                        "Action(high speed)",
                                        "Portrait",
                                        "Landscape"};
    // The range test comes before the indexing and keeps it inside the array; entry 0 only fills
    // the place that lets codes serve as indexes.
    return value >= 1 && value <= 8 ? QByteArray(names[value]) : QByteArray();
}

QByteArray MeteringModeText(int32_t value) {
    static const char* const names[] = {
        "", "Average", "Center weighted average", "Spot", "Multi-spot", "Multi-segment", "Partial"};
    return value >= 1 && value <= 6 ? QByteArray(names[value]) : QByteArray();
}

QByteArray FlashText(int32_t value, double exposureTime) {
    // A value of 0 has no row in the table, so without a positive exposure time it ends in an
    // empty text.
    if (exposureTime > 0 && value <= 0)
        return "No flash";
    struct Row {
        int32_t Value;
        const char* Text;
    };
    static const Row rows[] = {
        {1, "Flash"},
        {5, "Flash,no strobe return"},
        {7, "Flash,strobe return"},
        {9, "Flash,compulsory"},
        {13, "Flash,compulsory,no strobe return"},
        {15, "Flash,compulsory,strobe return"},
        {16, "No flash,compulsory"},
        {24, "No flash,auto"},
        {25, "Flash,auto"},
        {29, "Flash,auto,no strobe return"},
        {31, "Flash,auto,strobe return"},
        {32, "No flash function"},
        {65, "Flash,red-eye"},
        {69, "Flash,red-eye,no strobe return"},
        {71, "Flash,red-eye,strobe return"},
        {73, "Flash,compulsory,red-eye"},
        {77, "Flash,compulsory,red-eye,no strobe return"},
        {79, "Flash,compulsory,red-eye,strobe return"},
        {89, "Flash,auto,red-eye"},
        {93, "Flash,auto,red-eye,no strobe return"},
        {95, "Flash,auto,red-eye,strobe return"},
    };
    for (const Row& r : rows)
        if (r.Value == value)
            return r.Text;
    return {};
}

QByteArray RemoveWordFromText(const QByteArray& word, const QByteArray& text, double number) {
    if (!(number > 0))
        return {};
    // Words of up to three characters would cut pieces out of unrelated text. An empty word must
    // not reach the loop below: it would match at every position without moving on.
    if (word.isEmpty() || text.isEmpty() || word.size() <= 3)
        return text;
    QByteArray out;
    // The search runs on lower-case copies, and its offsets are applied to the original text,
    // which works because toLower keeps the length.
    const QByteArray lowerText = text.toLower(), lowerWord = word.toLower();
    qsizetype from = 0;
    // Copies the stretches between matches: "ABCD" in "abcd 50mm abcd" leaves " 50mm ", trimmed to
    // "50mm".
    for (qsizetype at; (at = lowerText.indexOf(lowerWord, from)) >= 0; from = at + word.size())
        out += text.mid(from, at - from);
    out += text.mid(from);
    return out.trimmed();
}

TDateTime ParseExifDateTime(const QByteArray& text) {
    // These stay uninitialized until Digits succeeds; the chain of || returns before any of them
    // is read unset.
    int y, mo, d, h, mi, s;
    // Separators are not checked and text past position 18 is ignored, so "2023-07-15T10:20:30"
    // parses as well.
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) ||
        !Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s))
        return 0;
    const QDate date(y, mo, d);
    if (y < 1 || !date.isValid() || h > 23 || mi > 59 || s > 59)
        return 0;
    return DateTimeOf(date, QTime(h, mi, s));
}

double GpsToDecimal(const QByteArray& ref, double degrees, double minutes, double seconds) {
    const double v = AbsDegrees(degrees, minutes, seconds);
    const QByteArray r = ref.trimmed().toUpper();
    return r == "S" || r == "W" ? -v : v;
}

QByteArray GpsToDMSText(const QByteArray& ref, double degrees, double minutes, double seconds) {
    const double d = AbsDegrees(degrees, minutes, seconds);
    // Splitting the joined value carries fractions down: 48.5 degrees with zero minutes and
    // seconds becomes 48 whole degrees, 30 minutes and 0.00 seconds.
    const double whole = std::floor(d);
    const double m = (d - whole) * 60;
    const double wholeMinutes = std::floor(m);
    const double s = (m - wholeMinutes) * 60;
    // Only the minutes are padded to two digits. The space after \xB0 also ends the hex escape.
    return Fixed(whole, 0) + "\xB0 " + TwoDigits(wholeMinutes) + "' " + Fixed(s, 2) + "\" " +
           ref.trimmed().toUpper();
}

QByteArray GpsToDMText(const QByteArray& ref, double degrees, double minutes, double seconds) {
    const double d = AbsDegrees(degrees, minutes, seconds);
    const double whole = std::floor(d);
    return Fixed(whole, 0) + "\xB0 " + Fixed((d - whole) * 60, 4) + "' " + ref.trimmed().toUpper();
}

} // namespace orbipix
