// The mouse on the viewer's image: click zones for the previous and next image, panning,
// zoom clicks with Shift, the zoom rectangle with Ctrl, double and middle clicks for full
// screen, and the pointer shape by position.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewer/loupe/loupegeometry.h"
#include "viewer/touch/viewertouch.h"
#include "viewer/viewercommand.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerzoom.h"

namespace orbipix {
namespace {

qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

bool IsDefaultCursor(int32_t c) {
    return c == crDefault || c == crArrow || c == crImagoViewDefault;
}

int32_t ClickFunction(const TProgramSettings* s) {
    return s ? std::clamp(s->MouseClick2Function(), 0, 5) : 0;
}

constexpr int kHeldLeft = 1, kHeldRight = 2, kHeldUp = 4, kHeldDown = 8;

int HeldBit(int key) {
    switch (key) {
    case Qt::Key_Left:
        return kHeldLeft;
    case Qt::Key_Right:
        return kHeldRight;
    case Qt::Key_Up:
        return kHeldUp;
    case Qt::Key_Down:
        return kHeldDown;
    default:
        return 0;
    }
}

} // namespace

int32_t TFImageViewer::BottomStripHeight() const {
    return BottomStripHeightFor(imago_->height());
}

bool TFImageViewer::InBottomStrip(int y) const {
    return y > imago_->viewport()->height() - BottomStripHeight();
}

int32_t TFImageViewer::ViewCursor() const {
    return imago_->Cursor();
}

void TFImageViewer::SetViewCursor(int32_t cursor) {
    if (imago_->Cursor() != cursor)
        imago_->SetCursor(cursor);
}

void TFImageViewer::SetPointerMode(TPointerMode mode) {
    pointerMode_ = mode;
    if (mode != TPointerMode::SelectZoom && rubberBand_)
        rubberBand_->hide();
}

void TFImageViewer::StepForward(bool wholeImages) {
    TProgramSettings* s = Settings();
    if (!wholeImages && IsMultiPageImage())
        ShowNextPage();
    else
        ShowNextImage(s && s->RepeatMode());
}

void TFImageViewer::StepBackward(bool wholeImages) {
    TProgramSettings* s = Settings();
    WholeImageStep = wholeImages;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{WholeImageStep};
    if (!wholeImages && IsMultiPageImage())
        ShowPreviousPage();
    else
        ShowPreviousImage(s && s->RepeatMode());
}

void TFImageViewer::ToggleFullScreenDebounced() {
    const qint64 now = Now();
    const bool act = now - lastFullScreenToggle_ > 500;
    // Ignored calls count too: a burst of clicks toggles once.
    lastFullScreenToggle_ = now;
    if (act)
        emit CommandRequested(TViewerCommand::ToggleFullScreen);
}

int32_t TFImageViewer::ArrowCursorFor(int x, int width) const {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    const bool pages = !FCurrentFile.isEmpty() && p.FileType == ioTIFF && p.TIFF_ImageCount >= 2;
    // The navigation buttons' states, or a page that way.
    const bool previous = CanStep(false) || (pages && p.TIFF_ImageIndex > 0);
    const bool next = CanStep(true) || (pages && p.TIFF_ImageIndex < p.TIFF_ImageCount - 1);
    if (!previous && !next && imago_->IsEmpty())
        return crDefault;
    if (x < (width < 0 ? imago_->viewport()->width() : width) / 2)
        return previous ? crMyLeftArrowC : crMyLeftArrowB;
    return next ? crMyRightArrowC : crMyRightArrowB;
}

void TFImageViewer::UpdateCursorForPosition(bool onlyWhenFocused, int x, int y) {
    try {
        if (form_.IsSlideShowRunning || MagnifierShown ||
            (onlyWhenFocused && !imago_->hasFocus()) || !imago_->isVisible())
            return;
        QWidget* port = imago_->viewport();
        if (x == -1 && y == -1) {
            // Where the last pointer event put it: asking the window system is a round trip,
            // paid on every step.
            if (!pointerInView_)
                return;
            const QPoint p = port->mapFromGlobal(pointerGlobal_);
            if (!port->rect().contains(p))
                return;
            x = p.x();
            y = p.y();
        }
        if (FCurrentFile.isEmpty() && imago_->IsEmpty()) {
            SetViewCursor(crDefault);
            return;
        }
        if (pointerMode_ != TPointerMode::None && pointerMode_ != TPointerMode::Scroll)
            return;
        TProgramSettings* s = Settings();
        const int32_t fn = ClickFunction(s);
        const bool bottom = s && s->BottomForNextPrev() && InBottomStrip(y);
        const int32_t cur = ViewCursor();
        const bool replaceable = IsDefaultCursor(cur) || cur == crMyOpenHand || cur == crMyZoom ||
                                 IsArrowCursor(cur) || cur == crMyCross || cur == crHourGlass ||
                                 cur == crMyHourGlass || cur == crNone;
        if (FitsView()) {
            if (fn <= 1) {
                if (bottom)
                    SetViewCursor(ArrowCursorFor(x));
                else if (replaceable)
                    SetViewCursor(crMyManifier);
            } else if (fn == 2) {
                SetViewCursor(ArrowCursorFor(x));
            } else if (fn == 5 && bottom) {
                SetViewCursor(ArrowCursorFor(x));
            } else {
                SetViewCursor(crDefault);
            }
        } else if (replaceable || cur == crMyManifier) {
            SetViewCursor(crMyOpenHand);
        }
    } catch (...) {
        // The cursor keeps its last shape; the next move sets it again.
    }
}

void TFImageViewer::HideCursorInFullScreen() {
    try {
        TProgramSettings* s = Settings();
        if (!form_.IsReady || !s || !s->AutoHideMouseCursorInFullScreen() || !form_.IsFullScreen ||
            !window()->isActiveWindow() || buttonDown_)
            return;
        // Asked last: it is a round trip to the window system.
        const Qt::KeyboardModifiers held =
            QGuiApplication::queryKeyboardModifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (held != Qt::NoModifier)
            return;
        SetViewCursor(crNone);
        hiddenMoves_ = 0;
        hiddenAt_ = imago_->viewport()->mapFromGlobal(QCursor::pos());
    } catch (...) {
        // The cursor stays visible, which is the safe side; the next pause hides it again.
    }
}

void TFImageViewer::UpdateArrowCursorState() {
    const int32_t cur = ViewCursor();
    if (cur == crMyLeftArrowC || cur == crMyLeftArrowB)
        SetViewCursor(ArrowCursorFor(0));
    else if (cur == crMyRightArrowC || cur == crMyRightArrowB)
        SetViewCursor(ArrowCursorFor(imago_->viewport()->width()));
    // The animated picture's arrow follows the same buttons.
    if (IsArrowCursor(gifCursor_))
        SetGifCursor(gifCursor_ <= crMyLeftArrowB
                         ? ArrowCursorFor(0, gifPic_->width())
                         : ArrowCursorFor(gifPic_->width(), gifPic_->width()));
}

void TFImageViewer::ApplyModifierPointerMode(int key) {
    if (!form_.IsReady || MagnifierShown)
        return;
    const int32_t fn = ClickFunction(Settings());
    if (key == Qt::Key_Control) {
        SetPointerMode(TPointerMode::SelectZoom);
        SetViewCursor(crMyCross);
    } else if (key == Qt::Key_Shift) {
        if (fn >= 2) {
            SetViewCursor(FitsView() ? crMyManifier : crMyOpenHand);
        } else {
            SetPointerMode(TPointerMode::Zoom);
            SetViewCursor(crMyZoom);
        }
    }
}

void TFImageViewer::ImagoMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint p) {
    if (!form_.IsReady)
        return;
    try {
        TProgramSettings* s = Settings();
        const int32_t fn = ClickFunction(s);
        const bool left = button == Qt::LeftButton;
        const bool freeMode =
            pointerMode_ == TPointerMode::None || pointerMode_ == TPointerMode::Scroll;
        bottomZone_ = freeMode && left && InBottomStrip(p.y());
        pressPoint_ = p;
        pressView_ = QPoint(imago_->ViewX(), imago_->ViewY());
        pressTime_ = Now();
        pressHandled_ = false;
        buttonDown_ = button != Qt::MiddleButton;
        if (MagnifierShown) {
            HideMagnifier(false);
            return;
        }
        const Qt::KeyboardModifiers m =
            mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool altAlone = m == Qt::AltModifier;
        const bool shiftOrCtrl = m & (Qt::ShiftModifier | Qt::ControlModifier);
        const bool fits = FitsView();
        const bool bottomNav = s && s->BottomForNextPrev();
        const bool leftHalf = p.x() < imago_->viewport()->width() / 2;
        const auto stepHalf = [&] {
            if (leftHalf)
                StepBackward(altAlone);
            else
                StepForward(altAlone);
        };

        if (pointerMode_ == TPointerMode::Zoom) {
            // Clicks zoom in (left) and out (right) about the point.
            FitOnResize = false;
            const double b = BestFitZoom();
            const double z =
                left ? NextZoomInStep(b, imago_->Zoom()) : NextZoomOutStep(b, imago_->Zoom());
            imago_->ZoomAt(p.x(), p.y(), z, false);
            pressHandled_ = true;
            return;
        }
        if (pointerMode_ == TPointerMode::SelectZoom && left) {
            if (!rubberBand_)
                rubberBand_ = new QRubberBand(QRubberBand::Rectangle, imago_->viewport());
            rubberBand_->setGeometry(QRect(p, QSize()));
            rubberBand_->show();
            return;
        }
        if (fn >= 2 && fn <= 4 && !shiftOrCtrl) {
            SetPointerMode(TPointerMode::Scroll);
            if (fits) {
                if (fn == 3 && (left || button == Qt::RightButton)) {
                    left ? StepForward(altAlone) : StepBackward(altAlone);
                    pressHandled_ = true;
                } else if (fn == 4 && (left || button == Qt::RightButton)) {
                    left ? StepBackward(altAlone) : StepForward(altAlone);
                    pressHandled_ = true;
                } else if (fn == 2 && left) {
                    stepHalf();
                    pressHandled_ = true;
                }
                return;
            }
        } else if (fn == 5) {
            SetPointerMode(TPointerMode::Scroll);
            if (left && bottomZone_ && fits && bottomNav) {
                stepHalf();
                pressHandled_ = true;
                return;
            }
        } else if (left && freeMode) {
            if (fn <= 1 && bottomNav && fits && bottomZone_) {
                pressHandled_ = true;
                stepHalf();
                return;
            }
            const double factor = LoupeFactorFromSetting(s ? s->MagnifierZoom() : 20);
            if (!imago_->IsEmpty() && fits && imago_->Zoom() <= factor * 100) {
                OpenLoupe(p);
                return;
            }
            SetPointerMode(TPointerMode::Scroll);
        }
        if (left && pointerMode_ == TPointerMode::Scroll && !fits) {
            panning_ = true;
            SetViewCursor(crMyCloseHand);
        }
    } catch (...) {
        // The press is dropped; the view keeps its position and the next press acts.
    }
}

void TFImageViewer::ImagoMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint p) {
    if (!form_.IsReady)
        return;
    try {
        const Qt::KeyboardModifiers m =
            mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool free = buttons == Qt::NoButton && m == Qt::NoModifier;
        if (free) {
            buttonDown_ = false;
            if (MagnifierShown)
                HideMagnifier(true);
        }
        if (p == lastMove_)
            return;
        lastMove_ = p;
        if (pointerMode_ == TPointerMode::Scroll && buttons == Qt::NoButton)
            pointerMode_ = TPointerMode::None;
        if (QApplication::activeWindow() != nullptr && !imago_->hasFocus())
            imago_->setFocus(Qt::MouseFocusReason);
        if (!(m & Qt::ControlModifier) && pointerMode_ == TPointerMode::SelectZoom &&
            !(buttons & Qt::LeftButton))
            SetPointerMode(TPointerMode::Scroll);
        if (!(m & Qt::ShiftModifier) && pointerMode_ == TPointerMode::Zoom) {
            SetPointerMode(TPointerMode::Scroll);
            UpdateCursorForPosition(false, p.x(), p.y());
        }
        if (MagnifierShown && pointerMode_ == TPointerMode::None && (buttons & Qt::LeftButton)) {
            FollowLoupe(p);
            return;
        }
        if (panning_ && (buttons & Qt::LeftButton)) {
            imago_->SetViewXY(pressView_.x() + pressPoint_.x() - p.x(),
                              pressView_.y() + pressPoint_.y() - p.y());
            return;
        }
        if (rubberBand_ && rubberBand_->isVisible() && (buttons & Qt::LeftButton)) {
            rubberBand_->setGeometry(QRect(pressPoint_, p).normalized());
            return;
        }
        if (free) {
            TProgramSettings* s = Settings();
            if (ViewCursor() == crNone && form_.IsFullScreen && s &&
                s->AutoHideMouseCursorInFullScreen()) {
                // A hidden pointer shows again only after ten moves, the last one away from
                // where it was hidden: a nudge of the desk does not bring it back.
                if (++hiddenMoves_ < 10 || p == hiddenAt_)
                    return;
            }
            if (ViewCursor() == crMyCloseHand)
                SetViewCursor(crMyOpenHand);
            UpdateCursorForPosition(false, p.x(), p.y());
            if (IsSelectionGripCursor(ViewCursor())) {
                SetViewCursor(crDefault);
                UpdateCursorForPosition(false, p.x(), p.y());
            }
        }
    } catch (...) {
        // The move is dropped; the next move scrolls or sets the cursor again.
    }
}

void TFImageViewer::FinishSelectZoom(QPoint p) {
    if (!rubberBand_ || !rubberBand_->isVisible())
        return;
    rubberBand_->hide();
    const QRect r = QRect(pressPoint_, p).normalized();
    if (r.width() < 4 || r.height() < 4)
        return;
    const int32_t x1 = imago_->ScreenToBitmapClampedX(r.left());
    const int32_t y1 = imago_->ScreenToBitmapClampedY(r.top());
    const int32_t x2 = imago_->ScreenToBitmapClampedX(r.right());
    const int32_t y2 = imago_->ScreenToBitmapClampedY(r.bottom());
    if (x2 <= x1 || y2 <= y1)
        return;
    const double vw = imago_->GetViewWidth(), vh = imago_->GetViewHeight();
    double z = std::min(vw / (x2 - x1), vh / (y2 - y1)) * 100;
    z = std::min(z, 5000.0);
    IERoundTo4Decimals(z);
    FitOnResize = false;
    imago_->LockUpdate();
    imago_->SetZoom(z);
    // The chosen rectangle in the middle of the view.
    const double f = z / 100;
    imago_->SetViewXY(int32_t(std::lround((x1 + x2) / 2.0 * f - vw / 2)),
                      int32_t(std::lround((y1 + y2) / 2.0 * f - vh / 2)));
    imago_->UnlockUpdate();
}

void TFImageViewer::ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint p) {
    if (!form_.IsReady)
        return;
    try {
        TProgramSettings* s = Settings();
        buttonDown_ = false;
        popupShown_ = false;
        panning_ = false;
        const int32_t fn = ClickFunction(s);
        const Qt::KeyboardModifiers m =
            mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool shiftOrCtrl = m & (Qt::ShiftModifier | Qt::ControlModifier);
        const bool altAlone = m == Qt::AltModifier;
        const bool left = button == Qt::LeftButton;
        // "Magnifier + Zoom": a quick click zooms rather than leaving the loupe.
        if (left && fn == 1 && Now() - lastDoubleClick_ > 250)
            LoupeQuickClick();
        if (pointerMode_ == TPointerMode::SelectZoom && left)
            FinishSelectZoom(p);
        if (!shiftOrCtrl)
            SetPointerMode(TPointerMode::None);
        const bool leftHalf = p.x() < imago_->viewport()->width() / 2;
        const QPoint d = p - pressPoint_;
        if (button == Qt::MiddleButton || fn == 2 || fn == 5 || shiftOrCtrl ||
            (button == Qt::RightButton && fn <= 1)) {
            const bool still = std::abs(d.x()) <= 2 && std::abs(d.y()) <= 2;
            if (left && !pressHandled_ && still &&
                (fn == 2 || (fn <= 1 && s && s->BottomForNextPrev() && InBottomStrip(p.y()))))
                leftHalf ? StepBackward(altAlone) : StepForward(altAlone);
        } else if ((left || button == Qt::RightButton) && (fn == 3 || fn == 4)) {
            if (!pressHandled_ && std::hypot(d.x(), d.y()) < 6) {
                const bool forward = (fn == 3) == left;
                forward ? StepForward(altAlone) : StepBackward(altAlone);
            }
            if (ViewCursor() == crMyCloseHand)
                SetViewCursor(crMyOpenHand);
            return;
        } else if (left && fn <= 1) {
            // A quick still click on a panned picture goes back to the fitted view.
            const int32_t mode = s ? s->BestFitWhenOpen() : 1;
            const qint64 now = Now();
            if (!pressHandled_ && std::hypot(d.x(), d.y()) < ScaleByDPI(6) &&
                now - pressTime_ < 500 && now - lastDoubleClick_ > 250 &&
                (fn == 1 || (mode != 0 && mode != 3 && (fn != 0 || mode != 2 || !FitsView()))))
                ArmZoomRestore();
        }
        HideMagnifier(true);
        if (ViewCursor() == crMyCloseHand)
            SetViewCursor(crMyOpenHand);
        if (m == Qt::NoModifier)
            UpdateCursorForPosition(false, p.x(), p.y());
        if (button == Qt::MiddleButton)
            ToggleFullScreenDebounced();
        else
            imago_->ResetUpdateLock();
    } catch (...) {
        // The release is dropped; the next press starts afresh.
    }
}

void TFImageViewer::ImageRightClick(Qt::KeyboardModifiers mods, QPoint) {
    buttonDown_ = false;
    if (pointerMode_ == TPointerMode::Zoom)
        return;
    const int32_t fn = ClickFunction(Settings());
    const bool shiftOrCtrl = mods & (Qt::ShiftModifier | Qt::ControlModifier);
    if (fn <= 2 || fn == 5 || shiftOrCtrl) {
        popupShown_ = true;
        emit CommandRequested(TViewerCommand::PopupMenu);
        popupShown_ = false;
    }
}

void TFImageViewer::ImagoDblClick(Qt::KeyboardModifiers mods, bool fromArchivePanel) {
    if (!form_.IsReady || (fromArchivePanel && form_.IsFullScreen))
        return;
    try {
        lastDoubleClick_ = Now();
        // The view's click zones say nothing about a click on the panel.
        if (!fromArchivePanel && (IsArrowCursor(ViewCursor()) || bottomZone_))
            return;
        if (imago_->IsEmpty() && !form_.IsFullScreen && !IsArchiveMode()) {
            emit CommandRequested(TViewerCommand::OpenFile);
            return;
        }
        const int32_t fn = ClickFunction(Settings());
        const bool emptyFullScreen =
            imago_->IsEmpty() && form_.IsFullScreen && FCurrentFile.isEmpty();
        if (!(fn <= 1 || fn == 5 || emptyFullScreen))
            return;
        if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return;
        TProgramSettings* s = Settings();
        const int32_t mode = s ? s->BestFitWhenOpen() : 1;
        if (form_.IsFullScreen && !FitsView() && (mode == 1 || mode == 2))
            ZoomToBestFit();
        emit CommandRequested(TViewerCommand::ToggleFullScreen);
    } catch (...) {
        // The double click is dropped; the window stays as it is and the next one acts.
    }
}

void TFImageViewer::ImagoMouseForward(Qt::KeyboardModifiers mods) {
    StepForward((mods & Qt::AltModifier) != 0);
}

void TFImageViewer::ImagoMouseBackward(Qt::KeyboardModifiers mods) {
    StepBackward((mods & Qt::AltModifier) != 0);
}

bool TFImageViewer::HandleInputEvent(QObject* watched, QEvent* event) {
    QWidget* port = imago_->viewport();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == imago_ || watched == this) {
            auto* e = static_cast<QKeyEvent*>(event);
            if (const TCommandRow* row = CommandOfKey(e->key(), e->modifiers() & kCommandModifiers);
                row && (row->Command == TViewerCommand::BrowserBackward ||
                        row->Command == TViewerCommand::BrowserForward)) {
                emit CommandRequested(row->Command);
                return true;
            }
            if (AnimationInPlace())
                return AnimatedPictureKeyDown(e->key(), e->modifiers());
            heldArrows_ |= HeldBit(e->key());
            return ImagoKeyDown(e->key(), e->modifiers());
        }
        return false;
    case QEvent::KeyRelease:
        if (watched == imago_ || watched == this) {
            auto* e = static_cast<QKeyEvent*>(event);
            if (!e->isAutoRepeat())
                heldArrows_ &= ~HeldBit(e->key());
            ImagoKeyUp(e->key(), e->modifiers());
        }
        return false;
    default:
        break;
    }
    if (watched == gifPic_)
        return HandleGifPicEvent(event);
    if (watched != port)
        return false;
    if (touch_ && touch_->HandleEvent(event))
        return true;
    switch (event->type()) {
    case QEvent::Enter:
        pointerGlobal_ = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
        pointerInView_ = true;
        break;
    case QEvent::Leave:
        pointerInView_ = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        pointerGlobal_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        pointerInView_ = true;
        break;
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::BackButton)
            ImagoMouseBackward(e->modifiers());
        else if (e->button() == Qt::ForwardButton)
            ImagoMouseForward(e->modifiers());
        else
            ImagoMouseDown(e->button(), e->modifiers(), e->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            ImagoDblClick(e->modifiers());
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        ImagoMouseMove(e->buttons(), e->modifiers(), e->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::BackButton || e->button() == Qt::ForwardButton)
            return true;
        const QPoint p = e->position().toPoint();
        ImageMouseUp(e->button(), e->modifiers(), p);
        if (e->button() == Qt::RightButton)
            ImageRightClick(e->modifiers(), p);
        return true;
    }
    case QEvent::Wheel:
        return WheelEvent(static_cast<QWheelEvent*>(event));
    default:
        return false;
    }
}

bool TFImageViewer::WheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (delta == 0)
        return false;
    // A notch is 120; finer wheels act once their turns add up to one.
    wheelAccumulated_ += delta;
    bool used = true;
    while (std::abs(wheelAccumulated_) >= 120) {
        const bool down = wheelAccumulated_ < 0;
        wheelAccumulated_ += down ? 120 : -120;
        used = ImagoMouseWheel(down, e->modifiers(), e->position().toPoint()) && used;
    }
    return used;
}

bool TFImageViewer::HandleGifPicEvent(QEvent* event) {
    if (!form_.IsReady || !gifPic_->isVisible())
        return false;
    if (touch_ && touch_->HandleEvent(event))
        return true;
    switch (event->type()) {
    case QEvent::Enter:
        pointerGlobal_ = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
        pointerInView_ = true;
        break;
    case QEvent::Leave:
        pointerInView_ = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        pointerGlobal_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        pointerInView_ = true;
        break;
    default:
        break;
    }
    const auto touchMade = [](const QMouseEvent* e) {
        return e->device() && e->device()->type() == QInputDevice::DeviceType::TouchScreen;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::BackButton)
            ImagoMouseBackward(e->modifiers());
        else if (e->button() == Qt::ForwardButton)
            ImagoMouseForward(e->modifiers());
        else
            GifPicMouseDown(e->button(), e->modifiers(), e->position().toPoint(), touchMade(e));
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            GifPicDblClick(e->modifiers(), touchMade(e));
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        GifPicMouseMove(e->buttons(), e->modifiers(), e->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::BackButton && e->button() != Qt::ForwardButton)
            GifPicMouseUp(e->button(), e->modifiers(), e->position().toPoint(), touchMade(e));
        return true;
    }
    case QEvent::Wheel:
        return WheelEvent(static_cast<QWheelEvent*>(event));
    default:
        return false;
    }
}

} // namespace orbipix
