// Copy, move and rename of the shown file: the destination and the new name come from the
// windows of viewer/fileops, the work is the shell layer's, and the list, the position and the
// caches follow the file.
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryFile>

#include "common/filesave.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/view/imagoview.h"
#include "platform/shell/shelloperations.h"
#include "ui/fileoperation/uifileoperation.h"
#include "viewer/archive/memberpath.h"
#include "viewer/fileops/fileopwindows.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"

namespace orbipix {

QWidget* TFImageViewer::FileOperationOwnerWindow() const {
    // The full-screen window owns the operation even while it is not shown yet.
    if (form_.IsFullScreen && window() && window() != form_.HostWindow())
        return window();
    return form_.HostWindow();
}

void TFImageViewer::RestorePointerAfterFileOperation() {
    form_.RestoreDefaultCursor();
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    if (ViewCursor() != crNone && !(mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
        SetPointerMode(TPointerMode::Scroll);
        SetViewCursor(FitZoom() + 0.00001 >= imago_->Zoom() ? crMyManifier : crMyOpenHand);
    }
    FocusImageView();
}

QString TFImageViewer::ChooseCopyMoveFolder(int mode, const QString& fileName) {
    if (!FCopyMoveWindow) {
        FCopyMoveWindow = new TCopyMoveFolder(
            form_.HostWindow(), Settings(),
            [this](const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
                return form_.ShowMessageBox(text, type, QString(), FCopyMoveWindow, buttons);
            });
    }
    FCopyMoveWindow->Prepare(fileName, mode, FCurrentFolder);
    form_.IsModalDialogOpen = true;
    form_.SuspendTopMost();
    try {
        FCopyMoveWindow->setParent(DialogOwnerWindow(), FCopyMoveWindow->windowFlags());
        FCopyMoveWindow->exec();
    } catch (...) {
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    return FCopyMoveWindow->ResultFolder();
}

void TFImageViewer::CopyCurrentToFolder() {
    if (IsMemberPath(FCurrentFile))
        return CopyMemberToFolder();
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile))
        return;
    const QString file = FCurrentFile;
    try {
        const QString folder = ChooseCopyMoveFolder(0, ExtractNameW(file));
        if (folder.isEmpty() || !IsExistingFolder(folder))
            return RestorePointerAfterFileOperation();
        form_.ShowHourglass();
        setEnabled(false);
        ShellCopyOrMove(FileOperationOwnerWindow(), false, file, AddTrailingBackslash(folder));
        setEnabled(true);
        // A copy into the listed folder ("name - Copy") joins the list.
        if (SameFolderPath(folder, FCurrentFolder))
            RefreshFolderList();
    } catch (...) {
        setEnabled(true);
    }
    RestorePointerAfterFileOperation();
}

void TFImageViewer::CopyMemberToFolder() {
    QString archivePath, storedPath;
    if (!SplitMemberPath(FCurrentFile, archivePath, storedPath))
        return;
    const QString member = FCurrentFile;
    // The member's own name, without the archive's folders: the archive decides it, so a name
    // that would leave the chosen folder or name no file is refused.
    const QString name =
        storedPath.mid(std::max(storedPath.lastIndexOf(u'/'), storedPath.lastIndexOf(u'\\')) + 1);
    const QChar quote(u'"');
    const auto failed = [&] {
        form_.ShowMessageBox(QStringLiteral("Failed to copy the file ") + quote + name + quote +
                                 QLatin1Char('.'),
                             mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
    };
    try {
        const QString folder = ChooseCopyMoveFolder(0, name);
        if (folder.isEmpty() || !IsExistingFolder(folder))
            return RestorePointerAfterFileOperation();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QChar(0))) {
            failed();
            return RestorePointerAfterFileOperation();
        }
        const QString target = AddTrailingBackslash(folder) + name;
        if (QFileInfo::exists(target) &&
            form_.ShowMessageBox(QStringLiteral("This folder already contains a file named ") +
                                     quote + name + quote +
                                     QStringLiteral(".\n\nWould you like to overwrite the "
                                                    "existing file?"),
                                 mtConfirmation, QString(), DialogOwnerWindow(),
                                 MsgButtons({mbYes, mbNo})) != mrYes)
            return RestorePointerAfterFileOperation();
        form_.ShowHourglass();
        QByteArray bytes;
        // The copy takes the place of the old file only once it is whole.
        if (!ReadMemberPathBytes(member, bytes) || !SaveFileWhole(target, bytes)) {
            form_.RestoreDefaultCursor();
            failed();
        }
    } catch (...) {
    }
    RestorePointerAfterFileOperation();
}

void TFImageViewer::MoveCurrentToFolder() {
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile))
        return;
    const QString file = FCurrentFile;
    try {
        const QString folder = ChooseCopyMoveFolder(1, ExtractNameW(file));
        if (folder.isEmpty() || !IsExistingFolder(folder))
            return RestorePointerAfterFileOperation();
        if (SameFolderPath(folder, ExtractDirW(file)))
            return RestorePointerAfterFileOperation();
        form_.ShowHourglass();
        // The full-resolution reload must not read the file while it moves.
        CompletePendingRender(false, false, false);
        setEnabled(false);
        const bool moved =
            ShellCopyOrMove(FileOperationOwnerWindow(), true, file, AddTrailingBackslash(folder));
        setEnabled(true);
        if (moved && !IsExistingFile(file)) {
            if (QFileInfo(CachedFile()).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
                ClearNextImageCache();
            ClearResampleCache(false);
            // The image that took the old place is shown.
            RefreshFolderList();
        }
    } catch (...) {
        setEnabled(true);
    }
    RestorePointerAfterFileOperation();
}

void TFImageViewer::RenameCurrentFile() {
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile) ||
        !IsExistingFolder(FCurrentFolder))
        return;
    const QString file = FCurrentFile;
    const QString oldName = ExtractNameW(file);
    auto* window = new TFilesRename(
        DialogOwnerWindow(), Settings(),
        [this](const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
            return form_.ShowMessageBox(text, type, QString(), QApplication::activeModalWidget(),
                                        buttons);
        },
        [this](const QString& ext) { return IsSupportedExtension(ext); });
    window->OldName = oldName;
    window->NewName = oldName;
    {
        // Below the top of the picture it renames; near the monitor's top in full screen.
        TRenamePlacement place;
        QWidget* host = form_.HostWindow();
        if (const QScreen* screen = host && host->screen() ? host->screen() : this->screen())
            place.Monitor = screen->geometry();
        const bool fullScreenShown =
            form_.IsFullScreen && QWidget::window() && QWidget::window()->isVisible();
        if (form_.IsFullScreen)
            place.Kind = fullScreenShown ? TRenamePlacement::NearMonitorTop
                                         : TRenamePlacement::CentreOnMonitor;
        else if (Imago() && Imago()->isVisible())
            place.Kind = TRenamePlacement::BelowView;
        if (Imago())
            place.View = QRect(Imago()->mapToGlobal(QPoint(0, 0)), Imago()->size());
        window->Placement = place;
    }
    form_.IsModalDialogOpen = true;
    form_.SuspendTopMost();
    try {
        window->exec();
    } catch (...) {
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    const QString newName = window->NewName;
    delete window;
    if (newName == oldName)
        return FocusImageView();
    try {
        CompletePendingRender(false, false, false);
        const QString target = AddTrailingBackslash(ExtractDirW(file)) + newName;
        // A name with a folder separator would move the file elsewhere: it is no name.
        bool renamed = !newName.contains(QLatin1Char('/'));
        if (renamed) {
            if (newName.compare(oldName, Qt::CaseInsensitive) == 0 && IsExistingFile(target) &&
                QFileInfo(target).canonicalFilePath() == QFileInfo(file).canonicalFilePath()) {
                // A change of letter case on a file system that ignores case: through a name of
                // its own, so that the file never seems to meet itself.
                QTemporaryFile step(AddTrailingBackslash(ExtractDirW(file)) +
                                    QStringLiteral(".rename-XXXXXX"));
                renamed = step.open();
                const QString stepName = step.fileName();
                step.close();
                renamed = renamed && ::rename(EncodeFileName(file).constData(),
                                              EncodeFileName(stepName).constData()) == 0;
                step.setAutoRemove(false);
                if (renamed && !ShellRename(FileOperationOwnerWindow(), stepName, target).Done) {
                    ::rename(EncodeFileName(stepName).constData(),
                             EncodeFileName(file).constData());
                    renamed = false;
                }
            } else {
                renamed = ShellRename(FileOperationOwnerWindow(), file, target).Done;
            }
        }
        if (!renamed) {
            form_.ShowMessageBox(
                QStringLiteral("Failed to rename the file/folder.\r\n\r\nIt may be a read only "
                               "object (Right click on it and select \"File Properties\" to see "
                               "if it is read only) \r\nor use a duplicate name."),
                mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
            return FocusImageView();
        }
        if (QFileInfo(CachedFile()).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
            ClearNextImageCache();
        ClearResampleCache(false);
        FCurrentFile = target;
        FCurrentImageInfo.FileName = target;
        UpdateCaption();
        RefreshFolderList();
    } catch (...) {
    }
    FocusImageView();
}

} // namespace orbipix
