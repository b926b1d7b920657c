/*
 * Builds Latin-1 byte keys from wide text and converts colours, hexadecimal digits, archive names
 * and unit words between their text forms. The wide-text key functions use the text itself when
 * IsLatin1RoundTrip holds, and otherwise join the sums of one Walk over its bytes. NumericTextKey
 * makes a separate pass over the same bytes, whatever the text holds. Keys are compared as plain
 * bytes, so a change to the arithmetic or to the order of the parts gives different keys for the
 * same names.
 */
#include "common/textkeys.h"

#include <algorithm>

#include <QStringList>

#include "common/widefiles.h"

namespace orbipix {
namespace {

// No padding: zero gives "0", and the parts of a key vary in length.
QByteArray Hex(uint64_t value) {
    return QByteArray::number(qulonglong(value), 16).toUpper();
}

// Characters outside Latin-1 are lost or replaced by toLatin1, so the comparison fails for them.
bool IsLatin1RoundTrip(const QString& text) {
    return QString::fromLatin1(text.toLatin1()) == text;
}

// Calls visit(index, byte) for every non-zero byte of the text's UTF-16LE form; the index
// counts the zero bytes too.
template <typename F>
void ForEachNonZeroByte(const QString& text, F visit) {
    const int64_t count = int64_t(text.size()) * 2;
    for (int64_t i = 0; i < count; ++i) {
        const char16_t unit = text.at(qsizetype(i / 2)).unicode();
        // Even indexes take the low byte, odd ones the high byte: U+0100 at the start is visited
        // once, as (1, 1).
        const uint32_t e = (i % 2 == 0) ? (unit & 0xFF) : (unit >> 8);
        if (e != 0)
            visit(i, e);
    }
}

// The digest walk over the text's UTF-16LE bytes; nibbleBytes: how many of the first bytes
// enter N (the extension's bytes do not).
struct TDigest {
    uint64_t S1 = 0, S2 = 0, S3 = 0, N = 0;
    uint32_t b = 0, c = 0;
};

TDigest Walk(const QString& text, int64_t nibbleBytes) {
    TDigest d;
    ForEachNonZeroByte(text, [&](int64_t i, uint32_t e) {
        const uint32_t ii = uint32_t(i);
        d.S3 += uint64_t(ii) * e * 17;
        d.c ^= e + ii;
        // The product may wrap at 32 bits, but the low 12 bits kept here stay the same.
        d.b ^= (e * ii) & 0xFFF;
        // Uses c with the current byte already mixed in, as S1 below uses b, so these steps cannot
        // be reordered.
        d.S2 += (uint64_t(ii) * 3 + d.c) % (uint64_t(ii) + 777);
        d.S1 += (uint64_t(ii) * 7 + d.b) % (uint64_t(ii) + 333);
        // N shifts out its oldest digits, so only the last 16 counted bytes remain in it.
        if (i < nibbleBytes)
            d.N = (d.N << 4) | (e & 0xF);
    });
    return d;
}

int HexDigitChar(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString ReplaceEveryCaseless(QString text, const QString& word, const QString& by) {
    // An empty word would match between all characters, so it leaves the text alone.
    if (word.isEmpty())
        return text;
    return text.replace(word, by, Qt::CaseInsensitive);
}

} // namespace

QByteArray WideNameToAnsiKey(const QString& name, bool useEquals) {
    if (name.isEmpty())
        return {};
    if (IsLatin1RoundTrip(name))
        return name.toLatin1();
    const QByteArray ext = ExtractExtW(name).toUpper().toLatin1();
    // The limit is in bytes, two per character: 10 characters with a 4-character extension give
    // 12. The sums still cover the extension in its original case.
    const TDigest d = Walk(name, int64_t(name.size()) * 2 - int64_t(ext.size()) * 2);
    return Hex(d.S1) + Hex(d.S3) + Hex(d.S2) + (useEquals ? "=" : "-") + Hex(uint32_t(d.b + d.c)) +
           Hex(d.N) + ext;
}

QByteArray FileNameKey(const QString& name) {
    return WideNameToAnsiKey(name, true);
}

QByteArray WideTextToAnsiKey(const QString& text) {
    if (text.isEmpty())
        return {};
    if (IsLatin1RoundTrip(text))
        return text.toLatin1();
    const TDigest d = Walk(text, INT64_MAX);
    // For U+0416 alone (bytes 16 and 04) the parts are B, 44, 2C, 17 and 64, giving "B442C1764".
    return Hex(d.S1) + Hex(d.S3) + Hex(d.S2) + Hex(uint32_t(d.b + d.c)) + Hex(d.N);
}

QByteArray TextKeyLower(const QString& text) {
    return WideTextToAnsiKey(text.toLower());
}

QByteArray NumericTextKey(const QString& text) {
    if (text.isEmpty())
        return {};
    uint64_t s = 0, sum = 0;
    uint32_t b = 0, c = 0;
    ForEachNonZeroByte(text, [&](int64_t i, uint32_t e) {
        s += uint64_t(e) * uint64_t(i + 1);
        sum += e;
        b ^= (uint32_t(i) * e) & 0xFFF;
        c ^= uint32_t(i) + e;
    });
    // "AB" has 65 at index 0 and 66 at index 2: s = 65 + 66 * 3 = 263, sum = 131, b = 132, c = 5,
    // giving "263-291".
    return QByteArray::number(qulonglong(s)) + '-' +
           QByteArray::number(qulonglong(sum + uint64_t(c % 100) * (b % 100)));
}

bool HasNonAnsiChars(const QString& text) {
    return !IsLatin1RoundTrip(text);
}

QString SanitizeArchiveName(const QString& name) {
    QString text = name;
    text.replace(QLatin1Char('?'), QLatin1Char('_'));
    // Done before the split, so that parts between backslashes are checked too: "..\a//b?.png"
    // becomes "a/b_.png".
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            kept << part;
    return kept.join(QLatin1Char('/'));
}

bool IsValidFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    // An empty name passes.
    return std::none_of(name.begin(), name.end(), [](QChar ch) { return forbidden.contains(ch); });
}

QByteArray RepeatText(const QByteArray& text, int count) {
    return count <= 0 ? QByteArray() : text.repeated(count);
}

QByteArray ColorToHexRGB(TColor colour) {
    const auto two = [](uint32_t v) {
        return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
    };
    // The lowest byte comes first: 0x0080FF gives "FF8000".
    return two(colour) + two(colour >> 8) + two(colour >> 16);
}

TColor HexRGBToColor(const QByteArray& text) {
    if (text.size() != 6)
        return RGBColor(255, 255, 255);
    // Without the floor at 0, the -1 of a bad digit would lower its neighbour: "1G" would give 15,
    // not 16.
    const auto digit = [&](int i) { return std::max(0, HexDigitChar(text[i])); };
    return RGBColor(uint8_t(digit(0) * 16 + digit(1)), uint8_t(digit(2) * 16 + digit(3)),
                    uint8_t(digit(4) * 16 + digit(5)));
}

QByteArray NibbleToHex(int value) {
    return QByteArray(1, "0123456789ABCDEF"[std::clamp(value, 0, 15)]);
}

int HexDigitValue(const QByteArray& text, int fallback) {
    if (text.size() != 1)
        return fallback;
    const int v = HexDigitChar(text[0]);
    return v < 0 ? fallback : v;
}

QString LocalizePaperUnits(const QString& text, const QString& inchWord, const QString& cmWord,
                           const QString& pixelWord, const QString& ratioWord) {
    QString t = ReplaceEveryCaseless(text, QStringLiteral("inch"), inchWord);
    t = ReplaceEveryCaseless(t, QStringLiteral("cm"), cmWord);
    t = ReplaceEveryCaseless(t, QStringLiteral("pixel"), pixelWord);
    return ReplaceEveryCaseless(t, QStringLiteral("ratio"), ratioWord);
}

QByteArray DelocalizePaperUnits(const QString& text, const QString& inchWord, const QString& cmWord,
                                const QString& pixelWord, const QString& ratioWord) {
    // Each step works on the result of the one before, so the order matters when one word contains
    // another.
    QString t = ReplaceEveryCaseless(text, inchWord, QStringLiteral("inch"));
    t = ReplaceEveryCaseless(t, cmWord, QStringLiteral("cm"));
    t = ReplaceEveryCaseless(t, pixelWord, QStringLiteral("pixel"));
    return ReplaceEveryCaseless(t, ratioWord, QStringLiteral("ratio")).toLatin1();
}

} // namespace orbipix
