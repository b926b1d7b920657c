// Limits against hostile image files, and the overflow-checked size arithmetic that readers
// use before they allocate. Every reader checks the sizes a file declares here first.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace orbipix::limits {

// BMP and PNM: sides and pixel counts that a file may declare.
inline constexpr int64_t kMaxSide = 500000;
inline constexpr int64_t kMaxBmpPixels = 1200000000;
inline constexpr int64_t kMaxPxmPixels = 500000000;
// Icons and cursors.
inline constexpr int64_t kMaxIconSide = 5000;

// Video frames: the largest picture of the common codings' highest levels (8192 x 4352, 139,264
// blocks of 16 x 16), checked before a decoder allocates for it; and the longest a video call
// (opening, reaching a frame) may take.
inline constexpr int64_t kMaxVideoPixels = int64_t{8192} * 4352;
inline constexpr int64_t kMaxVideoMilliseconds = 8000;

// The largest body an "http://" image may have.
inline constexpr int64_t kMaxDownloadBytes = int64_t{256} << 20;

// The largest block of pixel memory one image may take. Lowered by the fuzzers so that a
// hostile size fails as a refused allocation instead of exhausting memory.
inline std::atomic<int64_t> MaxAllocation{int64_t{1} << 34};

// a * b, false when it overflows or either is negative.
inline bool Mul(int64_t a, int64_t b, int64_t& out) {
    if (a < 0 || b < 0)
        return false;
    return !__builtin_mul_overflow(a, b, &out);
}

// Plausibility of what a file declares against the data it holds. A small file must not make a
// reader allocate gigabytes or work for minutes: before it allocates, every reader checks the
// picture (or unpacked data) a file declares against the most that the coded data present can
// carry at its coding's maximum. What is below kModestBytes costs little and is believed.

// The most output a coding can give: `units` (pixels or unpacked bytes, as the reader counts)
// for every `bytes` bytes of coded data.
struct TCodingMax {
    int64_t units;
    int64_t bytes;
};

// Unpacked data that is modest enough to be believed whatever the file holds (a partial picture
// of a cut file stays cheap).
inline constexpr int64_t kModestBytes = int64_t{32} << 20;
inline constexpr int64_t kModestPixels = kModestBytes / 4;

// Uncompressed data: a byte is a byte. A cut file keeps its partial picture while the missing
// part is no larger than what is there.
inline constexpr TCodingMax kUncompressed{1, 1};
inline constexpr int64_t kPartialSlack = 2;
// Deflate: a 258-byte match costs at least 2 bits (bytes of inflated data).
inline constexpr TCodingMax kDeflate{1032, 1};
// GIF LZW: a 12-bit code names a string of at most 4096 pixels.
inline constexpr TCodingMax kGifLzw{4096 * 2, 3};
// PCX run-length: a count byte of at most 63 and the value (bytes of scan lines).
inline constexpr TCodingMax kPcxRle{63, 2};
// TGA run-length: a packet header and one value give at most 128 values of unitBytes.
inline constexpr TCodingMax TgaRle(int64_t unitBytes) {
    return TCodingMax{128, 1 + unitBytes};
}
// JPEG with Huffman coding: each 8 x 8 block of a scan costs at least one bit, so a byte covers
// at most 512 pixels; four times that, for safety (pixels of the frame).
inline constexpr TCodingMax kJpegHuffman{4 * 512, 1};
// VP8 (lossy WebP): a 16 x 16 macroblock costs at least about 2.7 bits of its prediction modes,
// so a byte covers at most about 760 pixels; four times that, for safety.
inline constexpr TCodingMax kVp8{4 * 760, 1};

// True when `units` of output can come from `dataBytes` of coded data of coding `c`, or are no
// more than `modest` (kModestBytes unless a reader counts otherwise).
inline bool Carried(int64_t units, int64_t dataBytes, TCodingMax c, int64_t modest = kModestBytes) {
    if (units <= modest)
        return true;
    int64_t reach = 0, need = 0;
    if (!Mul(dataBytes < 0 ? 0 : dataBytes, c.units, reach))
        return true;
    return Mul(units, c.bytes, need) && need <= reach;
}

// Uncompressed data of `bytes` of which `present` are in the file: believed while the part that
// is there is at least 1 / kPartialSlack of it (or the whole is modest).
inline bool Present(int64_t bytes, int64_t present, int64_t modest = kModestBytes) {
    int64_t slack = 0;
    return Carried(bytes, Mul(present < 0 ? 0 : present, kPartialSlack, slack) ? slack : present,
                   kUncompressed, modest);
}

// Bytes of a row of width pixels of bits each, padded to `alignBits` (32 for BMP rows).
// Negative when it does not fit.
inline int64_t RowBytes(int64_t width, int64_t bits, int64_t alignBits = 32) {
    int64_t total = 0;
    if (!Mul(width, bits, total) || total > std::numeric_limits<int64_t>::max() - alignBits)
        return -1;
    return (total + alignBits - 1) / alignBits * (alignBits / 8);
}

// True when an image of width x height with rows of rowBytes fits the allocation limit.
inline bool FitsAllocation(int64_t rowBytes, int64_t height) {
    int64_t total = 0;
    return rowBytes >= 0 && Mul(rowBytes, height, total) && total <= MaxAllocation.load();
}

} // namespace orbipix::limits
