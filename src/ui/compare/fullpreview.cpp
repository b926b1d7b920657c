/*
 * Shows two borrowed pictures side by side and keeps both views at the same zoom and scroll
 * position. The opener calls SetPictures and fills the public fields before showing; the first
 * show runs Activate, which places both views on the given centre. From then on a change in either
 * view reaches the other through Follow, with activated_ holding it back during start-up and
 * following_ stopping it from answering itself. Keys and the Fit, + and - buttons go through
 * ZoomLeft, while the wheel and 1:1 zoom a view directly. A third view lies over the left one and
 * appears only while Compare is held. Closing passes through done, which writes the result fields.
 */
#include "ui/compare/fullpreview.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>

#include "common/dpiscale.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

TNoPressHoldPanel::TNoPressHoldPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// Accepting the event without opening a menu also stops it from travelling on to the parent
// widget, which might open one of its own.
void TNoPressHoldPanel::contextMenuEvent(QContextMenuEvent* event) {
    // A long press is not a right click here.
    event->accept();
}

TImagoTrackBar::TImagoTrackBar(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

// Moves the thumb first and then lets QSlider handle the press, so its own hit test finds the
// thumb under the pointer and starts a drag. Vertical bars, other buttons and an empty range
// (maximum equal to minimum) get the plain QSlider behaviour.
void TImagoTrackBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && orientation() == Qt::Horizontal &&
        maximum() > minimum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect thumb =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        QRect channel =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QPoint at = event->position().toPoint();
        if (!thumb.isEmpty() && !channel.isEmpty()) {
            // The groove can be thinner than the thumb. Stretching it to the thumb's height lets a
            // click just above or below the groove count as well.
            channel.setTop(thumb.top());
            channel.setBottom(thumb.bottom());
            if (!thumb.contains(at) && channel.contains(at)) {
                // The thumb's middle can reach only half a thumb in from either end.
                const int half = thumb.width() / 2;
                const int left = channel.left() + half, right = channel.right() - half;
                // Guards the division below: a channel no wider than the thumb leaves no travel,
                // and the value stays as it is.
                if (right > left) {
                    // With a channel from 0 to 110 and a thumb 10 wide, the travel is 5 to 105. A
                    // click at 30 gives a share of 0.25, which on a range of 0 to 200 sets 50. A
                    // click at 2 is clamped to 5 and gives the minimum.
                    const int x = std::clamp(at.x(), left, right);
                    const double share = double(x - left) / double(right - left);
                    setValue(minimum() + int(std::lround((maximum() - minimum()) * share)));
                }
            }
        }
    }
    // The thumb is under the pointer now: the press goes on as a drag of it.
    QSlider::mousePressEvent(event);
}

// Works only from its arguments, so it can be used without a window. Zooms are positive, which
// leaves -1 free to mean "not a zoom key"; callers test for a value below zero.
double PreviewKeyZoom(int key, Qt::KeyboardModifiers modifiers, double fitZoom,
                      double currentZoom) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (key == Qt::Key_A && plain)
        return 100;
    if ((key == Qt::Key_B || key == Qt::Key_Space) && plain)
        return fitZoom;
    // Modifiers are not checked for the steps, because many keyboards need Shift to type a plus.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus)
        return IENextZoomIn(fitZoom, currentZoom);
    if (key == Qt::Key_Minus)
        return IENextZoomOut(fitZoom, currentZoom);
    if (key == Qt::Key_0 && ctrl)
        return 100;
    if (key == Qt::Key_0 && plain)
        return fitZoom;
    // Qt numbers the digit keys in sequence, so the difference is the digit itself: 3 gives 300.
    // With Ctrl, Alt or Shift held a digit from 1 to 9 falls through to -1.
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && plain)
        return 100.0 * (key - Qt::Key_0);
    return -1;
}

TMyFullPreview::TMyFullPreview(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("MyFullPreview"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Full Screen Compare"));

    panel1_ = new QWidget(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    label3_ = new QLabel(QStringLiteral("Original file size:"), panel1_);
    oldFileSizeText = new QLabel(QStringLiteral("---"), panel1_);
    oldFileSizeText->setObjectName(QStringLiteral("oldFileSizeText"));
    label24_ = new QLabel(QStringLiteral("New file size:"), panel1_);
    NewFileSizeText = new QLabel(QStringLiteral("---"), panel1_);
    NewFileSizeText->setObjectName(QStringLiteral("NewFileSizeText"));
    BntClose = new QPushButton(QStringLiteral("Close"), panel1_);
    BntClose->setObjectName(QStringLiteral("BntClose"));
    // Enter, when no child widget takes it, presses the default button and so closes the window.
    BntClose->setDefault(true);
    ControlPanel = new TNoPressHoldPanel(panel1_);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    ControlPanel->resize(ScaleByDPI(222), ScaleByDPI(31));
    // Each row holds the address of the member to fill, so the loop can create the button and
    // store it in its field. The address also tells the loop which button gets the wider size.
    const struct {
        QToolButton** button;
        const char* name;
        const char* text;
        const char* hint;
    } buttons[] = {
        {&BntOriginalSize, "BntOriginalSize", "1:1", "Actual Size"},
        {&BestFit, "BestFit", "Fit", "Fit to Window"},
        {&BntOverPreview, "BntOverPreview", "Compare",
         "Hold down this button to\rpreview the result in the\rleft-hand-side window."},
        {&BntZoomIn, "BntZoomIn", "+", "Zoom In"},
        {&BntZoomOut, "BntZoomOut", "-", "Zoom Out"},
    };
    int x = ScaleByDPI(3);
    for (const auto& b : buttons) {
        auto* button = new QToolButton(ControlPanel);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromLatin1(b.text));
        button->setToolTip(QString::fromLatin1(b.hint));
        button->setAutoRaise(true);
        const int w = b.button == &BntOverPreview ? ScaleByDPI(66) : ScaleByDPI(36);
        button->setGeometry(x, ScaleByDPI(3), w, ScaleByDPI(25));
        x += w + ScaleByDPI(3);
        *b.button = button;
    }

    panel3_ = new QWidget(this);
    panel3_->setObjectName(QStringLiteral("Panel3"));
    Imago1 = new TImagoView(panel3_);
    Imago2 = new TImagoView(panel3_);
    Imago3 = new TImagoView(panel3_);
    Imago1->setObjectName(QStringLiteral("Imago1"));
    Imago2->setObjectName(QStringLiteral("Imago2"));
    Imago3->setObjectName(QStringLiteral("Imago3"));
    for (TImagoView* v : {Imago1, Imago2, Imago3}) {
        v->SetBackground(TColor(13158600));
        v->SetScrollBars(ssNone);
        v->SetMouseInteract(0); // scrolling starts a moment after opening (see Activate)
        v->setFocusPolicy(Qt::StrongFocus);
        v->setMouseTracking(true);
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        // Each view zooms about its own middle, and the other is brought along only by the
        // ViewChanged connections below. The event counts as handled even when the next step
        // equals the present zoom, but a zero delta leaves handled untouched.
        v->OnMouseWheel = [this, v](void*, Qt::KeyboardModifiers, int32_t delta, QPoint,
                                    bool& handled) {
            if (delta == 0)
                return;
            const double fit = FitZoom();
            const double zoom =
                delta > 0 ? IENextZoomIn(fit, v->Zoom()) : IENextZoomOut(fit, v->Zoom());
            if (std::abs(zoom - v->Zoom()) > 1e-6)
                v->ZoomAt(v->GetViewWidth() / 2, v->GetViewHeight() / 2, zoom, true);
            handled = true;
        };
    }
    Imago3->hide();
    // Imago3 is not connected: it takes its zoom and position from Imago2 when Compare is pressed.
    connect(Imago1, &TImagoView::ViewChanged, this, [this](int) { Follow(Imago1); });
    connect(Imago2, &TImagoView::ViewChanged, this, [this](int) { Follow(Imago2); });
    LabelLeft = new QLabel(BeforeCaption, panel3_);
    LabelLeft->setObjectName(QStringLiteral("LabelLeft"));
    LabelRight = new QLabel(AfterCaption, panel3_);
    LabelRight->setObjectName(QStringLiteral("LabelRight"));
    ZoomLabel = new QLabel(QStringLiteral("100%"), panel3_);
    ZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));

    connect(BntClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(BntOriginalSize, &QToolButton::clicked, this, [this] {
        for (TImagoView* v : {Imago1, Imago2})
            if (std::abs(v->Zoom() - 100) > 1e-6)
                v->ZoomAt(v->GetViewWidth() / 2, v->GetViewHeight() / 2, 100, true);
    });
    connect(BestFit, &QToolButton::clicked, this, [this] { ZoomLeft(std::min(FitZoom(), 100.0)); });
    // The zoom steps act on pressed, so the picture changes as the button goes down and not on
    // release.
    connect(BntZoomIn, &QToolButton::pressed, this,
            [this] { ZoomLeft(IENextZoomIn(FitZoom(), Imago1->Zoom())); });
    connect(BntZoomOut, &QToolButton::pressed, this,
            [this] { ZoomLeft(IENextZoomOut(FitZoom(), Imago1->Zoom())); });
    connect(BntOverPreview, &QToolButton::pressed, this, [this] { HoldCompare(true); });
    connect(BntOverPreview, &QToolButton::released, this, [this] { HoldCompare(false); });
}

// The views are child widgets and are destroyed only after this body has run, so they let go of
// the borrowed pictures here.
TMyFullPreview::~TMyFullPreview() {
    // The pictures are the opener's.
    for (TImagoView* v : {Imago1, Imago2, Imago3})
        v->SetExternalBitmap(nullptr);
}

// The third view gets the "After" picture too, since it covers the left view while Compare is
// held.
void TMyFullPreview::SetPictures(TIEBitmap* before, TIEBitmap* after) {
    Imago1->SetExternalBitmap(before);
    Imago2->SetExternalBitmap(after);
    Imago3->SetExternalBitmap(after);
}

// The smaller of the two ratios makes both sides fit: a 4000 by 3000 picture in a 1000 by 600 view
// gives min(0.2, 0.25), so 20. A missing or empty picture gives 100, which also avoids dividing by
// zero.
double TMyFullPreview::FitZoom() const {
    TIEBitmap* image = Imago1->IEBitmap();
    if (!image || image->Width() <= 0 || image->Height() <= 0)
        return 100;
    const double w = Imago1->GetViewWidth(), h = Imago1->GetViewHeight();
    if (image->Width() <= w && image->Height() <= h)
        return 100;
    return std::min(5000.0, std::min(h / image->Height(), w / image->Width()) * 100);
}

void TMyFullPreview::showEvent(QShowEvent* event) {
    // The whole monitor: the chosen one when it is there, else the owner's.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An index of -1 or past the end of the list falls back to the owner's screen, and without an
    // owner the primary screen is used.
    QScreen* screen = MonitorIndex >= 0 && MonitorIndex < screens.size() ? screens[MonitorIndex]
                      : parentWidget() && parentWidget()->screen()
                          ? parentWidget()->screen()
                          : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    LabelLeft->setText(BeforeCaption);
    LabelRight->setText(AfterCaption);
    QDialog::showEvent(event);
    // Only the first show applies the opener's centre and zoom; showing the same window again
    // keeps the position the user left.
    if (!activated_)
        Activate();
}

// Runs once the window has its monitor's size, because the scroll position is worked out from the
// size of the views.
void TMyFullPreview::Activate() {
    LayOut();
    oldFileSizeText->setText(OldFileSize);
    NewFileSizeText->setText(NewFileSize);
    panel1_->resize(width(), panel1_->height()); // the size texts sit by the control panel
    // The size texts have just changed width, and the left pair is placed backwards from the
    // control panel, so the labels must be laid out again.
    LayOut();
    const double zoom = std::max(StartZoom, 100.0);
    // Both views are placed by hand below, so Follow must stay out until they agree.
    following_ = true;
    Imago1->LockUpdate();
    Imago2->LockUpdate();
    // Turns a picture point into the scroll offset that puts it in the middle. Point 400 at zoom
    // 200 lies at pixel 800; in a view 600 wide the offset is 800 - 300 = 500. done does the
    // reverse.
    const int32_t x0 = int32_t(std::lround(CenterX * zoom / 100.0)) - Imago1->GetViewWidth() / 2;
    const int32_t y0 = int32_t(std::lround(CenterY * zoom / 100.0)) - Imago1->GetViewHeight() / 2;
    for (TImagoView* v : {Imago1, Imago2}) {
        // The zoom comes before the position, because the offsets are counted in pixels at the new
        // zoom.
        v->SetZoom(zoom);
        v->SetViewXY(x0, y0);
    }
    Imago1->UnlockUpdate();
    Imago2->UnlockUpdate();
    following_ = false;
    ZoomLabel->setText(QString::number(std::lround(Imago1->Zoom())) + QStringLiteral("%"));
    activated_ = true;
    // The click that opened the window must not start a drag.
    QTimer::singleShot(200, this, [this] {
        // The timer has this window as its context object, so it is dropped if the window is
        // destroyed within the 200 ms.
        for (TImagoView* v : {Imago1, Imago2, Imago3})
            v->SetMouseInteract(miScroll);
    });
}

void TMyFullPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

// Places the widgets by hand from the current size, as there is no Qt layout. It can be called
// repeatedly, and must be after a change of size or of the size texts.
void TMyFullPreview::LayOut() {
    const int top = ScaleByDPI(37);
    panel1_->setGeometry(0, 0, width(), top);
    panel3_->setGeometry(0, top, width(), std::max(0, height() - top));
    // The top panel: Close at the right, the buttons in the middle, the sizes beside them.
    BntClose->adjustSize();
    BntClose->move(width() - BntClose->width() - 6, (top - BntClose->height()) / 2);
    ControlPanel->move((width() - ControlPanel->width()) / 2, (top - ControlPanel->height()) / 2);
    for (QLabel* l : {label3_, oldFileSizeText, label24_, NewFileSizeText})
        l->adjustSize();
    const int textTop = (top - label3_->height()) / 2;
    oldFileSizeText->move(ControlPanel->x() - 20 - oldFileSizeText->width(), textTop);
    label3_->move(oldFileSizeText->x() - 4 - label3_->width(), textTop);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The gaps match the
    // left side: 20 pixels to the panel and 4 between label and value.
    label24_->move(ControlPanel->geometry().right() + 1 + 20, textTop);
    NewFileSizeText->move(label24_->geometry().right() + 5, textTop);
    // The views side by side under their captions.
    const int captions = ScaleByDPI(18);
    // Both views get the same width, so equal scroll offsets show the same part of the picture.
    // For a panel 1920 wide, w is 959: the left view covers pixels 1 to 959 and the right one 960
    // to 1918, leaving one pixel free at each edge.
    const int w = (panel3_->width() - 2) / 2, h = std::max(0, panel3_->height() - captions);
    Imago1->setGeometry(1, captions, w, h);
    Imago3->setGeometry(Imago1->geometry());
    Imago2->setGeometry(Imago1->geometry().right() + 1, captions, w, h);
    for (QLabel* l : {LabelLeft, LabelRight, ZoomLabel})
        l->adjustSize();
    const int labelTop = (captions - LabelLeft->height()) / 2;
    LabelLeft->move(Imago1->x() + (w - LabelLeft->width()) / 2, labelTop);
    LabelRight->move(Imago2->x() + (w - LabelRight->width()) / 2, labelTop);
    ZoomLabel->move((panel3_->width() - ZoomLabel->width()) / 2, labelTop);
}

// Copies zoom and position from one view to the other. Setting them can raise ViewChanged on the
// receiving view, which would call back here; following_ ends that loop. The zoom is copied first,
// since the offsets belong to it.
void TMyFullPreview::Follow(TImagoView* from) {
    if (!activated_ || following_)
        return;
    following_ = true;
    TImagoView* to = from == Imago1 ? Imago2 : Imago1;
    if (std::abs(to->Zoom() - from->Zoom()) > 1e-6)
        to->SetZoom(from->Zoom());
    if (to->ViewX() != from->ViewX() || to->ViewY() != from->ViewY())
        to->SetViewXY(from->ViewX(), from->ViewY());
    ZoomLabel->setText(QString::number(std::lround(Imago1->Zoom())) + QStringLiteral("%"));
    ZoomLabel->adjustSize();
    ZoomLabel->move((panel3_->width() - ZoomLabel->width()) / 2, ZoomLabel->y());
    following_ = false;
}

// Follow is called even when the zoom is already right, so the right view and the label are
// brought into step in that case too.
void TMyFullPreview::ZoomLeft(double zoom) {
    if (std::abs(Imago1->Zoom() - zoom) > 1e-6)
        Imago1->ZoomAt(Imago1->GetViewWidth() / 2, Imago1->GetViewHeight() / 2, zoom, true);
    Follow(Imago1);
}

// Returns true when the key was used, which tells the callers to stop passing it on. The fitting
// zoom is capped at 100, as PreviewKeyZoom expects.
bool TMyFullPreview::ViewKey(int key, Qt::KeyboardModifiers modifiers) {
    const double zoom = PreviewKeyZoom(key, modifiers, std::min(FitZoom(), 100.0), Imago1->Zoom());
    if (zoom < 0)
        return false;
    ZoomLeft(zoom);
    return true;
}

// Lays the "After" picture over the left view at the zoom and position of the right one, taken at
// the moment of pressing. The left caption changes with it and is restored from BeforeCaption on
// release.
void TMyFullPreview::HoldCompare(bool held) {
    if (held) {
        Imago3->LockUpdate();
        Imago3->SetZoom(Imago2->Zoom());
        Imago3->SetViewXY(Imago2->ViewX(), Imago2->ViewY());
        Imago3->UnlockUpdate();
        Imago3->show();
        Imago3->raise();
        LabelLeft->setText(LabelRight->text());
    } else {
        Imago3->hide();
        LabelLeft->setText(BeforeCaption);
    }
    // The two captions can differ in width, so the label is resized and centred over the left view
    // again.
    LabelLeft->adjustSize();
    LabelLeft->move(Imago1->x() + (Imago1->width() - LabelLeft->width()) / 2, LabelLeft->y());
}

void TMyFullPreview::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on the press of Escape. Swallowing it here leaves the closing to
    // keyReleaseEvent, which accepts.
    if (event->key() == Qt::Key_Escape)
        return; // closes on release
    if (ViewKey(event->key(), event->modifiers() & ~Qt::KeypadModifier))
        return;
    QDialog::keyPressEvent(event);
}

void TMyFullPreview::keyReleaseEvent(QKeyEvent* event) {
    const bool ctrlS = event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier);
    // A held key can send repeated releases on some platforms; only the real one closes the
    // window. For Ctrl+S, Ctrl must still be down when S goes up.
    if ((event->key() == Qt::Key_Escape || ctrlS) && !event->isAutoRepeat()) {
        accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// The filter sees events before the views do. Zoom keys are taken from the view itself, so its own
// key handling does not act on them, while mouse events are watched on its viewport.
bool TMyFullPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Imago1 || watched == Imago2 || watched == Imago3) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (ViewKey(key->key(), key->modifiers() & ~Qt::KeypadModifier))
                return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // The mouse reaches the views' picture areas.
    if (watched == Imago1->viewport() || watched == Imago2->viewport() ||
        watched == Imago3->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            accept();
            return true;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
                accept();
                return true;
            }
            break;
        case QEvent::MouseMove:
            // The focus follows the pointer without a click, so keys go to the view under it. The
            // check keeps mouse movement over an inactive window from moving the focus.
            if (isActiveWindow())
                static_cast<QWidget*>(watched)->parentWidget()->setFocus();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting and rejecting both arrive here, so the results are filled however the dialog ends.
// They are written before QDialog::done, which hides the window and emits finished, so a listener
// finds them ready.
void TMyFullPreview::done(int result) {
    // What the left view shows in its middle goes back to the opener.
    const double zoom = Imago1->Zoom() > 0 ? Imago1->Zoom() : 100;
    // Only the returned zoom is raised to 100; the centre is computed with the real one. At zoom
    // 50, offset 0 and a view 600 wide, the centre is 300 * 100 / 50 = 600.
    ResultZoom = std::max(zoom, 100.0);
    ResultCenterX =
        int32_t(std::lround((Imago1->ViewX() + Imago1->GetViewWidth() / 2.0) * 100.0 / zoom));
    ResultCenterY =
        int32_t(std::lround((Imago1->ViewY() + Imago1->GetViewHeight() / 2.0) * 100.0 / zoom));
    QDialog::done(result);
}

} // namespace orbipix
