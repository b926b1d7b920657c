// Drives the vector layer's IEV block reader with hostile blocks. A read either succeeds or
// reports false, and a failed read must leave the objects exactly as they were; what a
// successful read took in must be written and read back. Built as a libFuzzer target, or with a
// replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/classes.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/vector/ievectstore.h"

namespace {

using namespace orbipix;

std::vector<uint8_t> Saved(TIEVObjectStore& store) {
    TMemoryStream out;
    store.SaveToStreamIEV(out, false);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A hostile size fails as a refused allocation, not as exhausted memory.
    limits::MaxAllocation.store(int64_t{64} << 20);
    TIEVObjectStore store;
    store.SetObjectKind(kIEVDefaults, ovkBOX);
    store.AddNewObject();
    const std::vector<uint8_t> before = Saved(store);
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    if (!store.LoadFromStreamIEV(stream)) {
        if (Saved(store) != before)
            std::abort(); // a failed read changed the objects
        return 0;
    }
    // Hit testing and bounds over whatever was read must not fail either.
    double distance = 0;
    store.FindNearestObject(10, 10, false, distance, TIEVHitContext{});
    store.GetObjectsExtent(TIEVHitContext{});
    const std::vector<uint8_t> first = Saved(store);
    TIEVObjectStore again;
    TMemoryStream reread(first);
    if (!again.LoadFromStreamIEV(reread))
        std::abort(); // what was read could not be read back
    if (Saved(again) != first)
        std::abort(); // nor does it write the same block again
    return 0;
}
