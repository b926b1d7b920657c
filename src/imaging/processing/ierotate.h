// Turning and mirroring images: exact quarter and half turns and mirrors for every pixel format,
// rotation by any angle (three shears for colour and 8-bit images, nearest pixel for 1-bit ones),
// and turning an image upright by its EXIF orientation. Angles are degrees, positive angles turn
// counter-clockwise as seen on screen.
//
// Long passes report progress on the calling thread when an event is assigned; without one they
// run in chunks of rows over IEWorkerCount workers (images whose rows stay in memory only), with
// the same bytes for any worker count. A set abort flag ends a routine early and leaves the image
// as it was.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// True when the angle has no fraction and is a multiple of 90.
bool IsQuarterTurn(double angle);

// dest becomes source turned a quarter (in memory, source's format and palette, swapped width and
// height). Counter-clockwise maps (x, y) of a w x h source to (y, w - 1 - x), clockwise to
// (h - 1 - y, x). Every pixel format; the 24 and 8 forms are the same routine. Alpha channels are
// not touched. False when dest cannot be allocated.
bool Rotate90CCW24(TIEBitmap& source, TIEBitmap& dest);
bool Rotate90CW24(TIEBitmap& source, TIEBitmap& dest);
bool Rotate90CCW8(TIEBitmap& source, TIEBitmap& dest);
bool Rotate90CW8(TIEBitmap& source, TIEBitmap& dest);

// Turns the image in place by turns x 90 degrees counter-clockwise (any integer, negative is
// clockwise), alpha channel included, every pixel format. False when memory ran out (the image is
// then unchanged).
bool IETurnQuarters(TIEBitmap& bitmap, int32_t turns);
// Mirrors the image in place, alpha channel included, every pixel format: direction 0 left to
// right, 1 top to bottom; other directions do nothing.
void IEMirrorBitmap(TIEBitmap& bitmap, int32_t direction);

// ie24RGB by three shears after whole quarter turns (angle used to 1/1000 degree), antialias
// blending neighbours with 12-bit weights; ie1g is handed to RotateBitmap1 with a white
// background when every byte of `background` is non-zero; other formats and angle 0 do nothing.
void RotateBitmap24(TIEBitmap& bitmap, bool antialias, void* Sender,
                    const TIEProgressEvent& OnProgress, TRGB background, double angle,
                    const std::atomic<bool>* abort = nullptr);
// The same for ie8g and ie8p with a fill byte.
void RotateBitmap8(TIEBitmap& bitmap, bool antialias, uint8_t fill, void* Sender,
                   const TIEProgressEvent& OnProgress, double angle,
                   const std::atomic<bool>* abort = nullptr);
// ie1g by nearest-pixel inverse mapping (exact for quarter turns); the uncovered corners white or
// black. Progress and abort through the record.
void RotateBitmap1(TIEBitmap& bitmap, bool whiteBackground, TIOProgressRecord& progress,
                   double angle);
// ie8g and ie8p by nearest-pixel inverse mapping with a fill byte.
void RotateBitmap8Nearest(TIEBitmap& bitmap, uint8_t fill, double angle);

// Turns the image upright from its EXIF orientation (1..8; others change nothing), alpha channel
// included, every pixel format.
void IEApplyExifOrientation(TIEBitmap& bitmap, int32_t orientation);

// The image takes result's pixels, size and palette (moved where the storage allows, else
// copied) and keeps its own alpha channel. result is left empty or unchanged.
void IETakePixels(TIEBitmap& image, TIEBitmap& result);

} // namespace orbipix
