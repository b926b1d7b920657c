// The viewer's keyboard map and the small commands only keys and menus reach: external
// programs, the containing folder, delete, copy to the clipboard and turning the picture.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>

#include "common/cp1252.h"
#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "platform/shell/externalprograms.h"
#include "ui/fileoperation/uifileoperation.h"
#include "viewer/archive/memberpath.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewer/viewercommand.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerzoom.h"

namespace orbipix {
namespace {

// The keys as a US keyboard has them: a shifted symbol is its unshifted key (Shift+1 gives
// "!"), and "=" is the plus key.
int BaseKey(int key, Qt::KeyboardModifiers raw) {
    if (raw & Qt::KeypadModifier)
        return key;
    switch (key) {
    case Qt::Key_Exclam:
        return Qt::Key_1;
    case Qt::Key_At:
        return Qt::Key_2;
    case Qt::Key_NumberSign:
        return Qt::Key_3;
    case Qt::Key_Dollar:
        return Qt::Key_4;
    case Qt::Key_Percent:
        return Qt::Key_5;
    case Qt::Key_AsciiCircum:
        return Qt::Key_6;
    case Qt::Key_Ampersand:
        return Qt::Key_7;
    case Qt::Key_Asterisk:
        return Qt::Key_8;
    case Qt::Key_ParenLeft:
        return Qt::Key_9;
    case Qt::Key_ParenRight:
        return Qt::Key_0;
    case Qt::Key_Equal:
        return Qt::Key_Plus;
    case Qt::Key_Underscore:
        return Qt::Key_Minus;
    case Qt::Key_Less:
        return Qt::Key_Comma;
    case Qt::Key_Greater:
        return Qt::Key_Period;
    case Qt::Key_Question:
        return Qt::Key_Slash;
    default:
        return key;
    }
}

int DigitOf(int key) {
    return key >= Qt::Key_0 && key <= Qt::Key_9 ? key - Qt::Key_0 : -1;
}

constexpr int kHeldLeft = 1, kHeldRight = 2, kHeldUp = 4, kHeldDown = 8;

} // namespace

int32_t TFImageViewer::ScrollStepPixels() const {
    TProgramSettings* s = Settings();
    return ScaleByDPI(ScrollStepBase(s && s->UseScrolllStep(), s ? s->ScrollStep() : 6));
}

QWidget* TFImageViewer::DialogOwnerWindow() const {
    // In full screen the viewer lives in the full-screen window, which owns its dialogs then.
    if (form_.IsFullScreen && window() && window()->isVisible())
        return window();
    return form_.HostWindow();
}

void TFImageViewer::ScrollBy(int dx, int dy, bool diagonal) {
    const int32_t step = ScrollStepPixels();
    if (diagonal) {
        // A second arrow held with the first scrolls along both axes.
        if (dx != 0 && dy == 0)
            dy = (heldArrows_ & kHeldUp) ? -step : (heldArrows_ & kHeldDown) ? step : 0;
        else if (dy != 0 && dx == 0)
            dx = (heldArrows_ & kHeldLeft) ? -step : (heldArrows_ & kHeldRight) ? step : 0;
    }
    imago_->LockUpdate();
    try {
        imago_->SetViewXY(imago_->ViewX() + dx, imago_->ViewY() + dy);
    } catch (...) {
        // The view keeps its position; the next key scrolls again.
    }
    imago_->UnlockUpdate();
}

void TFImageViewer::StepWithAlt(bool forward, bool altAlone) {
    TProgramSettings* s = Settings();
    const bool repeat = s && s->RepeatMode();
    WholeImageStep = altAlone;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{WholeImageStep};
    if (IsMultiPageImage() && !altAlone)
        forward ? ShowNextPage() : ShowPreviousPage();
    else
        forward ? ShowNextImage(repeat) : ShowPreviousImage(repeat);
}

bool TFImageViewer::AnimatedPictureKeyDown(int rawKey, Qt::KeyboardModifiers rawMods) {
    const Qt::KeyboardModifiers mods =
        rawMods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = BaseKey(rawKey, rawMods);
    const bool none = mods == Qt::NoModifier;
    const bool alt = mods == Qt::AltModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    TProgramSettings* s = Settings();
    const bool arrowsStep = !s || s->ArrowKeysFunc() != 2;
    try {
        switch (key) {
        case Qt::Key_Home:
            ShowFirstImage();
            break;
        case Qt::Key_End:
            ShowLastImage();
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (arrowsStep)
                StepWithAlt(key == Qt::Key_Right, alt);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_Backspace:
            StepWithAlt(false, alt);
            break;
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            StepWithAlt(true, alt);
            break;
        // The file's commands act as on a still picture.
        case Qt::Key_S:
        case Qt::Key_W:
        case Qt::Key_M:
        case Qt::Key_E:
            return !none || ImagoKeyDown(rawKey, rawMods);
        case Qt::Key_C:
            return !(none || ctrl) || ImagoKeyDown(rawKey, rawMods);
        case Qt::Key_Insert:
            return !ctrl || ImagoKeyDown(rawKey, rawMods);
        case Qt::Key_I:
            return !(none || alt) || ImagoKeyDown(rawKey, rawMods);
        case Qt::Key_F1:
        case Qt::Key_F2:
        case Qt::Key_Delete:
            return ImagoKeyDown(rawKey, rawMods);
        // The animation's own zoom: stretched to its control, or not.
        case Qt::Key_Plus:
            ZoomIn(true);
            break;
        case Qt::Key_Minus:
            ZoomOut(true);
            break;
        case Qt::Key_1:
        case Qt::Key_A:
        case Qt::Key_B:
            if (none)
                ZoomOut(true);
            break;
        default:
            // The edits of the still picture would change the hidden first frame unseen: they
            // wait for the picture to show.
            break;
        }
    } catch (...) {
        // The key is taken and dropped; the animation plays on.
    }
    return true;
}

bool TFImageViewer::ViewerKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (!form_.IsReady)
        return false;
    return AnimationInPlace() ? AnimatedPictureKeyDown(key, modifiers)
                              : ImagoKeyDown(key, modifiers);
}

bool TFImageViewer::ImagoKeyDown(int rawKey, Qt::KeyboardModifiers rawMods) {
    if (!form_.IsReady)
        return false;
    try {
        TProgramSettings* s = Settings();
        const Qt::KeyboardModifiers mods =
            rawMods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool numpad = rawMods & Qt::KeypadModifier;
        const int key = BaseKey(rawKey, rawMods);
        const bool none = mods == Qt::NoModifier;
        const bool ctrl = mods == Qt::ControlModifier;
        const bool shift = mods == Qt::ShiftModifier;
        const bool alt = mods == Qt::AltModifier;
        const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
        const bool anyAlt = mods & Qt::AltModifier;
        const bool locked = form_.IsLockedMode;
        const bool pageScroll = s && s->PgupdnForScroll();
        const int32_t arrows = s ? s->ArrowKeysFunc() : 0;
        const int32_t bestFitMode = s ? s->BestFitWhenOpen() : 1;
        const int32_t step = ScrollStepPixels();
        const int32_t page = imago_->height() * 4 / 5;
        const bool viewVisible = imago_->isVisible();
        // Left and Right scroll a picture larger than the view; otherwise they step.
        const bool arrowsScroll = viewVisible && arrows != 1 &&
                                  (FitZoom() + 0.00001 < imago_->Zoom() || arrows == 2) &&
                                  !imago_->IsEmpty() && !alt;
        const auto first = [&] { ShowFirstImage(); };
        const auto last = [&] { ShowLastImage(); };
        const auto command = [&](TViewerCommand c) {
            emit CommandRequested(c);
            return true;
        };

        // While the loupe is shown only stepping acts (Space as below); the loupe takes a
        // new image's pixels itself when it sees the file change.
        if (MagnifierShown && key != Qt::Key_Space) {
            if (key == Qt::Key_Home) {
                first();
            } else if (key == Qt::Key_End) {
                last();
            } else if (key == Qt::Key_PageUp || key == Qt::Key_Backspace ||
                       (key == Qt::Key_Left && !arrowsScroll)) {
                StepWithAlt(false, alt);
            } else if (key == Qt::Key_PageDown || (key == Qt::Key_Right && !arrowsScroll)) {
                StepWithAlt(true, alt);
            }
            return true;
        }

        if (key == Qt::Key_Space) {
            if (!IESameValue(imago_->Zoom(), BestFitZoom()) && bestFitMode != 0 && bestFitMode != 3)
                ZoomToBestFit();
            else
                StepWithAlt(true, alt);
            return true;
        }

        const int digit = DigitOf(key);
        if (digit >= 1 && none) {
            ZoomToPercent(true, 100.0 * digit);
            return true;
        }
        if (digit == 0 && none) {
            ZoomToBestFit();
            return true;
        }
        if (digit >= 1 && alt) {
            if (locked)
                return true;
            const TExProgramList programs =
                ExProgramsFromStringText(s ? s->ExPrograms2StringText() : QString());
            if (programs.size() >= 2) {
                RunExternalProgram(digit - 1, FCurrentFile);
            } else if (digit <= 7 && s) {
                s->SetZoomMultiplier(digit - 1);
                s->SetUseNewZoom(true);
            }
            return true;
        }
        if (digit >= 1 && digit <= 7 && shift) {
            if (!locked && s) {
                s->SetScrollStep(digit - 1);
                s->SetUseScrolllStep(true);
            }
            return true;
        }
        if (key == Qt::Key_Control || key == Qt::Key_Shift) {
            ApplyModifierPointerMode(key);
            return false;
        }
        switch (key) {
        case Qt::Key_Home:
            if (ctrl || shift)
                imago_->SetViewY(0);
            else if (pageScroll && !anyAlt)
                imago_->SetViewX(0);
            else
                first();
            return true;
        case Qt::Key_End:
            if (ctrl || shift)
                imago_->SetViewY(100000);
            else if (pageScroll && !anyAlt)
                imago_->SetViewX(100000);
            else
                last();
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const bool down = key == Qt::Key_PageDown;
            if (shift) {
                if (viewVisible)
                    imago_->SetViewY(down ? 100000 : 0);
            } else if (ctrl || (pageScroll && !anyAlt)) {
                if (viewVisible || !ctrl)
                    ScrollBy(0, down ? page : -page, false);
            } else {
                // With PgupdnForScroll, Alt+PageUp/PageDown still step pages of a multi-page
                // file; without it, Alt steps whole images.
                StepWithAlt(down, alt && !pageScroll);
            }
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const bool right = key == Qt::Key_Right;
            if (shift) {
                if (viewVisible)
                    imago_->SetViewX(right ? 100000 : 0);
            } else if (ctrl) {
                if (viewVisible)
                    ScrollBy(right ? step : -step, 0, false);
            } else if (arrowsScroll) {
                ScrollBy(right ? step : -step, 0, true);
            } else {
                StepWithAlt(right, alt);
            }
            return true;
        }
        case Qt::Key_Up: {
            CompletePendingRender();
            if (arrows == 1) {
                ctrl ? ScrollBy(0, -step, false) : ZoomIn(true);
                return true;
            }
            const bool vertical =
                FitHeightZoom() + 0.00001 < imago_->Zoom() || imago_->Zoom() >= 100 || arrows == 2;
            if (!vertical)
                ZoomToActualSize(true);
            else if (shift)
                imago_->SetViewY(0);
            else
                ScrollBy(0, -step, true);
            return true;
        }
        case Qt::Key_Down:
            if (arrows == 1)
                ctrl ? ScrollBy(0, step, false) : ZoomOut(true);
            else if (shift)
                imago_->SetViewY(100000);
            else
                ScrollBy(0, step, true);
            return true;
        case Qt::Key_Plus:
            ZoomIn(true);
            return true;
        case Qt::Key_Minus:
            ZoomOut(true);
            return true;
        case Qt::Key_Backspace:
            StepWithAlt(false, alt);
            return true;
        case Qt::Key_Delete:
            if (!locked && !ctrlShift)
                DeleteCurrentFile();
            return true;
        default:
            break;
        }
        // The browser keys are the view's own event's, ahead of an animation (viewermouse.cpp);
        // handed on from the archive panel they stay unserved.
        if (const TCommandRow* row = CommandOfKey(key, mods);
            row && row->Command != TViewerCommand::BrowserBackward &&
            row->Command != TViewerCommand::BrowserForward) {
            if (locked && row->Locked != TLockedKeys::Act)
                return row->Locked == TLockedKeys::Swallow;
            if (row->Command == TViewerCommand::ToggleFullScreen) {
                if (form_.IsFullScreen || !imago_->IsEmpty() || !FCurrentFile.isEmpty())
                    emit CommandRequested(TViewerCommand::ToggleFullScreen);
                return true;
            }
            return command(row->Command);
        }
        // Letters and the remaining symbols of no command.
        switch (key) {
        case Qt::Key_H:
            if (none) {
                RotateFlipImage(QStringLiteral("H"));
                return true;
            }
            break;
        case Qt::Key_L:
        case Qt::Key_Comma:
            if (none) {
                RotateFlipImage(QStringLiteral("L"));
                return true;
            }
            break;
        case Qt::Key_R:
        case Qt::Key_Period:
            if (none) {
                RotateFlipImage(QStringLiteral("R"));
                return true;
            }
            break;
        case Qt::Key_V:
            if (none) {
                RotateFlipImage(QStringLiteral("V"));
                return true;
            }
            break;
        case Qt::Key_E:
            if (none && !locked && IsExistingFile(FCurrentFile)) {
                if (ExProgramsFromStringText(s ? s->ExPrograms2StringText() : QString()).empty()) {
                    form_.ShowMessageBox(QStringLiteral("No external program is defined, add one "
                                                        "to the following external program list."),
                                         mtInformation, QString(), DialogOwnerWindow(),
                                         MsgButtons({mbOK}));
                    emit CommandRequested(TViewerCommand::ExternalProgramSettings);
                }
                RunExternalProgram(0, FCurrentFile);
                return true;
            }
            break;
        case Qt::Key_C:
        case Qt::Key_Insert:
            if (ctrl) {
                CopyImage1Click();
                return true;
            }
            break;
        case Qt::Key_A:
            if (none) {
                ShowActualSize(true, false);
                return true;
            }
            break;
        case Qt::Key_Slash:
            ZoomToActualSize(false);
            return true;
        case Qt::Key_B:
            if (none) {
                ZoomToBestFit();
                return true;
            }
            break;
        case Qt::Key_Asterisk:
            if (numpad) {
                ZoomToBestFit();
                return true;
            }
            break;
        case Qt::Key_8:
            if (shift) {
                ZoomToBestFit();
                return true;
            }
            break;
        case Qt::Key_W:
            if (none && !locked) {
                OpenContainingFolder();
                return true;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        // The key is dropped; the view stays as it is and the next key acts.
    }
    return false;
}

void TFImageViewer::RunExternalProgram(int index, const QString& path) {
    form_.ShowHourglass();
    try {
        TProgramSettings* s = Settings();
        const TExProgramList programs =
            ExProgramsFromStringText(s ? s->ExPrograms2StringText() : QString());
        if (!path.isEmpty() && IsExistingFile(path) && index >= 0 &&
            size_t(index) < programs.size()) {
            const TExProgram& p = programs[size_t(index)];
            StartProgram(p.ProgramPath,
                         ExternalProgramArguments(Cp1252ToUnicode(p.Parameters), path));
        }
    } catch (...) {
        // No program is started; the picture is not touched.
    }
    form_.RestoreDefaultCursor();
}

void TFImageViewer::OpenContainingFolder() {
    try {
        QString archivePath, storedPath, path;
        if (SplitMemberPath(FCurrentFile, archivePath, storedPath))
            path = archivePath;
        else if (IsExistingFile(FCurrentFile))
            path = FCurrentFile;
        else if (IsExistingFolder(FCurrentFolder))
            path = FCurrentFolder;
        if (path.isEmpty())
            return;
        // The file manager is asked without waiting for it; when none shows the folder, the
        // user is told rather than left wondering.
        ShowInFileManagerAsync(path, this, [this, path](bool shown) {
            if (shown)
                return;
            form_.ShowMessageBox(FileNameForDisplay(path) +
                                     QStringLiteral("\n\nNo file manager could show the "
                                                    "folder that holds it."),
                                 mtWarning, QString(), DialogOwnerWindow(), MsgButtons({mbOK}));
        });
    } catch (...) {
        // No folder is opened; the picture is not touched.
    }
}

void TFImageViewer::DeleteCurrentFile() {
    if (FCurrentFile.isEmpty() || IsArchiveMode() || !IsExistingFile(FCurrentFile))
        return;
    const QString file = FCurrentFile;
    bool gone = false;
    form_.IsModalDialogOpen = true;
    form_.SuspendTopMost();
    try {
        TProgramSettings* s = Settings();
        gone = DeleteToRecycleBin(DialogOwnerWindow(), file, s ? s->SingleFileDeletion() : 0);
    } catch (...) {
        // gone stays false: the list keeps the file, which is still on the disk.
    }
    form_.IsModalDialogOpen = false;
    form_.RestoreTopMost();
    if (gone || !IsExistingFile(file)) {
        // Only the shown entry went: it leaves the list, and the one that took its place (else
        // the last) is shown; the folder is not read again. A folder still being read does
        // that once its list is in.
        if (!StepsHaveList()) {
            DeferStepFrom(TDeferredFrom::Removed, -1, file, false);
        } else if (FFileList.IndexOf(file) < 0) {
            RefreshFolderList();
        } else {
            ShowAfterRemoved(file);
        }
    }
    if (!(form_.IsFullScreen && ViewCursor() == crNone))
        SetPointerMode(TPointerMode::None);
    FocusImageView();
}

void TFImageViewer::StartFolderRefresh() {
    try {
        if (!FCurrentFolder.isEmpty())
            StartFolderList(FCurrentFolder, TFolderScanThen::Refresh, QString());
    } catch (...) {
        // The list stays as it was; the next refresh reads the folder again.
    }
}

void TFImageViewer::RefreshFolderList() {
    try {
        if (FCurrentFolder.isEmpty())
            return;
        // Read on a worker: the window answers meanwhile, and steps wait for the new list.
        StartFolderList(FCurrentFolder, TFolderScanThen::Refresh, QString());
        if (LoadWaitMs > 0 && caches_->FolderScan.WaitFor(LoadWaitMs))
            ApplyFolderScan();
    } catch (...) {
        // The list stays as it was; the next refresh reads the folder again.
    }
}

void TFImageViewer::CopyImage1Click() {
    try {
        // The clipboard gets the full resolution, not a reduced first decode.
        CompletePendingRender();
        TIEBitmap* bmp = imago_->IEBitmap();
        if (imago_->IsEmpty() || bmp == nullptr)
            return;
        QImage image = IEBitmapToQImage(*bmp).convertToFormat(QImage::Format_RGB32);
        if (bmp->HasAlphaChannel()) {
            // Other programs read the clipboard's picture without its alpha: blend on white.
            QImage alpha = IEBitmapToQImage(*bmp->GetAlphaChannel());
            QImage withAlpha = image.convertToFormat(QImage::Format_ARGB32);
            withAlpha.setAlphaChannel(alpha.convertToFormat(QImage::Format_Grayscale8));
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawImage(0, 0, withAlpha);
        }
        QApplication::clipboard()->setImage(image);
    } catch (...) {
        // The clipboard keeps what it held; the picture is not touched.
    }
}

void TFImageViewer::RotateFlipImage(const QString& how) {
    if (imago_->IsEmpty() || imago_->IEBitmap() == nullptr)
        return;
    ShowProcessingPanel(true);
    imago_->CancelDelayedZoom(true);
    CompletePendingRender();
    imago_->LockUpdate();
    try {
        TImagoProc& proc = *imago_->GetProc();
        const bool autoUndo = proc.AutoUndo;
        proc.AutoUndo = false;
        // One undo entry for the turn, so that Undo brings the picture back.
        proc.SaveUndo();
        if (how == QLatin1String("L"))
            proc.Rotate(90, true, 0, 0xFFFFFF);
        else if (how == QLatin1String("R"))
            proc.Rotate(-90, true, 0, 0xFFFFFF);
        else if (how == QLatin1String("H"))
            proc.Flip(0);
        else
            proc.Flip(1);
        proc.AutoUndo = autoUndo;
        if (TIEBitmap* bmp = imago_->IEBitmap()) {
            FImageWidth = FCurrentImageInfo.Width = bmp->Width();
            FImageHeight = FCurrentImageInfo.Height = bmp->Height();
        }
        TProgramSettings* s = Settings();
        const int32_t mode = s ? s->BestFitWhenOpen() : 1;
        if (mode == 0)
            ZoomToActualSize(false);
        else if (mode == 1 || mode == 2)
            ZoomToBestFit();
    } catch (...) {
        // The undo store keeps the picture as it was before the turn; the view shows what it holds.
    }
    imago_->UnlockUpdate();
    ShowProcessingPanel(false);
    UpdateStatusInfo();
}

void TFImageViewer::ImagoKeyUp(int key, Qt::KeyboardModifiers modifiers) {
    if (!form_.IsReady || MagnifierShown)
        return;
    // A modifier key's release may still report its own modifier: take it out.
    Qt::KeyboardModifiers left = modifiers;
    if (key == Qt::Key_Control)
        left &= ~Qt::ControlModifier;
    else if (key == Qt::Key_Shift)
        left &= ~Qt::ShiftModifier;
    if ((key == Qt::Key_Control || key == Qt::Key_Shift) &&
        !(left & (Qt::ShiftModifier | Qt::ControlModifier))) {
        SetPointerMode(TPointerMode::None);
        UpdateCursorForPosition(false, -1, -1);
    }
}

} // namespace orbipix
