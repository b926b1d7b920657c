/*
 * Shows how a picture will look on the desktop in a chosen style and, on request, makes it the
 * wallpaper or clears the present one. A change of style or colour goes through RenderStyle to the
 * preview, which keeps either a ready-scaled still picture or, for Cover, a zoom and an offset
 * that mouse and keys change. OK reads these back as a screen scale and fractions of the picture,
 * and a worker thread makes, writes and sets the file. While it runs, working_ blocks a second job
 * and the closing of the window.
 */
#include "editing/wallpaper/wallpaperwindow.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/programsettings.h"
#include "common/workerkeeper.h"
#include "editing/wallpaper/wallpaperimage.h"

namespace orbipix {
namespace {

const QSize kInitialPreview(561, 330);

// Lightens through a table with the exponent 1 / 2.5: black and white stay as they are while the
// tones between rise, for example 64 to 147.
QImage Brightened(const QImage& strip) {
    std::array<uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i)
        curve[size_t(i)] = uint8_t(std::lround(255.0 * std::pow(i / 255.0, 1 / 2.5)));
    // RGB32 gives four bytes per pixel, which the QRgb access to the lines below relies on.
    QImage out = strip.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgb(curve[size_t(qRed(line[x]))], curve[size_t(qGreen(line[x]))],
                           curve[size_t(qBlue(line[x]))]);
    }
    return out;
}

} // namespace

// The taskbar is taken to be the edge where the work area falls short of the screen by 21 to 399
// pixels, tried in the order bottom, right, top, left; the first match wins. A screen of 1920 x
// 1080 with a work area of 1920 x 1040 from the same corner gives side 0 and thickness 40. Canvas
// depends on this numbering of the sides.
TTaskbar FindTaskbar(QRect bounds, QRect workArea) {
    const int gaps[4] = {bounds.bottom() - workArea.bottom(), bounds.right() - workArea.right(),
                         workArea.top() - bounds.top(), workArea.left() - bounds.left()};
    for (int side = 0; side < 4; ++side)
        if (gaps[side] >= 21 && gaps[side] <= 399)
            return {side, gaps[side]};
    return {};
}

// ---- preview ----

TWallpaperPreview::TWallpaperPreview(QSize screen, QSize initialSize, QWidget* parent)
    : QWidget(parent), screen_(screen.isEmpty() ? QSize(1920, 1080) : screen) {
    // The larger quotient wins, so the preview has the screen's proportions and stays within the
    // initial size less 2 pixels. For 1920 x 1080 in 561 x 330, k is 1920 / 559 = 3.435 and the
    // preview becomes 559 x 314.
    const double k = std::max(double(screen_.height()) / (initialSize.height() - 2),
                              double(screen_.width()) / (initialSize.width() - 2));
    setFixedSize(int(std::lround(screen_.width() / k)), int(std::lround(screen_.height() / k)));
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive without a pressed button too, because mouseMoveEvent takes the focus on
    // hovering.
    setMouseTracking(true);
}

// Prepares what Canvas paints for the style. Cover leaves still_ null and sets zoom and offset;
// the other styles fill still_ and leave both zooms at 0, which turns ZoomBy and MoveBy off. Each
// call starts Cover afresh at its base zoom, so an earlier pan or zoom is lost.
void TWallpaperPreview::Render(TWallpaperStyle style, QColor colour) {
    style_ = style;
    colour_ = colour;
    still_ = QImage();
    baseZoom_ = zoom_ = 0;
    const int W = width(), H = height();
    if (picture_.isNull()) {
        update();
        return;
    }
    const qint64 w = picture_.width(), h = picture_.height();
    // Preview pixels per screen pixel.
    const double f = double(W) / screen_.width();
    switch (style) {
    case TWallpaperStyle::Center: {
        // A picture that fits the screen keeps its size relative to it: 960 pixels on a 1920
        // screen take 279 of a 559 wide preview. A larger one is first thought of as reduced to
        // the screen, as WallpaperCentered does. The lower bound of 1 keeps a tiny picture from
        // vanishing.
        QImage shown;
        if (w <= screen_.width() && h <= screen_.height())
            shown =
                picture_.scaledToWidth(std::max(1, int(std::floor(w * f))), Qt::FastTransformation);
        else if (h * screen_.width() < w * screen_.height())
            shown = picture_.scaledToWidth(std::max(1, int(std::floor(f * screen_.width()))));
        else
            shown = picture_.scaledToHeight(std::max(1, int(std::floor(f * screen_.height()))));
        still_ = shown;
        break;
    }
    case TWallpaperStyle::Fit:
        if (w == W && h == H)
            still_ = picture_;
        else if (h * W >= w * H)
            still_ = picture_.scaledToHeight(H);
        else
            still_ = picture_.scaledToWidth(W);
        break;
    case TWallpaperStyle::Cover:
        // The larger ratio fills the preview in both directions and the offset centres what hangs
        // over. A 3000 x 2000 picture in 559 x 314 gets the zoom 0.1863, is drawn about 372.7 high
        // and starts 29.3 pixels down.
        baseZoom_ = zoom_ = std::max(double(W) / w, double(H) / h);
        offset_ = QPointF((w * zoom_ - W) / 2, (h * zoom_ - H) / 2);
        break;
    case TWallpaperStyle::Tile:
        if (w <= W && h <= H)
            still_ = picture_;
        else if (h * W < w * H)
            still_ = picture_.scaledToWidth(W);
        else
            still_ = picture_.scaledToHeight(H);
        break;
    }
    update();
}

// Paints in layers: the colour, the picture, then the taskbar strip as a brightened copy of what
// lies beneath it. The strip must therefore come last.
QImage TWallpaperPreview::Canvas() const {
    const int W = width(), H = height();
    QImage canvas(W, H, QImage::Format_RGB32);
    canvas.fill(colour_);
    QPainter p(&canvas);
    if (!picture_.isNull()) {
        if (style_ == TWallpaperStyle::Cover && zoom_ > 0) {
            // offset_ is the preview's top left corner measured in pixels of the zoomed picture,
            // hence the negative origin.
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(-offset_.x(), -offset_.y(), picture_.width() * zoom_,
                               picture_.height() * zoom_),
                        picture_);
        } else if (style_ == TWallpaperStyle::Tile && !still_.isNull()) {
            // The null test above matters here: a null image has width and height 0, and these
            // loops would never advance.
            for (int y = 0; y < H; y += still_.height())
                for (int x = 0; x < W; x += still_.width())
                    p.drawImage(x, y, still_);
        } else if (!still_.isNull()) {
            p.drawImage((W - still_.width()) / 2, (H - still_.height()) / 2, still_);
        }
    }
    if (taskbar_.Side >= 0) {
        // The thickness is in screen pixels and shrinks with the preview: 40 on a 1920 screen
        // becomes 12 at a width of 559.
        const int t = int(std::lround(double(W) * taskbar_.Thickness / screen_.width()));
        QRect strip;
        QLine a, b;
        switch (taskbar_.Side) {
        case 0:
            strip = QRect(0, H - t, W, t);
            a = QLine(0, H - t, W - 1, H - t);
            b = QLine(0, H - 1, W - 1, H - 1);
            break;
        case 1:
            strip = QRect(W - t, 0, t, H);
            a = QLine(W - t, 0, W - t, H - 1);
            b = QLine(W - 1, 0, W - 1, H - 1);
            break;
        case 2:
            strip = QRect(0, 0, W, t);
            a = QLine(0, 0, W - 1, 0);
            b = QLine(0, t - 1, W - 1, t - 1);
            break;
        default:
            strip = QRect(0, 0, t, H);
            a = QLine(0, 0, 0, H - 1);
            b = QLine(t - 1, 0, t - 1, H - 1);
            break;
        }
        // An image takes one active painter at a time, so this one has to end before the next
        // begins.
        p.end();
        const QImage bright = Brightened(canvas.copy(strip));
        QPainter q(&canvas);
        q.drawImage(strip.topLeft(), bright);
        q.setPen(Qt::white);
        q.drawLine(a);
        q.drawLine(b);
    }
    return canvas;
}

void TWallpaperPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Canvas());
}

// Keeps the zoomed picture covering the whole preview. At base zoom one side matches the preview
// exactly, and rounding could make its limit slightly negative; the lower bound of 0 prevents
// that, since std::clamp needs ordered limits.
void TWallpaperPreview::Clamp() {
    const double maxX = std::max(0.0, picture_.width() * zoom_ - width());
    const double maxY = std::max(0.0, picture_.height() * zoom_ - height());
    offset_.setX(std::clamp(offset_.x(), 0.0, maxX));
    offset_.setY(std::clamp(offset_.y(), 0.0, maxY));
}

// Zooms about the middle of the preview and never below the base zoom, where bare background would
// show. Once Render has set up Cover, zoom_ is at least baseZoom_ and above 0, so the division is
// sound.
void TWallpaperPreview::ZoomBy(double factor) {
    if (style_ != TWallpaperStyle::Cover || baseZoom_ <= 0)
        return;
    const double next = std::max(baseZoom_, zoom_ * factor);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The picture point under the centre stays there: with offset 0, a centre at 279.5 and the
    // factor 1.03, the new offset is 8.385.
    offset_ = (offset_ + centre) * (next / zoom_) - centre;
    zoom_ = next;
    Clamp();
    update();
}

void TWallpaperPreview::ResetZoom() {
    // Going through ZoomBy keeps the centre and clamps the offset, so a pan survives as far as the
    // base zoom leaves room for it.
    if (style_ == TWallpaperStyle::Cover && baseZoom_ > 0 && zoom_ != baseZoom_)
        ZoomBy(baseZoom_ / zoom_);
}

// The delta moves the visible part, not the picture: a positive x shows more of the right side.
void TWallpaperPreview::MoveBy(QPoint delta) {
    if (style_ != TWallpaperStyle::Cover || baseZoom_ <= 0)
        return;
    offset_ += delta;
    Clamp();
    update();
}

// Converts the zoom from preview to screen pixels per picture pixel, as WallpaperCropped expects:
// 0.1863 in a 559 wide preview of a 1920 screen is 0.64.
double TWallpaperPreview::CoverScale() const {
    return zoom_ * screen_.width() / width();
}
// As a fraction of the picture's height the start no longer depends on the preview's size. In the
// example of 3000 x 2000, 29.3 / 372.7 is 0.0787, which WallpaperCropped turns into row 157.
double TWallpaperPreview::CoverVertical() const {
    return picture_.isNull() || zoom_ <= 0 ? 0 : offset_.y() / (picture_.height() * zoom_);
}
double TWallpaperPreview::CoverHorizontal() const {
    return picture_.isNull() || zoom_ <= 0 ? 0 : offset_.x() / (picture_.width() * zoom_);
}

void TWallpaperPreview::mousePressEvent(QMouseEvent* event) {
    dragFrom_ = event->position().toPoint();
}

void TWallpaperPreview::mouseMoveEvent(QMouseEvent* event) {
    // With the focus here instead of on the style list, the arrow keys pan the picture rather than
    // change the style. The focus is left alone while no window of the program is active.
    if (!hasFocus() && QApplication::activeWindow())
        setFocus();
    if (event->buttons() & Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // Old position minus new makes the picture follow the pointer. dragFrom_ then advances, so
        // each event adds just its own step.
        MoveBy(dragFrom_ - at);
        dragFrom_ = at;
    }
}

void TWallpaperPreview::wheelEvent(QWheelEvent* event) {
    ZoomBy(event->angleDelta().y() > 0 ? 1.03 : 0.97);
    event->accept();
}

// ---- window ----

TWallpaperWindow::TWallpaperWindow(TWallpaperOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("Wallpaper"));
    setWindowTitle(QStringLiteral("Wallpaper"));
    auto* root = new QVBoxLayout(this);
    auto* previewArea = new QWidget(this);
    // The extra 28 pixels leave room for the tips line, which comes and goes with the style.
    previewArea->setMinimumSize(kInitialPreview + QSize(0, 28));
    auto* pa = new QVBoxLayout(previewArea);
    pa->setContentsMargins(0, 0, 0, 0);
    preview_ = new TWallpaperPreview(opener_.ScreenSize, kInitialPreview, previewArea);
    preview_->setObjectName(QStringLiteral("Imago1"));
    preview_->SetPicture(opener_.Picture);
    preview_->SetTaskbar(FindTaskbar(opener_.ScreenBounds, opener_.WorkArea));
    tips_ = new QLabel(
        QStringLiteral("Tips: Drag image to move. Scroll mouse wheel or press +/- to zoom in/out."),
        previewArea);
    tips_->hide();
    pa->addWidget(preview_, 0, Qt::AlignHCenter);
    pa->addWidget(tips_, 0, Qt::AlignHCenter);
    pa->addStretch();
    root->addWidget(previewArea, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Style:"), this));
    styleList_ = new QComboBox(this);
    styleList_->setObjectName(QStringLiteral("StyleList"));
    // The entries must keep the order of TWallpaperStyle, because Style() casts the index and the
    // settings store it.
    styleList_->addItems({QStringLiteral("Center"), QStringLiteral("Fit"), QStringLiteral("Cover"),
                          QStringLiteral("Tile")});
    row->addWidget(styleList_);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Background Color:"), this));
    bkColor_ = new QPushButton(this);
    bkColor_->setObjectName(QStringLiteral("BKColor"));
    bkColor_->setToolTip(QStringLiteral("Click to change the color"));
    bkColor_->setFixedSize(48, 22);
    row->addWidget(bkColor_);
    row->addStretch();
    root->addLayout(row);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    root->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    bntOK_ = new QPushButton(QStringLiteral("Set as Wallpaper"), this);
    bntOK_->setDefault(true);
    bntClear_ = new QPushButton(QStringLiteral("Clear Wallpaper"), this);
    bntClose_ = new QPushButton(QStringLiteral("Close"), this);
    buttons->addStretch();
    buttons->addWidget(bntOK_);
    buttons->addWidget(bntClear_);
    buttons->addWidget(bntClose_);
    root->addLayout(buttons);

    // An invalid, black or white desktop colour is replaced by a blue as the starting value; the
    // user can still choose any colour.
    QColor colour = opener_.Desktop.Color();
    if (!colour.isValid() || colour == Qt::black || colour == Qt::white)
        colour = QColor(63, 157, 254);
    colour_ = colour;
    bkColor_->setStyleSheet(QStringLiteral("background-color: %1").arg(colour_.name()));
    const bool hasPicture = !opener_.Picture.isNull();
    bntOK_->setEnabled(hasPicture);
    styleList_->setEnabled(hasPicture);
    // Without settings the window starts with Cover; a stored value outside 0 to 3 falls back to
    // Center.
    const int stored = opener_.Settings ? opener_.Settings->WallpaperStyle() : 2;
    styleList_->setCurrentIndex(stored >= 0 && stored <= 3 ? stored : 0);
    // Connected only after the index is set, so the constructor renders once, at its end.
    connect(styleList_, &QComboBox::currentIndexChanged, this, [this] { RenderStyle(); });
    connect(bkColor_, &QPushButton::clicked, this, [this] {
        const QColor chosen =
            QColorDialog::getColor(colour_, this, QString(), QColorDialog::DontUseNativeDialog);
        if (chosen.isValid())
            SetColour(chosen);
    });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntClear_, &QPushButton::clicked, this, [this] { BntClearClick(); });
    connect(bntClose_, &QPushButton::clicked, this, [this] { close(); });
    resize(591, 445);
    RenderStyle();
}

TWallpaperWindow::~TWallpaperWindow() = default;

// The clamp also covers the index -1 of a list without a selection, which becomes 0.
TWallpaperStyle TWallpaperWindow::Style() const {
    return TWallpaperStyle(std::clamp(styleList_->currentIndex(), 0, 3));
}

void TWallpaperWindow::SetColour(QColor colour) {
    colour_ = colour;
    bkColor_->setStyleSheet(QStringLiteral("background-color: %1").arg(colour_.name()));
    RenderStyle();
}

void TWallpaperWindow::RenderStyle() {
    const TWallpaperStyle style = Style();
    tips_->setVisible(style == TWallpaperStyle::Cover && !opener_.Picture.isNull());
    preview_->setCursor(style == TWallpaperStyle::Cover ? Qt::OpenHandCursor : Qt::ArrowCursor);
    preview_->Render(style, colour_);
}

// Runs the work on a thread of its own and handles the result in a posted call that updates the
// window. The work must not touch widgets, so callers capture copies of all they need.
void TWallpaperWindow::RunOnWorker(std::function<TWallpaperResult()> work) {
    working_ = true;
    bntOK_->setEnabled(false);
    bntClear_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    QPointer<TWallpaperWindow> self(this);
    QThread* thread = QThread::create([self, work] {
        TWallpaperResult result;
        // An exception leaving the thread's function would end the program, so it becomes a failed
        // result instead.
        try {
            result = work();
        } catch (...) {
            result = {false, QStringLiteral("The wallpaper could not be made.")};
        }
        // Through the keeper's hand-back lock: the race checker sees it order the result.
        TWorkerKeeper::Post(qApp, [self, result] {
            // The window may have been destroyed while the work ran; the QPointer is then null.
            if (!self)
                return;
            // Cleared before close() below, because closeEvent refuses while it is set.
            self->working_ = false;
            self->unsetCursor();
            self->bntOK_->setEnabled(!self->opener_.Picture.isNull());
            self->bntClear_->setEnabled(true);
            emit self->Done(result.Ok, result.Message);
            if (result.Ok) {
                self->close();
            } else {
                self->status_->setText(result.Message);
                QMessageBox::warning(self, self->windowTitle(), result.Message);
            }
        });
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Takes the preview's state here, on the window's thread, and passes it by value, so later changes
// in the window cannot reach a running job.
void TWallpaperWindow::BntOKClick() {
    if (working_ || opener_.Picture.isNull())
        return;
    const TWallpaperStyle style = Style();
    const QImage picture = opener_.Picture;
    const QSize screen = opener_.ScreenSize;
    const QString file = opener_.WallpaperFile;
    const double scale = preview_->CoverScale();
    const double vertical = preview_->CoverVertical();
    const double horizontal = preview_->CoverHorizontal();
    TDesktopWallpaper desktop = opener_.Desktop;
    const QColor colour = colour_;
    RunOnWorker([=]() mutable {
        QImage written;
        switch (style) {
        case TWallpaperStyle::Fit:
            written = WallpaperFitted(picture, screen);
            break;
        case TWallpaperStyle::Cover:
            written = WallpaperCropped(picture, screen, scale, vertical, horizontal);
            break;
        // Center and Tile write the same image; the style passed to SetWallpaper tells them apart.
        default:
            written = WallpaperCentered(picture, screen);
            break;
        }
        desktop.SetColor(colour);
        QString error;
        // A crop that came out empty also ends here, since a null picture is refused.
        if (!WriteWallpaperFile(written, file, &error))
            return TWallpaperResult{
                false, QStringLiteral("The wallpaper file could not be written: %1").arg(error)};
        return desktop.SetWallpaper(file, style);
    });
}

void TWallpaperWindow::BntClearClick() {
    if (working_)
        return;
    TDesktopWallpaper desktop = opener_.Desktop;
    const QColor colour = colour_;
    status_->setText(QStringLiteral("Clearing Desktop Wallpaper ..."));
    RunOnWorker([=]() mutable {
        const TWallpaperResult painted = desktop.SetColor(colour);
        const TWallpaperResult cleared = desktop.SetWallpaper(QString(), TWallpaperStyle::Center);
        // Both steps run in any case. A failed clearing is reported first; otherwise the outcome
        // of setting the colour counts.
        return cleared.Ok ? painted : cleared;
    });
}

void TWallpaperWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Closing this way leaves the decision to closeEvent, which refuses during a job and
        // stores the style.
        close();
        return;
    case Qt::Key_Plus:
        preview_->ZoomBy(1.03);
        return;
    case Qt::Key_Minus:
        preview_->ZoomBy(0.97);
        return;
    case Qt::Key_Space:
        preview_->ResetZoom();
        return;
    case Qt::Key_Left:
        // Arrow keys move the visible part by 5 preview pixels; outside Cover these calls, like
        // the zoom keys, do nothing.
        preview_->MoveBy({-5, 0});
        return;
    case Qt::Key_Right:
        preview_->MoveBy({5, 0});
        return;
    case Qt::Key_Up:
        preview_->MoveBy({0, -5});
        return;
    case Qt::Key_Down:
        preview_->MoveBy({0, 5});
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TWallpaperWindow::closeEvent(QCloseEvent* event) {
    if (working_) {
        event->ignore();
        return;
    }
    // The style is remembered on every accepted close, whether or not a wallpaper was set.
    if (opener_.Settings && styleList_->currentIndex() >= 0)
        opener_.Settings->SetWallpaperStyle(styleList_->currentIndex());
    QDialog::closeEvent(event);
}

} // namespace orbipix
