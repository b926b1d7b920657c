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
#include "ui/controls/backgroundjob.h"
#include "ui/controls/myprogressdialog.h"
#include "ui/fileoperation/uifileoperation.h"
#include "viewer/archive/memberpath.h"
#include "viewer/fileops/fileopwindows.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"

namespace orbipix {

std::function<void(const std::function<bool()>&)> TFImageViewer::FileOperationTestHook;

namespace {

const QChar kQuote(u'"');

// A copy or move of one file on the operation's worker: the shell's questions are asked on the
// window's thread (declined once the job is told to stop), and the copied bytes move the bar.
TShellResult CopyOrMoveOnWorker(TBackgroundJob& job, QWidget* owner, bool move, const QString& file,
                                const QString& folder) {
    if (TFImageViewer::FileOperationTestHook)
        TFImageViewer::FileOperationTestHook([&job] { return job.Cancelled(); });
    if (job.Cancelled())
        return {false, true};
    const TShellWorkerScope scope([&job] { return job.Cancelled(); },
                                  [&job](int64_t copied, int64_t total) {
                                      if (total > 0)
                                          job.ReportProgress(int32_t(copied * 99 / total));
                                  });
    return move ? ShellMove(owner, file, folder, FOF_SILENT)
                : ShellCopy(owner, file, folder, FOF_SILENT);
}

} // namespace

bool TFImageViewer::IsFileOperationPending() const {
    return fileOpPending_;
}

bool TFImageViewer::RunFileOperation(const QString& caption, const QString& label,
                                     std::function<void(TBackgroundJob&)> work,
                                     std::function<void(bool)> ended) {
    if (!fileOpJob_) {
        fileOpProgress_ = std::make_unique<TMyProgressDialog>();
        fileOpJob_ = std::make_unique<TBackgroundJob>();
    }
    if (fileOpPending_)
        return false;
    fileOpProgress_->Caption = caption;
    fileOpProgress_->LabelCaption = label;
    // The frame takes no input meanwhile, as while the shell's own progress shows; the window
    // goes on painting and answering, and the progress window's Cancel stops the work.
    form_.ShowHourglass();
    setEnabled(false);
    fileOpPending_ = true;
    RunWithProgress(*fileOpProgress_, *fileOpJob_, FileOperationOwnerWindow(), true,
                    std::move(work), [this, ended = std::move(ended)](bool cancelled) {
                        fileOpPending_ = false;
                        setEnabled(true);
                        form_.RestoreDefaultCursor();
                        try {
                            if (ended)
                                ended(cancelled);
                        } catch (...) {
                            // An ending that fails leaves the files as the operation left them; the
                            // window is given back below.
                        }
                        RestorePointerAfterFileOperation();
                    });
    if (!fileOpJob_->Running()) {
        fileOpPending_ = false;
        setEnabled(true);
        form_.RestoreDefaultCursor();
        return false;
    }
    return true;
}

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
        // The window could not be shown: no folder is chosen, so nothing is copied or moved.
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    return FCopyMoveWindow->ResultFolder();
}

void TFImageViewer::CopyCurrentToFolder() {
    if (IsMemberPath(FCurrentFile))
        return CopyMemberToFolder();
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile) ||
        IsFileOperationPending())
        return;
    const QString file = FCurrentFile;
    try {
        const QString folder = ChooseCopyMoveFolder(0, ExtractNameW(file));
        if (folder.isEmpty() || !IsExistingFolder(folder))
            return RestorePointerAfterFileOperation();
        const QString destination = AddTrailingBackslash(folder);
        auto result = std::make_shared<TShellResult>();
        QWidget* owner = FileOperationOwnerWindow();
        const bool started = RunFileOperation(
            QStringLiteral("Copying"), destination,
            [result, owner, file, destination](TBackgroundJob& job) {
                *result = CopyOrMoveOnWorker(job, owner, false, file, destination);
            },
            [this, result, file, folder](bool) {
                // Declined or cancelled is the user's own choice; anything else is told.
                if (!result->Done && !result->Aborted)
                    form_.ShowMessageBox(QStringLiteral("Failed to copy the file ") + kQuote +
                                             ExtractNameW(file) + kQuote + QLatin1Char('.'),
                                         mtError, QString(), DialogOwnerWindow(),
                                         MsgButtons({mbOK}));
                // A copy into the listed folder ("name - Copy") joins the list.
                if (result->Done && SameFolderPath(folder, FCurrentFolder))
                    RefreshFolderList();
            });
        if (started)
            return;
    } catch (...) {
        // Nothing was started: the pointer is restored below and the file stays where it was.
    }
    RestorePointerAfterFileOperation();
}

void TFImageViewer::CopyMemberToFolder() {
    QString archivePath, storedPath;
    if (!SplitMemberPath(FCurrentFile, archivePath, storedPath) || IsFileOperationPending())
        return;
    const QString member = FCurrentFile;
    // The member's own name, without the archive's folders: the archive decides it, so a name
    // that would leave the chosen folder or name no file is refused.
    const QString name =
        storedPath.mid(std::max(storedPath.lastIndexOf(u'/'), storedPath.lastIndexOf(u'\\')) + 1);
    const QString failure =
        QStringLiteral("Failed to copy the file ") + kQuote + name + kQuote + QLatin1Char('.');
    const auto failed = [this, failure] {
        form_.ShowMessageBox(failure, mtError, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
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
                                     kQuote + name + kQuote +
                                     QStringLiteral(".\n\nWould you like to overwrite the "
                                                    "existing file?"),
                                 mtConfirmation, QString(), DialogOwnerWindow(),
                                 MsgButtons({mbYes, mbNo})) != mrYes)
            return RestorePointerAfterFileOperation();
        auto copied = std::make_shared<bool>(false);
        const bool started = RunFileOperation(
            QStringLiteral("Copying"), AddTrailingBackslash(folder),
            [copied, member, target](TBackgroundJob& job) {
                if (FileOperationTestHook)
                    FileOperationTestHook([&job] { return job.Cancelled(); });
                if (job.Cancelled())
                    return;
                QByteArray bytes;
                // The copy takes the place of the old file only once it is whole.
                *copied = ReadMemberPathBytes(member, bytes) && !job.Cancelled() &&
                          SaveFileWhole(target, bytes);
            },
            [copied, failed](bool cancelled) {
                if (!*copied && !cancelled)
                    failed();
            });
        if (started)
            return;
    } catch (...) {
        // Nothing was started: the pointer is restored below and the member stays where it was.
    }
    RestorePointerAfterFileOperation();
}

void TFImageViewer::MoveCurrentToFolder() {
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile) ||
        IsFileOperationPending())
        return;
    const QString file = FCurrentFile;
    try {
        const QString folder = ChooseCopyMoveFolder(1, ExtractNameW(file));
        if (folder.isEmpty() || !IsExistingFolder(folder))
            return RestorePointerAfterFileOperation();
        if (SameFolderPath(folder, ExtractDirW(file)))
            return RestorePointerAfterFileOperation();
        // The full-resolution reload must not read the file while it moves.
        CompletePendingRender(false, false, false);
        const QString destination = AddTrailingBackslash(folder);
        auto result = std::make_shared<TShellResult>();
        QWidget* owner = FileOperationOwnerWindow();
        const bool started = RunFileOperation(
            QStringLiteral("Moving"), destination,
            [result, owner, file, destination](TBackgroundJob& job) {
                *result = CopyOrMoveOnWorker(job, owner, true, file, destination);
            },
            [this, result, file](bool) {
                if (!result->Done && !result->Aborted)
                    form_.ShowMessageBox(QStringLiteral("Failed to move the file ") + kQuote +
                                             ExtractNameW(file) + kQuote + QLatin1Char('.'),
                                         mtError, QString(), DialogOwnerWindow(),
                                         MsgButtons({mbOK}));
                if (result->Done && !IsExistingFile(file)) {
                    if (QFileInfo(CachedFile()).absoluteFilePath() ==
                        QFileInfo(file).absoluteFilePath())
                        ClearNextImageCache();
                    ClearResampleCache(false);
                    // The image that took the old place is shown.
                    RefreshFolderList();
                }
            });
        if (started)
            return;
    } catch (...) {
        // Nothing was started: the pointer is restored below and the file stays where it was.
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
        // The window could not be shown: no new name is given, so nothing is renamed.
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
        // The rename itself was told or done above; a list that could not refresh catches up at the
        // next step.
    }
    FocusImageView();
}

} // namespace orbipix
