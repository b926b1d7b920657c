/*
 * Reads and writes Windows icons and cursors: a 6-byte header, a directory of 16-byte entries,
 * then the images. The readers pick an entry, settle size and bit count, fill the parameters and
 * hand over to DecodeIconImage, which checks sizes and allocates before DecodeIconPixels turns
 * rows into pixels and alpha. Icon images stored as PNG go to a replaceable reader instead. The
 * writer reserves the directory, writes the images and then goes back to fill it in. Directory
 * offsets count from the stream's position at entry, so an icon may sit inside a larger stream.
 */
#include <algorithm>
#include <cstring>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

// The static holds the one reader that all icon loads share. Returning it by reference lets
// SetIcoPngReader replace it, even with an empty function.
TIcoPngReader& PngReader() {
    static TIcoPngReader reader = [](TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                     bool previewOnly, TIOProgressRecord& progress,
                                     bool ignoreAlpha) {
        // A cut icon shows the rows it holds, as a cut PNG file does.
        ReadPNGStream(stream, bitmap, params, progress, previewOnly, !ignoreAlpha, false, true);
    };
    return reader;
}

// One 16-byte directory entry, with its fields in file order. A width or height of 0 means that
// the side does not fit the byte, and the readers then take it from the image's own header.
struct TIconEntry {
    uint8_t width = 0, height = 0, colours = 0, reserved = 0;
    uint16_t planes = 0, bitCount = 0; // a cursor's hot spot x and y
    uint32_t length = 0, offset = 0;
};

// Needs 16 readable bytes. The wider fields are assembled with U16 and U32 instead of being
// overlaid, so the struct's own layout does not have to match the file.
TIconEntry ParseEntry(const uint8_t* e) {
    return TIconEntry{e[0], e[1], e[2], e[3], U16(e + 4), U16(e + 6), U32(e + 8), U32(e + 12)};
}

// Header (reserved 0, type, count > 0) and a directory whose entries point past themselves.
bool ProbeIconStream(TStream& stream, uint16_t type) {
    const int64_t start = stream.Position();
    bool ok = false;
    const int64_t size = stream.Size() - start;
    uint8_t h[6];
    // The smallest candidate is 23 bytes: header, one entry and one byte of image. The last size
    // test scales this with the count, so 3 entries need 55 bytes.
    if (size > 22 && stream.Read(h, 6) == 6 && U16(h) == 0 && U16(h + 2) == type &&
        U16(h + 4) > 0 && size >= 6 + 16 * int64_t{U16(h + 4)} + 1) {
        ok = true;
        for (int i = 0; i < U16(h + 4) && ok; ++i) {
            uint8_t e[16];
            ok = stream.Read(e, 16) == 16;
            const TIconEntry entry = ParseEntry(e);
            // The position is now just behind this entry, so the first entry's offset must be at
            // least 22 and the second's at least 38.
            ok = ok && entry.reserved == 0 && entry.length > 0 &&
                 entry.offset >= static_cast<uint64_t>(stream.Position() - start);
        }
    }
    // Reached on every outcome, so another probe can start from the same place.
    stream.SetPosition(start);
    return ok;
}

// Compared with an image's first eight bytes to tell a PNG from a bitmap image, which starts with
// its information header instead.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The colour rows, AND rows and alpha of an icon or cursor image after its header and table.
struct TIconImage {
    int32_t width = 0, height = 0, bits = 0;
    std::array<TRGB, 256> lut{};
    // Painted in place of transparent pixels of 4- and 8-bit images when the bitmap holds colours.
    // For 1-bit images it matters only whether it is white.
    TRGB background{255, 255, 255};
    bool invertBits = false; // a 1-bit table of white, black (0 white, 1 black)
    // The bitmap holds table indices. Transparent pixels then keep their own index and are marked
    // in the alpha alone.
    bool native = false;
    bool keepAlphaWhenOpaque = false; // cursors hand their alpha back even when all opaque
};

// The colour rows are in the stream (checked before the image was allocated); the AND rows may be
// missing, and read as far as the stream holds them.
void DecodeIconPixels(TStream& stream, TIEBitmap& bitmap, const TIconImage& img, bool ignoreAlpha) {
    const int32_t w = img.width, h = img.height;
    const int64_t colourRow = limits::RowBytes(w, img.bits);
    const int64_t andRow = limits::RowBytes(w, 1);
    std::vector<uint8_t> colours(static_cast<size_t>(colourRow * h));
    ReadZeroFilled(stream, colours.data(), colourRow * h);
    // Must be worked out before the mask is read, because reading moves the position. It is true
    // only when all AND rows are present; the mask still takes what a shorter stream has, and its
    // remaining zeros mean opaque.
    const bool hasAnd = Remaining(stream) >= andRow * h;
    std::vector<uint8_t> mask(static_cast<size_t>(andRow * h));
    ReadZeroFilled(stream, mask.data(), std::min<int64_t>(andRow * h, Remaining(stream)));

    TIEBitmap* alpha = nullptr;
    if (!ignoreAlpha) {
        alpha = bitmap.GetAlphaChannel();
        // Starting from opaque lets the palette cases write alpha for transparent pixels alone.
        // The full flag is cleared because the rows below may break it.
        alpha->Fill(255);
        alpha->SetFull(false);
    }
    const bool whiteBackground = img.background == TRGB{255, 255, 255};
    bool allAlphaZero = true;
    for (int32_t k = 0; k < h; ++k) {
        // Rows are stored bottom up: with h = 32, stored row 0 goes to scanline 31.
        const int32_t y = h - 1 - k;
        const uint8_t* src = colours.data() + colourRow * k;
        const uint8_t* andBits = mask.data() + andRow * k;
        uint8_t* dst = bitmap.Scanline(y);
        uint8_t* a = alpha != nullptr ? alpha->Scanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 tests byte 1 with mask 0x20. A set AND
            // bit means transparent.
            const bool transparent = (andBits[x >> 3] & (0x80 >> (x & 7))) != 0;
            switch (img.bits) {
            case 1: {
                // Comparing with invertBits flips the bit for a white-first table, so that a set
                // bit stands for white in the bitmap whichever way round the file has it.
                const bool bit = ((src[x >> 3] & (0x80 >> (x & 7))) != 0) != img.invertBits;
                // On a white background a transparent pixel is flipped, so the black usually
                // stored under the mask comes out white.
                const bool out = transparent && whiteBackground ? !bit : bit;
                if (out)
                    dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                else
                    dst[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                if (transparent && a != nullptr)
                    a[x] = 0;
                break;
            }
            case 4:
            case 8: {
                // Four-bit rows pack two pixels into a byte, the left one in the high half: 0x5A
                // gives 5 for x = 0 and 10 for x = 1.
                const uint8_t index =
                    img.bits == 8
                        ? src[x]
                        : static_cast<uint8_t>((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
                if (img.native)
                    dst[x] = index;
                else
                    reinterpret_cast<TRGB*>(dst)[x] = transparent ? img.background : img.lut[index];
                if (transparent && a != nullptr)
                    a[x] = 0;
                break;
            }
            case 24:
                reinterpret_cast<TRGB*>(dst)[x] = TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                // Without the complete AND rows nothing is written here, and the 255 from the fill
                // stands.
                if (hasAnd && a != nullptr)
                    a[x] = transparent ? 0 : 255;
                break;
            case 32:
                reinterpret_cast<TRGB*>(dst)[x] = TRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
                if (a != nullptr) {
                    // The fourth byte is the alpha, and the AND bits are not used in this pass.
                    // One nonzero alpha byte anywhere is enough to keep these values for the whole
                    // image.
                    a[x] = src[4 * x + 3];
                    allAlphaZero = allAlphaZero && a[x] == 0;
                }
                break;
            default:
                break;
            }
        }
    }
    // 32-bit images whose alpha bytes are all 0 take their transparency from the AND rows.
    if (img.bits == 32 && alpha != nullptr && allAlphaZero) {
        // This has to wait until all rows are decoded, since only then is it known that no alpha
        // byte was set. Without complete AND rows every pixel becomes 255; keeping the zeros would
        // make the whole image invisible.
        for (int32_t k = 0; k < h; ++k) {
            const uint8_t* andBits = mask.data() + andRow * k;
            uint8_t* a = alpha->Scanline(h - 1 - k);
            for (int32_t x = 0; x < w; ++x)
                a[x] = hasAnd && (andBits[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0 : 255;
        }
    }
    if (alpha != nullptr && !img.keepAlphaWhenOpaque) {
        // The flag was cleared before decoding, so it has to be recomputed before it can be
        // tested. A channel that turns out fully opaque carries no information and is dropped.
        alpha->UpdateFullFlag();
        if (alpha->Full())
            bitmap.RemoveAlphaChannel();
    }
}

// Allocates the image of an icon or cursor whose header and colour table have been read into
// the parameters, and decodes its rows. Bit counts without a decoder leave the image blank.
void DecodeIconImage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int32_t bits,
                     TIEPixelFormat format, TRGB background, bool keepAlphaWhenOpaque,
                     bool ignoreAlpha, TIOProgressRecord& progress) {
    TIconImage img;
    img.width = params.Width;
    img.height = params.Height;
    img.bits = bits;
    // The table has 256 entries whatever the file's count, so an 8-bit pixel value always finds an
    // entry.
    img.lut = PaletteTable(params.ColorMap);
    img.background = background;
    img.native = format == ie8p;
    img.keepAlphaWhenOpaque = keepAlphaWhenOpaque;
    // Only exact white followed by exact black inverts the bits. With any other table the stored
    // bits go into the bitmap unchanged.
    img.invertBits = bits == 1 && params.ColorMap.size() >= 2 &&
                     params.ColorMap[0] == TRGB{255, 255, 255} && params.ColorMap[1] == TRGB{};
    // Sizes first, against the limits and against what the stream holds: a header must not buy
    // memory that its file cannot fill.
    const int64_t colourRow = limits::RowBytes(img.width, bits);
    int64_t colourBytes = 0;
    // Each buffer made later has its own test: the bitmap, the 8-bit alpha, the 1-bit mask and the
    // raw colour rows. Mul comes first because it also delivers colourBytes for the test against
    // the stream.
    if (!limits::Mul(colourRow, img.height, colourBytes) ||
        !limits::FitsAllocation(limits::RowBytes(img.width, IEBitsPerPixel(format)), img.height) ||
        !limits::FitsAllocation(limits::RowBytes(img.width, 8), img.height) ||
        !limits::FitsAllocation(limits::RowBytes(img.width, 1), img.height) ||
        !limits::FitsAllocation(colourRow, img.height))
        Refuse(bitmap, params, false, progress,
               QStringLiteral("The icon image of %1 x %2 pixels is too large")
                   .arg(img.width)
                   .arg(img.height));
    // For example, 32 x 32 pixels at 24 bits need 96 * 32 = 3072 bytes after the header. The AND
    // rows are not counted.
    if (Remaining(stream) < colourBytes)
        Refuse(bitmap, params, false, progress,
               QStringLiteral("The icon image is truncated: %1 bytes of pixels are missing")
                   .arg(colourBytes - Remaining(stream)));
    if (!bitmap.AllocateZero(img.width, img.height, format)) {
        ResetOutcome(bitmap, params, false, progress);
        return;
    }
    // Alpha belonging to an earlier image must not survive; DecodeIconPixels asks for the channel
    // again when it is wanted.
    bitmap.RemoveAlphaChannel();
    if (img.native) {
        // All 256 colours are set, while PaletteUsed tells how many the bit count can address: 16
        // for 4 bits.
        for (int i = 0; i < 256; ++i)
            bitmap.SetPaletteColor(i, img.lut[static_cast<size_t>(i)]);
        bitmap.PaletteUsed = 1 << bits;
    }
    if (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)
        DecodeIconPixels(stream, bitmap, img, ignoreAlpha);
    else if (keepAlphaWhenOpaque && !ignoreAlpha)
        bitmap.GetAlphaChannel()->SetFull(false);
}

// Each entry takes four bytes, of which the last is dropped. The map is resized only after a
// complete read, so a short table leaves it as it was. On success the stream stands at the first
// colour row.
bool ReadTable(TStream& stream, TIOParamsVals& params, int64_t count) {
    std::vector<uint8_t> raw(static_cast<size_t>(count * 4));
    if (stream.Read(raw.data(), count * 4) != count * 4)
        return false;
    params.ColorMap.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        params.ColorMap[static_cast<size_t>(i)] = TRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    return true;
}

} // namespace

// An empty function is accepted and turns PNG images inside icons into failed loads.
void SetIcoPngReader(TIcoPngReader reader) {
    PngReader() = std::move(reader);
}

// The header's type field is 1 for icons and 2 for cursors; the rest of the probe is the same for
// both.
bool IsIcoStream(TStream& stream) {
    return ProbeIconStream(stream, 1);
}

bool IsCurStream(TStream& stream) {
    return ProbeIconStream(stream, 2);
}

// Returns the count field as stored, without looking at the type or the directory, so a caller
// unsure of the format has to probe first. Fewer than 6 bytes give 0.
int32_t GetIcoStreamImageCount(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t h[6] = {};
    const bool ok = stream.Read(h, 6) == 6;
    stream.SetPosition(start);
    return ok ? U16(h + 4) : 0;
}

int32_t GetIcoFileImageCount(const QString& fileName) {
    auto file = TTntFileStream::CreateRetryRead(fileName);
    return GetIcoStreamImageCount(*file);
}

// Works in stages: read the directory, choose the largest entry, confirm that an entry without a
// size leads to a usable image, then read that image's header and table. A preview stops before
// any pixel is decoded, except that BMP and PNG data are passed on to their own readers with the
// flag.
void ReadIcoStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, bool ignoreAlpha) {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    uint8_t h[6];
    if (stream.Read(h, 6) != 6) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // Bitmap files that carry an icon's name are recognised by their signature and read as BMP
    // from their first byte, hence the rewind.
    if (h[0] == 'B' && h[1] == 'M') {
        stream.SetPosition(start);
        ReadBmpStream(stream, bitmap, end, params, progress, previewOnly, false, ignoreAlpha);
        return;
    }
    params.SetImageIndex(0);
    const int count = U16(h + 4);
    if (count == 0)
        return;
    std::vector<TIconEntry> entries;
    for (int i = 0; i < count; ++i) {
        uint8_t e[16];
        // A directory that is cut short keeps the entries read so far; the load fails only when
        // there are none.
        if (stream.Read(e, 16) != 16)
            break;
        entries.push_back(ParseEntry(e));
    }
    if (entries.empty()) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.ICO_Sizes.fill({});
    params.ICO_BitCounts.fill(0);
    for (size_t i = 0; i < entries.size() && i < 16; ++i) {
        const TIconEntry& e = entries[i];
        // The slot is left empty instead of being closed up, so that slot i keeps describing entry
        // i.
        if (e.width == 0 || e.height == 0)
            continue;
        params.ICO_Sizes[i] = {e.width, e.height};
        // The entry's own bit count comes first, then one derived from its colour count, and 24
        // when both are 0.
        params.ICO_BitCounts[i] = e.bitCount != 0  ? e.bitCount
                                  : e.colours != 0 ? IEBitMaskHighBit(e.colours)
                                                   : 24;
    }
    // The largest image, or the first whose size bytes are 0 (256 pixels or more).
    size_t chosen = 0;
    int cw = 0, ch = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TIconEntry& e = entries[i];
        if (e.width == 0 && e.height == 0) {
            chosen = i;
            break;
        }
        // Both sides must grow: after 32 x 32, an entry of 48 x 48 takes over but one of 64 x 16
        // does not. Among equal sizes the first stays.
        if (e.width != 0 && e.height != 0 && e.width > cw && e.height > ch) {
            chosen = i;
            cw = e.width;
            ch = e.height;
        }
    }
    params.SetImageIndex(static_cast<int32_t>(chosen));
    // Accepts an entry without a size if its data starts with the PNG signature or with a header
    // 256 wide and 512 or 513 high, the height counting colour and AND rows together. It moves the
    // stream, so the position has to be set again afterwards.
    auto bigImageValid = [&](const TIconEntry& e) {
        if (start + int64_t{e.offset} + 40 >= end)
            return false;
        uint8_t b[40];
        stream.SetPosition(start + e.offset);
        if (stream.Read(b, 40) != 40)
            return false;
        return std::memcmp(b, kPngSignature, 8) == 0 ||
               (I32(b + 4) == 256 && (I32(b + 8) == 512 || I32(b + 8) == 513));
    };
    // The last entry is the fallback when no entry passes the test below, as when every entry has
    // no size and no acceptable image.
    size_t use = entries.size() - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TIconEntry& e = entries[i];
        if ((i == chosen && e.width != 0 && e.height != 0) ||
            (e.width == 0 && e.height == 0 && bigImageValid(e))) {
            use = i;
            break;
        }
    }
    const TIconEntry& e = entries[use];
    stream.SetPosition(start + e.offset);
    uint8_t b[40];
    if (stream.Read(b, 40) != 40) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    if (std::memcmp(b, kPngSignature, 8) == 0) {
        // The signature was found in 40 bytes already consumed, and the PNG reader has to start at
        // the signature itself.
        stream.Seek(-40, soCurrent);
        if (PngReader())
            PngReader()(stream, bitmap, params, previewOnly, progress, ignoreAlpha);
        else
            ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.DpiX = DpiFromPpm(I32(b + 24), DefaultDpiX);
    params.DpiY = DpiFromPpm(I32(b + 28), DefaultDpiY);
    int32_t bits = U16(b + 14);
    // The image's own header is asked first; this is the fallback for a 0 there. The max turns a
    // negative result into the 0 that is rejected next.
    if (bits == 0)
        bits = e.bitCount != 0 ? e.bitCount : std::max(0, IEBitMaskHighBit(e.colours));
    if (bits == 0) {
        progress.SetAborting();
        return;
    }
    params.BitsPerSample = bits <= 8 ? bits : 8;
    params.SamplesPerPixel = bits <= 8 ? 1 : bits == 32 ? 4 : 3;
    const int32_t hw = I32(b + 4), hh = I32(b + 8);
    int64_t width = e.width != 0 ? e.width : hw;
    // The header's height covers the colour rows and the AND rows, so 64 there means an image 32
    // high.
    int64_t height = e.height != 0 ? e.height : hh / 2;
    // A directory entry that disagrees with the image's own header (in either side) gives way
    // to the header, which is what the pixel rows follow.
    if (e.width != 0 && hw > 0 && hh > 1 &&
        (e.width != hw || (e.height != 0 && e.height != hh / 2)) && hw < 2048 && hh < 2048) {
        width = hw;
        height = hh / 2;
    }
    // Also catches what a header can bring in when the entry has no size: a negative side, or a
    // height of 1 that halves to 0.
    if (width < 1 || height < 1 || width > limits::kMaxIconSide || height > limits::kMaxIconSide) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.ColorMap.clear();
    // The table is taken to have every entry the bit count allows, so 8 bits read 256 entries or
    // 1024 bytes. The colour rows follow directly, so a wrong count would shift the whole image.
    if (bits <= 8 && !ReadTable(stream, params, int64_t{1} << bits)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.Width = static_cast<int32_t>(width);
    params.Height = static_cast<int32_t>(height);
    if (previewOnly)
        return;
    TIEPixelFormat format = ie24RGB;
    if (params.NativePixelFormat) {
        // In native mode 4 and 8 bits stay indexed; otherwise they are expanded to 24-bit colour.
        // Images of 24 and 32 bits keep ie24RGB either way, as alpha lives in a separate channel.
        if (bits == 1)
            format = ie1g;
        else if (bits == 4 || bits == 8)
            format = ie8p;
        else if (bits != 24 && bits != 32)
            throw Exception(QStringLiteral("Unsupported pixel format"));
    } else if (bits == 1) {
        format = ie1g;
    }
    DecodeIconImage(stream, bitmap, params, bits, format, params.ICO_Background, false, ignoreAlpha,
                    progress);
}

// Reads the image the caller names in CUR_ImageIndex instead of choosing one by size. An index
// outside the directory's count fails the load.
void ReadCurStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, bool ignoreAlpha) {
    const int64_t start = stream.Position();
    uint8_t h[6];
    const int32_t index = params.CUR_ImageIndex;
    if (stream.Read(h, 6) != 6 || index < 0 || index >= U16(h + 4)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    uint8_t raw[16];
    // Counts from the end of the 6-byte header: index 2 skips 32 bytes and lands on byte 38.
    stream.Seek(16 * int64_t{index}, soCurrent);
    if (stream.Read(raw, 16) != 16) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    const TIconEntry e = ParseEntry(raw);
    params.SamplesPerPixel = 1;
    // In a cursor's entry the two fields that hold planes and bit count for an icon are the hot
    // spot.
    params.CUR_XHotSpot = e.planes;
    params.CUR_YHotSpot = e.bitCount;
    stream.SetPosition(start + e.offset);
    uint8_t b[40];
    if (stream.Read(b, 40) != 40) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // The entry's byte wins whenever it is not 0. The header's height is halved because it
    // includes the AND rows.
    const int64_t width = e.width != 0 ? e.width : I32(b + 4);
    const int64_t height = e.height != 0 ? e.height : I32(b + 8) / 2;
    params.Width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    params.Height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
    params.DpiX = DpiFromPpm(I32(b + 24), DefaultDpiX);
    params.DpiY = DpiFromPpm(I32(b + 28), DefaultDpiY);
    const int32_t headerBits = U16(b + 14);
    // The entry's bitCount cannot serve as a fallback here, since it holds the hot spot's y; the
    // colour count is all that is left.
    const int32_t bits = headerBits != 0 ? headerBits : IEBitMaskHighBit(e.colours);
    // Only palette images have a colour count; ordinary 24- and 32-bit cursors have none.
    int32_t colourCount = 0;
    // A byte cannot hold 256, so 255 stands for a full table. A count of 0 falls back on the bit
    // count: 4 bits give 16 entries.
    if (bits >= 1 && bits <= 8)
        colourCount = e.colours == 255 ? 256 : e.colours != 0 ? e.colours : 1 << bits;
    if (bits < 1 || bits > 32 || width < 1 || height < 1 || width > limits::kMaxIconSide ||
        height > limits::kMaxIconSide) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    params.BitsPerSample = bits;
    params.ColorMap.clear();
    if (colourCount > 0 && !ReadTable(stream, params, colourCount)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    if (previewOnly)
        return;
    // Palette cursors are expanded to 24-bit colour in every case; NativePixelFormat is not
    // consulted.
    DecodeIconImage(stream, bitmap, params, bits, bits == 1 ? ie1g : ie24RGB, params.CUR_Background,
                    true, ignoreAlpha, progress);
}

// Writes as many images as the shorter of the two spans has elements. Any failure returns at once
// and leaves the directory as zeros in the stream. The parameters' colour map is changed: it ends
// up with the colours of the last palette image, or empty.
void WriteIcoStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    std::span<const int32_t> bitCounts,
                    std::span<const TIOParamsFields::IcoSize> sizes, TIOProgressRecord& progress) {
    const size_t n = std::min(bitCounts.size(), sizes.size());
    const int64_t start = stream.Position();
    uint8_t header[6] = {0, 0, 1, 0, 0, 0};
    PutU16(header + 4, static_cast<uint32_t>(n));
    if (!WriteChecked(stream, header, 6, progress))
        return;
    const int64_t directory = stream.Position();
    // Zeros hold the directory's place, because lengths and offsets are known only once the images
    // are written.
    std::vector<uint8_t> dir(16 * n);
    if (!WriteChecked(stream, dir.data(), static_cast<int64_t>(dir.size()), progress))
        return;
    params.ColorMap.clear();
    if (bitmap.PixelFormat() != ie24RGB) {
        // Used by entries with bit count 0: a source that is not ie24RGB is then written with 1
        // bit, while an ie24RGB source follows the caller's parameters.
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
    }
    progress.per1 = n > 0 ? 100.0 / static_cast<double>(n) : 0;
    for (size_t k = 0; k < n; ++k) {
        progress.ReportRow(static_cast<int64_t>(k));
        if (progress.Aborted())
            return;
        const int32_t w = sizes[k].Width, h = sizes[k].Height;
        // A side of 256 is the largest the directory can express, stored as 0.
        if (w < 1 || h < 1 || w > 256 || h > 256) {
            progress.SetAborting();
            return;
        }
        // Every size comes from the image handed in, never from one already written.
        std::unique_ptr<TIEBitmap> image = ResampleForIcon(bitmap, w, h);
        if (!image) {
            progress.SetAborting();
            return;
        }
        const int64_t imageStart = stream.Position();
        int spp = 0, bps = 0;
        switch (bitCounts[k]) {
        case 0:
            spp = params.SamplesPerPixel;
            bps = params.BitsPerSample;
            break;
        case 1:
            spp = 1;
            bps = 1;
            break;
        case 4:
            spp = 1;
            bps = 4;
            break;
        case 8:
            spp = 1;
            bps = 8;
            break;
        case 32:
            spp = 4;
            bps = 8;
            break;
        default:
            spp = 3;
            bps = 8;
        }
        // A combination without a bit count of its own, such as one sample of 2 bits, is written
        // with 8.
        const int bits = spp == 3 && bps == 8   ? 24
                         : spp == 4 && bps == 8 ? 32
                         : spp == 1 && bps == 1 ? 1
                         : spp == 1 && bps == 4 ? 4
                                                : 8;
        const int64_t colourRow = limits::RowBytes(w, bits);
        const int64_t andRow = limits::RowBytes(w, 1);
        uint8_t bh[40] = {};
        PutU32(bh, 40);
        PutU32(bh + 4, static_cast<uint32_t>(w));
        PutU32(bh + 8, static_cast<uint32_t>(h * 2));
        PutU16(bh + 12, 1);
        PutU16(bh + 14, static_cast<uint32_t>(bits));
        // For 32 x 32 at 4 bits this is (16 + 4) * 32 = 640 bytes, colour rows and AND rows
        // together.
        PutU32(bh + 20, static_cast<uint32_t>(bits >= 24 ? 0 : colourRow * h + andRow * h));
        PutU32(bh + 24, static_cast<uint32_t>(PpmFromDpi(params.DpiX)));
        PutU32(bh + 28, static_cast<uint32_t>(PpmFromDpi(params.DpiY)));
        if (!WriteChecked(stream, bh, 40, progress))
            return;
        TIEBitmap* alpha = image->HasAlphaChannel() ? image->GetAlphaChannel() : nullptr;
        std::vector<uint8_t> row(static_cast<size_t>(colourRow));
        std::vector<TRGB> bgr(static_cast<size_t>(w));
        std::unique_ptr<TIndexedRows> indexed;
        std::unique_ptr<TBilevelRows> bilevel;
        if (bits == 4 || bits == 8) {
            // Entry 0 is black and stands for transparent pixels; the image's colours follow.
            indexed = std::make_unique<TIndexedRows>(*image, bits == 8 ? 255 : 15);
            std::vector<uint8_t> table{0, 0, 0, 0};
            for (const TRGB& c : indexed->Palette())
                table.insert(table.end(), {c.b, c.g, c.r, 0});
            params.ColorMap.assign(size_t{1} << bits, TRGB{});
            std::copy(indexed->Palette().begin(), indexed->Palette().end(),
                      params.ColorMap.begin());
            if (!WriteChecked(stream, table.data(), static_cast<int64_t>(table.size()), progress))
                return;
        } else if (bits == 1) {
            bilevel = std::make_unique<TBilevelRows>(*image);
            // Black first and white second, so that a set bit means white and the reader has
            // nothing to invert.
            const uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
            if (!WriteChecked(stream, table, 8, progress))
                return;
        }
        for (int32_t y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), 0);
            const uint8_t* a = alpha != nullptr ? alpha->Scanline(y) : nullptr;
            if (bits == 1) {
                bilevel->Row(y, row.data());
            } else if (bits == 4 || bits == 8) {
                RowToBGR(*image, y, bgr.data());
                for (int32_t x = 0; x < w; ++x) {
                    // A palette image can only mark a pixel as transparent or not, so any alpha
                    // below 255 counts as transparent. The others move up by one to step over
                    // entry 0: palette colour 3 is written as 4.
                    const uint8_t index =
                        a != nullptr && a[x] < 255 ? 0 : indexed->Index(bgr[size_t(x)]) + 1;
                    if (bits == 8)
                        row[size_t(x)] = index;
                    else
                        row[size_t(x / 2)] |= static_cast<uint8_t>(index << ((x & 1) ? 0 : 4));
                }
            } else {
                RowToBGR(*image, y, bgr.data());
                for (int32_t x = 0; x < w; ++x) {
                    const TRGB& c = bgr[size_t(x)];
                    uint8_t* p = row.data() + x * (bits / 8);
                    p[0] = c.b;
                    p[1] = c.g;
                    p[2] = c.r;
                    // An image without alpha gets 255, because alpha bytes that are all 0 would
                    // make DecodeIconPixels turn to the AND rows.
                    if (bits == 32)
                        p[3] = a != nullptr ? a[x] : 255;
                }
            }
            if (!WriteChecked(stream, row.data(), colourRow, progress))
                return;
        }
        // The AND rows come after all the colour rows and are bottom up as well.
        std::vector<uint8_t> andBits(static_cast<size_t>(andRow));
        for (int32_t y = h - 1; y >= 0; --y) {
            std::fill(andBits.begin(), andBits.end(), 0);
            if (alpha != nullptr && bits != 24) {
                const uint8_t* a = alpha->Scanline(y);
                for (int32_t x = 0; x < w; ++x)
                    if (a[x] < 255)
                        andBits[size_t(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
            if (!WriteChecked(stream, andBits.data(), andRow, progress))
                return;
        }
        const int64_t imageEnd = stream.Position();
        uint8_t* d = dir.data() + 16 * k;
        d[0] = static_cast<uint8_t>(w % 256);
        d[1] = static_cast<uint8_t>(h % 256);
        // Gives 2 for 1 bit and 16 for 4 bits; 256 for 8 bits does not fit the byte and is stored
        // as 255.
        d[2] = bits >= 24 ? 0 : static_cast<uint8_t>(std::min(1 << bits, 255));
        // Palette images leave both fields 0, and ReadIcoStream then finds the bit count in the
        // image's header.
        if (bits >= 24) {
            PutU16(d + 4, 1);
            PutU16(d + 6, static_cast<uint32_t>(bits));
        }
        PutU32(d + 8, static_cast<uint32_t>(imageEnd - imageStart));
        // Counted from the icon's first byte, not the stream's: with two images the first one
        // starts at 6 + 2 * 16 = 38.
        PutU32(d + 12, static_cast<uint32_t>(imageStart - start));
    }
    const int64_t end = stream.Position();
    // Fills in the reserved directory, then returns to the end so that whatever the caller writes
    // next follows the last image.
    stream.SetPosition(directory);
    WriteChecked(stream, dir.data(), static_cast<int64_t>(dir.size()), progress);
    stream.SetPosition(end);
}

} // namespace orbipix
