// The LZW codec of GIF image data: one whole image per call, sub-block framing included.
// Pixel buffers hold one palette index per byte, rows top-down, width bytes a row. Stateless
// and safe to call from several threads on different streams.
#pragma once

#include <cstdint>

namespace orbipix {

class TStream;

// Reads the root code size, the data sub-blocks and the terminator from the stream at its
// position and fills pixels (width x height bytes). Nothing is reported: an unusable root code
// size, an invalid code or a full table not followed by a clear code ends decoding with the
// stream set back to where decoding started. Pixels that were not decoded keep what the caller
// put there.
void GifLzwDecode(TStream& stream, int32_t height, int32_t width, uint8_t* pixels, bool interlaced);

// Writes the root code size (bitsPerPixel, at least 2), the data sub-blocks of 254 bytes and the
// terminator. With interlaced the rows are taken in the four passes of interlaced GIF.
// Raises EWriteError when the stream takes fewer bytes than given.
void GifLzwEncode(TStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                  const uint8_t* pixels, bool interlaced);

} // namespace orbipix
