// Layout sizes are given for 96 DPI and scaled to the screen.
#pragma once

#include <cmath>
#include <cstdint>

namespace orbipix {

// value x dpi / 96 rounded half to even; unchanged at 96 DPI or less.
inline int32_t ScaleValueForDpi(int32_t value, int32_t dpi) {
    if (dpi <= 96)
        return value;
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * dpi / 96.0));
}

} // namespace orbipix
