// Writing a new resolution (DPI) into an image file: JPEG files in place (the EXIF resolution,
// else the JFIF density), other single-picture files read and written again with the new value.
// The write runs on the viewer's file-write worker; the file's time moves on a little.
#include <atomic>
#include <memory>

#include <QFile>
#include <QFileInfo>

#include "common/filesave.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"
#include "imaging/codecs/jpeg/jpegexifpatch.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/dexif.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

// File types from the PDF on (PDF, DCX, camera RAW, WebP and later) keep their resolution.
constexpr int32_t kLastTypeWithDpi = 17;

enum class TDpiResult { Written, Unchanged, Refused, Failed };

TDpiResult WriteJpegDpi(const QString& file, int32_t dpiX, int32_t dpiY) {
    TimgData exif;
    if (exif.ProcessFile(file) && exif.HasExifSegment() &&
        exif.SetResolutionInFile(file, dpiX, dpiY, -1, -1))
        return TDpiResult::Written;
    // No EXIF resolution to rewrite: the JFIF header's density, when the file has one.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return TDpiResult::Failed;
    QByteArray bytes = f.readAll();
    f.close();
    if (!SetJfifDensityInJpeg(bytes, uint16_t(dpiX), uint16_t(dpiY)))
        return exif.HasExifSegment() ? TDpiResult::Failed : TDpiResult::Unchanged;
    return SaveFileWhole(file, bytes) ? TDpiResult::Written : TDpiResult::Failed;
}

TDpiResult WriteOtherDpi(const QString& file, int32_t dpiX, int32_t dpiY) {
    TIEBitmap picture;
    auto io = TImagoIO::CreateForBitmap(&picture);
    // The stored pixels as they are, orientation and all, so that the file is written back as
    // it was with only the resolution changed.
    io->LoadFromFileAuto(file);
    TIOParamsVals& p = io->IOParams();
    if (io->AbortFlag() || picture.Width() <= 0)
        return TDpiResult::Failed;
    if ((p.FileType == ioGIF && p.GIF_ImageCount > 1) ||
        (p.FileType == ioTIFF && p.TIFF_ImageCount > 1) || p.FileType == ioICO ||
        p.FileType == ioCUR)
        return TDpiResult::Refused;
    p.SetDpiX(dpiX);
    p.SetDpiY(dpiY);
    try {
        io->SaveToFile(file);
    } catch (...) {
        return TDpiResult::Failed;
    }
    return io->AbortFlag() ? TDpiResult::Failed : TDpiResult::Written;
}

} // namespace

void TFImageViewer::WriteFileDpi(const QString& file, int32_t dpiX, int32_t dpiY) {
    if (imago_->GetIO()->IOParams().FileType > kLastTypeWithDpi || !IsExistingFile(file) ||
        dpiX < 10 || dpiY < 10)
        return;
    auto result = std::make_shared<TDpiResult>(TDpiResult::Unchanged);
    FileWrites().Post(
        QStringLiteral(" Processing ") + FileNameForDisplay(ExtractNameW(file)) +
            QStringLiteral(" ..."),
        [file, dpiX, dpiY, result](std::atomic<int32_t>&) {
            // The time moves on a little, so that whatever compares times sees the change.
            const TDateTime nudged = GetFileModifiedTime(file) + 3e-5;
            *result = FindFileFormat(file) == ioJPEG ? WriteJpegDpi(file, dpiX, dpiY)
                                                     : WriteOtherDpi(file, dpiX, dpiY);
            if (*result == TDpiResult::Written)
                SetFileModifiedTime(file, nudged);
        },
        [this, file, result] {
            if (*result == TDpiResult::Written) {
                NoteFileRewritten(file);
                return;
            }
            if (form_.IsFullScreen || *result == TDpiResult::Unchanged)
                return;
            const QString text =
                *result == TDpiResult::Refused
                    ? QStringLiteral("Cannot set new DPI for this file: %1").arg(file)
                    : QStringLiteral("Failed to save file: %1. It may be read-only or used by "
                                     "another program.")
                          .arg(file);
            form_.ShowMessageBox(text, mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
        });
}

} // namespace orbipix
