// TImagoIO: the component through which images are loaded, and their parameters read. It works
// on one target image (its own, a caller's TIEBitmap, or the image of an attached view) and owns
// the TIOParamsVals that every load fills. In asynchronous mode a load runs on the component's
// IO thread; the component owns that thread, and starting another operation aborts and joins the
// running one. Views and the component's events are only ever reached on the thread that created
// the component (the user-interface thread): work done on the IO thread is handed over to it.
//
// The IO thread never touches the target itself: a queued load decodes into an image of the
// operation's own, which becomes the target's on the component's thread once the operation has
// ended (the target of that moment: the component's own image when the view went meanwhile); a
// queued save writes a copy taken when it was queued. A view or a caller's bitmap may therefore
// go at any time. A stream handed to a queued operation is the caller's: it must stay alive until
// the operation has ended (WorkFinished, WaitForIOThread or the component's destruction, which
// stops and joins the operation).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThread>

#include "common/classes.h"
#include "imaging/container/iedefs.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

class QImage;
class QPainter;
class QWidget;

namespace orbipix {

class TIEBitmap;
class TIEVideoGrabber;
class TPdfDocumentState;
class TTntFileStream;

// What the component needs of an image view it is attached to. The view's object lives on the
// user-interface thread; the component calls these only there.
class TIOViewTarget {
public:
    virtual ~TIOViewTarget() = default;
    // The object whose thread and lifetime are the view's.
    virtual QObject* ViewObject() = 0;
    // The image the view shows; loads fill it.
    virtual TIEBitmap* GetIEBitmap() = 0;
    // The view's DPI; a value of 0 leaves the view's own.
    virtual void SetDpiX(int32_t value) = 0;
    virtual void SetDpiY(int32_t value) = 0;
    virtual int32_t DpiX() = 0;
    virtual int32_t DpiY() = 0;
    virtual TColor Background() = 0;
    // The image changed: lay it out and paint it again, then tell the view's listeners.
    virtual void Update() = 0;
    virtual void ImageChange() = 0;
    // A video frame grabber's notices of a new frame and of a change of its state, delivered
    // later on the view's thread while the grabber is still connected. A view that raises no
    // events for them leaves them.
    virtual void PostDShowNewFrame(QObject* grabber) {}
    virtual void PostDShowEvent(QObject* grabber) {}
};

// Which pixel formats a writer takes as they are; an image of any other is written from a copy
// in 24 bits.
enum TIOSaveFormats { sfAnyFormat, sf24Or1, sf24Or1Or48 };

// Page-layout defaults of printing, kept with the component (the print window keeps its own).
struct TIOPrintPreviewParams {
    double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0; // inches
    int32_t PosCode = 4;
    int32_t SizeCode = 1;
    double Width = 6.0, Height = 4.0; // inches
    double Gamma = 1.0;
};

// A printer's page: its size in device pixels and its resolution.
struct TIOPrintPage {
    int32_t Width = 0, Height = 0;
    int32_t DpiX = 0, DpiY = 0;
};

// Options of the save-options window, as a set of TIOPreviewsParamsItems bits.
enum TIOPreviewsParamsItems { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = uint32_t;
constexpr TIOPreviewsParams IOPreviewsItem(TIOPreviewsParamsItems item) {
    return TIOPreviewsParams(1) << item;
}
enum TIEDialogsMeasureUnit { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

// What DoPreviews hands the save-options window: the parameters to edit and the picture to
// preview (both the component's), the pages to show, the owner, and the window's settings.
// OnShown is called with the window once its pages are chosen, before it is shown.
struct TIOPreviewsRequest {
    TIOParamsVals* Params = nullptr;
    TIEBitmap* Image = nullptr;
    uint16_t Pages = 0;
    QWidget* Owner = nullptr;
    bool DefaultLockPreview = false;
    bool Simplified = true;
    // In the compact form: the heights of the option pages and of the window (pixels).
    int32_t PageControlHeight = 0;
    int32_t WindowHeight = 0;
    bool PreviewCheck = true;
    // As QFont::toString() writes it; empty: the window's own font.
    QString Font;
    bool StayOnTop = false;
    std::function<void(QWidget* window)> OnShown;
};

// The windows DoPreviews opens. They belong to the user-interface libraries above this one,
// each of which installs its own here at start-up; a program without them shows nothing.
struct TIOPreviewsWindows {
    // The save-options window, modal; true when closed with OK. False without showing anything
    // when none of the pages applies.
    std::function<bool(const TIOPreviewsRequest& request)> SaveOptions;
    // The PDF page set-up, modal.
    std::function<void(TIOParamsVals& params, TIEBitmap* image, QWidget* owner)> PdfSetup;
};
TIOPreviewsWindows& IOPreviewsWindows();
// The program's keep-on-top switch: DoPreviews puts the save-options window on top while it is on.
inline std::atomic<bool> FormsStayOnTop{false};

using TNotifyEvent = std::function<void(void* Sender)>;
using TIEDoPreviewsEvent = std::function<void(void* Sender, bool& handled)>;
using TIEIOPreviewEvent = std::function<void(void* Sender, QWidget* previewForm)>;
using TIEAcquireBitmapEvent = std::function<void(void* Sender, TIEBitmap* bitmap, bool& handled)>;

class TImagoIO : public QObject, public TIOParamsOwner {
    Q_OBJECT
public:
    explicit TImagoIO(QObject* owner = nullptr);
    // A component without owner whose target is the caller's bitmap.
    static std::unique_ptr<TImagoIO> CreateForBitmap(TIEBitmap* bitmap);
    ~TImagoIO() override;
    TImagoIO(const TImagoIO&) = delete;
    TImagoIO& operator=(const TImagoIO&) = delete;

    // -- targets --
    TIEBitmap* TargetBitmap() const { return target_; }
    bool OwnsTargetBitmap() const { return ownedTarget_ != nullptr; }
    // The caller's bitmap becomes the target (nullptr: no target, unless a view is attached).
    void AttachIEBitmap(TIEBitmap* bitmap);
    TIOViewTarget* AttachedImago() const { return view_; }
    void SetAttachedImago(TIOViewTarget* view);
    // The view changed its image or its DPI.
    void ViewChanged();

    TColor Background() const;
    void SetBackground(TColor colour);

    TIOParamsVals& IOParams() { return *params_; }
    bool NativePixelFormat() const { return params_->NativePixelFormat; }
    void SetNativePixelFormat(bool v) { params_->NativePixelFormat = v; }

    // The outcome of the last operation: set on failure, also by a reader; an abort request
    // while an operation runs.
    bool AbortFlag() const { return abort_.load(); }
    void SetAbortFlag(bool v) { abort_.store(v); }
    std::atomic<bool>& AbortFlagRef() { return abort_; }
    // Why the last operation failed, empty after a success.
    QString ErrorText() const;

    bool Asynchronous = false;
    bool StreamHeaders = false;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    // The largest body a download may have.
    int64_t MaxDownloadSize = limits::kMaxDownloadBytes;

    // -- the save-options window --
    TMsgLanguage MsgLanguage = msSystem;
    TIOPreviewsParams PreviewsParams = 0;
    // The compact form of the save-options window.
    bool SimplifiedParamsDialogs = true;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
    // The save-options window's font as QFont::toString() writes it: text, so that a program
    // reading images needs no Qt GUI library.
    QString PreviewFont;
    // Fired first by DoPreviews: a handler that sets handled stands in for the window.
    TIEDoPreviewsEvent OnDoPreviews;
    // Fired with the save-options window before it is shown.
    TIEIOPreviewEvent OnIOPreview;
    void SetPreviewCheckBoxFlag(bool value) { previewCheck_ = value; }
    bool PreviewCheckBoxFlag() const { return previewCheck_; }
    // The save options of the format IOParams().FileType, edited in the save-options window
    // showing pages (the ppXXX bits of the format registry; ppAuto adds the file type's page) over
    // owner, modal, on the component's thread (a queued operation is waited for first). True when
    // the user confirmed; the parameters then hold the options. A PDF opens its page set-up
    // instead when PDF_Tolvex_AdvancedOptions is on, and gives false either way.
    bool DoPreviews(uint16_t pages, QWidget* owner);

    // Events, called on the component's own thread.
    TIEProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    TIEAcquireBitmapEvent OnAcquireBitmap;

    // -- the IO thread --
    // Waits until no queued operation runs (raising the abort flag first when asked), then
    // releases the thread. On the component's own thread the ended operation's image, view
    // update and events are then handed over before this returns.
    void WaitForIOThread(bool abort);
    bool IsIOThreadBusy() const;

    // -- load dispatch --
    void LoadFromFile(const QString& fileName);
    void LoadFromFileFormat(const QString& fileName, int32_t fileType);
    void LoadFromFileDetect(const QString& fileName);
    void LoadFromFileAuto(const QString& fileName);
    // Raises what the format's reader raises.
    void LoadFromStream(TStream& stream);
    void LoadFromStreamFormat(TStream& stream, int32_t fileType);
    void LoadFromURL(const QByteArray& address);
    // While set, a load whose reader can hand out its rows gives them to the sink in order
    // instead of keeping the picture in the target (which it then leaves as it was); the sink
    // tells whether it was given the picture. Not for asynchronous loads. nullptr: loads keep
    // every picture in the target.
    void SetRowSink(TIERowSink* sink) { rowSink_ = sink; }

    // -- metafiles (WMF, EMF) drawn at a size: a positive side is drawn as given, a negative one
    // follows the other's scale (both: the picture's own size), 0 imports nothing. With
    // withAlpha, what the drawing leaves uncovered becomes transparent. The file member raises
    // when the file cannot be opened; a picture beyond the limits gives a 1 x 1 image and the
    // abort flag. --
    void ImportMetafile(const QString& fileName, int32_t width, int32_t height, bool withAlpha);
    void ImportMetafileFromStream(TStream& stream, int32_t width, int32_t height, bool withAlpha);

    // -- save dispatch: the format that the extension names --
    void SaveToFile(const QString& fileName);

    // -- front ends of the BMP, ICO, CUR, PNM and WBMP formats --
    // File members raise when the file cannot be opened or created; every other failure sets
    // the abort flag and the error text. Saves never change the target: an image that the
    // writer needs in 24 bits is converted in a copy, and a file is only replaced once it has
    // been written whole.
    void LoadFromFileBmp(const QString& fileName);
    void LoadFromStreamBmp(TStream& stream);
    void SaveToFileBmp(const QString& fileName);
    void SaveToStreamBmp(TStream& stream);
    void LoadFromFileIco(const QString& fileName);
    void LoadFromStreamIco(TStream& stream);
    // The images of ICO_Sizes (up to the first of width 0) with their ICO_BitCounts.
    void SaveToFileIco(const QString& fileName);
    void LoadFromFileCur(const QString& fileName);
    void LoadFromStreamCur(TStream& stream);
    void LoadFromFilePxm(const QString& fileName);
    void LoadFromStreamPxm(TStream& stream);
    // A 48-bit image keeps its 16-bit samples in a file, and is written in 8 bits to a stream.
    void SaveToFilePxm(const QString& fileName);
    void SaveToStreamPxm(TStream& stream);
    void LoadFromFileWbmp(const QString& fileName);
    void LoadFromStreamWbmp(TStream& stream);
    void SaveToFileWbmp(const QString& fileName);
    void SaveToStreamWbmp(TStream& stream);

    // -- front ends of JPEG (with the EXIF and IPTC preparation of a save), HEIF and AVIF --
    // A JPEG stream may start with a 12-byte "JFIF" stream header (written with StreamHeaders);
    // after a load the stream stands right behind the JPEG data it announces.
    void LoadFromFileJpeg(const QString& fileName);
    void LoadFromStreamJpeg(TStream& stream);
    void SaveToFileJpeg(const QString& fileName);
    void SaveToStreamJpeg(TStream& stream);
    void LoadFromFileHeic(const QString& fileName);
    void LoadFromStreamHeic(TStream& stream);
    void LoadFromFileAvif(const QString& fileName);
    void LoadFromStreamAvif(TStream& stream);
    // -- front ends of the PNG and GIF formats --
    // A PNG load keeps the file's transparency as the alpha channel and leaves Background at
    // PNG_BACKGROUND. A GIF load gives frame GIF_IMAGEINDEX composed with the frames before it
    // and Background at the file's background colour. Saves write the alpha channel as
    // transparency.
    void LoadFromFilePng(const QString& fileName);
    void LoadFromStreamPng(TStream& stream);
    void SaveToFilePng(const QString& fileName);
    void SaveToStreamPng(TStream& stream);
    void LoadFromFileGif(const QString& fileName);
    void LoadFromStreamGif(TStream& stream);
    void SaveToFileGif(const QString& fileName);
    void SaveToStreamGif(TStream& stream);

    // -- front ends of the TIFF format: page IOParams().TIFF_ImageIndex --
    // Return the file's page count, or -1 when the load was queued. With StreamHeaders the
    // stream starts with the 12-byte "TIFF" header and is left behind the data it announces.
    int32_t LoadFromFileTiff(const QString& fileName);
    int32_t LoadFromStreamTiff(TStream& stream);
    // Saves put the EXIF fields in order first (as JPEG saves do) and write the image as it is,
    // in the layout the TIFF_ parameters ask for. With StreamHeaders a stream save starts with
    // the 12-byte "TIFF" header, written whatever the outcome.
    void SaveToFileTiff(const QString& fileName);
    void SaveToStreamTiff(TStream& stream);
    // Adds the image (in 24 bits unless it is 1-bit) as page TIFF_IMAGEINDEX of an existing
    // little-endian TIFF file, or as its last page when the file has fewer. Returns the file's
    // new page count, 0 when nothing was written (the file is then exactly as it was), -1 when
    // queued. The new file takes the old one's place only once it was written whole. Raises
    // when the file cannot be opened.
    int32_t InsertToFileTiff(const QString& fileName);

    // -- front ends of PCX, DCX and TGA --
    // With StreamHeaders a PCX stream starts with the 12-byte "PCX2" header (or the older
    // 4-byte "PCX" and a zero byte, whose data runs to the stream's end) and a load leaves the
    // stream behind the data a "PCX2" header announces; a stream save writes the header only
    // when the image was written. PCX and TGA saves write a copy in 24 bits unless the image is
    // 24-bit or 1-bit; a DCX file saved is made anew with the one page.
    void LoadFromFilePcx(const QString& fileName);
    void LoadFromStreamPcx(TStream& stream);
    void SaveToFilePcx(const QString& fileName);
    void SaveToStreamPcx(TStream& stream);
    void LoadFromFileDcx(const QString& fileName);
    void LoadFromStreamDcx(TStream& stream);
    void SaveToFileDcx(const QString& fileName);
    void LoadFromFileTga(const QString& fileName);
    void LoadFromStreamTga(TStream& stream);
    void SaveToFileTga(const QString& fileName);
    void SaveToStreamTga(TStream& stream);

    // -- DCX pages: the target is inserted as page IOParams().DCX_ImageIndex (0 to the page
    // count; a save of a whole DCX file, through SaveToFile, makes a file of one page) --
    // Rewrites the stream, empty or holding a DCX from its start, with the page inserted; the
    // stream is only rewritten once the new file is made whole.
    void WriteDcx(TStream& stream);
    // The same on a file (a missing file is made with the one page); a failure leaves the file
    // as it was.
    void InsertPageToFileDcx(const QString& fileName);

    // -- PostScript and PDF (write only; images other than 1-bit become 24-bit first) --
    void SaveToFilePS(const QString& fileName);
    void SaveToStreamPS(TStream& stream);
    void SaveToFilePDF(const QString& fileName);
    void SaveToStreamPDF(TStream& stream);
    // Multi-page PDF, on the calling thread: CreatePDFFile opens the document (closing one that
    // is still open first; raises when the file cannot be made), each SaveToPDF adds the target
    // as a page, and ClosePDFFile writes the document. The file takes the place of an old one
    // only when written whole; a failure sets the abort flag and the error text. Destroying the
    // component closes an open document.
    void CreatePDFFile(const QString& fileName);
    void SaveToPDF();
    void ClosePDFFile();
    bool PDFFileOpen() const { return static_cast<bool>(pdfDocument_); }

    // -- frames of video files: one AVI file and one media file may be open at a time, each any
    // video the platform's video layer reads; destroying the component closes both. Opening and
    // closing stop a queued operation first, as starting one does. --
    // The frame count; 0 when the file cannot be opened, the abort flag and the error text then
    // saying why. Sets AVI_FrameCount, FILENAME, and FILETYPE 0.
    int32_t OpenAVIFile(const QString& fileName);
    // Frame index of the open AVI file becomes the target (24 bits), with AVI_FrameCount,
    // AVI_FrameDelayTime (ms), the size, the sample layout and the default DPI. No open file or
    // an index out of range fails (abort flag and error text) and leaves the target as it was.
    // Queued in asynchronous mode.
    void LoadFrameFromAVI(int32_t index);
    void CloseAVIFile();
    bool IsAVIFileOpen() const;
    // As OpenAVIFile, setting MEDIAFILE_FRAMECOUNT and the size; a file opened tells
    // DShowEvent(kDShowReady).
    int32_t OpenMediaFile(const QString& fileName);
    // Frame index of the open media file becomes the target, with the image index and
    // MEDIAFILE_FRAMEDELAYTIME (hundredths of a second); then DShowNewFrame, or on failure
    // DShowEvent(kDShowFrameFailed) with the abort flag and the error text. Queued in
    // asynchronous mode (the notice then comes once the target holds the frame).
    void LoadFrameFromMediaFile(int32_t index);
    void CloseMediaFile();
    bool IsMediaFileOpen() const;
    // The open media file's frame time in hundredths of a second, 0 without one.
    double MediaFileFrameDelay() const;
    // The media file's frame grabber, made on first use: the notices to an attached view name it,
    // and the view drops those that arrive once it is no longer connected.
    TIEVideoGrabber* GetDirectShow();
    static constexpr int32_t kDShowReady = 0;
    static constexpr int32_t kDShowFrameFailed = 1;

    // -- printing: the target placed on a page, on the calling thread (a queued operation is
    // waited for first). Lengths are inches from the page's top-left corner. Positions: 0 at the
    // left or top margin, 1 centred in the printable area, 2 flush with the right or bottom
    // margin. Size: 0 the image's own size at its DPI (the device's when it has none), 1 fitted
    // keeping its aspect, 2 stretched over the printable area, 3 specWidth x specHeight; other
    // codes and positions give 0. Gamma 1, 0 and below leave the pixels as they are. A shrunk
    // image is resampled by the program's own filters: rfLanczos3 below 30,000,000 pixels,
    // rfFastLinear above or with noFilter; an enlarged one is drawn unfiltered. --
    void PrintImageAt(QPainter& canvas, int32_t dpiX, int32_t dpiY, double x, double y,
                      double width, double height, double gamma, bool noFilter);
    void PrintImageOnCanvas(QPainter& canvas, int32_t dpiX, int32_t dpiY, double pageWidth,
                            double pageHeight, double marginLeft, double marginTop,
                            double marginRight, double marginBottom, int32_t verticalPosition,
                            int32_t horizontalPosition, int32_t size, double specWidth,
                            double specHeight, double gamma, bool noFilter);
    // On the canvas's whole device; without a canvas on the default printer (a printer that
    // cannot be had sets the abort flag and the error text).
    void PrintImage(QPainter* canvas, double marginLeft, double marginTop, double marginRight,
                    double marginBottom, int32_t verticalPosition, int32_t horizontalPosition,
                    int32_t size, double specWidth, double specHeight, double gamma);
    // A miniature of the printed page within maxWidth - 5 x maxHeight - 5: white, the image
    // placed as it prints (fast filter), the margins as a dashed inverted frame. printer null:
    // the default printer's page.
    void PrintPreview(QImage& bitmap, int32_t maxWidth, int32_t maxHeight,
                      const TIOPrintPage* printer, double marginLeft, double marginTop,
                      double marginRight, double marginBottom, int32_t verticalPosition,
                      int32_t horizontalPosition, int32_t size, double specWidth, double specHeight,
                      double gamma);
    // Where PrintImageOnCanvas puts a w x h image of the given DPI (1 or less: the device's), in
    // inches from the page's corner.
    static QRectF PrintPlacement(int32_t imageWidth, int32_t imageHeight, double imageDpiX,
                                 double imageDpiY, int32_t dpiX, int32_t dpiY, double pageWidth,
                                 double pageHeight, double marginLeft, double marginTop,
                                 double marginRight, double marginBottom, int32_t verticalPosition,
                                 int32_t horizontalPosition, int32_t size, double specWidth,
                                 double specHeight);
    // The filter that draws a w x h image drawWidth device pixels wide.
    static TResampleFilter PrintFilter(TResampleFilter setting, int32_t imageWidth,
                                       int32_t imageHeight, int32_t drawWidth, bool noFilter);
    // The default printer's page; empty when there is none.
    static TIOPrintPage DefaultPrintPage();
    // The last print's rectangle in device pixels and its scale (device pixels per image pixel).
    QRect PrintRect() const { return printRect_; }
    double PrintScale() const { return printScale_; }
    // Filtering on or off for shrunk prints (rfNone: off); the filter itself follows the rule.
    TResampleFilter PrintResamplingFilter = rfFastLinear;
    TIOPrintPreviewParams& PrintPreviewParams() { return printPreviewParams_; }

    // -- parameters only (always on the calling thread) --
    void ParamsFromFile(const QString& fileName);
    void ParamsFromFileFormat(const QString& fileName, int32_t fileType);
    void ParamsFromStream(TStream& stream);
    void ParamsFromStreamFormat(TStream& stream, int32_t fileType);

    // -- pieces of every front end --
    bool PrepareTarget();
    void UpdateTarget();
    void DoFinishWork();
    void DoAcquireBitmap(TIEBitmap* bitmap, bool& handled);
    // An acquired image becomes the target (scanners, cameras).
    void ReceiveAcquiredBitmap(TIEBitmap* bitmap, TIOParamsVals** params);
    // DPI below 2 becomes the screen's.
    void ApplyDefaultDpi();
    // Resamples the target so that its horizontal and vertical DPI agree.
    void AdjustDpiToSquarePixels();

    // TIOParamsOwner
    void ParamsDpiXChanged(int32_t value) override;
    void ParamsDpiYChanged(int32_t value) override;

signals:
    // After OnFinishWork, on the component's thread: an operation has ended.
    void WorkFinished();
    // After the attached view was updated with a new image.
    void TargetUpdated();
    // The media file's grabber has put a frame into the target (the attached view is told too).
    void DShowNewFrame();
    // The media file's state changed: kDShowReady or kDShowFrameFailed.
    void DShowEvent(int32_t code);

private:
    struct Job;
    enum class TJobKind { Load, Save };

    TIOProgressRecord MakeProgress();
    void SetError(const QString& text);
    bool OnIOThread() const;
    // Runs fn on the component's own thread: at once there, else queued.
    void OnOwnThread(std::function<void()> fn);
    // Runs what other threads queued for the component's thread, in order.
    Q_INVOKABLE void RunHandOvers();
    // Common entry of every front end: returns true when the operation was queued instead.
    bool QueueOrSerialise(std::function<void()> task, TJobKind kind = TJobKind::Load);
    void QueueIOTask(std::function<void()> task, TJobKind kind);
    // Waits for the IO thread; hands the ended operation over when deliver is set.
    void JoinIOThread(bool abort, bool deliver);
    // What an ended queued operation leaves for the component's thread: its image, the view's
    // DPI and update, and its events. Runs once, on the component's thread.
    void Complete(std::unique_ptr<Job> job);
    // The image the running operation works on: the target, or on the IO thread the queued
    // operation's own.
    TIEBitmap* WorkTarget() const;
    void TakeOwnTarget();

    // Ends the operation as failed, for the given reason.
    void Fail(const QString& why);
    // A new horizontal or vertical DPI of the parameters, passed on to the view.
    void DpiChanged(bool horizontal, int32_t value);
    // The parameters-only read of a stream, or with stream null of the file fileName.
    void ReadParamsOf(int32_t fileType, TStream* stream, const QString& fileName);
    void LoadFileWith(const std::optional<TIOFormatEntry>& entry, const QString& fileName,
                      const QString& unknown);
    void LoadStreamFrontEnd(TStream& stream, const TIOFormatEntry& entry, bool isFile,
                            const QString& fileName);
    void LoadGeneric(const TIOFormatEntry& entry, const QString& fileName, TStream* stream,
                     bool rethrow);
    void AfterLoad(const TIOFormatEntry& entry, bool isFile, const QString& fileName);
    // After our reader failed on a file: its second try through the system's codecs, for a
    // JPEG, TIFF, GIF or PNG file whose content no format of ours recognises. The picture's
    // file type when it succeeded (the target and parameters then hold it, the error is
    // cleared; with `sink` the row sink was given it instead of the target), else ioUnknown with
    // everything as our reader left it.
    int32_t RetryThroughSystemCodecs(TStream& stream, const TIOFormatEntry& entry, bool sink);
    void LoadURLNow(const QByteArray& address);

    void LoadFileMember(int32_t fileType, const QString& fileName);
    void LoadStreamMember(int32_t fileType, TStream& stream);
    void SaveFileMember(int32_t fileType, const QString& fileName, TIOSaveFormats formats);
    void SaveStreamMember(int32_t fileType, TStream& stream, TIOSaveFormats formats);
    // The save frame after queueing: stream null writes the file fileName. generic: the path of
    // formats without a member of their own, which also sets FILENAME and FILETYPE.
    void SaveFrontEnd(const TIOFormatEntry& entry, TStream* stream, const QString& fileName,
                      TIOSaveFormats formats, bool generic);
    // The stream save of a format with a stream header (JPEG, TIFF, PCX): with StreamHeaders the
    // data follows 12 bytes, tag's four letters, four zero bytes and the data's length (32-bit
    // little-endian), which are written whatever the save's outcome unless onlyWhenWritten
    // (then a failed save leaves 12 zero bytes).
    void SaveStreamWithHeader(TStream& stream, int32_t fileType, const char* tag,
                              TIOSaveFormats formats, bool onlyWhenWritten = false);
    // The EXIF fields a JPEG or TIFF save puts in order first, and the JPEG's IPTC and EXIF
    // markers.
    void PrepareExifForSave();
    void PrepareJpegMarkers();
    // Runs fn on the component's thread after the running operation's image is in the target
    // (at once when no queued operation runs).
    void AfterHandOver(std::function<void()> fn);
    void LoadFrameFromAVINow(int32_t index);
    void LoadFrameFromMediaFileNow(int32_t index);
    void NotifyMedia(bool newFrame, int32_t code);

    std::unique_ptr<TIOParamsVals> params_;
    std::unique_ptr<TIEBitmap> ownedTarget_;
    std::unique_ptr<TPdfDocumentState> pdfDocument_;
    std::unique_ptr<TTntFileStream> pdfFile_;
    std::unique_ptr<TIEVideoGrabber> aviFile_;
    std::unique_ptr<TIEVideoGrabber> mediaFile_;
    TIEBitmap* target_ = nullptr;
    TIOViewTarget* view_ = nullptr;
    QPointer<QObject> viewObject_;
    TColor background_ = 0;
    TIERowSink* rowSink_ = nullptr;
    std::atomic<bool> abort_{false};
    // An abort asked of a queued operation, kept until the next operation is started so that an
    // operation aborted before it began does not clear it.
    std::atomic<bool> cancel_{false};

    std::mutex handOverLock_; // guards handOvers_
    std::vector<std::function<void()>> handOvers_;
    mutable std::mutex lock_; // guards busy_, thread_, pending_ and error_
    bool busy_ = false;
    std::unique_ptr<std::thread> thread_;
    // The queued operation not yet handed over, and the number of the last one queued.
    std::unique_ptr<Job> pending_;
    uint64_t serial_ = 0;
    // The queued operation the current thread runs, if any.
    static thread_local Job* runningJob_;
    QString error_;
    bool previewCheck_ = true;
    QRect printRect_;
    double printScale_ = 1.0;
    TIOPrintPreviewParams printPreviewParams_;
};

} // namespace orbipix
