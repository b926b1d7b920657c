// The table of built-in codecs (imagoio_codecs.cpp). The metafile codecs draw with Qt GUI, so
// they join it from imagoio_codecs_metafile.cpp, which every program links unless it opts out
// (the command-line tool, which hands metafiles to its GUI part): without them metafiles fail
// like an unrecognised format.
#pragma once

#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

void SetMetafileCodecs(TBuiltinCodecProc proc);

} // namespace orbipix
