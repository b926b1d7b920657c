// Colour routines of the processing component, also called directly by the editing windows and
// the scanner board: grey, negative, black and white, transparency by colour range, fills through
// the selection, rounded transparent corners, the combined colour adjustment with its HSL helpers,
// contrast and HSV. Rectangles: x2 and y2 exclusive and clamped to the image unless stated.
// Progress calls come from the calling thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

class TIEMask;

// Parameters of AdjustColors; 0 (gamma 1.0) switches a step off.
struct TIEColorAdjustParams {
    int32_t red = 0; // added to red together with brightness, sum clamped to -255..255
    int32_t green = 0;
    int32_t blue = 0;
    int32_t brightness = 0; // added to all three channels
    int32_t contrast = 0;   // negative lowers, positive raises
    int32_t hue = 0;        // shift in degrees
    int32_t saturation = 0; // factor (saturation + 100) / 100
    double gamma = 1.0;
    int32_t centreRed = -1; // contrast centre; -1 = the average colour
    int32_t centreGreen = -1;
    int32_t centreBlue = -1;
    // Inclusive rectangle whose pixels are not written; the default is outside every image.
    int32_t skipX1 = -1, skipY1 = -1, skipX2 = -2, skipY2 = -2;
};

// The fill value TIEBitmap::Fill expects for a colour in the bitmap's format (grey for grey
// formats, the nearest palette index for ie8p, white or black for ie1g).
double IEFillValueOf(TIEBitmap& bitmap, TColor colour);

// (30 R + 59 G + 11 B) div 100 into all three channels; ie24RGB only.
void ConvertToGrayBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         void* Sender, const TIEProgressEvent& OnProgress);
// Every format; applied twice it restores the image exactly. ie8p inverts the palette (the whole
// image, whatever the rectangle); ieCMYK inverts every stored byte.
void NegativeBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* Sender,
                    const TIEProgressEvent& OnProgress);
// ie24RGB becomes ie1g by the 8 x 8 ordered dither / by a grey threshold (-1 and -2 automatic).
void ConvertToBWOrdered(TIEBitmap& bitmap, TIOProgressRecord& progress);
void ConvertToBWByThreshold(TIEBitmap& bitmap, int32_t threshold, TIOProgressRecord& progress);
// Pixels whose channels all lie within min..max (inclusive) get `alpha` (ie24RGB; ie1g: black
// pixels when min's red is 0, else white ones). The alpha channel is created when missing.
void SetTransparentColorsBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                uint8_t alpha, TRGB minColour, TRGB maxColour, void* Sender,
                                const TIEProgressEvent& OnProgress);
// Fills the selected pixels with the colour.
void FillThroughMask(TIEBitmap& bitmap, const TIEMask& mask, TColor colour);
// Makes the four corners transparent along quarter curves of the two radii.
void RoundImageCorners(TIEBitmap& bitmap, int32_t hRadius, int32_t vRadius);
// Offsets, contrast, saturation, hue and gamma, in this order, from source into dest (both
// ie24RGB, the inclusive rectangle clamped to both); other formats do nothing. A set abort flag
// ends the routine after the current row. Rows in bands over the workers; exceptions swallowed.
void AdjustColors(TIEBitmap& source, TIEBitmap& dest, const TIEColorAdjustParams& params,
                  int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  const std::atomic<bool>* abort = nullptr);
// c = centre + F (c - centre) / 65536 with AdjustColors' contrast factor; ie24RGB only.
void ContrastBitmap(TIEBitmap& bitmap, int32_t contrast, int32_t centreRed, int32_t centreGreen,
                    int32_t centreBlue, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    void* Sender, const TIEProgressEvent& OnProgress);
// The contrast factor F in 1/65536.
int32_t IEContrastFactor(int32_t contrast);

// Hue, saturation and lightness as reals 0..1.
void RGBToHSL(const TRGB& pixel, double& hue, double& saturation, double& lightness);
void HSLToRGB(TRGB& pixel, double lightness, double saturation, double hue);
double HueToChannel(double hue, double m1, double m2);
// Hue in degrees, saturation and value 0..99.
void HSVToRGB(TRGB& pixel, int32_t hue, int32_t saturation, int32_t value);

} // namespace orbipix
