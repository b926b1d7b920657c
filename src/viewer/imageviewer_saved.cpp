// What the frame does once a file was written from the shown picture, or the shown file was
// rewritten in place.
#include <QFileInfo>

#include "common/widefiles.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/filewrites.h"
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
        const QFileInfo info(full);
        if (QFileInfo(FCurrentFile).absoluteFilePath() == full) {
            FCurrentImageInfo.FileName = full;
            FCurrentImageInfo.FileSize = info.size();
            FCurrentImageInfo.FileTime = info.lastModified();
            FCurrentImageInfo.DiskFileTime = FCurrentImageInfo.FileTime;
            FCurrentImageInfo.DateText =
                FCurrentImageInfo.FileTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        // A listed file keeps the facts it has now: showing it again must not bring back the
        // old size and time.
        FFileList.SetFacts(FFileList.IndexOf(full), info.size(), info.lastModified());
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

void TFImageViewer::NoteFileRewritten(const QString& fileName) {
    try {
        const QFileInfo info(fileName);
        FFileList.SetFacts(FFileList.IndexOf(fileName), info.size(), info.lastModified());
        // Nothing decoded from the old bytes may be shown again.
        ClearNextImageCache();
        ClearResampleCache(true);
        if (!FCurrentFile.isEmpty() &&
            QFileInfo(FCurrentFile).absoluteFilePath() == info.absoluteFilePath())
            LoadAndShowFile(FCurrentFile, 0, QDateTime(), GetNextFileName());
    } catch (...) {
    }
}

bool TFImageViewer::IsFileWritePending() const {
    return fileWrites_->Busy();
}

} // namespace orbipix
