// Single frames of a video file: the frame count, the frame rate, and the frame at an index or at
// a time as 24-bit blue-green-red rows. Decoding runs on the caller's thread only: no decoder
// thread outlives a call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace orbipix::video {

// Where the file's bytes come from: Read returns the count read (0 at the end, -1 on error);
// Seek moves to an absolute position and returns it (-1 on error); Size is the whole length.
struct TVideoSource {
    std::function<int64_t(uint8_t* buffer, int64_t count)> Read;
    std::function<int64_t(int64_t position)> Seek;
    std::function<int64_t()> Size;
    // When set and true, a frame read stops with an error (the next read starts afresh).
    std::function<bool()> Aborted;
};

// The largest frame that is decoded (sides, pixels and bytes of one 24-bit frame); files that
// declare more are refused before any decoder allocates for them. A call (opening, reading a
// frame) that takes longer than MaxMilliseconds stops with an error; opening and the first frame
// read share one such time, so that reading one frame of a file ends within it.
struct TVideoLimits {
    int64_t MaxSide = 0;
    int64_t MaxBytes = 0;
    // The largest picture of the common codings' highest levels (8192 x 4352).
    int64_t MaxPixels = int64_t{8192} * 4352;
    int64_t MaxMilliseconds = 8000;
};

// One decoded frame: Height rows of Width blue-green-red pixels, top row first, no padding.
struct TVideoFrame {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;
    // When set, asked for the caller's rows once the size is known: false when it has no room
    // (the read fails); else `first` is row 0 and `stride` the bytes from a row to the next, or
    // `first` stays null for the frame to come in Pixels. Written into the caller's rows, a
    // large frame is held once beside the decoder's own picture, not twice.
    std::function<bool(int32_t width, int32_t height, uint8_t*& first, int64_t& stride)> Prepare;
    // When set and Prepare gave no rows, the frame is handed over in bands instead of Pixels:
    // `count` rows from row `first`, Width x 3 bytes each, no padding; false stops the read. A
    // caller whose rows are not in memory (a bitmap in its temporary file) so never holds a
    // second whole frame.
    std::function<bool(int32_t first, int32_t count, const uint8_t* rows)> Band;
    // The frame went into the rows Prepare gave, or through Band (Pixels is then empty).
    bool Written = false;
};

class TVideoFile {
public:
    TVideoFile();
    ~TVideoFile();
    TVideoFile(const TVideoFile&) = delete;
    TVideoFile& operator=(const TVideoFile&) = delete;

    // Opens the first video stream of the file; false with a message that says why.
    bool Open(const QString& fileName, const TVideoLimits& limits, QString& error,
              std::function<bool()> aborted = {});
    bool Open(TVideoSource source, const TVideoLimits& limits, QString& error);
    void Close();
    bool IsOpen() const;

    // The number of frames (as the container declares it, else counted by reading the packets).
    int32_t FrameCount() const;
    int32_t Width() const;
    int32_t Height() const;
    // Frames per second (never 0 once open) and the time of one frame in milliseconds, rounded.
    double FrameRate() const;
    int32_t FrameDelayMs() const;

    // Frame index (0-based), counted in decoding order of display as a player shows them.
    bool ReadFrame(int32_t index, TVideoFrame& frame, QString& error);
    // The frame shown at the time (seconds from the start).
    bool ReadFrameAt(double seconds, TVideoFrame& frame, QString& error);

    // The frames decoded since the file was opened: a far frame is reached from the key frame
    // before it, not by decoding every frame on the way.
    int64_t DecodedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbipix::video
