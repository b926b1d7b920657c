// The viewer frame's switch between the image view and the animated-picture control, and the
// mouse on that control: click zones step, a right click opens the menu, a double or middle
// click toggles full screen. The picture has no pan and no loupe.
#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include "common/programsettings.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/ieview.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewer/touch/viewertouch.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerzoom.h"

namespace orbipix {

namespace {

// The archive panel's list, grid or tree has the keys: a picture opened from it leaves them
// there, so that its keys go on moving through the archive.
bool ArchivePanelHasKeys() {
    for (QObject* w = QApplication::focusWidget(); w != nullptr; w = w->parent())
        if (w->inherits("orbipix::TArchivePanel"))
            return true;
    return false;
}

} // namespace

bool TFImageViewer::SwitchGifPic(const QString& fileName, bool unknown) {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    bool animated = false;
    if (!unknown && p.FileType == ioGIF && p.GIF_ImageCount > 1 &&
        (IsMemberPath(fileName) || QFileInfo(fileName).isFile())) {
        if (TProgramSettings* s = Settings())
            gifPic_->SetBackground(IEToQColor(s->NormalBKColor()));
        gifPic_->SetFit(OpeningGifFit());
        // Read on a worker: the view keeps showing the first frame until the animation plays.
        gifPic_->LoadGifFile(fileName);
        animated = true;
    }
    if (animated) {
        if (!gifPic_->isHidden()) {
            gifPic_->hide();
            imago_->show();
            imago_->setFocus();
        }
    } else if (!gifPic_->isHidden() || gifPic_->IsPlaying() || gifPic_->IsLoading()) {
        // Whatever plays stops here, its thread joined, before the next picture shows.
        gifPic_->ClearGifPicture();
        gifPic_->hide();
        imago_->show();
        if (!ArchivePanelHasKeys())
            imago_->setFocus();
    }
    return animated;
}

void TFImageViewer::GifPicLoaded(bool playing) {
    if (!playing || gifPic_->GifFile() != CurrentFile())
        return;
    const bool panelHadKeys = ArchivePanelHasKeys();
    imago_->hide();
    gifPic_->show();
    if (!panelHadKeys)
        gifPic_->setFocus();
    // The pointer takes the picture's shape where it stands, as over a still picture.
    RefreshGifCursor();
    // The zoom box has nothing to zoom while the animation shows.
    emit StatusChanged();
}

bool TFImageViewer::AnimationInPlace() const {
    return ShowsAnimation() && !imago_->isVisible();
}

TGifFit TFImageViewer::OpeningGifFit() const {
    const int32_t mode = Settings() ? Settings()->BestFitWhenOpen() : 1;
    return mode == 0 ? TGifFit::ActualSize : mode == 2 ? TGifFit::Stretch : TGifFit::FitLarge;
}

void TFImageViewer::SetGifCursor(int32_t cursor) {
    if (gifCursor_ == cursor)
        return;
    gifCursor_ = cursor;
    gifPic_->setCursor(IECursor(cursor));
}

namespace {

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

int32_t GifClickFunction(const TProgramSettings* s) {
    return s ? std::clamp(s->MouseClick2Function(), 0, 5) : 0;
}

} // namespace

void TFImageViewer::GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                    QPoint p, bool touchMade) {
    try {
        pressPoint_ = p;
        pressTime_ = NowMs();
        pressHandled_ = false;
        if (touchMade)
            return;
        TProgramSettings* s = Settings();
        const bool left = button == Qt::LeftButton;
        const int32_t strip = BottomStripHeightFor(gifPic_->height());
        const bool inStrip = p.y() > gifPic_->height() - strip;
        bottomZone_ = left && inStrip;
        const Qt::KeyboardModifiers m =
            modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (button == Qt::MiddleButton || (m & Qt::ControlModifier))
            return;
        const int32_t fn = GifClickFunction(s);
        const bool right = button == Qt::RightButton;
        const bool leftHalf = p.x() < gifPic_->width() / 2;
        const bool repeat = s && s->RepeatMode();
        // Whole images only: the animation has no pages to step through.
        WholeImageStep = true;
        struct TClear {
            bool& flag;
            ~TClear() { flag = false; }
        } clear{WholeImageStep};
        const auto step = [&](bool forward) {
            pressHandled_ = true;
            forward ? ShowNextImage(repeat) : ShowPreviousImage(repeat);
        };
        if (fn == 3 && (left || right))
            step(left);
        else if (fn == 4 && (left || right))
            step(right);
        else if (fn == 2 && left)
            step(!leftHalf);
        else if (fn <= 1 && left && s && s->BottomForNextPrev() && inStrip)
            step(!leftHalf);
    } catch (...) {
        // The press is dropped; the animation plays on and the next press acts.
    }
}

void TFImageViewer::GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint,
                                  bool touchMade) {
    try {
        buttonDown_ = false;
        if (touchMade)
            return;
        const int32_t fn = GifClickFunction(Settings());
        if (button == Qt::RightButton && (fn <= 2 || (modifiers & Qt::ControlModifier))) {
            popupShown_ = true;
            emit CommandRequested(TViewerCommand::PopupMenu);
            popupShown_ = false;
        } else if (button == Qt::MiddleButton) {
            lastFullScreenToggle_ = NowMs();
            emit CommandRequested(TViewerCommand::ToggleFullScreen);
        }
    } catch (...) {
        // The release is dropped; the animation plays on and the next press acts.
    }
}

void TFImageViewer::GifPicMouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) {
    try {
        if (QApplication::activeWindow() != nullptr && !gifPic_->hasFocus())
            gifPic_->setFocus(Qt::MouseFocusReason);
        TProgramSettings* s = Settings();
        const int32_t fn = GifClickFunction(s);
        const bool inStrip = p.y() > gifPic_->height() - BottomStripHeightFor(gifPic_->height());
        if ((fn <= 1 && s && s->BottomForNextPrev() && inStrip) || fn == 2)
            SetGifCursor(ArrowCursorFor(p.x(), gifPic_->width()));
        else
            SetGifCursor(crDefault);
    } catch (...) {
        // The cursor keeps its last shape; the next move sets it again.
    }
}

void TFImageViewer::RefreshGifCursor() {
    if (!form_.IsReady || !gifPic_->isVisible() || !pointerInView_ || form_.IsSlideShowRunning)
        return;
    const QPoint p = gifPic_->mapFromGlobal(pointerGlobal_);
    if (gifPic_->rect().contains(p))
        GifPicMouseMove(Qt::NoButton, Qt::NoModifier, p);
}

void TFImageViewer::GifPicDblClick(Qt::KeyboardModifiers modifiers, bool touchMade) {
    try {
        lastDoubleClick_ = NowMs();
        if (!touchMade && IsArrowCursor(gifCursor_))
            return;
        if (imago_->IsEmpty() && !form_.IsFullScreen) {
            emit CommandRequested(TViewerCommand::OpenFile);
            return;
        }
        const int32_t fn = GifClickFunction(Settings());
        if ((fn <= 1 || touchMade) &&
            !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            emit CommandRequested(TViewerCommand::ToggleFullScreen);
    } catch (...) {
        // The double click is dropped; the window stays as it is and the next one acts.
    }
}

bool TFImageViewer::ShowsAnimation() const {
    return gifPic_ && gifPic_->isVisible() && gifPic_->IsPlaying();
}

bool TFImageViewer::IsGifReplayPending() const {
    return replayGifTimer_ && replayGifTimer_->isActive();
}

void TFImageViewer::ReplayGif() {
    if (!ShowsAnimation() || IsArchiveMode() || gifPic_->GifFile().isEmpty() ||
        !QFileInfo(gifPic_->GifFile()).isFile())
        return;
    gifPic_->Restart();
}

} // namespace orbipix
