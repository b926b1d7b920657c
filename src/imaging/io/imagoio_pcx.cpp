// TImagoIO: the load and save members of PCX (with its stream header), DCX and TGA.
#include <cstring>

#include "imaging/codecs/pcx/pcxfilt.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix {

using imagoio::EntryOf;
using imagoio::kStreamHeaderSize;

void TImagoIO::LoadFromFilePcx(const QString& fileName) {
    LoadFileMember(ioPCX, fileName);
}

void TImagoIO::LoadFromStreamPcx(TStream& stream) {
    if (!StreamHeaders) {
        LoadStreamMember(ioPCX, stream);
        return;
    }
    if (QueueOrSerialise([this, &stream] { LoadFromStreamPcx(stream); }))
        return;
    const int64_t start = stream.Position();
    uint8_t header[kStreamHeaderSize] = {};
    int64_t got = 0;
    try {
        got = stream.Read(header, kStreamHeaderSize);
    } catch (const std::exception&) {
        got = 0;
    }
    if (got < 4 || std::memcmp(header, "PCX", 3) != 0) {
        Fail(QStringLiteral("The stream does not start with a PCX header"));
        return;
    }
    const bool sized = got == kStreamHeaderSize && std::memcmp(header, "PCX2\0", 5) == 0;
    // The older header is four bytes and says no length: the data runs to the stream's end.
    if (!sized)
        stream.SetPosition(start + 4);
    const int64_t length =
        sized ? int64_t(imagoio::StreamHeaderLength(header)) : stream.Size() - stream.Position();
    TIOFormatEntry entry = EntryOf(ioPCX);
    // The palette of a 256-colour picture is at the end of its data, not of the stream.
    entry.ReadProc = [length](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly,
                              TIOProgressRecord& r) {
        ReadPcxStream(s, b, p, paramsOnly, r, length);
    };
    entry.RowReadProc = {};
    LoadStreamFrontEnd(stream, entry, false, QString());
    if (sized)
        stream.SetPosition(start + kStreamHeaderSize + length);
}

void TImagoIO::SaveToFilePcx(const QString& fileName) {
    SaveFileMember(ioPCX, fileName, sf24Or1);
}

void TImagoIO::SaveToStreamPcx(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { SaveToStreamPcx(stream); }, TJobKind::Save))
        return;
    SaveStreamWithHeader(stream, ioPCX, "PCX2", sf24Or1, true);
}

void TImagoIO::LoadFromFileDcx(const QString& fileName) {
    LoadFileMember(ioDCX, fileName);
}

void TImagoIO::LoadFromStreamDcx(TStream& stream) {
    LoadStreamMember(ioDCX, stream);
}

void TImagoIO::SaveToFileDcx(const QString& fileName) {
    // The writer inserts into the file it is given, which the save makes anew: one page.
    SaveFileMember(ioDCX, fileName, sfAnyFormat);
}

void TImagoIO::LoadFromFileTga(const QString& fileName) {
    LoadFileMember(ioTGA, fileName);
}

void TImagoIO::LoadFromStreamTga(TStream& stream) {
    LoadStreamMember(ioTGA, stream);
}

void TImagoIO::SaveToFileTga(const QString& fileName) {
    SaveFileMember(ioTGA, fileName, sf24Or1);
}

void TImagoIO::SaveToStreamTga(TStream& stream) {
    SaveStreamMember(ioTGA, stream, sf24Or1);
}

} // namespace orbipix
