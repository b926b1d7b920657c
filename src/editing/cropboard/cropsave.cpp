/*
 * Works out the name and type offered for a cropped picture and writes the crop to the chosen
 * file. SaveCropToFile is the entry and takes one of two paths. A JPEG target with the lossless
 * flag set is cut straight from the source file, with the selection first mapped back to the
 * file's stored pixels. Otherwise the selected pixels are copied into a picture of their own,
 * given the viewer's parameters and saved in the target's format. Failures come back as false,
 * with a text where one is known.
 */
#include "editing/cropboard/cropsave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "common/programsettings.h"
#include "common/systemhelpers.h"
#include "common/widefiles.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/jpeglosslessfile.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

// Only the last suffix is replaced: folder "/pics", file "trip.2.png", addCr and ".jpg" give
// "/pics/trip.2_cr.jpg". An empty folder adds no slash, so the result is then a bare file name.
QString OfferedCropFile(const QString& folder, const QString& currentFile, bool addCr,
                        const QString& extension) {
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (currentFile.isEmpty())
        return dir + QStringLiteral("CropImage") + extension;
    const QString name = QFileInfo(currentFile).completeBaseName();
    return dir + name + (addCr ? QStringLiteral("_cr") : QString()) + extension;
}

// Returns the remembered extension in its own spelling if it can be used, else ".jpg". PDF passes
// without asking supported; with no such callback, it is the sole remembered type that can pass.
QString OfferedCropExtension(const QString& remembered, bool lossless, int32_t width,
                             int32_t height,
                             const std::function<bool(const QString& upperExt)>& supported) {
    if (lossless)
        return QStringLiteral(".jpg");
    const QString upper = remembered.toUpper();
    // The size test comes before the acceptance below, so a supported format that cannot hold
    // width by height still falls back to JPEG.
    if (const auto format = FindSaveFormatByExt(upper); format && !format->Fits(width, height))
        return QStringLiteral(".jpg");
    if (upper == QLatin1String(".PDF") || (supported && supported(upper)))
        return remembered;
    return QStringLiteral(".jpg");
}

// Maps an inclusive rectangle on the turned copy to the unturned picture; copyWidth and copyHeight
// are the copy's sizes, after turning. A 100x60 picture turned clockwise is a 60x100 copy: columns
// 10 to 29 and rows 20 to 49 there become columns 20 to 49 and rows 30 to 49 here, so 20x30
// becomes 30x20.
QRect UnrotatedCropRect(const QRect& rect, int rotation, int copyWidth, int copyHeight) {
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const int W = copyWidth, H = copyHeight;
    // Adding 4 before the second remainder brings negative turns into 0 to 3: -1 becomes 3.
    switch (((rotation % 4) + 4) % 4) {
    case 1: // the copy was turned clockwise: its x runs down the picture's right-to-left rows
        return QRect(QPoint(t, W - 1 - r), QPoint(b, W - 1 - l));
    case 2:
        return QRect(QPoint(W - 1 - r, H - 1 - b), QPoint(W - 1 - l, H - 1 - t));
    case 3:
        return QRect(QPoint(H - 1 - b, l), QPoint(H - 1 - t, r));
    default:
        return rect;
    }
}

namespace {

// The pixels come from rq.CurrentFile, not from the board's bitmap, so the selection goes through
// two mappings: the board's quarter turns are undone, then the EXIF orientation. Only after the
// crop is the board's turn applied to the result.
bool LosslessCrop(const TCropSaveRequest& rq, QString* error) {
    TImagoView& board = *rq.Board;
    const QRect selection(QPoint(board.GetSelectionLeft(), board.GetSelectionTop()),
                          QPoint(board.GetSelectionRight(), board.GetSelectionBottom()));
    const int W = board.IEBitmap()->Width(), H = board.IEBitmap()->Height();
    const int rotation = ((rq.Rotation % 4) + 4) % 4;
    // The paper size belongs to the board's turned view; an odd number of quarter turns swaps its
    // sides to match the unturned picture.
    double paperW = rq.PaperWidthInch, paperH = rq.PaperHeightInch;
    if (rotation == 1 || rotation == 3)
        std::swap(paperW, paperH);
    const QRect shown = UnrotatedCropRect(selection, rotation, W, H);
    const bool autoOrient = !rq.Settings || rq.Settings->AutoOrientation();
    // W and H measure the turned copy, so odd turns swap them back to the picture's own size.
    const int shownW = (rotation % 2) ? H : W, shownH = (rotation % 2) ? W : H;
    int orientation = 1;
    if (autoOrient && rq.Viewer && rq.Viewer->GetIO())
        orientation = rq.Viewer->GetIO()->IOParams().EXIF_Orientation;
    // A value outside the EXIF range 1 to 8 counts as upright.
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    const QRect stored = MapCropRectToStoredOrientation(shown, shownW, shownH, orientation);
    // A crop to be turned is made and turned in a scratch file beside the target, which takes
    // the target's place only when whole: a failure in either step leaves the old file.
    const bool turn = rotation != 0 && autoOrient;
    std::unique_ptr<QTemporaryFile> scratch;
    if (turn) {
        scratch = std::make_unique<QTemporaryFile>(QFileInfo(rq.Target).absolutePath() +
                                                   QStringLiteral("/.crop-XXXXXX.jpg"));
        // Opening creates the file and fixes its unique name; it is closed again because the later
        // steps work on it by name. Until auto-remove is switched off, each early return deletes
        // it.
        if (!scratch->open()) {
            if (error)
                *error = QStringLiteral("Cannot create file ") + rq.Target;
            return false;
        }
        scratch->close();
    }
    TLosslessFileRequest request;
    request.Source = rq.CurrentFile;
    request.Target = turn ? scratch->fileName() : rq.Target;
    request.Transform = TJpegTransform::Crop;
    request.Crop = TJpegCrop{stored.left(), stored.top(), stored.width(), stored.height()};
    // Orientations 5 to 8 exchange the axes, so the stored width then lies along the paper's
    // height. A stored width of 1200 pixels over 4 inches gives 300 DPI.
    const double inches = orientation <= 4 ? paperW : paperH;
    if (paperW > 0 && paperH > 0 && inches > 0) {
        const int dpi = int(std::nearbyint(stored.width() / inches));
        request.DpiX = request.DpiY = dpi;
    }
    // Read before anything is written, as the target may be the source file itself.
    const TDateTime sourceTime = GetFileModifiedTime(rq.CurrentFile);
    TLosslessFileResult result;
    if (!LosslessJpegTransformFile(request, &result)) {
        if (error)
            *error = result.Error;
        return false;
    }
    if (turn) {
        if (!RotateJpegForOrientation(scratch->fileName(), rotation)) {
            if (error)
                *error = QStringLiteral("The cropped file could not be turned.");
            return false;
        }
        // The new file gets the old one's permissions, or those of a newly made file.
        const mode_t mask = umask(0);
        // The mask can only be read by setting one, so the old value is put back at once.
        umask(mask);
        struct stat old {};
        const mode_t mode = ::stat(QFile::encodeName(rq.Target).constData(), &old) == 0
                                ? (old.st_mode & 07777)
                                : (0666 & ~mask);
        // Permissions are set before the rename, so the target does not appear under its name with
        // the scratch file's owner-only ones. Both files share a folder, which lets the rename
        // replace the target in one step.
        if (::chmod(QFile::encodeName(scratch->fileName()).constData(), mode) != 0 ||
            std::rename(QFile::encodeName(scratch->fileName()).constData(),
                        QFile::encodeName(rq.Target).constData()) != 0) {
            if (error)
                *error = QStringLiteral("Cannot create file ") + rq.Target;
            return false;
        }
        // The scratch name no longer exists after the rename, so there is nothing left to delete.
        scratch->setAutoRemove(false);
    }
    if (rq.KeepTime)
        SetFileModifiedTime(rq.Target, sourceTime);
    return true;
}

// A JPEG from a JPEG keeps its quality and chroma sampling when the user wants the original's;
// otherwise the settings give them.
void SetJpegOptions(TIOParamsVals& params, const TCropSaveRequest& rq) {
    // Without settings, quality 90, subsampling 2 and Huffman on are used, and the original's
    // quality is not asked for.
    const TProgramSettings* s = rq.Settings;
    const bool fromJpeg = !rq.CurrentFile.isEmpty() && QFileInfo::exists(rq.CurrentFile) &&
                          FindFileFormat(rq.CurrentFile) == ioJPEG;
    ApplyJpegSaveChoices(params, s ? s->JPEGQuality() : 90, s ? s->JPEGSubsampling() : 2,
                         s ? s->JPEGHuffman() : true, s && s->UseOriginalJPEGQuality() && fromJpeg,
                         rq.CurrentFile);
}

} // namespace

// Returns false without an error text when there is no board, selection or target, or when the
// copied selection is empty. The lossless path returns before the settings are updated at the end.
bool SaveCropToFile(const TCropSaveRequest& rq, QString* error) {
    if (!rq.Board || !rq.Board->Selected() || rq.Target.isEmpty())
        return false;
    const std::optional<TIOFormatEntry> format = FindSaveFormatByExt(ExtractExtW(rq.Target));
    const bool asJpeg = format && format->FileType == ioJPEG;
    if (rq.Lossless && asJpeg)
        return LosslessCrop(rq, error);
    try {
        TDateTime keptTime = 0;
        bool keep = false;
        if (rq.KeepTime && !rq.CurrentFile.isEmpty() && QFileInfo::exists(rq.CurrentFile)) {
            keptTime = GetFileModifiedTime(rq.CurrentFile);
            keep = true;
        }
        TImagoView picture;
        picture.SetLegacyBitmap(false);
        TIEBitmap& bitmap = *picture.IEBitmap();
        rq.Board->CopySelectionToBitmap(bitmap);
        if (bitmap.IsEmpty())
            return false;
        // The crop must not gain an alpha channel that the viewer's picture lacks.
        if (rq.Viewer && !rq.Viewer->HasAlphaChannel())
            bitmap.RemoveAlphaChannel();
        TIOParamsVals& params = picture.GetIO()->IOParams();
        if (rq.Viewer && rq.Viewer->GetIO())
            params.Assign(rq.Viewer->GetIO()->IOParams());
        // A missing resolution counts as 96 DPI, others are held to 10 to 3000. The PDF page is in
        // points, 72 to the inch: 960 pixels at 96 DPI make 720.
        int d = params.DpiX < 1 ? 96 : std::clamp(params.DpiX, 10, 3000);
        params.PDF_PaperWidth = int(std::nearbyint(double(bitmap.Width()) / d * 72));
        params.PDF_PaperHeight = int(std::nearbyint(double(bitmap.Height()) / d * 72));
        if (rq.PaperWidthInch > 0 && rq.PaperHeightInch > 0) {
            // A paper size overrides the resolution: 2480 pixels over 8.27 inches give 300 DPI. A
            // few pixels on wide paper can round to 0, and then the viewer's value stays.
            d = int(std::nearbyint(bitmap.Width() / rq.PaperWidthInch));
            if (d > 0)
                params.SetDpi(d);
        }
        if (asJpeg)
            SetJpegOptions(params, rq);
        const QFileInfo before(rq.Target);
        // Measured before the save replaces the file; -1 stands for no earlier file and fails the
        // size test further down.
        const int64_t sizeBefore = before.exists() ? before.size() : -1;
        if (format && format->FileType == ioTIFF && bitmap.HasAlphaChannel())
            bitmap.RemoveAlphaChannel();
        bool written = false;
        QString why;
        if (asJpeg && rq.SaveJpegWithMetadata && !rq.CurrentFile.isEmpty() &&
            QFileInfo::exists(rq.CurrentFile) && FindFileFormat(rq.CurrentFile) == ioJPEG) {
            written = rq.SaveJpegWithMetadata(picture, rq.CurrentFile, rq.Target, &why);
        } else {
            // The parameters copied from the viewer may still carry the source's orientation,
            // which would make readers turn the already upright pixels again.
            if (asJpeg && (!rq.Settings || rq.Settings->AutoOrientation()))
                params.SetExifOrientation(1);
            TImagoIO& io = *picture.GetIO();
            // The flag doubles as the failure signal after the save, so an old one must be cleared
            // first.
            io.SetAbortFlag(false);
            io.SaveToFile(rq.Target);
            written = !io.AbortFlag();
            if (!written)
                why = io.ErrorText();
        }
        if (!written) {
            if (error)
                *error = why;
            return false;
        }
        if (keep && QFileInfo::exists(rq.Target)) {
            // A file written over with the same size and time would look unchanged.
            if (sizeBefore > 0 && QFileInfo(rq.Target).size() == sizeBefore)
                keptTime += 0.00003;
            SetFileModifiedTime(rq.Target, keptTime);
        }
        // The options of the WebP page, whichever format has it, are kept for the next save.
        if (format && (format->DialogPages & ppWEBP) && rq.Settings) {
            rq.Settings->SetWEBPLossles(params.WEBP_Lossless);
            rq.Settings->SetWEBPQuality(std::clamp(params.WEBP_Quality, 0, 100));
            rq.Settings->SetWEBPSharpYuv(params.WEBP_SharpYUV);
        }
        if (rq.Settings) {
            const QString ext = ExtractExtW(rq.Target);
            const QString upper = ext.toUpper();
            const bool known = upper == QLatin1String(".PDF") ||
                               (rq.IsSupportedExtension && rq.IsSupportedExtension(upper));
            // The extension is remembered as typed if it passes the same test as in
            // OfferedCropExtension, else as ".jpg".
            rq.Settings->SetNewImageSaveFormat((known ? ext : QStringLiteral(".jpg")).toUtf8());
        }
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace orbipix
