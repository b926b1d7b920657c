// A decode (and optional rescale) of one image file on a worker thread, for the viewer's next-image
// pre-load and its full-resolution reload. The worker gets plain values and produces a plain value
// (a bitmap and its parameters); only the owner's thread takes the result. The owner stops and
// joins the worker whenever its job becomes stale, and on destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>

#include "imaging/container/iedefs.h"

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

struct TDecodeRequest {
    QString Path;
    int32_t FileType = 0;  // the format code; 0: found from the content
    int32_t JpegScale = 1; // JPEG_SCALE of a JPEG decode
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
};

struct TDecodeResult {
    TFileIdentity Identity; // taken before the decode started
    std::unique_ptr<TIEBitmap> Bitmap;
    std::unique_ptr<TIOParamsVals> Params;
    std::unique_ptr<TIEBitmap> CacheCopy; // asked for by TDecodeRequest::CacheCopy
    bool Rescaled = false;
    // Colour management was on for the whole decode, so the reader settled the embedded profile.
    bool ColourManaged = false;
    std::thread::id Worker; // the thread that decoded
};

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

    // Stops and joins a running job first.
    void Start(const TDecodeRequest& request);
    // The path of the last job started (empty when none or taken).
    const QString& Path() const { return path_; }
    bool Started() const { return !path_.isEmpty(); }
    bool Busy() const;
    // Asks the running job to stop; it ends soon after, without a result.
    void Abort();
    // Waits for the running job (asking it to stop first when abort is set).
    void Wait(bool abort);
    // Waits for the job and hands its result over: nothing when it failed, was aborted or none
    // was started. The decoder is idle afterwards.
    std::unique_ptr<TDecodeResult> Take();
    // Forgets the job: aborts and joins it, drops its result.
    void Clear();

    // Test hook: run by the worker before it decodes.
    static std::function<void()> WorkerTestHook;
    // Jobs started and not ended yet, in every decoder of the process.
    static int32_t LiveJobs();

private:
    void Run(TDecodeRequest request);

    QString path_;
    std::thread worker_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> running_{false};
    std::mutex lock_; // guards result_ and io_
    std::unique_ptr<TDecodeResult> result_;
    TImagoIO* io_ = nullptr; // the running job's reader, so that an abort reaches it
};

} // namespace orbipix
