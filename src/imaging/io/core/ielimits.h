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
