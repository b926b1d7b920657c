// Packed device-independent bitmaps (a BITMAPINFOHEADER, its colour table or masks, the rows) and
// uncompressed YUV video frames, as scanners, cameras and video capture hand them over, turned
// into images.
#pragma once

#include <cstdint>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

// ITU-R BT.601, video range (Y 16..235, U and V 16..240), rounded to nearest with halves to even.
void YUVToRGBTriple(int32_t y, int32_t u, int32_t v, TRGB& out);

// Frame converters: `data` holds `size` bytes of a frame in the layout of the converter's code;
// the bitmap, already allocated as ie24RGB, gets the frame's rows from row 0 downwards when
// topDown, else from its last row upwards. Rows the data is too short for are left as they are;
// the result says whether the whole frame was there.
bool ConvertYUY2Frame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);
bool ConvertUYVYFrame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);
bool ConvertYVYUFrame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);
bool ConvertIYU2Frame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);
bool ConvertI420Frame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);
bool ConvertYV12Frame(const uint8_t* data, int64_t size, TIEBitmap& bitmap, bool topDown);

// Decodes the packed DIB of `size` bytes into the bitmap (ie1g for 1 bit, ie24RGB otherwise) and
// returns its bit count; 0 when the header is unusable (too short, empty or over-large sizes),
// the bitmap then unchanged. `pixels` (with `pixelsSize` bytes), when given, replaces the pixel
// data that follows the header. What the block lacks, and layouts that cannot be decoded, stay
// black: sizes in the header are never trusted beyond the block.
int32_t DIBToIEBitmap(const uint8_t* dib, int64_t size, TIEBitmap& bitmap,
                      const uint8_t* pixels = nullptr, int64_t pixelsSize = 0);

} // namespace orbipix
