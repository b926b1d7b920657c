// The colour adjustment window behind "Adjust Colors" (brightness, contrast, gamma, red, green,
// blue, hue, saturation) and "Adjust Lighting" (shadows, highlights, contrast, saturation): a live
// preview of the viewer's picture at best fit, at actual size or side by side with the unchanged
// picture, a button held to see the unchanged picture, and OK applying the values to the
// viewer's picture with one undo step (Cancel leaves it untouched). With a selection in the
// viewer the window works on the selection's bounding box, and OK changes only selected pixels.
//
// Every preview is computed on a worker from a copy reduced to the view's size (or from the
// picture itself at actual size) into a second buffer, which replaces the shown one when it is
// complete: the window never waits for a render, and a slider moved meanwhile aborts the render
// after its current row and starts the next. OK runs on a worker too, with progress shown.
// User-interface thread only, apart from the worker's own work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QDialog>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include "imaging/processing/filters/lighting.h"
#include "imaging/processing/iecolorops.h"
#include "ui/controls/windowtheme.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace orbipix {

class TBackgroundJob;
class TIEBitmap;
class TImagoView;
class TMyDoubleEdit;
class TMySpinEdit;
class TNumberEdit;
class TProgramSettings;
class TTolvexTrackBar;

// What the window reaches of the viewer that opened it.
struct TEnhanceOpener {
    TImagoView* View = nullptr;
    TProgramSettings* Settings = nullptr;
    bool LightingMode = false;
    // The menu item's caption, shown as the window's.
    QString Caption;
    // After OK changed the picture: undo items, magnifier, repaint.
    std::function<void()> PictureChanged;
    TWindowTheme Theme;
    // Another opener than the viewer (a board of scanned pages, whose view is `View`): the
    // monitor the window opens on (out of range: the main window's) and the undo step's caption.
    int32_t MonitorIndex = -1;
    QString UndoCaption;
};

// The gamma slider's scale: 0..900 is 0..1 in steps of 1/900, above that steps of 0.01.
double GammaFromSlider(int32_t position);
int32_t SliderFromGamma(double gamma);

class TEnhanceColors : public QDialog {
    Q_OBJECT
public:
    TEnhanceColors(TEnhanceOpener opener, QWidget* owner);
    ~TEnhanceColors() override;

    enum class TViewMode { ActualSize = 0, BestFit = 1, SideBySide = 2 };
    TViewMode ViewMode() const { return mode_; }
    void SetViewMode(TViewMode mode);

    // The values as the controls hold them (the lighting page's four in the colour fields:
    // shadows in brightness, highlights in hue).
    TIEColorAdjustParams ColorParams() const;
    TIELightingParams LightingParams() const;
    bool AllAtDefaults() const;

    // Completed preview renders so far; a render in flight or waiting for its timer.
    int32_t RendersDone() const { return rendersDone_; }
    // Visible parts shown before the rest of their render was complete (at actual size).
    int32_t PartsShown() const { return partsShown_; }
    bool RenderPending() const;
    bool Applied() const { return applied_; }
    // The viewer had a selection when the window was made: its box is what the window adjusts.
    bool HasSelection() const { return selection_ != nullptr; }
    bool Applying() const { return applying_; }

    TImagoView* Imago() const { return imago_; }
    TImagoView* Imago0() const { return imago0_; }
    // The unchanged picture the preview is computed from.
    TIEBitmap* SourceBitmap() const { return source_; }
    TTolvexTrackBar* BSlider() const { return rows_[0].slider; }
    TTolvexTrackBar* CSlider() const { return rows_[1].slider; }
    TTolvexTrackBar* GSlider() const { return rows_[2].slider; }
    TTolvexTrackBar* RedSlider() const { return rows_[3].slider; }
    TTolvexTrackBar* GrSlider() const { return rows_[4].slider; }
    TTolvexTrackBar* BlueSlider() const { return rows_[5].slider; }
    TTolvexTrackBar* HSlider() const { return rows_[6].slider; }
    TTolvexTrackBar* SSlider() const { return rows_[7].slider; }
    TMySpinEdit* BEdit() const;
    TMyDoubleEdit* GEdit() const;
    QPushButton* ResetButton(int32_t tag) const { return rows_[size_t(tag - 1)].reset; }
    QPushButton* BntReset() const { return bntReset_; }
    QPushButton* BntPreview() const { return bntPreview_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    QCheckBox* ChkKeepSettings() const { return chkKeep_; }
    QToolButton* BntOriginalSize() const { return bntActual_; }
    QToolButton* BntBestFit() const { return bntFit_; }
    QToolButton* BntSideBySide() const { return bntSide_; }
    QLabel* ZoomLabel() const { return zoomLabel_; }
    QLabel* TipLabel() const { return tipLabel_; }
    QProgressBar* PBar() const { return pBar_; }

signals:
    // A preview render replaced the shown preview.
    void PreviewRendered();
    // At actual size, the visible part (picture coordinates) of a render in progress was shown.
    void VisiblePartShown(QRect part);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    struct TRow {
        QLabel* label = nullptr;
        TTolvexTrackBar* slider = nullptr;
        TNumberEdit* edit = nullptr;
        QPushButton* reset = nullptr;
        int32_t defaultPosition = 0;
        bool placed = true; // on this page
    };
    struct TMaskPair;

    void BuildControls();
    void LayoutPage();
    void PlaceLightingPage(int32_t width);
    void FormShow();
    void SliderChange(size_t row);
    void EditChange(size_t row);
    void UpdateResetButtons();
    void ScheduleRender();
    void Render();
    void StopWorker();
    void LoadPreviewImage();
    void PlaceViews();
    void ShowOriginal(bool show);
    void ResetAll();
    void ZoomInBy(double step);
    void ZoomOutBy(double step);
    void ZoomTo(double percent);
    void UpdateZoomText();
    void Pinch(double factor, QPoint centre, bool begin);
    void UpdateCursor();
    bool AnyEditFocused() const;
    void BntOKClick();
    void SaveSettings();
    TMaskPair& MasksOf(const TIEBitmap* source);
    // The picture OK adjusts: the selection's box, or the viewer's picture.
    TIEBitmap* TargetImage() const;

    TEnhanceOpener opener_;
    TViewMode mode_ = TViewMode::BestFit;
    bool shown_ = false;
    bool ready_ = false;     // the change handlers start renders
    double pinchBase_ = 100; // the picture's zoom when a pinch began
    QPointF pinchPoint_;     // and its point under the fingers then
    bool applied_ = false;
    bool applying_ = false;
    bool showingOriginal_ = false;
    bool renderAgain_ = false;
    bool settingsSaved_ = false;
    int32_t rendersDone_ = 0;
    int32_t partsShown_ = 0;
    int32_t averageRed_ = -1, averageGreen_ = -1, averageBlue_ = -1;

    TIEBitmap* source_ = nullptr; // fitCache_, sideCache_ or fullCopy_, the window's own copies
    std::unique_ptr<TIEBitmap> fitCache_, sideCache_;
    std::unique_ptr<TIEBitmap> fullCopy_;     // the picture at actual size, in 24-bit colour
    std::unique_ptr<TIEBitmap> selection_;    // the selection's box, unselected pixels filled
    std::unique_ptr<TIEBitmap> front_, back_; // shown preview, render target
    std::unique_ptr<TMaskPair> fitMasks_, sideMasks_, fullMasks_;
    std::atomic<bool> abort_{false};
    TBackgroundJob* job_;
    QTimer* sliderTimer_;

    TRow rows_[8];
    QWidget* panel1_;
    TImagoView* imago_ = nullptr;
    TImagoView* imago0_ = nullptr;
    QLabel* beforeLabel_;
    QLabel* afterLabel_;
    QWidget* cp2_;
    QGridLayout* grid_;
    QLabel* tipLabel_;
    QPushButton* bntReset_;
    QToolButton* bntActual_;
    QToolButton* bntFit_;
    QToolButton* bntSide_;
    QLabel* zoomLabel_;
    QPushButton* bntPreview_;
    QCheckBox* chkKeep_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
    QWidget* processPanel_;
    QProgressBar* pBar_;
};

} // namespace orbipix
