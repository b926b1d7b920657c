// Small neighbourhood filters: the 3 x 3 integer convolution of 8-bit grey images with the
// program's table of named kernels, the local-mean sharpen of colour images and the Sobel edge
// map. Each runs in bands of rows over the band workers with the same bytes for any number of
// workers; progress calls come from the calling thread (a routine with a progress handler runs
// there alone).
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "imaging/container/ieutils.h"

namespace orbipix {

// Nine weights, top row first, and a divisor (0 is taken as 1).
struct TIEConvolutionFilter {
    int32_t Weights[9];
    int32_t Divisor;
};

// The named kernels: "None", "Blur", "Edges", "Emboss", "High Pass 1" .. "High Pass 3",
// "Low Pass 1", "Low Pass 2", in this order, then any added ones. Additions belong to start-up,
// before any image work.
int32_t ConvolutionFilterCount();
const TIEConvolutionFilter& ConvolutionFilter(int32_t index);
QString ConvolutionFilterName(int32_t index);
// The index of the named kernel, -1 when there is none.
int32_t ConvolutionFilterIndex(const QString& name);
void AddConvolutionFilter(const TIEConvolutionFilter& kernel, const QString& name);

// Each pixel of the rectangle (x2, y2 exclusive, clamped) becomes clamp(|sum of weight x
// neighbour| div divisor), the neighbours beyond the image's edges repeating its border; ie8g
// only.
void Convolve3x3Gray(TIEBitmap& bitmap, const TIEConvolutionFilter& kernel, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2);

// Each channel c of the rectangle (x2, y2 exclusive, clamped) becomes
// clamp(trunc((c - m) amount / 20 + c)), m the mean over the window of radius div 2 around the
// pixel without the pixel's own row and the window's last column; ie24RGB only.
void LocalMeanSharpen(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t radius, double amount, void* Sender,
                      const TIEProgressEvent& OnProgress);
// The same from source into destination (both ie24RGB), x2 and y2 inclusive; nothing for a
// negative x1 or y1 or an empty rectangle.
void LocalMeanSharpenTo(TIEBitmap& source, TIEBitmap& destination, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t radius, double amount, void* Sender,
                        const TIEProgressEvent& OnProgress);

// Replaces the image by its Sobel gradient magnitude / 4 (ie8g; ie24RGB grey when the image
// lives in a QImage), the one-pixel border 0. Any format that converts to ie8g.
void SobelEdges(TIEBitmap& bitmap, void* Sender, const TIEProgressEvent& OnProgress);

} // namespace orbipix
