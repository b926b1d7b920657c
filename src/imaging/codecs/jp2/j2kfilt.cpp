#include "imaging/codecs/jp2/j2kfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <openjpeg.h>

#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ieworkerpool.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

// OpenJPEG is bound when the first JPEG 2000 file is read or written, not when the program starts.
#define ORBIPIX_OPJ_CALLS(X)                                                                       \
    X(opj_codec_set_threads)                                                                       \
    X(opj_create_compress)                                                                         \
    X(opj_create_decompress)                                                                       \
    X(opj_decode)                                                                                  \
    X(opj_destroy_codec)                                                                           \
    X(opj_encode)                                                                                  \
    X(opj_end_compress)                                                                            \
    X(opj_end_decompress)                                                                          \
    X(opj_image_create)                                                                            \
    X(opj_image_destroy)                                                                           \
    X(opj_read_header)                                                                             \
    X(opj_set_default_decoder_parameters)                                                          \
    X(opj_set_default_encoder_parameters)                                                          \
    X(opj_set_error_handler)                                                                       \
    X(opj_set_info_handler)                                                                        \
    X(opj_set_warning_handler)                                                                     \
    X(opj_setup_decoder)                                                                           \
    X(opj_setup_encoder)                                                                           \
    X(opj_start_compress)                                                                          \
    X(opj_stream_create)                                                                           \
    X(opj_stream_destroy)                                                                          \
    X(opj_stream_set_read_function)                                                                \
    X(opj_stream_set_seek_function)                                                                \
    X(opj_stream_set_skip_function)                                                                \
    X(opj_stream_set_user_data)                                                                    \
    X(opj_stream_set_user_data_length)                                                             \
    X(opj_stream_set_write_function)

ORBIPIX_LAZY_LIBRARY(TOpenJpeg, OpenJpeg, ORBIPIX_OPENJPEG_LIBRARY, ORBIPIX_OPJ_CALLS)

// The calls, once OpenJpeg() is known to have loaded.
const TOpenJpeg& Opj() {
    return *OpenJpeg();
}

// OpenJPEG's stream callbacks over one of our streams. The library counts positions from the
// image's first byte, which need not be the stream's: an image may follow other data.
struct TOpjUser {
    TStream* stream;
    int64_t base; // the stream position of the image's first byte
};
OPJ_SIZE_T ReadCallback(void* buffer, OPJ_SIZE_T bytes, void* user) {
    TStream* s = static_cast<TOpjUser*>(user)->stream;
    const int64_t got = s->Read(buffer, static_cast<int64_t>(bytes));
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}
OPJ_SIZE_T WriteCallback(void* buffer, OPJ_SIZE_T bytes, void* user) {
    TStream* s = static_cast<TOpjUser*>(user)->stream;
    const int64_t put = s->Write(buffer, static_cast<int64_t>(bytes));
    return put == static_cast<int64_t>(bytes) ? bytes : static_cast<OPJ_SIZE_T>(-1);
}
OPJ_OFF_T SkipCallback(OPJ_OFF_T bytes, void* user) {
    const auto* u = static_cast<TOpjUser*>(user);
    TStream* s = u->stream;
    const int64_t from = s->Position();
    int64_t to = 0;
    if (__builtin_add_overflow(from, int64_t{bytes}, &to) || to < u->base)
        return -1;
    // Skipping while writing may pass the end: the gap is filled later.
    if (to > s->Size() && bytes > 0) {
        std::vector<uint8_t> zeros(static_cast<size_t>(to - s->Size()), 0);
        s->SetPosition(s->Size());
        s->Write(zeros.data(), static_cast<int64_t>(zeros.size()));
    }
    s->SetPosition(to);
    return bytes;
}
OPJ_BOOL SeekCallback(OPJ_OFF_T to, void* user) {
    const auto* u = static_cast<TOpjUser*>(user);
    if (to < 0 || to > u->stream->Size() - u->base)
        return OPJ_FALSE;
    u->stream->SetPosition(u->base + to);
    return OPJ_TRUE;
}

struct TCodecDeleter {
    void operator()(opj_codec_t* c) const { Opj().opj_destroy_codec(c); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* s) const { Opj().opj_stream_destroy(s); }
};
struct TImageDeleter {
    void operator()(opj_image_t* i) const { Opj().opj_image_destroy(i); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImage = std::unique_ptr<opj_image_t, TImageDeleter>;

TOpjStream MakeStream(TStream& stream, bool input) {
    TOpjStream s(Opj().opj_stream_create(64 * 1024, input ? OPJ_TRUE : OPJ_FALSE));
    if (!s)
        return s;
    auto* user = new TOpjUser{&stream, stream.Position()};
    Opj().opj_stream_set_user_data(s.get(), user,
                                   [](void* p) { delete static_cast<TOpjUser*>(p); });
    if (input) {
        Opj().opj_stream_set_read_function(s.get(), ReadCallback);
        Opj().opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(std::max<int64_t>(
                                                           0, stream.Size() - stream.Position())));
    } else {
        Opj().opj_stream_set_write_function(s.get(), WriteCallback);
    }
    Opj().opj_stream_set_skip_function(s.get(), SkipCallback);
    Opj().opj_stream_set_seek_function(s.get(), SeekCallback);
    return s;
}

void Quiet(const char*, void*) {}

uint32_t BE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint16_t BE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Where the codestream of a JP2 file lies: its "jp2c" box, from `box` (offsets from the image's
// first byte), its header of `header` bytes.
struct TCodestreamBox {
    int64_t box = -1;
    int64_t header = 0;
};

// Whether the codestream of the image at `base` reaches its end-of-codestream marker: a cut file
// lacks it. A JP2 file's codestream is its "jp2c" box (found into `where`); a bare codestream
// runs to the stream's end.
bool CodestreamWhole(TStream& stream, int64_t base, bool jp2, TCodestreamBox& where) {
    const int64_t size = stream.Size();
    int64_t end = size;
    if (jp2) {
        end = -1;
        for (int64_t at = base; at + 8 <= size;) {
            uint8_t box[16];
            stream.SetPosition(at);
            if (stream.Read(box, 8) != 8)
                break;
            int64_t length = BE32(box);
            int64_t header = 8;
            if (length == 1) {
                if (stream.Read(box + 8, 8) != 8)
                    break;
                length = static_cast<int64_t>(std::min<uint64_t>(
                    uint64_t{BE32(box + 8)} << 32 | BE32(box + 12), uint64_t{INT64_MAX} / 2));
                header = 16;
            } else if (length == 0) {
                length = size - at; // to the end of the file
            }
            if (length < header)
                break;
            if (std::memcmp(box + 4, "jp2c", 4) == 0) {
                where = {at - base, header};
                end = at + length;
                break;
            }
            at += length;
        }
        if (end < 0 || end > size)
            return false;
    }
    // Writers may pad a bare codestream with zeros after its marker.
    uint8_t tail[64] = {};
    const int64_t from = std::max(base, end - int64_t{sizeof tail});
    stream.SetPosition(from);
    int64_t n = stream.Read(tail, end - from);
    while (!jp2 && n > 2 && tail[n - 1] == 0)
        --n;
    return n >= 2 && tail[n - 2] == 0xFF && tail[n - 1] == 0xD9;
}

// A cut image made whole for the decoder: its last tile-part completed with zeros to the length
// its header gives (zeros read as empty packets: nothing more is added to the picture), tile-parts
// it never reached left out, and the end-of-codestream marker put after it; a JP2 file's
// codestream box set to the new length. The library's own reading of partial codestreams is not
// used: it reads past its buffers. Empty when the file ends inside its main header, or when more
// would be made up than a few times what the file holds.
std::vector<uint8_t> CompletedImage(TStream& stream, int64_t base, bool jp2,
                                    const TCodestreamBox& where) {
    const int64_t n = stream.Size() - base;
    if (n < 4 || n > (int64_t{1} << 30) || (jp2 && where.box < 0))
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.SetPosition(base);
    if (stream.Read(bytes.data(), n) != n)
        return {};
    const uint8_t* b = bytes.data();
    int64_t pos = jp2 ? where.box + where.header : 0;
    if (pos + 2 > n || BE16(b + pos) != 0xFF4F) // SOC
        return {};
    pos += 2;
    // The main header's marker segments, up to the first tile-part.
    while (true) {
        if (pos + 4 > n)
            return {};
        if (BE16(b + pos) == 0xFF90)
            break;
        pos += 2 + BE16(b + pos + 2);
    }
    int64_t keep = pos, target = pos;
    while (pos + 12 <= n && BE16(b + pos) == 0xFF90) {
        const int64_t length = BE32(b + pos + 6); // Psot: the whole tile-part
        if (length < 14) {
            // 0: the tile-part runs to the end marker, which is gone; the data stays as it is.
            keep = target = length == 0 ? n : pos;
            break;
        }
        if (pos + length > n) {
            keep = n;
            target = pos + length;
            break;
        }
        pos += length;
        keep = target = pos;
    }
    constexpr int64_t kMaxMadeUpShare = 8;
    if (target - keep > kMaxMadeUpShare * n)
        return {};
    bytes.resize(static_cast<size_t>(keep));
    bytes.resize(static_cast<size_t>(target), 0);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    if (jp2) {
        const uint64_t length = bytes.size() - static_cast<size_t>(where.box);
        uint8_t* h = bytes.data() + where.box;
        if (where.header == 16) {
            for (int i = 0; i < 8; ++i)
                h[8 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
        } else if (length <= UINT32_MAX) {
            for (int i = 0; i < 4; ++i)
                h[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        } else {
            return {};
        }
    }
    return bytes;
}

uint8_t To8(int32_t sample, const opj_image_comp_t& c) {
    int64_t v = sample;
    if (c.sgnd)
        v += int64_t{1} << (c.prec - 1);
    const int64_t top = (int64_t{1} << c.prec) - 1;
    v = std::clamp<int64_t>(v, 0, top);
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
}

} // namespace

bool IsJp2Stream(TStream& stream) {
    return IsJP2Stream(stream);
}

bool IsJ2kStream(TStream& stream) {
    return IsJ2KStream(stream);
}

void ReadJpeg2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                        TIOProgressRecord& progress) {
    const bool jp2 = IsJp2Stream(stream);
    if (!jp2 && !IsJ2kStream(stream)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    if (OpenJpeg() == nullptr) {
        progress.SetAborting();
        return;
    }
    TCodec codec(Opj().opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    Opj().opj_set_info_handler(codec.get(), Quiet, nullptr);
    Opj().opj_set_warning_handler(codec.get(), Quiet, nullptr);
    Opj().opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t dp;
    Opj().opj_set_default_decoder_parameters(&dp);
    // A codestream that breaks off is decoded as far as it goes (the missing data leaves the
    // finer detail or the later tiles out) and the picture is said to be cut.
    const int64_t base = stream.Position();
    TCodestreamBox where;
    const bool whole = CodestreamWhole(stream, base, jp2, where);
    stream.SetPosition(base);
    std::unique_ptr<TMemoryStream> completed;
    if (!whole && !previewOnly) {
        completed = std::make_unique<TMemoryStream>(CompletedImage(stream, base, jp2, where));
        if (completed->Size() == 0) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
    }
    TStream& input = completed ? *completed : stream;
    TOpjStream in = MakeStream(input, true);
    opj_image_t* raw = nullptr;
    // The decoder's own threads, as many as the workers: its output is the same for any count.
    if (!in || !Opj().opj_setup_decoder(codec.get(), &dp) ||
        !Opj().opj_codec_set_threads(codec.get(),
                                     std::clamp<int32_t>(IEWorkerCount, 1, kIEPoolMaxWorkers)) ||
        !Opj().opj_read_header(in.get(), codec.get(), &raw)) {
        Opj().opj_image_destroy(raw);
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    TImage image(raw);
    // The picture is the first component at its own resolution; the others are mapped onto it.
    const uint32_t n = image->numcomps;
    const int64_t w = n > 0 ? int64_t{image->comps[0].w} : 0;
    const int64_t h = n > 0 ? int64_t{image->comps[0].h} : 0;
    if (w < 1 || h < 1 || w > 500000 || h > 500000 || w * h > 1200000000 || n < 1 ||
        !limits::FitsAllocation(w * 4, h)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    const bool colour = n >= 3;
    params.Width = static_cast<int32_t>(w);
    params.Height = static_cast<int32_t>(h);
    params.BitsPerSample = static_cast<int32_t>(image->comps[0].prec);
    params.SamplesPerPixel = colour ? 3 : 1;
    params.J2000_ColorSpace = !colour ? 0 : image->color_space == OPJ_CLRSPC_SYCC ? 2 : 1;
    params.DpiX = DefaultDpiX.load();
    params.DpiY = DefaultDpiY.load();
    params.ColorMap.clear();
    if (previewOnly)
        return;
    if (!Opj().opj_decode(codec.get(), in.get(), image.get()) ||
        !Opj().opj_end_decompress(codec.get(), in.get())) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // Every component must hold samples the decoder filled, in its precision.
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (c.data == nullptr || c.prec < 1 || c.prec > 31 || c.dx == 0 || c.dy == 0) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
    }
    params.ReadIncomplete = !whole;
    if (!bitmap.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), ie24RGB)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    const uint32_t alphaIndex = colour ? 3 : 1;
    TIEBitmap* alpha = n > alphaIndex ? bitmap.GetAlphaChannel() : nullptr;
    const bool ycc = params.J2000_ColorSpace == 2;
    // A sample of component i for the image pixel (x, y), 0 outside the component.
    auto sample = [&](uint32_t i, int64_t x, int64_t y) -> uint8_t {
        const opj_image_comp_t& c = image->comps[i];
        const opj_image_comp_t& first = image->comps[0];
        const int64_t cx = (x + first.x0) * first.dx / c.dx - c.x0;
        const int64_t cy = (y + first.y0) * first.dy / c.dy - c.y0;
        if (cx < 0 || cy < 0 || cx >= c.w || cy >= c.h)
            return 0;
        return To8(c.data[cy * c.w + cx], c);
    };
    progress.per1 = 100.0 / static_cast<double>(h);
    // The common case, 8-bit unsigned colour samples on one grid, is copied as it is.
    const auto plain = [&](uint32_t i) {
        const opj_image_comp_t& c = image->comps[i];
        return c.prec == 8 && !c.sgnd && c.dx == 1 && c.dy == 1 && c.x0 == image->comps[0].x0 &&
               c.y0 == image->comps[0].y0 && c.w == w && c.h == h;
    };
    if (colour && !ycc && alpha == nullptr && plain(0) && plain(1) && plain(2)) {
        // Rows are independent: on the workers, in bands, so that a stop is seen between them.
        const OPJ_INT32 *red = image->comps[0].data, *green = image->comps[1].data,
                        *blue = image->comps[2].data;
        const int32_t workers = bitmap.Location() == ieMemory
                                    ? std::clamp<int32_t>(IEWorkerCount, 1, kIEPoolMaxWorkers)
                                    : 1;
        constexpr int64_t kBandRows = 256, kTaskRows = 16;
        for (int64_t y0 = 0; y0 < h && !progress.Aborted(); y0 += kBandRows) {
            const int64_t rows = std::min<int64_t>(kBandRows, h - y0);
            const int32_t tasks = int32_t((rows + kTaskRows - 1) / kTaskRows);
            IERunTasks(tasks, std::min(workers, tasks) - 1, [&](int32_t task) {
                const int64_t end = y0 + std::min(rows, (task + 1) * kTaskRows);
                for (int64_t y = y0 + task * kTaskRows; y < end; ++y) {
                    uint8_t* o = bitmap.Scanline(static_cast<int32_t>(y));
                    const OPJ_INT32 *r = red + y * w, *g = green + y * w, *b = blue + y * w;
                    for (int64_t x = 0; x < w; ++x, o += 3) {
                        o[0] = uint8_t(std::clamp(b[x], 0, 255));
                        o[1] = uint8_t(std::clamp(g[x], 0, 255));
                        o[2] = uint8_t(std::clamp(r[x], 0, 255));
                    }
                }
            });
            progress.ReportRow(y0 + rows);
        }
        return;
    }
    for (int64_t y = 0; y < h && !progress.Aborted(); ++y) {
        auto* row = reinterpret_cast<TRGB*>(bitmap.Scanline(static_cast<int32_t>(y)));
        uint8_t* a = alpha ? alpha->Scanline(static_cast<int32_t>(y)) : nullptr;
        for (int64_t x = 0; x < w; ++x) {
            if (!colour) {
                const uint8_t v = sample(0, x, y);
                row[x] = TRGB{v, v, v};
            } else if (!ycc) {
                row[x] = TRGB{sample(2, x, y), sample(1, x, y), sample(0, x, y)};
            } else {
                const double yy = sample(0, x, y), cb = sample(1, x, y) - 128.0,
                             cr = sample(2, x, y) - 128.0;
                auto clamp = [](double v) {
                    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                };
                row[x] = TRGB{clamp(yy + 1.772 * cb), clamp(yy - 0.344136 * cb - 0.714136 * cr),
                              clamp(yy + 1.402 * cr)};
            }
            if (a)
                a[x] = sample(alphaIndex, x, y);
        }
        progress.ReportRow(y + 1);
    }
}

void WriteJpeg2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool codestream,
                         TIOProgressRecord& progress) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w < 1 || h < 1 || OpenJpeg() == nullptr) {
        progress.SetAborting();
        return;
    }
    std::unique_ptr<TIEBitmap> flat = FlattenedOnWhite(bitmap);
    TIEBitmap& src = flat ? *flat : bitmap;
    const bool bilevel = src.PixelFormat() == ie1g;
    const bool grey = bilevel || params.J2000_ColorSpace == 0;
    const int prec = bilevel ? 1 : 8;
    const uint32_t n = grey ? 1 : 3;
    opj_image_cmptparm_t parts[3] = {};
    for (uint32_t i = 0; i < n; ++i) {
        parts[i].dx = parts[i].dy = 1;
        parts[i].w = static_cast<OPJ_UINT32>(w);
        parts[i].h = static_cast<OPJ_UINT32>(h);
        parts[i].prec = static_cast<OPJ_UINT32>(prec);
        parts[i].sgnd = 0;
    }
    TImage image(Opj().opj_image_create(n, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) {
        progress.SetAborting();
        return;
    }
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(w);
    image->y1 = static_cast<OPJ_UINT32>(h);
    std::vector<TRGB> bgr(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
        if (bilevel) {
            const uint8_t* row = src.Scanline(y);
            for (int32_t x = 0; x < w; ++x)
                image->comps[0].data[at + static_cast<size_t>(x)] =
                    (row[x >> 3] >> (7 - (x & 7))) & 1;
            continue;
        }
        RowToBGR(src, y, bgr.data());
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = bgr[static_cast<size_t>(x)];
            if (grey) {
                image->comps[0].data[at + static_cast<size_t>(x)] =
                    (c.r * GreyWeightRed + c.g * GreyWeightGreen + c.b * GreyWeightBlue) / 100;
            } else {
                image->comps[0].data[at + static_cast<size_t>(x)] = c.r;
                image->comps[1].data[at + static_cast<size_t>(x)] = c.g;
                image->comps[2].data[at + static_cast<size_t>(x)] = c.b;
            }
        }
    }
    opj_cparameters_t cp;
    Opj().opj_set_default_encoder_parameters(&cp);
    const double rate = params.J2000_Rate;
    const bool lossy = rate > 0 && rate < 1;
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = lossy ? static_cast<float>(1.0 / rate) : 0.0f;
    cp.cp_disto_alloc = 1;
    cp.irreversible = lossy ? 1 : 0;
    cp.prog_order = params.J2000_ScalableBy == 1 ? OPJ_RLCP : OPJ_LRCP;
    // Each resolution level halves the smaller side, which must stay at least 1.
    int levels = 1;
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    cp.numresolution = levels;
    cp.tcp_mct = grey ? 0 : 1;
    TCodec codec(Opj().opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    Opj().opj_set_info_handler(codec.get(), Quiet, nullptr);
    Opj().opj_set_warning_handler(codec.get(), Quiet, nullptr);
    Opj().opj_set_error_handler(codec.get(), Quiet, nullptr);
    TOpjStream out = MakeStream(stream, false);
    // The encoder's threads, as the decoder's (a library that cannot encode on several refuses
    // them and encodes on one).
    if (out && Opj().opj_setup_encoder(codec.get(), &cp, image.get()))
        Opj().opj_codec_set_threads(codec.get(),
                                    std::clamp<int32_t>(IEWorkerCount, 1, kIEPoolMaxWorkers));
    else
        out.reset();
    if (!out || !Opj().opj_start_compress(codec.get(), image.get(), out.get()) ||
        !Opj().opj_encode(codec.get(), out.get()) ||
        !Opj().opj_end_compress(codec.get(), out.get()))
        progress.SetAborting();
}

const TIOFormatCodec& Jp2FormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadJpeg2000Stream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteJpeg2000Stream(s, b, p, false, r);
        },
        IsJp2Stream};
    return codec;
}

const TIOFormatCodec& J2kFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadJpeg2000Stream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteJpeg2000Stream(s, b, p, true, r);
        },
        IsJ2kStream};
    return codec;
}

} // namespace orbipix
