// The program's own pointers, registered in the view's cursor table under fixed numbers so the
// viewer and the editing windows can ask for them by number.
#pragma once

#include <cstdint>

namespace orbipix {

constexpr int32_t crMyOpenHand = 1225;
constexpr int32_t crMyManifier = 1226;
constexpr int32_t crMyZoom = 1228;
constexpr int32_t crMySpot = 1229;
constexpr int32_t crMyHourGlass = 1230;
constexpr int32_t crMyFreeHand = 1231;
constexpr int32_t crMySwallow = 1232;
constexpr int32_t crMyPen = 1233;
constexpr int32_t crMyLeftArrowC = 1234;
constexpr int32_t crMyLeftArrowB = 1235;
constexpr int32_t crMyRightArrowC = 1236;
constexpr int32_t crMyRightArrowB = 1237;
constexpr int32_t crMyCross = 1780;
constexpr int32_t crMyCloseHand = 1782;

// The system's pointers the rules test for, by their usual numbers.
constexpr int32_t crDefault = 0;
constexpr int32_t crNone = -1;
constexpr int32_t crArrow = -2;
constexpr int32_t crCross = -3;
constexpr int32_t crSizeAll = -22;
constexpr int32_t crSizeNESW = -6;
constexpr int32_t crSizeNS = -7;
constexpr int32_t crSizeNWSE = -8;
constexpr int32_t crSizeWE = -9;
constexpr int32_t crHourGlass = -11;

// Registers every pointer above (again after a window replaced some).
void LoadCustomCursors();

inline bool IsArrowCursor(int32_t c) {
    return c >= crMyLeftArrowC && c <= crMyRightArrowB;
}
inline bool IsSelectionGripCursor(int32_t c) {
    return c == crSizeAll || c == crSizeNESW || c == crSizeNS || c == crSizeNWSE || c == crSizeWE;
}

} // namespace orbipix
