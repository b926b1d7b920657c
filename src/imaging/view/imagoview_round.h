// The view's conversions of computed coordinates to whole pixels (shared by its sources).
#pragma once

#include <cmath>
#include <cstdint>

namespace orbipix::viewround {

// To the nearest, halves to even.
inline int32_t Round(double v) {
    return int32_t(std::nearbyint(v));
}

inline int32_t Trunc(double v) {
    return int32_t(std::trunc(v));
}

inline int32_t Ceil(double v) {
    return int32_t(std::ceil(v));
}

} // namespace orbipix::viewround
