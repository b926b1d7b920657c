// The Print window: a list of pictures as thumbnails, the printer, the page layout (margins,
// place, size, units, orientation, gamma, copies) with a page preview drawn from the same layout
// as the printed pages, and the print run on a worker with progress, Cancel stopping it before
// the next picture. Besides the system's printers the list offers a PDF file.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QPointer>
#include <QStringList>

#include "editing/print/printjob.h"
#include "editing/print/printlayout.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontMetrics;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace orbipix {

class TIEBitmap;
class TImagoMView;
class TPrintListDrag;
class TTntDropFileTarget;
class TProgramSettings;

// The page preview: the paper as the IO component draws its miniature for the printer, the
// picture at its layout rectangle and the margins as a dashed inverting frame, centred in the
// widget over a shadow. The miniature is made again when the page or the widget's size changes.
class TPrintPreview : public QWidget {
    Q_OBJECT
public:
    explicit TPrintPreview(QWidget* parent = nullptr);
    // picture: the (reduced) copy to draw; originalSize: the picture that prints, which the
    // layout is computed from. dpi: the printer's resolution.
    void SetPage(QSizeF paperInches, int32_t dpi, const TPrintLayout& layout,
                 const TPrintPicture& picture, QSize originalSize);
    void Clear();
    // The paper's rectangle in widget pixels.
    QRectF PaperRect() const;
    // The picture's rectangle in widget pixels.
    QRectF PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes the miniature for the widget's size when it is missing or stale.
    void Render() const;

    QSizeF paper_;
    int32_t dpi_ = 0;
    TPrintLayout layout_;
    TPrintPicture picture_;
    QSize original_;
    mutable QImage page_;
    mutable QRect pictureRect_;
    mutable QSize renderedFor_;
};

// A thumbnail's caption: the text whole when it fits width, else as many leading characters as
// fit with "..." within width - 6 (a surrogate pair is one character), then "...".
QString ElideThumbCaption(const QString& text, const QFontMetrics& metrics, int width);

struct TPrintOpener {
    TProgramSettings* Settings = nullptr;
    std::vector<TPrintItem> Items;
    // The viewer's shown file and picture (with unsaved edits): printed for that file when one
    // page is asked for.
    QString CurrentFile;
    TPrintPicture CurrentPicture;
    QString CurrentFolder;
    // The files to add (the open dialog); the folder to start in.
    std::function<QStringList(QWidget* owner, const QString& folder)> ChooseFiles;
    // The PDF file to write when the PDF entry is the printer; empty: cancelled.
    std::function<QString(QWidget* owner)> ChoosePdfFile;
    // The printers to offer (default: the system's); the PDF entry always follows.
    std::function<QStringList()> PrinterNames;
};

class TPrintWindow : public QDialog {
    Q_OBJECT
public:
    TPrintWindow(TPrintOpener opener, QWidget* owner);
    ~TPrintWindow() override;

    void AddFiles(QStringList files);
    void RemoveSelected();
    void Reset();
    void BntPrintClick();
    void BntCancelClick();
    void RefreshPrinters();
    bool IsPrinting() const { return job_ && job_->IsRunning(); }
    // The layout as the controls give it (inches).
    TPrintLayout Layout() const;
    int32_t ItemCount() const;
    QString ItemPath(int32_t index) const;
    int32_t ItemPages(int32_t index) const;
    int32_t CurrentItem() const;
    void SelectItem(int32_t index);
    // The preview's picture has been read (tests).
    bool PreviewLoaded() const { return !loading_; }
    // Every listed or added file has been read and has joined the list (tests).
    bool FilesRead() const { return !reading_ && pending_.empty(); }
    // The text of the PDF entry of the printer list.
    static QString PdfEntry();

    QComboBox* PrinterList() const { return printerList_; }
    QDoubleSpinBox* MarginTop() const { return margins_[0]; }
    QDoubleSpinBox* MarginLeft() const { return margins_[1]; }
    QDoubleSpinBox* MarginRight() const { return margins_[2]; }
    QDoubleSpinBox* MarginBottom() const { return margins_[3]; }
    QToolButton* PositionButton(int32_t number) const { return positions_[size_t(number - 1)]; }
    QRadioButton* ChkNormal() const { return sizeButtons_[0]; }
    QRadioButton* ChkFit() const { return sizeButtons_[1]; }
    QRadioButton* ChkStretch() const { return sizeButtons_[2]; }
    QRadioButton* ChkSpecified() const { return sizeButtons_[3]; }
    QDoubleSpinBox* SpecifiedWidth() const { return specW_; }
    QDoubleSpinBox* SpecifiedHeight() const { return specH_; }
    QCheckBox* ChkAspectRatio() const { return chkAspect_; }
    QDoubleSpinBox* Gamma() const { return gamma_; }
    QComboBox* Units() const { return units_; }
    QRadioButton* RadPortrait() const { return radPortrait_; }
    QRadioButton* RadLandscape() const { return radLandscape_; }
    QCheckBox* ChkAutoRotate() const { return chkAutoRotate_; }
    QSpinBox* Copies() const { return copies_; }
    QCheckBox* ChkPrintCurrentPage() const { return chkCurrentPage_; }
    QPushButton* BntPrint() const { return bntPrint_; }
    QPushButton* BntCancel() const { return bntCancel_; }
    QPushButton* BntAdd() const { return bntAdd_; }
    QProgressBar* PBar() const { return pbar_; }
    TPrintPreview* Preview() const { return preview_; }
    TImagoMView* Grid() const { return grid_; }
    TPrintListDrag* ListDrag() const { return drag_; }
    // Files dropped on the list join it; a copy, or a move with Shift (the files stay where
    // they are either way).
    TTntDropFileTarget* DropFileTarget() const { return dropTarget_; }
    TPrinter& Printer() { return *printer_; }
    void SetPageSize(const QPageSize& size);

signals:
    void PrintFinished(bool cancelled, int pages);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    // A message in a box of its own ("PrintNotice") that nobody waits for.
    void Tell(QMessageBox::Icon icon, const QString& text);
    void LoadSettings();
    void StoreSettings();
    void UpdateCaption();
    void UpdateUnitCaptions();
    void UnitsChanged(int index);
    void SizeModeChanged();
    void SelectPrinter(int index);
    void LoadCurrentItem();
    void RedrawPreview();
    // The picture an item shows and prints: its own, or the viewer's shown picture for the
    // viewer's file (one page, or any with anyPage); null: read from its file.
    const TPrintPicture* ShownPictureOf(const TPrintItem& item, bool anyPage) const;
    QSizeF PaperInches() const;
    double UnitFactor() const { return cm_ ? 2.54 : 1.0; }
    // The items join the list once a worker has counted their pages and made their thumbnails,
    // one at a time in order; Print waits meanwhile.
    void QueueItems(std::vector<TPrintItem> items, bool countPages);
    void ReadQueued();
    void AppendItem(const TPrintItem& item, const std::shared_ptr<TIEBitmap>& thumb,
                    const QString& name);
    void ItemsRead();
    void DrawThumbCaption(int32_t index, int32_t x, int32_t y, QPainter& canvas);
    void PrintDone(bool cancelled, int pages, const QString& error);

    TPrintOpener opener_;
    // Shared with a print run, which keeps it until its worker ends.
    std::shared_ptr<TPrinter> printer_;
    // The printer's page as last chosen; the preview reads this, never the printer a run paints.
    QPageLayout pageLayout_;
    // The printer's resolution as last chosen.
    int32_t pageDpi_ = 600;
    std::vector<TPrintItem> items_;
    std::unique_ptr<TPrintJob> job_;
    bool cm_ = false;
    bool previewOn_ = false;
    bool muted_ = false;
    bool loading_ = false;
    int32_t loadedIndex_ = -1;
    QString loadedKey_ = QStringLiteral("*");
    TPrintPicture previewPicture_;
    QSize previewOriginal_;
    QString lastAddFolder_;
    int32_t loadSerial_ = 0;
    struct TQueued {
        TPrintItem Item;
        bool CountPages = false;
    };
    std::deque<TQueued> pending_;
    bool reading_ = false;
    int32_t readTotal_ = 0;
    int32_t readDone_ = 0;
    // Tells the reading worker that nobody wants its results any more.
    std::shared_ptr<std::atomic<bool>> readStop_ = std::make_shared<std::atomic<bool>>(false);

    QComboBox* printerList_ = nullptr;
    std::array<QDoubleSpinBox*, 4> margins_{};
    std::array<QToolButton*, 9> positions_{};
    std::array<QRadioButton*, 4> sizeButtons_{};
    QDoubleSpinBox* specW_ = nullptr;
    QDoubleSpinBox* specH_ = nullptr;
    QLabel* labelX_ = nullptr;
    QLabel* label8_ = nullptr;
    QCheckBox* chkAspect_ = nullptr;
    QDoubleSpinBox* gamma_ = nullptr;
    QComboBox* units_ = nullptr;
    QRadioButton* radPortrait_ = nullptr;
    QRadioButton* radLandscape_ = nullptr;
    QCheckBox* chkAutoRotate_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QCheckBox* chkCurrentPage_ = nullptr;
    QPushButton* bntAdd_ = nullptr;
    QPushButton* bntRemove_ = nullptr;
    QPushButton* bntReset_ = nullptr;
    QPushButton* bntPrint_ = nullptr;
    QPushButton* bntCancel_ = nullptr;
    QProgressBar* pbar_ = nullptr;
    QGroupBox* marginsGroup_ = nullptr;
    TPrintPreview* preview_ = nullptr;
    TImagoMView* grid_ = nullptr;
    TPrintListDrag* drag_ = nullptr;
    TTntDropFileTarget* dropTarget_ = nullptr;
    QTimer* selectionTimer_ = nullptr;
};

} // namespace orbipix
