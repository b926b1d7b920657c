// The scanner's own settings window, built from the options the device reports: source, mode
// and resolution, the scan area (with a preview scan to draw it on), brightness and contrast.
// What a device has no option for is done to the pages as they arrive (brightness and
// contrast). The settings are kept per device as text lines "name=value".
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "platform/scan/sanescanner.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orbipix {

class TIEBitmap;

// Brightness and contrast (-100 .. 100 each, 0 leaves the level) on a page's samples: the
// level moves by brightness x 1.275 and spreads from the middle by (100 + contrast) / 100.
// Only 24-bit pages; others are left as they are.
void AdjustScannedPage(TIEBitmap& page, int32_t brightness, int32_t contrast);

// The area of a preview on which a scan area is drawn: the preview picture of the whole bed
// scaled into the widget, the area as a frame over it; a drag with the left button draws a new
// area, handed to OnArea in millimetres.
class TScanPreviewArea : public QWidget {
public:
    explicit TScanPreviewArea(QWidget* parent = nullptr);
    void SetBed(double widthMm, double heightMm);
    void SetPicture(const QImage& picture);
    void SetArea(const QRectF& mm);
    QRectF Area() const { return area_; }
    // Where the bed is drawn in the widget.
    QRectF BedRect() const;
    std::function<void(const QRectF& mm)> OnArea;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF ToMm(QPointF point) const;

    QImage picture_;
    double bedW_ = 0, bedH_ = 0;
    QRectF area_;
    QPointF pressMm_;
    bool dragging_ = false;
};

class TScannerSettingsWin : public QDialog {
    Q_OBJECT
public:
    // Asks for a preview scan of the whole bed; done gets its picture (a null image when it
    // failed) later, on the window's thread, while the window keeps answering.
    using TPreview = std::function<void(std::function<void(const QImage&)> done)>;

    // options: the open device's. stored: the device's settings of the last scan (empty: the
    // device's own current values).
    TScannerSettingsWin(const std::vector<TSaneOptionInfo>& options, const QByteArray& stored,
                        TPreview preview, QWidget* owner = nullptr);

    // Controls by their names, for the tests (null when the device has no such option).
    QComboBox *Source = nullptr, *Mode = nullptr, *Resolution = nullptr;
    QDoubleSpinBox *AreaLeft = nullptr, *AreaTop = nullptr, *AreaWidth = nullptr,
                   *AreaHeight = nullptr;
    QSpinBox *Brightness = nullptr, *Contrast = nullptr;
    QPushButton *BntPreview = nullptr, *BntScan = nullptr, *BntCancel = nullptr;
    QLabel* PreviewNote = nullptr;
    TScanPreviewArea* Preview = nullptr;

    // What the device is to be set to, in order (source and mode before resolution and area).
    std::vector<std::pair<QByteArray, QString>> DeviceValues() const;
    // The adjustments the device has no option for, to be done to each page.
    int32_t PageBrightness() const;
    int32_t PageContrast() const;
    // The settings to keep for the device.
    QByteArray StoredSettings() const;

    void BntPreviewClick();

private:
    void AreaChanged();
    void SetAreaFromPreview(const QRectF& mm);
    void SourceChanged();

    const TSaneOptionInfo* Option(const char* name) const;

    std::vector<TSaneOptionInfo> options_;
    TPreview preview_;
    double bedWidth_ = 0, bedHeight_ = 0; // mm
    bool syncing_ = false;
};

} // namespace orbipix
