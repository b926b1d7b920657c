// A video file held open for single frames, as the IO component keeps its open video files. The
// object's "Connected" property says whether a file is open, so that a notice about it that
// arrives after the file was closed can be told apart and dropped.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>

#include "platform/video/videofile.h"

namespace orbipix {

class TIEBitmap;

class TIEVideoGrabber : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Connected READ Connected)
public:
    explicit TIEVideoGrabber(QObject* parent = nullptr);
    ~TIEVideoGrabber() override;

    // Opens the file's first video stream within the program's size limits; aborted, when set,
    // is asked while frames are read and stops a read that it answers true.
    bool Open(const QString& fileName, QString& error, std::function<bool()> aborted = {});
    void Close();
    bool Connected() const { return file_.IsOpen(); }

    int32_t FrameCount() const { return file_.FrameCount(); }
    int32_t Width() const { return file_.Width(); }
    int32_t Height() const { return file_.Height(); }
    // The time of one frame in milliseconds (rounded) and in hundredths of a second.
    int32_t FrameDelayMs() const { return file_.FrameDelayMs(); }
    double FrameDelayHundredths() const;

    // Frame index as a 24-bit image; a frame that cannot be read leaves the bitmap as it was.
    bool GetFrame(int32_t index, TIEBitmap& bitmap, QString& error);

    const video::TVideoFile& File() const { return file_; }

private:
    video::TVideoFile file_;
};

} // namespace orbipix
