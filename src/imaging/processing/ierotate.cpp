#include "imaging/processing/ierotate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/iechunks.h"
#include "imaging/processing/iethreadpool.h"

namespace orbipix {

namespace {

// Bytes per pixel of the byte-addressed formats; 0 for ie1g (bits) and ieNull.
int32_t PixelBytes(TIEPixelFormat format) {
    return format == ie1g ? 0 : IEBitsPerPixel(format) / 8;
}

bool Aborted(const std::atomic<bool>* abort) {
    return abort != nullptr && abort->load(std::memory_order_relaxed);
}

// Band workers for a pass over images whose rows may be held at once; one when progress is
// reported (progress calls come from the caller's thread) or rows are paged from a file.
int32_t PassWorkers(bool progress, std::initializer_list<TIEBitmap*> images) {
    if (progress)
        return 1;
    for (TIEBitmap* b : images)
        if (b != nullptr && !b->RowsStay())
            return 1;
    return IEBandWorkerCount(kResampleWorkerLimit);
}

// Row addresses of an image whose rows stay.
std::vector<uint8_t*> RowTable(TIEBitmap& b) {
    std::vector<uint8_t*> rows(size_t(b.Height()));
    for (int32_t y = 0; y < b.Height(); ++y)
        rows[size_t(y)] = b.Scanline(y);
    return rows;
}

bool AllocateLike(TIEBitmap& dest, TIEBitmap& source, int32_t width, int32_t height) {
    dest.SetLocation(ieMemory);
    if (!dest.Allocate(width, height, source.PixelFormat()))
        return false;
    if (source.PixelFormat() == ie8p)
        source.CopyPaletteTo(&dest);
    return true;
}

// The step between successive rows when they lie at equal distances (one block of memory), else 0.
std::ptrdiff_t UniformStride(const std::vector<uint8_t*>& rows) {
    if (rows.size() < 2)
        return 0;
    const std::ptrdiff_t stride = rows[1] - rows[0];
    for (size_t i = 2; i < rows.size(); ++i)
        if (rows[i] - rows[i - 1] != stride)
            return 0;
    return stride;
}

// Quarter turn of byte-addressed pixels of P bytes, in tiles so that both sides stay in cache.
// Rows(i) gives the address of source row i (a table, or a base and a stride).
template <int P, class Rows>
void TurnTiles(const Rows& srcRow, const std::vector<uint8_t*>& dst, int32_t w, int32_t h,
               bool clockwise, int32_t firstRow, int32_t lastRow) {
    constexpr int32_t kTile = 64;
    // dest is h wide and w high; dest (dx, dy) reads source (w - 1 - dy, dx) counter-clockwise
    // and (dy, h - 1 - dx) clockwise.
    for (int32_t ty = firstRow; ty <= lastRow; ty += kTile) {
        const int32_t yEnd = std::min(lastRow + 1, ty + kTile);
        for (int32_t tx = 0; tx < h; tx += kTile) {
            const int32_t xEnd = std::min(h, tx + kTile);
            for (int32_t dy = ty; dy < yEnd; ++dy) {
                uint8_t* out = dst[size_t(dy)] + size_t(tx) * P;
                if (clockwise) {
                    const size_t sx = size_t(dy) * P;
                    for (int32_t dx = tx; dx < xEnd; ++dx, out += P)
                        std::memcpy(out, srcRow(h - 1 - dx) + sx, P);
                } else {
                    const size_t sx = size_t(w - 1 - dy) * P;
                    for (int32_t dx = tx; dx < xEnd; ++dx, out += P)
                        std::memcpy(out, srcRow(dx) + sx, P);
                }
            }
        }
    }
}

template <int P>
void TurnPixels(TIEBitmap& source, TIEBitmap& dest, bool clockwise) {
    const int32_t w = source.Width(), h = source.Height();
    const int32_t workers = PassWorkers(false, {&source, &dest});
    if (source.RowsStay()) {
        const auto src = RowTable(source);
        const auto dst = RowTable(dest);
        const std::ptrdiff_t stride = UniformStride(src);
        IERunChunks(w, workers, 64, [&](int32_t first, int32_t last) {
            if (stride != 0) {
                // One block: row addresses by arithmetic rather than a table lookup per pixel.
                const uint8_t* base = src[0];
                TurnTiles<P>([base, stride](int32_t i) { return base + i * stride; }, dst, w, h,
                             clockwise, first, last);
            } else {
                TurnTiles<P>([&src](int32_t i) { return src[size_t(i)]; }, dst, w, h, clockwise,
                             first, last);
            }
        });
        return;
    }
    // Source rows paged from a file: one source row at a time, scattered into dest's columns.
    const auto dst = RowTable(dest);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = clockwise ? h - 1 - y : y;
            const int32_t dy = clockwise ? x : w - 1 - x;
            std::memcpy(dst[size_t(dy)] + size_t(dx) * P, row + size_t(x) * P, P);
        }
    }
}

void TurnBits(TIEBitmap& source, TIEBitmap& dest, bool clockwise) {
    const int32_t w = source.Width(), h = source.Height();
    const auto dst = RowTable(dest);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = clockwise ? h - 1 - y : y;
            const int32_t dy = clockwise ? x : w - 1 - x;
            SetRowBit(dst[size_t(dy)], dx, TestRowBit(row, x));
        }
    }
}

// Quarter turn into an image whose rows are paged from its file and so valid one at a time:
// bands of its rows (up to 64 MB) stay mapped while one pass over the source rows fills them.
// pixelBytes 0: bits.
void TurnIntoPagedRows(TIEBitmap& source, TIEBitmap& dest, bool clockwise, int32_t pixelBytes) {
    const int32_t w = source.Width(), h = source.Height(); // dest is h wide and w high
    const int64_t band =
        std::clamp<int64_t>((int64_t{64} << 20) / std::max(dest.RowLen(), 1), 1, w);
    std::vector<uint8_t*> rows(size_t(band), nullptr);
    for (int32_t first = 0; first < w; first += int32_t(band)) {
        const int32_t last = std::min<int32_t>(w, first + int32_t(band)) - 1;
        for (int32_t dy = first; dy <= last; ++dy)
            rows[size_t(dy - first)] = dest.MapRow(dy);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = source.Scanline(y);
            const int32_t dx = clockwise ? h - 1 - y : y;
            for (int32_t dy = first; dy <= last; ++dy) {
                const int32_t x = clockwise ? dy : w - 1 - dy;
                uint8_t* out = rows[size_t(dy - first)];
                if (pixelBytes == 0)
                    SetRowBit(out, dx, TestRowBit(row, x));
                else
                    std::memcpy(out + size_t(dx) * size_t(pixelBytes),
                                row + size_t(x) * size_t(pixelBytes), size_t(pixelBytes));
            }
        }
        dest.UnmapAllRows();
    }
}

// Zeroes what follows the pixels of every row of an image whose block was not zero-filled, so
// that no earlier image's bytes reach a file written row by row.
void ClearRowPadding(TIEBitmap& image) {
    const int64_t used = int64_t(image.Width()) * PixelBytes(image.PixelFormat());
    const int64_t padding = int64_t(image.RowLen()) - used;
    if (padding <= 0)
        return;
    for (int32_t y = 0; y < image.Height(); ++y)
        std::memset(image.Scanline(y) + used, 0, size_t(padding));
}

bool TurnQuarter(TIEBitmap& source, TIEBitmap& dest, bool clockwise) {
    if (source.IsEmpty())
        return false;
    // Every pixel of a byte-addressed image is written below, so a memory block need not be
    // zero-filled first: that fill alone costs a sixth of the turn. Bits are set one by one into
    // a zeroed image. Later allocations of dest (which may become the caller's image) start
    // zeroed again.
    const bool bytes = PixelBytes(source.PixelFormat()) != 0;
    const uint8_t allocKind = dest.AllocKind;
    if (bytes)
        dest.AllocKind = 0;
    const bool allocated = AllocateLike(dest, source, source.Height(), source.Width());
    dest.AllocKind = allocKind;
    if (!allocated)
        return false;
    if (!dest.RowsStay()) {
        TurnIntoPagedRows(source, dest, clockwise, PixelBytes(source.PixelFormat()));
        return true;
    }
    if (bytes)
        ClearRowPadding(dest);
    switch (PixelBytes(source.PixelFormat())) {
    case 0:
        TurnBits(source, dest, clockwise);
        break;
    case 1:
        TurnPixels<1>(source, dest, clockwise);
        break;
    case 2:
        TurnPixels<2>(source, dest, clockwise);
        break;
    case 3:
        TurnPixels<3>(source, dest, clockwise);
        break;
    case 4:
        TurnPixels<4>(source, dest, clockwise);
        break;
    case 6:
        TurnPixels<6>(source, dest, clockwise);
        break;
    default:
        return false;
    }
    return true;
}

// Reverses the pixels of one row in place.
void ReverseRow(uint8_t* row, int32_t width, int32_t bytes) {
    if (bytes == 0) {
        std::vector<uint8_t> copy(row, row + (width + 7) / 8);
        for (int32_t x = 0; x < width; ++x)
            SetRowBit(row, x, TestRowBit(copy.data(), width - 1 - x));
        return;
    }
    uint8_t tmp[8];
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b) {
        std::memcpy(tmp, row + size_t(a) * bytes, size_t(bytes));
        std::memcpy(row + size_t(a) * bytes, row + size_t(b) * bytes, size_t(bytes));
        std::memcpy(row + size_t(b) * bytes, tmp, size_t(bytes));
    }
}

void MirrorPixels(TIEBitmap& bitmap, int32_t direction) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (bitmap.IsEmpty())
        return;
    const int32_t bytes = PixelBytes(bitmap.PixelFormat());
    const auto rowLen = size_t(bitmap.RowLen());
    if (direction == 1) {
        // Copies of both rows, as a row paged from a file is only valid until the next one.
        std::vector<uint8_t> a(rowLen), b(rowLen);
        for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            std::memcpy(a.data(), bitmap.Scanline(top), rowLen);
            std::memcpy(b.data(), bitmap.Scanline(bottom), rowLen);
            std::memcpy(bitmap.Scanline(top), b.data(), rowLen);
            std::memcpy(bitmap.Scanline(bottom), a.data(), rowLen);
        }
        return;
    }
    IERunChunks(h, PassWorkers(false, {&bitmap}), 32, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y <= last; ++y)
            ReverseRow(bitmap.Scanline(y), w, bytes);
    });
}

// ---- three shears ----

constexpr int32_t kWeightOne = 4096;
// Columns of the vertical shear taken at once: their rows stay in the cache between rows.
constexpr int32_t kShearColumns = 256;

template <int P>
using TPixel = std::array<uint8_t, P>;

// blend(predecessor p, pixel c) with 12-bit weights K (predecessor) and 4096 - K (pixel).
template <int P>
inline void Blend(const uint8_t* p, const uint8_t* c, int32_t k, uint8_t* out) {
    for (int i = 0; i < P; ++i) {
        const int32_t v = (p[i] * k + c[i] * (kWeightOne - k) + kWeightOne / 2) >> 12;
        out[i] = ClampToByte(v);
    }
}

template <int P>
void FillPixels(uint8_t* row, int32_t count, const TPixel<P>& colour) {
    if (P == 1) {
        std::memset(row, colour[0], size_t(count));
        return;
    }
    for (int32_t x = 0; x < count; ++x)
        std::memcpy(row + size_t(x) * P, colour.data(), P);
}

// Writes `count` pixels of `src` to `dst` from column `shift` on (columns outside 0..dstWidth - 1
// dropped), blended with their predecessors when antialias is on; then the extra pixel after the
// line. The row was filled with the background before.
template <int P>
void ShearRow(const uint8_t* src, int32_t count, uint8_t* dst, int32_t dstWidth, int32_t shift,
              bool antialias, int32_t k, const TPixel<P>& background) {
    const int32_t first = std::max(0, -shift);
    const int32_t last = std::min(count - 1, dstWidth - 1 - shift);
    if (last < first)
        return;
    if (!antialias) {
        std::memcpy(dst + size_t(first + shift) * P, src + size_t(first) * P,
                    size_t(last - first + 1) * P);
        return;
    }
    uint8_t* out = dst + size_t(first + shift) * P;
    const uint8_t* in = src + size_t(first) * P;
    Blend<P>(background.data(), in, k, out);
    // The same blend byte by byte, written as c + (p - c) K / 4096 (equal, as 4096 c divides
    // evenly) so that the loop runs over plain bytes; with 0 <= K <= 4096 it stays in 0..255.
    const size_t bytes = size_t(last - first + 1) * P;
    for (size_t i = P; i < bytes; ++i)
        out[i] = uint8_t(in[i] + (((in[i - P] - in[i]) * k + kWeightOne / 2) >> 12));
    if (k > 0 && last + shift + 1 < dstWidth)
        Blend<P>(in + bytes - P, background.data(), k, out + bytes);
}

int32_t RoundInt(double v);

// Where a line lands in a shear: whole pixels and the predecessor's 12-bit weight. Without
// blending the line goes to the nearest whole pixel. With blending it goes to the whole pixel
// below the exact position, so that each pixel mixes with its predecessor by the fraction (0..1);
// rounding to the nearest whole pixel would give negative weights for the lines shifted less than
// that, which push edge pixels beyond both colours (a bright rim on a dark background).
struct TSubPixel {
    int32_t shift;
    int32_t k;
};
TSubPixel SubPixel(double b, bool antialias, bool truncateWeight) {
    if (!antialias)
        return {RoundInt(b), 0};
    const double whole = std::floor(b);
    const double k = (b - whole) * kWeightOne;
    return {int32_t(whole), truncateWeight ? int32_t(std::trunc(k)) : RoundInt(k)};
}

struct TShearGeometry {
    int32_t W = 0, H = 0, W1 = 0, l = 0, M = 0, o = 0, H2 = 0, W3 = 0;
    double t = 0, s = 0;
    bool positive = false;
};

int32_t RoundInt(double v) {
    return int32_t(std::nearbyint(v));
}

TShearGeometry ShearGeometry(int32_t w, int32_t h, double a) {
    TShearGeometry g;
    g.W = w;
    g.H = h;
    const double theta = a * std::numbers::pi / 180;
    g.t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    g.s = std::fabs(std::sin(theta));
    g.positive = theta > 0;
    g.W1 = RoundInt(h * g.t + w + 1);
    g.l = RoundInt((g.W1 - w) * g.s);
    g.M = RoundInt(g.s * g.W1 + h + 1);
    g.o = RoundInt(g.t * (g.M - h - g.l));
    g.H2 = RoundInt(g.M - 2.0 * g.l);
    g.W3 = RoundInt(g.t * g.H2 + g.W1 + 1 - 2.0 * g.o);
    return g;
}

// Progress of the three passes, reported from the calling thread only.
struct TShearProgress {
    void* Sender;
    const TIEProgressEvent& OnProgress;
    double f;
    void Report(int64_t step) const {
        if (OnProgress)
            OnProgress(Sender, int32_t(std::trunc(double(step) * f)));
    }
};

// Turns `source` (-45 <= a <= 45, a != 0) into `result` by three shears. False when aborted or
// out of memory.
template <int P>
bool ThreeShears(TIEBitmap& source, TIEBitmap& result, double a, bool antialias,
                 const TPixel<P>& background, const TShearProgress& progress,
                 const std::atomic<bool>* abort) {
    const TShearGeometry g = ShearGeometry(source.Width(), source.Height(), a);
    if (g.W1 < 1 || g.H2 < 1 || g.W3 < 1)
        return false;
    const bool reporting = bool(progress.OnProgress);
    const int32_t workers = PassWorkers(reporting, {&source});

    // First shear, horizontal: W x H into W1 x H.
    // Every byte of both buffers is written by the passes, so they start uninitialised.
    std::unique_ptr<uint8_t[]> first(new uint8_t[size_t(g.W1) * g.H * P]);
    const size_t firstRow = size_t(g.W1) * P;
    auto shearOne = [&](int32_t y) {
        const double b = g.positive ? g.t * y : g.t * (g.H - y);
        const TSubPixel c = SubPixel(b, antialias, true);
        uint8_t* out = first.get() + firstRow * size_t(y);
        FillPixels<P>(out, g.W1, background);
        ShearRow<P>(source.Scanline(y), g.W, out, g.W1, c.shift, antialias, c.k, background);
    };
    if (workers > 1) {
        IERunChunks(g.H, workers, 32, [&](int32_t lo, int32_t hi) {
            for (int32_t y = lo; y <= hi; ++y)
                shearOne(y);
        });
    } else {
        for (int32_t y = 0; y < g.H; ++y) {
            shearOne(y);
            progress.Report(y);
            if (Aborted(abort))
                return false;
        }
    }
    if (Aborted(abort))
        return false;

    // Second shear, vertical: W1 x H into W1 x H2, column x moved down by n - l. Walked row by
    // row over a band of columns, so that memory is read in order.
    std::unique_ptr<uint8_t[]> second(new uint8_t[size_t(g.W1) * g.H2 * P]);
    std::vector<int32_t> offset(size_t(g.W1)), weight(size_t(g.W1));
    std::vector<int32_t> weightBytes(size_t(g.W1) * P); // each column's weight for each byte
    for (int32_t x = 0; x < g.W1; ++x) {
        const double b = g.positive ? g.s * (g.W1 - x) : g.s * x;
        const TSubPixel n = SubPixel(b, antialias, false);
        weight[size_t(x)] = n.k;
        std::fill_n(weightBytes.begin() + std::ptrdiff_t(x) * P, P, n.k);
        offset[size_t(x)] = n.shift - g.l;
    }
    auto shearColumns = [&](int32_t x0, int32_t x1) {
        for (int32_t ty = 0; ty < g.H2; ++ty)
            FillPixels<P>(second.get() + (size_t(ty) * g.W1 + size_t(x0)) * P, x1 - x0 + 1,
                          background);
        // Runs of neighbouring columns share their offset, so each run moves as a block of
        // rows: contiguous bytes in and out. The rows are walked in order over all runs, so
        // that the buffers are read and written along their memory.
        struct TRun {
            int32_t xs, xe, off, yLo, yHi;
        };
        std::vector<TRun> runs;
        for (int32_t xs = x0; xs <= x1;) {
            int32_t xe = xs;
            const int32_t off = offset[size_t(xs)];
            while (xe < x1 && offset[size_t(xe) + 1] == off)
                ++xe;
            runs.push_back({xs, xe, off, std::max(0, -off), std::min(g.H - 1, g.H2 - 1 - off)});
            xs = xe + 1;
        }
        for (int32_t y = 0; y < g.H; ++y) {
            const uint8_t* row = first.get() + firstRow * size_t(y);
            for (const TRun& run : runs) {
                if (y < run.yLo || y > run.yHi)
                    continue;
                const size_t spanBytes = size_t(run.xe - run.xs + 1) * P;
                const uint8_t* in = row + size_t(run.xs) * P;
                uint8_t* out = second.get() + (size_t(y + run.off) * g.W1 + size_t(run.xs)) * P;
                if (!antialias) {
                    std::memcpy(out, in, spanBytes);
                } else if (y == run.yLo) {
                    // The first pixel of each column follows the background.
                    for (int32_t x = run.xs; x <= run.xe; ++x)
                        Blend<P>(background.data(), in + size_t(x - run.xs) * P, weight[size_t(x)],
                                 out + size_t(x - run.xs) * P);
                } else {
                    const uint8_t* previous = in - firstRow;
                    const int32_t* k = weightBytes.data() + size_t(run.xs) * P;
                    for (size_t i = 0; i < spanBytes; ++i)
                        out[i] = uint8_t(in[i] +
                                         (((previous[i] - in[i]) * k[i] + kWeightOne / 2) >> 12));
                }
            }
        }
        if (!antialias)
            return;
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t off = offset[size_t(x)], k = weight[size_t(x)];
            const int32_t lastY = std::min(g.H - 1, g.H2 - 1 - off);
            if (k <= 0 || lastY < std::max(0, -off) || lastY + off + 1 >= g.H2)
                continue;
            Blend<P>(first.get() + firstRow * size_t(lastY) + size_t(x) * P, background.data(), k,
                     second.get() + (size_t(lastY + off + 1) * g.W1 + size_t(x)) * P);
        }
    };
    if (workers > 1) {
        IERunChunks(g.W1, workers, kShearColumns, shearColumns);
    } else {
        // Column steps are reported as the columns are finished; in row order they all finish
        // together, so the reports come at the end of the pass.
        for (int32_t x = 0; x < g.W1; x += kShearColumns)
            shearColumns(x, std::min(g.W1, x + kShearColumns) - 1);
        for (int32_t x = 0; x < g.W1; ++x)
            progress.Report(int64_t(g.H) + x);
    }
    first.reset();
    if (Aborted(abort))
        return false;

    // Third shear, horizontal: W1 x H2 into W3 x H2.
    result.SetLocation(source.Location() == ieTBitmap ? ieMemory : source.Location());
    if (!result.Allocate(g.W3, g.H2, source.PixelFormat()))
        return false;
    if (source.PixelFormat() == ie8p)
        source.CopyPaletteTo(&result);
    const int32_t resultWorkers = PassWorkers(reporting, {&result});
    auto shearThree = [&](int32_t y) {
        const double b = g.positive ? g.t * y : g.t * (g.H2 - y);
        const TSubPixel n = SubPixel(b, antialias, false);
        uint8_t* out = result.Scanline(y);
        FillPixels<P>(out, g.W3, background);
        ShearRow<P>(second.get() + size_t(y) * g.W1 * P, g.W1, out, g.W3, n.shift - g.o, antialias,
                    n.k, background);
    };
    if (resultWorkers > 1) {
        IERunChunks(g.H2, resultWorkers, 32, [&](int32_t lo, int32_t hi) {
            for (int32_t y = lo; y <= hi; ++y)
                shearThree(y);
        });
    } else {
        for (int32_t y = 0; y < g.H2; ++y) {
            shearThree(y);
            progress.Report(int64_t(g.H) + g.W1 + y);
            if (Aborted(abort))
                return false;
        }
    }
    return true;
}

// The shared frame of RotateBitmap24 and RotateBitmap8.
template <int P>
void RotateByShears(TIEBitmap& bitmap, bool antialias, const TPixel<P>& background, void* Sender,
                    const TIEProgressEvent& OnProgress, double angle,
                    const std::atomic<bool>* abort) {
    if (!std::isfinite(angle) || bitmap.IsEmpty())
        return;
    // Thousandths of a degree; the remainder keeps the sign of the dividend.
    double a = double(std::fmod(std::trunc(angle * 1000), 360000.0)) / 1000;
    TIEBitmap turned;
    TIEBitmap* source = &bitmap;
    auto turn = [&](bool clockwise) {
        TIEBitmap next;
        if (!TurnQuarter(*source, next, clockwise))
            return false;
        next.MoveDataTo(turned);
        source = &turned;
        return true;
    };
    while (a > 45) {
        a -= 90;
        if (!turn(false))
            return;
    }
    while (a < -45) {
        a += 90;
        if (!turn(true))
            return;
    }
    if (Aborted(abort))
        return;
    if (a == 0) {
        if (source != &bitmap)
            IETakePixels(bitmap, turned);
        return;
    }
    TIEBitmap result;
    const TShearGeometry g = ShearGeometry(source->Width(), source->Height(), a);
    const TShearProgress progress{Sender, OnProgress, 100.0 / (double(g.H) + g.W1 + g.H2)};
    if (ThreeShears<P>(*source, result, a, antialias, background, progress, abort))
        IETakePixels(bitmap, result);
}

// ---- nearest pixel ----

// The exact turns of the nearest-pixel routines: quarter turns modulo 360 (so 360 changes
// nothing, where the inverse mapping would shift a column); kNoExactTurn for other angles.
constexpr int32_t kNoExactTurn = 99;
int32_t ExactTurns(double angle) {
    if (!IsQuarterTurn(angle))
        return kNoExactTurn;
    return int32_t(std::fmod(std::fabs(angle), 360.0) / 90) * (angle < 0 ? -1 : 1);
}

// The size of an image turned by `angle` degrees to the nearest pixel, and the cosine and sine
// of the turn as the map uses them (cut to four decimals).
struct TNearestGeometry {
    double cs = 1, sn = 0;
    int32_t newWidth = 0, newHeight = 0;
};

TNearestGeometry NearestGeometry(int32_t w, int32_t h, double angle) {
    const double r = -angle / 57.295779513082320877;
    TNearestGeometry g;
    g.cs = std::trunc(std::cos(r) * 10000) / 10000;
    g.sn = std::trunc(std::sin(r) * 10000) / 10000;
    g.newWidth = int32_t(std::trunc(std::fabs(w * g.cs) + std::fabs(h * g.sn)));
    g.newHeight = int32_t(std::trunc(std::fabs(w * g.sn) + std::fabs(h * g.cs)));
    return g;
}

template <class Get, class Put>
void NearestMap(int32_t w, int32_t h, const TNearestGeometry& g, const Get& get, const Put& put,
                const std::function<bool(int32_t)>& rowDone) {
    const double cs = g.cs, sn = g.sn;
    const int32_t newWidth = g.newWidth, newHeight = g.newHeight;
    if (newWidth < 1 || newHeight < 1)
        return;
    const double cw = w / 2.0 - 0.5, ch = h / 2.0 - 0.5;
    const double nw = newWidth / 2.0 - 0.5, nh = newHeight / 2.0 - 0.5;
    std::vector<int32_t> colX(static_cast<size_t>(newWidth)), colY(static_cast<size_t>(newWidth));
    for (int32_t x = 0; x < newWidth; ++x) {
        colX[size_t(x)] = int32_t(std::trunc(cs * (x - nw)));
        colY[size_t(x)] = int32_t(std::trunc(-sn * (x - nw)));
    }
    for (int32_t y = 0; y < newHeight; ++y) {
        const int32_t bx = int32_t(std::trunc((y - nh) * sn + cw));
        const int32_t by = int32_t(std::trunc((y - nh) * cs + ch));
        for (int32_t x = 0; x < newWidth; ++x) {
            const int32_t sx = bx + colX[size_t(x)], sy = by + colY[size_t(x)];
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                put(x, y, get(sx, sy));
        }
        if (!rowDone(y))
            return;
    }
}

// One row address at a time, for a writer that goes through the rows in order: rows paged from a
// file are valid only until the next one is asked for.
class TRowCursor {
public:
    explicit TRowCursor(TIEBitmap& image) : image_(image) {}
    uint8_t* operator()(int32_t y) {
        if (y != y_) {
            row_ = image_.Scanline(y);
            y_ = y;
        }
        return row_;
    }

private:
    TIEBitmap& image_;
    int32_t y_ = -1;
    uint8_t* row_ = nullptr;
};

// Whole quarter turns move pixels exactly; true when the angle was one and the image is turned.
bool TurnExactly(TIEBitmap& bitmap, double angle) {
    const int32_t turns = ExactTurns(angle);
    if (turns == kNoExactTurn)
        return false;
    IETurnQuarters(bitmap, turns);
    return true;
}

// The rows of an image copied out, as rows paged from a file are valid one at a time.
std::vector<uint8_t> CopyOfRows(TIEBitmap& bitmap) {
    const auto rowLen = size_t(bitmap.RowLen());
    std::vector<uint8_t> rows(rowLen * size_t(bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(rows.data() + rowLen * size_t(y), bitmap.Scanline(y), rowLen);
    return rows;
}

} // namespace

bool IsQuarterTurn(double angle) {
    return std::isfinite(angle) && std::trunc(angle) == angle && std::fmod(angle, 90.0) == 0;
}

bool Rotate90CCW24(TIEBitmap& source, TIEBitmap& dest) {
    return TurnQuarter(source, dest, false);
}
bool Rotate90CW24(TIEBitmap& source, TIEBitmap& dest) {
    return TurnQuarter(source, dest, true);
}
bool Rotate90CCW8(TIEBitmap& source, TIEBitmap& dest) {
    return TurnQuarter(source, dest, false);
}
bool Rotate90CW8(TIEBitmap& source, TIEBitmap& dest) {
    return TurnQuarter(source, dest, true);
}

void IETakePixels(TIEBitmap& image, TIEBitmap& result) {
    if (&image == &result || result.IsEmpty())
        return;
    const bool movable = !image.IsAlpha() && image.Location() != ieTBitmap &&
                         !image.MemoryNotOwned() && !image.VclBitmapNotOwned();
    if (!movable) {
        image.AssignImage(result);
        return;
    }
    if (image.HasAlphaChannel())
        image.AlphaChannel()->MoveDataTo(*result.AlphaChannel());
    else
        result.RemoveAlphaChannel();
    result.MoveDataTo(image);
}

bool IETurnQuarters(TIEBitmap& bitmap, int32_t turns) {
    turns = ((turns % 4) + 4) % 4;
    if (turns == 0 || bitmap.IsEmpty())
        return true;
    if (turns == 2) {
        IEMirrorBitmap(bitmap, 0);
        IEMirrorBitmap(bitmap, 1);
        return true;
    }
    const bool clockwise = turns == 3;
    TIEBitmap turned;
    TIEBitmap turnedAlpha;
    if (!TurnQuarter(bitmap, turned, clockwise))
        return false;
    if (bitmap.HasAlphaChannel() && !TurnQuarter(*bitmap.AlphaChannel(), turnedAlpha, clockwise))
        return false;
    const bool full = bitmap.HasAlphaChannel() && bitmap.AlphaChannel()->Full();
    IETakePixels(bitmap, turned);
    if (!turnedAlpha.IsEmpty()) {
        IETakePixels(*bitmap.AlphaChannel(), turnedAlpha);
        bitmap.AlphaChannel()->SetFull(full);
    }
    return true;
}

void IEMirrorBitmap(TIEBitmap& bitmap, int32_t direction) {
    if (direction != 0 && direction != 1)
        return;
    MirrorPixels(bitmap, direction);
    if (bitmap.HasAlphaChannel())
        MirrorPixels(*bitmap.AlphaChannel(), direction);
}

void RotateBitmap24(TIEBitmap& bitmap, bool antialias, void* Sender,
                    const TIEProgressEvent& OnProgress, TRGB background, double angle,
                    const std::atomic<bool>* abort) {
    if (angle == 0)
        return;
    if (bitmap.PixelFormat() == ie1g) {
        std::atomic<bool> aborting{false};
        TIOProgressRecord progress;
        progress.fOnProgress = OnProgress;
        progress.Sender = Sender;
        progress.Aborting = &aborting;
        if (abort != nullptr)
            aborting = abort->load();
        RotateBitmap1(bitmap, background.r != 0 && background.g != 0 && background.b != 0, progress,
                      angle);
        return;
    }
    if (bitmap.PixelFormat() != ie24RGB)
        return;
    const TPixel<3> bg{background.b, background.g, background.r};
    RotateByShears<3>(bitmap, antialias, bg, Sender, OnProgress, angle, abort);
}

void RotateBitmap8(TIEBitmap& bitmap, bool antialias, uint8_t fill, void* Sender,
                   const TIEProgressEvent& OnProgress, double angle,
                   const std::atomic<bool>* abort) {
    if (angle == 0 || (bitmap.PixelFormat() != ie8g && bitmap.PixelFormat() != ie8p))
        return;
    RotateByShears<1>(bitmap, antialias, TPixel<1>{fill}, Sender, OnProgress, angle, abort);
}

void RotateBitmap1(TIEBitmap& bitmap, bool whiteBackground, TIOProgressRecord& progress,
                   double angle) {
    if (bitmap.PixelFormat() != ie1g || bitmap.IsEmpty() || !std::isfinite(angle) ||
        TurnExactly(bitmap, angle))
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const auto rowLen = size_t(bitmap.RowLen());
    const std::vector<uint8_t> source = CopyOfRows(bitmap);
    const TNearestGeometry g = NearestGeometry(w, h, angle);
    TIEBitmap result;
    result.SetLocation(ieMemory);
    if (g.newWidth < 1 || g.newHeight < 1 || !result.Allocate(g.newWidth, g.newHeight, ie1g))
        return;
    // The uncovered corners keep the fill; covered pixels take their source bit either way.
    if (whiteBackground)
        result.Fill(1);
    TRowCursor rows(result);
    const double factor = 100.0 / g.newHeight;
    bool aborted = false;
    NearestMap(
        w, h, g,
        [&](int32_t sx, int32_t sy) { return TestRowBit(source.data() + rowLen * size_t(sy), sx); },
        [&](int32_t x, int32_t y, bool v) { SetRowBit(rows(y), x, v); },
        [&](int32_t y) {
            if (progress.fOnProgress)
                progress.fOnProgress(progress.Sender, int32_t(std::trunc(y * factor)));
            aborted = progress.Aborted();
            return !aborted;
        });
    if (!aborted)
        IETakePixels(bitmap, result);
}

void RotateBitmap8Nearest(TIEBitmap& bitmap, uint8_t fill, double angle) {
    if ((bitmap.PixelFormat() != ie8g && bitmap.PixelFormat() != ie8p) || bitmap.IsEmpty() ||
        !std::isfinite(angle) || TurnExactly(bitmap, angle))
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const auto rowLen = size_t(bitmap.RowLen());
    const std::vector<uint8_t> source = CopyOfRows(bitmap);
    const TNearestGeometry g = NearestGeometry(w, h, angle);
    TIEBitmap result;
    result.SetLocation(ieMemory);
    if (g.newWidth < 1 || g.newHeight < 1 || !AllocateLike(result, bitmap, g.newWidth, g.newHeight))
        return;
    for (int32_t y = 0; y < g.newHeight; ++y)
        std::memset(result.Scanline(y), fill, size_t(g.newWidth));
    TRowCursor rows(result);
    NearestMap(
        w, h, g, [&](int32_t sx, int32_t sy) { return source[rowLen * size_t(sy) + size_t(sx)]; },
        [&](int32_t x, int32_t y, uint8_t v) { rows(y)[x] = v; }, [](int32_t) { return true; });
    IETakePixels(bitmap, result);
}

void IEApplyExifOrientation(TIEBitmap& bitmap, int32_t orientation) {
    // Mirrors and turns that bring the stored rows upright; 5 and 7 are the two diagonal
    // mirrors (5: row 0 is the left side, 7: row 0 is the right side, read bottom-up).
    switch (orientation) {
    case 2:
        IEMirrorBitmap(bitmap, 0);
        break;
    case 3:
        IETurnQuarters(bitmap, 2);
        break;
    case 4:
        IEMirrorBitmap(bitmap, 1);
        break;
    case 5:
        IETurnQuarters(bitmap, -1);
        IEMirrorBitmap(bitmap, 0);
        break;
    case 6:
        IETurnQuarters(bitmap, -1);
        break;
    case 7:
        IETurnQuarters(bitmap, 1);
        IEMirrorBitmap(bitmap, 0);
        break;
    case 8:
        IETurnQuarters(bitmap, 1);
        break;
    default:
        break;
    }
}

} // namespace orbipix
