#include "imaging/codecs/webp/webpfilt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/processing/ieprocstate.h"
#include "platform/webp/webplib.h"

namespace orbipix {

using namespace bmpfilt;

bool EnsureWebPLibrary() {
    static std::once_flag once;
    std::call_once(
        once, [] { WebPLibraryLoaded = LoadWebPLibrary(QString::fromLatin1(kWebPLibraryName)); });
    return WebPLibraryLoaded.load();
}

QString WebPSupportProblem() {
    return EnsureWebPLibrary() ? QString() : WebPLibraryProblem();
}

bool EnsureWebPDemuxLibrary() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(
        once, [] { loaded = LoadWebPDemuxLibrary(QString::fromLatin1(kWebPDemuxLibraryName)); });
    return loaded;
}

namespace {

uint32_t Le24(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Whether the animation's frames can paint the canvas its container declares, read from the
// chunks before the library allocates two canvases of 4 bytes a pixel and clears them for every
// frame: the canvas may not be larger than all its frames together (beyond a modest size), and
// a lossy frame not larger than its data can carry. Empty when plausible, else the reason.
QString ImplausibleAnimation(std::span<const uint8_t> data) {
    const auto le32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    if (data.size() < 12)
        return {};
    int64_t canvas = 0, canvasW = 0, canvasH = 0, painted = 0;
    for (size_t at = 12; data.size() - at >= 8;) {
        const uint64_t length = le32(at + 4);
        const size_t body = at + 8;
        const size_t end = length > data.size() - body ? data.size() : body + size_t(length);
        const uint8_t* b = data.data() + body;
        if (std::memcmp(data.data() + at, "VP8X", 4) == 0 && end - body >= 10) {
            canvasW = int64_t{Le24(b + 4)} + 1;
            canvasH = int64_t{Le24(b + 7)} + 1;
            canvas = canvasW * canvasH;
        } else if (std::memcmp(data.data() + at, "ANMF", 4) == 0 && end - body >= 16) {
            const int64_t area = (int64_t{Le24(b + 6)} + 1) * (int64_t{Le24(b + 9)} + 1);
            painted += area;
            // The frame's own image: a lossy one cannot carry more than its data allows.
            // A padding byte may step past the frame's end: checked before the difference.
            for (size_t sub = body + 16; sub <= end && end - sub >= 8;) {
                const uint64_t subLength = le32(sub + 4);
                if (std::memcmp(data.data() + sub, "VP8 ", 4) == 0 &&
                    !limits::Carried(area, int64_t(std::min<uint64_t>(subLength, end - sub - 8)),
                                     limits::kVp8, limits::kModestPixels))
                    return QStringLiteral("A frame of the WebP animation is too large for its "
                                          "data (%1 pixels)")
                        .arg(area);
                if (subLength > end - sub - 8)
                    break;
                sub += 8 + size_t(subLength) + (subLength & 1);
            }
        }
        if (end == data.size())
            break;
        at = end + (length & 1);
        if (at > data.size())
            break;
    }
    if (canvas > std::max(painted, limits::kModestPixels))
        return QStringLiteral("The WebP animation's canvas of %1 x %2 pixels is larger than its "
                              "frames")
            .arg(canvasW)
            .arg(canvasH);
    return {};
}

// A frame of an animation as its ANMF chunk gives it: its place on the canvas, whether it is
// blended over what lies below (else it replaces it) and whether its rectangle is cleared to
// transparent before the next frame, and its image data (ALPH and VP8, or VP8L).
struct TAnimFrame {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool blend = true, dispose = false;
    std::span<const uint8_t> image;
};

// The canvas and the frames, read from the chunks; empty text when sound, else the reason.
QString ParseAnimation(std::span<const uint8_t> data, int32_t& canvasW, int32_t& canvasH,
                       std::vector<TAnimFrame>& frames) {
    const auto le32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    canvasW = canvasH = 0;
    for (size_t at = 12; data.size() - at >= 8;) {
        const uint64_t length = le32(at + 4);
        const size_t body = at + 8;
        if (length > data.size() - body)
            break; // a cut last chunk: the frames before it stand
        const uint8_t* b = data.data() + body;
        if (std::memcmp(data.data() + at, "VP8X", 4) == 0 && length >= 10) {
            canvasW = int32_t(Le24(b + 4) + 1);
            canvasH = int32_t(Le24(b + 7) + 1);
        } else if (std::memcmp(data.data() + at, "ANMF", 4) == 0 && length >= 16 &&
                   frames.size() < (size_t{1} << 20)) {
            TAnimFrame f;
            f.x = int32_t(Le24(b)) * 2;
            f.y = int32_t(Le24(b + 3)) * 2;
            f.w = int32_t(Le24(b + 6) + 1);
            f.h = int32_t(Le24(b + 9) + 1);
            f.dispose = (b[15] & 1) != 0;
            f.blend = (b[15] & 2) == 0;
            f.image = data.subspan(body + 16, size_t(length) - 16);
            if (int64_t{f.x} + f.w > canvasW || int64_t{f.y} + f.h > canvasH)
                return QStringLiteral("A frame of the WebP animation lies outside its canvas");
            frames.push_back(f);
        }
        at = body + size_t(length) + (length & 1);
        if (at > data.size())
            break;
    }
    if (canvasW <= 0 || canvasH <= 0 || frames.empty())
        return QStringLiteral("The WebP animation is damaged");
    return {};
}

// The library's blend of a pixel that is not premultiplied over another (its animation
// decoder's integer arithmetic, so that the frames are the ones it gives).
inline void BlendOver(const uint8_t* src, uint8_t* dst, uint8_t& dstA) {
    const uint32_t srcA = src[3];
    if (srcA == 0)
        return;
    if (srcA == 255) {
        std::memcpy(dst, src, 3);
        dstA = 255;
        return;
    }
    const uint32_t dstFactor = (uint32_t{dstA} * (256 - srcA)) >> 8;
    const uint32_t a = srcA + dstFactor;
    const uint32_t scale = (1u << 24) / a;
    for (int c = 0; c < 3; ++c)
        dst[c] = uint8_t(((uint32_t{src[c]} * srcA + uint32_t{dst[c]} * dstFactor) * scale) >> 24);
    dstA = uint8_t(a);
}

// Composes frame f on the canvas (the picture's colour rows and its alpha channel), blended
// over it or replacing its rectangle. A frame without alpha is decoded straight into the
// picture's rows when they lie in one block; one with alpha goes through a buffer of its size.
bool ComposeFrame(const TWebPApi* api, const TAnimFrame& f, bool opaque, bool blend,
                  TIEBitmap& bitmap, TIEBitmap* alpha) {
    if (const int64_t step = EvenRowStep(bitmap); opaque && step != 0) {
        TWebPDecoderConfig config;
        if (!api->InitDecoderConfigInternal(&config, kWebPDecoderAbiVersion))
            return false;
        config.output.colorspace = kWebPModeBGR;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = bitmap.Scanline(f.y) + size_t(f.x) * 3;
        config.output.u.RGBA.stride = static_cast<int>(step);
        config.output.u.RGBA.size = size_t(std::abs(step)) * size_t(f.h - 1) + size_t(f.w) * 3;
        const int status = api->Decode(f.image.data(), f.image.size(), &config);
        api->FreeDecBuffer(&config.output);
        if (status != 0)
            return false;
        for (int32_t y = f.y; alpha != nullptr && y < f.y + f.h; ++y)
            std::memset(alpha->Scanline(y) + f.x, 255, size_t(f.w));
        return true;
    }
    const int channels = opaque ? 3 : 4;
    const int stride = f.w * channels;
    std::vector<uint8_t> pixels(size_t(stride) * size_t(f.h));
    const uint8_t* done = opaque ? api->DecodeBGRInto(f.image.data(), f.image.size(), pixels.data(),
                                                      pixels.size(), stride)
                                 : api->DecodeBGRAInto(f.image.data(), f.image.size(),
                                                       pixels.data(), pixels.size(), stride);
    if (done == nullptr)
        return false;
    for (int32_t y = 0; y < f.h; ++y) {
        const uint8_t* src = pixels.data() + size_t(y) * size_t(stride);
        uint8_t* dst = bitmap.Scanline(f.y + y) + size_t(f.x) * 3;
        uint8_t* a = alpha != nullptr ? alpha->Scanline(f.y + y) + f.x : nullptr;
        for (int32_t x = 0; x < f.w; ++x, src += channels, dst += 3) {
            if (opaque || !blend) {
                std::memcpy(dst, src, 3);
                if (a != nullptr)
                    a[x] = opaque ? 255 : src[3];
            } else {
                BlendOver(src, dst, a[x]);
            }
        }
    }
    return true;
}

// Frame IMAGEINDEX of an animation, composed on the canvas. The picture is the canvas: the
// frames are drawn one after another into its rows and alpha channel, so that nothing but a
// frame with alpha needs memory of its own.
void ReadWebPAnimation(std::span<const uint8_t> data, TIEBitmap& bitmap, TIOParamsVals& params,
                       bool previewOnly, TIOProgressRecord& progress) {
    const TWebPApi* api = WebPApi();
    if (const QString reason = ImplausibleAnimation(data); !reason.isEmpty()) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        throw Exception(reason);
    }
    int32_t w = 0, h = 0;
    std::vector<TAnimFrame> frames;
    if (const QString reason = ParseAnimation(data, w, h, frames); !reason.isEmpty()) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        throw Exception(reason);
    }
    const auto count = static_cast<int32_t>(frames.size());
    const int32_t index = params.ImageIndex;
    params.Width = w;
    params.Height = h;
    params.SetImageCount(count);
    if (index < 0 || index >= count) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        throw Exception(
            QStringLiteral("The WebP animation has no frame %1 (it has %2)").arg(index).arg(count));
    }
    params.SetImageIndex(index);
    if (previewOnly)
        return;
    // The picture and its alpha channel, and a frame with alpha beside them.
    if (!limits::FitsAllocation(limits::RowBytes(w, 64, 8), h) ||
        !bitmap.AllocateZero(w, h, ie24RGB)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        throw Exception(QStringLiteral("The WebP animation of %1 x %2 pixels is too large to load")
                            .arg(w)
                            .arg(h));
    }
    // The alpha channel is made only when a frame needs it: while every frame so far is opaque
    // and the first covered the canvas, the canvas is opaque without one.
    bitmap.RemoveAlphaChannel();
    TIEBitmap* a = nullptr;
    bool opaqueCanvas = false;
    const auto needAlpha = [&] {
        if (a == nullptr) {
            a = bitmap.GetAlphaChannel(); // every value 255
            if (!opaqueCanvas)
                a->Fill(0); // the canvas starts transparent
        }
    };
    const auto clear = [&](int32_t x, int32_t y, int32_t cw, int32_t ch) {
        needAlpha();
        opaqueCanvas = false;
        for (int32_t row = y; row < y + ch; ++row) {
            std::memset(bitmap.Scanline(row) + size_t(x) * 3, 0, size_t(cw) * 3);
            std::memset(a->Scanline(row) + x, 0, size_t(cw));
        }
    };
    // A key frame starts from a clear canvas and is not blended (the library's rule, which
    // decides the colour its transparent pixels keep).
    bool beforeWasKey = false;
    for (int32_t i = 0; i <= index; ++i) {
        const TAnimFrame& f = frames[size_t(i)];
        TWebPFeatures features{};
        const bool sound = api->GetFeaturesInternal(f.image.data(), f.image.size(), &features,
                                                    kWebPDecoderAbiVersion) == 0 &&
                           features.width == f.w && features.height == f.h;
        const bool opaque = features.has_alpha == 0;
        const auto whole = [&](const TAnimFrame& g) { return g.w == w && g.h == h; };
        const TAnimFrame* before = i > 0 ? &frames[size_t(i) - 1] : nullptr;
        const bool key = before == nullptr || ((opaque || !f.blend) && whole(f)) ||
                         (before->dispose && (whole(*before) || beforeWasKey));
        if (key && before != nullptr && !whole(f))
            clear(0, 0, w, h);
        else if (!key && before->dispose)
            clear(before->x, before->y, before->w, before->h);
        beforeWasKey = key;
        if (opaque && whole(f))
            opaqueCanvas = true;
        else if (!opaque || !opaqueCanvas)
            needAlpha();
        if (progress.Aborted() || !sound ||
            !ComposeFrame(api, f, opaque, f.blend && !key, bitmap, a)) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            throw Exception(
                QStringLiteral("Frame %1 of the WebP animation could not be decoded").arg(i));
        }
    }
    if (a == nullptr)
        return;
    a->UpdateFullFlag();
    if (a->Full())
        bitmap.RemoveAlphaChannel();
}

// The EXIF chunk of an extended file: a TIFF structure, which some writers prefix with the
// "Exif\0\0" of a JPEG segment. Chunk sizes are checked against the data.
void ReadWebPExif(std::span<const uint8_t> data, TIOParamsVals& params) {
    auto le32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WEBP", 4) != 0)
        return;
    for (size_t at = 12; data.size() - at >= 8;) {
        const uint64_t length = le32(at + 4);
        const size_t body = at + 8;
        if (length > data.size() - body)
            return;
        if (std::memcmp(data.data() + at, "EXIF", 4) == 0) {
            const uint8_t* block = data.data() + body;
            int64_t size = int64_t(length);
            if (size >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) {
                block += 6;
                size -= 6;
            }
            ReadExifBlock(block, size, params);
            return;
        }
        at = body + size_t(length) + (length & 1);
        if (at > data.size())
            return;
    }
}

// Data that ends (or breaks) early, decoded as far as it goes by the incremental decoder into
// the bitmap (w x h, allocated), its rows below the last one decoded cleared; alpha split off
// when the picture has it. Without alpha and with rows at one distance (`step`, as
// EvenRowStep gives it) the library writes into the rows themselves, else into a buffer of the
// picture's size. The rows decoded; 0 when there were none.
int32_t DecodeAsFarAsItGoes(const TWebPApi& api, std::span<const uint8_t> data, TIEBitmap& bitmap,
                            bool alpha, int32_t w, int32_t h, int64_t step) {
    TWebPDecoderConfig config;
    if (!api.InitDecoderConfigInternal(&config, kWebPDecoderAbiVersion))
        return 0;
    const bool inPlace = !alpha && step != 0;
    const int stride = w * (alpha ? 4 : 3);
    std::vector<uint8_t> pixels(inPlace ? 0 : size_t(stride) * size_t(h), 0);
    config.output.colorspace = alpha ? kWebPModeBGRA : kWebPModeBGR;
    config.output.is_external_memory = 1;
    if (inPlace) {
        config.output.u.RGBA.rgba = bitmap.Scanline(0);
        config.output.u.RGBA.stride = static_cast<int>(step);
        config.output.u.RGBA.size = size_t(std::abs(step)) * size_t(h - 1) + size_t(w) * 3;
    } else {
        config.output.u.RGBA.rgba = pixels.data();
        config.output.u.RGBA.stride = stride;
        config.output.u.RGBA.size = pixels.size();
    }
    TWebPIDecoder* decoder = api.IDecode(data.data(), data.size(), &config);
    if (decoder == nullptr)
        return 0;
    // Suspended for more data, or stopped at damaged data: the rows above lastY are done.
    api.IUpdate(decoder, data.data(), data.size());
    int lastY = 0, width = 0, height = 0, rowStride = 0;
    const uint8_t* rows = api.IDecGetRGB(decoder, &lastY, &width, &height, &rowStride);
    api.IDelete(decoder);
    api.FreeDecBuffer(&config.output); // the pixels are ours: it frees only its own state
    if (rows == nullptr || width != w || height != h || lastY <= 0)
        return 0;
    const int32_t done = std::min(lastY, h);
    if (!inPlace) {
        bitmap.RemoveAlphaChannel();
        TIEBitmap* a = alpha ? bitmap.GetAlphaChannel() : nullptr;
        for (int32_t y = 0; y < done; ++y) {
            const uint8_t* src = pixels.data() + size_t(y) * size_t(stride);
            uint8_t* dst = bitmap.Scanline(y);
            if (a == nullptr) {
                std::memcpy(dst, src, size_t(stride));
                continue;
            }
            uint8_t* ar = a->Scanline(y);
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(dst + 3 * x, src + 4 * x, 3);
                ar[x] = src[4 * x + 3];
            }
        }
        if (a != nullptr)
            for (int32_t y = done; y < h; ++y)
                std::memset(a->Scanline(y), 0, size_t(w));
    } else {
        bitmap.RemoveAlphaChannel();
    }
    if (done < h)
        bmpfilt::ClearRows(bitmap, done, h);
    return done;
}

} // namespace

void ReadWebPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                    TIOProgressRecord& progress) {
    if (!EnsureWebPLibrary())
        throw Exception(WebPSupportProblem()); // bound with the first WebP file: say what lacks
    const TWebPApi* api = WebPApi();
    const int64_t size = stream.Size() - stream.Position();
    if (api == nullptr || size <= 0 || size > (int64_t{1} << 32)) {
        progress.SetAborting();
        return;
    }
    // A stream in memory is decoded in place; others are read whole once.
    std::vector<uint8_t> copy;
    std::span<const uint8_t> data;
    if (const uint8_t* memory = IEStreamMemory(stream)) {
        const int64_t at = stream.Position();
        data = {memory + at, static_cast<size_t>(size)};
        stream.SetPosition(at + size);
    } else {
        copy.resize(static_cast<size_t>(size));
        if (stream.Read(copy.data(), size) != size) {
            progress.SetAborting();
            return;
        }
        data = copy;
    }
    TWebPFeatures f{};
    int w = 0, h = 0;
    if (api->GetFeaturesInternal(data.data(), data.size(), &f, kWebPDecoderAbiVersion) != 0 ||
        !api->GetInfo(data.data(), data.size(), &w, &h) || w <= 0 || h <= 0) {
        progress.SetAborting();
        return;
    }
    params.WEBP_Lossless = f.format == 2;
    params.WEBP_Quality = 90;
    params.WEBP_SharpYUV = true;
    params.BitsPerSample = 8;
    params.DpiX = DefaultDpiX.load();
    params.DpiY = DefaultDpiY.load();
    params.ColorMap.clear();
    if (f.has_animation != 0) {
        params.SamplesPerPixel = 4;
        ReadWebPAnimation(data, bitmap, params, previewOnly, progress);
        return;
    }
    const bool alpha = f.has_alpha != 0;
    params.Width = w;
    params.Height = h;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.DpiX = DefaultDpiX.load();
    params.DpiY = DefaultDpiY.load();
    params.WEBP_Lossless = f.format == 2;
    params.WEBP_Quality = 90;
    params.WEBP_SharpYUV = true;
    params.ColorMap.clear();
    if (params.LoadExif)
        ReadWebPExif(data, params);
    if (previewOnly)
        return;
    // A lossy picture cannot be larger than its data can carry.
    if (f.format == 1 &&
        !limits::Carried(int64_t{w} * h, size, limits::kVp8, limits::kModestPixels)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        throw Exception(
            QStringLiteral("The WebP file is too short for its size (%1 x %2)").arg(w).arg(h));
    }
    const int stride = w * (alpha ? 4 : 3);
    // Every byte of every row is written by the decoder or the copy below (or the image reset).
    if (!limits::FitsAllocation(stride, h) || !AllocateWholeRows(bitmap, w, h, ie24RGB)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // Without alpha, the library writes straight into the rows, bottom-up as they are in memory
    // (a negative step): a second image-sized buffer would cost its fresh pages.
    if (const int64_t step = EvenRowStep(bitmap); !alpha && step != 0) {
        TWebPDecoderConfig config;
        if (!api->InitDecoderConfigInternal(&config, kWebPDecoderAbiVersion)) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
        config.output.colorspace = kWebPModeBGR;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = bitmap.Scanline(0);
        config.output.u.RGBA.stride = static_cast<int>(step);
        config.output.u.RGBA.size = size_t(std::abs(step)) * size_t(h - 1) + size_t(w) * 3;
        // With workers to spare, the library filters and writes rows on a second thread while
        // the first decodes the next: the same pixels sooner.
        config.options.use_threads = IEWorkerCount.load() > 1 ? 1 : 0;
        const int status = api->Decode(data.data(), data.size(), &config);
        api->FreeDecBuffer(&config.output); // the rows are ours: it frees only its own state
        if (status != 0) {
            // A file cut short shows what it holds, and says that it is cut.
            if (DecodeAsFarAsItGoes(*api, data, bitmap, false, w, h, step) > 0)
                params.ReadIncomplete = true;
            else
                ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
        bitmap.RemoveAlphaChannel();
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(h));
    const uint8_t* done =
        alpha ? api->DecodeBGRAInto(data.data(), data.size(), pixels.data(), pixels.size(), stride)
              : api->DecodeBGRInto(data.data(), data.size(), pixels.data(), pixels.size(), stride);
    if (done == nullptr) { // animations, and damaged data
        pixels = {};
        if (DecodeAsFarAsItGoes(*api, data, bitmap, alpha, w, h, 0) > 0)
            params.ReadIncomplete = true;
        else
            ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    TIEBitmap* a = alpha ? bitmap.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* dst = bitmap.Scanline(y);
        if (!a) {
            std::memcpy(dst, src, static_cast<size_t>(stride));
            continue;
        }
        uint8_t* ar = a->Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
            ar[x] = src[4 * x + 3];
        }
    }
}

void WriteWebPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress) {
    if (!EnsureWebPLibrary())
        throw std::runtime_error("Failed WEBP!");
    const TWebPApi* api = WebPApi();
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (api == nullptr || w < 1 || h < 1 || w > 16383 || h > 16383) {
        progress.SetAborting();
        return;
    }
    bool alpha = false;
    if (bitmap.HasAlphaChannel()) {
        TIEBitmap* a = bitmap.GetAlphaChannel();
        for (int32_t y = 0; y < h && !alpha; ++y)
            alpha =
                std::any_of(a->Scanline(y), a->Scanline(y) + w, [](uint8_t v) { return v < 255; });
    }
    // The simple encoders take qualities up to 100 only: a factor raised for sharp colour
    // conversion would make them write nothing, so the quality goes as it is.
    const float quality = static_cast<float>(std::clamp(params.WEBP_Quality, 1, 100));
    uint8_t* out = nullptr;
    size_t bytes = 0;
    // Lossy pictures with "WEBP_SHARPYUV" on go through the full encoder for its sharp colour
    // conversion; the rest through the simple calls.
    const bool sharp = params.WEBP_SharpYUV && !params.WEBP_Lossless;
    const auto encode = [&](const uint8_t* pixels, int stride, bool withAlpha) {
        if (params.WEBP_Lossless)
            return withAlpha ? api->EncodeLosslessBGRA(pixels, w, h, stride, &out)
                             : api->EncodeLosslessBGR(pixels, w, h, stride, &out);
        if (sharp)
            return WebPEncodeSharpYuv(*api, pixels, w, h, stride, withAlpha, quality, &out);
        return withAlpha ? api->EncodeBGRA(pixels, w, h, stride, quality, &out)
                         : api->EncodeBGR(pixels, w, h, stride, quality, &out);
    };
    // Colour rows without alpha go to the library as they lie in memory (bottom-up, a negative
    // step): a copy of the picture would cost its fresh pages.
    if (const int64_t step = bitmap.PixelFormat() == ie24RGB ? EvenRowStep(bitmap) : 0;
        !alpha && step != 0) {
        const uint8_t* top = bitmap.Scanline(0);
        bytes = encode(top, static_cast<int>(step), false);
        if (bytes != 0 && out != nullptr) {
            WriteChecked(stream, out, static_cast<int64_t>(bytes), progress);
            api->Free(out);
            return;
        }
        if (out != nullptr)
            api->Free(out);
        out = nullptr;
    }
    const int channels = alpha ? 4 : 3;
    const int stride = w * channels;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(h));
    std::vector<TRGB> bgr(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        RowToBGR(bitmap, y, bgr.data());
        uint8_t* p = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const uint8_t* a = alpha ? bitmap.GetAlphaChannel()->Scanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x, p += channels) {
            p[0] = bgr[static_cast<size_t>(x)].b;
            p[1] = bgr[static_cast<size_t>(x)].g;
            p[2] = bgr[static_cast<size_t>(x)].r;
            if (a)
                p[3] = a[x];
        }
    }
    bytes = encode(pixels.data(), stride, alpha);
    if (bytes == 0 || out == nullptr) {
        if (out != nullptr)
            api->Free(out);
        progress.SetAborting();
        return;
    }
    WriteChecked(stream, out, static_cast<int64_t>(bytes), progress);
    api->Free(out);
}

const TIOFormatCodec& WebPFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadWebPStream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteWebPStream(s, b, p, r);
        },
        [](TStream& s) {
            const int64_t at = s.Position();
            char h[12] = {};
            const bool ok = s.Read(h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0 &&
                            std::memcmp(h + 8, "WEBP", 4) == 0;
            s.SetPosition(at);
            return ok;
        }};
    return codec;
}

} // namespace orbipix
