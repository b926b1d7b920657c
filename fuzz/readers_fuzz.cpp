// Drives the readers of the registry, and the EXIF block reader, with hostile input. The format is
// the one content detection finds; when it finds none that can be read, the first row whose own
// probe recognises the data (PNM has only its magic), and WBMP, which has no signature, when none
// does. Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/imagoio_detect.h"
#include "imaging/io/imagoio_params.h"
#include "imaging/io/imagoio_registry.h"
#include "imaging/io/tiffilt.h"

namespace {

using namespace orbipix;

std::optional<TIOFormatEntry> ChooseReader(TStream& stream) {
    std::optional<TIOFormatEntry> entry = FindFileFormatEntry(DetectStreamFormat(stream));
    if (entry && entry->CanRead())
        return entry;
    for (const TIOFormatEntry& e : FileFormatEntries())
        if (e.CanRead() && e.TryProc && e.TryProc(stream))
            return e;
    return FindFileFormatEntry(ioWBMP);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A hostile size fails as a refused allocation rather than exhausting memory.
    limits::MaxAllocation = int64_t{64} << 20;
    {
        // The EXIF entry point that the other formats hand their blocks to.
        TIOParamsVals exif;
        ReadExifBlock(data, int64_t(size), exif);
    }
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const std::optional<TIOFormatEntry> chosen = ChooseReader(stream);
    if (!chosen || !chosen->CanRead())
        return 0;
    for (bool paramsOnly : {true, false}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        stream.SetPosition(0);
        try {
            chosen->ReadProc(stream, bitmap, params, paramsOnly, progress);
        } catch (const std::exception&) {
            // Readers may raise on bad input; only crashes and hangs are faults here.
        }
    }
    return 0;
}
