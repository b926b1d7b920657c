/*
 * Applies a lossless transform to a JPEG file on disk and brings its metadata in line with the
 * result. LosslessJpegTransformFile reads the source whole, passes it through JpegTransformMemory,
 * lets RewriteExif patch the bytes and writes them to the target. The target is not opened until
 * the transform has succeeded. The helpers report failure as false with a text, which reaches the
 * caller through the optional result.
 */
#include "imaging/codecs/jpeg/jpeglosslessfile.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QFileInfo>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/jpeg/jpegexifpatch.h"
#include "imaging/exif/dexif.h"

namespace orbipix {

namespace {

bool ReadWhole(const QString& path, QByteArray& bytes, QString& error) {
    try {
        const std::unique_ptr<TTntFileStream> in = TTntFileStream::CreateRetryRead(path);
        const int64_t size = in->Size();
        // Accepts 1 to 2,147,483,647 bytes; an empty file is refused here.
        if (size <= 0 || size > (int64_t{1} << 31) - 1) {
            error = QStringLiteral("Not a JPEG file of a size that can be transformed");
            return false;
        }
        bytes.resize(qsizetype(size));
        // A short read counts as failure, as the rest of the buffer would not hold file data.
        if (in->Read(bytes.data(), size) != size) {
            error = QStringLiteral("Cannot read file ") + path;
            return false;
        }
        return true;
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString& error) {
    try {
        const std::unique_ptr<TTntFileStream> out = TTntFileStream::CreateRetryWrite(path);
        // Only a complete write reaches Commit; a short one is discarded.
        if (out->Write(bytes.constData(), bytes.size()) != bytes.size()) {
            out->Discard();
            error = QStringLiteral("Cannot create file ") + path;
            return false;
        }
        out->Commit();
        return true;
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
}

bool TurnsOrFlips(TJpegTransform t) {
    return t != TJpegTransform::None && t != TJpegTransform::Crop;
}

// Brings the EXIF block of the transformed file in line with its pixels. Each rewrite is of a
// value that is stored already; one that cannot be made leaves that value as it was.
void RewriteExif(const TLosslessFileRequest& request, TJpegTransformOutput& out) {
    const bool crop = request.Transform == TJpegTransform::Crop;
    {
        // The stream edits a copy of the data, which replaces out.Data only when a rewrite reports
        // a change.
        TMemoryStream stream(std::vector<uint8_t>(out.Data.begin(), out.Data.end()));
        TimgData reader;
        bool changed = false;
        if (reader.ReadJpegSections(stream) && reader.HasExifSegment()) {
            // Reading the sections has moved the position, so the rewrite starts again from the
            // beginning.
            stream.SetPosition(0);
            // The pixels now stand as they are to be shown.
            if (!crop)
                changed = reader.SetOrientationInStream(stream, 1);
            else if (request.DpiX > 0 && request.DpiY > 0)
                changed = reader.SetResolutionInStream(stream, request.DpiX, request.DpiY,
                                                       out.Width, out.Height);
        } else if (crop && request.DpiX > 0 && request.DpiY > 0) {
            // Without an EXIF segment, a crop's resolution goes into the JFIF density. Those
            // fields hold 16 bits, so 70000 is stored as 65535.
            SetJfifDensityInJpeg(out.Data, uint16_t(std::min(request.DpiX, 0xFFFF)),
                                 uint16_t(std::min(request.DpiY, 0xFFFF)));
        }
        if (changed)
            out.Data = QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                                  qsizetype(stream.Size()));
    }
    // This edits out.Data directly and so must follow the assignment above, which would overwrite
    // it.
    if (TurnsOrFlips(request.Transform)) {
        TransformExifThumbnailInJpeg(out.Data, [&](const QByteArray& thumb, QByteArray& turned) {
            TJpegTransformOutput t;
            QString ignored;
            // The thumbnail gets the same transform with its own edges trimmed; if that fails, the
            // callback returns false and supplies no replacement.
            if (!JpegTransformMemory(thumb, request.Transform, {}, TJpegEdge::Trim, t, ignored))
                return false;
            turned = t.Data;
            return true;
        });
    }
    // Uses the size after trimming or cropping, which can be smaller than the source's.
    SetExifImageSizeInJpeg(out.Data, uint32_t(out.Width), uint32_t(out.Height));
}

} // namespace

// Result may be null. Error is written on failure, Width and Height on success, and the other
// fields are left alone.
bool LosslessJpegTransformFile(const TLosslessFileRequest& request, TLosslessFileResult* result) {
    QString reason;
    auto fail = [&](const QString& text) {
        if (result)
            result->Error = text;
        return false;
    };
    if (!QFileInfo(request.Source).isFile())
        return fail(QStringLiteral("Cannot open file ") + request.Source);
    QByteArray source;
    if (!ReadWhole(request.Source, source, reason))
        return fail(reason);
    TJpegTransformOutput out;
    if (!JpegTransformMemory(source, request.Transform, request.Crop, TJpegEdge::Trim, out, reason))
        return fail(reason);
    // Drops this reference to the source bytes before the EXIF work makes further copies. With
    // None, out.Data shares them and keeps them alive.
    source.clear();

    RewriteExif(request, out);
    if (!WriteWhole(request.Target, out.Data, reason)) {
        // A failed write is tried once more after a pause, and the reason reported is that of the
        // second attempt.
        TTntFileStream::RetrySleep(2000);
        if (!WriteWhole(request.Target, out.Data, reason))
            return fail(reason);
    }
    if (result) {
        result->Width = out.Width;
        result->Height = out.Height;
    }
    return true;
}

// Turn counts clockwise quarter turns of the picture as shown, so the orientation's transform
// comes first. Orientation 6 with turn 1 is Rotate90 twice, giving Rotate180. A turn outside 1 to
// 3 gives None, whatever the orientation.
TJpegTransform TransformForShownTurn(int32_t orientation, int32_t turn) {
    static constexpr TJpegTransform kTurns[] = {TJpegTransform::Rotate90, TJpegTransform::Rotate180,
                                                TJpegTransform::Rotate270};
    if (turn < 1 || turn > 3)
        return TJpegTransform::None;
    return ComposeJpegTransforms(ExifOrientationTransform(orientation), kTurns[turn - 1]);
}

} // namespace orbipix
