// The Wallpaper window: the shown picture previewed as the desktop on a miniature of the screen
// (the taskbar marked) in one of four styles, the desktop colour, and in Cover the part of the
// picture that covers the screen chosen by dragging and zooming. "Set as Wallpaper" writes the
// picture for the screen and hands it to the desktop on a worker, the window answering meanwhile;
// a desktop that cannot take it says why.
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPoint>

#include "platform/desktop/wallpaper.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace orbipix {

class TProgramSettings;

// The taskbar as the screen's bounds and work area give it: the first gap between 21 and 399
// pixels at the bottom, right, top or left.
struct TTaskbar {
    int Side = -1; // 0 bottom, 1 right, 2 top, 3 left; -1 none
    int Thickness = 0;
};
TTaskbar FindTaskbar(QRect bounds, QRect workArea);

class TWallpaperPreview : public QWidget {
    Q_OBJECT
public:
    TWallpaperPreview(QSize screen, QSize initialSize, QWidget* parent);
    void SetPicture(const QImage& picture) { picture_ = picture; }
    void SetTaskbar(TTaskbar taskbar) { taskbar_ = taskbar; }
    void Render(TWallpaperStyle style, QColor colour);
    // Cover: zoom in or out about the centre, back to the covering zoom, move by pixels.
    void ZoomBy(double factor);
    void ResetZoom();
    void MoveBy(QPoint delta);
    double Zoom() const { return zoom_; }
    double BaseZoom() const { return baseZoom_; }
    // Cover: source pixels to screen pixels, and where the visible part starts (fractions).
    double CoverScale() const;
    double CoverVertical() const;
    double CoverHorizontal() const;
    // The rendered preview (what paintEvent shows).
    QImage Canvas() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Clamp();

    QSize screen_;
    QImage picture_;
    TTaskbar taskbar_;
    TWallpaperStyle style_ = TWallpaperStyle::Cover;
    QColor colour_;
    QImage still_; // Center, Fit, Tile
    double baseZoom_ = 0, zoom_ = 0;
    QPointF offset_; // Cover: the top-left of the visible part, in zoomed pixels
    QPoint dragFrom_;
};

struct TWallpaperOpener {
    TProgramSettings* Settings = nullptr;
    QImage Picture;
    QSize ScreenSize{1920, 1080};
    QRect ScreenBounds, WorkArea;
    QString WallpaperFile;
    TDesktopWallpaper Desktop;
};

class TWallpaperWindow : public QDialog {
    Q_OBJECT
public:
    TWallpaperWindow(TWallpaperOpener opener, QWidget* owner);
    ~TWallpaperWindow() override;

    TWallpaperStyle Style() const;
    QColor Colour() const { return colour_; }
    void SetColour(QColor colour);
    void BntOKClick();
    void BntClearClick();
    bool IsWorking() const { return working_; }

    QComboBox* StyleList() const { return styleList_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntClear() const { return bntClear_; }
    QPushButton* BKColor() const { return bkColor_; }
    QLabel* Tips() const { return tips_; }
    TWallpaperPreview* Preview() const { return preview_; }

signals:
    // The desktop's answer after Set or Clear (message empty on success).
    void Done(bool ok, const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RenderStyle();
    void RunOnWorker(std::function<TWallpaperResult()> work);

    TWallpaperOpener opener_;
    QColor colour_;
    bool working_ = false;
    QComboBox* styleList_ = nullptr;
    QPushButton* bkColor_ = nullptr;
    QPushButton* bntOK_ = nullptr;
    QPushButton* bntClear_ = nullptr;
    QPushButton* bntClose_ = nullptr;
    QLabel* tips_ = nullptr;
    QLabel* status_ = nullptr;
    TWallpaperPreview* preview_ = nullptr;
};

} // namespace orbipix
