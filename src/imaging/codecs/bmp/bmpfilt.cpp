#include "imaging/codecs/bmp/bmpfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/container/iedefs.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

// Run-length images of more pixels than this must have data for at least one byte in
// kRlePixelsPerByte pixels. Runs give at most 255 pixels for 2 bytes; deltas and early ends
// give more, but a file that relies on them for most of a large image is no real one.
constexpr int64_t kRleAreaFloor = int64_t{1} << 24;
constexpr int64_t kRlePixelsPerByte = 4096;

// One colour channel of a bit-field pixel, its top bit placed at bit 7 (the rule of 16-bit
// bitmaps, 5 bits x becoming x << 3), wherever the mask lies.
struct TMaskChannel {
    uint32_t mask = 0;
    int32_t low = 0;
    int32_t width = 0;

    explicit TMaskChannel(uint32_t m) : mask(m) {
        if (m == 0)
            return;
        while ((m & 1) == 0) {
            m >>= 1;
            ++low;
        }
        while ((m & 1) != 0) {
            m >>= 1;
            ++width;
        }
    }
    uint8_t Get(uint32_t pixel) const {
        if (width == 0)
            return 0;
        const uint32_t v = (pixel & mask) >> low;
        return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
    }
};

struct TBmpHeader {
    int32_t version = 1; // BMP_VERSION
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    int32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
};

// Reads the colour table of count entries of entrySize bytes into the parameters' map.
bool ReadColourTable(TStream& stream, TIOParamsVals& params, int64_t count, int entrySize) {
    std::vector<uint8_t> raw(static_cast<size_t>(count * entrySize));
    if (stream.Read(raw.data(), static_cast<int64_t>(raw.size())) !=
        static_cast<int64_t>(raw.size()))
        return false;
    params.ColorMap.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + i * entrySize;
        params.ColorMap[static_cast<size_t>(i)] = TRGB{e[0], e[1], e[2]};
    }
    return true;
}

// Fills the bitmap row by row from the file's rows; convert(fileRow, bitmapRow) does one row.
// With intoBitmap each file row is read into the bitmap's row itself (it must hold it) and
// convert finishes it there. Rows left unread stay as allocated (zero), or are cleared when the
// image was allocated for whole rows. True when the data ended before the last row.
template <class Convert>
bool ReadRows(TStream& stream, TIEBitmap& bitmap, const TBmpHeader& h, int64_t rowLength,
              TIOProgressRecord& progress, bool wholeRows, Convert&& convert,
              bool intoBitmap = false) {
    std::vector<uint8_t> row(intoBitmap ? 0 : static_cast<size_t>(rowLength));
    const int32_t height = static_cast<int32_t>(h.height);
    int32_t k = 0;
    while (k < height && !progress.Aborted()) {
        const int32_t y = h.topDown ? k : height - 1 - k;
        uint8_t* into = intoBitmap ? bitmap.Scanline(y) : row.data();
        const int64_t got = ReadZeroFilled(stream, into, rowLength);
        if (got <= 0)
            break;
        convert(into, y);
        progress.ReportRow(++k);
        if (got < rowLength)
            break;
    }
    const bool cut = k < height && !progress.Aborted();
    if (!wholeRows || k == height)
        return cut; // allocated zero, or complete
    if (h.topDown)
        ClearRows(bitmap, k, height);
    else
        ClearRows(bitmap, 0, height - k);
    return cut;
}

bool ReadHeaders(TStream& stream, TIOParamsVals& params, TBmpHeader& h) {
    uint8_t peek[4];
    if (stream.Read(peek, 4) != 4)
        return false;
    stream.Seek(-4, soCurrent);
    const uint32_t size = U32(peek);
    params.ColorMap.clear();
    if (size == 12) {
        uint8_t core[12];
        if (stream.Read(core, 12) != 12)
            return false;
        h.version = 2;
        h.width = U16(core + 4);
        h.height = U16(core + 6);
        h.bitCount = U16(core + 10);
        h.dpiX = DefaultDpiX;
        h.dpiY = DefaultDpiY;
        if (h.bitCount <= 8 && h.bitCount > 0 &&
            !ReadColourTable(stream, params, int64_t{1} << h.bitCount, 3))
            return false;
        return true;
    }
    uint8_t info[64] = {};
    const int64_t first = std::min<int64_t>(64, size);
    if (first < 16 || stream.Read(info, first) != first)
        return false;
    if (size > 64)
        stream.Seek(static_cast<int64_t>(size) - 64, soCurrent);
    h.version = size == 40 ? 1 : size == 64 ? 3 : 0;
    h.width = I32(info + 4);
    h.height = I32(info + 8);
    if (h.height < 0) {
        h.height = -h.height;
        h.topDown = true;
    }
    h.bitCount = U16(info + 14);
    h.compression = U32(info + 16);
    h.imageSize = U32(info + 20);
    h.dpiX = DpiFromPpm(I32(info + 24), DefaultDpiX);
    h.dpiY = DpiFromPpm(I32(info + 28), DefaultDpiY);
    uint32_t colours = U32(info + 32);
    if (colours > 256)
        colours = 0;
    if (colours == 0 && h.bitCount <= 8 && h.bitCount > 0)
        colours = 1u << h.bitCount;
    // Bit-field masks sit inside the longer headers and right after the 40-byte one, ahead of
    // any colour table.
    if (h.compression == 3) {
        if (size >= 52) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = U32(info + 40 + 4 * i);
            if (size >= 56)
                h.masks[3] = U32(info + 52);
        } else {
            uint8_t m[12];
            if (stream.Read(m, 12) != 12)
                return false;
            for (int i = 0; i < 3; ++i)
                h.masks[i] = U32(m + 4 * i);
        }
    }
    if (colours != 0 && !ReadColourTable(stream, params, colours, 4))
        return false;
    return true;
}

} // namespace

void ReadBmpStream(TStream& stream, TIEBitmap& bitmap, int64_t blockLength, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool previewOnly, bool noFileHeader,
                   bool ignoreAlpha) {
    const int64_t start = stream.Position();
    const int64_t streamSize = stream.Size();
    uint32_t offset = 0;
    if (noFileHeader) {
        if (blockLength <= 0)
            blockLength = streamSize;
    } else {
        uint8_t fh[14];
        if (stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
        const uint32_t fileSize = U32(fh + 2);
        offset = U32(fh + 10);
        if (blockLength <= 0 && fileSize > 0 && fileSize <= 0x7FFFFFFF)
            blockLength = fileSize;
    }
    TBmpHeader h;
    if (!ReadHeaders(stream, params, h)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.BMP_Version = static_cast<uint8_t>(h.version);
    params.BMP_Compression = (h.compression == 1 || h.compression == 2) ? 1 : 0;
    if (offset != 0)
        stream.SetPosition(start + offset);
    const int64_t dataLength =
        blockLength > 0 ? blockLength - (stream.Position() - start) : h.imageSize;

    // Limits: sizes, and a stream that cannot be this image's file.
    int64_t pixels = 0;
    const bool sizeOk = h.width >= 1 && h.height >= 1 && h.width <= limits::kMaxSide &&
                        h.height <= limits::kMaxSide && limits::Mul(h.width, h.height, pixels) &&
                        pixels <= limits::kMaxBmpPixels;
    const bool tooShort = params.BMP_Compression == 0 && streamSize < pixels / 8;
    if (!sizeOk || (streamSize > 30000 && streamSize > 5 * pixels) || tooShort) {
        if (h.width == 0 || h.height == 0)
            previewOnly = true; // nothing to show: the bitmap stays as it was
        // A decode says why; reading the parameters only reports the failure.
        if (tooShort && sizeOk && !previewOnly)
            Refuse(bitmap, params, false, progress,
                   QStringLiteral("The file of %1 bytes is too short for an image of %2 x %3 "
                                  "pixels")
                       .arg(streamSize)
                       .arg(h.width)
                       .arg(h.height));
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.Width = static_cast<int32_t>(h.width);
    params.Height = static_cast<int32_t>(h.height);
    params.DpiX = h.dpiX;
    params.DpiY = h.dpiY;
    switch (h.bitCount) {
    case 16:
        params.BitsPerSample = 5;
        params.SamplesPerPixel = 3;
        break;
    case 24:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        break;
    case 32:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 4;
        break;
    default:
        params.BitsPerSample = h.bitCount;
        params.SamplesPerPixel = 1;
    }
    if (previewOnly)
        return;
    const bool rle =
        (h.bitCount == 8 && h.compression == 1) || (h.bitCount == 4 && h.compression == 2);
    // Run-length data fills what it skips with colour 0, so a few bytes may declare any area;
    // a large one whose data could not describe it even at a compression far beyond any encoder's
    // is refused rather than painted.
    if (rle && pixels > kRleAreaFloor &&
        pixels / kRlePixelsPerByte > std::clamp<int64_t>(dataLength, 0, Remaining(stream)))
        Refuse(bitmap, params, false, progress,
               QStringLiteral("The run-length data of %1 bytes cannot describe an image of %2 x "
                              "%3 pixels")
                   .arg(std::clamp<int64_t>(dataLength, 0, Remaining(stream)))
                   .arg(h.width)
                   .arg(h.height));

    const int32_t width = static_cast<int32_t>(h.width);
    const int32_t height = static_cast<int32_t>(h.height);
    const std::array<TRGB, 256> lut = PaletteTable(params.ColorMap);
    const bool native = params.NativePixelFormat && (h.bitCount == 4 || h.bitCount == 8);
    // A two-colour table that is not black and white keeps its colours.
    const bool blackWhite = params.ColorMap.size() == 2 &&
                            ((lut[0] == TRGB{0, 0, 0} && lut[1] == TRGB{255, 255, 255}) ||
                             (lut[0] == TRGB{255, 255, 255} && lut[1] == TRGB{0, 0, 0}));
    const bool bilevel = h.bitCount == 1 && (blackWhite || params.ColorMap.empty());
    const TIEPixelFormat format = bilevel ? ie1g : native ? ie8p : ie24RGB;
    const int64_t fileRow = limits::RowBytes(h.width, h.bitCount);
    // Uncompressed rows the file holds whole are all written (those an abort leaves are cleared);
    // other images start from zero: rows the data never reaches are neither written nor visited,
    // and in memory cost no resident pages.
    const bool wholeRows =
        ((h.compression == 0 && (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 ||
                                 h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32)) ||
         (h.compression == 3 && (h.bitCount == 16 || h.bitCount == 32))) &&
        fileRow > 0 && Remaining(stream) / fileRow >= h.height;
    if (!limits::FitsAllocation(limits::RowBytes(h.width, IEBitsPerPixel(format)), h.height) ||
        fileRow <= 0 ||
        !(wholeRows ? AllocateWholeRows(bitmap, width, height, format)
                    : bitmap.AllocateZero(width, height, format))) {
        ResetOutcome(bitmap, params, false, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    if (native) {
        for (int i = 0; i < 256; ++i)
            bitmap.SetPaletteColor(i, lut[static_cast<size_t>(i)]);
        bitmap.PaletteUsed = 1 << h.bitCount;
    }
    progress.per1 = 100.0 / height;

    auto putIndex = [&](uint8_t* dst, int32_t x, uint8_t index) {
        if (native)
            dst[x] = index;
        else
            reinterpret_cast<TRGB*>(dst)[x] = lut[index];
    };

    // Rows the file ends before are shown blank, and the picture is said to be cut.
    bool cut = false;
    switch (h.bitCount) {
    case 1:
        if (h.compression != 0)
            break;
        if (bilevel) {
            const bool invert = lut[0] == TRGB{255, 255, 255};
            const size_t bytes = static_cast<size_t>((width + 7) / 8);
            cut |= ReadRows(stream, bitmap, h, fileRow, progress, wholeRows,
                            [&](const uint8_t* src, int32_t y) {
                                uint8_t* dst = bitmap.Scanline(y);
                                for (size_t i = 0; i < bytes; ++i)
                                    dst[i] = invert ? static_cast<uint8_t>(~src[i]) : src[i];
                            });
        } else {
            cut |= ReadRows(stream, bitmap, h, fileRow, progress, wholeRows,
                            [&](const uint8_t* src, int32_t y) {
                                auto* dst = reinterpret_cast<TRGB*>(bitmap.Scanline(y));
                                for (int32_t x = 0; x < width; ++x)
                                    dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
                            });
        }
        break;
    case 4:
    case 8:
        if (h.compression == 0) {
            const bool four = h.bitCount == 4;
            cut |=
                ReadRows(stream, bitmap, h, fileRow, progress, wholeRows,
                         [&](const uint8_t* src, int32_t y) {
                             uint8_t* dst = bitmap.Scanline(y);
                             for (int32_t x = 0; x < width; ++x)
                                 putIndex(dst, x,
                                          four ? static_cast<uint8_t>((x & 1) ? src[x >> 1] & 0x0F
                                                                              : src[x >> 1] >> 4)
                                               : src[x]);
                         });
        } else if ((h.bitCount == 8 && h.compression == 1) ||
                   (h.bitCount == 4 && h.compression == 2)) {
            // The compressed block is read whole; it cannot be longer than the stream.
            const int64_t length = std::clamp<int64_t>(dataLength, 0, Remaining(stream));
            std::vector<uint8_t> data(static_cast<size_t>(length));
            const int64_t got = stream.Read(data.data(), length);
            data.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
            // Pixels that the runs skip (deltas, early ends of line, an early end) show index 0:
            // zero already, unless colour 0 of a converted image is not black. Then each row is
            // painted once, when the runs first reach it or, never reached, at the end.
            const bool paint = !native && lut[0] != TRGB{};
            int32_t painted = 0; // rows of the file's order painted so far
            auto paintTo = [&](int32_t rows) {
                for (; painted < rows && !progress.Aborted(); ++painted) {
                    auto* dst = reinterpret_cast<TRGB*>(
                        bitmap.Scanline(h.topDown ? painted : height - 1 - painted));
                    std::fill(dst, dst + width, lut[0]);
                }
            };
            // The row is looked up once for all its pixels: in file storage each lookup maps it
            // again, writing the previous mapping back.
            int32_t current = -1;
            uint8_t* line = nullptr;
            auto put = [&](int32_t row, int32_t column, uint8_t index) {
                if (paint && row >= painted) {
                    paintTo(row + 1);
                    current = -1;
                }
                if (row != current) {
                    line = bitmap.Scanline(h.topDown ? row : height - 1 - row);
                    current = row;
                }
                putIndex(line, column, index);
            };
            auto rowDone = [&](int32_t row) {
                progress.ReportRow(row + 1);
                return !progress.Aborted();
            };
            bool ranOut = false;
            if (h.bitCount == 8)
                DecodeRle8(data.data(), static_cast<int64_t>(data.size()), width, height, put,
                           rowDone, &ranOut);
            else
                DecodeRle4(data.data(), static_cast<int64_t>(data.size()), width, height, put,
                           rowDone, &ranOut);
            // Runs that stop before the end of a file shorter than its header says leave the
            // rows they never reached black, as an uncompressed file's are; the picture is said
            // to be cut. (Runs that simply stop early in a whole file leave colour 0.)
            cut |= ranOut && dataLength > length && !progress.Aborted();
            if (paint && !cut)
                paintTo(height);
        }
        break;
    case 16:
    case 32: {
        const bool fields = h.compression == 3;
        if (h.compression != 0 && !fields)
            break;
        const bool sixteen = h.bitCount == 16;
        const TMaskChannel red(fields ? h.masks[0] : sixteen ? 0x7C00 : 0xFF0000);
        const TMaskChannel green(fields ? h.masks[1] : sixteen ? 0x03E0 : 0x00FF00);
        const TMaskChannel blue(fields ? h.masks[2] : sixteen ? 0x001F : 0x0000FF);
        // Alpha: the fourth byte of plain 32-bit pixels, or the alpha mask of a long header.
        const TMaskChannel alpha(fields ? h.masks[3] : sixteen ? 0 : 0xFF000000);
        const bool withAlpha = !ignoreAlpha && alpha.width > 0;
        bool allZero = true;
        TIEBitmap* alphaChannel = withAlpha ? bitmap.GetAlphaChannel() : nullptr;
        cut |= ReadRows(
            stream, bitmap, h, fileRow, progress, wholeRows, [&](const uint8_t* src, int32_t y) {
                auto* dst = reinterpret_cast<TRGB*>(bitmap.Scanline(y));
                uint8_t* a = alphaChannel != nullptr ? alphaChannel->Scanline(y) : nullptr;
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t p = sixteen ? U16(src + 2 * x) : U32(src + 4 * x);
                    dst[x] = TRGB{blue.Get(p), green.Get(p), red.Get(p)};
                    if (a != nullptr) {
                        a[x] = alpha.Get(p);
                        allZero = allZero && a[x] == 0;
                    }
                }
            });
        if (alphaChannel != nullptr) {
            alphaChannel->UpdateFullFlag();
            if (allZero || alphaChannel->Full())
                bitmap.RemoveAlphaChannel();
        }
        break;
    }
    case 24:
        if (h.compression != 0)
            break;
        if (bitmap.RowLen() >= fileRow) { // read in place; the file's row padding is cleared
            const size_t used = static_cast<size_t>(width) * 3;
            const size_t padding = static_cast<size_t>(bitmap.RowLen()) - used;
            cut |= ReadRows(
                stream, bitmap, h, fileRow, progress, wholeRows,
                [&](uint8_t* row, int32_t) { std::memset(row + used, 0, padding); }, true);
        } else {
            cut |=
                ReadRows(stream, bitmap, h, fileRow, progress, wholeRows,
                         [&](const uint8_t* src, int32_t y) {
                             std::memcpy(bitmap.Scanline(y), src, static_cast<size_t>(width) * 3);
                         });
        }
        break;
    default:
        break; // other depths: the parameters are known, the image stays blank
    }
    if (cut)
        params.ReadIncomplete = true;
}

namespace {

// The colour table entries of a palette, 3 (core header) or 4 bytes each.
std::vector<uint8_t> PaletteBytes(const std::vector<TRGB>& map, bool core) {
    std::vector<uint8_t> out;
    for (const TRGB& c : map) {
        out.insert(out.end(), {c.b, c.g, c.r});
        if (!core)
            out.push_back(0);
    }
    return out;
}

} // namespace

void WriteBmpStream(TStream& stream, TIEBitmap& source, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    const int64_t start = stream.Position();
    // An image with transparency is written as it looks on white; the caller's image stays.
    std::unique_ptr<TIEBitmap> flattened = FlattenedOnWhite(source);
    TIEBitmap& bitmap = flattened ? *flattened : source;
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();

    int32_t bits = 24;
    if (params.BitsPerSample == 1 || params.BitsPerSample == 4)
        bits = params.BitsPerSample;
    else if (params.SamplesPerPixel == 1)
        bits = 8;
    else if (bitmap.HasAlphaChannel() && params.SamplesPerPixel == 4 && params.BitsPerSample == 8)
        bits = 32;
    const bool core = params.BMP_Version == 2;
    const bool rle = params.BMP_Compression == 1 && !core && (bits == 4 || bits == 8);

    uint8_t fileHeader[14] = {'B', 'M'};
    uint8_t header[64] = {};
    const int headerSize = core ? 12 : params.BMP_Version == 3 ? 64 : 40;
    PutU32(header, static_cast<uint32_t>(headerSize));
    if (core) {
        PutU16(header + 4, static_cast<uint32_t>(width));
        PutU16(header + 6, static_cast<uint32_t>(height));
        PutU16(header + 8, 1);
    } else {
        PutU32(header + 4, static_cast<uint32_t>(width));
        PutU32(header + 8, static_cast<uint32_t>(height));
        PutU16(header + 12, 1);
        PutU32(header + 16, rle ? (bits == 4 ? 2 : 1) : 0);
        PutU32(header + 24, static_cast<uint32_t>(PpmFromDpi(params.DpiX)));
        PutU32(header + 28, static_cast<uint32_t>(PpmFromDpi(params.DpiY)));
        if (bits <= 8)
            PutU32(header + 32, 1u << bits);
        const uint32_t important = bits == 1    ? 2
                                   : bits == 4  ? 16
                                   : bits == 8  ? 256
                                   : bits == 24 ? 16777216
                                                : 1;
        PutU32(header + 36, important);
    }
    if (!WriteChecked(stream, fileHeader, 14, progress) ||
        !WriteChecked(stream, header, headerSize, progress))
        return;

    progress.per1 = height > 0 ? 100.0 / height : 0;
    const int64_t rowLength = limits::RowBytes(width, bits);
    std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(rowLength, width)) + 4);
    std::vector<TRGB> bgr(static_cast<size_t>(width));
    int64_t pixelStart = 0;

    if (bits == 4 || bits == 8) {
        TIndexedRows indexed(bitmap, 1 << bits);
        params.ColorMap = indexed.Palette();
        const auto table = PaletteBytes(params.ColorMap, core);
        if (!WriteChecked(stream, table.data(), static_cast<int64_t>(table.size()), progress))
            return;
        pixelStart = stream.Position();
        std::vector<uint8_t> indexes(static_cast<size_t>(width));
        std::vector<uint8_t> encoded(rle ? static_cast<size_t>(width) * 10 + 2 : 0);
        for (int32_t y = height - 1; y >= 0; --y) {
            if (progress.Aborted())
                return;
            indexed.Row(y, indexes.data());
            const uint8_t* out = row.data();
            int64_t length = rowLength;
            if (rle) {
                length = bits == 8 ? EncodeRle8Row(indexes.data(), width, encoded.data())
                                   : EncodeRle4Row(indexes.data(), width, encoded.data());
                out = encoded.data();
            } else if (bits == 8) {
                std::fill(row.begin(), row.end(), 0);
                std::memcpy(row.data(), indexes.data(), indexes.size());
            } else {
                std::fill(row.begin(), row.end(), 0);
                for (int32_t x = 0; x < width; ++x)
                    row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(
                        (indexes[static_cast<size_t>(x)] & 15) << ((x & 1) ? 0 : 4));
            }
            if (!WriteChecked(stream, out, length, progress))
                return;
            progress.ReportRow(height - y);
        }
        // The end-of-bitmap mark follows whenever RLE was asked for, also behind the
        // uncompressed rows of a core header (which has no compression field).
        if (params.BMP_Compression == 1) {
            const uint8_t end[2] = {0, 1};
            if (!WriteChecked(stream, end, 2, progress))
                return;
        }
    } else if (bits == 1) {
        TBilevelRows bilevel(bitmap);
        params.ColorMap = bilevel.Palette();
        const auto table = PaletteBytes(params.ColorMap, core);
        if (!WriteChecked(stream, table.data(), static_cast<int64_t>(table.size()), progress))
            return;
        pixelStart = stream.Position();
        for (int32_t y = height - 1; y >= 0; --y) {
            if (progress.Aborted())
                return;
            std::fill(row.begin(), row.end(), 0);
            bilevel.Row(y, row.data());
            if (!WriteChecked(stream, row.data(), rowLength, progress))
                return;
            progress.ReportRow(height - y);
        }
    } else {
        pixelStart = stream.Position();
        TIEBitmap* alpha = bits == 32 ? bitmap.GetAlphaChannel() : nullptr;
        for (int32_t y = height - 1; y >= 0; --y) {
            if (progress.Aborted())
                return;
            if (bits == 24 && bitmap.PixelFormat() == ie24RGB && rowLength == width * 3) {
                // The bitmap's row is the file's row: no padding to add.
                if (!WriteChecked(stream, bitmap.Scanline(y), rowLength, progress))
                    return;
                progress.ReportRow(height - y);
                continue;
            }
            if (bits == 24) { // TRGB is blue, green, red: the row is converted in place
                RowToBGR(bitmap, y, reinterpret_cast<TRGB*>(row.data()));
                std::fill(row.begin() + static_cast<int64_t>(bgr.size()) * 3, row.end(), 0);
            } else {
                RowToBGR(bitmap, y, bgr.data());
                const uint8_t* a = alpha->Scanline(y);
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t* p = row.data() + 4 * x;
                    p[0] = bgr[static_cast<size_t>(x)].b;
                    p[1] = bgr[static_cast<size_t>(x)].g;
                    p[2] = bgr[static_cast<size_t>(x)].r;
                    p[3] = a[x];
                }
            }
            if (!WriteChecked(stream, row.data(), rowLength, progress))
                return;
            progress.ReportRow(height - y);
        }
    }

    if (progress.Aborted())
        return;
    const int64_t end = stream.Position();
    PutU32(fileHeader + 2, static_cast<uint32_t>(end - start));
    PutU32(fileHeader + 10, static_cast<uint32_t>(pixelStart - start));
    if (core) {
        PutU16(header + 10, static_cast<uint32_t>(bits));
    } else {
        PutU16(header + 14, static_cast<uint32_t>(bits));
        PutU32(header + 20, static_cast<uint32_t>(end - pixelStart));
    }
    stream.SetPosition(start);
    if (WriteChecked(stream, fileHeader, 14, progress))
        WriteChecked(stream, header, headerSize, progress);
    stream.SetPosition(end);
}

} // namespace orbipix
