#include "imaging/codecs/metafile/iemetafile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// Takes rows top .. top + band.height() - 1 of a drawing (RGB32) as each band is drawn.
using TBandSink = std::function<void(int32_t top, const QImage& band)>;

// libwmf and libemf2svg keep state of their own between calls; one drawing at a time.
std::mutex& LibraryMutex() {
    static std::mutex m;
    return m;
}

// What a record stream asks of the drawing, counted as the records are walked.
struct TRecordCounts {
    uint32_t records = 0;
    uint32_t texts = 0;
    int64_t depth = 0;
    int64_t deepest = 0;
};

// Counts a record of function (WMF: the low byte names it) or type (EMF) with its first
// parameter: texts, and how deep the saved drawing states nest (a restore with a negative
// count goes back that many, a positive one to that state).
void CountRecord(TMetafileKind kind, uint32_t function, int32_t param, TRecordCounts& counts) {
    const bool wmf = kind == TMetafileKind::Wmf;
    const uint32_t f = wmf ? function & 0xFF : function;
    ++counts.records;
    if (wmf ? (f == 0x21 || f == 0x32) : (f == 83 || f == 84 || f == 96 || f == 97 || f == 108))
        ++counts.texts;
    if (f == (wmf ? 0x1Eu : 33u))
        counts.deepest = std::max(counts.deepest, ++counts.depth);
    else if (f == (wmf ? 0x27u : 34u))
        counts.depth = param < 0 ? std::max<int64_t>(counts.depth + param, 0)
                                 : std::min<int64_t>(counts.depth, std::max(param - 1, 0));
}

// Walks the records from `pos` to the end record: WMF records give their size in 16-bit words
// (at least 3) and their function after it (0 ends), EMF records their type and then their size
// in bytes (at least 8, a multiple of 4; type 14 ends). `end` is where the end record stops.
bool WalkRecords(const std::vector<uint8_t>& b, size_t pos, TMetafileKind kind, size_t& end,
                 TRecordCounts& counts, QString& error) {
    const bool wmf = kind == TMetafileKind::Wmf;
    const size_t head = wmf ? 6 : 8;
    while (pos + head <= b.size()) {
        const uint64_t size = wmf ? uint64_t(Le32(b, pos)) * 2 : Le32(b, pos + 4);
        const uint32_t function = wmf ? Le16(b, pos + 4) : Le32(b, pos);
        const bool last = wmf ? function == 0 : function == kEmrEof;
        if (size < (wmf ? 6u : 8u) || (!wmf && size % 4 != 0) || size > b.size() - pos) {
            error = QStringLiteral("A record of the metafile runs past its end");
            return false;
        }
        const size_t at = pos + head;
        const int32_t param =
            wmf ? (size >= 8 ? LeS16(b, at) : 0) : (size >= 12 ? LeS32(b, at) : 0);
        CountRecord(kind, function, param, counts);
        pos += size_t(size);
        if (counts.records > kMaxMetafileRecords) {
            error = QStringLiteral("The metafile holds too many records (more than %1)")
                        .arg(kMaxMetafileRecords);
            return false;
        }
        if (counts.deepest > kMaxMetafileDepth) {
            error = QStringLiteral("The metafile saves its drawing state more than %1 levels deep")
                        .arg(kMaxMetafileDepth);
            return false;
        }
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
    TRecordCounts counts;
    size_t pos = 0;
    if (!WalkRecords(b, at + kWmfHeaderSize, TMetafileKind::Wmf, pos, counts, error))
        return false;
    file.Texts = counts.texts;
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
    TRecordCounts counts;
    if (!WalkRecords(b, 0, TMetafileKind::Emf, pos, counts, error))
        return false;
    file.Texts = counts.texts;
    b.resize(pos);
    // The byte and record counts the header claims are set to what the file holds.
    PutU32(b, 48, uint32_t(pos));
    PutU32(b, 52, counts.records);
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
void* WmfPicture(wmfAPI* api) {
    wmf_gd_t* device = WMF_GD_GetData(api);
    return device->gd_data != nullptr ? *static_cast<void**>(device->gd_data) : nullptr;
}
void FillingBegin(wmfAPI* api) {
    wmfBegin(api);
    wmf_gd_t* device = WMF_GD_GetData(api);
    void* image = WmfPicture(api);
    if (image == nullptr || device->width == 0 || device->height == 0)
        return;
    int* pixels = Wmf().wmf_gd_image_pixels(image);
    const size_t count = size_t(device->width) * device->height;
    if (pixels == nullptr || (pixels[0] & 0xFFFFFF) != 0xFFFFFF ||
        (pixels[count - 1] & 0xFFFFFF) != 0xFFFFFF)
        return;
    std::fill(pixels, pixels + count, int(wmfFill));
}

// The band being drawn; the hook on the device's end hands its pixels over before the library
// frees them, so that no file format lies between the drawing and the picture.
struct TWmfCapture {
    const TBandSink* sink = nullptr;
    int32_t top = 0;
    bool taken = false;
};
thread_local TWmfCapture* wmfCapture = nullptr;
thread_local void (*wmfEnd)(wmfAPI*) = nullptr;
void CapturingEnd(wmfAPI* api) {
    wmf_gd_t* device = WMF_GD_GetData(api);
    void* image = WmfPicture(api);
    int* pixels = image != nullptr ? Wmf().wmf_gd_image_pixels(image) : nullptr;
    if (pixels != nullptr && wmfCapture != nullptr && device->width > 0 && device->height > 0) {
        // The device's true-colour words are 0x7FRRGGBB with alpha 0 for opaque: RGB32's layout.
        const QImage band(reinterpret_cast<const uchar*>(pixels), int(device->width),
                          int(device->height), qsizetype(device->width) * 4, QImage::Format_RGB32);
        (*wmfCapture->sink)(wmfCapture->top, band);
        wmfCapture->taken = true;
    }
    wmfEnd(api);
}

// Rows top .. top + rows - 1 of the WMF drawn at width x height: the library maps its bounding
// box onto the picture, so the band's share of the box, drawn at the band's size, gives the same
// pixels as that part of the whole.
bool DrawWmfBand(const TMetafile& file, int32_t width, int32_t height, int32_t top, int32_t rows,
                 uint32_t background, const TBandSink& sink, QString& error) {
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
    wmfEnd = functions->device_end;
    functions->device_end = CapturingEnd;
    wmfFill = background & 0xFFFFFF;
    std::vector<uint8_t> bytes = file.Bytes; // the library reads from memory it may not own
    wmfD_Rect box{};
    bool ok = Wmf().wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None &&
              Wmf().wmf_scan(api, 0, &box) == wmf_E_None;
    TWmfCapture capture{&sink, top, false};
    if (ok) {
        wmf_gd_t* device = WMF_GD_GetData(api);
        const double span = double(box.BR.y) - box.TL.y;
        wmfD_Rect band = box;
        band.TL.y = float(box.TL.y + span * top / height);
        band.BR.y = float(box.TL.y + span * (int64_t{top} + rows) / height);
        device->type = wmf_gd_png;
        device->width = unsigned(width);
        device->height = unsigned(rows);
        device->bbox = band;
        // Neither a file nor memory: the picture is only handed to the hook.
        device->flags &= ~(WMF_GD_OUTPUT_FILE | WMF_GD_OUTPUT_MEMORY);
        wmfCapture = &capture;
        ok = Wmf().wmf_play(api, 0, &band) == wmf_E_None && capture.taken;
        wmfCapture = nullptr;
    }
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

// The EMF converted once into SVG, whatever the number of bands and drawings: the conversion
// is what costs, a font lookup for every text.
bool ConvertEmf(const TMetafile& file, int32_t width, int32_t height, QByteArray& svg,
                QString& error) {
    // Qt draws text only in a GUI application (the viewer and the tool are).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        error = QStringLiteral("Enhanced metafiles are drawn only by a GUI application");
        return false;
    }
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
    return true;
}

// A prepared drawing: the WMF as it is, the EMF as its SVG renderer.
struct TPreparedDrawing {
    const TMetafile* file = nullptr;
    std::unique_ptr<QSvgRenderer> svg;
};

bool PrepareDrawing(const TMetafile& file, int32_t width, int32_t height, TPreparedDrawing& out,
                    QString& error) {
    out.file = &file;
    if (file.Kind == TMetafileKind::Wmf)
        return true;
    QByteArray svg;
    if (!ConvertEmf(file, width, height, svg, error))
        return false;
    out.svg = std::make_unique<QSvgRenderer>(svg);
    if (!out.svg->isValid() || !DrawingStaysNear(*out.svg, width, height)) {
        error = QStringLiteral("The metafile cannot be drawn");
        return false;
    }
    return true;
}

bool DrawBand(const TPreparedDrawing& drawing, int32_t width, int32_t height, int32_t top,
              int32_t rows, uint32_t background, const TBandSink& sink, QString& error) {
    if (drawing.svg == nullptr)
        return DrawWmfBand(*drawing.file, width, height, top, rows, background, sink, error);
    QImage band(width, rows, QImage::Format_RGB32);
    if (band.isNull()) {
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    band.fill(QColor::fromRgb(background & 0xFFFFFF));
    {
        QPainter painter(&band);
        painter.translate(0, -top);
        drawing.svg->render(&painter, QRectF(0, 0, width, height));
    }
    sink(top, band);
    return true;
}

// The rows of one band: as many whole rows as MetafileBandPixels holds, at least one.
int32_t BandRows(int32_t width, int32_t height) {
    const int64_t rows = std::max<int64_t>(MetafileBandPixels.load() / std::max(width, 1), 1);
    return int32_t(std::min<int64_t>(rows, height));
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

bool ImportParsed(const TMetafile& file, int32_t width, int32_t height, bool withAlpha,
                  TColor background, TIEBitmap& bitmap, TIOParamsVals& params, QString& error);

// A request to reduce (JPEG_Scale 0 with a box, as thumbnails and reduced loads ask): the own
// size when a side already fits the box, else the smallest size of the own proportion that
// covers it. Vector pictures are drawn at that size rather than at their frame's.
void CoveringSize(const TMetafile& file, const TIOParamsVals& params, int32_t& width,
                  int32_t& height) {
    width = height = -1;
    const int64_t bw = params.Width, bh = params.Height;
    if (params.JPEG_Scale != 0 || bw <= 0 || bh <= 0 || file.Width <= bw || file.Height <= bh)
        return;
    if (bw * file.Height >= bh * file.Width) {
        width = int32_t(bw);
        height = int32_t(std::max<int64_t>((file.Height * bw + file.Width - 1) / file.Width, 1));
    } else {
        height = int32_t(bh);
        width = int32_t(std::max<int64_t>((file.Width * bh + file.Height - 1) / file.Height, 1));
    }
}

void ReadMetafile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                  TIOProgressRecord& progress) {
    std::vector<uint8_t> bytes = ReadAll(stream);
    QString error;
    TMetafile file;
    if (!ParseMetafile(std::move(bytes), DefaultDpiX.load(), file, error))
        throw EReadError(error);
    if (paramsOnly) {
        params.FileType = file.Kind == TMetafileKind::Emf ? ioEMF : ioWMF;
        params.Width = int32_t(std::min<int64_t>(file.Width, limits::kMaxSide));
        params.Height = int32_t(std::min<int64_t>(file.Height, limits::kMaxSide));
        return;
    }
    const QString name = params.FileName;
    // The load dispatch draws at the picture's own size, on white, with transparency.
    int32_t width = -1, height = -1;
    CoveringSize(file, params, width, height);
    params.ClearMetadata();
    if (!ImportParsed(file, width, height, true, 0xFFFFFF, bitmap, params, error)) {
        progress.SetAborting();
        if (!error.isEmpty())
            throw EReadError(error);
    }
    params.FileName = name;
}

bool ImportParsed(const TMetafile& file, int32_t width, int32_t height, bool withAlpha,
                  TColor background, TIEBitmap& bitmap, TIOParamsVals& params, QString& error) {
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
    // The picture and its alpha channel are the one copy; the drawing goes through a band.
    if (!limits::Mul(w * (withAlpha ? 4 : 3), h, area) || area > limits::MaxAllocation.load()) {
        bitmap.Allocate(1, 1, ie24RGB);
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    const int32_t bandRows = BandRows(int32_t(w), int32_t(h));
    const int64_t bands = (h + bandRows - 1) / bandRows;
    // Text costs a font lookup each time it is drawn, and every band draws it again.
    if (file.Texts > kMaxMetafileTexts ||
        int64_t{file.Texts} * bands * (withAlpha ? 2 : 1) > 2 * int64_t{kMaxMetafileTexts}) {
        error = QStringLiteral("The metafile holds too much text to draw at %1 x %2 (%3 texts)")
                    .arg(w)
                    .arg(h)
                    .arg(file.Texts);
        return false;
    }
    TPreparedDrawing drawing;
    if (!PrepareDrawing(file, int32_t(w), int32_t(h), drawing, error))
        return false;
    if (!bitmap.Allocate(int32_t(w), int32_t(h), ie24RGB)) {
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
    bitmap.RemoveAlphaChannel();
    TIEBitmap* alpha = withAlpha ? bitmap.GetAlphaChannel() : nullptr;
    const TColor rgb = IEColorToRGB(background);
    const uint32_t fill = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    bool full = true;
    const TBandSink colours = [&](int32_t top, const QImage& band) {
        for (int32_t y = 0; y < band.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            TRGB* row = bitmap.Row<TRGB>(top + y);
            for (int32_t x = 0; x < int32_t(w); ++x)
                row[x] =
                    TRGB{uint8_t(qBlue(src[x])), uint8_t(qGreen(src[x])), uint8_t(qRed(src[x]))};
        }
    };
    const TBandSink keyed = [&](int32_t top, const QImage& band) {
        for (int32_t y = 0; y < band.height(); ++y) {
            const auto* key = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            uint8_t* a = alpha->Scanline(top + y);
            for (int32_t x = 0; x < int32_t(w); ++x) {
                const bool uncovered = (key[x] & 0xFFFFFF) == 0x030201;
                a[x] = uncovered ? 0 : 255;
                full = full && !uncovered;
            }
        }
    };
    for (int32_t top = 0; top < int32_t(h); top += bandRows) {
        const int32_t rows = std::min<int32_t>(bandRows, int32_t(h) - top);
        if (!DrawBand(drawing, int32_t(w), int32_t(h), top, rows, fill, colours, error) ||
            (alpha != nullptr &&
             !DrawBand(drawing, int32_t(w), int32_t(h), top, rows, 0x030201, keyed, error))) {
            bitmap.Allocate(1, 1, ie24RGB);
            return false;
        }
    }
    if (alpha != nullptr)
        alpha->SetFull(full);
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

bool ImportMetafileData(std::vector<uint8_t> bytes, int32_t width, int32_t height, bool withAlpha,
                        TColor background, TIEBitmap& bitmap, TIOParamsVals& params,
                        QString& error) {
    if (width == 0 || height == 0)
        return true;
    params.ClearMetadata();
    TMetafile file;
    if (!ParseMetafile(std::move(bytes), DefaultDpiX.load(), file, error))
        return false;
    return ImportParsed(file, width, height, withAlpha, background, bitmap, params, error);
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
