// Drives the readers of the registry with hostile input: the format is the one the content
// probes of the registry's rows recognise, in registration order (WBMP, which has no signature,
// when none does). Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/imagoio_params.h"
#include "imaging/io/imagoio_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    // A hostile size fails as a refused allocation rather than exhausting memory.
    limits::MaxAllocation = int64_t{64} << 20;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    std::optional<TIOFormatEntry> chosen;
    for (const TIOFormatEntry& e : FileFormatEntries()) {
        if (e.CanRead() && e.TryProc && e.TryProc(stream)) {
            chosen = e;
            break;
        }
    }
    if (!chosen)
        chosen = FindFileFormatEntry(ioWBMP);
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
