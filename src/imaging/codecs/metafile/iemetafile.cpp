#include "imaging/codecs/metafile/iemetafile.h"

#include <algorithm>
#include <cmath>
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
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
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
    // The library's own fill is white already.
    if (wmfFill == 0xFFFFFF)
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

// The pixels a drawing's records fill, summed as they are drawn: a record that fills the whole
// picture costs its area whatever its size in the file, so a short file of many such records
// could draw for minutes. Counted in the pixels of the picture drawn (the band's pixels, summed
// over the bands), from the shapes' extents once mapped through the window and viewport.
struct TFillMeter {
    // For all the drawings of a picture (one, or two with transparency).
    int64_t limit = 0;
    int drawings = 1;
    int64_t spent = 0;
    bool over = false;
    // The WMF's box (the library's coordinates) drawn onto the whole picture, and the rows of
    // the band being drawn.
    wmfD_Rect box{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t top = 0;
    int32_t rows = 0;

    // Charges `pixels`; false once the total passes the limit.
    bool Charge(double pixels) {
        if (over)
            return false;
        if (!(pixels >= 0))
            pixels = 0;
        spent += pixels >= double(INT64_MAX / 2) ? INT64_MAX / 2 : int64_t(pixels);
        over = spent > limit;
        return !over;
    }
};

int64_t FillLimit(int drawings) {
    return drawings * MetafileFillPixels.load();
}

thread_local TFillMeter* wmfMeter = nullptr;
thread_local wmfFunctionReference wmfDrawing{};

// What the library's outline costs against its fill, pixel for pixel: outlines of a whole
// 4000 x 4000 picture took some 70 ns a pixel, of a 16000 x 16000 one some 130 ns, where a filled
// pixel takes about 7 ns.
constexpr double kOutlineWeight = 16;

// The pixels a shape costs, from its box (in the library's coordinates, widened by the pen). A
// filled shape (segments 0) costs its whole area in the band's pixels, in every band: the library
// fills a rectangle pixel by pixel and drops those outside its picture, so a rectangle over the
// whole of a picture of sixteen bands costs sixteen times its area. An outline of `segments`
// strokes costs their length, each taken as the box's sides within the picture, times the pen's
// width, weighed by kOutlineWeight, and is charged once: in the band that holds its top row.
double BandPixels(wmfAPI* api, double x0, double y0, double x1, double y1, double pen,
                  int64_t segments) {
    const wmf_gd_t* device = WMF_GD_GetData(api);
    const bool whole = segments > 0 && wmfMeter != nullptr && wmfMeter->height > 0;
    const wmfD_Rect box = whole ? wmfMeter->box : device->bbox;
    const double w = whole ? wmfMeter->width : device->width;
    const double h = whole ? wmfMeter->height : device->height;
    const double spanX = double(box.BR.x) - box.TL.x;
    const double spanY = double(box.BR.y) - box.TL.y;
    if (!(spanX > 0) || !(spanY > 0))
        return w * h;
    const double sx = w / spanX, sy = h / spanY;
    const double penPixels = std::isfinite(pen) ? std::abs(pen) * std::max(sx, sy) : w + h;
    const double half = penPixels / 2;
    const double x = (std::min(x0, x1) - box.TL.x) * sx - half;
    const double xEnd = (std::max(x0, x1) - box.TL.x) * sx + half;
    const double y = (std::min(y0, y1) - box.TL.y) * sy - half;
    const double yEnd = (std::max(y0, y1) - box.TL.y) * sy + half;
    if (!(x <= xEnd) || !(y <= yEnd))
        return w * h;
    if (!whole)
        return (xEnd - x + 1) * (yEnd - y + 1);
    // An outline that misses the picture is clipped away at once.
    if (xEnd < 0 || x > w || yEnd < 0 || y > h)
        return 1;
    const auto clip = [](double v, double hi) { return std::clamp(v, 0.0, hi); };
    const double left = clip(x, w), right = clip(xEnd, w), top = clip(y, h), bottom = clip(yEnd, h);
    // The edge pixels are drawn too.
    const double across = std::min(right - left + 1, w), down = std::min(bottom - top + 1, h);
    const int64_t first = std::min<int64_t>(int64_t(top), wmfMeter->height - 1);
    if (first < wmfMeter->top || first >= int64_t{wmfMeter->top} + wmfMeter->rows)
        return 1;
    return kOutlineWeight * double(segments) * (across + down) * std::max(penPixels, 1.0);
}

double PenOf(const wmfDC* dc) {
    return dc != nullptr && dc->pen != nullptr ? dc->pen->width : 0;
}

// The brush style that fills nothing.
constexpr uint16_t kHollowBrush = 1;

// 0 (the area) for a shape the brush fills, else the strokes of its outline.
int64_t Outline(const wmfDC* dc, int64_t strokes) {
    const bool filled = dc != nullptr && dc->brush != nullptr && dc->brush->lbStyle != kHollowBrush;
    return filled ? 0 : strokes;
}

// Whether a record's drawing goes ahead; once the meter runs out the play is ended.
bool Metered(wmfAPI* api, double pixels) {
    if (wmfMeter == nullptr || wmfMeter->Charge(pixels))
        return true;
    api->err = wmf_E_UserExit;
    return false;
}

double PointsPixels(wmfAPI* api, const wmfD_Coord* pt, size_t count, double pen, int64_t segments) {
    if (pt == nullptr || count == 0)
        return 0;
    double x0 = pt[0].x, x1 = pt[0].x, y0 = pt[0].y, y1 = pt[0].y;
    for (size_t i = 1; i < count; ++i) {
        x0 = std::min<double>(x0, pt[i].x);
        x1 = std::max<double>(x1, pt[i].x);
        y0 = std::min<double>(y0, pt[i].y);
        y1 = std::max<double>(y1, pt[i].y);
    }
    return BandPixels(api, x0, y0, x1, y1, pen, segments);
}

void MeteredFloodInterior(wmfAPI* api, wmfFlood_t* d) {
    const wmf_gd_t* device = WMF_GD_GetData(api);
    if (Metered(api, double(device->width) * device->height))
        wmfDrawing.flood_interior(api, d);
}
void MeteredFloodExterior(wmfAPI* api, wmfFlood_t* d) {
    const wmf_gd_t* device = WMF_GD_GetData(api);
    if (Metered(api, double(device->width) * device->height))
        wmfDrawing.flood_exterior(api, d);
}
void MeteredPixel(wmfAPI* api, wmfDrawPixel_t* d) {
    if (Metered(api, 1))
        wmfDrawing.draw_pixel(api, d);
}
// An ellipse's outline is shorter than twice its box's sides.
double ArcPixels(wmfAPI* api, const wmfDrawArc_t* d, bool filled) {
    return BandPixels(api, d->TL.x, d->TL.y, d->BR.x, d->BR.y, PenOf(d->dc),
                      filled ? Outline(d->dc, 2) : 2);
}
void MeteredPie(wmfAPI* api, wmfDrawArc_t* d) {
    if (Metered(api, ArcPixels(api, d, true)))
        wmfDrawing.draw_pie(api, d);
}
void MeteredChord(wmfAPI* api, wmfDrawArc_t* d) {
    if (Metered(api, ArcPixels(api, d, true)))
        wmfDrawing.draw_chord(api, d);
}
void MeteredArc(wmfAPI* api, wmfDrawArc_t* d) {
    if (Metered(api, ArcPixels(api, d, false)))
        wmfDrawing.draw_arc(api, d);
}
void MeteredEllipse(wmfAPI* api, wmfDrawArc_t* d) {
    if (Metered(api, ArcPixels(api, d, true)))
        wmfDrawing.draw_ellipse(api, d);
}
void MeteredLine(wmfAPI* api, wmfDrawLine_t* d) {
    if (Metered(api, BandPixels(api, d->from.x, d->from.y, d->to.x, d->to.y, PenOf(d->dc), 1)))
        wmfDrawing.draw_line(api, d);
}
void MeteredPolyLine(wmfAPI* api, wmfPolyLine_t* d) {
    if (Metered(api, PointsPixels(api, d->pt, d->count, PenOf(d->dc), d->count)))
        wmfDrawing.poly_line(api, d);
}
void MeteredPolygon(wmfAPI* api, wmfPolyLine_t* d) {
    if (Metered(api, PointsPixels(api, d->pt, d->count, PenOf(d->dc), Outline(d->dc, d->count))))
        wmfDrawing.draw_polygon(api, d);
}
void MeteredPolyPolygon(wmfAPI* api, wmfPolyPoly_t* d) {
    double pixels = 0;
    for (unsigned i = 0; d->pt != nullptr && d->count != nullptr && i < d->npoly; ++i)
        pixels +=
            PointsPixels(api, d->pt[i], d->count[i], PenOf(d->dc), Outline(d->dc, d->count[i]));
    if (Metered(api, pixels))
        wmfDrawing.draw_polypolygon(api, d);
}
void MeteredRectangle(wmfAPI* api, wmfDrawRectangle_t* d) {
    if (Metered(api, BandPixels(api, d->TL.x, d->TL.y, d->BR.x, d->BR.y, PenOf(d->dc),
                                Outline(d->dc, 2))))
        wmfDrawing.draw_rectangle(api, d);
}
void MeteredRop(wmfAPI* api, wmfROP_Draw_t* d) {
    if (Metered(api, BandPixels(api, d->TL.x, d->TL.y, d->BR.x, d->BR.y, 0, 0)))
        wmfDrawing.rop_draw(api, d);
}
void MeteredBitmap(wmfAPI* api, wmfBMP_Draw_t* d) {
    const double x1 = d->pt.x + double(d->crop.w) * d->pixel_width;
    const double y1 = d->pt.y + double(d->crop.h) * d->pixel_height;
    if (Metered(api, BandPixels(api, d->pt.x, d->pt.y, x1, y1, 0, 0)))
        wmfDrawing.bmp_draw(api, d);
}
void MeteredText(wmfAPI* api, wmfDrawText_t* d) {
    const wmfD_Coord corners[4] = {d->bbox.TL, d->bbox.TR, d->bbox.BL, d->bbox.BR};
    if (Metered(api, PointsPixels(api, corners, 4, 0, 0)))
        wmfDrawing.draw_text(api, d);
}
double RegionPixels(wmfAPI* api, const wmfPolyRectangle_t* d) {
    double pixels = 0;
    for (unsigned i = 0; d->TL != nullptr && d->BR != nullptr && i < d->count; ++i)
        pixels += BandPixels(api, d->TL[i].x, d->TL[i].y, d->BR[i].x, d->BR[i].y,
                             std::max(d->width, d->height), 0);
    return pixels;
}
void MeteredRegionFrame(wmfAPI* api, wmfPolyRectangle_t* d) {
    if (Metered(api, RegionPixels(api, d)))
        wmfDrawing.region_frame(api, d);
}
void MeteredRegionPaint(wmfAPI* api, wmfPolyRectangle_t* d) {
    if (Metered(api, RegionPixels(api, d)))
        wmfDrawing.region_paint(api, d);
}

// Puts the meter between the player and the device's drawing calls (each one the device has).
void MeterDrawing(wmfFunctionReference& functions) {
    wmfDrawing = functions;
#define ORBIPIX_METER(field, hook)                                                                 \
    if (functions.field != nullptr)                                                                \
        functions.field = hook;
    ORBIPIX_METER(flood_interior, MeteredFloodInterior)
    ORBIPIX_METER(flood_exterior, MeteredFloodExterior)
    ORBIPIX_METER(draw_pixel, MeteredPixel)
    ORBIPIX_METER(draw_pie, MeteredPie)
    ORBIPIX_METER(draw_chord, MeteredChord)
    ORBIPIX_METER(draw_arc, MeteredArc)
    ORBIPIX_METER(draw_ellipse, MeteredEllipse)
    ORBIPIX_METER(draw_line, MeteredLine)
    ORBIPIX_METER(poly_line, MeteredPolyLine)
    ORBIPIX_METER(draw_polygon, MeteredPolygon)
    ORBIPIX_METER(draw_polypolygon, MeteredPolyPolygon)
    ORBIPIX_METER(draw_rectangle, MeteredRectangle)
    ORBIPIX_METER(rop_draw, MeteredRop)
    ORBIPIX_METER(bmp_draw, MeteredBitmap)
    ORBIPIX_METER(draw_text, MeteredText)
    ORBIPIX_METER(region_frame, MeteredRegionFrame)
    ORBIPIX_METER(region_paint, MeteredRegionPaint)
#undef ORBIPIX_METER
}

QString FillText(int32_t width, int32_t height, int64_t limit) {
    return QStringLiteral("The metafile's records fill too much to draw at %1 x %2 (more than %3 "
                          "million pixels)")
        .arg(width)
        .arg(height)
        .arg(limit / 1000000);
}

// Rows top .. top + rows - 1 of the WMF drawn at width x height: the library maps its bounding
// box onto the picture, so the band's share of the box, drawn at the band's size, gives the same
// pixels as that part of the whole.
bool DrawWmfBand(const TMetafile& file, int32_t width, int32_t height, int32_t top, int32_t rows,
                 uint32_t background, TFillMeter& meter, const TBandSink& sink, QString& error) {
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
    MeterDrawing(*functions);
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
        meter.box = box;
        meter.width = width;
        meter.height = height;
        meter.top = top;
        meter.rows = rows;
        wmfMeter = &meter;
        ok = Wmf().wmf_play(api, 0, &band) == wmf_E_None && capture.taken && !meter.over;
        wmfMeter = nullptr;
        wmfCapture = nullptr;
    }
    Wmf().wmf_api_destroy(api);
    if (!ok)
        error = meter.over ? FillText(width, height, meter.limit / meter.drawings)
                           : QStringLiteral("The metafile cannot be drawn");
    return ok;
}

// What a drawing reaches and fills, learnt by drawing it on a device that draws nothing: each
// shape's extent in the picture's pixels (widened by its pen), their union, and the pixels of the
// picture they cost, summed: a filled shape its area within the picture, an outline of n strokes
// at most their length (each no longer than the box's sides) times the pen's width.
class TMeterEngine final : public QPaintEngine {
public:
    TMeterEngine(int32_t width, int32_t height)
        : QPaintEngine(QPaintEngine::AllFeatures), picture_(0, 0, width, height) {}

    QRectF Reach() const { return reach_; }
    double Filled() const { return filled_; }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform_ = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            pen_ = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush)
            brush_ = state.brush();
    }

    void drawPath(const QPainterPath& path) override {
        Add(path.controlPointRect(), Shape::Fillable, path.elementCount());
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        Add(QPolygonF(QList<QPointF>(points, points + count)).boundingRect(),
            mode == PolylineMode ? Shape::Outline : Shape::Fillable, count);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        Add(QPolygon(QList<QPoint>(points, points + count)).boundingRect().toRectF(),
            mode == PolylineMode ? Shape::Outline : Shape::Fillable, count);
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i)
            Add(rects[i], Shape::Fillable, 2);
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i)
            Add(rects[i].toRectF(), Shape::Fillable, 2);
    }
    void drawEllipse(const QRectF& r) override { Add(r, Shape::Fillable, 2); }
    void drawEllipse(const QRect& r) override { Add(r.toRectF(), Shape::Fillable, 2); }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i)
            Add(QRectF(lines[i].p1(), lines[i].p2()).normalized(), Shape::Outline, 1);
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i)
            Add(QRectF(lines[i].p1(), lines[i].p2()).normalized(), Shape::Outline, 1);
    }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i)
            Add(QRectF(points[i], points[i]), Shape::Outline, 1);
    }
    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i)
            Add(QRectF(points[i], points[i]), Shape::Outline, 1);
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override {
        Add(r, Shape::Area, 0);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override {
        Add(r, Shape::Area, 0);
    }
    void drawImage(const QRectF& r, const QImage&, const QRectF&,
                   Qt::ImageConversionFlags) override {
        Add(r, Shape::Area, 0);
    }
    void drawTextItem(const QPointF& p, const QTextItem& text) override {
        Add(QRectF(p.x(), p.y() - text.ascent(), text.width(), text.ascent() + text.descent()),
            Shape::Area, 0);
    }

private:
    // Fillable: the brush fills it and the pen outlines it; Outline: the pen alone; Area: its
    // pixels whatever the pen and brush.
    enum class Shape { Fillable, Outline, Area };

    void Add(QRectF r, Shape shape, int64_t strokes) {
        const bool pen = shape != Shape::Area && pen_.style() != Qt::NoPen;
        const bool filled =
            shape == Shape::Area || (shape == Shape::Fillable && brush_.style() != Qt::NoBrush);
        const qreal scale = std::sqrt(std::abs(transform_.determinant()));
        qreal penPixels = pen ? std::max<qreal>(pen_.widthF(), 0) : 0;
        if (pen && !pen_.isCosmetic())
            penPixels *= scale;
        penPixels = std::max<qreal>(penPixels, pen ? 1 : 0);
        QRectF mapped = transform_.mapRect(r);
        const qreal half = penPixels / 2;
        mapped.adjust(-half, -half, half, half);
        if (!std::isfinite(mapped.left()) || !std::isfinite(mapped.top()) ||
            !std::isfinite(mapped.right()) || !std::isfinite(mapped.bottom()) ||
            !std::isfinite(penPixels)) {
            reach_ = QRectF(-1e12, -1e12, 2e12, 2e12);
            filled_ += picture_.width() * picture_.height();
            return;
        }
        reach_ = reach_.isNull() ? mapped : reach_.united(mapped);
        if (!pen && !filled)
            return;
        if (mapped.right() < picture_.left() || mapped.left() > picture_.right() ||
            mapped.bottom() < picture_.top() || mapped.top() > picture_.bottom())
            return;
        const qreal left = std::clamp(mapped.left(), picture_.left(), picture_.right());
        const qreal right = std::clamp(mapped.right(), picture_.left(), picture_.right());
        const qreal top = std::clamp(mapped.top(), picture_.top(), picture_.bottom());
        const qreal bottom = std::clamp(mapped.bottom(), picture_.top(), picture_.bottom());
        // The edge pixels are drawn too.
        const double across = std::min(right - left + 1, picture_.width());
        const double down = std::min(bottom - top + 1, picture_.height());
        const double area = across * down;
        filled_ += filled ? area
                          : std::min(area, double(std::max<int64_t>(strokes, 1)) * (across + down) *
                                               penPixels);
    }

    QRectF picture_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    QRectF reach_;
    double filled_ = 0;
};

// A device of the picture's size and resolution that keeps nothing but the meter's figures.
class TMeterDevice final : public QPaintDevice {
public:
    TMeterDevice(int32_t width, int32_t height)
        : width_(width), height_(height), engine_(width, height) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const TMeterEngine& Meter() const { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return int(width_ * 254 / 960);
        case PdmHeightMM:
            return int(height_ * 254 / 960);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    int32_t width_;
    int32_t height_;
    mutable TMeterEngine engine_;
};

// Whether the drawing stays within four times the picture's larger side (and 4096 pixels) of
// the picture's edges, and fills no more than `fillLimit` pixels. Qt's rasteriser spends time on
// geometry far outside the picture out of all proportion to the file (a kilobyte file whose
// outline reaches 250,000 pixels below its picture drew for 7 s), and on every pixel a shape
// fills; such a drawing is refused. Measuring it costs nothing next to drawing it.
bool MeasureDrawing(QSvgRenderer& renderer, int32_t width, int32_t height, int64_t fillLimit,
                    QString& error) {
    TMeterDevice device(width, height);
    {
        QPainter painter(&device);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    const QRectF bounds = device.Meter().Reach();
    const double margin = double(std::max<int64_t>(4096, int64_t{4} * std::max(width, height)));
    if (!bounds.isNull() &&
        (bounds.left() < -margin || bounds.top() < -margin || bounds.right() > width + margin ||
         bounds.bottom() > height + margin)) {
        error = QStringLiteral("The metafile cannot be drawn");
        return false;
    }
    if (device.Meter().Filled() > double(fillLimit)) {
        error = FillText(width, height, fillLimit);
        return false;
    }
    return true;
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
    // What the drawings (every band of each) have filled so far.
    TFillMeter meter;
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
    if (!out.svg->isValid()) {
        error = QStringLiteral("The metafile cannot be drawn");
        return false;
    }
    // Every drawing fills the same pixels: one measure tells what all of them will cost.
    return MeasureDrawing(*out.svg, width, height, out.meter.limit / out.meter.drawings, error);
}

bool DrawBand(TPreparedDrawing& drawing, int32_t width, int32_t height, int32_t top, int32_t rows,
              uint32_t background, const TBandSink& sink, QString& error) {
    if (drawing.svg == nullptr)
        return DrawWmfBand(*drawing.file, width, height, top, rows, background, drawing.meter, sink,
                           error);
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
    drawing.meter.drawings = withAlpha ? 2 : 1;
    drawing.meter.limit = FillLimit(drawing.meter.drawings);
    if (!PrepareDrawing(file, int32_t(w), int32_t(h), drawing, error))
        return false;
    // Past the budget the picture and its alpha channel live in the temporary file; the
    // caller's own threshold is kept for what it allocates later.
    const int64_t threshold = bitmap.MemoryThreshold();
    if (area > MetafileMemoryBytes.load()) {
        bitmap.SetMemoryThreshold(0);
        // Storage of the same size would be kept where it is.
        if (bitmap.Location() == ieMemory)
            bitmap.FreeImage(true);
    }
    bitmap.RemoveAlphaChannel();
    const bool allocated = bitmap.Allocate(int32_t(w), int32_t(h), ie24RGB);
    TIEBitmap* alpha = allocated && withAlpha ? bitmap.GetAlphaChannel() : nullptr;
    bitmap.SetMemoryThreshold(threshold);
    if (!allocated || (withAlpha && (alpha == nullptr || alpha->IsEmpty()))) {
        bitmap.Allocate(1, 1, ie24RGB);
        error = QStringLiteral("Not enough memory for the metafile's picture");
        return false;
    }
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
    // Every row is written whole: rows kept in the temporary file need not be read first.
    const TIEDataAccess access = bitmap.Access;
    bitmap.Access = iedWrite;
    if (alpha != nullptr)
        alpha->Access = iedWrite;
    bool drawn = true;
    for (int32_t top = 0; drawn && top < int32_t(h); top += bandRows) {
        const int32_t rows = std::min<int32_t>(bandRows, int32_t(h) - top);
        drawn = DrawBand(drawing, int32_t(w), int32_t(h), top, rows, fill, colours, error) &&
                (alpha == nullptr ||
                 DrawBand(drawing, int32_t(w), int32_t(h), top, rows, 0x030201, keyed, error));
    }
    bitmap.Access = access;
    if (alpha != nullptr)
        alpha->Access = access;
    if (!drawn) {
        bitmap.Allocate(1, 1, ie24RGB);
        return false;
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
