/*
 * Reads pixels row by row to measure an image, compare it with another or copy part of it into a
 * DIB. The measuring functions check format and size first, then gather counts or sums from the
 * rows. ExtractTwoColorMask builds its mask while it is still searching and drops it when a third
 * colour turns up. SelectionToDIB composes the selected box in a 24-bit bitmap of its own and
 * hands it to BitmapToDIB, which lays out header, colour table and rows. No state outlives a call.
 */
#include "imaging/processing/ieanalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// No mask and an empty mask both mean that no pixel is excluded.
bool MaskAllows(const TIEMask* mask, int32_t x, int32_t y) {
    return mask == nullptr || mask->IsEmpty() || mask->IsPointInside(x, y);
}

// Half-open: x2 and y2 lie just outside, so a reversed or fully clipped rectangle counts as empty.
struct TClampedRect {
    int32_t x1, y1, x2, y2;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

TClampedRect Clamp(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::max(0, x1), std::max(0, y1), std::min(x2, bitmap.Width()),
            std::min(y2, bitmap.Height())};
}

// The weights add up to 100, so white stays 255. Pure red gives 53.55, rounded to 54, and pure
// blue 20.4, rounded to 20: blue counts as the darker one.
uint8_t Brightness(const TRGB& c) {
    return static_cast<uint8_t>(
        std::clamp(std::nearbyint((c.r * 21.0 + c.g * 71.0 + c.b * 8.0) / 100.0), 0.0, 255.0));
}

// Stores the low byte first whatever the machine's byte order, and ignores the bits above 16,
// which lets Write32 pass its value unmasked.
void Write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Write32(uint8_t* p, uint32_t v) {
    Write16(p, v);
    Write16(p + 2, v >> 16);
}

} // namespace

void ComputeHistogram(TIEBitmap& bitmap, THistogram& table, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, const TIEMask* mask, bool precise) {
    if (bitmap.PixelFormat() != ie24RGB)
        return;
    // Cleared only after the format check but before the rectangle check: an empty rectangle
    // yields a zeroed table.
    table.fill({});
    const TClampedRect r = Clamp(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return;
    // With 2500 rows the step is 2 when precise (1250 rows read) and 5 otherwise (500 rows). Short
    // rectangles divide to 0, and the lower bound of 1 keeps the loop moving.
    const int32_t step = std::max(1, (r.y2 - r.y1) / (precise ? 1000 : 500));
    for (int32_t y = r.y1; y < r.y2; y += step) {
        const TRGB* row = bitmap.Row<TRGB>(y);
        for (int32_t x = r.x1; x < r.x2; ++x) {
            if (!MaskAllows(mask, x, y))
                continue;
            const TRGB& c = row[x];
            ++table[c.r].R;
            ++table[c.g].G;
            ++table[c.b].B;
            // The weights add up to 256, so the shift by 8 maps white to 255 and the index stays
            // inside the table.
            ++table[(c.r * 77 + c.g * 150 + c.b * 29) >> 8].Gray;
        }
    }
    for (THistogramItem& item : table)
        item.Sum = item.R + item.G + item.B;
}

int32_t CountColors(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEMask* mask) {
    if (bitmap.PixelFormat() != ie24RGB)
        return 0;
    const TClampedRect r = Clamp(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return 0;
    // One bit per possible colour (2 MB): cheaper than hashing every pixel.
    std::vector<uint64_t> seen(size_t{1} << 18);
    int32_t count = 0;
    for (int32_t y = r.y1; y < r.y2; ++y) {
        const TRGB* row = bitmap.Row<TRGB>(y);
        for (int32_t x = r.x1; x < r.x2; ++x) {
            if (!MaskAllows(mask, x, y))
                continue;
            // The 24-bit colour is a bit number: the upper 18 bits choose the word, the lower 6
            // the bit in it. Red 0, green 1, blue 2 gives 258, which is bit 2 of word 4.
            const uint32_t key = uint32_t{row[x].r} << 16 | uint32_t{row[x].g} << 8 | row[x].b;
            uint64_t& word = seen[key >> 6];
            const uint64_t bit = uint64_t{1} << (key & 63);
            if ((word & bit) == 0) {
                word |= bit;
                ++count;
            }
        }
    }
    return count;
}

namespace {

// Sums of the rows 0, step, 2 step ... below the height, each row's sums divided by the width.
int32_t AverageRows(TIEBitmap& bitmap, int32_t step, int32_t& red, int32_t& green, int32_t& blue) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    int64_t tr = 0, tg = 0, tb = 0;
    int32_t rows = 0;
    // The step must be at least 1 or the loop never ends, and the image must have pixels or the
    // divisions by w and rows fail; GetAverageRGBSampled checks both before it calls.
    for (int32_t y = 0; y < h; y += step, ++rows) {
        int64_t sr = 0, sg = 0, sb = 0;
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            sr += c.r;
            sg += c.g;
            sb += c.b;
        }
        tr += sr / w;
        tg += sg / w;
        tb += sb / w;
    }
    red = static_cast<int32_t>(tr / rows);
    green = static_cast<int32_t>(tg / rows);
    blue = static_cast<int32_t>(tb / rows);
    return rows;
}

} // namespace

void GetAverageRGBSampled(TIEBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue) {
    // Set before the check, so that an image without pixels returns with mid-grey.
    red = green = blue = 128;
    if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.PixelFormat() == ieNull)
        return;
    // Up to 100 rows the step is 0 and GetAverageRGB does the work. 101 rows give step 1, and 250
    // rows give step 2 with 125 rows read.
    const int32_t step = (bitmap.Height() - 1) / 100;
    if (step == 0)
        GetAverageRGB(bitmap, red, green, blue);
    else
        AverageRows(bitmap, step, red, green, blue);
}

std::unique_ptr<TIEBitmap> ExtractTwoColorMask(TIEBitmap& bitmap, TRGB& first, TRGB& second) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w < 1 || h < 1 || bitmap.PixelFormat() == ieNull)
        return nullptr;
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(w, h, ie1g))
        return nullptr;
    // Counts the colours met so far: 0, 1, 2, or 3 for too many. At 3 the break ends the row and
    // the outer condition ends the image. The caller's first and second are written during the
    // search, so they may have changed even when nullptr is returned.
    int found = 0;
    for (int32_t y = 0; y < h && found <= 2; ++y) {
        uint8_t* dst = out->Scanline(y);
        // The loop below only sets bits for the second colour, so the row must start as all zeros.
        std::memset(dst, 0, static_cast<size_t>(out->RowLen()));
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            if (found == 0) {
                first = c;
                found = 1;
            }
            if (c == first)
                continue;
            if (found == 1) {
                second = c;
                found = 2;
            } else if (c != second) {
                found = 3;
                break;
            }
            dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    // An image of a single colour ends with 1 and is rejected like one with three.
    if (found != 2)
        return nullptr;
    // The colours were numbered in the order they were met. When the second is darker, flipping
    // the bits and swapping the colours together keeps each bit tied to its colour; equal
    // brightness keeps the order found.
    if (Brightness(second) < Brightness(first)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = out->Scanline(y);
            for (int32_t i = 0; i < out->RowLen(); ++i)
                row[i] = static_cast<uint8_t>(~row[i]);
        }
        std::swap(first, second);
    }
    return out;
}

bool CompareBitmaps(TIEBitmap& a, TIEBitmap& b) {
    // This must come before the row comparison, which takes its byte and row counts from the first
    // image and would otherwise read past a smaller second one.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
        a.HasAlphaChannel() != b.HasAlphaChannel())
        return false;
    const auto rowsEqual = [](TIEBitmap& x, TIEBitmap& y) {
        // The pixels only: padding at the row's end is not part of the image.
        const size_t bytes = static_cast<size_t>(IERowLength(x.Width(), x.BitCount(), 8));
        for (int32_t r = 0; r < x.Height(); ++r)
            if (std::memcmp(x.Scanline(r), y.Scanline(r), bytes) != 0)
                return false;
        return true;
    };
    if (!rowsEqual(a, b))
        return false;
    return !a.HasAlphaChannel() || rowsEqual(*a.AlphaChannel(), *b.AlphaChannel());
}

QByteArray BitmapToDIB(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t pixelsPerInch) {
    const TIEPixelFormat pf = bitmap.PixelFormat();
    // Other formats go through a 24-bit copy, so the caller's bitmap keeps its format and alpha.
    // The rectangle is passed on unchanged, and its zeros are resolved in the inner call.
    if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB) {
        TIEBitmap copy;
        copy.Assign(&bitmap);
        copy.RemoveAlphaChannel();
        copy.ConvertToPixelFormat(ie24RGB);
        return BitmapToDIB(copy, x1, y1, x2, y2, pixelsPerInch);
    }
    if (x2 == 0)
        x2 = bitmap.Width();
    if (y2 == 0)
        y2 = bitmap.Height();
    // The order matters: x1 and y1 are brought into range first because they are the lower limits
    // for x2 and y2. A reversed rectangle thus becomes one of zero width or height.
    x1 = std::clamp(x1, 0, bitmap.Width());
    y1 = std::clamp(y1, 0, bitmap.Height());
    x2 = std::clamp(x2, x1, bitmap.Width());
    y2 = std::clamp(y2, y1, bitmap.Height());
    const int32_t w = x2 - x1, h = y2 - y1;
    const int32_t bits = pf == ie1g ? 1 : pf == ie24RGB ? 24 : 8;
    // Rows are padded to 32 bits: 5 pixels at 24 bits take 15 bytes and occupy 16.
    const int64_t rowLength = IERowLength(w, bits, 32);
    const int64_t tableBytes = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    // Zero filling is relied on: the header fields not written below, the fourth byte of grey and
    // palette entries, the row padding and the clear bits of 1-bit rows all stay 0.
    QByteArray dib(static_cast<qsizetype>(40 + tableBytes + rowLength * h), '\0');
    auto* p = reinterpret_cast<uint8_t*>(dib.data());
    Write32(p, 40);
    Write32(p + 4, static_cast<uint32_t>(w));
    Write32(p + 8, static_cast<uint32_t>(h));
    Write16(p + 12, 1);
    Write16(p + 14, static_cast<uint32_t>(bits));
    Write32(p + 20, bits == 24 ? static_cast<uint32_t>(rowLength * h) : 0);
    // Converts to pixels per metre: 96 per inch gives 3779.52, stored as 3780. Values out of range
    // store 0.
    const uint32_t ppm = pixelsPerInch >= 1 && pixelsPerInch <= 999
                             ? static_cast<uint32_t>(std::nearbyint(pixelsPerInch * 39.37))
                             : 0;
    Write32(p + 24, ppm);
    Write32(p + 28, ppm);
    uint8_t* table = p + 40;
    // Entry 0 is already black from the zero fill, so only entry 1 is set, to white.
    if (bits == 1) {
        std::memset(table + 4, 0xFF, 4);
    } else if (pf == ie8g) {
        for (int i = 0; i < 256; ++i)
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
    } else if (pf == ie8p) {
        for (int i = 0; i < std::min(256, bitmap.GetPaletteLength()); ++i) {
            const TRGB c = bitmap.GetPaletteColor(i);
            table[4 * i] = c.b;
            table[4 * i + 1] = c.g;
            table[4 * i + 2] = c.r;
        }
    }
    uint8_t* rows = table + tableBytes;
    for (int32_t y = y2 - 1; y >= y1; --y, rows += rowLength) {
        const uint8_t* src = bitmap.Scanline(y);
        if (bits == 1) {
            // Copied bit by bit because x1 need not start a byte. With x1 = 3, pixel 6 is source
            // bit 9 (byte 1, mask 0x40) and lands in byte 0, mask 0x02.
            for (int32_t x = 0; x < w; ++x)
                if (src[(x + x1) >> 3] & (0x80 >> ((x + x1) & 7)))
                    rows[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            const int32_t bytes = bits / 8;
            std::memcpy(rows, src + static_cast<size_t>(x1) * bytes,
                        static_cast<size_t>(w) * bytes);
        }
    }
    return dib;
}

QByteArray SelectionToDIB(TIEBitmap& bitmap, const TIEMask& mask, TRGB fillColour,
                          int32_t pixelsPerInch) {
    if (mask.IsEmpty())
        return BitmapToDIB(bitmap, 0, 0, 0, 0, pixelsPerInch);
    TIEBitmap source;
    source.Assign(&bitmap);
    source.RemoveAlphaChannel();
    if (source.PixelFormat() != ie24RGB)
        source.ConvertToPixelFormat(ie24RGB);
    const int32_t x1 = std::max(0, mask.X1()), y1 = std::max(0, mask.Y1());
    // The mask's X2 and Y2 are inclusive, hence the - 1 here and the + 1 in the box size.
    const int32_t x2 = std::min(mask.X2(), source.Width() - 1);
    const int32_t y2 = std::min(mask.Y2(), source.Height() - 1);
    // A selection wholly outside the image yields a DIB of the image's top-left pixel.
    if (x2 < x1 || y2 < y1)
        return BitmapToDIB(source, 0, 0, 1, 1, pixelsPerInch);
    TIEBitmap box;
    if (!box.Allocate(x2 - x1 + 1, y2 - y1 + 1, ie24RGB))
        return {};
    // Red goes into the lowest byte of the number. The fill must precede the masked copy, which
    // leaves this colour where the mask is not set.
    box.Fill(double(TColor{fillColour.r} | TColor{fillColour.g} << 8 | TColor{fillColour.b} << 16));
    mask.CopyBitmapThroughMask(box, source, false, false, true);
    return BitmapToDIB(box, 0, 0, 0, 0, pixelsPerInch);
}

} // namespace orbipix
