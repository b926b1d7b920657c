// The Resize window: a new pixel size for the viewer's picture stated in pixels, percent of the
// original or a print size at a resolution, with the aspect ratio kept or not, presets and one of
// twelve resampling filters. The resampling runs on a worker through the processing component
// (the same resampler as every other caller), with progress shown and the window answering; on
// the window's thread the result replaces the picture after one undo copy. A size left unchanged
// with another DPI changes only the picture's resolution.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QRect>
#include <QString>

#include "imaging/container/iedefs.h"
#include "ui/controls/windowtheme.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orbipix {

class TBackgroundJob;
class TImagoView;
class TProgramSettings;

// What the window reaches of the viewer that opened it.
struct TResizeOpener {
    TImagoView* View = nullptr;
    TProgramSettings* Settings = nullptr;
    // The full-resolution size of a reduced picture being shown; 0 when none.
    int32_t FullWidth = 0, FullHeight = 0;
    QSize ScreenSize;
    // The main window's monitor, which the window is centred on (its own screen when empty).
    QRect Monitor;
    TWindowTheme Theme;
    std::function<void()> CompletePendingRender;
    // After the picture changed: status, magnifier source, zoom to fit.
    std::function<void()> PictureChanged;
    // Only the resolution changed: writes it into the shown file where it can.
    std::function<void(int32_t dpi)> WriteFileDpi;
};

// The filter of a row of the filter list (rows outside 0..11: Lanczos3).
TResampleFilter ResizeFilterOfRow(int32_t row);

class TResizeImage : public QDialog {
    Q_OBJECT
public:
    TResizeImage(TResizeOpener opener, QWidget* owner);
    ~TResizeImage() override;

    enum class TMode { Pixel, Percent, Print };
    TMode Mode() const;
    void SetMode(TMode mode);
    // A preset as the menus give it: "Screen Size", "W x H", "N%", "Match Long Sides".
    void PresetItemClick(const QString& caption);
    // OK, Enter, Ctrl+S.
    void BntOKClick();
    bool IsResampling() const { return running_; }
    // The DPI in the DPI box: its integer value, 300 when it is none.
    int32_t TheDpi() const;

    QSpinBox* PixelWidth() const { return pixelWidth_; }
    QSpinBox* PixelHeight() const { return pixelHeight_; }
    QDoubleSpinBox* PercentWidth() const { return percentWidth_; }
    QDoubleSpinBox* PercentHeight() const { return percentHeight_; }
    QDoubleSpinBox* PrintWidth() const { return printWidth_; }
    QDoubleSpinBox* PrintHeight() const { return printHeight_; }
    QComboBox* PrintUnit() const { return printUnit_; }
    QComboBox* PrintDPI() const { return printDpi_; }
    QComboBox* FilterList() const { return filterList_; }
    QCheckBox* ChkAR() const { return chkAR_; }
    QRadioButton* ChkPixel() const { return chkPixel_; }
    QRadioButton* ChkPercent() const { return chkPercent_; }
    QRadioButton* ChkPrint() const { return chkPrint_; }
    QLabel* LBLNewSize() const { return lblNewSize_; }
    QLabel* LBLOriginalSize() const { return lblOriginalSize_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    QProgressBar* PBar() const { return pBar_; }
    QMenu* PresetMenu() const { return presetMenu_; }
    QMenu* PercentMenu() const { return percentMenu_; }
    // The group of a mode: a click or tap anywhere on it (also on its disabled edits) selects it.
    QWidget* ModePanel(TMode mode) const;
    // Opens the preset list editor; tests replace it.
    std::function<void()> ShowPresetListEditor;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    double Factor() const;
    void UpdateFromPixel(bool width, double x);
    void UpdateFromPixelWidth(double x);
    void UpdateFromPixelHeight(double x);
    void UpdateNewSizeLabels();
    void Spread(const QString& source, const std::function<void()>& work);
    void PixelWidthChange();
    void PixelHeightChange();
    void PercentWidthChange();
    void PercentHeightChange();
    void PrintWidthChange();
    void PrintHeightChange();
    void PrintUnitChange();
    void PrintDPIChange();
    void ChkARClick();
    void ModeClick(TMode mode);
    void BuildPresetMenu();
    void OrientPresetCaptions();
    void MatchLongSides(int32_t& w, int32_t& h) const;
    void RunPresetListEditor();
    // Resamples the view's picture on the job's worker; done runs on the window's thread once the
    // result is in the picture (or there is none), failed telling that the picture could not be
    // resampled (a cancel is no failure).
    void Resample(int32_t width, int32_t height, TResampleFilter filter,
                  std::function<void(bool failed)> done);

    TResizeOpener opener_;
    int32_t originalWidth_ = 0, originalHeight_ = 0;
    int32_t maxKeptWidth_ = 0, maxKeptHeight_ = 0;
    QString currentUnit_ = QStringLiteral("inch");
    int32_t currentDpi_ = 300;
    QString editSource_;
    bool ready_ = false;
    bool shown_ = false;
    bool running_ = false;
    TBackgroundJob* job_;

    QLabel* lblOriginalSize_;
    QLabel* oldMP_;
    QLabel* lblNewSize_;
    QLabel* newMP_;
    QRadioButton* chkPixel_;
    QRadioButton* chkPercent_;
    QRadioButton* chkPrint_;
    QSpinBox* pixelWidth_;
    QSpinBox* pixelHeight_;
    QDoubleSpinBox* percentWidth_;
    QDoubleSpinBox* percentHeight_;
    QDoubleSpinBox* printWidth_;
    QDoubleSpinBox* printHeight_;
    QComboBox* printUnit_;
    QComboBox* printDpi_;
    QCheckBox* chkAR_;
    QComboBox* filterList_;
    QPushButton* bntSelectSize_;
    QPushButton* bntSelectPercent_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
    QLabel* processingLabel_;
    QProgressBar* pBar_;
    QMenu* presetMenu_;
    QMenu* percentMenu_;
    QWidget* panels_[3] = {}; // pixel, percent, print
};

} // namespace orbipix
