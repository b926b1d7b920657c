// Gaussian blur and unsharp masking. One kernel of integer weights scaled to 65536 serves every
// blur; an image is blurred along its rows, then along its columns, each pass in bands of lines
// over the band workers (up to kBlurWorkerLimit), with the same bytes for any number of workers.
// Rectangles here are inclusive. Progress calls come from the calling thread (a pass with a
// progress handler runs there alone).
#pragma once

#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// The Gaussian of one radius (its standard deviation in pixels), cut to +-100 pixels.
struct TGaussianKernel {
    static constexpr int32_t kMaxHalfWidth = 100;
    uint8_t HalfWidth = 1;                  // r: the taps used are -r..r
    double Samples[2 * kMaxHalfWidth + 1];  // g(i) at index i + 100
    int32_t Weights[2 * kMaxHalfWidth + 1]; // W(i) at index i + 100, summing to about 65536
    int32_t Weight(int32_t i) const { return Weights[i + kMaxHalfWidth]; }
};

void BuildGaussianKernel(TGaussianKernel& kernel, double radius);

// Convolves a run of `length` pixels (3 bytes, or 1) into a distinct target run, the run's ends
// repeated beyond it.
void GaussianBlurRow24(const TGaussianKernel& kernel, const uint8_t* source, uint8_t* target,
                       int32_t length);
void GaussianBlurRow8(const TGaussianKernel& kernel, const uint8_t* source, uint8_t* target,
                      int32_t length);

// The whole bitmap in place; ie8g and ie24RGB only, nothing for a radius <= 0.
void GaussianBlurBitmap(TIEBaseBitmap* bitmap, void* Sender, const TIEProgressEvent& OnProgress,
                        double radius);
// The rectangle of an ie24RGB bitmap in place; pixels outside it never contribute.
void GaussianBlurRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      void* Sender, const TIEProgressEvent& OnProgress, double radius);
// The rectangle of an ie8g bitmap (an alpha channel) in place.
void GaussianBlurGrayRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          double radius);

// Sharpens target's rectangle (both ie24RGB; target holds a copy of source there on entry): each
// channel s with blurred value b becomes round(s + amount (s - b)) clamped, where 2 |s - b| reaches
// the threshold, and keeps s elsewhere. Radii below 1 are raised to what the eye takes for them.
void UnsharpMask(TIEBitmap& source, TIEBitmap& target, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2, void* Sender, const TIEProgressEvent& OnProgress, int32_t threshold,
                 double radius, double amount);

// The radius UnsharpMask blurs with for a requested one.
double UnsharpRadius(double radius);

// Keeps the blur loops to their plain form even where the processor has AVX2, so that tests can
// compare the two. Not for use while a blur runs.
void LimitBlurToPlainLoops(bool limit);

} // namespace orbipix
