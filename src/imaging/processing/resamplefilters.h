// The kernels of the twelve table filters and the integer weight lists built from them: what the
// table path of the resampling engine multiplies with. Safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace orbipix {

// One row of the filter table: the kernel f(x) and the half-width outside which it is 0.
struct TResampleKernel {
    double (*Func)(double x);
    double Support;
};

// The table row of a filter value: rows 1 to 12 are the filters rfTriangle .. rfLanczos5; any
// other value gets the rfLinear row.
const TResampleKernel& ResampleKernel(int filter);

// The contributions of the source to every destination position of one axis: integer weights
// (x 256) on mirrored source indexes, only the non-zero ones, and the divisor of each position
// (its weight sum, or 256 where the weights cancel out). Each position has Room entries, of which
// the first Taps(i) are used.
struct TResampleContributions {
    int32_t Count = 0;   // destination positions
    int32_t Sources = 0; // source samples
    int32_t Room = 0;    // entries per position
    int32_t MaxTaps = 0; // the longest list
    std::vector<int32_t> TapCount;
    std::vector<int32_t> Index;
    std::vector<int32_t> Weight;
    std::vector<int32_t> Divisor;

    int32_t First(int32_t i) const { return i * Room; }
    int32_t Taps(int32_t i) const { return TapCount[i]; }
    // When the source indexes of position i strictly increase (away from the edges, where
    // mirroring folds taps back), the number of pixels from its first to its last tap, the taps
    // whose weights rounded to 0 included; else 0.
    int32_t IncreasingSpan(int32_t i) const;
};

// Weighs the positions of one axis mapping srcLen source samples to dstLen destination samples
// with the corner-aligned scale ((dst - 1) / (src - 1), or dst / src when either is 1). Each
// position is weighed by itself, so ranges of positions can be weighed on different threads.
class TResampleWeigher {
public:
    TResampleWeigher(int32_t srcLen, int32_t dstLen, int filter);
    // Positions first .. last.
    void Weigh(int32_t first, int32_t last);
    // The lists, once every position has been weighed.
    TResampleContributions Take();
    // The most taps a position can have.
    int32_t Room() const { return c_.Room; }

private:
    TResampleContributions c_;
    const TResampleKernel* kernel_;
    double scale_ = 1.0;
    double width_ = 0.0;
};

// Weighs all positions of one axis at once.
TResampleContributions BuildContributions(int32_t srcLen, int32_t dstLen, int filter);

} // namespace orbipix
