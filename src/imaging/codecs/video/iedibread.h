// Packed device-independent bitmaps (a BITMAPINFOHEADER, its colour table or masks, the rows) and
// uncompressed YUV video frames, as scanners, cameras and video capture hand them over, turned
// into images.
#pragma once

#include <cstdint>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBaseBitmap;
class TIEBitmap;
class TIEDibbitmap;

// ITU-R BT.601, video range (Y 16..235, U and V 16..240), rounded to nearest with halves to even.
void YUVToRGBTriple(int32_t y, int32_t u, int32_t v, TRGB& out);

// Frame converters: `data` holds `size` bytes of a frame in the layout of the converter's code,
// rows packed without padding; the bitmap, already allocated as 24 bits, gets the frame's rows
// from row 0 downwards when topDown, else from its last row upwards. Rows the data is too short
// for are left as they are; the result says whether the whole frame was there. A width that is
// not a whole number of the layout's pixel groups still takes whole groups per row (the last
// one partly shown); a planar side that has no chroma sample shows grey.
bool ConvertYUY2Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
bool ConvertUYVYFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
bool ConvertYVYUFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
bool ConvertIYU2Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
bool ConvertI420Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
bool ConvertYV12Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
// Planar: Y, then V, then U, each chroma sample for 4 x 4 pixels.
bool ConvertYVU9Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
// U Y0 Y1 V Y2 Y3 for four pixels.
bool ConvertIYU1Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
// U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 for eight pixels.
bool ConvertY41PFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
// Y0 U Y2 V for four pixels, each luma sample shown twice.
bool ConvertY211Frame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);
// One little-endian 32-bit word for four pixels: V in bits 0-5, U in 6-11, the four 5-bit luma
// samples from bit 12 up. The samples are widened to 8 bits first (luma over the full scale,
// chroma keeping 32 as no colour): unscaled they would give an almost black picture.
bool ConvertCLJRFrame(const uint8_t* data, int64_t size, TIEBaseBitmap& bitmap, bool topDown);

// Decodes the packed DIB of `size` bytes into the bitmap (ie1g for 1 bit, ie24RGB otherwise) and
// returns its bit count; 0 when the header is unusable (too short, empty or over-large sizes),
// the bitmap then unchanged. `pixels` (with `pixelsSize` bytes), when given, replaces the pixel
// data that follows the header. What the block lacks, and layouts that cannot be decoded, stay
// black: sizes in the header are never trusted beyond the block.
int32_t DIBToIEBitmap(const uint8_t* dib, int64_t size, TIEBitmap& bitmap,
                      const uint8_t* pixels = nullptr, int64_t pixelsSize = 0);

// The DIB as drawing it shows it, into a picture of 1 bit for 1-bit DIBs and 24 bits otherwise;
// returns its bit count, 0 (the picture unchanged) for an unusable header. Unlike DIBToIEBitmap,
// a drawing applies the colour table of 1-bit DIBs (each colour shown as the nearer of black and
// white) and widens the samples of 16-bit DIBs over the whole 8-bit scale (white stays white).
// The pixel data is found where the header says, as in DIBToIEBitmap, for every bit count.
int32_t DrawDIBToDibbitmap(const uint8_t* dib, int64_t size, TIEDibbitmap& bitmap,
                           const uint8_t* pixels = nullptr, int64_t pixelsSize = 0);

} // namespace orbipix
