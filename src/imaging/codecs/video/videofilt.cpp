/*
 * Reads one frame of a video as a 24-bit image through the platform's video layer.
 * ReadVideoFrameStream wraps the stream in callbacks, opens it, fills the parameters and then has
 * the frame decoded. FrameInto offers the decoder the bitmap's own rows, and CopyVideoFrame copies
 * the pixels afterwards if they were not written there. VideoFrameEntry leads a file extension to
 * the same reader. The callbacks hold references, so the stream and the bitmap must outlive the
 * objects that carry them.
 */
#include "imaging/codecs/video/videofilt.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <QStringList>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "platform/video/videofile.h"

namespace orbipix {

namespace {

// The stream from its current position on, as the video layer reads it.
video::TVideoSource StreamSource(TStream& stream) {
    // Positions given to the video layer count from here: with a start of 100, seeking to 20 moves
    // the stream to 120, and Size leaves out the first 100 bytes.
    const int64_t start = stream.Position();
    video::TVideoSource s;
    s.Read = [&stream](uint8_t* buffer, int64_t count) -> int64_t {
        try {
            return stream.Read(buffer, count);
        } catch (const std::exception&) {
            // The callbacks report failure as -1, so stream exceptions end here and do not pass
            // through the video layer.
            return -1;
        }
    };
    s.Seek = [&stream, start](int64_t position) -> int64_t {
        try {
            // Seeking exactly to the end is allowed. A refused position leaves the stream where it
            // was.
            if (position < 0 || start + position > stream.Size())
                return -1;
            stream.SetPosition(start + position);
            return position;
        } catch (const std::exception&) {
            return -1;
        }
    };
    s.Size = [&stream, start]() -> int64_t {
        try {
            return stream.Size() - start;
        } catch (const std::exception&) {
            return -1;
        }
    };
    return s;
}

[[noreturn]] void Fail(const QString& why) {
    throw std::runtime_error(why.toStdString());
}

} // namespace

void ReadVideoFrameStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                          bool paramsOnly, TIOProgressRecord& progress) {
    (void)progress;
    const int32_t index = params.ImageIndex;
    video::TVideoFile file;
    QString error;
    const video::TVideoLimits limits{limits::kMaxSide, limits::MaxAllocation.load(),
                                     limits::kMaxVideoPixels, limits::kMaxVideoMilliseconds};
    if (!file.Open(StreamSource(stream), limits, error))
        Fail(error);
    params.SetImageIndex(index);
    params.SetImageCount(file.FrameCount());
    params.AVI_FrameDelayTime = file.FrameDelayMs();
    // Hundredths of a second, as the media-file field has always counted them.
    params.MEDIAFILE_FrameDelayTime = static_cast<int32_t>(std::lround(100.0 / file.FrameRate()));
    params.Width = file.Width();
    params.Height = file.Height();
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.SetDpiX(DefaultDpiX.load());
    params.SetDpiY(DefaultDpiY.load());
    params.FileType = ioAVI;
    // Checked after the parameters are filled, so they already describe the video when this
    // throws. It applies to paramsOnly calls too.
    if (index < 0 || index >= file.FrameCount())
        Fail(QStringLiteral("The video has no frame %1 (it has %2)")
                 .arg(index)
                 .arg(file.FrameCount()));
    if (paramsOnly)
        return;
    video::TVideoFrame frame = FrameInto(bitmap);
    // The copy runs only after a successful read; whichever step fails supplies the message.
    if (!file.ReadFrame(index, frame, error) || !CopyVideoFrame(frame, bitmap, error))
        Fail(error);
    // The size of the decoded frame replaces the one the file announced.
    params.Width = frame.Width;
    params.Height = frame.Height;
}

video::TVideoFrame FrameInto(TIEBitmap& bitmap) {
    video::TVideoFrame frame;
    frame.Prepare = [&bitmap](int32_t width, int32_t height, uint8_t*& first, int64_t& stride) {
        // False is returned only when the allocation fails. Returning true without setting first
        // and stride means that the rows cannot be written in place.
        if (!bitmap.Allocate(width, height, ie24RGB))
            return false;
        // Rows at one distance (pixels in memory) are written in place; others (a bitmap in its
        // temporary file) take the frame in bands.
        if (bitmap.Location() != ieMemory || height < 1)
            return true;
        uint8_t* row0 = bitmap.Scanline(0);
        // The distance is measured, not assumed, and may be negative when rows are stored
        // bottom-up. A single row has no neighbour, so its own length serves.
        const int64_t step = height > 1 ? bitmap.Scanline(1) - row0 : bitmap.RowLen();
        // One stride must reach every row, so a single row out of step rules out writing in place.
        for (int32_t y = 2; y < height; ++y)
            if (bitmap.Scanline(y) != row0 + step * y)
                return true;
        first = row0;
        stride = step;
        return true;
    };
    // Rows that are not in memory take the frame a band at a time.
    frame.Band = [&bitmap](int32_t first, int32_t count, const uint8_t* rows) {
        // Incoming rows are packed without padding, hence width * 3 and not RowLen. The width is
        // the bitmap's, so Prepare must have run first.
        const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
        for (int32_t y = 0; y < count; ++y)
            std::memcpy(bitmap.Scanline(first + y), rows + rowBytes * size_t(y), rowBytes);
        return true;
    };
    return frame;
}

bool CopyVideoFrame(const video::TVideoFrame& frame, TIEBitmap& bitmap, QString& error) {
    if (frame.Written)
        return true;
    // Reached when the decoder kept the pixels in frame.Pixels, which must hold Height rows of
    // Width * 3 bytes.
    if (!bitmap.Allocate(frame.Width, frame.Height, ie24RGB)) {
        error = QStringLiteral("Not enough memory for a %1 x %2 frame")
                    .arg(frame.Width)
                    .arg(frame.Height);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(frame.Width) * 3;
    for (int32_t y = 0; y < frame.Height; ++y)
        std::memcpy(bitmap.Scanline(y), frame.Pixels.data() + rowBytes * y, rowBytes);
    return true;
}

const TIOFormatCodec& VideoFormatCodec() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const TIOFormatCodec codec{ReadVideoFrameStream, {}, {}};
    return codec;
}

std::optional<TIOFormatEntry> VideoFrameEntry(const QString& extension) {
    static const QStringList kExtensions{
        QStringLiteral("AVI"), QStringLiteral("MP4"),  QStringLiteral("M4V"),
        QStringLiteral("MOV"), QStringLiteral("MKV"),  QStringLiteral("WEBM"),
        QStringLiteral("MPG"), QStringLiteral("MPEG"), QStringLiteral("WMV")};
    // Drops one dot only: ".mp4" becomes "mp4" and matches, while "..mp4" keeps a dot and does
    // not.
    const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    if (bare.isEmpty() || !kExtensions.contains(bare, Qt::CaseInsensitive))
        return std::nullopt;
    TIOFormatEntry e;
    // Every listed extension gets this type, the same one the reader stores in params.FileType.
    e.FileType = ioAVI;
    e.FullName = QStringLiteral("Video");
    e.Extensions = kExtensions.join(QLatin1Char(';'));
    e.InternalFormat = true;
    e.KnownByExtension = true;
    e.ReadProc = VideoFormatCodec().ReadProc;
    return e;
}

} // namespace orbipix
