// The LZW codec of TIFF strips: codes most significant bit first, no framing, the code width
// growing one code early. Both directions work strip by strip and keep their state between
// calls; a state belongs to one strip and one thread.
#pragma once

#include <cstdint>

namespace orbipix {

class TMemoryStream;

// Decodes the next row of a strip. The first call of a strip (state null) creates the state
// over the strip's compressed bytes, data[0 .. dataLength), which must stay valid until the
// strip is finished; later calls of the strip pass the same data and state. Returns the address
// of rowLength decoded bytes, valid until the next call; a row that the strip ends in the middle
// of is completed with zeros. Returns null after a corrupt code, once the strip holds no
// further row, and for the call with null data, which finishes the strip and frees the state.
uint8_t* TiffLzwDecode(const uint8_t* data, int64_t dataLength, int32_t rowLength, void*& state);

// Compresses the next count bytes of a strip and appends the codes to output. The first call
// (state null) creates the state; the call with null data writes the last codes, finishes the
// strip and frees the state. Raises EWriteError when output takes fewer bytes than given.
void TiffLzwEncode(const uint8_t* data, int32_t count, TMemoryStream& output, void*& state);

} // namespace orbipix
