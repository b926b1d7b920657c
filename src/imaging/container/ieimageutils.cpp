/*
 * Holds the viewer's zoom stepping and assorted helpers for size texts, paths, alpha, bit masks,
 * powers and sorting. A zoom request merges the zoom that fits the window into a fixed table of
 * percentages, then picks the neighbour of the current zoom from that list; the list is rebuilt on
 * each call, so no state is kept between steps. The sort reaches its items only through the
 * caller's compare and swap callbacks, by index. The bit reversal table is filled once and read by
 * the 32-bit reversal.
 */
#include "imaging/container/ieimageutils.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QLocale>

#include "common/exceptions.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

const std::array<double, 23> ZoomStepsView = {1,   2,   5,   10,   15,   20,   30,  40,
                                              50,  60,  80,  100,  125,  150,  175, 200,
                                              300, 500, 700, 1000, 2000, 3000, 5000};
const std::array<double, 22> ZoomStepsBoard = {1,   2,    5,    10,   15,   20,  30,  40,
                                               50,  60,   80,   100,  200,  300, 400, 600,
                                               800, 1000, 1500, 2000, 3000, 5000};

namespace {

// Whether a list step stays next to the fit zoom.
bool IsZoomStepFar(double step, double fitZoom) {
    // The distance is taken from the rounded fit zoom, while the callers also test the unrounded
    // one.
    const double d = std::fabs(step - std::nearbyint(fitZoom));
    // 1 and 100 pass whatever the distance.
    if (step == 1 || step == 100)
        return true;
    // The required distance grows with the step: 1 below 5, more than 1 at 5, 4 up to 20, 5 up to
    // 40, 8 up to 100 and 10 above. For a fit zoom of 47, 40 passes (7 away) and 50 does not (3
    // away).
    return (step < 5 && d >= 1) || (step == 5 && d > 1) || (step <= 20 && d >= 4) ||
           (step <= 40 && d >= 5) || (step <= 100 && d >= 8) || d >= 10;
}

double Round4(double x) {
    return std::nearbyint(x * 10000) / 10000;
}

// Bit b of the index lands on bit 7 - b of the entry.
std::array<uint8_t, 256> MakeBitReverseTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if ((i >> b) & 1)
                r = uint8_t(r | (0x80 >> b));
        table[size_t(i)] = r;
    }
    return table;
}

} // namespace

// This may be filled during dynamic initialisation, so static initialisers in other source files
// must not rely on it.
const std::array<uint8_t, 256> BitReverseTable = MakeBitReverseTable();

// Merges the fit zoom into an ascending step list and drops steps too close to it. With the view
// steps and a fit zoom of 47 the list runs ..., 30, 40, 47, 60, 80, ...: 47 goes in when 50 is
// reached, and 50 itself is dropped. A fit zoom far above the last step is not added.
std::vector<double> IEBuildZoomSteps(std::span<const double> steps, double fitZoom) {
    std::vector<double> out;
    bool inserted = false;
    for (size_t index = 0; index < steps.size(); ++index) {
        const double s = steps[index];
        const auto i = int32_t(index);
        // The tolerance goes by index, not value: both tables reach 100 at index 11, so steps up
        // to 100 use 2 and larger ones 5. Adding or removing an entry before 100 shifts this.
        const double t = i <= 11 ? 2 : 5;
        if (inserted) {
            // Once the fit zoom is in, later steps must also lie clearly above it, so the list
            // keeps ascending.
            if (IsZoomStepFar(s, fitZoom) && (s > fitZoom + 1 || (i <= 1 && s > fitZoom + 0.5)))
                out.push_back(s);
        } else if (s >= fitZoom) {
            inserted = true;
            // A fit zoom of 100 is left to the step 100 below, which would otherwise appear twice.
            // One below 1 enters as 1.
            if (fitZoom != 100)
                out.push_back(std::max(fitZoom, 1.0));
            const double d = std::fabs(s - fitZoom);
            if (IsZoomStepFar(s, fitZoom) && (s == 100 || (d > 1 && i >= 1 && i <= 3) || d >= t))
                out.push_back(s);
        } else if (s == 100) {
            // 100 stays even right beside the fit zoom: for 101 the list holds both 100 and 101.
            out.push_back(s);
        } else {
            const double d = std::fabs(s - fitZoom);
            // A step just below the fit zoom is replaced by it: for a fit zoom of 41, 40 gives way
            // to 41.
            if (d < 0.5 || (d < 2 && i >= 1 && i <= 3) || (d < t && i >= 4)) {
                out.push_back(fitZoom);
                inserted = true;
            } else if (IsZoomStepFar(s, fitZoom)) {
                out.push_back(s);
            }
        }
    }
    return out;
}

double IENextZoomInList(std::span<const double> steps, double fitZoom, double currentZoom) {
    const std::vector<double> list = IEBuildZoomSteps(steps, fitZoom);
    double result = currentZoom;
    // The list ascends, so the first step above the current zoom is the nearest. The 0.01 margin
    // is needed because results are rounded to 4 decimals: a fit zoom of 33.33333 comes back as
    // 33.3333 and would otherwise be found again. With no larger step the current zoom is
    // returned, rounded.
    for (double s : list)
        if (s > currentZoom + 0.01) {
            result = s;
            break;
        }
    return Round4(result);
}

double IENextZoomOutList(std::span<const double> steps, double fitZoom, double currentZoom) {
    const std::vector<double> list = IEBuildZoomSteps(steps, fitZoom);
    double result = currentZoom;
    // No break here: the last smaller step in the ascending list is the nearest one.
    for (double s : list)
        if (s < currentZoom - 0.01)
            result = s;
    return Round4(result);
}

double IENextZoomIn(double fitZoom, double currentZoom) {
    return IENextZoomInList(ZoomStepsView, fitZoom, currentZoom);
}
double IENextZoomOut(double fitZoom, double currentZoom) {
    return IENextZoomOutList(ZoomStepsView, fitZoom, currentZoom);
}
double IEBoardZoomIn(double fitZoom, double currentZoom) {
    return IENextZoomInList(ZoomStepsBoard, fitZoom, currentZoom);
}
double IEBoardZoomOut(double fitZoom, double currentZoom) {
    return IENextZoomOutList(ZoomStepsBoard, fitZoom, currentZoom);
}

int32_t IEScaleByDPI(int32_t size) {
    // Settings of 96 or less leave the size alone, so this never shrinks. At 144, 10 becomes 15.
    if (IEDPISetting <= 96)
        return size;
    return int32_t(std::nearbyint(double(size) * IEDPISetting / 96));
}

QString IESizeToText(int64_t bytes, const QString& separator) {
    const QLocale locale;
    constexpr double kKB = 1024, kMB = 1048576, kGB = 1073741824;
    // Cut, not rounded, to the given decimals.
    auto cut = [&](double v, int decimals) {
        // Cutting keeps a value below its range's limit: 10239 bytes are 9.999 KB and show as
        // 9.99, not 10.00.
        const double scale = std::pow(10.0, decimals);
        return locale.toString(std::trunc(v * scale) / scale, 'f', decimals);
    };
    QString number, unit;
    if (bytes < 1024) {
        number = locale.toString(qlonglong(bytes));
        unit = QStringLiteral("Bytes");
    } else if (bytes < 10240) {
        number = cut(double(bytes) / kKB, 2);
        unit = QStringLiteral("KB");
    } else if (bytes < 102400) {
        number = cut(double(bytes) / kKB, 1);
        unit = QStringLiteral("KB");
    } else if (bytes < 1048576) {
        // Here the value is rounded up, unlike the neighbouring ranges: 102401 bytes show as 101
        // KB and 1048575 as 1024 KB.
        number = locale.toString(qlonglong(std::ceil(double(bytes) / kKB)));
        unit = QStringLiteral("KB");
    } else if (bytes < 10485760) {
        number = cut(double(bytes) / kMB, 2);
        unit = QStringLiteral("MB");
    } else if (bytes < 104857600) {
        number = cut(double(bytes) / kMB, 1);
        unit = QStringLiteral("MB");
    } else if (bytes < 1073741824) {
        // Integer division cuts the fraction, so 1073741823 bytes show as 1023 MB.
        number = locale.toString(qlonglong(bytes / 1048576));
        unit = QStringLiteral("MB");
    } else {
        number = cut(double(bytes) / kGB, 2);
        unit = QStringLiteral("GB");
    }
    return number + separator + unit;
}

QString IEFillPlaceholders(const QString& text, const QString& value1, const QString& value2,
                           const QString& value3, const QString& value4) {
    QString result = text;
    // %1% is replaced even by an empty value, while %2% to %4% stay in the text when theirs is
    // empty. The passes run in order over the result, so a %2% inside value1 is filled as well.
    result.replace(QStringLiteral("%1%"), value1);
    const QString* values[] = {&value2, &value3, &value4};
    for (int i = 0; i < 3; ++i)
        if (!values[i]->isEmpty())
            result.replace(QStringLiteral("%%1%").arg(i + 2), *values[i]);
    return result;
}

bool IEDirectoryExists(const QString& path) {
    // QDir takes an empty path as the current directory, so that case is excluded first.
    return !path.isEmpty() && QDir(path).exists();
}

void IEForceDirectories(const QString& path) {
    if (path.isEmpty())
        throw Exception(QStringLiteral("Cannot Create Directory"));
    QDir().mkpath(path);
}

bool IEHasTransparency(TIEBitmap& bitmap) {
    // Any exception while reading rows counts as no transparency.
    try {
        if (bitmap.PixelFormat() != ie24RGB || !bitmap.HasAlphaChannel())
            return false;
        TIEBitmap& alpha = *bitmap.AlphaChannel();
        const int32_t h = alpha.Height(), w = alpha.Width();
        auto rowHas = [&](int32_t y) {
            const uint8_t* row = alpha.Scanline(y);
            return std::any_of(row, row + w, [](uint8_t a) { return a != 255; });
        };
        // Samples every third row and then the last: with 6 rows, 0, 3 and 5 are read.
        // Transparency confined to other rows is not reported.
        for (int32_t y = 0; y < h; y += 3)
            if (rowHas(y))
                return true;
        return h > 0 && rowHas(h - 1);
    } catch (...) {
        return false;
    }
}

void IEFlattenAlphaOnColor(TIEBitmap& bitmap, TColor colour, int32_t rows) {
    if (!bitmap.HasAlphaChannel())
        return;
    // Other pixel formats lose their alpha channel without blending.
    if (bitmap.PixelFormat() == ie24RGB) {
        const TColor c = IEColorToRGB(colour);
        // Blue, green, red, matching the byte order of a pixel.
        const int32_t channel[3] = {int32_t((c >> 16) & 255), int32_t((c >> 8) & 255),
                                    int32_t(c & 255)};
        // The row limit affects only the blending; the alpha channel is removed from the whole
        // image.
        const int32_t h = rows <= 0 ? bitmap.Height() : std::min(rows, bitmap.Height());
        TIEBitmap& alpha = *bitmap.AlphaChannel();
        std::vector<uint8_t> a(size_t(bitmap.Width()));
        for (int32_t y = 0; y < h; ++y) {
            std::copy_n(alpha.Scanline(y), a.size(), a.begin());
            uint8_t* p = bitmap.Scanline(y);
            for (int32_t x = 0; x < bitmap.Width(); ++x) {
                const int32_t v = a[size_t(x)];
                // Opaque pixels must skip the formula, which is not exact for them: 255 over 0
                // would become 254.
                if (v == 255)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const int32_t cc = channel[k];
                    // Moves from the background towards the pixel by about v / 256. With v = 128,
                    // a background of 255 and a pixel of 0, (32640 + 255) >> 8 is 128 and the
                    // result 127; v = 0 gives the background exactly.
                    p[3 * x + k] = ClampToByte(cc - ((v * (cc - p[3 * x + k]) + 255) >> 8));
                }
            }
        }
    }
    bitmap.RemoveAlphaChannel();
}

// Reversing all 32 bits means reversing each byte and the byte order: 0x00000001 becomes
// 0x80000000.
uint32_t IEReverseBits32(uint32_t value) {
    return (uint32_t(BitReverseTable[value & 255]) << 24) |
           (uint32_t(BitReverseTable[(value >> 8) & 255]) << 16) |
           (uint32_t(BitReverseTable[(value >> 16) & 255]) << 8) |
           uint32_t(BitReverseTable[value >> 24]);
}

// Length of the lowest run of set bits: 0xF800 gives 5, and 0xF0F gives 4 because the gap ends the
// run.
int32_t IEBitMaskWidth(uint32_t mask) {
    if (mask == 0)
        return 0;
    int32_t bit = 0;
    while (((mask >> bit) & 1) == 0)
        ++bit;
    int32_t width = 0;
    // The bound stops a mask that reaches bit 31 from being shifted by 32, which is undefined.
    while (bit + width < 32 && ((mask >> (bit + width)) & 1) != 0)
        ++width;
    return width;
}

int32_t IEBitMaskHighBit(uint32_t mask) {
    if (mask == 0)
        return -1;
    int32_t high = 31;
    while (((mask >> high) & 1) == 0)
        --high;
    // A single bit gives its own position, several give one more than the highest: 0x8000 gives
    // 15, 0xF800 gives 16.
    return (mask & (mask - 1)) == 0 ? high : high + 1;
}

int32_t IEVclPixelFormatBits(int32_t pixelFormat) {
    static constexpr int32_t bits[8] = {0, 1, 4, 8, 15, 16, 24, 32};
    // The second remainder brings negative values into 0 to 127; 134 maps to code 6, 24 bits.
    const int32_t code = ((pixelFormat % 128) + 128) % 128;
    return code < 8 ? bits[code] : 0;
}

int64_t IEVclRowLength(int32_t width, int32_t pixelFormat) {
    return IERowLength(width, IEVclPixelFormatBits(pixelFormat), 32);
}

double IEIntPower(int64_t exponent, double base) {
    const bool reciprocal = exponent < 0;
    // Adding 1 before negating avoids overflow for the smallest int64_t.
    uint64_t e = reciprocal ? uint64_t(-(exponent + 1)) + 1 : uint64_t(exponent);
    double result = 1;
    // Squares the base once per exponent bit and multiplies in the set ones: 3^5 is 3 * 81.
    while (e != 0) {
        if (e & 1)
            result *= base;
        base *= base;
        e >>= 1;
    }
    return reciprocal ? 1 / result : result;
}

double IEPower(double base, double exponent) {
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    // Whole exponents avoid the logarithm, so negative bases work here: -2 to the power 3 is -8.
    // The bound keeps the cast in range.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 2147483648.0)
        return IEIntPower(int64_t(exponent), base);
    return std::exp(exponent * std::log(base));
}

double IEPowerD(double base, double exponent) {
    return IEPower(base, exponent);
}

void IEQuickSort(int32_t count, const std::function<int32_t(int32_t, int32_t)>& compare,
                 const std::function<void(int32_t, int32_t)>& swap) {
    if (count < 2)
        return;
    // Recursion on the left part, a loop on the right one.
    std::function<void(int32_t, int32_t)> sort = [&](int32_t left, int32_t right) {
        int32_t i;
        do {
            i = left;
            int32_t j = right;
            // The pivot is tracked by index, since items are reachable only through the callbacks.
            int32_t pivot = left + (right - left) / 2;
            do {
                // The scans have no bounds check: they rely on compare giving 0 for an item
                // against itself and on a consistent order.
                while (compare(i, pivot) < 0)
                    ++i;
                while (compare(j, pivot) > 0)
                    --j;
                if (i <= j) {
                    if (i != j) {
                        swap(i, j);
                        // The pivot item moved with the swap.
                        if (pivot == i)
                            pivot = j;
                        else if (pivot == j)
                            pivot = i;
                    }
                    // Both indices move even when they were equal, so the loop always advances.
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j)
                sort(left, j);
            left = i;
        } while (i < right);
    };
    sort(0, count - 1);
}

} // namespace orbipix
