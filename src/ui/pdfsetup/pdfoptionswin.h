// TPDFOptionsWin: the "PDF Page Setup" window. Edits the page set-up of a PDF to be saved (paper,
// orientation, margins, centring, footer items, grey and quality: the PDF_TOLVEX_ parameters)
// with a live preview of the page or, for a tall picture cut into several, of each page. OK
// writes the choices into the parameters; Cancel and Escape leave them as they were.
// User-interface thread only.
#pragma once

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include "imaging/codecs/pdf/pdfpagesetup.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TPdfPreviewPane;

class TPDFOptionsWin : public QDialog {
    Q_OBJECT
public:
    explicit TPDFOptionsWin(QWidget* owner = nullptr);
    ~TPDFOptionsWin() override;

    // The parameters edited (the caller's) and the picture previewed (the caller's, not changed;
    // none shows "No Preview"). Both must outlive the window; set them before showing it.
    void SetParams(TIOParamsVals* params) { params_ = params; }
    void SetSourceImage(TIEBitmap* image);
    // Whether the window closed with OK.
    bool Confirmed() const { return ok_; }

    // ---- for tests ----
    QComboBox* PageSizeList() const { return pageSizeList_; }
    QComboBox* QualityList() const { return qualityList_; }
    QCheckBox* ImgGray() const { return imgGray_; }
    // Top, left, right and bottom, as Edit1 to Edit4 stand.
    QLineEdit* MarginEdit(int index) const { return edits_[index]; }
    QToolButton* MarginArrow(int index, bool up) const { return arrows_[index][up ? 0 : 1]; }
    QRadioButton* Landscape() const { return landscape_; }
    QRadioButton* Portrait() const { return portrait_; }
    QCheckBox* PosCentered() const { return centered_; }
    QCheckBox* ChkShowPageN() const { return showPageN_; }
    QCheckBox* ChkShowDate() const { return showDate_; }
    QCheckBox* ChkShowTime() const { return showTime_; }
    QLabel* PageSizeLabel() const { return sizeLabel_; }
    QLabel* PageSN() const { return pageSN_; }
    QScrollBar* PageList() const { return pageList_; }
    QLabel* NoPreview() const { return noPreview_; }
    QPushButton* BntOK() const { return ok_button_; }
    QPushButton* ButtonCancel() const { return cancel_; }
    QPushButton* BntReset() const { return reset_; }
    QWidget* Preview() const;
    QTimer* UpdateTimer() { return &updateTimer_; }
    // The set-up the controls show now, and the layout of the last preview update.
    TPdfPageSetup ShownSetup() const;
    const TPdfPageLayout& Layout() const { return layout_; }
    int32_t ShownPage() const;
    // Runs a pending preview update at once.
    void UpdatePreviewNow();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormShow();
    void BntOKClick();
    void BntResetClick();
    void StepMargin(int index, double delta);
    void SchedulePreview(int ms);
    void UpdateSizeLabelAndStates();
    void UpdatePageControls();
    void GoToPage(int page);

    TIOParamsVals* params_ = nullptr;
    TIEBitmap* image_ = nullptr;
    QImage source_;
    bool ready_ = false;
    bool ok_ = false;
    const QDateTime created_ = QDateTime::currentDateTime();
    TPdfPageLayout layout_;
    QTimer updateTimer_;

    QComboBox* pageSizeList_ = nullptr;
    QComboBox* qualityList_ = nullptr;
    QCheckBox* imgGray_ = nullptr;
    QLineEdit* edits_[4] = {};
    QToolButton* arrows_[4][2] = {};
    QLabel* marginLabels_[4] = {};
    QGroupBox* marginGroup_ = nullptr;
    QGroupBox* orientationGroup_ = nullptr;
    QGroupBox* positionGroup_ = nullptr;
    QGroupBox* footerGroup_ = nullptr;
    QRadioButton* landscape_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QCheckBox* centered_ = nullptr;
    QCheckBox* showPageN_ = nullptr;
    QCheckBox* showDate_ = nullptr;
    QCheckBox* showTime_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* pageSN_ = nullptr;
    QScrollBar* pageList_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* noPreview_ = nullptr;
    TPdfPreviewPane* preview_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* reset_ = nullptr;
};

// Shows the window over owner for params and image; true when it closed with OK.
bool ShowPdfPageSetup(TIOParamsVals& params, TIEBitmap* image, QWidget* owner);

} // namespace orbipix
