// Drives the packed-DIB reader with hostile headers and pixel data: it must stay inside the
// block it is given (and inside a separately given pixel block), whatever sizes, colour counts,
// masks and codes the header claims. Built as a libFuzzer target, or with a replay main as a
// test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/codecs/video/iedibread.h"
#include "imaging/container/iedibbitmap.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    limits::MaxAllocation.store(int64_t{64} << 20);
    TIEBitmap bitmap;
    // The block as one piece, in a buffer of exactly its size.
    const std::vector<uint8_t> block(data, data + size);
    const int32_t bits = DIBToIEBitmap(block.data(), int64_t(block.size()), bitmap);
    if (bits != 0 && (bitmap.Width() <= 0 || bitmap.Height() <= 0))
        std::abort();
    // The header alone, with the rest as a pixel block of its own.
    if (size > 40) {
        const std::vector<uint8_t> header(data, data + 40);
        const std::vector<uint8_t> pixels(data + 40, data + size);
        DIBToIEBitmap(header.data(), 40, bitmap, pixels.data(), int64_t(pixels.size()));
    }
    // The drawing reads the same places with its own colour handling.
    TIEDibbitmap drawn;
    if (DrawDIBToDibbitmap(block.data(), int64_t(block.size()), drawn) != bits)
        std::abort();
    return 0;
}
