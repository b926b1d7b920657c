// Single-job pixel routines: rotation by any angle with bilinear or bicubic sampling, pixelization
// and gamma correction by a lookup table. (The grey histogram and the threshold to black and white
// live with the pixel format conversion, which uses them too: ieconvert.h.)
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// Sampling of AntialiasRotate.
enum : int32_t { ieaaBilinear = 1, ieaaBicubic = 2 };

// Rotates an ie24RGB bitmap in place by Angle degrees (counter-clockwise), sampling the source
// bilinearly (Quality 1) or bicubically (2); uncovered pixels take Background. The result has the
// bounding size of the turned image (a quarter turn of w x h gives h x w). An alpha channel is
// only resized to match (255); the caller turns it with AntialiasRotateGray. Other formats do
// nothing. Progress per row; rows in bands over the workers without a progress event.
void AntialiasRotate(TIEBitmap& Bitmap, TColor Background, int32_t Quality, void* Sender,
                     const TIEProgressEvent& OnProgress, double Angle,
                     const std::atomic<bool>* abort = nullptr);
// The same for ie8g and ie8p (the processing component turns alpha channels with Background 0).
void AntialiasRotateGray(TIEBitmap& Bitmap, uint8_t Background, int32_t Quality, double Angle);

// Replaces blocks of BlockSize x BlockSize pixels by their average colour; ie24RGB only.
void Pixelize(TIEBitmap& Bitmap, int32_t BlockSize);
// The same inside the inclusive rectangle, blocks counted from its top-left corner.
void PixelizeRect(TIEBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t BlockSize);

using TIEGammaTable = std::array<uint8_t, 256>;
// entry i = clamp(round(255 (i / 255)^(1 / Gamma))).
void BuildGammaTable(double Gamma, TIEGammaTable& Table);
// Maps the channels of an ie24RGB bitmap through the gamma table: Channels 7 all, else bit 1 red,
// bit 2 green, bit 4 blue.
void GammaCorrectBitmap(TIEBitmap& Bitmap, int32_t Channels, void* Sender,
                        const TIEProgressEvent& OnProgress, double Gamma);

} // namespace orbipix
