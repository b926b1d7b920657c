// Frames of video files (AVI and the containers the platform's video layer opens) as images:
// the frame IMAGEINDEX is read as a 24-bit image; the frame count and the frame time go to the
// parameters.
#pragma once

#include <optional>

#include <QString>

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

namespace video {
struct TVideoFrame;
}

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// Reads frame params.ImageIndex of the video at the stream's position. Failure throws with a
// message that says why (a file that is not a video, damaged or cut short, a frame past the end,
// a frame size beyond the limits).
void ReadVideoFrameStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                          bool paramsOnly, TIOProgressRecord& progress);

// A frame to read that the decoder writes straight into the bitmap's rows (made a 24-bit image
// of the frame's size) when they lie in memory.
video::TVideoFrame FrameInto(TIEBitmap& bitmap);

// The frame as a 24-bit image (nothing to do when it was written there already); false with a
// message when there is no memory for it (the bitmap is then left as it was).
bool CopyVideoFrame(const video::TVideoFrame& frame, TIEBitmap& bitmap, QString& error);

const TIOFormatCodec& VideoFormatCodec();

// Video files have no row among the image formats (the viewer does not list them as images): a
// load by file name reads frame IMAGEINDEX of a file with one of these extensions (one leading
// "." allowed, letter case ignored) through this entry. Empty for any other extension.
std::optional<TIOFormatEntry> VideoFrameEntry(const QString& extension);

} // namespace orbipix
