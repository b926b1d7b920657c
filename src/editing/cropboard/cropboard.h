// The crop board: a copy of the viewer's picture in which the user draws a rectangle, free,
// tied to a ratio or paper size of the paper list (turned by "Flip Ratio" when asked) or fixed to
// a pixel size, and then crops it into the viewer's picture (one undo step), to the clipboard or
// to a file. The copy can be turned by quarter turns first. User-interface thread only.
#pragma once

#include <functional>

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include "common/graphicstypes.h"
#include "editing/cropboard/cropsave.h"
#include "ui/controls/windowtheme.h"

class QCheckBox;
class QComboBox;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orbipix {

class TImagoView;
class TProgramSettings;

struct TCropOpener {
    TImagoView* View = nullptr; // the viewer's view
    TProgramSettings* Settings = nullptr;
    // Behind the picture: the theme's image background in the gray and dark themes.
    TColor ImageBackground = 0xAFAFAF;
    // The window's and its list editor's colours in the gray and dark themes.
    TWindowTheme Theme;
    QString CurrentFile;
    QString CurrentFolder;
    // The picture has edits: no lossless crop.
    bool HasUnsavedChanges = false;
    // After the viewer's picture changed: status, undo items, magnifier source, zoom to fit.
    std::function<void()> PictureChanged;
    // A file was written (the viewer's caches and list follow).
    std::function<void(const QString& file)> FileSaved;
    // The current file was written over: the viewer shows it again.
    std::function<void()> ReloadCurrent;
    TSaveJpegWithMetadata SaveJpegWithMetadata;
    std::function<bool(const QString& upperExt)> IsSupportedExtension;
    // Moves the viewer to the next (forward) or previous picture of its list and calls shown
    // once that picture is in the view (at once when it was at hand; never when the step was
    // given up); empty: the board does not step.
    std::function<void(bool forward, std::function<void()> shown)> StepImage;
    // Brings the opener's file facts up to date with the viewer's picture.
    std::function<void(TCropOpener& opener)> ReadFacts;
    // Whether the viewer's list has a picture that way.
    std::function<bool(bool forward)> HasNext;
    // The save dialog: the file chosen from the one offered, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& offered)> ChooseFile;
};

// The board's size on a monitor of the given size, the layout sizes scaled to the screen's DPI: a
// narrow screen gets the compact width and the board maximized, as do low screens and the
// user's stored choice; the paper list shows more rows on taller screens.
struct TCropBoardLayout {
    QSize Client;
    bool Narrow = false;
    bool Maximized = false;
    int PaperRows = 20;
};
TCropBoardLayout CropBoardLayoutFor(QSize monitor, bool maximumSetting);

class TCropBoard : public QDialog {
    Q_OBJECT
public:
    TCropBoard(TCropOpener opener, QWidget* owner);
    ~TCropBoard() override;

    TImagoView* ImagoView1() const { return view_; }
    QComboBox* PaperSizeList() const { return paperList_; }
    QComboBox* StandardSize() const { return standardSize_; }
    QMenu* PopupMenu1() const { return popupMenu1_; }
    // A double click waits this long for a third click before it crops.
    bool DoubleClickPending() const { return dblClickTimer_.isActive(); }
    QCheckBox* ChkFlipRatio() const { return chkFlip_; }
    QSpinBox* SWidth() const { return sWidth_; }
    QSpinBox* SHeight() const { return sHeight_; }
    QLabel* SelLabel() const { return selLabel_; }
    QLabel* DPIValue() const { return dpiValue_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCopy() const { return bntCopy_; }
    QPushButton* BntSaveAs() const { return bntSaveAs_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    QPushButton* BntLeft() const { return bntLeft_; }
    QPushButton* BntRight() const { return bntRight_; }
    QPushButton* BntPaperSize() const { return bntPaperSize_; }
    int Rotation() const { return rotation_; }
    double PaperWidthInch() const { return paperWidthInch_; }
    double PaperHeightInch() const { return paperHeightInch_; }
    bool LosslessOffered() const { return lossless_; }
    // The selection (inclusive), null without one.
    QRect Selection() const;
    // Crop to File; true when a file was written.
    bool SaveCropToFile();
    // Previous or next picture of the viewer's list; true when the picture changed.
    bool StepImage(bool forward);
    QPushButton* BntPrev() const { return bntPrev_; }
    QPushButton* BntNext() const { return bntNext_; }
    // Opens the paper list editor; tests replace it.
    std::function<void()> ShowPaperListEditor;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's keys, also while the view has the focus; true when one acted.
    bool FormKeyDown(QKeyEvent* event);
    void FirstActivation();
    void CopyFromViewer();
    void PrepareForNewImage();
    void ReloadFromViewer();
    void FillPaperList();
    void PaperSizeListChange();
    void SelectLargestForRatio(double ratio);
    void SelectCentredSize(int w, int h);
    void SelectRect(int left, int top, int right, int bottom); // right, bottom exclusive
    void ApplySelectionSize(int w, int h);
    void SelectionChanging();
    void SelectionChange();
    void SpinChange(bool width);
    void AdjustSelection();
    void UpdateDPIInfo();
    void UpdateXYLabel();
    void UpdateButtons();
    void Rotate(bool right);
    void BntOKClick();
    void BntCopyClick();
    void BntSaveAsClick();
    void RunPaperListEditor();
    void SelectAll();
    void StandardSizeChange();
    void ZoomStep(bool in);
    void ZoomCentred(double zoom);
    void BntPreviewClick();
    void SelectNone();
    // Shift + arrow: one pixel more or less at the free selection's right or bottom edge.
    bool ResizeSelectionByKey(int key);
    // A double-click inside the selection crops it to a file.
    void DoubleClickCrop();
    int FitZoom();
    void SetSpinMaxima(int width, int height);
    double CurrentRatio() const;

    TCropOpener opener_;
    bool ready_ = false;
    // Counts the steps asked for: only the last one's picture is taken in.
    uint64_t steps_ = 0;
    bool activated_ = false;
    bool narrow_ = false; // compact layout: captions also as hints
    bool lossless_ = false;
    bool reloadedCurrent_ = false;
    QString editSource_;
    int rotation_ = 0;
    double paperWidthInch_ = -1, paperHeightInch_ = -1;
    QRect lastGoodSelection_;
    QTimer adjustSelTimer_;
    QTimer timer1_;

    TImagoView* view_;
    QLabel* selLabel_;
    QSpinBox* sWidth_;
    QSpinBox* sHeight_;
    QComboBox* paperList_;
    QComboBox* standardSize_;
    QMenu* popupMenu1_;
    QAction* savetoFile1_;
    QAction* copytoClipboard1_;
    QAction* n1_;
    QAction* none1_;
    QPoint rightPress_;
    QPoint rightScroll_;
    bool rightDragged_ = false;
    // A double-click's crop to file waits a moment: the click may still start a drag.
    QTimer dblClickTimer_;
    QPoint dblClickAt_;
    QPushButton* bntPaperSize_;
    QCheckBox* chkFlip_;
    QLabel* dpiLabel_;
    QLabel* dpiValue_;
    QPushButton* bntLeft_;
    QPushButton* bntRight_;
    QPushButton* bntThirds_;
    QPushButton* bntPrev_;
    QPushButton* bntNext_;
    QSlider* darkDegreeBar_;
    QPushButton* bntSaveAs_;
    QPushButton* bntCopy_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
};

} // namespace orbipix
