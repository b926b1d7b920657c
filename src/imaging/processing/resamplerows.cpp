#include "imaging/processing/resamplerows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define ORBIPIX_RESAMPLE_SSE2 1
#else
#define ORBIPIX_RESAMPLE_SSE2 0
#endif

// Wider loops for processors that have AVX2, chosen when the program runs; the integer sums are
// the same whatever the width.
#if ORBIPIX_RESAMPLE_SSE2 && (defined(__GNUC__) || defined(__clang__)) &&                          \
    (defined(__x86_64__) || defined(__i386__))
#define ORBIPIX_RESAMPLE_AVX2 1
#define ORBIPIX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ORBIPIX_RESAMPLE_AVX2 0
#endif

namespace orbipix {

namespace {

// Added before truncation so that a product that should be a whole number but came out a hair
// below it still truncates to that number; far too small to lift any true quotient over the
// next whole number (the quotients are below 256 and the divisors at most 1024).
constexpr float kQuotientNudge = 1.0f / 16384.0f;

constexpr int kPairLanes = 8; // int16 lanes per packed pair of the three-channel loop
constexpr int kGroupLanes = 8;

bool limitToSse2 = false;

bool HasAvx2() {
#if ORBIPIX_RESAMPLE_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !limitToSse2;
#else
    return false;
#endif
}

// The widened pixel pairs of a row are stored even pixels first, then odd ones, so that the pairs
// a position reads (x, x + 2, x + 4, ...) lie side by side. Each half ends with a spare zero pair
// for the padding pair of a position.
inline int32_t OddPairsBase(int32_t srcWidth) {
    return (srcWidth + 1) / 2 + 1;
}
inline int32_t PairSlot(int32_t x, int32_t oddBase) {
    return (x & 1) != 0 ? oddBase + (x >> 1) : x >> 1;
}

#if ORBIPIX_RESAMPLE_SSE2
// Pixel x becomes (b[x], b[x+1], g[x], g[x+1], r[x], r[x+1], -, -), so that one multiply-add with
// a pair of weights sums two taps of all three channels.
void WidenPairsFrom(const uint8_t* src, int32_t srcWidth, int16_t* q, int32_t x) {
    const int32_t oddBase = OddPairsBase(srcWidth);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 3 <= srcWidth; ++x) {
        const __m128i v =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 3 * x)), zero);
        const __m128i next = _mm_srli_si128(v, 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + kPairLanes * PairSlot(x, oddBase)),
                         _mm_unpacklo_epi16(v, next));
    }
    for (; x < srcWidth; ++x) {
        int16_t* e = q + kPairLanes * PairSlot(x, oddBase);
        const bool last = x + 1 == srcWidth;
        for (int ch = 0; ch < 3; ++ch) {
            e[2 * ch] = src[3 * x + ch];
            e[2 * ch + 1] = last ? 0 : src[3 * x + 3 + ch];
        }
        e[6] = e[7] = 0;
    }
}

void WidenPairs(const uint8_t* src, int32_t srcWidth, int16_t* q) {
    WidenPairsFrom(src, srcWidth, q, 0);
}

// The three channel sums of lanes 0..2 divided, clamped and stored as four bytes (the fourth is
// overwritten by the next pixel or lands in the row's padding).
inline void StorePixel(__m128i sums, float reciprocal, uint8_t* out) {
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sums), _mm_set1_ps(reciprocal)),
                                _mm_set1_ps(kQuotientNudge));
    __m128i bytes = _mm_cvttps_epi32(f);
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    const int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &packed, 4);
}
#endif

} // namespace

bool ResampleRowsUseAvx2() {
    return HasAvx2();
}

void LimitResampleRowsToSse2(bool limit) {
    limitToSse2 = limit;
}

float FastReciprocal(int32_t divisor) {
    if (divisor < 1 || divisor > kFastDivisorLimit)
        return 0.0f;
    return float(1.0 / double(divisor));
}

uint8_t FastDivideToByte(int32_t sum, float reciprocal) {
    const int32_t q = int32_t(float(sum) * reciprocal + kQuotientNudge);
    return uint8_t(std::clamp(q, 0, 255));
}

uint8_t DivideToByte(int32_t sum, int32_t divisor) {
    return uint8_t(std::clamp(sum / divisor, 0, 255));
}

// Every pixel of a position's span gets a weight, 0 for the taps that rounded away, so that the
// SIMD loops read consecutive pixels. Three channels: (w0, w1) repeated over the four channel
// lanes of a widened pixel pair, an even number of pairs so that the wide loop takes two at a
// time, and the same weights four to a group for the AVX2 loop. One channel: groups of eight.
// Vertical: the taps in pairs, an odd last one paired with a zero weight. The layout is decided
// here; Pack fills it, position by position.
TTablePlan::TTablePlan(TResampleContributions contributions, TKind kind, bool pack)
    : c_(std::move(contributions)), kind_(kind) {
    const int32_t n = c_.Count;
    start_.assign(size_t(n), -1);
    packFirst_.assign(size_t(n) + 1, 0);
    reciprocal_.resize(size_t(n));
    if (kind_ == Horizontal3) {
        slot_.assign(size_t(n), 0);
        groupFirst_.assign(size_t(n) + 1, 0);
    }
    const int32_t oddBase = OddPairsBase(c_.Sources);
    int64_t packedAt = 0, groupsAt = 0;
    for (int32_t i = 0; i < n; ++i) {
        reciprocal_[i] = FastReciprocal(c_.Divisor[i]);
        packFirst_[i] = int32_t(packedAt);
        if (kind_ == Horizontal3)
            groupFirst_[i] = int32_t(groupsAt);
        if (kind_ == Vertical) {
            packedAt += (c_.Taps(i) + 1) / 2 * 2;
            continue;
        }
        const int32_t span = c_.IncreasingSpan(i);
        if (!ORBIPIX_RESAMPLE_SSE2 || reciprocal_[i] == 0.0f || span == 0)
            continue;
        start_[i] = c_.Index[c_.First(i)];
        if (kind_ == Horizontal3) {
            const int32_t padded = (span + 3) / 4 * 4;
            slot_[i] = PairSlot(start_[i], oddBase);
            packedAt += padded / 2 * kPairLanes;
            groupsAt += padded;
        } else {
            packedAt += (span + kGroupLanes - 1) / kGroupLanes * kGroupLanes;
        }
    }
    packFirst_[n] = int32_t(packedAt);
    // Not cleared: Pack writes every entry.
    packed_.reset(new int16_t[size_t(packedAt) + 1]);
    if (kind_ == Horizontal3) {
        groupFirst_[n] = int32_t(groupsAt);
        groups_.reset(new int16_t[size_t(groupsAt) + 1]);
    }
    if (pack && n > 0)
        Pack(0, n - 1);
}

void TTablePlan::Pack(int32_t firstPosition, int32_t lastPosition) {
    for (int32_t i = firstPosition; i <= lastPosition; ++i) {
        const int32_t first = c_.First(i), taps = c_.Taps(i);
        int16_t* packed = packed_.get() + packFirst_[i];
        const int32_t size = packFirst_[i + 1] - packFirst_[i];
        std::fill_n(packed, size, int16_t(0));
        if (kind_ == Vertical) {
            for (int32_t k = 0; k < taps; ++k)
                packed[k] = int16_t(c_.Weight[first + k]);
            continue;
        }
        if (start_[i] < 0)
            continue;
        if (kind_ == Horizontal3) {
            int16_t* group = groups_.get() + groupFirst_[i];
            std::fill_n(group, groupFirst_[i + 1] - groupFirst_[i], int16_t(0));
            for (int32_t k = 0; k < taps; ++k) {
                const int32_t at = c_.Index[first + k] - start_[i];
                const auto weight = int16_t(c_.Weight[first + k]);
                group[at] = weight;
                // Pair at / 2, lane at % 2, repeated over the four channel lanes.
                int16_t* pair = packed + (at / 2) * kPairLanes + at % 2;
                for (int lane = 0; lane < kPairLanes; lane += 2)
                    pair[lane] = weight;
            }
        } else {
            for (int32_t k = 0; k < taps; ++k)
                packed[c_.Index[first + k] - start_[i]] = int16_t(c_.Weight[first + k]);
        }
    }
}

void TTablePlan::Prepare(THorizontalScratch& scratch, TKind kind, int32_t srcWidth) {
    // Three channels: one widened pair of pixels (8 lanes) per source pixel. One channel: the row
    // as int16 with a group of zeros after it.
    // Room for two rows, which FilterRows widens side by side.
    const size_t lanes = kind == Horizontal3
                             ? size_t(OddPairsBase(srcWidth) + srcWidth / 2 + 1) * kPairLanes * 2
                             : size_t(srcWidth) + 2 * kGroupLanes;
    scratch.Expanded.assign(lanes, 0);
}

void TTablePlan::Prepare(TVerticalScratch& scratch, int32_t taps) {
    scratch.Rows.assign(size_t(taps) + 1, nullptr);
}

void TTablePlan::FilterRowPlain(int32_t i, const uint8_t* src, uint8_t* out) const {
    const int32_t first = c_.First(i), last = first + c_.Taps(i);
    const int32_t divisor = c_.Divisor[i];
    if (kind_ == Horizontal3) {
        int32_t b = 0, g = 0, r = 0;
        for (int32_t k = first; k < last; ++k) {
            const uint8_t* p = src + 3 * c_.Index[k];
            const int32_t w = c_.Weight[k];
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        out[3 * i] = DivideToByte(b, divisor);
        out[3 * i + 1] = DivideToByte(g, divisor);
        out[3 * i + 2] = DivideToByte(r, divisor);
    } else {
        int32_t s = 0;
        for (int32_t k = first; k < last; ++k)
            s += c_.Weight[k] * src[c_.Index[k]];
        out[i] = DivideToByte(s, divisor);
    }
}

#if ORBIPIX_RESAMPLE_SSE2
void TTablePlan::FilterPairsSse2(const uint8_t* src, const int16_t* pairs, int32_t oddBase,
                                 uint8_t* out) const {
    for (int32_t i = 0; i < c_.Count; ++i) {
        const int32_t j0 = start_[i];
        if (j0 < 0) {
            FilterRowPlain(i, src, out);
            continue;
        }
        const __m128i* w = reinterpret_cast<const __m128i*>(packed_.get() + packFirst_[i]);
        const int32_t n = (packFirst_[i + 1] - packFirst_[i]) / kPairLanes;
        const __m128i* q = reinterpret_cast<const __m128i*>(pairs) + PairSlot(j0, oddBase);
        __m128i acc = _mm_setzero_si128();
        for (int32_t m = 0; m < n; ++m)
            acc =
                _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(q + m), _mm_loadu_si128(w + m)));
        StorePixel(acc, reciprocal_[i], out + 3 * i);
    }
}
#endif

#if ORBIPIX_RESAMPLE_AVX2
namespace {

// WidenPairs four pixels at a time: one load of pixels x .. x + 4 feeds the pairs of x and x + 2
// (stored side by side among the even ones) and of x + 1 and x + 3 (among the odd ones).
ORBIPIX_TARGET_AVX2 void WidenPairsAvx2(const uint8_t* src, int32_t srcWidth, int16_t* q) {
    const int32_t oddBase = OddPairsBase(srcWidth);
    // Byte picks for the int16 lanes (s[o], s[o+3], s[o+1], s[o+4], s[o+2], s[o+5], 0, 0).
    auto picks = [](int o) {
        const char z = char(0x80);
        return _mm_setr_epi8(char(o), z, char(o + 3), z, char(o + 1), z, char(o + 4), z,
                             char(o + 2), z, char(o + 5), z, z, z, z, z);
    };
    const __m256i even = _mm256_setr_m128i(picks(0), picks(6));
    const __m256i odd = _mm256_setr_m128i(picks(3), picks(9));
    int32_t x = 0;
    for (; x + 6 <= srcWidth; x += 4) {
        const __m256i v = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + kPairLanes * PairSlot(x, oddBase)),
                            _mm256_shuffle_epi8(v, even));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + kPairLanes * PairSlot(x + 1, oddBase)),
                            _mm256_shuffle_epi8(v, odd));
    }
    WidenPairsFrom(src, srcWidth, q, x);
}

// The channel sums of one position, its four lanes folded into two.
ORBIPIX_TARGET_AVX2 inline __m128i PairSums(const __m256i* q, const __m256i* w, int32_t n) {
    __m256i acc = _mm256_setzero_si256();
    for (int32_t m = 0; m < n; ++m)
        acc = _mm256_add_epi32(
            acc, _mm256_madd_epi16(_mm256_loadu_si256(q + m), _mm256_loadu_si256(w + m)));
    return _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
}

} // namespace

ORBIPIX_TARGET_AVX2 void TTablePlan::FilterPairsAvx2(const uint8_t* src, const int16_t* pairs,
                                                     int32_t oddBase, uint8_t* out) const {
    const __m128i* slots = reinterpret_cast<const __m128i*>(pairs);
    // A macro rather than a lambda: a lambda would not share this function's AVX2 target.
#define ORBIPIX_PAIR_SUMS(i)                                                                       \
    PairSums(reinterpret_cast<const __m256i*>(slots + PairSlot(start_[i], oddBase)),               \
             reinterpret_cast<const __m256i*>(packed_.get() + packFirst_[i]),                      \
             (packFirst_[i + 1] - packFirst_[i]) / (2 * kPairLanes))
    const __m256 nudge = _mm256_set1_ps(kQuotientNudge);
    for (int32_t i = 0; i < c_.Count;) {
        if (start_[i] < 0) {
            FilterRowPlain(i, src, out);
            ++i;
        } else if (i + 1 == c_.Count || start_[i + 1] < 0) {
            StorePixel(ORBIPIX_PAIR_SUMS(i), reciprocal_[i], out + 3 * i);
            ++i;
        } else {
            // Two positions divided together, one per lane.
            const __m256i both = _mm256_setr_m128i(ORBIPIX_PAIR_SUMS(i), ORBIPIX_PAIR_SUMS(i + 1));
            const __m256 rcp =
                _mm256_setr_m128(_mm_set1_ps(reciprocal_[i]), _mm_set1_ps(reciprocal_[i + 1]));
            __m256i q = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(both), rcp), nudge));
            q = _mm256_packs_epi32(q, q);
            q = _mm256_packus_epi16(q, q);
            const int32_t first = _mm256_extract_epi32(q, 0), second = _mm256_extract_epi32(q, 4);
            std::memcpy(out + 3 * i, &first, 4);
            std::memcpy(out + 3 * i + 3, &second, 4);
            i += 2;
        }
    }
#undef ORBIPIX_PAIR_SUMS
}

ORBIPIX_TARGET_AVX2 void TTablePlan::FilterPairsAvx2Rows(const uint8_t* src0, const uint8_t* src1,
                                                         const int16_t* pairs0,
                                                         const int16_t* pairs1, int32_t oddBase,
                                                         uint8_t* out0, uint8_t* out1) const {
    (void)oddBase;
    const __m256 nudge = _mm256_set1_ps(kQuotientNudge);
    // (w0, w1, w2, w3) becomes (w0, w1) over the low lanes and (w2, w3) over the high ones.
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m128i* rows0 = reinterpret_cast<const __m128i*>(pairs0);
    const __m128i* rows1 = reinterpret_cast<const __m128i*>(pairs1);
    for (int32_t i = 0; i < c_.Count; ++i) {
        if (start_[i] < 0) {
            FilterRowPlain(i, src0, out0);
            FilterRowPlain(i, src1, out1);
            continue;
        }
        const __m256i* a = reinterpret_cast<const __m256i*>(rows0 + slot_[i]);
        const __m256i* b = reinterpret_cast<const __m256i*>(rows1 + slot_[i]);
        const int16_t* w = groups_.get() + groupFirst_[i];
        const int32_t n = (groupFirst_[i + 1] - groupFirst_[i]) / 4;
        // Both rows through the same weights.
        __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
        for (int32_t m = 0; m < n; ++m) {
            const __m256i weights =
                _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadl_epi64(
                                                reinterpret_cast<const __m128i*>(w + 4 * m))),
                                            spread);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_loadu_si256(a + m), weights));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_loadu_si256(b + m), weights));
        }
        const __m256i both = _mm256_setr_m128i(
            _mm_add_epi32(_mm256_castsi256_si128(acc0), _mm256_extracti128_si256(acc0, 1)),
            _mm_add_epi32(_mm256_castsi256_si128(acc1), _mm256_extracti128_si256(acc1, 1)));
        __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(
            _mm256_mul_ps(_mm256_cvtepi32_ps(both), _mm256_set1_ps(reciprocal_[i])), nudge));
        q = _mm256_packs_epi32(q, q);
        q = _mm256_packus_epi16(q, q);
        const int32_t first = _mm256_extract_epi32(q, 0), second = _mm256_extract_epi32(q, 4);
        std::memcpy(out0 + 3 * i, &first, 4);
        std::memcpy(out1 + 3 * i, &second, 4);
    }
}

// FilterColumnRow 32 bytes at a time.
ORBIPIX_TARGET_AVX2 void TTablePlan::FilterColumnRowAvx2(int32_t i, const uint8_t* const* rows,
                                                         int32_t padded, uint8_t* out) const {
    const int32_t taps = c_.Taps(i);
    const int16_t* pairWeights = packed_.get() + packFirst_[i];
    const __m256i zero = _mm256_setzero_si256();
    const __m256 rcp = _mm256_set1_ps(reciprocal_[i]);
    const __m256 nudge = _mm256_set1_ps(kQuotientNudge);
    for (int32_t x = 0; x < padded; x += 32) {
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int32_t k = 0; k < taps; k += 2) {
            int32_t pair;
            std::memcpy(&pair, pairWeights + k, 4);
            const __m256i w = _mm256_set1_epi32(pair);
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i r1 =
                k + 1 < taps ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x))
                             : zero;
            const __m256i lo = _mm256_unpacklo_epi8(r0, r1);
            const __m256i hi = _mm256_unpackhi_epi8(r0, r1);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        auto quotient = [&](__m256i sum) ORBIPIX_TARGET_AVX2 {
            return _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), rcp), nudge));
        };
        // The unpacks and packs work within each 128-bit half, so the bytes come back in order.
        const __m256i lo = _mm256_packs_epi32(quotient(a0), quotient(a1));
        const __m256i hi = _mm256_packs_epi32(quotient(a2), quotient(a3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
}
#endif

void TTablePlan::FilterRow(const uint8_t* src, int32_t srcWidth, uint8_t* out,
                           THorizontalScratch& scratch) const {
    const int32_t n = c_.Count;
#if ORBIPIX_RESAMPLE_SSE2
    int16_t* e = scratch.Expanded.data();
    const __m128i zero = _mm_setzero_si128();
    if (kind_ == Horizontal3) {
#if ORBIPIX_RESAMPLE_AVX2
        if (HasAvx2()) {
            WidenPairsAvx2(src, srcWidth, e);
            FilterPairsAvx2(src, e, OddPairsBase(srcWidth), out);
            return;
        }
#endif
        WidenPairs(src, srcWidth, e);
        FilterPairsSse2(src, e, OddPairsBase(srcWidth), out);
        return;
    }
    for (int32_t x = 0; x < srcWidth; ++x)
        e[x] = src[x];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j0 = start_[i];
        if (j0 < 0) {
            FilterRowPlain(i, src, out);
            continue;
        }
        const __m128i* w = reinterpret_cast<const __m128i*>(packed_.get() + packFirst_[i]);
        const int32_t groups = (packFirst_[i + 1] - packFirst_[i]) / kGroupLanes;
        __m128i acc = zero;
        for (int32_t m = 0; m < groups; ++m) {
            const __m128i p =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j0 + kGroupLanes * m));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(p, _mm_loadu_si128(w + m)));
        }
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        out[i] = FastDivideToByte(_mm_cvtsi128_si32(acc), reciprocal_[i]);
    }
#else
    (void)srcWidth;
    (void)scratch;
    for (int32_t i = 0; i < n; ++i)
        FilterRowPlain(i, src, out);
#endif
}

void TTablePlan::FilterRows(const uint8_t* src0, const uint8_t* src1, int32_t srcWidth,
                            uint8_t* out0, uint8_t* out1, THorizontalScratch& scratch) const {
#if ORBIPIX_RESAMPLE_AVX2
    if (kind_ == Horizontal3 && HasAvx2()) {
        int16_t* e0 = scratch.Expanded.data();
        int16_t* e1 = e0 + scratch.Expanded.size() / 2;
        WidenPairsAvx2(src0, srcWidth, e0);
        WidenPairsAvx2(src1, srcWidth, e1);
        FilterPairsAvx2Rows(src0, src1, e0, e1, OddPairsBase(srcWidth), out0, out1);
        return;
    }
#endif
    FilterRow(src0, srcWidth, out0, scratch);
    FilterRow(src1, srcWidth, out1, scratch);
}

void TTablePlan::FilterColumnRow(int32_t i, const uint8_t* base, intptr_t stride, int32_t bytes,
                                 uint8_t* out, TVerticalScratch& scratch) const {
    const int32_t first = c_.First(i), taps = c_.Taps(i);
    const uint8_t** rows = scratch.Rows.data();
    for (int32_t k = 0; k < taps; ++k)
        rows[k] = base + stride * c_.Index[first + k];
    const int32_t padded = PaddedRowBytes(bytes);
    const float reciprocal = reciprocal_[i];
#if ORBIPIX_RESAMPLE_AVX2
    if (reciprocal != 0.0f && HasAvx2()) {
        FilterColumnRowAvx2(i, rows, padded, out);
        return;
    }
#endif
#if ORBIPIX_RESAMPLE_SSE2
    if (reciprocal != 0.0f) {
        const int16_t* pairWeights = packed_.get() + packFirst_[i];
        const __m128i zero = _mm_setzero_si128();
        const __m128 rcp = _mm_set1_ps(reciprocal);
        const __m128 nudge = _mm_set1_ps(kQuotientNudge);
        auto quotient = [&](__m128i sum) {
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), rcp), nudge));
        };
        for (int32_t x = 0; x < padded; x += 16) {
            __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
            for (int32_t k = 0; k < taps; k += 2) {
                int32_t pair;
                std::memcpy(&pair, pairWeights + k, 4);
                const __m128i w = _mm_set1_epi32(pair);
                const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
                const __m128i r1 =
                    k + 1 < taps
                        ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x))
                        : zero;
                // Bytes of the two rows interleaved: each int16 pair is (row k, row k + 1).
                const __m128i lo = _mm_unpacklo_epi8(r0, r1);
                const __m128i hi = _mm_unpackhi_epi8(r0, r1);
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
                a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
                a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
            }
            const __m128i lo = _mm_packs_epi32(quotient(a0), quotient(a1));
            const __m128i hi = _mm_packs_epi32(quotient(a2), quotient(a3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
        }
        return;
    }
#endif
    const int32_t divisor = c_.Divisor[i];
    for (int32_t x = 0; x < padded; ++x) {
        int32_t s = 0;
        for (int32_t k = 0; k < taps; ++k)
            s += c_.Weight[first + k] * rows[k][x];
        out[x] = reciprocal != 0.0f ? FastDivideToByte(s, reciprocal) : DivideToByte(s, divisor);
    }
}

} // namespace orbipix
