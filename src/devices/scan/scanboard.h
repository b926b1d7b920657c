// The "Acquire Images from Scanner" window: the scanners of the machine, scanning into a strip
// of pages (with optional resize and simulated duplex), the current page large for rotating,
// and saving or e-mailing the pages. Pages live in memory (large ones in temporary files) until
// they are saved; closing with unsaved pages asks first.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPointer>

#include "devices/scan/saneacquisition.h"
#include "editing/print/printwindow.h"
#include "imaging/io/scan/ietwainparams.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QWidget;

namespace orbipix {

class TBackgroundJob;
class TEnhanceColors;
class TScanOutputOptions;
class TScannerSettingsWin;
class TStripDropMarker;
struct TScanOutputChoice;
class TIEBitmap;
class TImagoView;
class TProgramSettings;

// One scanned page.
struct TScanObject {
    std::unique_ptr<TIEBitmap> Page;
    // The page as it was before its first change; nullptr while it is unchanged.
    std::unique_ptr<TIEBitmap> Unedited;
    double Dpi = 300;
    bool Saved = false;
    double ResizeRatio = 1.0;
};

// A page for the writer: its picture, lent to the writer's worker (which takes its own copy of
// it) while the board holds back every input that could change or free it, and its resolution.
struct TPageToWrite {
    TIEBitmap* Bitmap = nullptr;
    double Dpi = 300;
};
// What a run of the writer did: the files written, the pages that went into them, and which of
// the pages given (by index) are saved; DocumentFailed: a document of several pages was never
// completed, so that no page is saved.
struct TPagesWritten {
    QStringList Files;
    int32_t Written = 0;
    std::vector<size_t> Saved;
    bool DocumentFailed = false;
};

struct TScanBoardOpener {
    TProgramSettings* Settings = nullptr;
    // The folder of the e-mail attachments' "Email" folder.
    QString SettingsFolder;
    // Questions and messages (tests answer them); empty: message boxes.
    std::function<QMessageBox::StandardButton(QWidget* owner, QMessageBox::Icon icon,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Ask;
    // Runs the output options window (tests fill it in and press its buttons); empty: shown
    // modally.
    std::function<void(TScanOutputOptions& window)> RunOutputOptions;
    // The duplex order: 0 cancelled, 1 "2, 4, 6 ... N", 2 reverse; empty: the prompt.
    std::function<int(QWidget* owner, bool reverseFirst)> AskDuplexOrder;
    // Asks the scanner's options before a scan, on the window's thread while the scan's worker
    // waits: what it sets is set on the device once it has answered, and its preview gives no
    // picture. Empty: the scanner's settings window.
    TSaneOptionsAsker AskOptions;
    // Runs the scanner's settings window (tests fill it in and press its buttons); true to
    // scan. Empty: shown modal to the board, without a loop of its own.
    std::function<bool(TScannerSettingsWin& window)> RunScannerSettings;
    // Asks the system to stay awake while a scan runs (1) and lets it sleep again (0).
    std::function<void(int)> KeepAwake;
    // Shows the print window for the pages (tests look at what it gets); empty: the window.
    std::function<void(QWidget* owner, TPrintOpener& print)> ShowPrintWindow;
    // Opens the drawing board on the page view; true when the annotations were applied. Empty:
    // no drawing button.
    std::function<bool(QWidget* owner, TImagoView& view)> OpenDrawingBoard;
    // Runs the colour window (lighting or colours) made for the page view; empty: shown modally.
    std::function<void(TEnhanceColors& window)> RunColorWindow;
    // Hands files to the mail program, on a worker; stopped tells that the board is going and
    // nobody waits for the answer. Empty: the desktop's mail program.
    std::function<bool(const QStringList& files, QString* error,
                       const std::function<bool()>& stopped)>
        SendFiles;
};

class TScan_Board : public QDialog {
    Q_OBJECT
public:
    explicit TScan_Board(TScanBoardOpener opener, QWidget* parent = nullptr);
    ~TScan_Board() override;
    // The e-mail's pages are being written or handed to the mail program.
    bool EmailBusy() const { return emailing_; }
    // The pages are being saved.
    bool SaveBusy() const { return saving_; }
    // A scan runs: its worker reads the device and hands each page back as it is read.
    bool ScanBusy() const { return scanning_; }
    // The scan's progress window, with its Cancel (null before the first data of a scan).
    QProgressDialog* ScanProgress() const;
    // A large page asked for is being loaded into the view on a worker; meanwhile only the
    // strip's navigation, Esc and closing reach the board, and the page asked for last wins.
    bool ViewLoading() const { return bool(viewLoad_); }
    // The pages are being converted for the print window.
    bool PrintBusy() const { return printing_; }

    // Test hook: run by the worker that loads a page into the view, before it copies the page;
    // stopped tells that a newer page is wanted or the board is going.
    static std::function<void(const std::function<bool()>& stopped)> LoadTestHook;

    // Test hook: run by the scan's worker at each step of a page it reads; stopped tells that
    // the scan is cancelled or the board is going.
    static std::function<void(const std::function<bool()>& stopped)> ScanTestHook;

    // Test hook: run by the scan's worker on each page it has read, before it makes the page
    // ready for the board; stopped tells that the scan is cancelled or the board is going.
    static std::function<void(TIEBitmap& page, const std::function<bool()>& stopped)> PageTestHook;

    // Test hook: run by the worker that writes pages (a save's or an e-mail's) before it writes;
    // stopped tells that the writing is abandoned or the board is going.
    static std::function<void(const std::function<bool()>& stopped)> WriterTestHook;

    // The red marker where a drag in the strip would drop (null before the first drag).
    QWidget* DropMarker() const;
    // Controls by their names, for the tests.
    QComboBox* ScannerList = nullptr;
    QPushButton *BntRefresh = nullptr, *BntScan = nullptr, *BntSave = nullptr, *BntPrint = nullptr,
                *BntEmail = nullptr, *BntClose = nullptr;
    QPushButton *BntCrop = nullptr, *BntNew = nullptr, *BntDraw = nullptr, *BntErase = nullptr,
                *BntBlur = nullptr, *BntCopy = nullptr, *BntDeskew = nullptr,
                *BntLighting = nullptr, *BntColors = nullptr;
    QPushButton *BntLeft = nullptr, *BntRight = nullptr, *BntDelete = nullptr, *BntClear = nullptr,
                *BntFit = nullptr, *Bnt100 = nullptr, *BntFitWidth = nullptr, *BntZoomIn = nullptr,
                *BntZoomOut = nullptr, *BntUndo = nullptr, *BntRedo = nullptr;
    QCheckBox *ChkDuplex = nullptr, *ChkContrast = nullptr, *ChkGamma = nullptr,
              *ChkResize = nullptr, *ChkDeskew = nullptr;
    QComboBox *ContrastList = nullptr, *GammaList = nullptr;
    QSpinBox *AutoW = nullptr, *AutoH = nullptr;
    QListWidget* MView = nullptr;
    TImagoView* Imago = nullptr;
    QWidget* Panel6 = nullptr;
    QLabel* ZoomTxt = nullptr;
    QProgressBar* PBar = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The pages in strip order (nil slots of deleted pages skipped).
    std::vector<TScanObject*> Pages() const;
    int32_t ShownPage() const { return shownIndex_; }
    TIETWainParams& Params() { return *params_; }

    // Reads the scanner list on the listing worker: the list shows that it is being searched
    // (and Scan and Refresh wait) until the answer fills it.
    void FillScannerList();
    // The scanner list is being read.
    bool ListBusy() const { return deviceReading_ != nullptr; }
    void BntScanClick();
    // A page arriving from the scanner (sender: true for an extracted area, which keeps its
    // size and does not move the strip).
    void AcquireBitmap(TIEBitmap& bitmap, double dpi, bool extracted = false);
    // Shows the page at strip position index (storing the edit of the page shown before); with
    // applyZoom the zoom mode is applied.
    void ShowPage(int32_t index, bool applyZoom = true, bool force = false);
    void BntDeleteClick(bool ask = true);
    void MenuDeleteAllClick();

    // ---- page edits (scanboard_edit.cpp) ----
    // Edits of page objects apply to the selected pages (the shown one when none is selected).
    void RotateSelected(bool left);
    void DeskewSelected();
    // Deskew, contrast and gamma as the boxes ask, on the selected pages.
    void AutoAdjustSelected();
    // Deskews and adjustments run on a worker, a page at a time, each page handed back to the
    // window's thread; meanwhile the board takes no input (keys, clicks, closing) and a new run
    // joins the queue.
    bool PagesBusy() const { return !pageTasks_.empty(); }
    // Edits of the shown page in the view.
    void BntCropClick();
    void BntEraseClick();
    void BntBlurClick();
    void BntNewClick();
    void BntCopyClick();
    void CutSelection();
    void BntDrawClick();
    void OpenColorWindow(bool lighting);
    void BntUndoClick();
    void BntRedoClick();
    // Zoom of the page view: 0 best fit, 1 fixed, 2 fit width.
    void BntFitClick();
    void Bnt100Click();
    void BntFitWidthClick();
    void ZoomPercent(int32_t percent);
    void ZoomStep(bool in);
    int32_t ZoomMode() const { return zoomMode_; }
    // The view holds edits not yet stored into the shown page.
    bool EditPending() const { return pendingEdit_; }
    // Stores the view's edits into the shown page.
    void StorePendingEdit();
    // The blur radius for a page of the given resolution.
    static double BlurRadius(bool oneBit, double dpi);
    void BntSaveClick();
    void BntEmailClick();
    void BntPrintClick();

    // The checksum of a source entry: the byte sum of its text in Latin-1.
    static int32_t ScannerNameChecksum(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    // A message or question modal to its owner (the board when null) only, without a loop of
    // its own: the flow goes on in then with the button pressed (NoButton when the box went
    // without one).
    void Ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
             std::function<void(QMessageBox::StandardButton)> then = {}, QWidget* owner = nullptr);
    // True when the board may close now; otherwise the question is up (once), and its Ok
    // closes by closeAgain.
    bool ConfirmClose(std::function<void()> closeAgain);
    void ScannerListBack(bool ok, std::vector<TSaneDevice> devices);
    void UpdatePageControls();
    void StoreSettings();
    // A scan's passes (the second one is a simulated duplex's backs) run on the scan's worker;
    // the board holds its input back meanwhile.
    struct TScanRun;
    void StartScanPass(bool first);
    void ScanPassEnded(bool first, bool connected, const TSaneAcquireResult& result);
    // After the pass's message: the duplex question, or the end.
    void ScanPassGoOn(bool first, bool connected);
    void DuplexAnswered(int order);
    void EndScan();
    void CancelScan();
    // The worker's question of the scanner's options, asked on the window's thread; the answer
    // goes back to the waiting worker.
    void AskScanOptions(const std::shared_ptr<TScanRun>& run,
                        const std::vector<TSaneOptionInfo>& options);
    void ScanProgressBack(int32_t percent);
    // The strip's own reorder: a drag of more than 20 pixels from a page moves the selected
    // pages as one block to where the drop marker stands.
    bool StripDrag(QEvent* event);
    int32_t StripDropIndex(QPoint at) const;
    void ShowDropMarker();
    void EndStripDrag();
    void MoveSelectedPages(int32_t drop);
    // The scanner's settings window on the open device's options; the device's settings are
    // kept for its next scan (in "ScanDevices.db" of the settings folder).
    QByteArray StoredDeviceSettings(const QString& device) const;
    void StoreDeviceSettings(const QString& device, const QByteArray& settings);
    // The duplex order asked (modal to the board only); then gets 0 cancelled, 1 "2, 4, 6 ...
    // N", 2 reverse.
    void AskDuplex(std::function<void(int order)> then);
    int32_t PageCount() const;
    TScanObject* ObjectAt(int32_t row) const;
    // The strip row of a page object; -1 when it is no longer in the strip.
    int32_t RowOf(const TScanObject* page) const;
    void SetUpPageEditing();
    void SetThumbnail(QListWidgetItem* item, TScanObject& page);
    // The view's work at the end of showing a page, once its picture is in.
    void ShownPageReady(bool applyZoom);
    // A large page is copied for the view on a worker (with its unedited picture as the first
    // undo step), one load at a time: a newer page asked for meanwhile waits for the running
    // load, whose result is then dropped.
    struct TViewLoad;
    void RequestViewLoad(TScanObject* page, bool applyZoom);
    void StartViewLoad();
    void ViewLoaded(const std::shared_ptr<TViewLoad>& load, bool cancelled);
    void CancelViewLoad();
    // Pictures of pages no longer wanted go on a worker of the program's pool: a large page's
    // temporary file is let go there.
    static void ReleaseLater(std::vector<std::unique_ptr<TScanObject>> pages);
    // A page's picture in the strip: always the full icon size, the page centred on a clear
    // ground, so that a turned page's icon covers every piece of the one before. The picture
    // is made on any thread, the icon on the window's.
    static QImage StripPicture(const QImage& page);
    static QIcon StripIcon(const QImage& page);
    // How a scan pass makes its pages, taken from the board's controls when the pass starts.
    struct TPageMaking {
        bool Resize = false;
        int32_t BoxW = 0, BoxH = 0;
        int32_t Brightness = 0, Contrast = 0;
        // Keep a copy in memory that the view takes over when the page is shown.
        bool ViewCopy = false;
    };
    // A page made ready to join the strip: its object (a large page's pixels already in their
    // temporary file), its strip picture and, when asked for, a copy for the view.
    struct TReadyPage {
        std::unique_ptr<TScanObject> Object;
        QImage Strip;
        std::unique_ptr<TIEBitmap> ViewCopy;
    };
    // Any thread; scanned is only read.
    static TReadyPage MakeReadyPage(TIEBitmap& scanned, double dpi, const TPageMaking& making);
    TPageMaking PageMaking(bool extracted) const;
    // Inserts the page where the scan (or duplex pass) puts it.
    void AddReadyPage(TReadyPage ready, bool extracted);
    void SetThumbnailFrom(int32_t row, TIEBitmap& image);
    // The view's image into the page (the page keeps its first state as its unedited copy).
    void StorePageImage(TScanObject& page, TIEBitmap& image);
    void PageEdited(bool storeNow);
    void UpdateUndoButtons();
    void UpdateSelectionButtons();
    void UpdateZoomText();
    bool AtBestFit();
    void LoadIntoView(TIEBitmap& image);
    // The view takes the image's pixels over, without copying them.
    void MoveIntoView(TIEBitmap& image);
    // Selected strip rows in strip order, the shown page selected first when none is.
    std::vector<int32_t> SelectedRowsForEdit();
    // One page of a deskew or adjustment run.
    struct TPageTask {
        TScanObject* Page = nullptr;
        // A quarter turn in degrees (90 left, -90 right), before the rest.
        int32_t Turn = 0;
        // The view fits the page afterwards (else only when it was at best fit).
        bool Fit = false;
        bool Deskew = false;
        bool Adjust = false;
        int32_t Contrast = 0;
        double Gamma = 1.0;
        QString Caption;
    };
    void QueuePageTasks(std::vector<TPageTask> tasks);
    void StartPageTask();
    void EndPageTasks();
    void SetProgress(int32_t value);
    // The progress bar under the view over a run on several pages.
    void BeginPagesProgress(int32_t pages);
    void EndPagesProgress();
    bool PageKey(QKeyEvent* event);
    bool StripKey(QKeyEvent* event);
    bool ViewKey(QKeyEvent* event);
    void ShowPopup(int tag, const QPoint& globalPos);
    // Opens the output options window; `then` follows its OK, with the window.
    void ShowOutputOptions(bool forSave, const QString& folder,
                           std::function<void(std::shared_ptr<TScanOutputOptions> window)> then);
    // Writes the marked pages on a worker; the result is told when it is back.
    void SavePages(std::shared_ptr<TScanOutputOptions> options);
    void SavedPages(const TPagesWritten& written, TScanOutputOptions& options,
                    const TScanOutputChoice& choice);
    void EmailPages(std::shared_ptr<TScanOutputOptions> options);
    // Lends the pages to a writer's worker: the board's input is held back (but for Esc and
    // closing, where through says so) and the busy cursor and progress show until EndWriting.
    void BeginWriting(bool letCloseThrough);
    void EndWriting();
    void AbandonEmailWriting();
    // Holds the user's input to the board back while its pages are worked on; events for which
    // through answers true pass.
    std::unique_ptr<QObject> HoldInput(std::function<bool(QEvent*)> through = {});
    // The same, where through also sees the object the event is for.
    std::unique_ptr<QObject> HoldInputOf(std::function<bool(QObject*, QEvent*)> through);
    // The print window on the pages, once their pictures are converted.
    void ShowPrintPages(const std::vector<TPageToWrite>& pages, std::vector<QImage> pictures);
    QString FileListText(const QStringList& files, const QString& padding) const;
    static void MarkSaved(const std::vector<TScanObject*>& pages, const TPagesWritten& result);
    // The e-mail's second half, once its pages are written: the question, then the mail program
    // on the worker.
    void SendEmailPages(const TPagesWritten& written, int32_t pageCount,
                        std::shared_ptr<TScanOutputOptions> options, TScanOutputChoice choice,
                        int32_t counterStart);
    void HandEmailOver(const QStringList& files, std::shared_ptr<TScanOutputOptions> options,
                       TScanOutputChoice choice, int32_t counterStart);

    TScanBoardOpener opener_;
    std::unique_ptr<TSaneAcquisition> acquisition_;
    // The scanner list's reading under way; its answer goes nowhere once it is gone.
    std::unique_ptr<TSaneDeviceReading> deviceReading_;
    std::unique_ptr<TIETWainParams> params_;
    std::vector<std::unique_ptr<TScanObject>> objects_;
    std::vector<int32_t> codes_;
    // The last scanned page's copy for the view, and its object, from the end of the scan's pass
    // until the end of the scan.
    std::unique_ptr<TIEBitmap> readyView_;
    const TScanObject* readyViewOf_ = nullptr;
    QString baseCaption_;
    int32_t shownIndex_ = -1;
    int32_t shownId_ = -1; // the shown page's object, found again after the strip is reordered
    bool pendingEdit_ = false;
    double shownDpi_ = 300;
    int32_t zoomMode_ = 0;
    int32_t progressBase_ = 0;
    QString typedName_; // the name typed in the output options the last time
    QPoint rightPress_;
    bool acquiring_ = false;
    bool scanning_ = false;
    bool closing_ = false;
    bool closeConfirmed_ = false;
    bool confirmingClose_ = false; // the exit question is up
    // Brightness and contrast done to arriving pages for a device without those options.
    int32_t pageBrightness_ = 0;
    int32_t pageContrast_ = 0;
    // The strip's drag: the press point and page (-1 none), the drop index (-1 none).
    QPoint stripPress_{-1, -1};
    int32_t stripPressRow_ = -1;
    int32_t dropIndex_ = -1;
    bool stripDragging_ = false;
    TStripDropMarker* dropMarker_ = nullptr;
    // Duplex pass state.
    bool duplexActive_ = false;
    int32_t duplexOrder_ = 0;
    int32_t insertPos_ = 0;
    int32_t passStart_ = 0;
    std::vector<TPageTask> pageTasks_; // the first runs, the others wait
    int32_t pageTasksDone_ = 0;
    std::unique_ptr<QObject> inputHold_;
    // The worker of the page run; it ends before the pages go.
    std::unique_ptr<TBackgroundJob> pageJob_;
    std::unique_ptr<QObject> writeHold_;
    bool emailing_ = false;
    // The e-mail's pages are being written (before the hand-over).
    bool emailWriting_ = false;
    bool saving_ = false;
    bool handOverCursor_ = false;
    // The scan under way: its start (page count), the first pass's end, and a close asked for
    // meanwhile, done once the worker is back.
    std::shared_ptr<TScanRun> scanRun_;
    int32_t scanFirst_ = 0;
    int32_t scanAfterFirst_ = 0;
    bool closeAfterScan_ = false;
    std::unique_ptr<QObject> scanHold_;
    std::unique_ptr<QProgressDialog> scanProgress_;
    QPointer<QDialog> scanAsk_; // the scanner's options window while it asks
    // The scan's device work; it ends before the scanner goes.
    std::unique_ptr<TBackgroundJob> scanJob_;
    // The save's writing: joined, not abandoned, when the board goes (a save asked for is done).
    std::unique_ptr<TBackgroundJob> saveJob_;
    // The page loaded for the view (running, or waiting for the running one or a page run).
    std::shared_ptr<TViewLoad> viewLoad_;
    std::unique_ptr<QObject> loadHold_;
    std::unique_ptr<TBackgroundJob> loadJob_;
    bool printing_ = false;
    std::unique_ptr<TBackgroundJob> printJob_;
    // The e-mail's writing and hand-over; last, so that it ends before the pages go.
    std::unique_ptr<TBackgroundJob> emailJob_;
};

} // namespace orbipix
