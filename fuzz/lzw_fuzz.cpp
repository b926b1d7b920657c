// Drives the GIF and TIFF LZW decoders with hostile code streams. The first byte chooses the
// decoder and the next ones the geometry, so that one seed set reaches both. A decoder must stay
// inside its buffers, and the TIFF decoder must stop handing out rows once its codes are spent.
// Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/codecs/lzw/tiflzw.h"

namespace {

using namespace orbipix;

void FuzzGif(const uint8_t* data, size_t size) {
    if (size < 3)
        return;
    const int32_t width = 1 + data[0] % 64;
    const int32_t height = 1 + data[1] % 64;
    const bool interlaced = (data[2] & 1) != 0;
    TMemoryStream stream(std::vector<uint8_t>(data + 3, data + size));
    // Exactly the pixels asked for, so that AddressSanitizer sees any write past them.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    GifLzwDecode(stream, height, width, pixels.data(), interlaced);
    if (stream.Position() < 0 || stream.Position() > stream.Size())
        std::abort();
}

void FuzzTiff(const uint8_t* data, size_t size) {
    if (size < 2)
        return;
    const int32_t rowLength = 1 + (data[0] | (data[1] & 0x0F) << 8); // 1 .. 4096
    // The strip in a buffer of its own size, so that a read past it is seen.
    const std::vector<uint8_t> strip(data + 2, data + size);
    const int64_t length = int64_t(strip.size());
    // Every code yields at most 4096 bytes and takes at least 9 bits.
    const int64_t maxRows = (length * 8 / 9 + 1) * 4096 / rowLength + 1;
    void* state = nullptr;
    int64_t rows = 0;
    while (uint8_t* row = TiffLzwDecode(strip.data(), length, rowLength, state)) {
        volatile uint8_t sink = row[0] ^ row[rowLength - 1]; // the whole row is readable
        (void)sink;
        if (++rows > maxRows)
            std::abort(); // more rows than the codes can hold: the decoder does not stop
    }
    TiffLzwDecode(nullptr, 0, rowLength, state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0)
        FuzzGif(data + 1, size - 1);
    else
        FuzzTiff(data + 1, size - 1);
    return 0;
}
