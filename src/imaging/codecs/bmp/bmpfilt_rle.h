// The RLE4 and RLE8 compression of BMP files, over plain buffers.
#pragma once

#include <cstdint>
#include <functional>

namespace orbipix {

// Run-length decoding of a BMP's compressed block into rows of palette indexes. put(row, column,
// index) receives every pixel; rows count in file order (0 = the first row of the file), columns
// are inside 0 .. width - 1. rowDone(row) is called at each end of line and may answer false to
// stop. Returns the bytes of data consumed. cut (when given) is set when the data ran out before
// its end-of-bitmap mark and its last row, a command left unfinished included.
using TRlePixelSink = std::function<void(int32_t row, int32_t column, uint8_t index)>;
using TRleRowDone = std::function<bool(int32_t row)>;
int64_t DecodeRle8(const uint8_t* data, int64_t length, int32_t width, int32_t height,
                   const TRlePixelSink& put, const TRleRowDone& rowDone, bool* cut = nullptr);
int64_t DecodeRle4(const uint8_t* data, int64_t length, int32_t width, int32_t height,
                   const TRlePixelSink& put, const TRleRowDone& rowDone, bool* cut = nullptr);

// Run-length encoding of one row of count indexes (0..255, or 0..15 for RLE4), ending with an end
// of line. output must hold 10 x count + 2 bytes; returns the bytes written.
int32_t EncodeRle8Row(const uint8_t* indexes, int32_t count, uint8_t* output);
int32_t EncodeRle4Row(const uint8_t* indexes, int32_t count, uint8_t* output);

} // namespace orbipix
