/*
 * Turns an image's pixels into a palette and a lookup from colour to palette index, by two routes.
 * One collects distinct colours exactly in a hash table and refuses new ones past its capacity.
 * The other counts pixels in a coarse histogram, then keeps splitting the box of greatest variance
 * in two until the requested number is reached or nothing more can be split. The constructor does
 * all of that work: histogram, boxes, palette and cell map, then an optional second pass over the
 * rows that relies on the finished cell map.
 */
#include "imaging/container/iequantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orbipix {

namespace {

uint32_t Key(const uint8_t* bgr) {
    return bgr[0] | (bgr[1] << 8) | (bgr[2] << 16);
}

// A split that fails scores this, so any real split beats it.
constexpr double kFailedSplitScore = 17523.6;

} // namespace

// The power-of-two size lets Slot wrap with a mask, and having over twice the capacity keeps some
// slots empty, which its probing needs in order to stop. A capacity of 256 asks for 514 slots and
// gets 1024.
TIEExactColours::TIEExactColours(int32_t capacity)
    : capacity_(std::max(capacity, 0)), table_(std::bit_ceil(uint32_t(capacity_) * 2 + 2), 0) {
    colours_.reserve(capacity_);
}

// Linear probing: returns the slot that holds the key, or else the empty slot where it belongs.
// Nothing is ever removed, so reaching an empty slot proves the key absent.
int32_t TIEExactColours::Slot(uint32_t key) const {
    const uint32_t mask = uint32_t(table_.size()) - 1;
    uint32_t i = (key * 2654435761u) & mask;
    while (table_[i] != 0 && colours_[table_[i] - 1] != key)
        i = (i + 1) & mask;
    return int32_t(i);
}

bool TIEExactColours::Add(const uint8_t* bgr) {
    const uint32_t key = Key(bgr);
    const int32_t slot = Slot(key);
    // Tested before the capacity, so a colour already stored still succeeds when the table is
    // full.
    if (table_[slot] != 0)
        return true;
    if (Count() >= capacity_)
        return false;
    colours_.push_back(key);
    // Count() already includes the new colour, so this stores its position plus one and leaves 0
    // to mean empty.
    table_[slot] = Count();
    return true;
}

int32_t TIEExactColours::IndexOf(const uint8_t* bgr) const {
    const int32_t slot = Slot(Key(bgr));
    return table_[slot] - 1;
}

// With refinement each row is requested a second time and must then deliver the same pixels. An
// image without pixels ends with one box of zero mean, hence one black entry.
TIEBoxQuantizer::TIEBoxQuantizer(uint32_t width, uint32_t height, int32_t colours,
                                 const RowSource& rows, bool refine, uint8_t* palette)
    : histogram_(32768, 0), boxes_(256), cellToIndex_(32768, 0), width_(width), height_(height),
      pixelCount_(int64_t(width) * height), colours_(std::clamp(colours, 1, 256)) {
    Box& first = boxes_[0];
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* p = rows(y);
        for (uint32_t x = 0; x < width_; ++x, p += 3) {
            const int r = p[2] >> 3, g = p[1] >> 3, b = p[0] >> 3;
            ++histogram_[Cell(r, g, b)];
            ++first.hist[0][r];
            ++first.hist[1][g];
            ++first.hist[2][b];
        }
    }
    first.count = pixelCount_;
    Statistics(first);

    int32_t n = 1;
    while (n < colours_) {
        int32_t c = -1;
        for (int32_t i = 0; i < n; ++i)
            if (boxes_[i].variance > 0 && (c < 0 || boxes_[i].variance > boxes_[c].variance))
                c = i;
        if (c < 0)
            break;
        // A box that cannot be split gets variance 0, which removes it from the choice above and
        // guarantees that the loop ends.
        if (Split(c, n))
            ++n;
        else
            boxes_[c].variance = 0;
    }
    boxCount_ = n;

    for (int32_t k = 0; k < boxCount_; ++k) {
        const Box& box = boxes_[k];
        uint8_t* entry = palette + 3 * k;
        // A mean of 15.6 rounds to cell 16 and gives 128; pure white, cell 31, gives 248 unless
        // refinement replaces it by the true mean.
        entry[2] = uint8_t(int(std::nearbyint(box.mean[0])) << 3);
        entry[1] = uint8_t(int(std::nearbyint(box.mean[1])) << 3);
        entry[0] = uint8_t(int(std::nearbyint(box.mean[2])) << 3);
        // Splitting leaves bounds tight around occupied bins, so cells outside every box hold no
        // pixel of the image and keep index 0.
        for (int r = box.lo[0]; r < box.hi[0]; ++r)
            for (int g = box.lo[1]; g < box.hi[1]; ++g)
                for (int b = box.lo[2]; b < box.hi[2]; ++b)
                    cellToIndex_[Cell(r, g, b)] = uint8_t(k);
    }

    if (!refine)
        return;
    std::vector<std::array<int64_t, 4>> sums(256, {0, 0, 0, 0}); // red, green, blue, count
    int32_t largest = -1;
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* p = rows(y);
        for (uint32_t x = 0; x < width_; ++x, p += 3) {
            const int32_t k = Index(p);
            auto& s = sums[k];
            s[0] += p[2];
            s[1] += p[1];
            s[2] += p[0];
            ++s[3];
            largest = std::max(largest, k);
        }
    }
    for (int32_t k = 0; k <= largest; ++k) {
        const auto& s = sums[k];
        if (s[3] == 0)
            continue;
        uint8_t* entry = palette + 3 * k;
        entry[2] = uint8_t(std::nearbyint(double(s[0]) / double(s[3])));
        entry[1] = uint8_t(std::nearbyint(double(s[1]) / double(s[3])));
        entry[0] = uint8_t(std::nearbyint(double(s[2]) / double(s[3])));
    }
}

// Sums the squared deviation over the three channels and divides by the whole image's pixels, so
// large boxes weigh more. In a four-pixel image, a box with one pixel in bin 10 and one in bin 20
// of a channel adds (500 - 15 * 15 * 2) / 4 = 12.5.
void TIEBoxQuantizer::Statistics(Box& box) const {
    box.variance = 0;
    if (box.count == 0)
        return;
    for (int ch = 0; ch < 3; ++ch) {
        double s1 = 0, s2 = 0;
        for (int j = box.lo[ch]; j < box.hi[ch]; ++j) {
            s1 += double(j) * double(box.hist[ch][j]);
            s2 += double(j) * j * double(box.hist[ch][j]);
        }
        const double mean = s1 / double(box.count);
        box.mean[ch] = mean;
        box.variance += s2 - mean * mean * double(box.count);
    }
    box.variance /= double(pixelCount_);
}

bool TIEBoxQuantizer::SplitAlong(const Box& p, int channel, Box& lower, Box& upper) const {
    const int32_t lo = p.lo[channel], hi = p.hi[channel];
    if (lo + 1 == hi)
        return false;
    const int64_t* h = p.hist[channel];
    const double mean = p.mean[channel];
    // Only cuts between the midpoints on either side of the mean are tried: bounds 0 and 32 with
    // mean 10 give bins 5 to 21.
    const int32_t start = int32_t(std::nearbyint((lo + mean) * 0.5));
    const int32_t end = int32_t(std::nearbyint((mean + hi) * 0.5));
    int64_t s = 0;
    for (int32_t j = lo; j < start; ++j)
        s += h[j];
    int32_t cut = start;
    // If no cut gets scored, this leaves the upper part with no pixels and the split is refused
    // below.
    int64_t cutCount = p.count;
    double best = -1, t = 0;
    // The histogram sums to the box's count, so the walk ends inside the box's bins.
    for (int32_t e = start; e <= end && e < hi; ++e) {
        s += h[e];
        // Stopping here also keeps the divisor p.count - s above zero.
        if (s == p.count)
            break;
        t += double(h[e]) * e / double(p.count);
        const double d = mean - t;
        const double score = double(s) / double(p.count - s) * d * d;
        if (score > best) {
            cut = e;
            cutCount = s;
            best = score;
        }
    }
    lower = p;
    upper = p;
    lower.count = cutCount;
    lower.hi[channel] = cut + 1;
    upper.count = p.count - cutCount;
    upper.lo[channel] = cut + 1;
    if (lower.count == 0 || upper.count == 0)
        return false;

    // The lower histogram is rebuilt from the cells, while the upper one starts as the parent's
    // copy and loses the same amounts, so only the lower part's cells are visited.
    for (auto& row : lower.hist)
        std::fill(std::begin(row), std::end(row), 0);
    for (int r = lower.lo[0]; r < lower.hi[0]; ++r)
        for (int g = lower.lo[1]; g < lower.hi[1]; ++g)
            for (int b = lower.lo[2]; b < lower.hi[2]; ++b) {
                const int64_t v = histogram_[Cell(r, g, b)];
                if (v == 0)
                    continue;
                lower.hist[0][r] += v;
                lower.hist[1][g] += v;
                lower.hist[2][b] += v;
                upper.hist[0][r] -= v;
                upper.hist[1][g] -= v;
                upper.hist[2][b] -= v;
            }
    for (Box* box : {&lower, &upper}) {
        for (int ch = 0; ch < 3; ++ch) {
            int32_t first = 32, last = 0;
            for (int32_t j = 0; j < 32; ++j)
                if (box->hist[ch][j] != 0) {
                    first = std::min(first, j);
                    last = j + 1;
                }
            box->lo[ch] = first;
            box->hi[ch] = first == 32 ? 1 : last;
        }
        Statistics(*box);
    }
    return true;
}

bool TIEBoxQuantizer::Split(int32_t c, int32_t n) {
    const Box& p = boxes_[c];
    if (p.variance == 0 || p.count == 0)
        return false;
    Box lower[3], upper[3];
    // The score is the variance left after the split, so the lowest wins. Bins span 0 to 31, which
    // limits it to 3 * 15.5 * 15.5 = 720.75, well under the failure score.
    double score[3];
    for (int ch = 0; ch < 3; ++ch)
        score[ch] = SplitAlong(p, ch, lower[ch], upper[ch])
                        ? lower[ch].variance + upper[ch].variance
                        : kFailedSplitScore;
    int chosen = -1;
    if (score[0] < kFailedSplitScore && score[0] <= score[1] && score[0] <= score[2])
        chosen = 0;
    else if (score[1] < kFailedSplitScore && score[1] <= score[0] && score[1] <= score[2])
        chosen = 1;
    else if (score[2] < kFailedSplitScore)
        chosen = 2;
    if (chosen < 0)
        return false;
    // The lower part overwrites its parent, so p must not be read after this. The upper part takes
    // slot n, which the caller counts only on success.
    boxes_[c] = lower[chosen];
    boxes_[n] = upper[chosen];
    return true;
}

} // namespace orbipix
