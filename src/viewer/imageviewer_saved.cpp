// What the frame does once a file was written from the shown picture.
#include <QFileInfo>

#include "common/widefiles.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {

void TFImageViewer::NoteFileSaved(const QString& target) {
    try {
        const QString full = QFileInfo(target).absoluteFilePath();
        // A pre-loaded or pre-scaled picture of the file is the old one.
        if (QFileInfo(CachedFile()).absoluteFilePath() == full)
            ClearNextImageCache();
        ClearResampleCache(false);
        if (FCurrentFile.isEmpty())
            FCurrentFile = full;
        if (QFileInfo(FCurrentFile).absoluteFilePath() == full) {
            const QFileInfo info(full);
            FCurrentImageInfo.FileName = full;
            FCurrentImageInfo.FileSize = info.size();
            FCurrentImageInfo.FileTime = info.lastModified();
            FCurrentImageInfo.DiskFileTime = FCurrentImageInfo.FileTime;
            FCurrentImageInfo.DateText =
                FCurrentImageInfo.FileTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        // A new file beside the listed ones is listed too.
        if (!FCurrentFolder.isEmpty() &&
            QFileInfo(ExtractDirW(full)).absoluteFilePath() ==
                QFileInfo(FCurrentFolder).absoluteFilePath() &&
            FFileList.IndexOf(full) < 0)
            RefreshFolderList();
        UpdateStatusInfo();
    } catch (...) {
    }
}

} // namespace orbipix
