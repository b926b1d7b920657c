/*
 * Reads and writes TGA pictures. Reading takes the extension area at the end of the file first,
 * then goes back for the header, the descriptor text, the colour map and the rows, and every depth
 * but 1 bit is widened to 24-bit pixels with an optional alpha channel. TPixelSource hands over
 * the pixel bytes row by row and keeps the unfinished packet between calls, so the rows must be
 * filled in file order. Writing picks the depth from the parameters, packs each row by itself, and
 * puts the extension area and the footer last, where the reader looks for them. Positions within
 * the picture count from where it starts in the stream, which need not be 0.
 */
#include "imaging/codecs/tga/tgafilt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QDate>
#include <QDateTime>

#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

// The text has 17 characters; the 18 bytes compared and written include the zero that ends the
// literal.
constexpr char kSignature[] = "TRUEVISION-XFILE.";
constexpr int kHeaderSize = 18;
// 4 bytes for the offset of the extension area, 4 more that the writer leaves 0, and the 18 of the
// signature.
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;

// The header's fields in file order. It is filled field by field, because the 16-bit values at odd
// offsets (3 and 5) would not line up with the compiler's padding if the bytes were copied over
// the struct.
struct THeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t x, y, width, height;
    uint8_t depth, descriptor;
};

THeader ParseHeader(const uint8_t* h) {
    return {h[0],       h[1],        h[2],        U16(h + 3),  U16(h + 5), h[7],
            U16(h + 8), U16(h + 10), U16(h + 12), U16(h + 14), h[16],      h[17]};
}

// Types 1, 2 and 3 are mapped, true-colour and grey; 9, 10 and 11 are the same in run-length
// packets. The header carries no signature, so these range tests are all the content probe has to
// go by. The non-zero height also matters later, as the reader divides by it for the progress
// step.
bool HeaderValid(const THeader& h) {
    const bool type =
        (h.imageType >= 1 && h.imageType <= 3) || (h.imageType >= 9 && h.imageType <= 11);
    const bool depth = h.depth == 1 || h.depth == 4 || h.depth == 8 || h.depth == 16 ||
                       h.depth == 24 || h.depth == 32;
    return type && depth && h.mapType <= 1 && h.width > 0 && h.height > 0;
}

// Days since 30 December 1899, the form of TGA_DATE.
double ToDays(const QDateTime& t) {
    const QDate epoch(1899, 12, 30);
    const QTime time = t.time();
    // 31 December 1899 at 18:00 gives 1 + 64800000 / 86400000 = 1.75.
    return static_cast<double>(epoch.daysTo(t.date())) + time.msecsSinceStartOfDay() / 86400000.0;
}
QDateTime FromDays(double days) {
    // NaN, infinities and far-off values become day 0 (30 December 1899), which keeps the casts
    // below within range.
    if (!std::isfinite(days) || days < -700000 || days > 3000000)
        days = 0;
    // Rounding down, not towards zero, keeps the fraction from going negative and mirrors ToDays:
    // -0.25 splits into day -1 and 0.75, which is 29 December 1899 at 18:00.
    const double whole = std::floor(days);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    // A fraction just below 1 can round up to 86400000, which is no time of day; the remainder
    // brings it back into 0 to 86399999.
    const int ms = static_cast<int>(std::lround((days - whole) * 86400000.0)) % 86400000;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

// A numerator and a denominator of 16 bits each. A zero in either means that no value was given,
// so the fallback stands and nothing is divided by 0.
double Ratio(const uint8_t* p, double fallback) {
    const uint16_t n = U16(p), d = U16(p + 2);
    return n != 0 && d != 0 ? static_cast<double>(n) / d : fallback;
}

// A field without a zero byte ends at max, so nothing behind it is read.
QByteArray ZeroEnded(const uint8_t* p, int max) {
    int n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// The footer's extension area, when there is one, into the parameters.
void ReadExtension(TStream& stream, int64_t start, int64_t size, TIOParamsVals& params) {
    // The defaults are set before the first test, so each early return below leaves them in place
    // and not the values of a picture read earlier into the same parameters.
    params.TGA_Author.clear();
    params.TGA_ImageName.clear();
    params.TGA_Date = ToDays(QDateTime::currentDateTime());
    params.TGA_Background = TRGB{};
    params.TGA_AspectRatio = 1.0;
    params.TGA_Gamma = 2.2;
    if (size < kHeaderSize + kFooterSize)
        return;
    uint8_t foot[kFooterSize];
    // The footer is found from the end of the stream, not from the header. The caller has to
    // restore the position afterwards.
    stream.SetPosition(start + size - kFooterSize);
    if (stream.Read(foot, kFooterSize) != kFooterSize || std::memcmp(foot + 8, kSignature, 18) != 0)
        return;
    // Held in 64 bits, so an offset above 2 GB does not turn negative.
    const int64_t offset = U32(foot);
    // The whole area has to lie between the header and the footer. An offset of 0, meaning no
    // extension area, fails the first half of the test.
    if (offset < kHeaderSize || offset > size - kFooterSize - kExtensionSize)
        return;
    uint8_t e[kExtensionSize];
    stream.SetPosition(start + offset);
    if (stream.Read(e, kExtensionSize) != kExtensionSize)
        return;
    // Both text fields are 41 bytes, 40 characters and a closing zero.
    params.TGA_Author = ZeroEnded(e + 2, 41);
    params.TGA_ImageName = ZeroEnded(e + 379, 41);
    // The file keeps month, day, year, hour, minute and second in that order. A stamp left all 0
    // fails the month test, and the date stays at the current time set above.
    const uint16_t mo = U16(e + 367), d = U16(e + 369), y = U16(e + 371), h = U16(e + 373),
                   mi = U16(e + 375), s = U16(e + 377);
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && y >= 1 && y <= 2499 && h < 24 && mi < 60 &&
        s < 60) {
        // Catches days that pass the range test but are not in the calendar, such as 31 April.
        const QDate date(y, mo, d);
        if (date.isValid())
            params.TGA_Date = ToDays(QDateTime(date, QTime(h, mi, s)));
    }
    // Stored as red, green, blue, while TRGB is filled blue first, hence the falling indexes.
    params.TGA_Background = TRGB{e[473], e[472], e[471]};
    params.TGA_AspectRatio = Ratio(e + 474, 1.0);
    params.TGA_Gamma = Ratio(e + 478, 2.2);
}

// The picture's bytes in file order, unpacked from run-length packets when compressed, read from
// the stream a block at a time, or in place when the file is in memory. A packet may cross rows.
// Bytes past the data, or past a packet the data cuts short, read as 0.
class TPixelSource {
public:
    // length bounds what is taken from the stream. unitBytes must be 1 to 4, as pixel_ holds 4
    // bytes.
    TPixelSource(TStream& stream, int64_t length, bool rle, size_t unitBytes)
        : reader_(stream, length), rle_(rle), unitBytes_(unitBytes) {}

    // Fills count bytes, a whole number of units.
    void Fill(uint8_t* out, size_t count) {
        // Each pass does one thing: continue a pending literal, continue a pending run, or, with
        // nothing pending, start new packets. Anything left of a packet when the row is full stays
        // in rawLeft_ or runLeft_ for the next call, which is how packets cross rows.
        size_t i = 0;
        while (i < count && !ended_) {
            // Uncompressed data takes this branch every time, like one literal packet without an
            // end.
            if (!rle_ || rawLeft_ > 0) {
                const size_t want = rle_ ? std::min(rawLeft_, count - i) : count - i;
                const size_t got = Take(out + i, want);
                i += got;
                if (rle_)
                    rawLeft_ -= got;
                // A short take counts as the end of the data. The loop then stops, and each later
                // call goes straight to the zero fill.
                ended_ = got < want;
                continue;
            }
            if (runLeft_ > 0) {
                const size_t n = std::min(runLeft_, count - i);
                Repeat(out + i, n, pixel_);
                i += n;
                runLeft_ -= n;
                continue;
            }
            // The fast path stops at a packet that does not fit in the current block. Only then,
            // with the row unfinished and nothing pending, is one packet head read below through
            // Take, which works across blocks.
            i = WholePackets(out, i, count);
            if (i == count || runLeft_ > 0 || rawLeft_ > 0)
                continue;
            uint8_t head = 0;
            if (Take(&head, 1) != 1) {
                ended_ = true;
                break;
            }
            // The low seven bits hold the number of units less one, the top bit marks a run. With
            // 3-byte pixels a head of 0x82 is a run of 3 pixels, so 9 bytes.
            const size_t bytes = ((head & 0x7fu) + 1u) * unitBytes_;
            if (head & 0x80) {
                if (Take(pixel_, unitBytes_) != unitBytes_) {
                    ended_ = true;
                    break;
                }
                runLeft_ = bytes;
            } else {
                rawLeft_ = bytes;
            }
        }
        if (i < count)
            std::memset(out + i, 0, count - i);
    }

    // Whether the data ended before the bytes asked for.
    bool Ended() const { return ended_; }

private:
    size_t Take(uint8_t* out, size_t n) { return reader_.Take(out, n); }

    // The common case, kept tight: packets whose bytes are all in the block, from out + i on.
    // Returns where it stopped; a packet the row cuts short leaves its rest pending.
    size_t WholePackets(uint8_t* out, size_t i, size_t count) {
        // The loop only looks at the block and counts in `at`; nothing is consumed until the Skip
        // at the end. A break therefore leaves the head of the unfinished packet for Fill to read
        // again.
        const uint8_t* data = reader_.Data();
        const size_t have = reader_.Available();
        size_t at = 0;
        while (i < count && at < have) {
            const uint8_t head = data[at];
            const size_t bytes = ((head & 0x7fu) + 1u) * unitBytes_;
            // Cut to what the row still has room for, so no copy below can pass the end of out.
            const size_t n = std::min(bytes, count - i);
            if (head & 0x80) {
                // A run needs its head and one whole pixel in the block, however long it is.
                if (have - at < 1 + unitBytes_)
                    break;
                // Repeated from the data: the pixel is kept only for a run the row cuts short.
                Repeat(out + i, n, data + at + 1);
                // A run of 5 three-byte pixels is 15 bytes; with 6 bytes left in the row, 6 are
                // written here and 9 stay pending.
                runLeft_ = bytes - n;
                if (runLeft_ > 0)
                    std::memcpy(pixel_, data + at + 1, unitBytes_);
                at += 1 + unitBytes_;
            } else {
                // Only the bytes this row takes have to be in the block. The rest of the literal
                // is counted in rawLeft_ and read by the next Fill.
                if (have - at < 1 + n)
                    break;
                std::memcpy(out + i, data + at + 1, n);
                at += 1 + n;
                rawLeft_ = bytes - n;
            }
            i += n;
        }
        reader_.Skip(at);
        return i;
    }

    // n bytes (whole units) of the run's pixel, `pixel`. Most runs of a photograph are a few pixels
    // long: those are written unit by unit in a loop of fixed-size copies, which the compiler
    // turns into plain stores, where a library call per copy would cost more than the bytes.
    void Repeat(uint8_t* out, size_t n, const uint8_t* pixel) {
        if (unitBytes_ == 1) {
            std::memset(out, pixel[0], n);
            return;
        }
        // Unit sizes of 2 to 4 bytes and at most 16 units go to the fixed-size loops; longer runs
        // fall through to the doubling copies.
        if (n <= kShortRun * unitBytes_) {
            switch (unitBytes_) {
            case 2:
                return RepeatUnits<2>(out, n, pixel);
            case 3:
                return RepeatUnits<3>(out, n, pixel);
            case 4:
                return RepeatUnits<4>(out, n, pixel);
            default:
                break;
            }
        }
        // For 20 pixels of 3 bytes the filled length goes 3, 6, 12, 24, 48, 60. A copy is never
        // longer than what is already filled, so source and target do not overlap, and it starts
        // on a whole unit, so the colours stay in step.
        const size_t first = std::min(n, unitBytes_);
        std::memcpy(out, pixel, first);
        for (size_t have = first; have < n;) { // doubling copies of what is already there
            const size_t k = std::min(have, n - have);
            std::memcpy(out + have, out, k);
            have += k;
        }
    }

    // Counted in units, not bytes.
    static constexpr size_t kShortRun = 16;

    // n must be a multiple of Unit, or the last copy would write past n. The pixel is first copied
    // to a local array, which the stores to out cannot change.
    template <size_t Unit>
    static void RepeatUnits(uint8_t* out, size_t n, const uint8_t* pixel) {
        uint8_t unit[Unit];
        std::memcpy(unit, pixel, Unit);
        for (size_t k = 0; k < n; k += Unit)
            std::memcpy(out + k, unit, Unit);
    }

    TBlockReader reader_;
    bool rle_;
    size_t unitBytes_;
    size_t runLeft_ = 0, rawLeft_ = 0; // bytes left of the current packet
    // The pixel of the pending run, kept here because the block it came from may be gone by the
    // next call.
    uint8_t pixel_[4] = {};
    bool ended_ = false;
};

} // namespace

// The position is put back whether the header fits or not, and a stream that throws counts as no
// match, so a caller can go on to probe other formats.
bool IsTgaStream(TStream& stream) {
    const int64_t at = stream.Position();
    bool ok = false;
    try {
        uint8_t h[kHeaderSize];
        ok = stream.Read(h, kHeaderSize) == kHeaderSize && HeaderValid(ParseHeader(h));
    } catch (...) {
        ok = false;
    }
    stream.SetPosition(at);
    return ok;
}

// Unusable input ends in ResetOutcome and a plain return, while exceptions from the stream or from
// an allocation pass through to the caller. With previewOnly the parameters are filled and the
// bitmap gets no pixels.
void ReadTgaStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
                   bool previewOnly, TIOProgressRecord& progress) {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size() - start;
    ReadExtension(stream, start, size, params);
    // ReadExtension leaves the stream near its end.
    stream.SetPosition(start);
    uint8_t raw[kHeaderSize];
    if (stream.Read(raw, kHeaderSize) != kHeaderSize) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    const THeader h = ParseHeader(raw);
    params.TGA_XPos = h.x;
    params.TGA_YPos = h.y;
    const bool compressed = h.imageType >= 9;
    // A descriptor text as long as the whole file or longer cannot belong to a real picture.
    if (!HeaderValid(h) || h.idLength >= size) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    std::vector<uint8_t> id(h.idLength);
    stream.Read(id.data(), h.idLength);
    // Our writer (and others) end the text with a zero byte.
    params.TGA_Descriptor = QByteArray(reinterpret_cast<const char*>(id.data()), h.idLength);
    while (params.TGA_Descriptor.endsWith('\0'))
        params.TGA_Descriptor.chop(1);

    // The 3-3-2 default palette, for maps that leave entries out.
    std::array<TRGB, 256> palette{};
    // Opaque throughout; only colour maps with 4-byte entries change it.
    std::array<uint8_t, 256> alphaTable;
    alphaTable.fill(255);
    bool paletteAlpha = false;
    // Blue comes from bits 0 and 1, green from bits 2 to 4, red from bits 5 to 7. Index 0 gives
    // blue 60, green 28, red 28, and index 255 gives 252 for all three.
    for (int i = 0; i < 256; ++i)
        palette[i] = TRGB{static_cast<uint8_t>((i & 3) * 64 + 60),
                          static_cast<uint8_t>((i >> 2 & 7) * 32 + 28),
                          static_cast<uint8_t>((i >> 5) * 32 + 28)};
    const bool grey = h.imageType == 3 || h.imageType == 11;
    params.TGA_GrayLevel = false;
    params.ColorMap.clear();
    if (h.mapType == 1) {
        // Rounded up to whole bytes, so 15-bit and 16-bit entries both take 2.
        const int entryBytes = (h.mapEntryBits + 7) / 8;
        // The limit of 256 keeps mapFirst + i inside palette and alphaTable. A map with first
        // entry 16 and length 16 replaces entries 16 to 31.
        if (h.mapFirst + h.mapLength > 256 || entryBytes < 2 || entryBytes > 4) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
        std::vector<uint8_t> map(static_cast<size_t>(h.mapLength) * entryBytes);
        // A map cut short fails the picture, unlike pixel data cut short, which is filled up with
        // zeros.
        if (stream.Read(map.data(), static_cast<int64_t>(map.size())) !=
            static_cast<int64_t>(map.size())) {
            ResetOutcome(bitmap, params, previewOnly, progress);
            return;
        }
        for (int i = 0; i < h.mapLength; ++i) {
            const uint8_t* e = map.data() + i * entryBytes;
            TRGB& c = palette[static_cast<size_t>(h.mapFirst + i)];
            if (entryBytes == 2) {
                // Five bits each, blue lowest; the top bit is not used. The shift makes the
                // brightest value 31 << 3 = 248.
                const uint16_t v = U16(e);
                c = TRGB{static_cast<uint8_t>((v & 31) << 3),
                         static_cast<uint8_t>((v >> 5 & 31) << 3),
                         static_cast<uint8_t>((v >> 10 & 31) << 3)};
            } else {
                c = TRGB{e[0], e[1], e[2]};
                if (entryBytes == 4) {
                    alphaTable[static_cast<size_t>(h.mapFirst + i)] = e[3];
                    paletteAlpha = true;
                }
            }
        }
        params.ColorMap.assign(palette.begin(), palette.begin() + h.mapLength);
    } else if (h.depth == 8) {
        // Without a map, 8-bit pixels are read as grey whatever the image type says.
        for (int i = 0; i < 256; ++i)
            palette[static_cast<size_t>(i)] =
                TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        params.TGA_GrayLevel = true;
    } else if (h.depth == 1) {
        palette[0] = TRGB{};
        palette[1] = TRGB{255, 255, 255};
    }
    params.TGA_Compressed = compressed;

    const int64_t pixels = int64_t{h.width} * h.height;
    // Rows in units: a pixel for 8 bits and more, a byte of packed pixels below.
    const size_t unitBytes = h.depth >= 8 ? h.depth / 8u : 1u;
    // Packed rows start on a whole byte: 10 pixels take 5 bytes at 4 bits and (10 + 7) / 8 = 2
    // bytes at 1 bit.
    const int64_t rowUnits = h.depth >= 8 ? h.width : (int64_t{h.width} * h.depth + 7) / 8;
    const int64_t rowBytes = rowUnits * static_cast<int64_t>(unitBytes);
    // The data must be able to carry the picture: a run-length packet gives at most 128 units.
    const int64_t dataLeft = std::max<int64_t>(0, start + size - stream.Position());
    // Tested before any memory is taken for pixels, so a tiny file whose header claims a huge
    // picture is refused early. Uncompressed data is measured against the exact size of the rows,
    // compressed data against the most its bytes could unpack to.
    if (pixels > 500000000 ||
        (compressed ? !limits::Carried(rowUnits * h.height, dataLeft,
                                       limits::TgaRle(static_cast<int64_t>(unitBytes)),
                                       limits::kModestBytes / static_cast<int64_t>(unitBytes))
                    : !limits::Present(rowBytes * h.height, dataLeft))) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.Width = h.width;
    params.Height = h.height;
    // The resolution comes from the program's defaults, as none is read from the file.
    params.DpiX = DefaultDpiX.load();
    params.DpiY = DefaultDpiY.load();
    // A 16-bit grey image holds grey and alpha bytes.
    const bool greyAlpha = grey && h.depth == 16;
    switch (h.depth) {
    case 1:
        params.BitsPerSample = 1, params.SamplesPerPixel = 1;
        break;
    case 4:
        params.BitsPerSample = 4, params.SamplesPerPixel = 1;
        break;
    case 8:
        params.BitsPerSample = 8, params.SamplesPerPixel = 1;
        break;
    case 16:
        // Either a grey and an alpha sample of 8 bits, or three colours of 5 bits.
        params.BitsPerSample = greyAlpha ? 8 : 5, params.SamplesPerPixel = greyAlpha ? 2 : 3;
        break;
    case 24:
        params.BitsPerSample = 8, params.SamplesPerPixel = 3;
        break;
    default:
        params.BitsPerSample = 8, params.SamplesPerPixel = 4;
    }
    // Everything up to here describes the picture without touching the bitmap.
    if (previewOnly)
        return;

    // Only 1-bit pictures keep their depth; all others are expanded to blue, green, red bytes.
    const TIEPixelFormat format = h.depth == 1 ? ie1g : ie24RGB;
    // Both row sizes are tested, as they differ: a row of 32-bit pixels is larger in the file than
    // in the bitmap, a row of 8-bit pixels smaller.
    if (!limits::FitsAllocation(rowBytes, h.height) ||
        !limits::FitsAllocation(limits::RowBytes(h.width, format == ie1g ? 1 : 24, 8), h.height)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    const int64_t dataStart = stream.Position();
    const int64_t available = std::max<int64_t>(0, start + size - dataStart);
    // Uncompressed pixels have a known length, so the source stops before an extension area or
    // footer. The length of packed data is not known beforehand, so the source may use all that is
    // left and simply stops being asked after the last row.
    TPixelSource source(stream,
                        compressed ? available : std::min<int64_t>(available, rowBytes * h.height),
                        compressed, unitBytes);
    if (!AllocateWholeRows(bitmap, h.width, h.height, format)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // Removes the alpha of an earlier picture, which would otherwise stay on the bitmap when this
    // one has none.
    bitmap.RemoveAlphaChannel();
    // The fourth byte of 32-bit pixels is alpha even when the descriptor counts no alpha bits, as
    // many writers leave them 0; an alpha that is 0 everywhere is dropped below.
    const bool wantAlpha = !noAlpha && (h.depth == 32 || (h.mapType == 1 && paletteAlpha) ||
                                        (greyAlpha && (h.descriptor & 15) != 0));
    TIEBitmap* alpha = wantAlpha ? bitmap.GetAlphaChannel() : nullptr;
    bool anyAlpha = false;
    // Without this bit the file starts with the bottom row, so in a picture 3 rows high file row 0
    // becomes bitmap row 2.
    const bool topDown = h.descriptor & 0x20;
    const bool rightToLeft = h.descriptor & 0x10;
    // Rows whose file bytes are the bitmap's own are unpacked straight into it.
    const bool direct = h.depth == 1 || (h.depth == 24 && !rightToLeft);
    std::vector<uint8_t> row(direct ? 0 : static_cast<size_t>(rowBytes));
    progress.per1 = 100.0 / h.height;
    // Declared outside the try block because the clean-up after the loop needs to know how many
    // rows were done.
    int32_t r = 0;
    try {
        for (; r < h.height && !progress.Aborted(); ++r) {
            const int32_t y = topDown ? r : h.height - 1 - r;
            uint8_t* dst = bitmap.Scanline(y);
            if (direct) {
                source.Fill(dst, static_cast<size_t>(rowBytes));
                progress.ReportRow(r + 1);
                continue;
            }
            const uint8_t* src = row.data();
            source.Fill(row.data(), row.size());
            uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
            for (int32_t x = 0; x < h.width; ++x) {
                const int32_t to = rightToLeft ? h.width - 1 - x : x;
                TRGB c;
                uint8_t av = 255;
                switch (h.depth) {
                case 4: {
                    // Two pixels to a byte, the left one in the high four bits: a byte of 0x3A
                    // holds index 3, then 10.
                    const uint8_t i = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                    c = palette[i], av = alphaTable[i];
                    break;
                }
                case 8:
                    c = palette[src[x]], av = alphaTable[src[x]];
                    break;
                case 16: {
                    // These two bytes mean a grey and an alpha value, a map index or a 5-5-5
                    // colour, tested in that order. An index is cut to its low byte because the
                    // palette has 256 entries.
                    const uint16_t v = U16(src + 2 * x);
                    if (greyAlpha)
                        c = TRGB{src[2 * x], src[2 * x], src[2 * x]}, av = src[2 * x + 1];
                    else if (h.mapType == 1)
                        c = palette[v & 255], av = alphaTable[v & 255];
                    else
                        c = TRGB{static_cast<uint8_t>((v & 31) << 3),
                                 static_cast<uint8_t>((v >> 5 & 31) << 3),
                                 static_cast<uint8_t>((v >> 10 & 31) << 3)};
                    break;
                }
                case 24:
                    c = TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                    break;
                default:
                    c = TRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]}, av = src[4 * x + 3];
                }
                // The cast holds because 1-bit rows took the direct path, so the bitmap here is
                // always ie24RGB.
                reinterpret_cast<TRGB*>(dst)[to] = c;
                if (a) {
                    a[to] = av;
                    anyAlpha = anyAlpha || av != 0;
                }
            }
            progress.ReportRow(r + 1);
        }
    } catch (...) {
        // The bitmap may be half filled at this point; it is blanked before the exception goes on
        // to the caller.
        bitmap.Fill(0);
        throw;
    }
    // Rows an abort left unread.
    if (r < h.height) {
        // After 4 of 10 rows, a top-down file leaves rows 4 to 9 unread and a bottom-up file rows
        // 0 to 5.
        if (topDown)
            ClearRows(bitmap, r, h.height);
        else
            ClearRows(bitmap, 0, h.height - r);
    }
    // Kept, such a channel would make the whole picture invisible.
    if (alpha && !anyAlpha)
        bitmap.RemoveAlphaChannel();
    // The rows past the end of the data are zero: shown, and the picture said to be cut.
    if (source.Ended() && !progress.Aborted())
        params.ReadIncomplete = true;
}

namespace {

// The first pixel j in [from, end) of a row of 3-byte pixels that equals pixel j + 1 (which must
// be in the row), else end. Five pairs at a time where 16 bytes past both can be read.
int32_t FirstEqualPair3(const uint8_t* row, int32_t from, int32_t end, int32_t units) {
    int32_t j = from;
#if defined(__SSE2__)
    // The second load reads 16 bytes from 3j + 3, up to 3j + 19, so the row must hold at least j +
    // 7 pixels. Each step compares 15 useful bytes, which make five pairs.
    for (; j < end && j + 7 <= units; j += 5) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * j + 3));
        // Bit i is set when byte i equals the byte three further on, the same colour of the next
        // pixel.
        const auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        // Pair k is equal when its three bytes are: bits 3k, 3k + 1 and 3k + 2.
        const uint32_t pairs = m & m >> 1 & m >> 2 & 0x1249u;
        // The lowest set bit is 3k for the first equal pair k, so bit 6 means pair 2 and the
        // answer j + 2. The block may reach beyond end, hence the minimum.
        if (pairs != 0)
            return std::min(end, j + std::countr_zero(pairs) / 3);
    }
#endif
    // Handles the last few pixels, or the whole row without SSE2. The last pixel of the row has no
    // neighbour and never counts as equal.
    for (; j < end; ++j)
        if (j + 1 < units && std::memcmp(row + 3 * j, row + 3 * j + 3, 3) == 0)
            return j;
    return end;
}

// Run-length packets of one row of units of Unit bytes; packets never cross rows.
// out holds units * (Unit + 1) bytes, the worst case; returns the bytes written.
template <size_t Unit>
size_t PackRowOf(const uint8_t* row, int32_t units, uint8_t* out) {
    auto same = [&](int32_t a, int32_t b) {
        return std::memcmp(row + a * Unit, row + b * Unit, Unit) == 0;
    };
    uint8_t* o = out;
    int32_t x = 0;
    while (x < units) {
        // At most 128, as the head keeps the length less one in seven bits. A run of 5 gets the
        // head 128 + 4 = 132.
        int32_t run = 1;
        while (x + run < units && run < 128 && same(x, x + run))
            ++run;
        if (run >= 2) {
            *o++ = static_cast<uint8_t>(128 + run - 1);
            std::memcpy(o, row + x * Unit, Unit);
            o += Unit;
            x += run;
            continue;
        }
        // A literal packet runs until two equal units start a run, for at most 127 units.
        int32_t n = 0;
        // The run test above found unit x to be the last one or different from the next, so n
        // comes out as at least 1 and the head n - 1 cannot wrap round.
        if constexpr (Unit == 3) {
            n = FirstEqualPair3(row, x, std::min(units, x + 127), units) - x;
        } else {
            // For the units A B C C this stops at n = 2: a literal of A and B, then a run of two
            // C. The last unit of a row has nothing to be compared with and joins the literal.
            while (x + n < units && n < 127 && (x + n + 1 == units || !same(x + n, x + n + 1)))
                ++n;
        }
        *o++ = static_cast<uint8_t>(n - 1);
        std::memcpy(o, row + x * Unit, static_cast<size_t>(n) * Unit);
        o += static_cast<size_t>(n) * Unit;
        x += n;
    }
    return static_cast<size_t>(o - out);
}

// The writer compresses 8, 24 and 32 bits only, so units of 1, 3 and 4 bytes are all that come
// here.
size_t PackRow(const uint8_t* row, int32_t units, size_t unitBytes, uint8_t* out) {
    return unitBytes == 3   ? PackRowOf<3>(row, units, out)
           : unitBytes == 4 ? PackRowOf<4>(row, units, out)
                            : PackRowOf<1>(row, units, out);
}

// A fraction over 10000: 1.5 is stored as 15000 / 10000. Negative values, NaN and values above
// about 6.55 do not fit in 16 bits and get the numerator 0, which Ratio reads as not given.
void PutRatio(uint8_t* p, double value) {
    const double v = std::trunc(value * 10000);
    PutU16(p, v >= 0 && v <= 65535 ? static_cast<uint32_t>(v) : 0);
    PutU16(p + 2, 10000);
}

} // namespace

// params is also an output: the colour map is replaced by the one written, and TGA_Compressed is
// switched off for depths that are not compressed. A failed write ends the work at once.
void WriteTgaStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    const int32_t w = bitmap.Width(), hgt = bitmap.Height();
    // The header has 16 bits each for the width and the height.
    if (w <= 0 || hgt <= 0 || w > 65535 || hgt > 65535) {
        progress.SetAborting();
        return;
    }
    // Combinations not listed below are written as 24-bit colour.
    int depth = 24;
    bool greyOut = false;
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1)
        depth = 1;
    else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 4)
        depth = 4;
    else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 8)
        depth = 8, greyOut = params.TGA_GrayLevel;
    else if (params.SamplesPerPixel == 4)
        depth = 32;
    const bool rle = params.TGA_Compressed && (depth == 8 || depth == 24 || depth == 32);
    if (depth == 1 || depth == 4)
        params.TGA_Compressed = false;

    // Transparency is kept in 32-bit output and flattened onto white in the others.
    std::unique_ptr<TIEBitmap> flat = depth == 32 ? nullptr : FlattenedOnWhite(bitmap);
    TIEBitmap& src = flat ? *flat : bitmap;
    // A 32-bit picture without an alpha channel gets 255 for each pixel further down, so no
    // channel has to be made for it.
    TIEBitmap* alpha = depth == 32 && src.HasAlphaChannel() ? src.GetAlphaChannel() : nullptr;
    std::unique_ptr<TIndexedRows> indexed;
    std::unique_ptr<TBilevelRows> bilevel;
    if (depth == 1)
        bilevel = std::make_unique<TBilevelRows>(src);
    else if ((depth == 4 || depth == 8) && !greyOut) {
        // At most 16 colours for 4 bits and 256 for 8.
        indexed = std::make_unique<TIndexedRows>(src, 1 << depth);
        params.ColorMap = indexed->Palette();
    }

    // With the zero byte added after it, the text takes at most 255 bytes, the largest length the
    // one-byte field can hold.
    const QByteArray idText = params.TGA_Descriptor.left(254);
    const bool mapped = static_cast<bool>(indexed);
    std::vector<uint8_t> out(kHeaderSize, 0);
    out[0] = static_cast<uint8_t>(idText.size() + 1);
    out[1] = mapped ? 1 : 0;
    // Grey and 1-bit pictures are type 3, mapped ones 1, colour 2; compression adds 8, so
    // compressed 24-bit is 10 and compressed grey 11.
    out[2] = static_cast<uint8_t>((depth == 1 || greyOut ? 3 : mapped ? 1 : 2) + (rle ? 8 : 0));
    if (mapped) {
        // The map is always written in full, 16 or 256 entries, with black where the palette has
        // fewer colours. The index of the first entry stays 0.
        PutU16(out.data() + 5, 1u << depth);
        out[7] = 24;
    }
    PutU16(out.data() + 8, static_cast<uint32_t>(params.TGA_XPos));
    PutU16(out.data() + 10, static_cast<uint32_t>(params.TGA_YPos));
    PutU16(out.data() + 12, static_cast<uint32_t>(w));
    PutU16(out.data() + 14, static_cast<uint32_t>(hgt));
    out[16] = static_cast<uint8_t>(depth);
    // 0x20 marks the rows as stored from the top, which matches the order of the loop below; the 8
    // is the number of alpha bits.
    out[17] = static_cast<uint8_t>(0x20 | (depth == 32 ? 8 : 0));
    out.insert(out.end(), idText.begin(), idText.end());
    out.push_back(0);
    if (mapped)
        for (int i = 0; i < (1 << depth); ++i) {
            const TRGB c = i < static_cast<int>(indexed->Palette().size())
                               ? indexed->Palette()[static_cast<size_t>(i)]
                               : TRGB{};
            out.insert(out.end(), {c.b, c.g, c.r});
        }
    if (!WriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress))
        return;
    // Worked out after the header is written, by stepping back over its bytes. The footer's offset
    // counts from here.
    const int64_t tgaStart = stream.Position() - static_cast<int64_t>(out.size());

    const size_t unitBytes = depth >= 8 ? depth / 8u : 1u;
    const int32_t units = depth >= 8 ? w : (w * depth + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(units) * unitBytes);
    std::vector<uint8_t> idx(static_cast<size_t>(w));
    std::vector<TRGB> bgr(static_cast<size_t>(w));
    // One extra byte for each unit covers the worst case, a head before every single unit.
    std::vector<uint8_t> packed(rle ? row.size() + static_cast<size_t>(units) : 0);
    progress.per1 = 100.0 / hgt;
    for (int32_t y = 0; y < hgt && !progress.Aborted(); ++y) {
        // Points at the bytes to be written: row, or the bitmap's own scanline when that already
        // has the file's layout.
        const uint8_t* pixels = row.data();
        if (depth == 24 && !greyOut) {
            if (src.PixelFormat() == ie24RGB) // the bitmap's row is the file's (blue, green, red)
                pixels = src.Scanline(y);
            else
                RowToBGR(src, y, reinterpret_cast<TRGB*>(row.data()));
        } else if (depth == 1) {
            std::fill(row.begin(), row.end(), 0);
            bilevel->Row(y, row.data());
        } else if (mapped) {
            // Needed at 4 bits, where the pixels are OR-ed into the bytes and would mix with those
            // of the row before.
            std::fill(row.begin(), row.end(), 0);
            indexed->Row(y, idx.data());
            for (int32_t x = 0; x < w; ++x)
                if (depth == 8)
                    row[static_cast<size_t>(x)] = idx[static_cast<size_t>(x)];
                else
                    row[static_cast<size_t>(x / 2)] |=
                        static_cast<uint8_t>((idx[static_cast<size_t>(x)] & 15) << (x % 2 ? 0 : 4));
        } else {
            // Only 8-bit grey and 32-bit colour come here, so unitBytes is 1 or 4.
            RowToBGR(src, y, bgr.data());
            const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
            for (int32_t x = 0; x < w; ++x) {
                const TRGB c = bgr[static_cast<size_t>(x)];
                uint8_t* p = row.data() + static_cast<size_t>(x) * unitBytes;
                if (greyOut) {
                    p[0] = static_cast<uint8_t>(
                        (c.r * GreyWeightRed + c.g * GreyWeightGreen + c.b * GreyWeightBlue) / 100);
                } else {
                    p[0] = c.b, p[1] = c.g, p[2] = c.r;
                    if (depth == 32)
                        p[3] = a ? a[x] : 255;
                }
            }
        }
        // Each row is packed on its own, so no packet crosses into the next one.
        const size_t length = rle ? PackRow(pixels, units, unitBytes, packed.data()) : row.size();
        if (!WriteChecked(stream, rle ? packed.data() : pixels, static_cast<int64_t>(length),
                          progress))
            return;
        progress.ReportRow(y + 1);
    }
    // An aborted file gets neither the extension area nor the footer.
    if (progress.Aborted())
        return;

    // Fields not set below stay 0. The first two bytes hold the size of the area itself.
    std::vector<uint8_t> ext(kExtensionSize, 0);
    PutU16(ext.data(), kExtensionSize);
    // 40 characters leave the last byte of each 41-byte field 0, which ends the text for the
    // reader.
    const QByteArray author = params.TGA_Author.left(40), job = params.TGA_ImageName.left(40);
    std::memcpy(ext.data() + 2, author.constData(), static_cast<size_t>(author.size()));
    std::memcpy(ext.data() + 379, job.constData(), static_cast<size_t>(job.size()));
    const QDateTime when = FromDays(params.TGA_Date);
    // The same range of years as the reader accepts. Any other date leaves the stamp at 0, which
    // the reader takes as none.
    if (when.date().isValid() && when.date().year() >= 1 && when.date().year() <= 2499) {
        const uint32_t stamp[6] = {static_cast<uint32_t>(when.date().month()),
                                   static_cast<uint32_t>(when.date().day()),
                                   static_cast<uint32_t>(when.date().year()),
                                   static_cast<uint32_t>(when.time().hour()),
                                   static_cast<uint32_t>(when.time().minute()),
                                   static_cast<uint32_t>(when.time().second())};
        // Two bytes each from offset 367, so the year (i = 2) lands at 371.
        for (int i = 0; i < 6; ++i)
            PutU16(ext.data() + 367 + 2 * i, stamp[i]);
    }
    ext[471] = params.TGA_Background.r;
    ext[472] = params.TGA_Background.g;
    ext[473] = params.TGA_Background.b;
    PutRatio(ext.data() + 474, params.TGA_AspectRatio);
    PutRatio(ext.data() + 478, params.TGA_Gamma);
    // Taken before the area is written, while the stream still stands at its first byte.
    const int64_t extOffset = stream.Position() - tgaStart;
    uint8_t foot[kFooterSize] = {};
    PutU32(foot, static_cast<uint32_t>(extOffset));
    std::memcpy(foot + 8, kSignature, 18);
    // The footer has to be the last 26 bytes of the file and is written only when the area it
    // points to was.
    if (WriteChecked(stream, ext.data(), kExtensionSize, progress))
        WriteChecked(stream, foot, kFooterSize, progress);
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
const TIOFormatCodec& TgaFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            // paramsOnly goes in twice: as noAlpha and as previewOnly.
            ReadTgaStream(s, b, p, paramsOnly, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteTgaStream(s, b, p, r);
        },
        IsTgaStream};
    return codec;
}

} // namespace orbipix
