// Installs the resampling engine into the container's hooks when the program starts, so that
// every program with this library scales the same way: the viewer, the tool, the tests and the
// fuzz targets alike, with nothing to call first. The library's CMake target makes every program
// that links it ask for the anchor below, which keeps this file in the link although nothing
// calls into it.
#include "imaging/processing/resample.h"

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_resample_hooks_anchor;
const int orbipix_resample_hooks_anchor = 0;
}

namespace orbipix {
namespace {

const bool installed = [] {
    IEInstallResampleHooks();
    return true;
}();

} // namespace
} // namespace orbipix
