// Drives the metafile import with hostile WMF and EMF files: the structure check, then the
// drawing at a small size and at the file's own size (with transparency), as the viewer loads
// them. A file must be drawn or refused with a message; nothing may crash, leak or run on.
// Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include <QGuiApplication>

#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"

using namespace orbipix;

namespace {

bool Setup() {
    // The EMF drawing needs a GUI application (for text); nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int count = 1;
    static char name[] = "fuzz_metafile";
    static char* args[] = {name, nullptr};
    // Destroyed at exit, which releases the font caches it filled.
    static QGuiApplication app(count, args);
    // A picture the file's header makes huge is refused rather than drawn, and so is a drawing
    // whose records fill it over and over.
    limits::MaxAllocation = int64_t{64} << 20;
    MetafileFillPixels = int64_t{4} << 20;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    for (const auto& [width, height, alpha] : {std::tuple{40, -1, false}, {-1, -1, true}}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        const bool ok =
            ImportMetafileData(bytes, width, height, alpha, 0xFFFFFF, bitmap, params, error);
        if (!ok && error.isEmpty())
            std::abort(); // a refusal always says why
        if (ok && (bitmap.Width() != params.Width || bitmap.Height() != params.Height))
            std::abort();
    }
    return 0;
}
