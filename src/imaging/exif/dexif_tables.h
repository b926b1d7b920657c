// The rows of the EXIF reader's two tag tables, as constant data.
#pragma once

#include <cstdint>

#include "imaging/exif/dexif.h"

namespace orbipix {

struct TExifTableRow {
    uint16_t Tag;
    const char* Name;
    const char* Desc = "";
    const char* Code = "";
    const char* FormatS = "";
    TExifFormatter Callback = nullptr;
};

// 250 listed rows in ascending tag order, then the "Unknown" row (tag 0).
inline constexpr int kExifTagRowCount = 251;
inline constexpr int kGpsTagRowCount = 31;
extern const TExifTableRow kExifTagRows[kExifTagRowCount];
extern const TExifTableRow kGpsTagRows[kGpsTagRowCount];

} // namespace orbipix
