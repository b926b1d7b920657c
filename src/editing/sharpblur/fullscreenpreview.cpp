/*
 * Shows one picture on a borderless window in either of two states: fitted, with a picture already
 * reduced to the screen drawn at 100 %, or zoomed, with the full-size picture at a percentage. The
 * state is fitted_, and Show picks the matching bitmap, filtered or original, so the zoom methods
 * set fitted_ first, then call Show and only then place the zoom. Mouse, wheel, touch and keys on
 * the view end in those same methods. The bitmaps belong to the caller, which hands in results
 * through ShowResult and reports its filtering through ShowProgress. The panel has no layout;
 * PlacePanel computes its geometry.
 */
#include "editing/sharpblur/fullscreenpreview.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include "common/graphicstypes.h"
#include "editing/enhancecolors/viewtouch.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"

namespace orbipix {
namespace {

// The pointer the program registers as its open hand.
constexpr int32_t kOpenHandCursor = 1225;

} // namespace

// Builds the view, the touch handler and the panel, but attaches no picture: that happens at the
// first Show, reached through OpenAt, ShowResult or a zoom command.
TFullScreenPreview::TFullScreenPreview(TIEBitmap* original, TIEBitmap* originalReduced,
                                       QWidget* owner)
    : QDialog(owner), original_(original), originalReduced_(originalReduced) {
    setObjectName(QStringLiteral("FullScreenPreview"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The window covers the owner's monitor, or the primary one when the owner has none.
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    view_ = new TImagoView(this);
    view_->setObjectName(QStringLiteral("FullScreenView"));
    view_->SetBackground(clBlack);
    view_->SetScrollBars(ssNone);
    view_->SetMouseInteract(miScroll);
    view_->SetZoomFilter(rfNone);
    // Keys arrive at the view, which has the focus, and mouse events at its viewport, so both are
    // filtered.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    // Without tracking, moves are reported only while a button is held, and neither the cursor nor
    // a leftover bar would follow plain pointer movement.
    view_->viewport()->setMouseTracking(true);
    closeTimer_ = new QTimer(this);
    closeTimer_->setSingleShot(true);
    // The window may have been closed by a key or the Close button during the wait, hence the
    // visibility test.
    connect(closeTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            accept();
    });
    // Touch: one finger scrolls the zoomed picture, two fingers zoom about their centre, a
    // double tap closes the window as a double click does.
    auto* touch = new TViewTouch(view_);
    // The finger's movement is subtracted from the view position, so the picture follows the
    // finger. A fitted picture has nothing to scroll.
    touch->OnPan = [this](QPoint d) {
        if (!fitted_)
            view_->SetViewXY(view_->ViewX() - d.x(), view_->ViewY() - d.y());
    };
    touch->OnPinch = [this](double factor, QPoint centre, bool begin) {
        Pinch(factor, centre, begin);
    };
    touch->OnDoubleTap = [this](QPoint) { closeTimer_->start(200); };

    // The panel and its controls are placed by PlacePanel.
    panel_ = new QWidget(view_);
    panel_->setObjectName(QStringLiteral("FullScreenPanel"));
    panel_->setAutoFillBackground(true);
    compare_ = new QPushButton(QStringLiteral("Hold Down to See Original Image"), panel_);
    // In a QDialog an auto-default button is clicked by Enter. Enter closes this window, so none
    // of the panel's buttons may take it.
    compare_->setAutoDefault(false);
    zoomIn_ = new QPushButton(QStringLiteral("+"), panel_);
    zoomIn_->setToolTip(QStringLiteral("Zoom In"));
    zoomIn_->setAutoDefault(false);
    zoomLabel_ = new QLabel(QStringLiteral("100%"), panel_);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomOut_ = new QPushButton(QStringLiteral("-"), panel_);
    zoomOut_->setToolTip(QStringLiteral("Zoom Out"));
    zoomOut_->setAutoDefault(false);
    close_ = new QPushButton(QStringLiteral("Close"), panel_);
    close_->setAutoDefault(false);
    // The busy bar sits on the view just under the panel while the picture is filtered.
    bar_ = new QProgressBar(view_);
    bar_->setRange(0, 100);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->hide();

    // The button compares while held, whatever CompareOnPress says; that flag governs only presses
    // on the picture itself.
    connect(compare_, &QPushButton::pressed, this, [this] { Show(true); });
    connect(compare_, &QPushButton::released, this, [this] { Show(false); });
    connect(zoomIn_, &QPushButton::clicked, this, [this] { ZoomIn(); });
    connect(zoomOut_, &QPushButton::clicked, this, [this] { ZoomOut(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

TFullScreenPreview::~TFullScreenPreview() {
    // The shown bitmap is the caller's, so the view lets go of it before it is destroyed as a
    // child of this window.
    view_->SetExternalBitmap(nullptr);
}

// Moves the caller's widgets onto the panel, which becomes their parent. They must come back
// through ReleaseRows before this window is deleted, or they are deleted with it.
void TFullScreenPreview::HostRows(std::vector<THostedControl> rows, bool radiusRow) {
    hosted_ = std::move(rows);
    radiusRow_ = radiusRow;
    for (const THostedControl& c : hosted_) {
        // Read before setParent, which hides a widget; an X button that was hidden in the settings
        // panel stays hidden here.
        const bool shown = !c.Widget->isHidden();
        c.Widget->setParent(panel_);
        c.Widget->setVisible(shown);
    }
    PlacePanel();
}

// Afterwards the widgets have no parent, so the caller must give them a new one. With no hosted
// rows the result is empty.
std::vector<QWidget*> TFullScreenPreview::ReleaseRows() {
    std::vector<QWidget*> rows;
    for (const THostedControl& c : hosted_) {
        c.Widget->hide();
        c.Widget->setParent(nullptr);
        rows.push_back(c.Widget);
    }
    // Emptied before PlacePanel, which would otherwise still move widgets that are no longer on
    // the panel.
    hosted_.clear();
    radiusRow_ = false;
    PlacePanel();
    return rows;
}

void TFullScreenPreview::SetCompareSize(QSize size) {
    compareSize_ = size;
    PlacePanel();
}

void TFullScreenPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The view is stretched by hand, and the panel follows because its place is counted from the
    // window's bottom edge.
    view_->setGeometry(rect());
    PlacePanel();
}

// With a compare button of 200 x 25 on a 1920 x 1080 screen the panel is 320 x 64 at (800, 986)
// and the compare button sits at y 34. The zoom buttons start at x 212 and y 7; their row, 30 + 2
// + 38 + 2 + 30, is as wide as the 102 of Close below it.
void TFullScreenPreview::PlacePanel() {
    // Sizes at 96 DPI: the compare button as the window's, small square zoom buttons, a Close
    // button 102 wide; the panel 120 wider than the compare button, 64 high (87 with the
    // radius row), centred, its bottom 30 above the screen's.
    const QSize compare = compareSize_.isValid() ? compareSize_ : compare_->sizeHint();
    const int32_t buttonHeight = compare.height();
    const QSize zoomButton(30, 22);
    const bool radius = radiusRow_;
    const int32_t w = 120 + compare.width(), h = radius ? 87 : 64;
    panel_->setGeometry((width() - w) / 2, height() - 30 - h, w, h);
    compare_->setGeometry(7, h - 5 - buttonHeight, compare.width(), buttonHeight);
    // QRect::right() is the last column inside the rectangle, so 1 is added before the gap of 5.
    const int32_t right = compare_->geometry().right() + 1 + 5;
    zoomIn_->setGeometry(right, std::max(2, compare_->y() - 5 - zoomButton.height()),
                         zoomButton.width(), zoomButton.height());
    zoomLabel_->setGeometry(zoomIn_->geometry().right() + 1 + 2, zoomIn_->y() + 4,
                            zoomButton.width() + 8, zoomButton.height() - 4);
    zoomOut_->setGeometry(zoomLabel_->geometry().right() + 1 + 2, zoomIn_->y(), zoomButton.width(),
                          zoomButton.height());
    close_->setGeometry(right, compare_->y(), 102, buttonHeight);
    // The window's rows keep their places, 32 higher (36 with the radius row); our settings
    // panel stacks its rows by layout, so where that would leave them outside the panel or over
    // the compare button they are kept inside, between its top and the compare button.
    if (!hosted_.empty()) {
        int32_t top = hosted_.front().Place.top(), bottom = hosted_.front().Place.bottom();
        for (const THostedControl& c : hosted_) {
            top = std::min(top, c.Place.top());
            bottom = std::max(bottom, c.Place.bottom());
        }
        // Rows from 40 to 60 with the compare button at y 34 move by -32. Rows from 40 to 70 would
        // need -39 to clear the button, but the top limit 2 - 40 = -38 wins: staying inside the
        // panel goes before clearing the button.
        const int32_t dy =
            std::max(2 - top, std::min(radius ? -36 : -32, compare_->y() - 2 - 1 - bottom));
        // One shift for all the rows keeps their distances to each other.
        for (const THostedControl& c : hosted_)
            c.Widget->setGeometry(c.Place.translated(0, dy));
    }
    // The busy bar: as wide as the panel less 4, 2 under it.
    bar_->setGeometry(panel_->x(), panel_->geometry().bottom() + 1 + 2, w - 4, 17);
}

// A percent of 0 or more shows the bar and marks the filtering as running, which stops mouse moves
// from hiding the bar; a negative one ends both.
void TFullScreenPreview::ShowProgress(int32_t percent) {
    busy_ = percent >= 0;
    bar_->setVisible(percent >= 0);
    if (percent >= 0)
        bar_->setValue(percent);
    PlacePanel();
    bar_->raise();
}

// Keeps the two pointers without copying the pictures. A comparison in progress goes on, since the
// current showingOriginal_ is passed to Show.
void TFullScreenPreview::ShowResult(TIEBitmap* full, TIEBitmap* reduced) {
    full_ = full;
    reduced_ = reduced;
    const double zoom = fitted_ ? 0 : view_->Zoom();
    const int32_t vx = view_->ViewX(), vy = view_->ViewY();
    Show(showingOriginal_);
    if (!fitted_) {
        view_->SetZoom(zoom);
        view_->SetViewXY(vx, vy);
    }
    // The fitted percentage is worked out from the sizes of the result, so the text is renewed
    // with it.
    UpdateZoomText();
}

// Chooses among four pictures by fitted_ and original. It leaves fitted_ alone, so a caller that
// changes state sets it beforehand.
void TFullScreenPreview::Show(bool original) {
    showingOriginal_ = original;
    // Until the first result is there, the unfiltered picture stands in for it.
    TIEBitmap* picture = fitted_ ? (original || !reduced_ ? originalReduced_ : reduced_)
                                 : (original || !full_ ? original_ : full_);
    if (!picture)
        return;
    // Zoom and position are read before the picture is switched and set again after it, so
    // comparing stays on the same part.
    const double zoom = view_->Zoom();
    const int32_t vx = view_->ViewX(), vy = view_->ViewY();
    view_->SetExternalBitmap(picture);
    if (fitted_) {
        // The reduced picture already has the screen's size and is drawn pixel for pixel.
        view_->SetZoom(100);
    } else {
        view_->SetZoom(zoom);
        view_->SetViewXY(vx, vy);
    }
}

double TFullScreenPreview::FullZoom() const {
    return fitted_ ? 0 : view_->Zoom();
}

// The centre is a point of the full-size picture, so that picture is attached before the zoom puts
// the point in the middle of the view.
void TFullScreenPreview::OpenAt(double percent, QPoint centre) {
    fitted_ = false;
    Show(showingOriginal_);
    ZoomWithPointAt(*view_, percent, centre, QPoint(view_->width() / 2, view_->height() / 2));
    UpdateZoomText();
}

// The factor is measured from the start of the gesture, since pinchBase_ is set only at its
// beginning. All zooms here refer to the full-size picture, also while the reduced one is shown.
void TFullScreenPreview::Pinch(double factor, QPoint centre, bool begin) {
    const TIEBitmap* whole = full_ ? full_ : original_;
    const TIEBitmap* small = reduced_ ? reduced_ : originalReduced_;
    if (!whole || !small || whole->Width() < 1 || small->Width() < 1)
        return;
    if (begin) {
        // The zoom of the whole picture as shown when the fingers came down, and the point of
        // the whole picture under them, which stays there.
        const double s = fitted_ ? double(whole->Width()) / small->Width() : 1;
        // With a picture 6000 wide reduced to 1500, s is 4 and the gesture starts at 25 %. A
        // factor of 3 gives 75 % and stays fitted; a factor of 5 gives 125 % and changes to the
        // full-size picture.
        pinchBase_ = fitted_ ? 100 / s : view_->Zoom();
        pinchPoint_ = PicturePointAt(*view_, centre, s);
    }
    const double zoom = std::min(2000.0, pinchBase_ * factor);
    // Below 100 % there is only the fitted view. The base and the point are kept, so spreading the
    // fingers again in the same gesture zooms back in.
    if (zoom < 100) {
        if (!fitted_)
            Fit();
        return;
    }
    if (fitted_) {
        fitted_ = false;
        Show(showingOriginal_);
    }
    ZoomWithPointAt(*view_, zoom, pinchPoint_, centre);
    UpdateZoomText();
    UpdateCursor();
}

void TFullScreenPreview::UpdateCursor() {
    // The open hand while the picture is larger than the screen.
    bool larger = false;
    if (!fitted_ && full_ && full_->Width() > 0 && full_->Height() > 0) {
        // The smaller ratio is the zoom at which the whole picture just fits. On a 1920 x 1080
        // view, an 800 x 600 picture fits up to 180 %, so it gets the hand at 200 % but not at 100
        // %.
        const double fit = std::min(view_->width() * 100.0 / full_->Width(),
                                    view_->height() * 100.0 / full_->Height());
        larger = fit < view_->Zoom();
    }
    view_->SetCursor(larger ? kOpenHandCursor : 0);
}

// Going back to the fitted view also ends a comparison, as Show(false) selects the filtered
// picture.
void TFullScreenPreview::Fit() {
    fitted_ = true;
    Show(false);
    UpdateZoomText();
}

void TFullScreenPreview::ZoomTo(double percent) {
    if (percent <= 0) {
        Fit();
        return;
    }
    if (!fitted_ && view_->Zoom() == percent) {
        Fit(); // the same digit twice goes back to the fitted view
        return;
    }
    // Remembered before fitted_ changes, because a fitted view has no position to zoom from: it
    // starts at the centre, whereas a zoomed view keeps its current middle.
    const bool wasFitted = fitted_;
    fitted_ = false;
    Show(false);
    if (wasFitted) {
        // From the middle of the picture.
        view_->SetZoom(100);
        view_->CenterScroll();
        if (percent != 100)
            view_->ZoomAt(view_->width() / 2, view_->height() / 2, percent, false);
    } else {
        view_->ZoomAt(view_->width() / 2, view_->height() / 2, percent, false);
    }
    UpdateZoomText();
}

// The first step from the fitted view is 100 %; after that it goes up by 100, with 1950 ending at
// 2000.
void TFullScreenPreview::ZoomIn() {
    if (fitted_)
        ZoomTo(100);
    else if (view_->Zoom() < 2000)
        ZoomTo(std::min(2000.0, view_->Zoom() + 100));
}

// 250 goes to 150 and 200 to 100, but anything under 200 goes back to the fitted view.
void TFullScreenPreview::ZoomOut() {
    if (fitted_)
        return;
    if (view_->Zoom() >= 200)
        ZoomTo(view_->Zoom() - 100);
    else
        Fit();
}

void TFullScreenPreview::UpdateZoomText() {
    if (fitted_) {
        const int32_t shown = reduced_ ? reduced_->Width() : 0;
        // At least 1, so the division holds before there is a result.
        const int32_t whole = full_ ? std::max(1, full_->Width()) : 1;
        zoomLabel_->setText(QString::number(std::lround(shown * 100.0 / whole)) + QLatin1Char('%'));
    } else {
        zoomLabel_->setText(QString::number(std::lround(view_->Zoom())) + QLatin1Char('%'));
    }
}

// Presses, releases and moves are passed on after handling, so the view still scrolls by dragging.
// Double clicks and wheel turns are consumed here.
bool TFullScreenPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ || watched == view_->viewport()) {
        const QEvent::Type t = event->type();
        const bool compareButton =
            (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease) &&
            (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ||
             static_cast<QMouseEvent*>(event)->button() == Qt::RightButton);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (CompareOnPress && compareButton)
                Show(true);
            break;
        case QEvent::MouseButtonRelease:
            if (CompareOnPress && compareButton)
                Show(false);
            break;
        case QEvent::MouseMove:
            // Moving over the picture takes the focus from a number edit, and the digits are zoom
            // keys again.
            if (!view_->hasFocus())
                view_->setFocus();
            UpdateCursor();
            // A bar left up is put away, never while the picture is still being filtered.
            if (!busy_ && bar_->isVisible()) {
                bar_->hide();
                bar_->setValue(0);
            }
            break;
        case QEvent::MouseButtonDblClick:
            closeTimer_->start(200);
            return true;
        case QEvent::Wheel:
            if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0)
                ZoomIn();
            else
                ZoomOut();
            return true;
        case QEvent::KeyPress:
            keyPressEvent(static_cast<QKeyEvent*>(event));
            // A key the handler ignored goes on to the view.
            return event->isAccepted();
        case QEvent::KeyRelease:
            keyReleaseEvent(static_cast<QKeyEvent*>(event));
            return event->isAccepted();
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFullScreenPreview::keyPressEvent(QKeyEvent* event) {
    // The number edits keep their keys: digits there are the value, not zoom keys.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) && panel_->isAncestorOf(focus)) {
        event->ignore();
        return;
    }
    const int key = event->key();
    // Accepted in advance; the last branch takes it back for unknown keys. Escape and Enter stay
    // accepted without action, so QDialog does not handle their press.
    event->accept();
    if (key == Qt::Key_Plus || key == Qt::Key_Equal)
        ZoomIn();
    else if (key == Qt::Key_Minus)
        ZoomOut();
    else if (key == Qt::Key_Space || key == Qt::Key_B || key == Qt::Key_0)
        Fit();
    else if (key == Qt::Key_1 || key == Qt::Key_A)
        ZoomTo(100);
    else if (key >= Qt::Key_2 && key <= Qt::Key_9)
        ZoomTo((key - Qt::Key_0) * 100.0);
    else if (!fitted_ && (key == Qt::Key_Left || key == Qt::Key_Right))
        view_->SetViewX(view_->ViewX() + (key == Qt::Key_Left ? -60 : 60));
    else if (!fitted_ && (key == Qt::Key_Up || key == Qt::Key_Down))
        view_->SetViewY(view_->ViewY() + (key == Qt::Key_Up ? -60 : 60));
    else if (!fitted_ && (key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        view_->SetViewY(view_->ViewY() +
                        (key == Qt::Key_PageUp ? -1 : 1) * view_->height() * 3 / 4);
    else if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        ; // closed on the key's release
    else
        event->ignore();
}

// Escape and Enter both accept, so the dialog finishes the same way as with Close.
void TFullScreenPreview::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

} // namespace orbipix
