#include "viewer/rawload.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/processing/ierotate.h"
#include "viewer/archive/memberpath.h"

namespace orbipix {

namespace {

// Camera files are tens of megabytes; the codec refuses more than this too.
constexpr int64_t kMaxRawFileBytes = int64_t{1} << 31;

// Read into a buffer left uninitialised: zeroing tens of megabytes first costs as much as
// reading them.
bool ReadWholeFile(const QString& path, std::unique_ptr<uint8_t[]>& bytes, int64_t& size,
                   const std::atomic<bool>& abort) {
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty())
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              int64_t(st.st_size) <= kMaxRawFileBytes;
    size = ok ? int64_t(st.st_size) : 0;
    if (ok) {
        bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
        ok = bytes != nullptr;
    }
    size_t done = 0;
    while (ok && done < size_t(size) && !abort) {
        const ssize_t got = ::read(fd, bytes.get() + done, size_t(size) - done);
        if (got <= 0)
            ok = false;
        else
            done += size_t(got);
    }
    ::close(fd);
    return ok && !abort;
}

bool SwapsSides(int32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

void Upright(int32_t& w, int32_t& h, int32_t orientation) {
    if (SwapsSides(orientation))
        std::swap(w, h);
}

// What replaces the first picture: the whole preview, or a development.
enum class TFinal { Preview, Half, Full };

TFinal FinalOf(const TRawRequest& request, const TRawFacts& facts) {
    if (request.ViewSize == 2)
        return TFinal::Full;
    if (request.ViewSize == 1)
        return TFinal::Half;
    // A preview much smaller than the sensor (a thumbnail) is no picture to look at.
    const int32_t previewSide = std::max(facts.PreviewWidth, facts.PreviewHeight);
    const int32_t sensorSide = std::max(facts.Width, facts.Height);
    return previewSide > 0 && previewSide * 4 >= sensorSide ? TFinal::Preview : TFinal::Half;
}

// A camera file the RAW codec cannot read (cut short, or a stub of its metadata) may still carry
// the small picture of its EXIF block: that is shown, marked as all that could be read.
bool DecodeExifThumbnail(const uint8_t* data, int64_t size, TIEBitmap& bitmap,
                         TIOParamsVals& params) {
    try {
        TIEMemStream stream(data, size);
        const int64_t at = IEFindExifTIFF(stream);
        if (at < 0)
            return false;
        stream.SetPosition(at);
        TIOParamsVals exif;
        if (!IEReadExifFromTIFF(stream, exif, true) || !exif.EXIF_Bitmap ||
            exif.EXIF_Bitmap->Width() <= 1 || exif.EXIF_Bitmap->Height() <= 1)
            return false;
        bitmap.Assign(exif.EXIF_Bitmap.get());
        params.FileType = ioRAW;
        params.Width = bitmap.Width();
        params.Height = bitmap.Height();
        params.JPEG_OriginalWidth = bitmap.Width();
        params.JPEG_OriginalHeight = bitmap.Height();
        params.JPEG_Scale = 1;
        params.SetExifOrientation(1);
        params.ReadIncomplete = true;
        return true;
    } catch (...) {
        // A damaged EXIF thumbnail is no thumbnail: the caller decodes the RAW itself.
        return false;
    }
}

} // namespace

bool DecodeCameraFileThumbnail(const QString& path, TIEBitmap& bitmap, TIOParamsVals& params) {
    std::unique_ptr<uint8_t[]> fileBytes;
    QByteArray memberBytes;
    const std::atomic<bool> never{false};
    int64_t size = 0;
    const uint8_t* data = nullptr;
    if (IsMemberPath(path)) {
        if (!ReadMemberPathBytes(path, memberBytes) || memberBytes.isEmpty())
            return false;
        data = reinterpret_cast<const uint8_t*>(memberBytes.constData());
        size = memberBytes.size();
    } else {
        if (!ReadWholeFile(path, fileBytes, size, never))
            return false;
        data = fileBytes.get();
    }
    return DecodeExifThumbnail(data, size, bitmap, params);
}

TRawRequest RawRequestFromSettings(const TProgramSettings* s, TRawStage stage) {
    TRawRequest r;
    r.Stage = stage;
    if (s == nullptr)
        return r;
    r.ViewSize = std::clamp(s->CanonRawViewSize(), 0, 2);
    r.Develop.CameraWhite = s->RawCameraWhite();
    r.Develop.AutoWhite = s->RawAutoWhite();
    r.Develop.Brightness = s->RawBrightness() > 0 ? s->RawBrightness() / 1000.0 : 1.0;
    r.Develop.Quick = s->RawQuick();
    return r;
}

bool DecodeRawStage(const QString& path, const TRawRequest& request, TIEBitmap& bitmap,
                    TIOParamsVals& params, const std::atomic<bool>& abort) {
    const auto fail = [&bitmap] {
        bitmap.RemoveAlphaChannel();
        bitmap.Allocate(1, 1, ie24RGB);
        return false;
    };
    // An archive member is read into memory as it is stored. A file's headers and preview are
    // read by the library itself, as far as they lie; the file is read whole only when they
    // are not enough (a development, a CRW heap, a file the library refuses).
    std::unique_ptr<uint8_t[]> fileBytes;
    QByteArray memberBytes;
    const uint8_t* data = nullptr;
    int64_t size = 0;
    const bool member = IsMemberPath(path);
    const auto readWhole = [&] {
        if (data != nullptr)
            return true;
        if (member) {
            if (!ReadMemberPathBytes(path, memberBytes) || memberBytes.isEmpty() || abort)
                return false;
            data = reinterpret_cast<const uint8_t*>(memberBytes.constData());
            size = memberBytes.size();
            return true;
        }
        if (!ReadWholeFile(path, fileBytes, size, abort))
            return false;
        data = fileBytes.get();
        return true;
    };
    if (member && !readWhole())
        return fail();
    TRawFacts facts;
    QString error;
    if (member || !ReadRawFactsFile(path, facts, error)) {
        if (abort || !readWhole())
            return fail();
        if (!ReadRawFacts(data, size, facts, error) || abort)
            return !abort && DecodeExifThumbnail(data, size, bitmap, params) ? true : fail();
    }
    if (abort)
        return fail();
    const TFinal final = FinalOf(request, facts);
    int32_t finalWidth = final == TFinal::Preview ? facts.PreviewWidth
                         : final == TFinal::Half  ? facts.HalfWidth
                                                  : facts.Width;
    int32_t finalHeight = final == TFinal::Preview ? facts.PreviewHeight
                          : final == TFinal::Half  ? facts.HalfHeight
                                                   : facts.Height;
    // The development comes out upright; the preview is turned like the sensor data.
    if (final == TFinal::Preview)
        Upright(finalWidth, finalHeight, facts.Orientation);
    const bool hasPreview = facts.PreviewWidth > 0;
    bool ok = false;
    // Whether the picture decoded is the final one itself (not a stand-in of the same size).
    bool isFinal = false;
    if (hasPreview && (request.Stage == TRawStage::First || final == TFinal::Preview)) {
        int32_t scale = 1;
        if (request.Stage == TRawStage::First) {
            TReducedScaleInput in = request.Target;
            in.FullWidth = facts.PreviewWidth;
            in.FullHeight = facts.PreviewHeight;
            Upright(in.FullWidth, in.FullHeight, facts.Orientation);
            scale = ChooseReducedJpegScale(in);
        }
        ok = !member && DecodeRawPreviewScaledFile(path, scale, bitmap, params, error);
        if (!ok && !abort && readWhole())
            ok = DecodeRawPreviewScaled(data, size, scale, bitmap, params, error);
        isFinal = final == TFinal::Preview && scale == 1;
        if (ok && facts.Orientation >= 2 && facts.Orientation <= 8)
            IEApplyExifOrientation(bitmap, facts.Orientation);
    }
    if (!ok && !abort && readWhole()) {
        TRawDevelop develop = request.Develop;
        develop.HalfSize = final != TFinal::Full;
        ok = DecodeRawBuffer(data, size, develop, bitmap, params, error);
        isFinal = true;
        if (ok && final == TFinal::Preview) {
            // No readable preview after all: the half-size development is the picture.
            finalWidth = bitmap.Width();
            finalHeight = bitmap.Height();
        }
    }
    if (!ok || abort)
        return fail();
    params.FileType = ioRAW;
    params.Width = bitmap.Width();
    params.Height = bitmap.Height();
    params.SetExifOrientation(1);
    params.JPEG_OriginalWidth = finalWidth;
    params.JPEG_OriginalHeight = finalHeight;
    params.JPEG_Scale = isFinal ? 1 : 3;
    return true;
}

} // namespace orbipix
