// A decode (and optional rescale) of one image file on a worker thread, for the viewer's load of
// the shown image, its next-image pre-load and its full-resolution reload; and the scan of a
// folder for the viewer's list. The worker gets plain values and produces a plain value (a bitmap
// and its parameters, a list); only the owner's thread takes the result. A job that becomes stale
// is told to stop and left to end on its own thread: some library decoders cannot be stopped, and
// nobody waits for them. The process keeps those threads (workerkeeper.h) and ends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QImage>
#include <QString>

#include "imaging/container/iedefs.h"
#include "imaging/view/iedisplaykey.h"
#include "viewer/filelist.h"
#include "viewer/rawload.h"
#include "viewer/reducedload.h"

namespace orbipix {

class TIEBitmap;
class TImagoIO;
class TIOParamsVals;

// What identifies a file's content for the caches: path, size and last write (nanoseconds).
struct TFileIdentity {
    QString Path;
    int64_t Size = -1;
    int64_t ModifiedNs = -1;
    bool Valid() const { return Size >= 0; }
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};
// Size and time -1 when the file cannot be read.
TFileIdentity IdentifyFile(const QString& path);

// The view a decoded picture is to be shown in, so that the worker also makes its display-size
// picture (TImagoView::KeyAtOrigin and MakePreparedDisplay) and showing it costs the window's
// thread no resample. The view is scrolled to its origin when the picture is shown.
struct TDisplayRequest {
    bool Fit = true; // at the zoom of the best fit (BestFitZoomFor) of the area, else at Zoom
    int32_t AreaWidth = 0, AreaHeight = 0;
    int32_t FitMode = 1; // the best-fit setting
    double Zoom = 100;
    int32_t ViewWidth = 0, ViewHeight = 0;
    bool Center = true;
    TResampleFilter Filter = rfNone;
};

// Makes the slide show's slide of a finished decode on the worker, so that showing it costs the
// window's thread no conversion or resample: plain values in, a plain value out; null for none.
using TSlideMaker = std::function<QImage(TIEBitmap& picture, const TIOParamsVals& params)>;

// A worker's display-size picture and the view geometry it was made for.
struct TPreparedPicture {
    std::unique_ptr<TIEBitmap> Bitmap;
    TIEDisplayKey Key;
};

struct TDecodeRequest {
    QString Path;
    int32_t FileType = 0;  // the format code; 0: found from the content
    int32_t JpegScale = 1; // JPEG_SCALE of a JPEG decode
    // An archive member's stored size is known only once the worker has read it: with this box
    // the worker chooses a JPEG member's first-decode scale (JpegScale is then not used). The same
    // for a file whose format the worker finds (DetectFormat).
    std::optional<TReducedScaleInput> MemberScale;
    // The worker finds the file's format from its content (FileType 0): the file was busy when
    // it was asked for, and the worker waits for it.
    bool DetectFormat = false;
    // Turn the picture upright by its EXIF orientation after the decode (uprightturn.h).
    bool AutoOrientation = true;
    // With both positive, a decoded JPEG larger than this box is rescaled to fit it (aspect kept)
    // with Filter.
    int32_t FitWidth = 0;
    int32_t FitHeight = 0;
    TResampleFilter Filter = rfNone;
    // Also hand over a copy of the finished picture for the resample cache, so that storing it
    // costs the user-interface thread nothing when the picture is shown.
    bool CacheCopy = false;
    // A multi-page TIFF is read at its last page (stepping back onto it).
    bool LastPage = false;
    // A TIFF is read at this page (from 0) instead of its first.
    int32_t Page = -1;
    // A camera RAW file's preview or final picture (rawload.h) instead of the IO's decode.
    TRawRequest Raw;
    std::optional<TDisplayRequest> Display;
    // A JPEG's quick stand-in while the user steps faster than a full decode: decoded at
    // JpegScale, or its EXIF thumbnail with ExifThumbnail when it has one of the picture's shape.
    bool Preview = false;
    bool ExifThumbnail = false;
    // The slide show's slide of the finished picture, and the tag the show gave its maker.
    TSlideMaker Slide;
    int32_t SlideTag = 0;
};

struct TDecodeResult {
    TFileIdentity Identity; // taken before the decode started
    std::unique_ptr<TIEBitmap> Bitmap;
    std::unique_ptr<TIOParamsVals> Params;
    std::unique_ptr<TIEBitmap> CacheCopy; // asked for by TDecodeRequest::CacheCopy
    // Asked for by TDecodeRequest::Display: the picture drawn for the view geometry of the key
    // (none where a view would not resample it).
    TPreparedPicture Display;
    bool Rescaled = false;
    bool Preview = false; // made for TDecodeRequest::Preview
    // Colour management was on for the whole decode, so the reader settled the embedded profile.
    bool ColourManaged = false;
    QImage Slide; // asked for by TDecodeRequest::Slide, of the finished picture
    int32_t SlideTag = 0;
    std::thread::id Worker; // the thread that decoded
};

// Whether a decode gave a picture: the reader's own word, not the size, tells it. A genuine 1 x 1
// picture counts; the 1 x 1 stand-in a refused file leaves does not (its reader says 0 x 0).
bool HoldsDecodedPicture(const TIEBitmap* bitmap, const TIOParamsVals& params);

// Matches a worker's decode to the colour management in force now. The reader converts an
// embedded profile only while colour management is on, and the start-up decode runs before the
// engine is loaded (a pre-load may outlast a change too): a profile left unconverted is converted
// here, on the calling thread, while colour management is on, and the copy for the resample
// cache is dropped. False when the pixels were converted but colour management is off now: the
// file is to be decoded again.
bool MatchColourManagement(TDecodeResult& result);

class TBackgroundDecode {
public:
    TBackgroundDecode();
    ~TBackgroundDecode();
    TBackgroundDecode(const TBackgroundDecode&) = delete;
    TBackgroundDecode& operator=(const TBackgroundDecode&) = delete;

    // Leaves a running job to end on its own (see Clear) and starts the new one.
    void Start(const TDecodeRequest& request);
    // The path of the last job started (empty when none or taken).
    const QString& Path() const { return path_; }
    bool Started() const { return !path_.isEmpty(); }
    bool Busy() const;
    // How far the running job's reader is, 0 to 100.
    int32_t Progress() const;
    // Asks the running job to stop; it ends soon after, without a result.
    void Abort();
    // Waits for the running job (asking it to stop first when abort is set).
    void Wait(bool abort);
    // Waits at most ms milliseconds; true when no job runs any more.
    bool WaitFor(int32_t ms);
    // Waits for the job and hands its result over: nothing when it failed, was aborted or none
    // was started. The decoder is idle afterwards.
    std::unique_ptr<TDecodeResult> Take();
    // Forgets the job: asks it to stop and drops its result without waiting for its end.
    void Clear();
    // Takes over the other decoder's job, running or ended, with its result.
    void TakeOver(TBackgroundDecode& other);

    // Test hook: run by the worker before it decodes; CurrentJobPath and CurrentJobAborted tell
    // it which job it runs for and whether that job was told to stop.
    static std::function<void()> WorkerTestHook;
    static QString CurrentJobPath();
    static bool CurrentJobAborted();
    // Jobs started and not ended yet, in every decoder and folder scan of the process.
    static int32_t LiveJobs();
    // Waits at most ms milliseconds for every job of the process to end (at shutdown, after
    // telling them to stop); true when none runs.
    static bool WaitForAllJobs(int32_t ms);

    struct TJob;

private:
    QString path_;
    std::shared_ptr<TJob> job_;
};

// Counts another kind of worker of the viewer as a job of the process (LiveJobs, WaitForAllJobs):
// one call of each per worker, the first before its thread starts.
void BackgroundJobBegins();
void BackgroundJobEnds();

// The scan of one folder for the viewer's list on a worker thread (ScanFolderImages).
class TBackgroundFolderScan {
public:
    TBackgroundFolderScan();
    ~TBackgroundFolderScan();
    TBackgroundFolderScan(const TBackgroundFolderScan&) = delete;
    TBackgroundFolderScan& operator=(const TBackgroundFolderScan&) = delete;

    // Leaves a running scan to end on its own and starts the new one. folder ends with "/".
    void Start(const QString& folder, bool showHidden);
    const QString& Folder() const { return folder_; }
    bool Started() const { return job_ != nullptr; }
    bool Busy() const;
    // Waits at most ms milliseconds; true when no scan runs any more.
    bool WaitFor(int32_t ms);
    // Waits until the names are read, in their order (the sizes and times of the files come
    // after), or the scan has ended; true when one of them happened.
    bool WaitForNames(int32_t ms);
    // The entries as soon as their names are read (size 0, no time); empty until then.
    std::vector<TMyFileInfo> Names() const;
    // Waits for the scan and hands its result over; an empty scan when none was started.
    TFolderScan Take();
    // Forgets the scan without waiting for its end.
    void Clear();

    // Test hooks: run by the worker before it scans, and once the names are handed over,
    // before the files' sizes and times are read.
    static std::function<void()> WorkerTestHook;
    static std::function<void()> NamesTestHook;

    struct TJob;

private:
    QString folder_;
    std::shared_ptr<TJob> job_;
};

} // namespace orbipix
