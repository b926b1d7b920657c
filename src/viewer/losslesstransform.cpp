// The lossless turn and flip commands: the JPEG file on disk is rewritten without re-encoding,
// its EXIF orientation taken into account, on the worker of the frame's file writes, and shown
// again.
#include <atomic>
#include <memory>

#include <QFileInfo>

#include "common/exceptions.h"
#include "common/programsettings.h"
#include "common/systemhelpers.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"
#include "imaging/codecs/jpeg/jpegexifpatch.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/jpeglosslessfile.h"
#include "viewer/filewrites.h"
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
        // An unreadable file has no stored orientation; the transform that follows reports its own
        // failure.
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
    const TProgramSettings* s = Settings();
    const bool autoOrientation = !s || s->AutoOrientation();
    const TJpegTransform command = CommandTransform(letter);
    ShowProcessingPanel(true);
    // The worker reads the file as it is when its turn comes: a turn asked for while another
    // one runs turns the file that one wrote. A full-resolution reload of the shown file meanwhile
    // reads the old file or the new one whole (the new one takes the name at once), and either
    // is shown as it is stored.
    auto ok = std::make_shared<bool>(false);
    FileWrites().Post(
        QStringLiteral(" Processing ") + FileNameForDisplay(ExtractNameW(fileName)) +
            QStringLiteral(" ..."),
        [fileName, autoOrientation, command, ok](std::atomic<int32_t>&) {
            // The file's time moves on a little, so that whatever compares times sees the change.
            const TDateTime nudged = GetFileModifiedTime(fileName) + 3e-5;
            // The command turns the picture as it is shown: after the stored orientation. The
            // result is stored upright (orientation 1).
            const TJpegTransform shown = autoOrientation
                                             ? ExifOrientationTransform(StoredOrientation(fileName))
                                             : TJpegTransform::None;
            TLosslessFileRequest request;
            request.Source = request.Target = fileName;
            request.Transform = ComposeJpegTransforms(shown, command);
            *ok = LosslessJpegTransformFile(request);
            if (*ok)
                SetFileModifiedTime(fileName, nudged);
        },
        [this, fileName, ok] {
            if (!FileWrites().Busy())
                ShowProcessingPanel(false);
            if (*ok) {
                NoteFileRewritten(fileName);
                return;
            }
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
        });
    return true;
}

} // namespace orbipix
