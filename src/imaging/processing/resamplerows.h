// The per-row loops of the filter-table resampler: one source row through the horizontal weights,
// one destination row through the vertical weights. Integer sums of weight x sample, divided by
// each position's weight sum with truncation and clamped to a byte, exactly as a plain loop would;
// the work is shaped for SSE2, and for AVX2 where the processor has it (chosen when the program
// runs). A plan is built once per pass and only read by the rows, so any number of band workers
// can share it; each worker brings its own scratch, allocated before the bands start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/processing/resamplefilters.h"

namespace orbipix {

// Quotient of an integer sum by a positive divisor, truncated toward zero and clamped to 0..255,
// computed as a float product: exact for divisors up to kFastDivisorLimit and any sum that the
// filter table can produce (|sum| < 2^19).
constexpr int32_t kFastDivisorLimit = 1024;
float FastReciprocal(int32_t divisor); // 0 when the divisor is outside 1..kFastDivisorLimit
uint8_t FastDivideToByte(int32_t sum, float reciprocal);
// The same by plain integer division, for any divisor but 0.
uint8_t DivideToByte(int32_t sum, int32_t divisor);

// Whether the row loops take their AVX2 form (the processor has it and no test limited them).
bool ResampleRowsUseAvx2();

// Keeps the row loops to their SSE2 form even where the processor has AVX2, so that tests can
// compare the two. Not for use while rows are being filtered.
void LimitResampleRowsToSse2(bool limit);

// The padded row length that the row loops read and write for rows of `bytes` bytes: a multiple
// of 32 with at least 32 bytes to spare.
inline int32_t PaddedRowBytes(int32_t bytes) {
    return (bytes + 31) / 32 * 32 + 32;
}

// Per-worker scratch of the horizontal loop: the source row widened for the SIMD loop.
struct THorizontalScratch {
    std::vector<int16_t> Expanded;
};

// Per-worker scratch of the vertical loop: the rows of one destination row's taps.
struct TVerticalScratch {
    std::vector<const uint8_t*> Rows;
};

// One axis of the table path prepared for the row loops.
class TTablePlan {
public:
    enum TKind { Horizontal1, Horizontal3, Vertical };
    // With pack false the weights are laid out but not yet written: Pack then writes them,
    // ranges of positions on any threads, before the plan is used.
    TTablePlan(TResampleContributions contributions, TKind kind, bool pack = true);
    void Pack(int32_t firstPosition, int32_t lastPosition);

    const TResampleContributions& Contributions() const { return c_; }

    // Sizes a worker's scratch for a plan of the kind over rows of srcWidth samples (horizontal)
    // or for positions of up to `taps` taps (vertical), before the plan itself exists.
    static void Prepare(THorizontalScratch& scratch, TKind kind, int32_t srcWidth);
    static void Prepare(TVerticalScratch& scratch, int32_t taps);

    // Horizontal: one source row of srcWidth samples into Count samples of 1 or 3 bytes. out
    // must have PaddedRowBytes(Count * channels) bytes.
    void FilterRow(const uint8_t* src, int32_t srcWidth, uint8_t* out,
                   THorizontalScratch& scratch) const;

    // Two source rows at once, through the same weights: the same bytes as two FilterRow calls,
    // in fewer steps where the processor has AVX2.
    void FilterRows(const uint8_t* src0, const uint8_t* src1, int32_t srcWidth, uint8_t* out0,
                    uint8_t* out1, THorizontalScratch& scratch) const;

    // Vertical: destination row i from the rows of an intermediate (source row k at
    // base + k * stride, each PaddedRowBytes(bytes) long); writes PaddedRowBytes(bytes) bytes
    // into out, the first `bytes` of which are the row.
    void FilterColumnRow(int32_t i, const uint8_t* base, intptr_t stride, int32_t bytes,
                         uint8_t* out, TVerticalScratch& scratch) const;

private:
    void FilterRowPlain(int32_t i, const uint8_t* src, uint8_t* out) const;
    void FilterPairsSse2(const uint8_t* src, const int16_t* pairs, int32_t oddBase,
                         uint8_t* out) const;
    void FilterPairsAvx2(const uint8_t* src, const int16_t* pairs, int32_t oddBase,
                         uint8_t* out) const;
    void FilterColumnRowAvx2(int32_t i, const uint8_t* const* rows, int32_t padded,
                             uint8_t* out) const;
    void FilterPairsAvx2Rows(const uint8_t* src0, const uint8_t* src1, const int16_t* pairs0,
                             const int16_t* pairs1, int32_t oddBase, uint8_t* out0,
                             uint8_t* out1) const;

    TResampleContributions c_;
    TKind kind_;
    std::vector<int32_t> start_;        // first pixel of the span the SIMD loop reads, or -1
    std::vector<int32_t> packFirst_;    // offset of a position's packed weights
    std::unique_ptr<int16_t[]> packed_; // weights laid out for the SIMD loop of the kind
    std::vector<float> reciprocal_;     // FastReciprocal of each divisor
    // Three channels: where a position's pairs start in the widened row, and its weights four to
    // a group (w0, w1, w2, w3) for the AVX2 loop, which spreads them over the lanes itself.
    std::vector<int32_t> slot_;
    std::vector<int32_t> groupFirst_;
    std::unique_ptr<int16_t[]> groups_;
};

} // namespace orbipix
