// The metafile members of the IO component: the drawing itself is the metafile codec's.
#include <memory>

#include "common/streamio.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

namespace {

// The size is checked before the read, so a stream over the limit is refused before any memory is
// taken for it. The exception ends in ImportMetafileFromStream, which turns it into the error
// text.
std::vector<uint8_t> ReadMetafileBytes(TStream& stream) {
    const int64_t left = streamio::Remaining(stream);
    if (left > kMaxMetafileBytes)
        throw EReadError(QStringLiteral("The metafile is too large"));
    return streamio::ReadBytes(stream, left);
}

} // namespace

void TImagoIO::ImportMetafile(const QString& fileName, int32_t width, int32_t height,
                              bool withAlpha) {
    if (QueueOrSerialise([this, fileName, width, height, withAlpha] {
            ImportMetafile(fileName, width, height, withAlpha);
        }))
        return;
    std::unique_ptr<TTntFileStream> file;
    try {
        file = TTntFileStream::CreateRetryRead(fileName);
    } catch (...) {
        // A file that cannot be opened still ends the operation in the usual way, and only then
        // does the exception go on to the caller.
        abort_ = true;
        DoFinishWork();
        throw;
    }
    ImportMetafileFromStream(*file, width, height, withAlpha);
    // A zero size leaves abort_ false in the stream import although nothing was drawn, so it is
    // tested again here before the name is recorded.
    if (width != 0 && height != 0 && !abort_)
        params_->FileName = fileName;
}

void TImagoIO::ImportMetafileFromStream(TStream& stream, int32_t width, int32_t height,
                                        bool withAlpha) {
    abort_ = false;
    SetError({});
    if (width == 0 || height == 0) {
        DoFinishWork();
        return;
    }
    if (!PrepareTarget()) {
        DoFinishWork();
        return;
    }
    QString error;
    bool ok = false;
    try {
        ok = ImportMetafileData(ReadMetafileBytes(stream), width, height, withAlpha, Background(),
                                *WorkTarget(), *params_, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!ok) {
        abort_ = true;
        SetError(error);
    } else {
        // These notices leave EXIF_XResolution and EXIF_YResolution alone, which SetDpiX and
        // SetDpiY would overwrite.
        ParamsDpiXChanged(params_->DpiX);
        ParamsDpiYChanged(params_->DpiY);
    }
    // Reached after a failed import too.
    UpdateTarget();
    DoFinishWork();
}

} // namespace orbipix
