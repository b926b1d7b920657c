// libwebp bound at run time: the program runs without it, and WebP is offered only when every
// entry point that the WebP reader and writer call was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

// The encoder's own structures, known by their layout only where the encoder is called.
struct WebPConfig;
struct WebPPicture;
struct WebPMemoryWriter;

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

// The library's decoding configuration (its WebPDecoderConfig layout, decoder ABI 2): the
// features, the output buffer and the options. Only the RGB side of the buffer's union is used;
// the YUV side is there for its size.
struct TWebPRGBABuffer {
    uint8_t* rgba;
    int stride;
    size_t size;
};
struct TWebPYUVABuffer {
    uint8_t *y, *u, *v, *a;
    int y_stride, u_stride, v_stride, a_stride;
    size_t y_size, u_size, v_size, a_size;
};
struct TWebPDecBuffer {
    int colorspace; // 2: blue, green, red
    int width, height;
    int is_external_memory;
    union {
        TWebPRGBABuffer RGBA;
        TWebPYUVABuffer YUVA;
    } u;
    uint32_t pad[4];
    uint8_t* private_memory;
};
struct TWebPDecoderOptions {
    int bypass_filtering, no_fancy_upsampling;
    int use_cropping, crop_left, crop_top, crop_width, crop_height;
    int use_scaling, scaled_width, scaled_height;
    int use_threads;
    int dithering_strength;
    int flip;
    int alpha_dithering_strength;
    uint32_t pad[5];
};
struct TWebPDecoderConfig {
    TWebPFeatures input;
    TWebPDecBuffer output;
    TWebPDecoderOptions options;
};
inline constexpr int kWebPModeBGR = 2;

struct TWebPIDecoder;

struct TWebPApi {
    int (*GetInfo)(const uint8_t* data, size_t size, int* width, int* height);
    int (*GetFeaturesInternal)(const uint8_t* data, size_t size, TWebPFeatures* features,
                               int version);
    uint8_t* (*DecodeBGRInto)(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                              int stride);
    uint8_t* (*DecodeBGRAInto)(const uint8_t* data, size_t size, uint8_t* out, size_t outSize,
                               int stride);
    int (*InitDecoderConfigInternal)(TWebPDecoderConfig* config, int version);
    int (*Decode)(const uint8_t* data, size_t size, TWebPDecoderConfig* config); // 0: done
    void (*FreeDecBuffer)(TWebPDecBuffer* buffer);
    size_t (*EncodeBGR)(const uint8_t* bgr, int width, int height, int stride, float quality,
                        uint8_t** out);
    size_t (*EncodeBGRA)(const uint8_t* bgra, int width, int height, int stride, float quality,
                         uint8_t** out);
    size_t (*EncodeLosslessBGR)(const uint8_t* bgr, int width, int height, int stride,
                                uint8_t** out);
    size_t (*EncodeLosslessBGRA)(const uint8_t* bgra, int width, int height, int stride,
                                 uint8_t** out);
    void (*Free)(void* ptr);
    // The incremental decoder: what a file that ends early holds is decoded as far as it goes.
    TWebPIDecoder* (*IDecode)(const uint8_t* data, size_t size, TWebPDecoderConfig* config);
    int (*IUpdate)(TWebPIDecoder* decoder, const uint8_t* data, size_t size); // 5: needs more
    uint8_t* (*IDecGetRGB)(const TWebPIDecoder* decoder, int* lastY, int* width, int* height,
                           int* stride);
    void (*IDelete)(TWebPIDecoder* decoder);
    // The full encoder, for the options the simple calls lack (sharp RGB to YUV conversion);
    // reached through WebPEncodeSharpYuv.
    int (*ConfigInitInternal)(WebPConfig* config, int preset, float quality, int version);
    int (*PictureInitInternal)(WebPPicture* picture, int version);
    int (*PictureImportBGR)(WebPPicture* picture, const uint8_t* bgr, int stride);
    int (*PictureImportBGRA)(WebPPicture* picture, const uint8_t* bgra, int stride);
    int (*Encode)(const WebPConfig* config, WebPPicture* picture);
    void (*PictureFree)(WebPPicture* picture);
    void (*MemoryWriterInit)(WebPMemoryWriter* writer);
    int (*MemoryWrite)(const uint8_t* data, size_t size, const WebPPicture* picture);
};

// A lossy encoding at quality (0 to 100) with the sharp RGB to YUV conversion, as the simple
// calls encode otherwise: blue, green, red (and alpha) rows of stride bytes, any sign. The
// bytes, to be released with Free, or 0.
size_t WebPEncodeSharpYuv(const TWebPApi& api, const uint8_t* pixels, int width, int height,
                          int stride, bool alpha, float quality, uint8_t** out);

// The animation decoder of libwebpdemux (its WebPData, WebPAnimDecoderOptions and WebPAnimInfo
// layouts). Frames come as whole canvases, blue, green, red, alpha, not premultiplied.
struct TWebPData {
    const uint8_t* bytes;
    size_t size;
};
struct TWebPAnimDecoderOptions {
    int color_mode; // 3: blue, green, red, alpha
    int use_threads;
    uint32_t padding[7];
};
struct TWebPAnimInfo {
    uint32_t canvas_width;
    uint32_t canvas_height;
    uint32_t loop_count;
    uint32_t bgcolor;
    uint32_t frame_count;
    uint32_t pad[4];
};
struct TWebPAnimDecoder;

struct TWebPAnimApi {
    int (*OptionsInitInternal)(TWebPAnimDecoderOptions* options, int version);
    TWebPAnimDecoder* (*NewInternal)(const TWebPData* data, const TWebPAnimDecoderOptions* options,
                                     int version);
    int (*GetInfo)(const TWebPAnimDecoder* decoder, TWebPAnimInfo* info);
    int (*GetNext)(TWebPAnimDecoder* decoder, uint8_t** canvas, int* timestamp);
    void (*Delete)(TWebPAnimDecoder* decoder);
};

inline constexpr int kWebPDemuxAbiVersion = 0x0107;
inline constexpr int kWebPModeBGRA = 3;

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

// The demux library, bound the same way; animations are read only when it is.
bool LoadWebPDemuxLibrary(const QString& fileName);
void UnloadWebPDemuxLibrary();
const TWebPAnimApi* WebPAnimApi();
QString WebPDemuxLibraryProblem();

} // namespace orbipix
