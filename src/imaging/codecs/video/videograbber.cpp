/*
 * Keeps one video file open so that frames can be fetched one after another without reopening it.
 * GetFrame shares FrameInto and CopyVideoFrame with the stream reader.
 */
#include "imaging/codecs/video/videograbber.h"

#include <utility>

#include "imaging/codecs/video/videofilt.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

TIEVideoGrabber::TIEVideoGrabber(QObject* parent) : QObject(parent) {}

TIEVideoGrabber::~TIEVideoGrabber() = default;

bool TIEVideoGrabber::Open(const QString& fileName, QString& error, std::function<bool()> aborted) {
    const video::TVideoLimits limits{limits::kMaxSide, limits::MaxAllocation.load(),
                                     limits::kMaxVideoPixels, limits::kMaxVideoMilliseconds};
    return file_.Open(fileName, limits, error, std::move(aborted));
}

void TIEVideoGrabber::Close() {
    file_.Close();
}

double TIEVideoGrabber::FrameDelayHundredths() const {
    // Yields 0 when no file is open; 25 frames a second give 4.0.
    return file_.IsOpen() ? 100.0 / file_.FrameRate() : 0;
}

bool TIEVideoGrabber::GetFrame(int32_t index, TIEBitmap& bitmap, QString& error) {
    video::TVideoFrame frame = FrameInto(bitmap);
    // The copy is skipped after a failed read.
    return file_.ReadFrame(index, frame, error) && CopyVideoFrame(frame, bitmap, error);
}

} // namespace orbipix
