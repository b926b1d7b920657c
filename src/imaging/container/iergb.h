// The colour triple of the imaging code (TRGB: blue, green, red in memory) and a helper that
// builds one from red, green and blue.
#pragma once

#include <cstdint>

#include "imaging/container/iedefs.h"

namespace orbipix {

inline constexpr TRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) {
    return TRGB{b, g, r};
}

} // namespace orbipix
