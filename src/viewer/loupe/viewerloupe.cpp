// The viewer frame's side of the loupe: when a press opens it, how it follows the pointer and
// hides, the reveal delay of "Magnifier + Zoom" with its quick-click zoom, and the zoom restore
// after a quick click on a panned picture.
#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "common/programsettings.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "platform/pointer/pointerconfine.h"
#include "viewer/imageviewer.h"
#include "viewer/loupe/loupe.h"
#include "viewer/viewercursors.h"

namespace orbipix {

namespace {

// The loupe timer's steps.
constexpr int32_t kTagReveal = 101;
constexpr int32_t kTagQuickClickEnd = 102;
constexpr int32_t kTagZoomRestore = 103;
constexpr int32_t kTagImmediateUp = 106;

qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

int32_t ClickFunctionOf(const TProgramSettings* s) {
    return s ? std::clamp(s->MouseClick2Function(), 0, 5) : 0;
}

} // namespace

void TFImageViewer::CreateLoupe() {
    loupe_ = new TLoupe(*imago_);
    magnifierTimer_ = new QTimer(this);
    magnifierTimer_->setSingleShot(true);
    connect(magnifierTimer_, &QTimer::timeout, this, [this] { MagnifierTimerTimer(true); });
    // A step while the loupe is up shows the new picture in it; otherwise the copy is made
    // again on the next press when the picture changed.
    const auto pictureChanged = [this] {
        if (MagnifierShown) {
            loupe_->Retarget();
            loupe_->update();
            if (CursorClipped())
                ClipCursorToImage(true);
        }
    };
    connect(this, &TFImageViewer::ImageShown, this, pictureChanged);
    connect(this, &TFImageViewer::FullResolutionSwapped, this, pictureChanged);
    pointerHold_ = std::make_unique<TPointerConfine>();
    // Another window taking the focus gets the pointer back.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (CursorClipped() && focus != window()->windowHandle())
            ClipCursorToImage(false);
    });
}

void TFImageViewer::ClipCursorToImage(bool on) {
    try {
        TIEBitmap* picture = imago_->IEBitmap();
        if (!on || !MagnifierShown || !picture || imago_->IsEmpty() || picture->Width() <= 0 ||
            picture->Height() <= 0) {
            pointerHold_->Release();
            return;
        }
        // From the point of the picture's first pixel to that of its last, on the view.
        QWidget* port = imago_->viewport();
        const QPoint first(imago_->BitmapToScreenX(0), imago_->BitmapToScreenY(0));
        const QPoint last(imago_->BitmapToScreenX(picture->Width() - 1),
                          imago_->BitmapToScreenY(picture->Height() - 1));
        QRect area = QRect(first, last).normalized() & port->rect();
        QWidget* top = port->window();
        area.moveTopLeft(port->mapTo(top, area.topLeft()));
        pointerHold_->Confine(top->windowHandle(), area);
    } catch (...) {
        // The pointer stays free, which is the safe side: it can always leave the window.
        pointerHold_->Release();
    }
}

bool TFImageViewer::CursorClipped() const {
    return pointerHold_ && pointerHold_->Active();
}

int32_t TFImageViewer::MagnifierTimerTag() const {
    return magnifierTimer_->isActive() ? magnifierTag_ : 0;
}

void TFImageViewer::ArmMagnifierTimer(int32_t tag, int32_t ms) {
    magnifierTag_ = tag;
    magnifierTimer_->start(ms);
}

void TFImageViewer::PrepareMagnifierBitmap(bool force) {
    try {
        loupe_->Retarget();
        if (force)
            loupe_->Prepare(true);
    } catch (...) {
        // The loupe keeps its last picture; the next move prepares it again.
    }
}

void TFImageViewer::OpenLoupe(QPoint p) {
    try {
        TProgramSettings* s = Settings();
        pressHandled_ = true;
        SetViewCursor(crNone);
        CompletePendingRender(false, false, false);
        SetPointerMode(TPointerMode::None);
        MagnifierShown = true;
        TLoupeSettings ls;
        if (s) {
            ls.Zoom = s->MagnifierZoom();
            ls.Size = s->MagnifierSize();
            ls.Shape = s->MagnifierShape();
            ls.Background = s->MagnifierBKColor();
            ls.Smooth = s->MagnifierSmooth();
        }
        loupe_->Open(p, ls);
        const int32_t fn = ClickFunctionOf(s);
        const TIEBitmap* picture = imago_->IEBitmap();
        const QSize port = imago_->viewport()->size();
        immediateLoupe_ =
            fn == 0 || (loupe_->Scale() == 1 && picture && picture->Width() >= port.width() &&
                        picture->Height() >= port.height());
        ArmLoupeTimer();
        if (!loupeHeld_ && loupe_->PointOnPicture(p)) {
            loupe_->raise();
            loupe_->show();
        }
        ClipCursorToImage(true);
        pressTime_ = Now();
    } catch (...) {
        // The loupe does not open; the view stays as it is.
    }
}

void TFImageViewer::ArmLoupeTimer() {
    if (MagnifierTimerTag() == kTagQuickClickEnd)
        MagnifierTimerTimer(false);
    magnifierTimer_->stop();
    magnifierTag_ = 0;
    if (immediateLoupe_) {
        loupeHeld_ = false;
        if (ClickFunctionOf(Settings()) == 1)
            ArmMagnifierTimer(kTagImmediateUp, 150);
    } else {
        // Not seen before the reveal: a quicker click zooms instead.
        loupeHeld_ = true;
        ArmMagnifierTimer(kTagReveal, 150);
    }
}

void TFImageViewer::FollowLoupe(QPoint p) {
    try {
        loupe_->Follow(p);
        if (loupe_->PointOnPicture(p)) {
            if (!loupeHeld_ && !loupe_->isVisible()) {
                loupe_->raise();
                loupe_->show();
                ClipCursorToImage(true);
            }
            SetViewCursor(crNone);
        } else {
            loupe_->hide();
            ClipCursorToImage(false);
            SetViewCursor(crDefault);
        }
    } catch (...) {
        // The loupe stays where it was; the next move follows again.
    }
}

void TFImageViewer::HideMagnifier(bool) {
    try {
        // The view repaints under the loupe from its own buffer: no snapshot is needed to avoid
        // a flash.
        const bool wasShown = MagnifierShown;
        MagnifierShown = false;
        loupeHeld_ = false;
        if (loupe_->isVisible())
            loupe_->hide();
        ClipCursorToImage(false);
        if (wasShown && pointerMode_ == TPointerMode::None) {
            if (ViewCursor() == crNone)
                SetViewCursor(crDefault);
            const QPoint at = PointerInView();
            if (at.x() >= 0)
                UpdateCursorForPosition(false, at.x(), at.y());
        }
    } catch (...) {
        // The view repaints from its own buffer, so nothing of the loupe stays on it.
    }
}

bool TFImageViewer::LoupeQuickClick() {
    if (!MagnifierShown)
        return false;
    const int32_t tag = MagnifierTimerTag();
    if (immediateLoupe_ && tag == kTagImmediateUp && loupe_->Moves() <= 3) {
        imago_->LockUpdate();
        loupeZoomLock_ = true;
        const QPoint origin = loupe_->LastSourceOrigin();
        if (!loupe_->FullView() || origin.x() < 0 || loupe_->LastDestOffset() != QPoint(0, 0)) {
            ToggleZoomAt(true, pressPoint_.x(), pressPoint_.y());
        } else {
            // The zoomed view goes on exactly where the whole-view loupe showed.
            ToggleZoomAt(false, 0, 0);
            imago_->SetViewXY(origin.x(), origin.y());
        }
        magnifierTimer_->stop();
        magnifierTag_ = kTagQuickClickEnd;
        MagnifierTimerTimer(true);
        return true;
    }
    if (!immediateLoupe_ && tag == kTagReveal) {
        imago_->LockUpdate();
        loupeZoomLock_ = true;
        ToggleZoomAt(true, pressPoint_.x(), pressPoint_.y());
        ArmMagnifierTimer(kTagQuickClickEnd, 150);
        return true;
    }
    return false;
}

void TFImageViewer::ArmZoomRestore() {
    if (MagnifierTimerTag() == kTagQuickClickEnd)
        MagnifierTimerTimer(false);
    ArmMagnifierTimer(kTagZoomRestore, 100);
}

void TFImageViewer::MagnifierTimerTimer(bool fromTimer) {
    const int32_t tag = magnifierTag_;
    magnifierTimer_->stop();
    magnifierTag_ = 0;
    try {
        switch (tag) {
        case kTagReveal:
            loupeHeld_ = false;
            if (MagnifierShown && loupe_->PointOnPicture(loupe_->Point())) {
                loupe_->raise();
                loupe_->show();
            }
            break;
        case kTagQuickClickEnd:
            if (loupeZoomLock_) {
                loupeZoomLock_ = false;
                if (fromTimer)
                    imago_->UnlockUpdate();
                else
                    imago_->UnlockUpdateNoPaint();
            }
            break;
        case kTagZoomRestore: {
            TProgramSettings* s = Settings();
            const int32_t mode = s ? s->BestFitWhenOpen() : 1;
            const int32_t fn = ClickFunctionOf(s);
            const double best = BestFitZoom(), zoom = imago_->Zoom();
            if (best > 100 && zoom > 100 && (mode != 2 || fn != 0)) {
                if (mode == 2 && std::abs(zoom - best) > 1) {
                    ZoomToBestFit();
                } else {
                    FitOnResize = false;
                    imago_->SetZoom(100);
                }
            } else {
                ZoomToBestFit();
            }
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // The timer's step is dropped; the loupe keeps its state until the next one.
    }
}

} // namespace orbipix
