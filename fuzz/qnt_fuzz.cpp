// Drives the capture-file reader with hostile files: trailers, block offsets and lengths, object
// streams and parameter blocks. A read never raises and always leaves a picture; what it read
// must be written as a capture file and read back with the same size. Built as a libFuzzer
// target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include <QGuiApplication>

#include "common/classes.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"

namespace {

bool Setup() {
    // The annotations' texts need a GUI application; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int count = 1;
    static char name[] = "fuzz_qnt";
    static char* args[] = {name, nullptr};
    static QGuiApplication app(count, args);
    // A hostile size fails as a refused allocation, not as exhausted memory.
    orbipix::limits::MaxAllocation.store(int64_t{64} << 20);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    static const bool ready = Setup();
    (void)ready;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    try {
        ReadQntStream(stream, bitmap, params, progress);
    } catch (const std::exception&) {
        std::abort(); // the reader never raises
    }
    if (bitmap.Width() < 1 || bitmap.Height() < 1)
        std::abort();
    if (abort.load() || bitmap.PixelCount() > 1 << 20)
        return 0;
    TMemoryStream written;
    WriteQntStream(written, bitmap, params, progress);
    if (abort.load())
        return 0;
    TIEBitmap again;
    TIOParamsVals againParams;
    ReadQntStream(written, again, againParams, progress);
    if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height())
        std::abort(); // what was read could not be written and read back
    return 0;
}
