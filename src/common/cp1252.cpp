/*
 * Converts between narrow bytes and UTF-16 through one table, read by index in one direction and
 * searched in the other, so both directions agree on every byte.
 */
#include "common/cp1252.h"

#include <array>

#include <QList>

namespace orbipix {
namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char NarrowChar(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The position gives the byte back: U+20AC at index 0 becomes 0x80, U+0178 at index 31 becomes
    // 0x9F.
    for (size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

QString Cp1252ToUnicode(const QByteArray& narrow) {
    QString wide;
    wide.reserve(narrow.size());
    for (char ch : narrow) {
        // Unsigned first: where char is signed, byte 0x80 would compare as negative and miss the
        // table.
        const auto b = static_cast<uint8_t>(ch);
        wide.append(QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b)));
    }
    return wide;
}

QByteArray UnicodeToCp1252(const QString& wide) {
    QByteArray narrow;
    narrow.reserve(wide.size());
    for (char32_t c : wide.toUcs4())
        narrow.append(NarrowChar(c));
    return narrow;
}

} // namespace orbipix
