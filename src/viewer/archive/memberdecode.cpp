#include "viewer/archive/memberdecode.h"

#include "imaging/container/iestreams.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

bool DecodeArchiveMember(TImagoIO& io, const QByteArray& bytes, const QString& memberPath) {
    try {
        TIEMemStream stream(bytes.constData(), bytes.size());
        int32_t code = DetectStreamFormat(stream);
        stream.SetPosition(0);
        if (code == ioUnknown) {
            const QString upper = memberPath.toUpper();
            if (upper.endsWith(QLatin1String(".WEBP")))
                code = ioWEBP;
            else if (upper.endsWith(QLatin1String(".HEIC")) ||
                     upper.endsWith(QLatin1String(".HEIF")) ||
                     upper.endsWith(QLatin1String(".HIF")))
                code = ioHEIF;
            else if (upper.endsWith(QLatin1String(".AVIF")))
                code = ioAVIF;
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
