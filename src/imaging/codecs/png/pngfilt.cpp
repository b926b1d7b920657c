/*
 * Reads and writes PNG through libpng. A read checks the header and the file's length before
 * allocating the bitmap, fills the params, and then takes the rows straight into the bitmap,
 * through a buffer that is split into colour and alpha, or averaged into a smaller bitmap. A write
 * first settles the row kind and palette, then sends header and rows. The calls that move file
 * data run inside PngGuard, which turns libpng's longjmp into false, so objects with destructors
 * are made outside it. A read that breaks off still returns true, so callers check the abort flag.
 */
#include "imaging/codecs/png/pngfilt.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "common/classes.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

constexpr int64_t kMaxPngPixels = 1200000000;
// Above 30,000,000 pixels the stream must hold at least 10,000 bytes: a 6000 x 6000 picture in a
// stream of 9,000 is refused before its rows are looked at.
constexpr int64_t kSmallStreamPixels = 30000000;
constexpr int64_t kSmallStreamBytes = 10000;

// What the read and write callbacks get through libpng's io pointer. shortWrite lets the writer
// tell a failing stream, which ends in an abort, from other libpng errors, which raise.
struct TPngIo {
    TStream* stream = nullptr;
    bool shortWrite = false;
    // Reading stops here as at the file's end (see PngReadableEnd).
    int64_t end = INT64_MAX;
};

// Turns an exception or a short read into false, as it is called from inside libpng's C code,
// which an exception must not cross.
bool ReadExactly(TStream& stream, void* data, int64_t count) noexcept {
    try {
        return stream.Read(data, count) == count;
    } catch (...) {
        return false;
    }
}

bool WriteExactly(TStream& stream, const void* data, int64_t count) noexcept {
    try {
        return stream.Write(data, count) == count;
    } catch (...) {
        return false;
    }
}

// The callbacks hold no object with a destructor when they leave through png_error, so the
// longjmp back to PngGuard skips nothing that needs cleaning up.
void ReadData(png_structp png, png_bytep data, size_t length) {
    auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
    // The room left is compared rather than the sum of position and length, so nothing overflows
    // when end is INT64_MAX.
    if (int64_t(length) > io->end - io->stream->Position() ||
        !ReadExactly(*io->stream, data, static_cast<int64_t>(length)))
        png_error(png, "unexpected end of the PNG data");
}

// The library allocates every chunk but the image data whole, by the length its header claims,
// before reading it: a claim of gigabytes in a small file is gigabytes. The file is read as if it
// ended at the first such chunk that does not fit in it (what precedes it still shows).
int64_t PngReadableEnd(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    // The 8-byte signature is skipped without a test; a chunk is then 4 bytes of length, 4 of
    // type, the data and 4 of checksum. An IHDR of 13 bytes at 8 puts the next chunk at 33.
    int64_t pos = start + 8;
    uint8_t header[8];
    while (size - pos >= 8) {
        stream.SetPosition(pos);
        if (!ReadExactly(stream, header, 8))
            break;
        const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 |
                                uint32_t(header[2]) << 8 | header[3];
        // Image data is exempt because libpng takes it in small pieces, so a cut picture still
        // gives its first rows. For the others the claim is held against the bytes behind the
        // chunk's header: at 100 in a stream of 500, a claim of 1000 exceeds 392 and the end
        // becomes 100.
        if (std::memcmp(header + 4, "IDAT", 4) != 0 && length > size - pos - 8) {
            stream.SetPosition(start);
            return pos;
        }
        pos += int64_t{length} + 12;
    }
    stream.SetPosition(start);
    return size;
}

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
    if (!WriteExactly(*io->stream, data, static_cast<int64_t>(length))) {
        io->shortWrite = true;
        png_error(png, "short write");
    }
}

// Must exist although it does nothing: given a null function, libpng would flush the io pointer as
// a C file.
void FlushData(png_structp) {}

// libpng requires its error function not to return. The jump goes to the setjmp of the PngGuard
// that is running; the message is dropped and callers word their own.
[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Runs body, which calls libpng; false when libpng reported an error. body must not create
// objects with destructors: an error leaves it by longjmp.
template <class F>
bool PngGuard(png_structp png, F&& body) {
    // setjmp returns 0 when first called and non-zero when OnError jumps back. The target is this
    // call's frame, so it holds only while body runs, and each guarded step sets its own.
    if (setjmp(png_jmpbuf(png)))
        return false;
    body();
    return true;
}

// Frees libpng's structures on each way out of the reader, refusals and exceptions included; info
// may still be null if its creation failed.
struct TPngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~TPngReadStruct() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct TPngWriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~TPngWriteStruct() {
        if (png != nullptr)
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Brings a sample of 1 to 16 bits to 0..255. 16-bit values keep their high byte, so 0xABCD gives
// 0xAB; smaller depths are stretched, so 10 of 15 at 4 bits gives 170. Below 8 bits, values above
// the depth's maximum are clamped first.
uint8_t To8(uint16_t v, int depth) {
    if (depth == 16)
        return static_cast<uint8_t>(v >> 8);
    if (depth >= 8)
        return static_cast<uint8_t>(v);
    const int maxValue = (1 << depth) - 1;
    return static_cast<uint8_t>(std::min(v, static_cast<uint16_t>(maxValue)) * 255 / maxValue);
}

// The refusal of a file before its pixels.
bool Refuse(TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressRecord& progress, bool paramsOnly,
            QString* why, const QString& reason) {
    bmpfilt::ResetOutcome(bitmap, params, paramsOnly, progress);
    if (why != nullptr)
        *why = reason;
    return false;
}

// The bytes of image data asked for at a time.
constexpr png_size_t kIdatReadSize = 1024;

} // namespace

// keepCut: a file that breaks off after rows were read gives those rows, marked as read
// incomplete, rather than failing.
bool ReadPNGStreamWhy(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                      TIOProgressRecord& progress, bool paramsOnly, bool keepAlpha,
                      bool useBackground, bool keepCut, QString* why);

bool ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool paramsOnly, bool keepAlpha, bool useBackground,
                   bool keepCut) {
    return ReadPNGStreamWhy(stream, bitmap, params, progress, paramsOnly, keepAlpha, useBackground,
                            keepCut, nullptr);
}

namespace {

// The rows of a huge picture (8-bit, 3 channels blue first or 4 red first) averaged into the
// bitmap fitted into the reduction box as they are read: each target pixel is the mean of the
// source pixels that map onto it, colours weighted by their alpha where alpha is kept.
bool ReadReducedRows(png_structp png, int32_t w, int32_t h, int channels, TIEBitmap& bitmap,
                     TIOParamsVals& params, TIOProgressRecord& progress, bool keepAlpha,
                     bool useBackground, bool keepCut, QString* why) {
    int32_t tw = w, th = h;
    IEFitSizeKeepAspect(tw, th, kHugePngBox, kHugePngBox);
    // A background takes the place of alpha: with useBackground the pixels are blended and no
    // alpha channel is made.
    const bool withAlpha = channels == 4 && keepAlpha && !useBackground;
    bitmap.RemoveAlphaChannel();
    if ((channels != 3 && channels != 4) || !bitmap.Allocate(tw, th, ie24RGB))
        return Refuse(bitmap, params, progress, false, why,
                      QStringLiteral("Out of memory for the PNG image (%1 x %2)").arg(w).arg(h));
    TIEBitmap* alpha = withAlpha ? bitmap.GetAlphaChannel() : nullptr;
    // Each source column is mapped once to its target column. With w 10 and tw 4, columns 0-2 go
    // to 0, 3-4 to 1, 5-7 to 2 and 8-9 to 3, so perColumn holds 3, 2, 3, 2; the mean needs these
    // uneven counts.
    std::vector<int32_t> column(static_cast<size_t>(w));
    std::vector<uint32_t> perColumn(static_cast<size_t>(tw), 0);
    for (int32_t x = 0; x < w; ++x) {
        column[size_t(x)] = int32_t(int64_t(x) * tw / w);
        ++perColumn[size_t(column[size_t(x)])];
    }
    // Blue, green, red (alpha-weighted when alpha is kept) and alpha per target pixel of the row.
    std::vector<uint64_t> sums(size_t(tw) * 4, 0);
    std::vector<uint8_t> row(size_t(w) * size_t(channels));
    const TRGB background = params.PNG_Background;
    int32_t current = 0, rowsIn = 0, rowsDone = 0;
    // Turns the sums into the target row and clears them for the next. With alpha kept, colours
    // are divided by the alpha total: red 200 at alpha 255 beside a clear black pixel gives red
    // 200 with alpha 128, not a darkened 100.
    const auto flush = [&] {
        if (rowsIn == 0)
            return;
        uint8_t* out = bitmap.Scanline(current);
        uint8_t* a = alpha ? alpha->Scanline(current) : nullptr;
        for (int32_t x = 0; x < tw; ++x) {
            const uint64_t* sum = &sums[size_t(x) * 4];
            const uint64_t count = uint64_t(perColumn[size_t(x)]) * uint64_t(rowsIn);
            const uint64_t weight = a ? sum[3] : count;
            // Half the divisor is added to round to nearest; a wholly clear cell has no weight and
            // gets 0, which avoids a division by zero.
            for (int k = 0; k < 3; ++k)
                out[x * 3 + k] = weight == 0 ? 0 : uint8_t((sum[k] + weight / 2) / weight);
            if (a)
                a[x] = uint8_t((sum[3] + count / 2) / count);
        }
        std::fill(sums.begin(), sums.end(), 0);
        rowsIn = 0;
    };
    // Adds the row to the sums. Three-channel rows come blue first, through png_set_bgr;
    // four-channel ones come red first, so their outer bytes are swapped here.
    const auto add = [&] {
        const uint8_t* in = row.data();
        for (int32_t x = 0; x < w; ++x, in += channels) {
            uint64_t* sum = &sums[size_t(column[size_t(x)]) * 4];
            if (channels == 3) {
                sum[0] += in[0];
                sum[1] += in[1];
                sum[2] += in[2];
                continue;
            }
            const uint32_t k = in[3];
            if (withAlpha) {
                sum[0] += in[2] * k;
                sum[1] += in[1] * k;
                sum[2] += in[0] * k;
                sum[3] += k;
            } else if (useBackground) {
                sum[0] += (in[2] * k + background.b * (255 - k) + 127) / 255;
                sum[1] += (in[1] * k + background.g * (255 - k) + 127) / 255;
                sum[2] += (in[0] * k + background.r * (255 - k) + 127) / 255;
            } else {
                sum[0] += in[2];
                sum[1] += in[1];
                sum[2] += in[0];
            }
        }
        ++rowsIn;
    };
    progress.per1 = 100.0 / static_cast<double>(h);
    progress.val = 0;
    bool stopped = false;
    // No object with a destructor lives inside the guarded body (see PngGuard).
    const bool read = PngGuard(png, [&] {
        for (int32_t y = 0; y < h; ++y) {
            png_read_row(png, row.data(), nullptr);
            // Source rows map to target rows as the columns do. They come top to bottom, so a new
            // target means the former one is complete and can be flushed before this row is added.
            const auto target = int32_t(int64_t(y) * th / h);
            if (target != current) {
                flush();
                current = target;
            }
            add();
            rowsDone = y + 1;
            progress.ReportRow(++progress.val);
            if (progress.Aborted()) {
                stopped = true;
                break;
            }
        }
    });
    // The last target row has no successor to trigger its flush. After a cut it is the mean of the
    // rows that did arrive, since flush counts with rowsIn.
    flush();
    // Target rows no source row reached (a cut file) stay clear.
    for (int32_t y = rowsDone > 0 ? int32_t(int64_t(rowsDone - 1) * th / h) + 1 : 0; y < th; ++y) {
        // With h 10 and th 4, six rows read end in target row 2, so clearing starts at 3.
        std::fill_n(bitmap.Scanline(y), size_t(tw) * 3, uint8_t{0});
        if (alpha)
            std::fill_n(alpha->Scanline(y), size_t(tw), uint8_t{0});
    }
    if (alpha)
        alpha->UpdateFullFlag();
    params.LargeImageReduced = true;
    if (!read) {
        if (keepCut && rowsDone > 0) {
            params.ReadIncomplete = true;
            return true;
        }
        progress.SetAborting();
        if (why != nullptr)
            *why = QStringLiteral("The PNG data ends early (%1 of %2 rows)").arg(rowsDone).arg(h);
        return true;
    }
    if (!stopped)
        PngGuard(png, [&] { png_read_end(png, nullptr); });
    return true;
}

} // namespace

// Returns false when the file is refused before its pixels, and true once the params are filled
// for paramsOnly or the reading of pixels has begun, even if that ends in an abort. The order
// matters: the limits are checked on the header, the params are filled, the libpng conversions are
// set, and the bitmap is allocated only after the file has been found long enough.
bool ReadPNGStreamWhy(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                      TIOProgressRecord& progress, bool paramsOnly, bool keepAlpha,
                      bool useBackground, bool keepCut, QString* why) {
    TPngIo io{&stream};
    io.end = PngReadableEnd(stream);
    TPngReadStruct r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
    if (r.png != nullptr)
        r.info = png_create_info_struct(r.png);
    if (r.png == nullptr || r.info == nullptr)
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("Out of memory for the PNG reader"));
    png_set_read_fn(r.png, &io, ReadData);
    // The image data is read in small pieces, so that a file cut short loses only the piece it
    // ends in (a read asks for the whole piece or fails), not up to 8 KB of rows.
    png_set_compression_buffer_size(r.png, kIdatReadSize);
    // A wrong checksum on a critical chunk is not fatal (zlib's own check still guards the image
    // data), so it is not computed either: its warning would be ignored.
    png_set_crc_action(r.png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
    png_structp png = r.png;
    png_infop info = r.info;
    if (!PngGuard(png, [&] { png_read_info(png, info); }))
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("Not a readable PNG file"));

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    const int64_t pixels = int64_t{w} * int64_t{h};
    const int64_t streamSize = stream.Size();
    // A huge picture asked for reduced needs no memory of its size: only the time its data takes.
    const bool reduce = params.ReduceHugeImages && !paramsOnly && pixels > HugePngPixels.load() &&
                        interlace == PNG_INTERLACE_NONE;
    // Cleared first, so that a value from an earlier read does not stay; ReadReducedRows sets it
    // again.
    params.LargeImageReduced = false;
    // The pixel data that deflate can make of what the file holds is checked before the image
    // is allocated, below.
    if (pixels <= 0 || w > limits::kMaxSide || h > limits::kMaxSide ||
        (pixels > kMaxPngPixels && !reduce) ||
        (pixels > kSmallStreamPixels && streamSize < kSmallStreamBytes))
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("The PNG image is too large (%1 x %2)").arg(w).arg(h));
    // Text chunks, in file order.
    params.PNG_TextKeys.clear();
    params.PNG_TextValues.clear();
    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(png, info, &texts, &textCount);
    for (int i = 0; i < textCount; ++i) {
        params.PNG_TextKeys.append(QByteArray(texts[i].key));
        params.PNG_TextValues.append(QByteArray(texts[i].text, qsizetype(texts[i].text_length)));
    }
    // An EXIF block ahead of the image data (libpng sees the chunks before IDAT here).
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (params.LoadExif && png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr &&
        exifSize > 0)
        ReadExifBlock(exif, int64_t(exifSize), params);

    png_color_16p fileBackground = nullptr;
    // The file's own background replaces the one in params; without one, the colour already in
    // params is blended in.
    if (useBackground && png_get_bKGD(png, info, &fileBackground) != 0 &&
        fileBackground != nullptr) {
        // libpng gives palette files the entry's colour and grey files the level in all three.
        const int bits = colourType == PNG_COLOR_TYPE_PALETTE ? 8 : depth;
        params.PNG_Background =
            TRGB{To8(fileBackground->blue, bits), To8(fileBackground->green, bits),
                 To8(fileBackground->red, bits)};
    }

    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Native rows go into the bitmap as they are in the file, which works only for 8-bit grey or
    // palette pictures without transparency. Reduction needs 3 or 4 channels to average, so it
    // rules this out, and packed 1-bit grey below likewise.
    const bool native = params.NativePixelFormat && depth == 8 && (palette || grey) && !hasTrns &&
                        (colourType & PNG_COLOR_MASK_ALPHA) == 0 && !reduce;
    const bool packedGrey = grey && depth == 1 && !hasTrns && !palette && !reduce;
    // In this branch the rows come out as 8-bit colour of 3 channels, or 4 with transparency.
    // libpng must know the conversions before png_read_update_info, which fixes the row layout.
    if (!native && !packedGrey) {
        if (palette)
            png_set_palette_to_rgb(png);
        if (grey && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        // Transparency of every colour type becomes alpha, so that none is lost.
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        if (depth == 16)
            png_set_strip_16(png);
        if (grey)
            png_set_gray_to_rgb(png);
        // Rows with alpha are split by us, which puts blue first on the way; the others go
        // straight into the bitmap in its order.
        if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns)
            png_set_bgr(png);
    }
    // Also has to precede png_read_update_info. Adam7 files give 7 passes, each of which visits
    // all rows.
    const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    if (!PngGuard(png, [&] { png_read_update_info(png, info); }))
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("Not a readable PNG file"));
    // Counts the channels after the conversions, while SamplesPerPixel below describes the file: a
    // palette picture with transparency has 4 here and 1 there.
    const int channels = png_get_channels(png, info);

    params.Width = static_cast<int32_t>(w);
    params.Height = static_cast<int32_t>(h);
    params.BitsPerSample = depth;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        params.SamplesPerPixel = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        params.SamplesPerPixel = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        params.SamplesPerPixel = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        params.SamplesPerPixel = 4;
        break;
    default:
        break;
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    const bool phys = png_get_pHYs(png, info, &resX, &resY, &unit) != 0;
    const bool metres = phys && unit == PNG_RESOLUTION_METER;
    // A density without the metre unit is only a ratio, so 0 is passed along with the default.
    // Values are capped at 0x7FFFFFFF, as a larger one would turn negative in the cast.
    params.DpiX = bmpfilt::DpiFromPpm(
        metres ? static_cast<int32_t>(std::min<png_uint_32>(resX, 0x7FFFFFFF)) : 0, DefaultDpiX);
    params.DpiY = bmpfilt::DpiFromPpm(
        metres ? static_cast<int32_t>(std::min<png_uint_32>(resY, 0x7FFFFFFF)) : 0, DefaultDpiY);
    params.ColorMap.clear();
    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        if (count < 0 || count > 256)
            return Refuse(bitmap, params, progress, paramsOnly, why,
                          QStringLiteral("The PNG palette has %1 entries").arg(count));
        for (int i = 0; i < count; ++i)
            params.ColorMap.push_back(TRGB{entries[i].blue, entries[i].green, entries[i].red});
    }
    params.PNG_Interlaced = interlace != PNG_INTERLACE_NONE;
    if (paramsOnly)
        return true;

    // The length of the unpacked rows as the file stores them, with one filter byte per row: a
    // 24-bit row of 100 pixels is 301. It is set against the bytes left in the stream, so a small
    // file that claims a huge picture is refused before the allocation.
    const int64_t fileRowBytes = limits::RowBytes(w, int64_t{depth} * params.SamplesPerPixel, 8);
    int64_t declared = 0;
    if (!limits::Mul(fileRowBytes + 1, h, declared) ||
        !limits::Carried(declared, streamSize - stream.Position(), limits::kDeflate))
        return Refuse(
            bitmap, params, progress, paramsOnly, why,
            QStringLiteral("The PNG file is too short for its size (%1 x %2)").arg(w).arg(h));

    if (reduce)
        return ReadReducedRows(png, static_cast<int32_t>(w), static_cast<int32_t>(h), channels,
                               bitmap, params, progress, keepAlpha, useBackground, keepCut, why);

    // The bitmap.
    TIEPixelFormat format = ie24RGB;
    if (packedGrey)
        format = ie1g;
    else if (native)
        format = palette ? ie8p : ie8g;
    const int64_t rowLength = IERowLength(w, IEBitsPerPixel(format));
    const bool split = channels == 4;
    // Interlaced pictures come back to each row in later passes, so with alpha the whole picture
    // has to be buffered; otherwise one row is enough, and none without a split.
    const int64_t bufferRows = split ? (passes > 1 ? int64_t{h} : 1) : 0;
    // The channel test guards the direct reads: libpng writes w times channels samples into a
    // bitmap row, so the count must match the format.
    if (!limits::FitsAllocation(rowLength, h) ||
        !limits::FitsAllocation(int64_t{w} * 4, bufferRows) || channels > 4 ||
        (!split && channels != (format == ie24RGB ? 3 : 1)))
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("The PNG image is too large (%1 x %2)").arg(w).arg(h));
    bitmap.RemoveAlphaChannel();
    // Rows of a progressive (interlaced) file are built up over the passes, so they start clear;
    // the others are written whole, and those an error or a stop leaves are cleared below.
    const bool allocated =
        passes > 1 ? bitmap.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), format)
                   : bmpfilt::AllocateWholeRows(bitmap, static_cast<int32_t>(w),
                                                static_cast<int32_t>(h), format);
    if (!allocated)
        return Refuse(bitmap, params, progress, paramsOnly, why,
                      QStringLiteral("Out of memory for the PNG image (%1 x %2)").arg(w).arg(h));
    if (format == ie8p)
        for (int i = 0; i < static_cast<int>(params.ColorMap.size()); ++i)
            bitmap.SetPaletteColor(i, params.ColorMap[static_cast<size_t>(i)]);

    std::vector<uint8_t> buffer(static_cast<size_t>(int64_t{w} * 4 * bufferRows));
    const TRGB background = params.PNG_Background;
    TIEBitmap* alpha = nullptr;
    if (split && keepAlpha && !useBackground) {
        alpha = bitmap.GetAlphaChannel();
        // Marked as not full because the writer below treats a full channel as no alpha at all.
        alpha->SetFull(false);
    }
    // BGRA row in, BGR row and alpha out.
    const auto splitRow = [&](const uint8_t* in, int32_t y) {
        // in has red first, since png_set_bgr is left off for rows with alpha; the bitmap wants
        // blue first.
        uint8_t* out = bitmap.Scanline(y);
        if (useBackground) {
            for (png_uint_32 x = 0; x < w; ++x, in += 4, out += 3) {
                const int k = in[3];
                out[0] = static_cast<uint8_t>((in[2] * k + background.b * (255 - k) + 127) / 255);
                out[1] = static_cast<uint8_t>((in[1] * k + background.g * (255 - k) + 127) / 255);
                out[2] = static_cast<uint8_t>((in[0] * k + background.r * (255 - k) + 127) / 255);
            }
        } else if (alpha != nullptr) {
            uint8_t* a = alpha->Scanline(y);
            for (png_uint_32 x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                a[x] = in[3];
            }
        } else {
            for (png_uint_32 x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    };

    progress.per1 = 100.0 / (static_cast<double>(h) * passes);
    progress.val = 0;
    int32_t rowsDone = 0;
    bool stopped = false;
    const bool interlacedSplit = split && passes > 1;
    const bool read = PngGuard(png, [&] {
        for (int pass = 0; pass < passes && !stopped; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                const auto row = static_cast<int32_t>(y);
                // Rows without alpha are read straight into the bitmap. size_t{y} comes first in
                // the product so that it is computed in size_t rather than in 32 bits.
                uint8_t* target = !split            ? bitmap.Scanline(row)
                                  : interlacedSplit ? buffer.data() + size_t{y} * w * 4
                                                    : buffer.data();
                // In the early passes of an interlaced file this changes only the pixels of that
                // pass, so the target must keep what earlier passes put there.
                png_read_row(png, target, nullptr);
                if (split && !interlacedSplit)
                    splitRow(target, row);
                // Only the last pass completes rows, so an interlaced file cut earlier still has
                // rowsDone 0.
                if (pass == passes - 1)
                    rowsDone = row + 1;
                progress.ReportRow(++progress.val);
                if (progress.Aborted()) {
                    stopped = true;
                    break;
                }
            }
    });
    // Runs after an error or a stop too, so what the finished passes brought reaches the bitmap.
    if (interlacedSplit)
        for (png_uint_32 y = 0; y < h; ++y)
            splitRow(buffer.data() + size_t{y} * w * 4, static_cast<int32_t>(y));
    // Interlaced rows past rowsDone already hold the coarse picture of earlier passes and must not
    // be wiped.
    if (passes == 1)
        bmpfilt::ClearRows(bitmap, rowsDone, static_cast<int32_t>(h));
    if (!read) {
        // A file that breaks off keeps what was read; the rest is zero. An interlaced file's
        // early passes already give the whole picture coarsely.
        if (keepCut && (rowsDone > 0 || (passes > 1 && progress.val > 0))) {
            params.ReadIncomplete = true;
            return true;
        }
        progress.SetAborting();
        if (why != nullptr)
            *why = QStringLiteral("The PNG data ends early (%1 of %2 rows)").arg(rowsDone).arg(h);
        return true;
    }
    // What follows the pixels (text, checksums) cannot spoil a complete image.
    if (!stopped)
        PngGuard(png, [&] { png_read_end(png, nullptr); });
    return true;
}

// Settles the kind of rows, builds the palette, writes the header and then the rows. A stream that
// stops taking data sets the abort flag; an empty picture or another libpng error raises. Some of
// params change on the way: the background becomes white, and one-sample depths other than 1 and 8
// become 8.
void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    params.PNG_Background = TRGB{255, 255, 255};
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w < 1 || h < 1)
        throw EInvalidGraphic(QStringLiteral("Error on creating PNG"));
    // A full alpha channel says nothing the colours do not, so it is left out and the file has no
    // alpha.
    TIEBitmap* alpha = bitmap.HasAlphaChannel() && !bitmap.AlphaChannel()->Full()
                           ? bitmap.AlphaChannel()
                           : nullptr;
    const int32_t samples = params.SamplesPerPixel;
    if (samples == 1 && params.BitsPerSample != 1 && params.BitsPerSample != 8)
        params.BitsPerSample = 8;
    const TIEPixelFormat pf = bitmap.PixelFormat();

    // What is written, and from which rows.
    enum { kGrey1, kPalette1, kGrey8Direct, kPalette8, kRGB } kind;
    std::unique_ptr<bmpfilt::TBilevelRows> bilevel;
    std::unique_ptr<TIEBitmap> converted;
    TIEBitmap* source = &bitmap;
    if (params.BitsPerSample == 1) {
        // One bit per pixel whatever the samples: a colour type of RGB would not match the rows.
        bilevel = std::make_unique<bmpfilt::TBilevelRows>(bitmap);
        const auto& pal = bilevel->Palette();
        // Only black as 0 and white as 1 matches PNG's 1-bit grey; the reverse order or other
        // colours need a palette of two entries.
        kind = pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255} ? kGrey1 : kPalette1;
        alpha = nullptr;
    } else if (samples == 1 && pf == ie8g && alpha == nullptr) {
        kind = kGrey8Direct;
    } else {
        // 24-bit pictures are used as they are, and so are 8-bit palette ones bound for a palette
        // without alpha; the rest are converted to 24 bits, which makeRow can read as blue, green
        // and red.
        const bool keep = pf == ie24RGB || (samples == 1 && pf == ie8p && alpha == nullptr);
        if (!keep) {
            converted = bmpfilt::ConvertedCopy(bitmap, ie24RGB);
            source = converted.get();
        }
        kind = samples == 1 ? kPalette8 : kRGB;
    }

    // Palettes of one-sample images.
    std::vector<png_color> plte;
    std::unique_ptr<bmpfilt::TIndexedRows> indexed;
    bool greyFromQuantizer = false;
    bool alphaPalette = false;
    if (kind == kPalette1) {
        for (const TRGB& c : bilevel->Palette())
            plte.push_back(png_color{c.r, c.g, c.b});
    } else if (kind == kPalette8) {
        if (alpha != nullptr) {
            // Entry 0 is the background, the one transparent entry; the colours take 1..255.
            alphaPalette = true;
            // One colour fewer, as entry 0 is taken: quantizer indexes 0..254 move up to 1..255 in
            // makeRow and still fit a byte.
            indexed = std::make_unique<bmpfilt::TIndexedRows>(*source, 255);
            plte.push_back(png_color{255, 255, 255});
            for (const TRGB& c : indexed->Palette())
                plte.push_back(png_color{c.r, c.g, c.b});
        } else {
            indexed = std::make_unique<bmpfilt::TIndexedRows>(*source, 256);
            // A grey picture that is not ie8p gets no PLTE: its indexes are written as grey
            // levels.
            greyFromQuantizer = source->PixelFormat() != ie8p && source->IsGrayscale();
            if (!greyFromQuantizer)
                for (const TRGB& c : indexed->Palette())
                    plte.push_back(png_color{c.r, c.g, c.b});
        }
    }

    TPngIo io{&stream};
    TPngWriteStruct s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (s.png != nullptr)
        s.info = png_create_info_struct(s.png);
    if (s.png == nullptr || s.info == nullptr)
        throw EInvalidGraphic(QStringLiteral("Error on creating PNG"));
    png_structp png = s.png;
    png_infop info = s.info;
    png_set_write_fn(png, &io, WriteData, FlushData);

    int colourType = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (kind) {
    case kGrey1:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 1;
        break;
    case kPalette1:
        colourType = PNG_COLOR_TYPE_PALETTE;
        depth = 1;
        break;
    case kGrey8Direct:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case kPalette8:
        colourType = greyFromQuantizer ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
        break;
    case kRGB:
        colourType = alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        break;
    }
    const bool oneSample =
        colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE;
    const int interlace = params.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    png_color_16 background{};
    // The background takes the form of the colour type: an index for palettes, where entry 0 is
    // the white put in for alpha, a grey level in the file's own depth (1 or 255), or three
    // samples.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        background.index = kind == kPalette8 && !alphaPalette
                               ? static_cast<png_byte>(indexed->Index(params.PNG_Background))
                               : static_cast<png_byte>(kind == kPalette1 ? 1 : 0);
    else if (colourType == PNG_COLOR_TYPE_GRAY)
        background.gray = static_cast<png_uint_16>(depth == 1 ? 1 : 255);
    else
        background.red = background.green = background.blue = 255;
    // One alpha value for entry 0; palette entries beyond the end of tRNS count as opaque.
    const png_byte transparent[1] = {0};
    const int32_t dpiX = params.DpiX, dpiY = params.DpiY;
    const int level = std::clamp(params.PNG_Compression, 0, 9);
    const int filter = params.PNG_Filter;
    // Keys libpng accepts: 1 to 79 Latin-1 characters.
    std::vector<QByteArray> keys, values;
    for (qsizetype i = 0; i < std::min(params.PNG_TextKeys.size(), params.PNG_TextValues.size());
         ++i) {
        // Cut before trimming, as the cut itself can leave a space at the end, which PNG does not
        // allow in a key.
        QByteArray key = params.PNG_TextKeys[i].left(79).trimmed();
        if (key.isEmpty())
            continue;
        keys.push_back(key);
        values.push_back(params.PNG_TextValues[i]);
    }
    // Filled once keys and values are complete: the entries hold bare pointers into them.
    std::vector<png_text> texts(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = keys[i].data();
        texts[i].text = values[i].data();
        texts[i].text_length = static_cast<size_t>(values[i].size());
    }

    int passes = 1;
    const bool header = PngGuard(png, [&] {
        // The header chunks are only collected in info until png_write_info sends them, so their
        // settings come before that call and the row conversions after it.
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth,
                     colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!plte.empty())
            png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
        if (alphaPalette)
            png_set_tRNS(png, info, transparent, 1, nullptr);
        if (dpiX > 0 && dpiY > 0)
            png_set_pHYs(png, info, static_cast<png_uint_32>(bmpfilt::PpmFromDpi(dpiX)),
                         static_cast<png_uint_32>(bmpfilt::PpmFromDpi(dpiY)), PNG_RESOLUTION_METER);
        // Palette indexes gain little from filtering, so one-sample rows go unfiltered whatever
        // PNG_Filter says; for colour, values other than 0, 1 and 2 leave libpng's default.
        if (oneSample)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        else if (filter == 0)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        else if (filter == 1)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        else if (filter == 2)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
        png_set_bKGD(png, info, &background);
        png_set_compression_level(png, level);
        if (!texts.empty())
            png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
        png_write_info(png, info);
        if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA)
            png_set_bgr(png);
        if (interlace != PNG_INTERLACE_NONE)
            passes = png_set_interlace_handling(png);
    });
    if (!header) {
        if (io.shortWrite) {
            progress.SetAborting();
            return;
        }
        throw EInvalidGraphic(QStringLiteral("Error on creating PNG"));
    }

    // For a width of 10: 40 bytes with alpha, 2 at 1 bit, 30 as colour, 10 otherwise.
    const size_t rowBytes = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? size_t(w) * 4
                            : depth == 1                           ? size_t(w + 7) / 8
                            : colourType == PNG_COLOR_TYPE_RGB     ? size_t(w) * 3
                                                                   : size_t(w);
    std::vector<uint8_t> row(rowBytes + 8);
    // Row y as libpng takes it.
    const auto makeRow = [&](int32_t y) -> const uint8_t* {
        // The result may point into row, which the next call overwrites, so it must be written
        // first. Interlaced files ask for each y once per pass and need the same row each time.
        switch (kind) {
        case kGrey1:
        case kPalette1:
            std::memset(row.data(), 0, row.size());
            bilevel->Row(y, row.data());
            return row.data();
        case kGrey8Direct:
            return source->Scanline(y);
        case kPalette8:
            if (alphaPalette) {
                indexed->Row(y, row.data());
                const uint8_t* a = alpha->Scanline(y);
                // The file has only one clear entry, so alpha is cut at half: 128 and up keep
                // their colour, one index higher, and 127 and below become entry 0.
                for (int32_t x = 0; x < w; ++x)
                    row[size_t(x)] = a[x] >= 128 ? static_cast<uint8_t>(row[size_t(x)] + 1) : 0;
            } else {
                indexed->Row(y, row.data());
            }
            return row.data();
        case kRGB:
            if (alpha == nullptr)
                return source->Scanline(y);
            {
                const TRGB* c = source->Row<TRGB>(y);
                const uint8_t* a = alpha->Scanline(y);
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = row.data() + size_t(x) * 4;
                    p[0] = c[x].b;
                    p[1] = c[x].g;
                    p[2] = c[x].r;
                    p[3] = a[x];
                }
            }
            return row.data();
        }
        return row.data();
    };
    // Grey images written from the quantizer take its index, which is the grey level.
    progress.per1 = 100.0 / (static_cast<double>(h) * passes);
    progress.val = 0;
    bool stopped = false;
    const bool written = PngGuard(png, [&] {
        for (int pass = 0; pass < passes && !stopped; ++pass)
            for (int32_t y = 0; y < h; ++y) {
                // libpng wants every full row in each pass and picks the pass's pixels itself.
                png_write_row(png, makeRow(y));
                progress.ReportRow(++progress.val);
                if (progress.Aborted()) {
                    stopped = true;
                    break;
                }
            }
        if (!stopped)
            png_write_end(png, nullptr);
    });
    if (!written) {
        if (io.shortWrite) {
            progress.SetAborting();
            return;
        }
        throw EInvalidGraphic(QStringLiteral("Error on creating PNG"));
    }
}

const TIOFormatCodec& PngFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            QString why;
            // Loads keep the transparency; reads of the parameters ask for the background.
            ReadPNGStreamWhy(s, b, p, r, paramsOnly, !paramsOnly, paramsOnly, true, &why);
            // A read that aborted with a reason raises it. A stop through progress leaves why
            // empty and passes quietly, and a cut file that gave some rows does not abort, so it
            // loads with ReadIncomplete set.
            if (r.Aborted() && !why.isEmpty())
                throw EReadError(why);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WritePNGStream(s, b, p, r);
        },
        IsPNGStream};
    return codec;
}

} // namespace orbipix
