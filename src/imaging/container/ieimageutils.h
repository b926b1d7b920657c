// Free routines of the imaging units that many places share: the zoom steps and the choice of the
// next zoom, DPI scaling of sizes, human-readable byte sizes, message placeholders, folders, alpha
// helpers, byte-order and bit helpers, powers and a quicksort. (Turning an image upright from its
// EXIF orientation uses the processing operations: IEApplyExifOrientation, ierotate.h; placing
// windows on monitors needs Qt Widgets: common/widgets/iewindowplace.h.)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QString>

class QPainter;

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

// ---- zoom (per cent) ----
extern const std::array<double, 23> ZoomStepsView;  // the image view and the viewer
extern const std::array<double, 22> ZoomStepsBoard; // the drawing board
// The steps with the fit zoom merged in and the steps too close to it dropped.
std::vector<double> IEBuildZoomSteps(std::span<const double> steps, double fitZoom);
// The first step above / the last step below the current zoom (beyond 0.01), else the current
// zoom; rounded to four decimals.
double IENextZoomInList(std::span<const double> steps, double fitZoom, double currentZoom);
double IENextZoomOutList(std::span<const double> steps, double fitZoom, double currentZoom);
double IENextZoomIn(double fitZoom, double currentZoom);
double IENextZoomOut(double fitZoom, double currentZoom);
double IEBoardZoomIn(double fitZoom, double currentZoom);
double IEBoardZoomOut(double fitZoom, double currentZoom);

// ---- sizes and texts ----
// round(size x IEDPISetting / 96) above 96 DPI, else size.
int32_t IEScaleByDPI(int32_t size);
// value x the screen's logical DPI / 96 (96 without a screen).
double IEScaleByScreenDPI(double value);
// "1.50 KB", "1023 Bytes", "101 KB" ...: the number in the locale's form, the separator, the
// unit; fractions cut, not rounded (kilobytes from 100 KB on rounded up).
QString IESizeToText(int64_t bytes, const QString& separator);
// "%1%" always replaced; "%2%" .. "%4%" only by non-empty values.
QString IEFillPlaceholders(const QString& text, const QString& value1, const QString& value2 = {},
                           const QString& value3 = {}, const QString& value4 = {});
bool IEDirectoryExists(const QString& path);
// Creates the folder and its missing parents; raises "Cannot Create Directory" for an empty path.
void IEForceDirectories(const QString& path);

// ---- alpha ----
// A 24-bit image whose alpha channel has a value below 255 on rows 0, 3, 6 ... or the last row.
bool IEHasTransparency(TIEBitmap& bitmap);
// Blends a 24-bit image with alpha onto the colour (first `rows` rows, all when rows <= 0), then
// removes the alpha channel; other images only lose theirs.
void IEFlattenAlphaOnColor(TIEBitmap& bitmap, TColor colour, int32_t rows);

// ---- painting on a canvas ----
// One pixel in the colour.
void IEDrawPixel(QPainter& canvas, int32_t x, int32_t y, TColor colour);
// The view's soft shadow right of an image: columns x1..x2 from row y1 + (x2 - x1 + 1) down to
// about y2 + 3. Kind 1 fills with the canvas's brush, 2 draws columns fading from the colour
// (slanting the lower end), 3 paints a grey gradient pixel by pixel.
void IEDrawSoftShadowRight(QPainter& canvas, int32_t x1, int32_t y1, TColor colour, int32_t kind,
                           int32_t y2, int32_t x2);
// The same below an image, turned by 90 degrees.
void IEDrawSoftShadowBottom(QPainter& canvas, int32_t x1, int32_t y1, TColor colour, int32_t kind,
                            int32_t y2, int32_t x2);

// ---- numbers and bits ----
// (The cosine table of the layer blending, CosineRamp, lives with the blend operations:
// ierenderops.h.)
extern const std::array<uint8_t, 256> BitReverseTable;
inline uint8_t IEReverseBits(uint8_t b) {
    return BitReverseTable[b];
}
uint32_t IEReverseBits32(uint32_t value);
inline uint16_t IESwapWord(uint16_t v) {
    return uint16_t((v >> 8) | (v << 8));
}
inline uint32_t IESwapDWord(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
inline uint16_t IESwapWordIf(uint16_t v, bool bigEndian) {
    return bigEndian ? IESwapWord(v) : v;
}
inline uint32_t IESwapDWordIf(uint32_t v, bool bigEndian) {
    return bigEndian ? IESwapDWord(v) : v;
}
// Consecutive one bits from the lowest set bit.
int32_t IEBitMaskWidth(uint32_t mask);
// The position of a single set bit, else one past the highest set bit; -1 for 0.
int32_t IEBitMaskHighBit(uint32_t mask);
// Bits per pixel of a stored bitmap pixel-format code (1 bit, 4, 8, 15, 16, 24, 32 for codes 1..7,
// taken modulo 128), else 0.
int32_t IEVclPixelFormatBits(int32_t pixelFormat);
int64_t IEVclRowLength(int32_t width, int32_t pixelFormat);
// base^exponent by repeated squaring; a negative exponent gives the reciprocal.
double IEIntPower(int64_t exponent, double base);
// exponent 0 gives 1, base 0 with a positive exponent 0, whole exponents go through IEIntPower,
// others exp(exponent ln base).
double IEPower(double base, double exponent);
double IEPowerD(double base, double exponent);
// Sorts items 0 .. count - 1 through the callbacks (Hoare partition around the middle); not
// stable.
void IEQuickSort(int32_t count, const std::function<int32_t(int32_t, int32_t)>& compare,
                 const std::function<void(int32_t, int32_t)>& swap);

} // namespace orbipix
