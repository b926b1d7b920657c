/*
 * Maps the user's effect numbers to transition types and playing times, and converts the chosen
 * numbers to and from the settings' text, keeping their order and any duplicates.
 */
#include "slideshow/slideeffects.h"

#include <algorithm>

#include <QList>

namespace orbipix {

int32_t EffectNumberToTransitionType(int32_t number) {
    switch (number) {
    case 2:
        return 5;
    case 3:
        return 7;
    case 4:
        return 9;
    case 5:
        return 11;
    default:
        return number >= 6 ? number + 7 : 1;
    }
}

int32_t EffectDurationMs(int32_t number, int32_t transitionalTime) {
    // Clamping first keeps the times positive: 5 counts as 2, and -2 gives 500 ms for effect 1 and
    // 740 ms for the others.
    const int32_t d = std::clamp(transitionalTime, -2, 2);
    return number == 1 ? d * 500 + 1500 : d * 380 + 1500;
}

std::vector<int32_t> ParseEffectList(const QByteArray& text) {
    std::vector<int32_t> numbers;
    for (QByteArray line : text.split('\n')) {
        // Trimming drops the CR that FormatEffectList writes before each LF.
        line = line.trimmed();
        bool ok = false;
        const int value = line.toInt(&ok);
        if (ok && value >= 1 && value <= kSlideEffectCount)
            numbers.push_back(value);
    }
    return numbers;
}

QByteArray FormatEffectList(const std::vector<int32_t>& numbers) {
    QByteArray text;
    for (int32_t n : numbers)
        text += QByteArray::number(n) + "\r\n";
    return text;
}

} // namespace orbipix
