// TImagoIO: the load members of the TIFF format.
#include <cstring>

#include "imaging/io/imagoio.h"

namespace orbipix {

namespace {

bool Queued(const TImagoIO& io) {
    return io.Asynchronous && !io.OwnsTargetBitmap() && QThread::currentThread() == io.thread();
}

} // namespace

int32_t TImagoIO::LoadFromFileTiff(const QString& fileName) {
    const bool queued = Queued(*this);
    LoadFileMember(ioTIFF, fileName);
    return queued ? -1 : params_->ImageCount;
}

int32_t TImagoIO::LoadFromStreamTiff(TStream& stream) {
    if (!StreamHeaders) {
        const bool queued = Queued(*this);
        LoadStreamMember(ioTIFF, stream);
        return queued ? -1 : params_->ImageCount;
    }
    if (QueueOrSerialise([this, &stream] { LoadFromStreamTiff(stream); }))
        return -1;
    uint8_t header[12] = {};
    if (stream.Read(header, 12) != 12 || std::memcmp(header, "TIFF\0", 5) != 0) {
        Fail(QStringLiteral("The stream does not start with a TIFF header"));
        return 0;
    }
    const uint32_t length = uint32_t(header[8]) | uint32_t(header[9]) << 8 |
                            uint32_t(header[10]) << 16 | uint32_t(header[11]) << 24;
    const int64_t start = stream.Position();
    const std::optional<TIOFormatEntry> entry = FindFileFormatEntry(ioTIFF);
    if (!entry) {
        Fail(QStringLiteral("Unknown image format"));
        return 0;
    }
    LoadStreamFrontEnd(stream, *entry, false, QString());
    stream.SetPosition(start + int64_t(length));
    return params_->ImageCount;
}

} // namespace orbipix
