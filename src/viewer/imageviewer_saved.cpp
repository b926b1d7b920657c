// What the frame does once a file was written from the shown picture, or the shown file was
// rewritten in place.
#include <QFileInfo>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

bool TFImageViewer::HasUnsavedChanges() const {
    return !form_.IsLockedMode && imago_ && !imago_->IsEmpty() && imago_->GetProc() &&
           imago_->GetProc()->UndoCount() > 0;
}

bool TFImageViewer::ConfirmLeaveImage() {
    if (IsArchiveMode() || !HasUnsavedChanges())
        return true;
    const TProgramSettings* s = Settings();
    if (s && !s->RemindChanges())
        return true;
    // A key repeated while the question is up must not ask again or step past it.
    if (askingToSave_)
        return false;
    askingToSave_ = true;
    int answer = 0;
    try {
        answer = form_.ShowMessageBox(
            QStringLiteral("Do you want to save the changes you have made to this image?"),
            mtConfirmation, QString(), DialogOwnerWindow(), MsgButtons({mbYes, mbNo, mbCancel}));
    } catch (...) {
        // No question could be shown: answer stays 0, neither Yes nor No, so the picture and its
        // edits stay.
    }
    askingToSave_ = false;
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    // Save As takes a copy of the picture to its writer, so the picture may be left once the
    // write is queued; a Save As given up leaves the edits only on screen, so stay with them.
    const uint64_t before = FileWrites().PostedCount();
    emit CommandRequested(TViewerCommand::SaveAs);
    return FileWrites().PostedCount() != before;
}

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
        // The file is written already; the caches and the list catch up with the next step or
        // refresh.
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
        // The caches were cleared first, so no stale picture is shown; the next step reloads the
        // file.
    }
}

bool TFImageViewer::IsFileWritePending() const {
    return fileWrites_->Busy();
}

} // namespace orbipix
