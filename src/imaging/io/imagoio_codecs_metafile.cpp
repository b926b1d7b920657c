// Adds the metafile codecs to the built-in table when the program starts. The library's CMake
// target asks every program for the anchor below; the command-line tool defines it itself, so
// that the codecs (and Qt GUI with them) stay out of its link.
#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio_codecs.h"

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_io_metafile_codecs_anchor;
const int orbipix_io_metafile_codecs_anchor = 0;
}

namespace orbipix {
namespace {

const TIOFormatCodec* MetafileCodec(int32_t fileType) {
    if (fileType == ioWMF)
        return &WmfFormatCodec();
    if (fileType == ioEMF)
        return &EmfFormatCodec();
    return nullptr;
}

const bool installed = [] {
    SetMetafileCodecs(MetafileCodec);
    return true;
}();

} // namespace
} // namespace orbipix
