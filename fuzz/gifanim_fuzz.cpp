// Drives the animated-GIF picture's reader and frame building with hostile files: loading must
// fail with a message or keep what it read, inside its buffers, and every frame read must build
// its picture. Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/classes.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/io/core/ielimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    // A hostile size fails as a refused allocation instead of exhausting memory.
    limits::MaxAllocation = int64_t{256} << 20;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TGIFImage picture;
    try {
        picture.LoadFromStream(stream);
    } catch (const GIFException&) {
        if (stream.Position() != 0)
            std::abort(); // a failed load leaves the stream where it began
    }
    for (int32_t i = 0; i < picture.FrameCount(); ++i) {
        const TGIFSubImage& frame = picture.Frame(i);
        const QImage bitmap = frame.FrameBitmap();
        if (!frame.Empty() && bitmap.size() != QSize(frame.Width(), frame.Height()))
            std::abort();
        (void)frame.MapFrameRect(QRect(0, 0, picture.Width(), picture.Height()));
    }
    return 0;
}
