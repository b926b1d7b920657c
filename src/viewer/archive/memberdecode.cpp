#include "viewer/archive/memberdecode.h"

#include "imaging/container/iestreams.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

bool DecodeArchiveMember(TImagoIO& io, const QByteArray& bytes, const QString& memberPath) {
    try {
        TIEMemStream stream(bytes.constData(), bytes.size());
        int32_t code = DetectStreamFormat(stream);
        stream.SetPosition(0);
        // Bytes that tell nothing: a member named as a format its row knows by name is that
        // format, as a file would be.
        if (code == ioUnknown) {
            const auto named = FindFileFormatByExt(ExtractFileExt(memberPath));
            if (named && named->KnownByExtension)
                code = named->FileType;
        }
        if (code == ioUnknown)
            return false;
        io.LoadFromStreamFormat(stream, code);
        return !io.AbortFlag() && io.IOParams().FileType != ioUnknown;
    } catch (...) {
        // A member that cannot be decoded is refused; the caller shows it as unknown.
        return false;
    }
}

} // namespace orbipix
