/*
 * Translates between pixel formats and their printed names through one table.
 */
#include "pixelformats.h"

namespace orbipix::tool {

namespace {

// Indexed by the format's numeric value, so the order must follow the enumeration.
const char* const kNames[kPixelFormatCount] = {"ieNull",  "ie1g",  "ie8p",   "ie8g",   "ie16g",
                                               "ie24RGB", "ie32f", "ieCMYK", "ieRGB48"};

} // namespace

QString PixelFormatName(TIEPixelFormat format) {
    return format < kPixelFormatCount ? QLatin1String(kNames[format]) : QString();
}

std::optional<TIEPixelFormat> PixelFormatFromName(const QString& name) {
    // Starts past ieNull, so that its name is not found.
    for (int f = ie1g; f < kPixelFormatCount; ++f)
        if (name == QLatin1String(kNames[f]))
            return TIEPixelFormat(f);
    return std::nullopt;
}

} // namespace orbipix::tool
