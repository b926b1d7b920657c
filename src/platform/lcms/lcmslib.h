// The colour-management engine (the Little CMS 2 interface) bound at run time: the program runs
// without it, and colour management is offered only when all eight calls below were found.
// A bound library stays loaded while anyone holds its TLcmsLibrary, so that an unload while a
// conversion runs on another thread cannot pull the code from under it.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

// The engine's handles are opaque pointers.
using TLcmsProfile = void*;
using TLcmsTransform = void*;

// 8-bit samples, three channels, RGB with the byte order swapped: blue, green, red.
inline constexpr uint32_t kLcmsTypeBGR8 = 263193;
inline constexpr uint32_t kLcmsIntentPerceptual = 0;
inline constexpr int kLcmsInfoDescription = 0;

struct TLcmsApi {
    double (*SetAdaptationState)(double d);
    TLcmsProfile (*OpenProfileFromMem)(const void* data, uint32_t size);
    TLcmsProfile (*Create_sRGBProfile)();
    TLcmsTransform (*CreateTransform)(TLcmsProfile input, uint32_t inputFormat, TLcmsProfile output,
                                      uint32_t outputFormat, uint32_t intent, uint32_t flags);
    int (*CloseProfile)(TLcmsProfile profile);
    void (*DoTransform)(TLcmsTransform transform, const void* input, void* output,
                        uint32_t pixelCount);
    void (*DeleteTransform)(TLcmsTransform transform);
    uint32_t (*GetProfileInfoASCII)(TLcmsProfile profile, int info, const char language[3],
                                    const char country[3], char* buffer, uint32_t bufferSize);
};

class TLcmsLibrary {
public:
    ~TLcmsLibrary() = default;
    TLcmsLibrary(const TLcmsLibrary&) = delete;
    TLcmsLibrary& operator=(const TLcmsLibrary&) = delete;

    const TLcmsApi& Api() const { return api_; }

    // Loads the library by file name and resolves the eight calls; nullptr with the reason in
    // problem (the loader's message, or the calls not found) when it cannot be used.
    static std::shared_ptr<const TLcmsLibrary> Load(const QString& fileName, QString& problem);

private:
    TLcmsLibrary() = default;
    TLcmsApi api_{};
    TSharedLibrary library_;
};

} // namespace orbipix
