// The lossless turn and flip commands: the JPEG file on disk is rewritten without re-encoding,
// its EXIF orientation taken into account, and shown again.
#include <memory>

#include <QFileInfo>

#include "common/exceptions.h"
#include "common/programsettings.h"
#include "common/systemhelpers.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"
#include "imaging/codecs/jpeg/jpegexifpatch.h"
#include "imaging/codecs/jpeg/jpeglosslessfile.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

namespace {

// The EXIF block lies in the first segments, each at most 64 KiB.
constexpr int64_t kHeaderBytes = 256 * 1024;

uint16_t StoredOrientation(const QString& fileName) {
    try {
        const std::unique_ptr<TTntFileStream> in = TTntFileStream::CreateRetryRead(fileName);
        QByteArray head(qsizetype(std::min<int64_t>(in->Size(), kHeaderBytes)), '\0');
        head.resize(qsizetype(std::max<int64_t>(in->Read(head.data(), head.size()), 0)));
        return ExifOrientationOfJpeg(head);
    } catch (const Exception&) {
        return 0;
    }
}

TJpegTransform CommandTransform(const QString& letter) {
    if (letter == QLatin1String("L"))
        return TJpegTransform::Rotate270;
    if (letter == QLatin1String("H"))
        return TJpegTransform::FlipHorizontal;
    if (letter == QLatin1String("V"))
        return TJpegTransform::FlipVertical;
    return TJpegTransform::Rotate90;
}

} // namespace

bool TFImageViewer::LosslessTransformFile(const QString& fileName, const QString& letter) {
    if (!IsExistingFile(fileName) || FindFileFormat(fileName) != ioJPEG)
        return false;
    form_.ShowHourglass();
    ShowProcessingPanel(true);
    bool ok = false;
    try {
        // A full-resolution reload of the shown file finishes before the file changes.
        CompletePendingRender(false, false, false);
        // The file's time moves on a little, so that whatever compares times sees the change.
        const TDateTime nudged = GetFileModifiedTime(fileName) + 3e-5;
        // The command turns the picture as it is shown: after the stored orientation. The result
        // is stored upright (orientation 1).
        const TProgramSettings* s = Settings();
        const TJpegTransform shown = (!s || s->AutoOrientation())
                                         ? ExifOrientationTransform(StoredOrientation(fileName))
                                         : TJpegTransform::None;
        TLosslessFileRequest request;
        request.Source = request.Target = fileName;
        request.Transform = ComposeJpegTransforms(shown, CommandTransform(letter));
        ok = LosslessJpegTransformFile(request);
        if (ok) {
            SetFileModifiedTime(fileName, nudged);
        } else {
            const QString q = QStringLiteral("\"");
            form_.ShowMessageBox(
                QStringLiteral("Failed to update ") + q + QFileInfo(fileName).fileName() +
                    QStringLiteral(".") + q +
                    QStringLiteral("\n\nIt may be a Read-Only image that cannot be modified.\n\n"
                                   "To remove Read-Only attribute:\n"
                                   "   1:Right click on the image\n"
                                   "   2:Select \"File Properties\" from the popup menu\n"
                                   "   3:Uncheck \"Read Only\" box and click OK button"),
                mtInformation, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok && fileName == FCurrentFile) {
        // Nothing decoded from the old bytes may be shown again.
        ClearNextImageCache();
        ClearResampleCache(true);
        LoadAndShowFile(fileName, 0, QDateTime(), GetNextFileName());
    }
    ShowProcessingPanel(false);
    form_.RestoreDefaultCursor();
    return ok;
}

} // namespace orbipix
