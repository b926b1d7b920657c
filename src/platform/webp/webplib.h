// libwebp bound at run time: the program runs without it, and WebP is offered only when every
// entry point that the WebP reader and writer call was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

namespace orbipix {

// The library's bitstream features (its WebPBitstreamFeatures layout).
struct TWebPFeatures {
    int width;
    int height;
    int has_alpha;
    int has_animation;
    int format; // 0 mixed, 1 lossy, 2 lossless
    uint32_t pad[5];
};

struct TWebPApi {
    int (*GetInfo)(const uint8_t* data, size_t size, int* width, int* height);
    int (*GetFeaturesInternal)(const uint8_t* data, size_t size, TWebPFeatures* features,
                               int version);
    uint8_t* (*DecodeBGRInto)(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                              int stride);
    uint8_t* (*DecodeBGRAInto)(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                               int stride);
    size_t (*EncodeBGR)(const uint8_t* bgr, int width, int height, int stride, float quality,
                        uint8_t** out);
    size_t (*EncodeBGRA)(const uint8_t* bgra, int width, int height, int stride, float quality,
                         uint8_t** out);
    size_t (*EncodeLosslessBGR)(const uint8_t* bgr, int width, int height, int stride,
                                uint8_t** out);
    size_t (*EncodeLosslessBGRA)(const uint8_t* bgra, int width, int height, int stride,
                                 uint8_t** out);
    void (*Free)(void* ptr);
};

// The decoder ABI version the features call is made with.
inline constexpr int kWebPDecoderAbiVersion = 0x200;

// Loads the library by file name and resolves every entry point; true when WebP is available
// (at once when it already was). An incomplete library is unloaded again.
bool LoadWebPLibrary(const QString& fileName);
void UnloadWebPLibrary();
// The bound entry points, or nullptr while the library is not bound.
const TWebPApi* WebPApi();
// Why the last load failed: the library's loader message or the entry points not found.
QString WebPLibraryProblem();

} // namespace orbipix
