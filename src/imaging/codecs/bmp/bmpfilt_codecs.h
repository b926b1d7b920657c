// The registry rows' codecs of the formats of the bmpfilt unit.
#pragma once

#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

const TIOFormatCodec& BmpFormatCodec();
const TIOFormatCodec& IcoFormatCodec();
const TIOFormatCodec& CurFormatCodec();
const TIOFormatCodec& PxmFormatCodec();
const TIOFormatCodec& WbmpFormatCodec();

} // namespace orbipix
