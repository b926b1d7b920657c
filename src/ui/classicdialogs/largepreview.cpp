/*
 * Shows one picture in a modal-style window, first from the small bitmap it is given and then from
 * the full file, which a pool thread decodes. The result is queued back to the window's thread,
 * where it replaces the bitmap, resizes the window and is fitted again. Zoom changes from keys,
 * wheel and clicks meet in ZoomTo, which also keeps fitted_ up to date; while that flag is set,
 * the event filter refits the picture after each resize of the view. The shared alive_ flag lets a
 * decode outlast the window.
 */
#include "ui/classicdialogs/largepreview.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

TLargePreview::TLargePreview(QWidget* owner, const QString& file, TIEBitmap* shown)
    : TTntForm(owner), file_(file), alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(file);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImagoView = new TImagoView(this);
    ImagoView->setObjectName(QStringLiteral("ImagoView"));
    ImagoView->SetNoZoomFileterWhenZoomIn(true);
    ImagoView->SetMouseInteract(miScroll);
    ImagoView->SetBackground(TColor(0xF0F0F0));
    ImagoView->SetCenter(true);
    ImagoView->SetScrollBars(ssBoth);
    ImagoView->installEventFilter(this);
    ImagoView->viewport()->installEventFilter(this);
    ImagoView->OnMouseWheel = [this](void*, Qt::KeyboardModifiers, int32_t delta, QPoint,
                                     bool& handled) {
        if (delta == 0)
            return;
        ZoomTo(delta > 0 ? IENextZoomIn(FitIfLargerZoom(), ImagoView->Zoom())
                         : IENextZoomOut(FitIfLargerZoom(), ImagoView->Zoom()));
        handled = true;
    };
    connect(ImagoView, &TImagoView::ViewChanged, this, [this](int) { ZoomChanged(); });
    layout->addWidget(ImagoView);
    if (shown && !shown->IsEmpty())
        ImagoView->IEBitmap()->Assign(shown);
    ImagoView->Update();
    clickTimer_ = new QTimer(this);
    clickTimer_->setSingleShot(true);
    // A quick click toggles between 100 % and the fitting zoom. It acts only after the timer's
    // short wait, so that a double click can still stop it, and the window may have been closed in
    // that time, hence the visibility test.
    connect(clickTimer_, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        if (std::abs(ImagoView->Zoom() - 100) > 1e-6)
            ZoomTo(100);
        else
            ToggleFit();
    });

    FitWindow(shown ? shown->Width() : 0, shown ? shown->Height() : 0);

    // The picture at full size, read away from the window.
    std::shared_ptr<bool> alive = alive_;
    // The decode may still run when the window is destroyed. The task therefore works on its own
    // copies of the path and the flag, and does not touch the window's members on the pool thread.
    QThreadPool::globalInstance()->start([this, alive, file] {
        auto full = std::make_shared<TIEBitmap>();
        bool ok = false;
        try {
            TImagoIO io;
            io.AttachIEBitmap(full.get());
            io.IOParams().JPEG_EnableAdjustOrientation = true;
            io.LoadFromFile(file);
            ok = !io.AbortFlag() && !full->IsEmpty();
        } catch (...) {
            // ok stays false: the window keeps showing the smaller picture it was given.
            ok = false;
        }
        // Queued to qApp and not to the window, which may be gone by then. The destructor clears
        // the flag on the same thread that runs this function, so the flag cannot change between
        // the test and the use of the members.
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, full, ok] {
                if (!*alive)
                    return;
                // A failed read also counts as loaded: whoever waits on Loaded() must not wait for
                // ever.
                if (!ok) {
                    loaded_ = true;
                    return;
                }
                ImagoView->IEBitmap()->Assign(full.get());
                ImagoView->Update();
                // The window takes the size of the real picture, then the picture is fitted.
                FitWindow(full->Width(), full->Height());
                // Waits one turn of the event loop so that the resize just asked for can reach the
                // view, whose area the fit measures. Loaded() turns true only after that fit.
                QTimer::singleShot(0, this, [this] {
                    Fit();
                    loaded_ = true;
                });
            },
            Qt::QueuedConnection);
    });
}

// Clearing the flag makes a result that is still queued return without touching the destroyed
// window.
TLargePreview::~TLargePreview() {
    *alive_ = false;
}

// On a work area of 1920 x 1080 the limits are 1632 x 918. With no display scaling, a 2000 x 500
// picture gets 1632 x 500 and is also maximised, because its width reaches the limit; an empty
// picture (0 x 0) gets the minimum of 400 x 400.
void TLargePreview::FitWindow(int width, int height) {
    // Sized to the picture within 85 % of the work area, at least 400 x 400, in its middle.
    QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                                 : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int mostW = int(std::lround(0.85 * work.width()));
    const int mostH = int(std::lround(0.85 * work.height()));
    const int cw = std::max(std::min(mostW, width), IEScaleByDPI(400));
    const int ch = std::max(std::min(mostH, height), IEScaleByDPI(400));
    resize(cw, ch);
    move(work.center() - QPoint(cw / 2, ch / 2));
    if (width >= mostW - 1 || height >= mostH - 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// The smaller of the two ratios wins, so the whole picture is visible: 1600 x 900 in an area of
// 800 x 600 gives 50. A small picture is enlarged, 400 x 300 in the same area giving 200, up to
// 5000 %.
double TLargePreview::FitZoom() const {
    TIEBitmap* image = ImagoView->IEBitmap();
    if (!image || image->IsEmpty())
        return 100;
    // The whole client area: a fitted picture needs no scroll bars.
    const QSize area = ImagoView->contentsRect().size();
    const double z =
        std::min(double(area.height()) / image->Height(), double(area.width()) / image->Width()) *
        100;
    return std::round(std::min(z, 5000.0) * 10000) / 10000;
}

// The zoom the window treats as fitted: unlike FitZoom it never enlarges, so a picture smaller
// than the area stays at 100.
double TLargePreview::FitIfLargerZoom() const {
    TIEBitmap* image = ImagoView->IEBitmap();
    if (!image || image->IsEmpty())
        return 100;
    const QSize area = ImagoView->contentsRect().size();
    return image->Width() > area.width() || image->Height() > area.height() ? FitZoom() : 100;
}

void TLargePreview::Fit() {
    ImagoView->SetZoom(FitIfLargerZoom());
    ZoomChanged();
    fitted_ = true;
}

void TLargePreview::ZoomTo(double zoom) {
    // Set before the early return, so that asking for the zoom already shown still updates the
    // flag. Any zoom other than the fitting one ends the refitting on resize.
    fitted_ = std::abs(zoom - FitIfLargerZoom()) < 1e-6;
    if (std::abs(zoom - ImagoView->Zoom()) < 1e-6)
        return;
    // The point under the mouse stays the anchor of the zoom; with the pointer outside the view
    // its middle is used.
    const QPoint mouse = ImagoView->viewport()->mapFromGlobal(QCursor::pos());
    const QPoint at = ImagoView->viewport()->rect().contains(mouse)
                          ? mouse
                          : ImagoView->viewport()->rect().center();
    ImagoView->ZoomAt(at.x(), at.y(), zoom, false);
    ZoomChanged();
}

// Uses FitZoom, so a small picture is enlarged to the area. A picture that fits at exactly 100 %
// would not change, so it goes to 200 % instead.
void TLargePreview::ToggleFit() {
    const double fit = FitZoom();
    if (std::abs(fit - 100) > 1e-6)
        ZoomTo(fit);
    else
        ZoomTo(200);
}

void TLargePreview::ZoomChanged() {
    setWindowTitle(QString::number(std::lround(ImagoView->Zoom())) + QStringLiteral("%   ") +
                   file_);
}

void TLargePreview::showEvent(QShowEvent* event) {
    TTntForm::showEvent(event);
    // Only the first show fits the picture; a later one keeps the zoom the user has chosen.
    if (activated_)
        return;
    activated_ = true;
    Fit();
    ImagoView->setFocus();
}

void TLargePreview::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const double zoom = ImagoView->Zoom();
    if (key == Qt::Key_Escape) {
        reject();
    } else if (plain && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // The digit gives the hundreds: 3 zooms to 300 %, and 3 again goes back to the fitting
        // zoom.
        const double n = 100.0 * (key - Qt::Key_0);
        if (std::abs(zoom - n) > 1e-6)
            ZoomTo(n);
        else
            ZoomTo(FitIfLargerZoom());
    } else if (plain && (key == Qt::Key_0 || key == Qt::Key_B)) {
        ZoomTo(FitIfLargerZoom());
    } else if (plain && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
        ZoomTo(IENextZoomIn(FitIfLargerZoom(), zoom));
    } else if (plain && key == Qt::Key_Minus) {
        ZoomTo(IENextZoomOut(FitIfLargerZoom(), zoom));
    } else if (plain && key == Qt::Key_A) {
        ZoomTo(100);
    } else if (plain && key == Qt::Key_Space) {
        ZoomTo(std::abs(zoom - 100) > 1e-6 ? 100 : FitIfLargerZoom());
    } else if (key == Qt::Key_Up && zoom < 100) {
        ZoomTo(100);
    } else {
        TTntForm::keyPressEvent(event);
    }
}

bool TLargePreview::eventFilter(QObject* watched, QEvent* event) {
    // The window is sized (and maximised) after the picture arrives, and the window system may
    // settle its size later still: a fitted picture stays fitted to the final size.
    if (watched == ImagoView && event->type() == QEvent::Resize && fitted_)
        QTimer::singleShot(0, this, [this] {
            // Tested again because the user may have zoomed between the resize and this call;
            // fitting then would undo that zoom.
            if (fitted_)
                Fit();
        });
    // The view has the focus, so its keys are offered to the window first. A key the window leaves
    // unaccepted goes on to the view.
    if (watched == ImagoView && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return event->isAccepted();
    }
    if (watched != ImagoView->viewport())
        return TTntForm::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return TTntForm::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            clickTimer_->stop();
            pressAt_ = mouse->position().toPoint();
            pressTick_.start();
        }
        break;
    case QEvent::MouseButtonRelease: {
        const QPoint d = mouse->position().toPoint() - pressAt_;
        const bool pressed = pressAt_ != QPoint(-1, -1) && pressTick_.isValid();
        // A release without a recorded press gets a huge holding time, which fails the time limits
        // below.
        const qint64 held = pressed ? pressTick_.elapsed() : 1 << 30;
        pressAt_ = QPoint(-1, -1);
        if (mouse->button() == Qt::MiddleButton) {
            reject();
            return true;
        }
        // A right click closes only if it is short and nearly still. The left button has tighter
        // limits, as it also drags the picture: released after 120 ms and 1 pixel away it counts
        // as a click, after a 50 pixel drag it does not.
        const int slack = IEScaleByDPI(5);
        if (mouse->button() == Qt::RightButton && pressed && std::abs(d.x()) <= slack &&
            std::abs(d.y()) <= slack && held < 500) {
            reject();
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            const int tolerance = IEScaleByDPI(2);
            if (pressed && std::abs(d.x()) <= tolerance && std::abs(d.y()) <= tolerance &&
                held < 300)
                clickTimer_->start(100);
            else
                clickTimer_->stop();
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        clickTimer_->stop();
        reject();
        return true;
    default:
        break;
    }
    return TTntForm::eventFilter(watched, event);
}

} // namespace orbipix
