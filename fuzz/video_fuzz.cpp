// Drives the video layer with hostile or cut video files held in memory: opening, counting and
// reading frames must fail with a message or succeed, never read past the bytes given, and
// never allocate beyond the limits. Built as a libFuzzer target, or with a replay main as a test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/video/videofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix::video;
    int64_t at = 0;
    const int64_t length = int64_t(size);
    TVideoSource source;
    source.Read = [&](uint8_t* buffer, int64_t count) -> int64_t {
        const int64_t n = std::clamp<int64_t>(length - at, 0, count);
        std::memcpy(buffer, data + at, size_t(n));
        at += n;
        return n;
    };
    source.Seek = [&](int64_t position) -> int64_t {
        if (position < 0 || position > length)
            return -1;
        return at = position;
    };
    source.Size = [&] { return length; };
    TVideoFile file;
    QString error;
    if (!file.Open(std::move(source), {4096, int64_t{64} << 20}, error)) {
        if (error.isEmpty())
            std::abort(); // a failure must say why
        return 0;
    }
    TVideoFrame frame;
    const int32_t last = std::min(file.FrameCount() - 1, 8);
    for (const int32_t index : {last, 0, 1}) {
        if (!file.ReadFrame(index, frame, error) && error.isEmpty())
            std::abort();
        if (frame.Pixels.size() != size_t(frame.Width) * size_t(frame.Height) * 3)
            std::abort();
    }
    file.ReadFrameAt(0.05, frame, error);
    return 0;
}
