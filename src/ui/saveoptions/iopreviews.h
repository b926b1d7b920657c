// TfIOPreviews: the "File Format Options" window. One page of options per writable format; the
// picture as it is ("Before") beside the picture written with the chosen options and read back
// ("After"), with both file sizes, so that the user sees the loss and the size before saving.
// OK writes the active page's options into the caller's parameters; Cancel leaves them alone.
// Both pictures zoom and scroll together (the wheel, the zoom buttons and keys, dragging); the
// write and read-back of the "After" picture runs on a worker, so the window answers meanwhile.
// The window is used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TImagoView;
class TMyFullPreview;

// "N KB" (rounded up, from 100 KB), "x.y KB" (cut to one decimal, from 10 KB), "n bytes", or
// "N/A" for nothing.
QString FormatFileSize(int64_t bytes);

// The page of the window that shows the options of a file type; -1 for a type without one.
int SaveOptionsPageOfFileType(int32_t fileType);

class TfIOPreviews : public QDialog {
    Q_OBJECT
public:
    enum TPage { pgJPEG, pgTIFF, pgGIF, pgBMP, pgPCX, pgPNG, pgTGA, pgJ2000, pgWEBP, pgCount };

    explicit TfIOPreviews(QWidget* owner = nullptr);
    ~TfIOPreviews() override;

    // The parameters to edit (the caller's) and the picture to preview (the caller's; not
    // changed). Both must outlive the window.
    void SetParams(TIOParamsVals* params);
    void SetSourceImage(TIEBitmap* image);
    // Which pages show (the ppXXX bits of the format registry); with ppAuto the page of the
    // parameters' file type is added. False when nothing is left to show.
    bool SetShownPages(uint16_t pages);
    // Kept for the callers, as the component hands them over.
    void SetDefaultLockPreview(bool on) { defaultLockPreview_ = on; }
    bool DefaultLockPreview() const { return defaultLockPreview_; }
    void SetPreviewCheckFlag(bool on) { previewCheck_ = on; }
    bool PreviewCheckFlag() const { return previewCheck_; }
    // The compact form: the option pages and the window no higher than these (pixels), or than
    // what their controls need where that is more.
    void SetSimplified(int32_t pageControlHeight, int32_t windowHeight);
    bool Simplified() const { return simplified_; }

    // ---- for the callers' tests ----
    QTabWidget* Pages() const { return pages_; }
    TPage ActivePage() const;
    void SetActivePage(TPage page);
    QSlider* JpegQuality() const { return jpegQuality_; }
    QSpinBox* JpegQualityEdit() const { return jpegQualityEdit_; }
    QComboBox* ColoursCombo(TPage page) const;
    QComboBox* TiffCompression() const { return tiffCompression_; }
    QComboBox* TiffPhotometric() const { return tiffPhotometric_; }
    QCheckBox* TgaCompressed() const { return tgaCompressed_; }
    QCheckBox* PngInterlaced() const { return pngInterlaced_; }
    QComboBox* PngCompression() const { return pngCompression_; }
    QCheckBox* GifInterlaced() const { return gifInterlaced_; }
    QComboBox* Compression(TPage page) const;
    QSlider* J2000Rate() const { return j2000Rate_; }
    QRadioButton* WebpLossless() const { return webpLossless_; }
    QSpinBox* WebpQuality() const { return webpQuality_; }
    QLabel* SizeBefore() const { return sizeBefore_; }
    QLabel* SizeAfter() const { return sizeAfter_; }
    QPushButton* OkButton() const { return ok_; }
    TImagoView* BeforeView() const { return before_; }
    TImagoView* AfterView() const { return afterView_; }
    QLabel* ZoomLabel() const { return zoomLabel_; }
    // The picture as written and read back (null before the first preview).
    TIEBitmap* AfterImage() const { return after_.get(); }
    int64_t NewSize() const { return newSize_; }
    // A preview is waiting for its timer or being made.
    bool IsUpdatePending() const;
    // Starts writing the picture with the active page's options and reading it back, on the
    // worker (once the one running has ended, when one runs).
    void UpdatePreview();
    // Both pictures at this zoom (per cent), about the middle of what the left one shows.
    void ZoomViews(double zoom);
    // The zoom at which the picture fits the left view, at most 100.
    double PreviewFitZoom() const;
    // The two pictures side by side over the whole monitor; the zoom and place come back.
    void FullScreenCompare();
    // The comparison window while it is open (for tests).
    TMyFullPreview* FullPreview() const { return fullPreview_; }
    // Test hook: run by the worker before it makes a preview.
    static std::function<void()> PreviewWorkerTestHook;

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPages();
    void Activate();
    void ApplyCompactForm();
    // The parameters as the active page would write them (a copy of the caller's, changed).
    void ApplyPage(TPage page, TIOParamsVals& params) const;
    void ShowSnapshot();
    void ControlChanged(bool slow);
    void ScheduleUpdate(bool update, bool slow);
    void ShowImages();
    // Gives the other view the zoom and position of this one.
    void FollowView(TImagoView* from);
    void StepZoom(bool in);
    bool ViewKey(int key, Qt::KeyboardModifiers modifiers);
    // Takes the worker's preview once it has ended.
    void PollPreview();
    void Accept();
    void Reset();

    TIOParamsVals* params_ = nullptr;
    TIEBitmap* source_ = nullptr;
    bool defaultLockPreview_ = false;
    bool previewCheck_ = true;
    bool simplified_ = false;
    int32_t compactPages_ = 0;
    int32_t compactWindow_ = 0;
    std::unique_ptr<TIEBitmap> after_;
    uint16_t shownPages_ = 0;
    bool ready_ = false;
    bool activated_ = false;
    int64_t originalSize_ = 0;
    int64_t newSize_ = 0;
    bool comparing_ = false;

    QTabWidget* pages_ = nullptr;
    QWidget* pageWidgets_[pgCount] = {};
    TImagoView* before_ = nullptr;
    TImagoView* afterView_ = nullptr;
    TImagoView* compareView_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool following_ = false;
    TMyFullPreview* fullPreview_ = nullptr;
    // The left view holds the source (given to it once).
    bool beforeShowsSource_ = false;
    QLabel* beforeCaption_ = nullptr;
    QLabel* sizeBefore_ = nullptr;
    QLabel* sizeAfter_ = nullptr;
    QLabel* originalQuality_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* overPreview_ = nullptr;
    QTimer* updateTimer_ = nullptr;
    // The picture the worker writes: a copy of the caller's, made for the first preview (the
    // caller's is read on this thread only).
    std::shared_ptr<TIEBitmap> workerSource_;
    struct TPreviewJob;
    std::shared_ptr<TPreviewJob> job_;
    bool rerun_ = false;
    QTimer* jobPoll_ = nullptr;

    QSlider* jpegQuality_ = nullptr;
    QSpinBox* jpegQualityEdit_ = nullptr;
    QComboBox* jpegPhotometric_ = nullptr;
    QComboBox* jpegSubsampling_ = nullptr;
    QCheckBox* jpegProgressive_ = nullptr;
    QCheckBox* jpegHuffman_ = nullptr;
    QComboBox* tiffColours_ = nullptr;
    QComboBox* tiffCompression_ = nullptr;
    QComboBox* tiffPhotometric_ = nullptr;
    QComboBox* gifColours_ = nullptr;
    QCheckBox* gifInterlaced_ = nullptr;
    QComboBox* bmpColours_ = nullptr;
    QComboBox* bmpCompression_ = nullptr;
    QComboBox* pcxColours_ = nullptr;
    QComboBox* pcxCompression_ = nullptr;
    QComboBox* pngColours_ = nullptr;
    QCheckBox* pngInterlaced_ = nullptr;
    QComboBox* pngFilter_ = nullptr;
    QComboBox* pngCompression_ = nullptr;
    QComboBox* tgaColours_ = nullptr;
    QCheckBox* tgaCompressed_ = nullptr;
    QSlider* j2000Rate_ = nullptr;
    QComboBox* j2000Photometric_ = nullptr;
    QRadioButton* webpQualityMode_ = nullptr;
    QRadioButton* webpLossless_ = nullptr;
    QSpinBox* webpQuality_ = nullptr;
    QCheckBox* webpSharpYuv_ = nullptr;
};

// Opens the window over owner for the parameters and picture; true when the user confirmed
// (the parameters then hold the chosen options). False without showing anything when no page
// applies.
bool DoSavePreviews(TIOParamsVals& params, TIEBitmap* image, uint16_t pages, QWidget* owner);
// The same for a component's DoPreviews, with its settings (installed as the component's
// save-options window by this library).
bool DoSavePreviews(const struct TIOPreviewsRequest& request);

} // namespace orbipix
