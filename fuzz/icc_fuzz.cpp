// Drives the colour engine with hostile embedded profiles, as a file's profile reaches it: the
// conversion of a small image to sRGB, the profile check and the display transform. A damaged
// profile must be refused or used, never crash; a refused one leaves the pixels as they were.
// Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>

#include "imaging/cms/iecms.h"
#include "imaging/container/ieutils.h"

namespace {

using namespace orbipix;

bool Ready() {
    static const bool ready = [] {
        if (!LoadCMSPlugin(QStringLiteral("4")))
            std::abort(); // a run without the engine would test nothing
        SetColorManagementActive(true);
        return true;
    }();
    return ready;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Ready() || size > (1u << 24))
        return 0;
    TIEBitmap b;
    b.Allocate(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 15; ++x)
            b.Scanline(y)[x] = uint8_t(x * 17 + y * 40);
    uint8_t before[3][15];
    for (int32_t y = 0; y < 3; ++y)
        std::memcpy(before[y], b.Scanline(y), 15);
    if (!ConvertBitmapProfileToSRGB(b, data, int32_t(size), true))
        for (int32_t y = 0; y < 3; ++y)
            if (std::memcmp(before[y], b.Scanline(y), 15) != 0)
                std::abort(); // refused, yet the pixels changed
    (void)CheckCMSProfile(data, int32_t(size));
    (void)CreateDisplayTransform(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
