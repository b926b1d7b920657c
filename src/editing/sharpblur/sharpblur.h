// The sharpen and blur window behind "Sharpen / Blur" (the functions "Sharpen", "USM Sharpen"
// and "Blur"), "Oil Painting" and "Sketch": the viewer's picture at actual pixels (zoom 100 % to
// 2000 %) with a navigator beside it, only the visible part (plus a margin) filtered for the
// preview, a button held (or a press on the preview) to see the unfiltered pixels, and OK
// filtering the viewer's picture with one undo step; Cancel leaves it untouched. Oil painting and
// sketch work on a copy of at most 1200 x 1200, stretched back. With a selection in the viewer,
// sharpen / blur previews the selection's box and OK changes only the selected pixels (oil
// painting and sketch always take the whole picture).
//
// Every filtering runs on a worker: the preview's part is filtered into a buffer of its own and
// copied into the preview when complete; a change meanwhile aborts nothing but starts the next
// render as soon as the current one ends. OK filters on a worker with progress shown.
// User-interface thread only, apart from the worker's own work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QDialog>
#include <QPointF>
#include <QRect>
#include <QSize>

#include "ui/controls/windowtheme.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;

namespace orbipix {

class TBackgroundJob;
class TFullScreenPreview;
class TIEBitmap;
class TImagoView;
class TMyDoubleEdit;
class TMySpinEdit;
class TProgramSettings;
class TTolvexTrackBar;

struct TSharpBlurOpener {
    TImagoView* View = nullptr;
    TProgramSettings* Settings = nullptr;
    // 0 sharpen / blur, 1 oil painting, 2 sketch.
    int32_t FilterMode = 0;
    // After OK changed the picture: undo items, magnifier, repaint.
    std::function<void()> PictureChanged;
    TWindowTheme Theme;
};

// The radius slider's scale: 10..100 is 0.1..1.0, above that steps of 0.1 up to 50.0 at 590.
double RadiusFromSlider(int32_t position);
int32_t SliderFromRadius(double radius);
// The blur radius of an amount 0..100: (A + 3) / (10 / (A / 100 + 1)).
double BlurRadiusOfAmount(int32_t amount);
// The sketch's gamma of an amount 1..10.
double SketchGammaOfAmount(int32_t amount);
// The function (0 "Sharpen", 1 "USM Sharpen", 2 "Blur") from source into target's inclusive
// rectangle (both ie24RGB, of one size).
void SharpBlurRect(int32_t function, int32_t amount, double radius, TIEBitmap& source,
                   TIEBitmap& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const std::function<void(int32_t)>& progress = {});
// The sketch's edge picture of an ie24RGB picture: dark lines on white, no false frame.
void SketchEdges(TIEBitmap& image);

class TSharpBlur : public QDialog {
    Q_OBJECT
public:
    TSharpBlur(TSharpBlurOpener opener, QWidget* owner);
    ~TSharpBlur() override;

    int32_t Amount() const;
    double Radius() const;
    int32_t Function() const; // 0, 1, 2
    bool RenderPending() const;
    int32_t RendersDone() const { return rendersDone_; }
    bool Applying() const { return applying_; }
    // Sharpen / blur works on the viewer's selection.
    bool HasSelection() const { return hasSelection_; }
    // The layout of a small monitor.
    bool Compact() const { return compact_; }
    // The filtered part of the last preview, in picture coordinates.
    QRect RenderedRect() const { return renderedRect_; }
    // The copy oil painting and sketch work on (empty in sharpen / blur).
    TIEBitmap* WorkBitmap() const { return work_.get(); }

    // The whole filtered picture of the full-screen preview and the values it was made with
    // (amount x 1000 + radius + 10000 x function); reused by OK while they still hold.
    TIEBitmap* FullResult() const { return fullResult_.get(); }
    double FullResultKey() const { return fullResultKey_; }
    double Key() const;
    TFullScreenPreview* FullScreen() const { return fullScreen_; }
    void BntFullScreenClick();

    TImagoView* Imago() const { return imago_; }
    TImagoView* NavImago() const { return nav_; }
    TTolvexTrackBar* ASlider() const { return aSlider_; }
    TMySpinEdit* AEdit() const { return aEdit_; }
    TTolvexTrackBar* RSlider() const { return rSlider_; }
    TMyDoubleEdit* REdit() const { return rEdit_; }
    QRadioButton* ChkSharpen() const { return chkSharpen_; }
    QRadioButton* ChkUnsharp() const { return chkUnsharp_; }
    QRadioButton* ChkBlur() const { return chkBlur_; }
    QPushButton* BntPreview() const { return bntPreview_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    QPushButton* AReset() const { return aReset_; }
    QPushButton* RReset() const { return rReset_; }
    QCheckBox* ChkKeepSettings() const { return chkKeep_; }
    QLabel* ZoomTxt() const { return zoomTxt_; }
    QProgressBar* PBar() const { return pBar_; }
    QToolButton* BntFullScreen() const { return bntFullScreen_; }

signals:
    void PreviewRendered();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void ScheduleRender();
    void Render();
    QRect VisibleRegion(int32_t margin);
    void ShowOriginal(bool show);
    void SyncNavigator();
    void NavSelectionChanging();
    void NavMouseUp();
    void UpdateNavigatorCursor(QPoint at);
    void ZoomInStep();
    void ZoomOutStep();
    void SetPreviewZoom(double percent);
    void UpdateZoomText();
    void FunctionChange();
    void UpdateResetButtons();
    void BntOKClick();
    void SaveSettings();
    void RenderFull();
    void FullScreenClosed();
    // The amount and radius rows come back from the full-screen panel into the settings panel.
    void TakeRowsBack();

    TSharpBlurOpener opener_;
    bool ready_ = false;
    bool shown_ = false;
    bool applying_ = false;
    bool showingOriginal_ = false;
    bool renderAgain_ = false;
    bool settingsSaved_ = false;
    bool hasSelection_ = false;
    bool compact_ = false;
    int32_t rendersDone_ = 0;
    QRect renderedRect_;
    TIEBitmap* source_ = nullptr;          // converted_: the window's own copy
    std::unique_ptr<TIEBitmap> converted_; // the picture in 24-bit colour, or the selection's box
    // The workers' copy of the source: the views paint source_ while a job runs, and every read
    // of a bitmap sets its access mode, so the two threads never share one.
    std::unique_ptr<TIEBitmap> jobSource_;
    std::unique_ptr<TIEBitmap> preview_;    // shown: the source with the filtered part
    std::unique_ptr<TIEBitmap> work_;       // oil painting and sketch: at most 1200 x 1200
    std::unique_ptr<TIEBitmap> navPicture_; // the navigator's reduced copy
    std::unique_ptr<TIEBitmap> fullResult_, fullReduced_, originalReduced_;
    double fullResultKey_ = -1;
    // The zoom last seen on the full screen (0: fitted or none).
    double fullScreenZoom_ = 0;
    double pinchBase_ = 100;
    QPointF pinchPoint_;
    // The navigator's frame size while it is dragged, and the guard against the scrolling the
    // frame causes moving the frame again.
    QSize navFrame_;
    bool navGuard_ = false;
    bool built_ = false; // every control exists: the event filter may look at them
    TFullScreenPreview* fullScreen_ = nullptr;
    QTimer* fullScreenTimer_;
    TBackgroundJob* job_;
    QTimer* sliderTimer_;

    TImagoView* imago_;
    TImagoView* nav_;
    QLabel* zoomTxt_;
    QToolButton* bntZI_;
    QToolButton* bntZO_;
    QToolButton* bntFullScreen_;
    QRadioButton* chkSharpen_;
    QRadioButton* chkUnsharp_;
    QRadioButton* chkBlur_;
    QGridLayout* pan1_;
    QLabel* aLabel_;
    TTolvexTrackBar* aSlider_;
    TMySpinEdit* aEdit_;
    QPushButton* aReset_;
    QLabel* rLabel_;
    TTolvexTrackBar* rSlider_;
    TMyDoubleEdit* rEdit_;
    QPushButton* rReset_;
    QPushButton* bntPreview_;
    QProgressBar* pBar_;
    QCheckBox* chkKeep_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
};

} // namespace orbipix
