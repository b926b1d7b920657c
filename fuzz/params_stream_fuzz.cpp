// Drives the reader of the parameters' byte form with hostile streams. Reading must succeed or
// raise EReadError, and a failed read must leave the parameters exactly as they were. Built as
// a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/classes.h"
#include "common/exceptions.h"
#include "imaging/io/core/imagoio_params.h"

namespace {

using namespace orbipix;

std::vector<uint8_t> ByteForm(TIOParamsVals& params) {
    TMemoryStream out;
    params.WriteToStream(out);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TIOParamsVals params;
    params.FileName = QStringLiteral("before");
    params.JPEG_Quality = 17;
    const std::vector<uint8_t> before = ByteForm(params);
    try {
        params.ReadFromStream(stream);
    } catch (const EReadError&) {
        if (ByteForm(params) != before)
            std::abort(); // a failed read changed the parameters
        return 0;
    }
    // Whatever was read can be written and read back.
    TMemoryStream again(ByteForm(params));
    TIOParamsVals copy;
    copy.ReadFromStream(again);
    return 0;
}
