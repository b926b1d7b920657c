// TImagoIO: the load and save members of JPEG, HEIF and AVIF, and the preparation of the EXIF
// fields and the metadata markers that a JPEG save does first.
#include <cstring>

#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix {

using imagoio::kStreamHeaderSize;

void TImagoIO::LoadFromFileJpeg(const QString& fileName) {
    LoadFileMember(ioJPEG, fileName);
}

void TImagoIO::LoadFromStreamJpeg(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { LoadFromStreamJpeg(stream); }))
        return;
    const int64_t start = stream.Position();
    uint8_t header[kStreamHeaderSize] = {};
    int64_t got = 0;
    try {
        got = stream.Read(header, kStreamHeaderSize);
    } catch (const std::exception&) {
        got = 0;
    }
    const bool hasHeader = got == kStreamHeaderSize && std::memcmp(header, "JFIF\0", 5) == 0;
    if (!hasHeader)
        stream.SetPosition(start);
    LoadStreamFrontEnd(stream, imagoio::EntryOf(ioJPEG), false, QString());
    if (hasHeader) {
        stream.SetPosition(start + kStreamHeaderSize +
                           int64_t(imagoio::StreamHeaderLength(header)));
    }
}

void TImagoIO::SaveToFileJpeg(const QString& fileName) {
    PrepareExifForSave();
    if (QueueOrSerialise([this, fileName] { SaveToFileJpeg(fileName); }, TJobKind::Save))
        return;
    PrepareJpegMarkers();
    SaveFrontEnd(imagoio::EntryOf(ioJPEG), nullptr, fileName, sf24Or1, false);
}

void TImagoIO::SaveToStreamJpeg(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { SaveToStreamJpeg(stream); }, TJobKind::Save))
        return;
    PrepareJpegMarkers();
    SaveStreamWithHeader(stream, ioJPEG, "JFIF", sf24Or1);
}

void TImagoIO::LoadFromFileHeic(const QString& fileName) {
    LoadFileMember(ioHEIF, fileName);
}
void TImagoIO::LoadFromStreamHeic(TStream& stream) {
    LoadStreamMember(ioHEIF, stream);
}
void TImagoIO::LoadFromFileAvif(const QString& fileName) {
    LoadFileMember(ioAVIF, fileName);
}
void TImagoIO::LoadFromStreamAvif(TStream& stream) {
    LoadStreamMember(ioAVIF, stream);
}

void TImagoIO::PrepareExifForSave() {
    try {
        TIOParamsVals& p = *params_;
        if (p.EXIF_HasEXIFData) {
            const QByteArray& v = p.EXIF_ExifVersion;
            bool numeric = v.size() == 4;
            for (char ch : v)
                numeric = numeric && ch >= '0' && ch <= '9';
            if (!numeric || v.toInt() < 10)
                p.EXIF_ExifVersion = "0210";
        }
        if (p.EXIF_Orientation < 1 || p.EXIF_Orientation > 8)
            p.SetExifOrientation(1);
        if (!(p.EXIF_XResolution > 0)) {
            p.EXIF_XResolution = p.DpiX > 0 ? p.DpiX : 72;
            p.SetDpiXFloat(p.EXIF_XResolution);
        }
        if (!(p.EXIF_YResolution > 0)) {
            p.EXIF_YResolution = p.DpiY > 0 ? p.DpiY : 72;
            p.SetDpiYFloat(p.EXIF_YResolution);
        }
        if (p.EXIF_ResolutionUnit <= 0)
            p.EXIF_ResolutionUnit = 2;
        // On the IO thread the image written is the queued save's own copy: the caller's may
        // change or go meanwhile.
        if (const TIEBitmap* image = WorkTarget()) {
            if (image->Width() > 0)
                p.EXIF_ExifImageWidth = image->Width();
            if (image->Height() > 0)
                p.EXIF_ExifImageHeight = image->Height();
        }
    } catch (const std::exception&) {
        // A save goes on with the fields as they are.
    }
}

void TImagoIO::PrepareJpegMarkers() {
    TIOParamsVals& p = *params_;
    TIEMarkerList& markers = p.JPEG_MarkerList;
    if (p.IPTC_Info.UserChanged || (p.IPTC_Info.Count() > 0 && markers.Count() == 0)) {
        const QByteArray block = p.IPTC_Info.SaveToBuffer(true);
        const int at = markers.IndexOf(kJpegAPP13);
        if (!block.isEmpty() && p.IPTC_Info.Count() > 0) {
            // Items too long for one segment are left out whole, and with them the file's
            // earlier block, which they were meant to replace.
            const bool stored =
                at >= 0 ? markers.SetMarker(at, kJpegAPP13, block.constData(), int(block.size()))
                        : markers.AddMarker(kJpegAPP13, block.constData(), int(block.size()));
            if (!stored && at >= 0)
                markers.DeleteMarker(at);
        } else if (at >= 0) {
            markers.DeleteMarker(at);
        }
    }
    if (!p.EXIF_HasEXIFData)
        return;
    // The EXIF block is built from the fields. One segment holds at most 65,533 bytes: the
    // maker note goes first, then the thumbnail; a block still too long is left out.
    QByteArray block = IESaveExifToAPP1(p);
    if (block.size() > kJpegMaxMarkerPayload && p.EXIF_MakerNote.IFDStream().Size() > 0) {
        p.EXIF_MakerNote.IFDStream().Clear();
        p.EXIF_MakerNote.LoadEntries();
        block = IESaveExifToAPP1(p);
    }
    if (block.size() > kJpegMaxMarkerPayload)
        block = IESaveExifToAPP1(p, false);
    int at = -1;
    for (int i = 0; i < markers.Count() && at < 0; ++i)
        if (markers.GetMarkerType(i) == kJpegAPP1 && markers.GetMarkerLength(i) >= 6 &&
            std::memcmp(markers.GetMarkerData(i), "Exif\0", 5) == 0)
            at = i;
    if (block.isEmpty() || block.size() > kJpegMaxMarkerPayload) {
        if (at >= 0)
            markers.DeleteMarker(at);
        return;
    }
    if (at >= 0)
        markers.SetMarker(at, kJpegAPP1, block.constData(), int(block.size()));
    else
        markers.AddMarker(kJpegAPP1, block.constData(), int(block.size()));
}

} // namespace orbipix
