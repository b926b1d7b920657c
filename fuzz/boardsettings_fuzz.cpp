// Drives the reader of the drawing board's tool settings file with hostile streams. Reading
// must succeed or raise EReadError, and what it reads must write back and read again to the same
// values. Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/classes.h"
#include "common/exceptions.h"
#include "drawing/settings/textboardsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TTextBoardSettings settings;
    try {
        settings = ReadTextBoardSettings(stream);
    } catch (const EReadError&) {
        return 0;
    }
    settings.CheckRanges();
    TMemoryStream first;
    WriteTextBoardSettings(first, settings);
    first.SetPosition(0);
    TMemoryStream second;
    WriteTextBoardSettings(second, ReadTextBoardSettings(first));
    if (first.Bytes() != second.Bytes())
        std::abort();
    return 0;
}
