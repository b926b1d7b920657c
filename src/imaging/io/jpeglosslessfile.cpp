/*
 * Reads a JPEG file whole into memory, transforms it there, patches the EXIF values of the result
 * and writes it out. Because the source is read and closed before the target is opened, both may
 * be the same path, and in-place rotation relies on that. Rotation first reads the stored
 * orientation, joins it with the wanted turn into one transform and then takes the general route.
 * The mapping of crop rectangles is plain arithmetic without file access, meant to run before a
 * crop request is filled in. Calls share no state.
 */
#include "imaging/io/jpeglosslessfile.h"

#include <algorithm>
#include <cmath>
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
        // Accepts 1 to 2147483647 bytes, so an empty file is refused here, before any parsing.
        if (size <= 0 || size > (int64_t{1} << 31) - 1) {
            error = QStringLiteral("Not a JPEG file of a size that can be transformed");
            return false;
        }
        bytes.resize(qsizetype(size));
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
        if (out->Write(bytes.constData(), bytes.size()) != bytes.size()) {
            // A short write must not reach Commit, which is the step that puts the new content in
            // place of the old file.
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
    // A crop keeps the picture upright as it was, so the thumbnail needs turning for the other
    // transforms alone.
    return t != TJpegTransform::None && t != TJpegTransform::Crop;
}

// Brings the EXIF block of the transformed file in line with its pixels. Each rewrite is of a
// value that is stored already; one that cannot be made leaves that value as it was.
void RewriteExif(const TLosslessFileRequest& request, TJpegTransformOutput& out) {
    const bool crop = request.Transform == TJpegTransform::Crop;
    {
        // The patches in this block work on a copy of the data. It has to be copied back before
        // the thumbnail and size are rewritten below, or it would overwrite their changes.
        TMemoryStream stream(std::vector<uint8_t>(out.Data.begin(), out.Data.end()));
        TimgData reader;
        bool changed = false;
        if (reader.ReadJpegSections(stream) && reader.HasExifSegment()) {
            // Parsing the sections moved the stream, and the patch has to start from the beginning
            // of the file again.
            stream.SetPosition(0);
            // The pixels now stand as they are to be shown.
            if (!crop)
                changed = reader.SetOrientationInStream(stream, 1);
            else if (request.DpiX > 0 && request.DpiY > 0)
                changed = reader.SetResolutionInStream(stream, request.DpiX, request.DpiY,
                                                       out.Width, out.Height);
        } else if (crop && request.DpiX > 0 && request.DpiY > 0) {
            // Without an EXIF block the resolution goes into the JFIF header, whose fields have 16
            // bits. The limit turns 70000 into 65535, where a bare cast would give 4464.
            SetJfifDensityInJpeg(out.Data, uint16_t(std::min(request.DpiX, 0xFFFF)),
                                 uint16_t(std::min(request.DpiY, 0xFFFF)));
        }
        if (changed)
            out.Data = QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                                  qsizetype(stream.Size()));
    }
    if (TurnsOrFlips(request.Transform)) {
        TransformExifThumbnailInJpeg(out.Data, [&](const QByteArray& thumb, QByteArray& turned) {
            TJpegTransformOutput t;
            QString ignored;
            // Returning false gives up on the thumbnail alone. The main picture is already
            // transformed and is still written.
            if (!JpegTransformMemory(thumb, request.Transform, {}, TJpegEdge::Trim, t, ignored))
                return false;
            turned = t.Data;
            return true;
        });
    }
    // Needed after a crop as well as a turn: a quarter turn exchanges width and height, a crop
    // reduces them.
    SetExifImageSizeInJpeg(out.Data, uint32_t(out.Width), uint32_t(out.Height));
}

} // namespace

bool LosslessJpegTransformFile(const TLosslessFileRequest& request, TLosslessFileResult* result) {
    QString reason;
    // Stores the reason when the caller wants one and returns false, so that each failing step can
    // leave in one statement.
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
    // Frees the source bytes before RewriteExif makes a further copy of the result, which keeps
    // the memory peak lower for large files.
    source.clear();

    RewriteExif(request, out);
    if (!WriteWhole(request.Target, out.Data, reason)) {
        // Blocks the calling thread for two seconds. The second try overwrites reason, so the
        // caller gets the error of the last attempt.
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

TJpegTransform TransformForShownTurn(int32_t orientation, int32_t turn) {
    static constexpr TJpegTransform kTurns[] = {TJpegTransform::Rotate90, TJpegTransform::Rotate180,
                                                TJpegTransform::Rotate270};
    if (turn < 1 || turn > 3)
        return TJpegTransform::None;
    // The order matters: first the transform that shows the picture upright, then the turn.
    // Orientation 6 is shown by a quarter turn clockwise, so one more turn (index 0 in the table)
    // makes a half turn of the stored pixels.
    return ComposeJpegTransforms(ExifOrientationTransform(orientation), kTurns[turn - 1]);
}

bool RotateJpegForOrientation(const QString& path, int32_t turn) {
    QByteArray head;
    QString ignored;
    if (!ReadWhole(path, head, ignored))
        return false;
    TLosslessFileRequest request;
    // The file is read again by the transform; the first reading serves the orientation alone. No
    // result is passed, so the caller learns of a failure but not of its reason.
    request.Source = request.Target = path;
    request.Transform = TransformForShownTurn(ExifOrientationOfJpeg(head), turn);
    return LosslessJpegTransformFile(request);
}

QRect MapCropRectToStoredOrientation(const QRect& rect, int32_t width, int32_t height,
                                     int32_t orientation) {
    // All four edges are inclusive, which is where the -1 in the mirrored cases comes from: in a
    // width of 100, columns 10 to 29 mirror to 70 to 89, again 20 columns.
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const int w = width, h = height;
    int ml = l, mt = t, mr = r, mb = b, boundX = w, boundY = h;
    switch (orientation) {
    case 2:
        ml = w - 1 - r, mr = w - 1 - l;
        break;
    case 3:
        ml = w - 1 - r, mt = h - 1 - b, mr = w - 1 - l, mb = h - 1 - t;
        break;
    case 4:
        mt = h - 1 - b, mb = h - 1 - t;
        break;
    case 5:
        ml = h - 1 - b, mt = w - 1 - r, mr = h - 1 - t, mb = w - 1 - l;
        break;
    case 6:
        // For a shown picture of 100 x 200 the rectangle 10..29 by 40..79 becomes columns 40..79
        // and rows 70..89 of the stored one.
        ml = t, mt = w - 1 - r, mr = b, mb = w - 1 - l;
        break;
    case 7:
        ml = t, mt = l, mr = b, mb = r;
        break;
    case 8:
        ml = h - 1 - b, mt = l, mr = h - 1 - t, mb = r;
        break;
    default:
        break;
    }
    // These orientations lie on their side, so the stored picture has the sides exchanged: shown
    // as 100 x 200, it is stored 200 wide and 100 high.
    if (orientation >= 5 && orientation <= 8)
        boundX = h, boundY = w;
    // Onto the block grid: the nearest block edge when the rectangle still fits there, else the
    // edge before it with the far side cut at the picture's edge. Halves round to even.
    const auto align = [](int low, int high, int bound, int& outLow, int& outHigh) {
        const int size = high - low + 1;
        // With a bound of 100, 82..99 moves to 80..97. 90..99 would round up to 96..105, past the
        // edge, and becomes 80..89 instead. As halves go to the even block, a low edge of 8 gives
        // 0 and one of 24 gives 32.
        const int rounded = 16 * int(std::nearbyint(low / 16.0));
        if (rounded + size - 1 <= bound - 1) {
            outLow = rounded;
            outHigh = rounded + size - 1;
        } else {
            outLow = 16 * (low / 16);
            outHigh = std::min(bound - 1, outLow + size - 1);
        }
    };
    int al = 0, ar = 0, at = 0, ab = 0;
    align(ml, mr, boundX, al, ar);
    align(mt, mb, boundY, at, ab);
    // Built from two corner points, because a QRect made of numbers would take the last two as
    // width and height.
    return QRect(QPoint(al, at), QPoint(ar, ab));
}

} // namespace orbipix
