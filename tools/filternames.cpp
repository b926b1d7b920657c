/*
 * Turns a filter's name into its TResampleFilter value by searching a table, and throws a usage
 * error when no entry matches exactly.
 */
#include "filternames.h"

#include "toolframe.h"

namespace orbipix::tool {

namespace {

// An entry's index is cast to the enum, so the order must follow TResampleFilter: "rfTriangle" at
// index 1 yields the value 1.
const char* const kFilterNames[kResampleFilterCount] = {
    "rfNone",          "rfTriangle",   "rfHermite",  "rfBell",      "rfBSpline",   "rfLanczos3",
    "rfMitchell",      "rfNearest",    "rfLinear",   "rfLanczos1",  "rfLanczos2",  "rfLanczos4",
    "rfLanczos5",      "rfFastLinear", "rfBilinear", "rfBicubic",   "rfProjectBW", "rfProjectWB",
    "rfFastestLinear", "rfIEWic",      "rfIEBic",    "rfIEBestBic",
};

} // namespace

TResampleFilter ParseFilter(const QString& name) {
    for (int f = 0; f < kResampleFilterCount; ++f)
        if (name == QLatin1String(kFilterNames[f]))
            return static_cast<TResampleFilter>(f);
    throw TUsageError{QStringLiteral("unknown filter \"%1\" (rfNone .. rfIEBestBic)").arg(name)};
}

} // namespace orbipix::tool
