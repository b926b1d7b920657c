// The user's effect numbers (1 to 156, the items of the effect list) and what they play.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>

namespace orbipix {

inline constexpr int32_t kSlideEffectCount = 156;

// 2 -> 5, 3 -> 7, 4 -> 9, 5 -> 11, n >= 6 -> n + 7, anything else -> 1 (the cross fade).
int32_t EffectNumberToTransitionType(int32_t number);
// How long an effect plays with the settings' transitional time d (-2..2): the cross fade
// d x 500 + 1500 ms, every other effect d x 380 + 1500 ms.
int32_t EffectDurationMs(int32_t number, int32_t transitionalTime);
// The numbers of the settings' effect list, one a line; lines that are not a number of 1..156
// are dropped.
std::vector<int32_t> ParseEffectList(const QByteArray& text);
// The settings' form: one number a line, each ended by CR LF; empty for no numbers.
QByteArray FormatEffectList(const std::vector<int32_t>& numbers);

} // namespace orbipix
