// TImagoIO's video files: an AVI file and a media file held open for single frames.
#include <cmath>

#include "imaging/codecs/video/videograbber.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

namespace {

// Frame index of an open file, read apart so that a frame that cannot be read leaves the
// component's target alone; false with the reason.
bool ReadOpenFrame(TIEVideoGrabber* file, int32_t index, TIEBitmap& frame, QString& error) {
    if (!file || !file->Connected()) {
        error = QStringLiteral("No video file is open");
        return false;
    }
    // Frames count from 0, so a video of 10 frames has 0 to 9 and refuses index 10.
    if (index < 0 || index >= file->FrameCount()) {
        error = QStringLiteral("The video has no frame %1 (it has %2)")
                    .arg(index)
                    .arg(file->FrameCount());
        return false;
    }
    return file->GetFrame(index, frame, error);
}

} // namespace

// ---- AVI --------------------------------------------------------------------------------

int32_t TImagoIO::OpenAVIFile(const QString& fileName) {
    // Frame jobs in the I/O thread use the same grabber and params_, so they must have ended
    // before either is changed.
    WaitForIOThread(true);
    abort_ = false;
    SetError({});
    // The former file is closed before the new one is tried. After a failed open no AVI file is
    // open and the frame count stays 0.
    CloseAVIFile();
    params_->AVI_FrameCount = 0;
    params_->FileName = fileName;
    params_->FileType = ioUnknown;
    auto file = std::make_unique<TIEVideoGrabber>();
    QString error;
    // The grabber can poll abort_ through this lambda while it opens the file, which is why the
    // flag is cleared above.
    if (!file->Open(fileName, error, [this] { return abort_.load(); })) {
        abort_ = true;
        SetError(error);
        return 0;
    }
    // Kept just after a successful open, so a grabber that failed to open is destroyed on return.
    aviFile_ = std::move(file);
    params_->AVI_FrameCount = aviFile_->FrameCount();
    params_->AVI_FrameDelayTime = 0;
    return aviFile_->FrameCount();
}

void TImagoIO::LoadFrameFromAVI(int32_t index) {
    // The queued job goes straight to the Now method, which is also what runs here when nothing
    // was queued.
    if (QueueOrSerialise([this, index] { LoadFrameFromAVINow(index); }))
        return;
    LoadFrameFromAVINow(index);
}

void TImagoIO::LoadFrameFromAVINow(int32_t index) {
    abort_ = cancel_.load();
    SetError({});
    if (!PrepareTarget()) {
        DoFinishWork();
        return;
    }
    TIEBitmap frame;
    QString error;
    // The frame is decoded into a local bitmap, and the target is touched once that has worked.
    // With a bad index the picture already shown stays.
    if (!ReadOpenFrame(aviFile_.get(), index, frame, error))
        return Fail(error);
    TIEBitmap* target = WorkTarget();
    frame.MoveDataTo(*target);
    TIOParamsVals& p = *params_;
    p.AVI_FrameCount = aviFile_->FrameCount();
    p.AVI_FrameDelayTime = aviFile_->FrameDelayMs();
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    // The resolution is taken from the defaults, not from the video.
    p.SetDpiX(DefaultDpiX.load());
    p.SetDpiY(DefaultDpiY.load());
    p.Width = target->Width();
    p.Height = target->Height();
    p.ColorMap.clear();
    UpdateTarget();
    DoFinishWork();
}

void TImagoIO::CloseAVIFile() {
    // Without the wait a running frame job could lose the grabber it is reading from.
    WaitForIOThread(true);
    aviFile_.reset();
}

bool TImagoIO::IsAVIFileOpen() const {
    return aviFile_ && aviFile_->Connected();
}

// ---- media files ------------------------------------------------------------------------

TIEVideoGrabber* TImagoIO::GetDirectShow() {
    // Made on first request, so the result is not null, though it may have no file open. The
    // component owns it, and CloseMediaFile ends its life.
    if (!mediaFile_)
        mediaFile_ = std::make_unique<TIEVideoGrabber>();
    return mediaFile_.get();
}

int32_t TImagoIO::OpenMediaFile(const QString& fileName) {
    WaitForIOThread(true);
    abort_ = false;
    SetError({});
    CloseMediaFile();
    // The close above dropped the old grabber, so this one is new. If the open fails it stays,
    // unconnected, and IsMediaFileOpen answers false.
    TIEVideoGrabber* grabber = GetDirectShow();
    QString error;
    if (!grabber->Open(fileName, error, [this] { return abort_.load(); })) {
        abort_ = true;
        SetError(error);
        return 0;
    }
    TIOParamsVals& p = *params_;
    p.MEDIAFILE_FrameCount = grabber->FrameCount();
    p.FileType = ioUnknown;
    p.FileName = fileName;
    p.Width = grabber->Width();
    p.Height = grabber->Height();
    NotifyMedia(false, kDShowReady);
    return grabber->FrameCount();
}

void TImagoIO::LoadFrameFromMediaFile(int32_t index) {
    if (QueueOrSerialise([this, index] { LoadFrameFromMediaFileNow(index); }))
        return;
    LoadFrameFromMediaFileNow(index);
}

void TImagoIO::LoadFrameFromMediaFileNow(int32_t index) {
    abort_ = cancel_.load();
    SetError({});
    if (!PrepareTarget())
        return;
    // The index is recorded before the frame is read, so it also stands after a failed read.
    if (IsMediaFileOpen())
        params_->SetImageIndex(index);
    TIEBitmap frame;
    QString error;
    if (!ReadOpenFrame(mediaFile_.get(), index, frame, error)) {
        abort_ = true;
        SetError(error);
        NotifyMedia(false, kDShowFrameFailed);
        return;
    }
    frame.MoveDataTo(*WorkTarget());
    // Rounded to the nearest whole number, so 3.7 is stored as 4. MediaFileFrameDelay gives the
    // unrounded value.
    params_->MEDIAFILE_FrameDelayTime =
        static_cast<int32_t>(std::lround(mediaFile_->FrameDelayHundredths()));
    UpdateTarget();
    NotifyMedia(true, 0);
}

void TImagoIO::CloseMediaFile() {
    WaitForIOThread(true);
    // A notice still on its way names a grabber that is gone or no longer connected: the view
    // drops it.
    mediaFile_.reset();
}

bool TImagoIO::IsMediaFileOpen() const {
    return mediaFile_ && mediaFile_->Connected();
}

double TImagoIO::MediaFileFrameDelay() const {
    // The open test also guards the pointer, which is null before the first use and after a close.
    return IsMediaFileOpen() ? mediaFile_->FrameDelayHundredths() : 0;
}

void TImagoIO::NotifyMedia(bool newFrame, int32_t code) {
    AfterHandOver([this, newFrame, code] {
        // Looked up when the notice runs, not when it is ordered. If the file was closed in
        // between, the signal still goes out but the view is not called.
        TIEVideoGrabber* grabber = mediaFile_.get();
        if (newFrame)
            emit DShowNewFrame();
        else
            emit DShowEvent(code);
        if (view_ && grabber) {
            if (newFrame)
                view_->PostDShowNewFrame(grabber);
            else
                view_->PostDShowEvent(grabber);
        }
    });
}

} // namespace orbipix
