#include "imaging/codecs/metafile/iemetafile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QSvgRenderer>

#include "common/streamio.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// libwmf (with the GD device it draws on) and libemf2svg are bound when the first metafile is
// read, not when the program starts.
#define ORBIPIX_WMF_CALLS(X)                                                                       \
    X(wmf_api_create)                                                                              \
    X(wmf_api_destroy)                                                                             \
    X(wmf_display_size)                                                                            \
    X(wmf_gd_function)                                                                             \
    X(wmf_gd_image_pixels)                                                                         \
    X(wmf_mem_open)                                                                                \
    X(wmf_play)                                                                                    \
    X(wmf_scan)
ORBIPIX_LAZY_LIBRARY(TLibWmf, LibWmf, ORBIPIX_LIBWMF_LIBRARY, ORBIPIX_WMF_CALLS)
#define ORBIPIX_EMF2SVG_CALLS(X) X(emf2svg)
ORBIPIX_LAZY_LIBRARY(TLibEmf2Svg, Emf2Svg, ORBIPIX_EMF2SVG_LIBRARY, ORBIPIX_EMF2SVG_CALLS)

// The calls, once LibWmf() is known to have loaded.
const TLibWmf& Wmf() {
    return *LibWmf();
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
int16_t LeS16(const std::vector<uint8_t>& b, size_t at) {
    return int16_t(Le16(b, at));
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
int32_t LeS32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(Le32(b, at));
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF"
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr size_t kEmfHeaderMin = 88;

// libwmf and libemf2svg keep state of their own between calls; one drawing at a time.
std::mutex& LibraryMutex() {
    static std::mutex m;
    return m;
}

// Walks the records from `pos` to the end record: WMF records give their size in 16-bit words
// (at least 3) and their function after it (0 ends), EMF records their type and then their size
// in bytes (at least 8, a multiple of 4; type 14 ends). `end` is where the end record stops.
bool WalkRecords(const std::vector<uint8_t>& b, size_t pos, TMetafileKind kind, size_t& end,
                 uint32_t& records, QString& error) {
    const bool wmf = kind == TMetafileKind::Wmf;
    const size_t head = wmf ? 6 : 8;
    while (pos + head <= b.size()) {
        const uint64_t size = wmf ? uint64_t(Le32(b, pos)) * 2 : Le32(b, pos + 4);
        const bool last = wmf ? Le16(b, pos + 4) == 0 : Le32(b, pos) == kEmrEof;
        if (size < (wmf ? 6u : 8u) || (!wmf && size % 4 != 0) || size > b.size() - pos) {
            error = QStringLiteral("A record of the metafile runs past its end");
            return false;
        }
        pos += size_t(size);
        ++records;
        if (last) {
            end = pos;
            return true;
        }
    }
    error = QStringLiteral("The metafile is cut short");
    return false;
}

bool ParseWmf(std::vector<uint8_t>& b, int32_t dpi, TMetafile& file, QString& error) {
    size_t at = 0;
    bool placeable = false;
    if (b.size() >= kPlaceableSize && Le32(b, 0) == kPlaceableKey) {
        placeable = true;
        const int64_t w = int64_t(LeS16(b, 10)) - LeS16(b, 6);
        const int64_t h = int64_t(LeS16(b, 12)) - LeS16(b, 8);
        const int64_t inch = Le16(b, 14);
        if (w <= 0 || h <= 0 || inch == 0) {
            error = QStringLiteral("The metafile's frame is empty");
            return false;
        }
        file.Width = w * dpi / inch;
        file.Height = h * dpi / inch;
        at = kPlaceableSize;
    }
    if (b.size() < at + kWmfHeaderSize) {
        error = QStringLiteral("The metafile is cut short");
        return false;
    }
    const uint16_t type = Le16(b, at);
    const uint16_t headerWords = Le16(b, at + 2);
    const uint16_t version = Le16(b, at + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300)) {
        error = QStringLiteral("Not a Windows metafile");
        return false;
    }
    // Every record lies inside the file and the last one ends it.
    uint32_t records = 0;
    size_t pos = 0;
    if (!WalkRecords(b, at + kWmfHeaderSize, TMetafileKind::Wmf, pos, records, error))
        return false;
    b.resize(pos);
    // The size in words the header claims is set to what the file holds, and so is the largest
    // record: the library sizes its record buffer by the header's claim (a 600-byte file claiming
    // a record of 3 GB made it ask for 3 GB).
    PutU32(b, at + 6, uint32_t((pos - at) / 2));
    uint32_t largest = 3;
    for (size_t r = at + kWmfHeaderSize; r + 6 <= pos;) {
        const uint32_t words = Le32(b, r);
        largest = std::max(largest, words);
        r += size_t(words) * 2;
    }
    PutU32(b, at + 12, largest);
    file.Kind = TMetafileKind::Wmf;
    if (!placeable) {
        // Without the placeable header the size comes from the drawing's extent.
        std::lock_guard guard(LibraryMutex());
        wmfAPI* api = nullptr;
        wmfAPI_Options options{};
        if (LibWmf() == nullptr) {
            error = QStringLiteral("The metafile library cannot start");
            return false;
        }
        options.function = Wmf().wmf_gd_function;
        if (Wmf().wmf_api_create(&api,
                                 WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR |
                                     WMF_OPT_NO_DEBUG,
                                 &options) != wmf_E_None) {
            if (api != nullptr)
                Wmf().wmf_api_destroy(api);
            error = QStringLiteral("The metafile library cannot start");
            return false;
        }
        wmfD_Rect box{};
        unsigned int w = 0, h = 0;
        const bool ok = Wmf().wmf_mem_open(api, b.data(), long(b.size())) == wmf_E_None &&
                        Wmf().wmf_scan(api, 0, &box) == wmf_E_None &&
                        Wmf().wmf_display_size(api, &w, &h, dpi, dpi) == wmf_E_None;
        Wmf().wmf_api_destroy(api);
        if (!ok) {
            error = QStringLiteral("The metafile cannot be read");
            return false;
        }
        file.Width = w;
        file.Height = h;
    }
    return true;
}

bool ParseEmf(std::vector<uint8_t>& b, int32_t dpi, TMetafile& file, QString& error) {
    if (b.size() < kEmfHeaderMin || Le32(b, 0) != kEmrHeader || Le32(b, 40) != kEmfSignature) {
        error = QStringLiteral("Not an enhanced metafile");
        return false;
    }
    const uint32_t headerSize = Le32(b, 4);
    if (headerSize < kEmfHeaderMin || headerSize > b.size()) {
        error = QStringLiteral("The metafile is cut short");
        return false;
    }
    // The frame, in hundredths of a millimetre, gives the picture's size.
    const int64_t w = int64_t(LeS32(b, 32)) - LeS32(b, 24);
    const int64_t h = int64_t(LeS32(b, 36)) - LeS32(b, 28);
    if (w <= 0 || h <= 0) {
        error = QStringLiteral("The metafile's frame is empty");
        return false;
    }
    size_t pos = 0;
    uint32_t records = 0;
    if (!WalkRecords(b, 0, TMetafileKind::Emf, pos, records, error))
        return false;
    b.resize(pos);
    // The byte and record counts the header claims are set to what the file holds.
    PutU32(b, 48, uint32_t(pos));
    PutU32(b, 52, records);
    file.Kind = TMetafileKind::Emf;
    file.Width = (w * dpi + 1270) / 2540;
    file.Height = (h * dpi + 1270) / 2540;
    if (file.Width < 1 || file.Height < 1) {
        error = QStringLiteral("The metafile's frame is empty");
        return false;
    }
    return true;
}

// libwmf fills its picture white when it begins; this hook fills it with the colour wanted. The
// raster device keeps its picture first in its private data until it ends (libwmf 0.2's layout);
// a picture that is not the white one expected is left alone.
thread_local uint32_t wmfFill = 0xFFFFFF;
thread_local void (*wmfBegin)(wmfAPI*) = nullptr;
void FillingBegin(wmfAPI* api) {
    wmfBegin(api);
    wmf_gd_t* device = WMF_GD_GetData(api);
    void* image = device->gd_data != nullptr ? *static_cast<void**>(device->gd_data) : nullptr;
    if (image == nullptr || device->width == 0 || device->height == 0)
        return;
    int* pixels = Wmf().wmf_gd_image_pixels(image);
    const size_t count = size_t(device->width) * device->height;
    if (pixels == nullptr || (pixels[0] & 0xFFFFFF) != 0xFFFFFF ||
        (pixels[count - 1] & 0xFFFFFF) != 0xFFFFFF)
        return;
    std::fill(pixels, pixels + count, int(wmfFill));
}

bool RenderWmf(const TMetafile& file, int32_t width, int32_t height, uint32_t background,
               QImage& out, QString& error) {
    std::lock_guard guard(LibraryMutex());
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    if (LibWmf() == nullptr) {
        error = QStringLiteral("The metafile library cannot start");
        return false;
    }
    options.function = Wmf().wmf_gd_function;
    if (Wmf().wmf_api_create(
            &api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
            &options) != wmf_E_None) {
        if (api != nullptr)
            Wmf().wmf_api_destroy(api);
        error = QStringLiteral("The metafile library cannot start");
        return false;
    }
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    wmfBegin = functions->device_begin;
    functions->device_begin = FillingBegin;
    wmfFill = background & 0xFFFFFF;
    std::vector<uint8_t> bytes = file.Bytes; // the library reads from memory it may not own
    wmfD_Rect box{};
    bool ok = Wmf().wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None &&
              Wmf().wmf_scan(api, 0, &box) == wmf_E_None;
    wmf_gd_t* device = WMF_GD_GetData(api);
    // Written out as PNG into a memory stream, so that libwmf frees its own picture.
    char* pngData = nullptr;
    size_t pngLength = 0;
    FILE* sink = ok ? open_memstream(&pngData, &pngLength) : nullptr;
    if (sink != nullptr) {
        device->type = wmf_gd_png;
        device->width = unsigned(width);
        device->height = unsigned(height);
        device->bbox = box;
        device->file = sink;
        device->flags |= WMF_GD_OUTPUT_FILE;
        ok = Wmf().wmf_play(api, 0, &box) == wmf_E_None;
        ok = std::fclose(sink) == 0 && ok;
    } else {
        ok = false;
    }
    if (ok) {
        out = QImage::fromData(QByteArray::fromRawData(pngData, qsizetype(pngLength)), "PNG")
                  .convertToFormat(QImage::Format_RGB32);
        ok = out.width() == width && out.height() == height;
    }
    std::free(pngData);
    Wmf().wmf_api_destroy(api);
    if (!ok)
        error = QStringLiteral("The metafile cannot be drawn");
    return ok;
}

// Whether the drawing stays within four times the picture's larger side (and 4096 pixels) of
// the picture's edges. Qt's rasteriser spends time on geometry far outside the picture out of
// all proportion to the file (a kilobyte file whose outline reaches 250,000 pixels below its
// picture drew for 7 s), so such a drawing is refused. Recording it to learn its bounds costs
// nothing next to drawing it.
bool DrawingStaysNear(QSvgRenderer& renderer, int32_t width, int32_t height) {
    QPicture recorded;
    {
        QPainter painter(&recorded);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    const QRect bounds = recorded.boundingRect();
    if (!bounds.isValid())
        return true;
    const int64_t margin = std::max<int64_t>(4096, int64_t{4} * std::max(width, height));
    return bounds.left() >= -margin && bounds.top() >= -margin &&
           int64_t{bounds.right()} <= width + margin && int64_t{bounds.bottom()} <= height + margin;
}

bool RenderEmf(const TMetafile& file, int32_t width, int32_t height, uint32_t background,
               QImage& out, QString& error) {
    // Qt draws text only in a GUI application (the viewer and the tool are).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        error = QStringLiteral("Enhanced metafiles are drawn only by a GUI application");
        return false;
    }
    QByteArray svg;
    {
        std::lock_guard guard(LibraryMutex());
        generatorOptions options{};
        char nameSpace[] = "";
        options.nameSpace = nameSpace;
        options.svgDelimiter = true;
        options.imgWidth = width;
        options.imgHeight = height;
        std::vector<char> bytes(file.Bytes.begin(), file.Bytes.end());
        char* text = nullptr;
        size_t length = 0;
        const TLibEmf2Svg* converter = Emf2Svg();
        if (converter == nullptr) {
            error = QStringLiteral("The metafile library cannot start");
            return false;
        }
        const int ok = converter->emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
        if (text != nullptr) {
            svg = QByteArray(text, qsizetype(length));
            free(text);
        }
        if (ok == 0 || svg.isEmpty()) {
            error = QStringLiteral("The metafile cannot be drawn");
            return false;
        }
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || !DrawingStaysNear(renderer, width, height)) {
        error = QStringLiteral("The metafile cannot be drawn");
        return false;
    }
    out = QImage(width, height, QImage::Format_RGB32);
    if (out.isNull()) {
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    out.fill(QColor::fromRgb(background & 0xFFFFFF));
    QPainter painter(&out);
    renderer.render(&painter, QRectF(0, 0, width, height));
    return true;
}

// The picture's size for the requested sides (see ImportMetafileData).
void RequestedSize(int64_t ownWidth, int64_t ownHeight, int32_t width, int32_t height, int64_t& w,
                   int64_t& h) {
    w = ownWidth;
    h = ownHeight;
    // A file whose own frame is empty has no proportion to keep; the caller refuses it.
    if ((width < 0 || height < 0) && (ownWidth <= 0 || ownHeight <= 0)) {
        w = h = 0;
        return;
    }
    if (width >= 0 && height >= 0) {
        w = width;
        h = height;
    } else if (width < 0 && height >= 0) {
        w = int64_t(std::min<__int128>(__int128(ownWidth) * height / ownHeight, INT64_MAX));
        h = height;
    } else if (height < 0 && width >= 0) {
        w = width;
        h = int64_t(std::min<__int128>(__int128(ownHeight) * width / ownWidth, INT64_MAX));
    }
}

std::vector<uint8_t> ReadAll(TStream& stream) {
    const int64_t left = streamio::Remaining(stream);
    if (left > kMaxMetafileBytes)
        throw EReadError(QStringLiteral("The metafile is too large"));
    return streamio::ReadBytes(stream, left);
}

void ReadMetafile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                  TIOProgressRecord& progress) {
    std::vector<uint8_t> bytes = ReadAll(stream);
    QString error;
    if (paramsOnly) {
        TMetafile file;
        if (!ParseMetafile(std::move(bytes), DefaultDpiX.load(), file, error))
            throw EReadError(error);
        params.FileType = file.Kind == TMetafileKind::Emf ? ioEMF : ioWMF;
        params.Width = int32_t(std::min<int64_t>(file.Width, limits::kMaxSide));
        params.Height = int32_t(std::min<int64_t>(file.Height, limits::kMaxSide));
        return;
    }
    const QString name = params.FileName;
    // The load dispatch draws at the picture's own size, on white, with transparency.
    if (!ImportMetafileData(std::move(bytes), -1, -1, true, 0xFFFFFF, bitmap, params, error)) {
        progress.SetAborting();
        if (!error.isEmpty())
            throw EReadError(error);
    }
    params.FileName = name;
}

} // namespace

bool ParseMetafile(std::vector<uint8_t> bytes, int32_t dpi, TMetafile& file, QString& error) {
    file = {};
    if (dpi <= 0)
        dpi = 96;
    const bool emf =
        bytes.size() >= 44 && Le32(bytes, 0) == kEmrHeader && Le32(bytes, 40) == kEmfSignature;
    if (!(emf ? ParseEmf(bytes, dpi, file, error) : ParseWmf(bytes, dpi, file, error)))
        return false;
    file.Bytes = std::move(bytes);
    return true;
}

bool RenderMetafile(const TMetafile& file, int32_t width, int32_t height, uint32_t background,
                    QImage& out, QString& error) {
    if (width < 1 || height < 1) {
        error = QStringLiteral("The metafile's picture is empty");
        return false;
    }
    return file.Kind == TMetafileKind::Wmf ? RenderWmf(file, width, height, background, out, error)
                                           : RenderEmf(file, width, height, background, out, error);
}

bool ImportMetafileData(std::vector<uint8_t> bytes, int32_t width, int32_t height, bool withAlpha,
                        TColor background, TIEBitmap& bitmap, TIOParamsVals& params,
                        QString& error) {
    if (width == 0 || height == 0)
        return true;
    params.ClearMetadata();
    TMetafile file;
    if (!ParseMetafile(std::move(bytes), DefaultDpiX.load(), file, error))
        return false;
    int64_t w = 0, h = 0;
    RequestedSize(file.Width, file.Height, width, height, w, h);
    int64_t area = 0;
    if (w <= 0 || h <= 0 || w > limits::kMaxSide || h > limits::kMaxSide ||
        !limits::Mul(w, h, area) || area > 500000000) {
        bitmap.Allocate(1, 1, ie24RGB);
        params.ResetToDefaults();
        params.Width = params.Height = 0;
        params.FileType = ioUnknown;
        error = QStringLiteral("The metafile's picture is too large (%1 x %2)").arg(w).arg(h);
        return false;
    }
    if (w > 16000 || h > 16000) {
        if (h > w) {
            w = std::max<int64_t>(w * 16000 / h, 1);
            h = 16000;
        } else {
            h = std::max<int64_t>(h * 16000 / w, 1);
            w = 16000;
        }
    }
    // The two drawings and the picture must fit the memory one image may take.
    if (!limits::Mul(w * 4, h * 3, area) || area > limits::MaxAllocation.load()) {
        bitmap.Allocate(1, 1, ie24RGB);
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    const TColor rgb = IEColorToRGB(background);
    const uint32_t fill = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    QImage drawn;
    if (!RenderMetafile(file, int32_t(w), int32_t(h), fill, drawn, error))
        return false;
    QImage keyed;
    if (withAlpha && !RenderMetafile(file, int32_t(w), int32_t(h), 0x030201, keyed, error))
        return false;
    if (!bitmap.Allocate(int32_t(w), int32_t(h), ie24RGB)) {
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    bitmap.RemoveAlphaChannel();
    for (int32_t y = 0; y < int32_t(h); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        TRGB* row = bitmap.Row<TRGB>(y);
        for (int32_t x = 0; x < int32_t(w); ++x)
            row[x] = TRGB{uint8_t(qBlue(src[x])), uint8_t(qGreen(src[x])), uint8_t(qRed(src[x]))};
    }
    if (withAlpha) {
        TIEBitmap* alpha = bitmap.GetAlphaChannel();
        bool full = true;
        for (int32_t y = 0; y < int32_t(h); ++y) {
            const auto* key = reinterpret_cast<const QRgb*>(keyed.constScanLine(y));
            uint8_t* a = alpha->Scanline(y);
            for (int32_t x = 0; x < int32_t(w); ++x) {
                const bool uncovered = (key[x] & 0xFFFFFF) == 0x030201;
                a[x] = uncovered ? 0 : 255;
                full = full && !uncovered;
            }
        }
        alpha->SetFull(full);
    }
    params.FileName.clear();
    params.FileType = file.Kind == TMetafileKind::Emf ? ioEMF : ioWMF;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = int32_t(w);
    params.Height = int32_t(h);
    params.ImageCount = 1;
    params.SetDpiX(DefaultDpiX.load());
    params.SetDpiY(DefaultDpiY.load());
    params.ColorMap.clear();
    return true;
}

const TIOFormatCodec& WmfFormatCodec() {
    static const TIOFormatCodec codec{ReadMetafile, {}, {}};
    return codec;
}

const TIOFormatCodec& EmfFormatCodec() {
    static const TIOFormatCodec codec{ReadMetafile, {}, {}};
    return codec;
}

} // namespace orbipix

// libemf2svg ends the font lookup of every text it converts by tearing fontconfig down (FcFini),
// and fontconfig is the process's own, shared with Qt's font database: with Qt's caches still in
// use, fontconfig aborts the program. The programs that link this reader define it as nothing
// (and export it, so that the library binds to it), and fontconfig lives as long as the process.
extern "C" __attribute__((visibility("default"))) void FcFini() {}
