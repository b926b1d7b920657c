// TIEBitmap: pixel accessors, fills, canvas size changes and whole-image tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/ieconvert.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// One pixel's bytes, written over and over by the fills.
struct PixelPattern {
    // Eight bytes are enough for the widest pixel stored here, the six of a TRGB48. MakePattern
    // copies sizeof(T) bytes in without a check, so a wider pixel type needs a larger array.
    uint8_t bytes[8] = {};
    int size = 0;
    bool uniform = false; // every byte the same: a plain memset does
};

// Copies the pixel's raw bytes, so T must be a plain struct or number without padding. A grey
// 24-bit pixel (128, 128, 128) comes out uniform, (128, 128, 129) does not.
template <class T>
PixelPattern MakePattern(const T& pixel) {
    PixelPattern p;
    std::memcpy(p.bytes, &pixel, sizeof(T));
    p.size = int(sizeof(T));
    p.uniform = std::all_of(p.bytes, p.bytes + p.size, [&](uint8_t b) { return b == p.bytes[0]; });
    return p;
}

// The pixel a fill writes for `value` in a format with whole-byte pixels. `exactFloat` keeps the
// float (whole-image fills) instead of truncating it (rectangle fills).
PixelPattern PatternFor(TIEPixelFormat format, double value, bool exactFloat, bool& full) {
    // Integer formats take their value from v by a narrowing cast, so it wraps: 511 in an 8-bit
    // format writes 255 and counts as full.
    const int64_t v = TruncToInt64(value);
    const TRGB colour = ColorToRGBTriple(TColor(uint32_t(v)));
    const bool white = colour.r == 255 && colour.g == 255 && colour.b == 255;
    switch (format) {
    case ie8p:
    case ie8g:
        full = uint8_t(v) == 255;
        return MakePattern(uint8_t(v));
    case ie16g:
        full = uint16_t(v) == 65535;
        return MakePattern(uint16_t(v));
    case ie24RGB:
        full = white;
        return MakePattern(colour);
    case ie32f: {
        // With exactFloat a fill of 0.5 writes 0.5; without it the integer v is written, which is
        // 0.
        const float f = exactFloat ? float(value) : float(v);
        full = value == 1.0;
        return MakePattern(f);
    }
    case ieCMYK:
        full = white;
        return MakePattern(RGBToCMYK(colour));
    case ieRGB48:
        full = white;
        // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 128 becomes
        // 32896 (0x8080) and 255 becomes 65535, so white stays exactly white.
        return MakePattern(
            TRGB48{uint16_t(colour.r * 257), uint16_t(colour.g * 257), uint16_t(colour.b * 257)});
    default:
        // The empty pattern has size 0, which FillPattern takes as nothing to write.
        full = false;
        return PixelPattern{};
    }
}

// Writes `count` copies of the pattern at dst, doubling the written run each step.
void FillPattern(uint8_t* dst, const PixelPattern& p, int64_t count) {
    if (count <= 0 || p.size == 0)
        return;
    const int64_t total = count * p.size;
    if (p.uniform) {
        std::memset(dst, p.bytes[0], size_t(total));
        return;
    }
    std::memcpy(dst, p.bytes, size_t(p.size));
    for (int64_t done = p.size; done < total;) {
        // For five 24-bit pixels (15 bytes) done goes 3, 6, 12, 15. As n never exceeds done,
        // source and target cannot overlap and memcpy is allowed; the last step is cut to what
        // remains.
        const int64_t n = std::min(done, total - done);
        std::memcpy(dst + done, dst, size_t(n));
        done += n;
    }
}

// Sets or clears `count` bits of a 1-bit row from bit `first` on.
void FillBits(uint8_t* row, int64_t first, int64_t count, bool set) {
    // Single bits are written up to the next byte boundary, then whole bytes, then the rest, so
    // neighbouring bits in shared bytes survive. With first 5 and count 14: bits 5 to 7 singly,
    // byte 1 by memset, bits 16 to 18 singly.
    while (count > 0 && (first & 7) != 0) {
        SetRowBit(row, first++, set);
        --count;
    }
    std::memset(row + (first >> 3), set ? 0xFF : 0, size_t(count >> 3));
    first += count & ~int64_t(7);
    for (count &= 7; count > 0; --count)
        SetRowBit(row, first++, set);
}

} // namespace

// ---- Accessors ----

void TIEBitmap::SetPixel8(int32_t x, int32_t y, uint8_t v) {
    Scanline(y)[x] = v;
    // The setters can only clear full_. Writing 255 over the last lower value does not bring the
    // flag back; UpdateFullFlag has to scan for that.
    if (v != 255)
        full_ = false;
}

void TIEBitmap::SetPixel16(int32_t x, int32_t y, uint16_t v) {
    Row<uint16_t>(y)[x] = v;
    if (v != 65535)
        full_ = false;
}

void TIEBitmap::SetPixel32f(int32_t x, int32_t y, float v) {
    Row<float>(y)[x] = v;
    // The negated test also clears the flag for NaN, which a plain v < 1.0f would let through.
    if (!(v >= 1.0f))
        full_ = false;
}

void TIEBitmap::SetPixel48(int32_t x, int32_t y, const TRGB48& v) {
    Row<TRGB48>(y)[x] = v;
    if (v.r != 65535 || v.g != 65535 || v.b != 65535)
        full_ = false;
}

// Reduces any format to 8 bits per channel for display or comparison, so 16-bit and float
// precision is lost in the result.
TRGB TIEBitmap::GetPixelRGB(int32_t x, int32_t y) {
    switch (PixelFormat()) {
    case ie1g: {
        const uint8_t v = TestRowBit(Scanline(y), x) ? 255 : 0;
        return TRGB{v, v, v};
    }
    case ie8p:
        return GetPaletteColor(Scanline(y)[x]);
    case ie8g: {
        const uint8_t v = Scanline(y)[x];
        return TRGB{v, v, v};
    }
    case ie16g: {
        // Keeps the high byte: 0x80FF reads as 0x80.
        const uint8_t v = uint8_t(Row<uint16_t>(y)[x] >> 8);
        return TRGB{v, v, v};
    }
    case ie24RGB:
        return Row<TRGB>(y)[x];
    case ie32f: {
        // The product is limited to -1..256 while still 64 bits wide, so that a large float cannot
        // wrap when narrowed to 32 bits. 0.5 gives 127, and 2.0 gives 510, then 256, then 255.
        const uint8_t v = ClampToByte(int32_t(
            std::clamp(TruncToInt64(double(Row<float>(y)[x]) * 255.0), int64_t(-1), int64_t(256))));
        return TRGB{v, v, v};
    }
    case ieCMYK:
        return CMYKToRGB(Row<TCMYK>(y)[x]);
    case ieRGB48: {
        const TRGB48 p = Row<TRGB48>(y)[x];
        // TRGB lists blue first, so the initialisers run b, g, r.
        return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
    default:
        return TRGB{};
    }
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
    if (isAlpha_)
        return GetPixel8(x, y);
    return GetAlphaChannel()->GetPixel8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t v) {
    TIEBitmap* target = isAlpha_ ? this : GetAlphaChannel();
    target->SetPixel8(x, y, v);
    // SetPixel8 has cleared the flag of the image that holds the alpha values; this clears it on
    // the image the caller addressed too.
    if (v != 255)
        full_ = false;
}

// ---- Fills ----

void TIEBitmap::Fill(double value) {
    const TIEPixelFormat format = PixelFormat();
    if (IsEmpty())
        return;
    if (format == ie1g || format == ie8p || format == ie8g) {
        // Whole rows, padding included.
        const int64_t v = TruncToInt64(value);
        // In a 1-bit image any nonzero value sets all bits. In the 8-bit formats only the low byte
        // counts, so 256 fills with 0.
        const uint8_t byte = format == ie1g ? (v != 0 ? 0xFF : 0) : uint8_t(v);
        for (int32_t y = 0; y < height_; ++y)
            std::memset(Scanline(y), byte, size_t(rowLen_));
        full_ = format == ie1g ? v != 0 : byte == 255;
        return;
    }
    bool full = false;
    const PixelPattern pattern = PatternFor(format, value, true, full);
    // Here just width_ pixels are written and the row padding is left as it was, unlike the byte
    // formats above.
    for (int32_t y = 0; y < height_; ++y)
        FillPattern(Scanline(y), pattern, width_);
    full_ = full;
}

// Both corners are inclusive and get clipped to the image. A reversed or fully outside rectangle
// writes nothing, and PlaceAfterGrow relies on that when it passes x2 or y2 as -1.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
    const TIEPixelFormat format = PixelFormat();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1);
    y2 = std::min(y2, height_ - 1);
    if (IsEmpty() || x1 > x2 || y1 > y2)
        return;
    const int64_t count = int64_t(x2) - x1 + 1;
    if (format == ie1g) {
        const bool set = TruncToInt64(value) != 0;
        for (int32_t y = y1; y <= y2; ++y)
            FillBits(Scanline(y), x1, count, set);
        return;
    }
    bool full = false;
    const PixelPattern pattern = PatternFor(format, value, false, full);
    // pattern.size doubles as the bytes per pixel for the offset of x1. For a format without a
    // pattern it is 0 and FillPattern returns at once.
    for (int32_t y = y1; y <= y2; ++y)
        FillPattern(Scanline(y) + int64_t(x1) * pattern.size, pattern, count);
}

// ---- Canvas size ----

// Reallocates at the new size keeping the top-left content, the palette and the alpha channel
// (which the caller has already resized).
void TIEBitmap::ResizeStorage(int32_t width, int32_t height) {
    TIEBitmap old;
    // The old content must leave this object before Allocate sets up the new storage; the format
    // is then read back from old.
    MoveDataTo(old);
    Allocate(width, height, old.pixelFormat_);
    CopyRowsFrom(old);
    CopyPaletteEntriesFrom(old);
    // MoveDataTo took the alpha channel along with the pixels, so it is handed back here before
    // old is destroyed.
    alpha_ = std::move(old.alpha_);
    full_ = false;
}

void TIEBitmap::SetWidth(int32_t width) {
    if (width == Width())
        return;
    // The alpha channel goes first, because ResizeStorage carries it over at whatever size it then
    // has.
    if (alpha_)
        alpha_->SetWidth(width);
    if (location_ == ieTBitmap) {
        if (vclBitmap_ != nullptr) {
            vclCalls_->crop(*this, width, height_);
            SyncWithVclBitmap();
        }
        return;
    }
    // While the other dimension is still 0 the width is merely recorded. On an empty image with a
    // format set, SetWidth(100) stores 100 and SetHeight(50) then allocates 100 x 50.
    if (pixelFormat_ != ieNull && height_ > 0)
        ResizeStorage(width, height_);
    else
        width_ = width;
}

void TIEBitmap::SetHeight(int32_t height) {
    if (height == Height())
        return;
    if (alpha_)
        alpha_->SetHeight(height);
    if (location_ == ieTBitmap) {
        if (vclBitmap_ != nullptr) {
            vclCalls_->crop(*this, width_, height);
            SyncWithVclBitmap();
        }
        return;
    }
    if (pixelFormat_ != ieNull && width_ > 0)
        ResizeStorage(width_, height);
    else
        height_ = height;
}

// Moves `count` columns starting at `from` so that they start at `to`, in every row.
void TIEBitmap::MoveColumns(int32_t from, int32_t to, int32_t count) {
    if (count <= 0 || from == to)
        return;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = Scanline(y);
        if (pixelFormat_ == ie1g) {
            CopyBitRun(row, row, to, rowLen_ - from / 8, count, from);
        } else {
            const int64_t bytes = bitCount_ / 8;
            // The two ranges overlap whenever the shift is smaller than count, hence memmove.
            // Columns left behind keep their old pixels until something fills them.
            std::memmove(row + to * bytes, row + from * bytes, size_t(count * bytes));
        }
    }
}

// Moves `count` rows starting at `from` so that they start at `to`. Rows pass through a buffer,
// because in file storage only one row address is valid at a time.
void TIEBitmap::MoveRows(int32_t from, int32_t to, int32_t count) {
    if (count <= 0 || from == to)
        return;
    std::vector<uint8_t> buffer(static_cast<size_t>(rowLen_));
    for (int32_t i = 0; i < count; ++i) {
        // Moving down works from the last row up, so no row is overwritten before it is read: rows
        // 0 to 2 moved to 1 go as 2, 1, 0. Moving up works from the first row.
        const int32_t k = to > from ? count - 1 - i : i;
        std::memcpy(buffer.data(), Scanline(from + k), buffer.size());
        std::memcpy(Scanline(to + k), buffer.data(), buffer.size());
    }
}

void TIEBitmap::PlaceBeforeShrink(int32_t newWidth, int32_t newHeight, int32_t hAlign,
                                  int32_t vAlign) {
    // Must run at the old size: it brings the part to keep to the top left, which is what resizing
    // preserves. Centring (1) from width 10 to 5 moves columns 2 to 6 to 0; right alignment (2)
    // starts at column 5; other values leave the left part.
    if (newWidth < width_ && (hAlign == 1 || hAlign == 2))
        MoveColumns(hAlign == 1 ? (width_ - newWidth) / 2 : width_ - newWidth, 0, newWidth);
    if (newHeight < height_ && (vAlign == 1 || vAlign == 2))
        MoveRows(vAlign == 1 ? (height_ - newHeight) / 2 : height_ - newHeight, 0, newHeight);
}

void TIEBitmap::PlaceAfterGrow(int32_t oldWidth, int32_t oldHeight, double fillValue,
                               int32_t hAlign, int32_t vAlign) {
    if (width_ > oldWidth) {
        int32_t shift = 0;
        if (hAlign == 1)
            shift = (width_ - oldWidth) / 2;
        else if (hAlign == 2)
            shift = width_ - oldWidth;
        // Growing 100 columns to 107 centred gives shift 3: the content lands on 3 to 102, and the
        // fills cover 0 to 2 and 103 to 106.
        MoveColumns(0, shift, oldWidth);
        FillRect(0, 0, shift - 1, height_ - 1, fillValue);
        FillRect(shift + oldWidth, 0, width_ - 1, height_ - 1, fillValue);
    }
    if (height_ > oldHeight) {
        int32_t shift = 0;
        if (vAlign == 1)
            shift = (height_ - oldHeight) / 2;
        else if (vAlign == 2)
            shift = height_ - oldHeight;
        // Rows move after the columns are done, so each carries its side margins along. The fills
        // then replace whatever the move left in the new top and bottom bands.
        MoveRows(0, shift, oldHeight);
        FillRect(0, 0, width_ - 1, shift - 1, fillValue);
        FillRect(0, shift + oldHeight, width_ - 1, height_ - 1, fillValue);
    }
}

void TIEBitmap::Resize(int32_t newWidth, int32_t newHeight, double fillValue, double alphaFillValue,
                       int32_t hAlign, int32_t vAlign) {
    // Read before the size changes, as PlaceAfterGrow needs the old extent to know where the
    // content ends.
    const int32_t oldWidth = Width();
    const int32_t oldHeight = Height();
    PlaceBeforeShrink(newWidth, newHeight, hAlign, vAlign);
    if (alpha_)
        alpha_->PlaceBeforeShrink(newWidth, newHeight, hAlign, vAlign);
    // SetWidth and SetHeight resize the alpha channel as well, so only the placing steps are
    // called on it separately.
    SetWidth(newWidth);
    SetHeight(newHeight);
    if (IsEmpty())
        return;
    PlaceAfterGrow(oldWidth, oldHeight, fillValue, hAlign, vAlign);
    if (alpha_)
        alpha_->PlaceAfterGrow(oldWidth, oldHeight, alphaFillValue, hAlign, vAlign);
}

// ---- Whole-image tests ----
// They look at the pixels only: row padding holds nothing and may hold anything.

void TIEBitmap::UpdateFullFlag() {
    // Other formats keep the flag they have, without a scan.
    const TIEPixelFormat format = PixelFormat();
    if (format != ie8g && format != ie8p)
        return;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* row = Scanline(y);
        if (!std::all_of(row, row + width_, [](uint8_t v) { return v == 255; })) {
            full_ = false;
            return;
        }
    }
    full_ = true;
}

bool TIEBitmap::IsAllZero() {
    // The result is dropped, but the call stays ahead of the direct reads of width_, bitCount_ and
    // height_ below.
    PixelFormat();
    const int64_t bits = int64_t(width_) * bitCount_;
    const int64_t wholeBytes = bits / 8;
    // Selects the used high bits of a partly filled last byte. Ten 1-bit pixels leave 2 bits:
    // 0xFF00 >> 2 cut to a byte is 0xC0. With no bits left over the mask is 0, and the byte after
    // the pixels is not read.
    const uint8_t lastMask = uint8_t(0xFF00 >> (bits % 8));
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* row = Scanline(y);
        if (!std::all_of(row, row + wholeBytes, [](uint8_t v) { return v == 0; }))
            return false;
        if (lastMask != 0 && (row[wholeBytes] & lastMask) != 0)
            return false;
    }
    return true;
}

bool TIEBitmap::IsGrayscale() {
    const TIEPixelFormat format = PixelFormat();
    if (format == ie8p) {
        // The palette alone decides, not the pixels, so one coloured entry is enough for false
        // even if no pixel uses it.
        for (int32_t i = 0; i < paletteLength_; ++i) {
            const TRGB& c = palette_[size_t(i)];
            if (c.r != c.g || c.g != c.b)
                return false;
        }
    } else if (format == ie24RGB) {
        for (int32_t y = 0; y < height_; ++y) {
            const TRGB* row = Row<TRGB>(y);
            if (!std::all_of(row, row + width_,
                             [](const TRGB& c) { return c.r == c.g && c.g == c.b; }))
                return false;
        }
    }
    return true;
}

} // namespace orbipix
