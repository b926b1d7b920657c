// The colour triple of the imaging code: three bytes in the order blue, green, red.
#pragma once

#include <cstdint>

namespace orbipix {

struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    bool operator==(const TRGB&) const = default;
};

inline constexpr TRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) {
    return TRGB{b, g, r};
}

} // namespace orbipix
