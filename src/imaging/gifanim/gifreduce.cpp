/*
 * Turns a QImage into a palette of at most 256 colours and one index byte per pixel, optionally
 * spreading each pixel's colour error over its neighbours. ReduceToPalette picks a palette and a
 * lookup that numbers colours in the same order, then sends the pixels through MatchColor, which
 * returns the index and reports the palette colour so that the error can be computed. An optimized
 * palette comes from QuantizedPalette, which starts from an octree or from repeated box splitting
 * and then refines the result against the picture's distinct colours. The lookups with fixed
 * formulas hold no palette, so their arithmetic and the palette builders must change together.
 */
#include "imaging/gifanim/gifreduce.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace orbipix {

// ---- Lookups ------------------------------------------------------------------------------

int32_t TNetscapeColorLookup::MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR,
                                         int32_t& outG, int32_t& outB) {
    // Each component becomes a level from 0 to 5, and the added 3 moves the step to just below a
    // multiple of 51: 47 gives level 0, 48 gives 1 and 255 gives 5.
    const int32_t lr = (r + 3) / 51, lg = (g + 3) / 51, lb = (b + 3) / 51;
    outR = lr * 51, outG = lg * 51, outB = lb * 51;
    // Red weighs most, matching the loop order of WebSafePalette; white is 5 * 36 + 5 * 6 + 5 =
    // 215, the last entry.
    return lr * 36 + lg * 6 + lb;
}

int32_t TGrayScaleLookup::MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                                     int32_t& outB) {
    // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255, and white
    // stays exactly 255. The grey value is also the index, because entry i of Gray256Palette is
    // grey i.
    const int32_t grey = (r * 77 + g * 150 + b * 29) >> 8;
    outR = outG = outB = grey;
    return grey;
}

int32_t TMonochromeLookup::MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                                      int32_t& outB) {
    // The same weights as for grey, left unshifted: 32512 is 127 * 256, so a grey of 127 becomes
    // black and one of 128 white.
    if (r * 77 + g * 150 + b * 29 > 32512) {
        outR = outG = outB = 255;
        return 1;
    }
    outR = outG = outB = 0;
    return 0;
}

// One cache slot for each combination of the top five bits of the three components. A cache_ value
// of 0 marks an empty slot, so indexes are stored plus one.
TSlowColorLookup::TSlowColorLookup(std::vector<uint8_t> palette)
    : palette_(std::move(palette)), cache_(1 << 15, 0), cacheKey_(1 << 15, 0) {}

// Finds the entry with the least squared RGB distance, remembering the last answer per slot. The
// components must lie in 0 to 255, or the slot falls outside the cache, and the palette needs at
// least one colour, since an entry is read at the end in any case.
int32_t TSlowColorLookup::MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                                     int32_t& outB) {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    const size_t slot = size_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    int32_t best = 0;
    // Up to 512 colours share a slot, so the full colour must match too. The test for 0 is also
    // needed: black has key 0, which equals the initial content of cacheKey_.
    if (cache_[slot] != 0 && cacheKey_[slot] == key) {
        best = cache_[slot] - 1;
    } else {
        int64_t bestDistance = INT64_MAX;
        for (size_t i = 0; i + 2 < palette_.size(); i += 3) {
            const int64_t dr = r - palette_[i], dg = g - palette_[i + 1], db = b - palette_[i + 2];
            const int64_t d = dr * dr + dg * dg + db * db;
            // The strict comparison lets the lowest index win among equally near or duplicate
            // entries.
            if (d < bestDistance) {
                bestDistance = d;
                best = int32_t(i / 3);
            }
        }
        // Replaces whatever colour held the slot before; a collision costs a new search, not a
        // wrong answer.
        cache_[slot] = best + 1;
        cacheKey_[slot] = key;
    }
    outR = palette_[size_t(best) * 3], outG = palette_[size_t(best) * 3 + 1],
    outB = palette_[size_t(best) * 3 + 2];
    return best;
}

// The 216 combinations of six levels with blue changing fastest, the order that
// TNetscapeColorLookup computes its index in.
std::vector<uint8_t> WebSafePalette() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                p.insert(p.end(), {uint8_t(i * 51), uint8_t(j * 51), uint8_t(k * 51)});
    return p;
}

std::vector<uint8_t> Gray256Palette() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return p;
}

// Black must stay first and white second: TMonochromeLookup returns 0 and 1 for them without
// seeing this table.
std::vector<uint8_t> BlackWhitePalette() {
    return {0, 0, 0, 255, 255, 255};
}

std::vector<uint8_t> SystemGrayPalette() {
    return {0, 0, 0, 128, 128, 128, 192, 192, 192, 255, 255, 255};
}

// ---- Octree quantizer ---------------------------------------------------------------------

struct TColorQuantizer::TOctreeNode {
    // Set at creation for nodes at the full depth, or later by Reduce when a node takes over its
    // children.
    bool leaf = false;
    // Pixel count and component sums, filled only in leaves; an inner node keeps zeros until it is
    // merged.
    uint64_t count = 0, red = 0, green = 0, blue = 0;
    std::array<std::unique_ptr<TOctreeNode>, 8> children;
    // Links the inner nodes of one level into a list without owning them; ownership runs through
    // children.
    TOctreeNode* nextReducible = nullptr;
};

// At least one colour is allowed, so the reducing loop in AddColor can end with the root as sole
// leaf. The depth of 1 to 8 keeps the root an inner node at first and the bit shifts from going
// negative.
TColorQuantizer::TColorQuantizer(int32_t maxColors, int32_t colorBits)
    : maxColors_(std::max(1, maxColors)), colorBits_(std::clamp(colorBits, 1, 8)) {}

// Defined here because destroying the tree needs the complete TOctreeNode.
TColorQuantizer::~TColorQuantizer() = default;

// Walks down one level per colour bit, creating missing nodes, and adds the pixel to the leaf it
// reaches. That leaf may lie above the full depth if Reduce merged the branch earlier.
void TColorQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b) {
    auto create = [this](int32_t level) {
        auto node = std::make_unique<TOctreeNode>();
        if (level == colorBits_) {
            node->leaf = true;
            ++leafCount_;
        } else {
            // Inner nodes go to the front of their level's list, where Reduce looks for
            // candidates.
            node->nextReducible = reducible_[level];
            reducible_[level] = node.get();
        }
        return node;
    };
    if (!root_)
        root_ = create(0);
    TOctreeNode* node = root_.get();
    for (int32_t level = 0; !node->leaf; ++level) {
        const int shift = 7 - level;
        // One bit of each component, highest first, selects the child. For (200, 100, 50) level 0
        // reads bits 1, 0, 0 and takes child 4; level 1 reads 1, 1, 0 and takes child 6.
        const int index = ((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1);
        if (!node->children[size_t(index)])
            node->children[size_t(index)] = create(level + 1);
        node = node->children[size_t(index)].get();
    }
    ++node->count;
    node->red += r, node->green += g, node->blue += b;
    // A loop, because merging a node with a single child leaves the leaf count unchanged.
    while (leafCount_ > maxColors_)
        Reduce();
}

// Merges the children of one inner node into it, turning it into a leaf.
void TColorQuantizer::Reduce() {
    // The deepest level that still has inner nodes comes first. Children of its nodes are
    // therefore all leaves, so their counts are complete and no child being freed is still linked
    // in a list.
    int32_t level = colorBits_ - 1;
    while (level > 0 && reducible_[level] == nullptr)
        --level;
    // Of that level's nodes, the one whose colours cover the fewest pixels merges first, so that
    // the colours of large areas keep their detail.
    auto pixelsBelow = [](const TOctreeNode* n) {
        uint64_t total = 0;
        for (const auto& child : n->children)
            if (child)
                total += child->count;
        return total;
    };
    // Walking by the address of the link rather than by node lets the chosen node be unlinked
    // without searching for its predecessor.
    TOctreeNode** link = &reducible_[level];
    if (*link == nullptr)
        return;
    TOctreeNode** best = link;
    uint64_t fewest = pixelsBelow(*link);
    for (TOctreeNode** at = &(*link)->nextReducible; *at != nullptr; at = &(*at)->nextReducible)
        if (const uint64_t n = pixelsBelow(*at); n < fewest) {
            fewest = n;
            best = at;
        }
    TOctreeNode* node = *best;
    *best = node->nextReducible;
    int32_t children = 0;
    for (auto& child : node->children)
        if (child) {
            node->count += child->count;
            node->red += child->red, node->green += child->green, node->blue += child->blue;
            child.reset();
            ++children;
        }
    node->leaf = true;
    // The node becomes one leaf and its children vanish: three children change the count by -2,
    // one child by 0.
    leafCount_ += 1 - children;
}

// Lists the mean colour of each leaf, depth first in child order, so the order follows the colour
// bits and not the pixels' order of arrival. Without any added colour the table is empty.
std::vector<uint8_t> TColorQuantizer::ColorTable() const {
    std::vector<uint8_t> table;
    auto walk = [&table](auto&& self, const TOctreeNode* node) -> void {
        if (node == nullptr)
            return;
        if (node->leaf) {
            // One byte at a time: GCC 12 takes inserting a three-byte list at the end for a write
            // past an empty region (-Wstringop-overflow).
            const auto mean = [node](uint64_t sum) {
                return node->count == 0 ? uint8_t(0) : uint8_t(sum / node->count);
            };
            table.push_back(mean(node->red));
            table.push_back(mean(node->green));
            table.push_back(mean(node->blue));
            return;
        }
        for (const auto& child : node->children)
            self(self, child.get());
    };
    walk(walk, root_.get());
    return table;
}

namespace {

struct TColorCount {
    std::array<uint8_t, 3> rgb;
    uint32_t pixels;
};

// The picture's distinct colours with their pixel counts.
std::vector<TColorCount> DistinctColors(const QImage& rgb) {
    // Packing each pixel into one integer and sorting brings equal colours together, so each run
    // below gives one colour and its pixel count, in ascending order.
    std::vector<uint32_t> keys;
    keys.reserve(size_t(rgb.width()) * size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        // Rows are fetched one by one because QImage may pad a scan line beyond its 3 * width
        // bytes.
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            keys.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 |
                           row[3 * x + 2]);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<TColorCount> colors;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i])
            ++j;
        colors.push_back(
            {{uint8_t(keys[i] >> 16), uint8_t(keys[i] >> 8), uint8_t(keys[i])}, uint32_t(j - i)});
        i = j;
    }
    return colors;
}

// A run of `colors` and the summed squared distance of its pixels to their mean, with the cut
// that would lower that sum most (on `axis`, before `cut`; axis -1: one colour, no cut).
struct TColorBox {
    // The range is half open, and cut is likewise an index into the whole colour vector, not an
    // offset from begin.
    size_t begin, end;
    double error = 0;
    int axis = -1;
    size_t cut = 0;
};

// Measures the box and leaves its colours sorted along the axis of its best cut.
void MeasureBox(std::vector<TColorCount>& colors, TColorBox& box) {
    const auto first = colors.begin() + ptrdiff_t(box.begin);
    const auto last = colors.begin() + ptrdiff_t(box.end);
    double pixels = 0, squares = 0;
    std::array<double, 3> sum{};
    for (auto c = first; c != last; ++c) {
        pixels += c->pixels;
        for (size_t k = 0; k < 3; ++k) {
            sum[k] += double(c->pixels) * c->rgb[k];
            squares += double(c->pixels) * c->rgb[k] * c->rgb[k];
        }
    }
    auto spread = [](const std::array<double, 3>& s, double n) {
        return (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / n;
    };
    // The sum of squares less |sum|^2 / pixels equals the squared distance to the mean. One pixel
    // of red 0 and one of red 10 give 100 - 100 / 2 = 50, which is 5 * 5 twice.
    box.error = squares - spread(sum, pixels);
    box.axis = -1;
    // A single colour cannot be cut; its error is set to exactly 0 so that rounding residue does
    // not make it look worth splitting.
    if (box.end - box.begin < 2) {
        box.error = 0;
        return;
    }
    // Lowest summed error of the two halves = highest sum of their |sum|^2 / pixels.
    double best = -1;
    for (int axis = 0; axis < 3; ++axis) {
        std::sort(first, last, [axis](const TColorCount& a, const TColorCount& b) {
            return a.rgb[size_t(axis)] < b.rgb[size_t(axis)];
        });
        double below = 0;
        std::array<double, 3> belowSum{};
        for (auto c = first; c + 1 != last; ++c) {
            below += c->pixels;
            for (size_t k = 0; k < 3; ++k)
                belowSum[k] += double(c->pixels) * c->rgb[k];
            // Cuts fall only between different values on the axis. Sorting leaves the order of
            // equal values open, so a cut among them could divide the colours differently after
            // the final sort.
            if (c->rgb[size_t(axis)] == (c + 1)->rgb[size_t(axis)])
                continue;
            const std::array<double, 3> aboveSum = {sum[0] - belowSum[0], sum[1] - belowSum[1],
                                                    sum[2] - belowSum[2]};
            const double kept = spread(belowSum, below) + spread(aboveSum, pixels - below);
            if (kept > best) {
                best = kept;
                box.axis = axis;
                box.cut = size_t(c + 1 - colors.begin());
            }
        }
    }
    // The loop leaves the range in order of the last axis, while cut refers to the order on the
    // best one. Distinct colours differ on some axis, so one has been chosen by now.
    std::sort(first, last, [axis = box.axis](const TColorCount& a, const TColorCount& b) {
        return a.rgb[size_t(axis)] < b.rgb[size_t(axis)];
    });
}

// Splits the colour space, always cutting the box of the largest summed squared error where the
// halves' error is least, into `count` boxes; their means are the palette.
std::vector<uint8_t> SplitPalette(std::vector<TColorCount> colors, int32_t count) {
    // The boxes are disjoint ranges of this one vector, and measuring a box reorders only its own
    // range. The vector is taken by value, so the caller's order survives.
    std::vector<TColorBox> boxes{{0, colors.size()}};
    MeasureBox(colors, boxes[0]);
    while (boxes.size() < size_t(count)) {
        const auto worst = std::max_element(
            boxes.begin(), boxes.end(),
            [](const TColorBox& a, const TColorBox& b) { return a.error < b.error; });
        // The largest error belongs to a box of one colour, so no useful cut remains and fewer
        // boxes than asked for are returned.
        if (worst->axis < 0)
            break;
        TColorBox low{worst->begin, worst->cut}, high{worst->cut, worst->end};
        MeasureBox(colors, low);
        MeasureBox(colors, high);
        *worst = low;
        // Comes after the assignment through worst, since growing the vector can invalidate that
        // iterator.
        boxes.push_back(high);
    }
    std::vector<uint8_t> palette;
    for (const TColorBox& box : boxes) {
        double pixels = 0;
        std::array<double, 3> sum{};
        for (size_t i = box.begin; i < box.end; ++i) {
            pixels += colors[i].pixels;
            for (size_t k = 0; k < 3; ++k)
                sum[k] += double(colors[i].pixels) * colors[i].rgb[k];
        }
        for (size_t k = 0; k < 3; ++k)
            palette.push_back(uint8_t(sum[k] / pixels + 0.5));
    }
    return palette;
}

} // namespace

// Returns exactly `colors` entries of three bytes, padded if fewer were found. A colorBits below 8
// always takes the octree, as the box splitting has no notion of depth.
std::vector<uint8_t> QuantizedPalette(const QImage& picture, int32_t colors, int32_t colorBits) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<TColorCount> distinct = DistinctColors(rgb);
    std::vector<uint8_t> palette;
    if (colorBits < 8 || distinct.size() <= size_t(colors)) {
        // Few colours are kept exactly, in tree order.
        TColorQuantizer quantizer(colors, colorBits);
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* row = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x)
                quantizer.AddColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        palette = quantizer.ColorTable();
    } else {
        // The octree's fixed bit boundaries waste colours on a photograph; cutting where the
        // error is largest starts the fit far closer.
        palette = SplitPalette(distinct, colors);
    }
    // A few rounds of moving each colour to the mean of the pixels nearest to it fit them to the
    // picture (a picture of few colours keeps them exactly, in the same order).
    const size_t found = palette.size() / 3;
    bool moved = true;
    for (int round = 0; round < 24 && found > 1 && moved; ++round) {
        // Built anew each round, because the cached matches hold only for the palette it copied.
        TSlowColorLookup nearest(palette);
        // Four sums per entry: red, green, blue and the pixel count.
        std::vector<uint64_t> sums(found * 4, 0);
        // Every pixel of a colour has the same nearest entry: each distinct colour is matched
        // once and counted with its pixels.
        for (const TColorCount& c : distinct) {
            int32_t r = 0, g = 0, b = 0;
            const size_t i = size_t(nearest.MatchColor(c.rgb[0], c.rgb[1], c.rgb[2], r, g, b));
            for (size_t k = 0; k < 3; ++k)
                sums[i * 4 + k] += uint64_t(c.rgb[k]) * c.pixels;
            sums[i * 4 + 3] += c.pixels;
        }
        moved = false;
        // An entry that no pixel chose keeps its colour, which also avoids dividing by zero.
        for (size_t i = 0; i < found; ++i)
            if (const uint64_t n = sums[i * 4 + 3]; n > 0)
                for (size_t k = 0; k < 3; ++k) {
                    // Adding n / 2 rounds to the nearest value: a sum of 7 over 2 pixels gives 8 /
                    // 2 = 4. Once no rounded mean changes, further rounds would repeat the same
                    // result and the loop ends.
                    const auto mean = uint8_t((sums[i * 4 + k] + n / 2) / n);
                    moved = moved || mean != palette[i * 3 + k];
                    palette[i * 3 + k] = mean;
                }
    }
    palette.resize(size_t(colors) * 3, 0); // entries beyond the colours found stay black
    return palette;
}

// ---- Ditherers ----------------------------------------------------------------------------

namespace {

// dx counts pixels ahead in the scan direction, row counts rows below the current one, and weight
// is the share of the error in parts of the kernel's divisor.
struct TKernelEntry {
    int dx, row, weight;
};

struct TKernel {
    int divisor;
    int rows; // the current one and those following
    std::vector<TKernelEntry> entries;
};

// The table is indexed by distance from dkFloydSteinberg, so its order must follow the enum. In
// each kernel the weights add up to the divisor, which passes the whole error on. Kinds outside
// the range give null.
const TKernel* KernelOf(TGIFDitherKind kind) {
    static const TKernel kernels[] = {
        {16, 2, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
        {42,
         3,
         {{1, 0, 8},
          {2, 0, 4},
          {-2, 1, 2},
          {-1, 1, 4},
          {0, 1, 8},
          {1, 1, 4},
          {2, 1, 2},
          {-2, 2, 1},
          {-1, 2, 2},
          {0, 2, 4},
          {1, 2, 2},
          {2, 2, 1}}},
        {32,
         3,
         {{1, 0, 5},
          {2, 0, 3},
          {-2, 1, 2},
          {-1, 1, 4},
          {0, 1, 5},
          {1, 1, 4},
          {2, 1, 2},
          {-1, 2, 2},
          {0, 2, 3},
          {1, 2, 2}}},
        {48,
         3,
         {{1, 0, 7},
          {2, 0, 5},
          {-2, 1, 3},
          {-1, 1, 5},
          {0, 1, 7},
          {1, 1, 5},
          {2, 1, 3},
          {-2, 2, 1},
          {-1, 2, 3},
          {0, 2, 5},
          {1, 2, 3},
          {2, 2, 1}}},
        {200,
         4,
         {{2, 0, 32},
          {-3, 1, 12},
          {-1, 1, 26},
          {1, 1, 30},
          {3, 1, 16},
          {-2, 2, 12},
          {0, 2, 26},
          {2, 2, 12},
          {-3, 3, 5},
          {-1, 3, 12},
          {1, 3, 12},
          {3, 3, 5}}},
        {32, 2, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
    };
    if (kind < dkFloydSteinberg || kind > dkBurkes)
        return nullptr;
    return &kernels[kind - dkFloydSteinberg];
}

} // namespace

// Returns an empty result for a null picture, a dither kind past dkBurkes, or a reduction that
// yields no palette. Otherwise Indexes holds width * height bytes, row after row without padding.
TReducedPicture ReduceToPalette(const QImage& picture, TGIFColorReduction reduction,
                                TGIFDitherKind dither, int32_t reductionBits,
                                const std::vector<uint8_t>& givenPalette) {
    TReducedPicture out;
    if (picture.isNull() || dither > dkBurkes)
        return out;
    std::unique_ptr<TColorLookup> lookup;
    switch (reduction) {
    case crSystemGray4:
        out.Palette = SystemGrayPalette();
        lookup = std::make_unique<TSlowColorLookup>(out.Palette);
        break;
    case crMonochrome:
        out.Palette = BlackWhitePalette();
        lookup = std::make_unique<TMonochromeLookup>();
        break;
    case crGray256:
        out.Palette = Gray256Palette();
        lookup = std::make_unique<TGrayScaleLookup>();
        break;
    case crWebSafe216:
        out.Palette = WebSafePalette();
        lookup = std::make_unique<TNetscapeColorLookup>();
        break;
    case crOptimized:
        // The bits are limited to 1 to 8, giving 2 to 256 colours: 4 gives 16, and 12 is treated
        // as 8. The final 8 is the colour depth, not the palette size.
        out.Palette = QuantizedPalette(picture, 1 << std::clamp(reductionBits, 1, 8), 8);
        lookup = std::make_unique<TSlowColorLookup>(out.Palette);
        break;
    case crGivenPalette:
        if (givenPalette.size() < 3)
            return {};
        // Keeps whole triples only, and at most 256 so that an index fits in a byte: 10 bytes give
        // 3 colours, 800 bytes give 256.
        out.Palette.assign(givenPalette.begin(),
                           givenPalette.begin() +
                               ptrdiff_t(std::min<size_t>(givenPalette.size() / 3, 256) * 3));
        lookup = std::make_unique<TSlowColorLookup>(out.Palette);
        break;
    default:
        // No palette (crNone) or the system's own palettes, which this platform has not.
        return {};
    }
    if (lookup->ColorCount() == 0)
        return {};

    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int32_t width = rgb.width(), height = rgb.height();
    out.Width = width, out.Height = height;
    out.Indexes.assign(size_t(width) * size_t(height), 0);
    const TKernel* kernel = dither == dkNearest ? nullptr : KernelOf(dither);
    // Equals the largest sideways reach in the kernel table, so errors pushed past either edge
    // land in the margin, where they are not read. A wider kernel needs a wider margin.
    constexpr int kMargin = 3;
    // Without a kernel one row is still kept, because the clearing and rotation after each picture
    // row use errors[0].
    const int rows = kernel != nullptr ? kernel->rows : 1;
    // Per row of the kernel and component, sums of weighted errors with margins at both ends.
    std::vector<std::vector<int32_t>> errors(
        size_t(rows), std::vector<int32_t>(size_t(width + 2 * kMargin) * 3, 0));
    for (int32_t y = 0; y < height; ++y) {
        const uchar* src = rgb.constScanLine(y);
        uint8_t* dst = out.Indexes.data() + size_t(y) * size_t(width);
        // Rows alternate in direction, and dx is mirrored to match, so that errors do not drift to
        // one side. Entries for the current row thus reach only pixels not yet visited.
        const int dir = (y & 1) == 0 ? 1 : -1;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t x = dir > 0 ? i : width - 1 - i;
            int32_t c[3] = {src[3 * x], src[3 * x + 1], src[3 * x + 2]};
            if (kernel != nullptr) {
                int32_t* incoming = &errors[0][size_t(x + kMargin) * 3];
                // The sums are still multiplied by the weights, so they are divided here, once per
                // component: 40 with divisor 16 adds (40 + 8) / 16 = 3. Clamping keeps the
                // components in the range that the lookups need for their indexes.
                for (int k = 0; k < 3; ++k)
                    c[k] = std::clamp(c[k] + (incoming[k] + kernel->divisor / 2) / kernel->divisor,
                                      0, 255);
            }
            int32_t found[3];
            dst[x] = uint8_t(lookup->MatchColor(c[0], c[1], c[2], found[0], found[1], found[2]));
            if (kernel == nullptr)
                continue;
            for (int k = 0; k < 3; ++k) {
                // Measured from the adjusted colour, so error received earlier is carried on. With
                // monochrome and the first kernel, grey 100 becomes black and leaves 100; the next
                // pixel receives 700, read as 44, and a grey 100 there becomes 144 and so white.
                const int32_t diff = c[k] - found[k];
                if (diff == 0)
                    continue;
                for (const TKernelEntry& e : kernel->entries) {
                    const int32_t at = x + dir * e.dx;
                    if (at < -kMargin || at >= width + kMargin)
                        continue;
                    errors[size_t(e.row)][size_t(at + kMargin) * 3 + size_t(k)] += diff * e.weight;
                }
            }
        }
        // The row used up is cleared and goes to the far end.
        std::fill(errors[0].begin(), errors[0].end(), 0);
        // The next picture row's sums move to errors[0], and the cleared row becomes the furthest
        // one ahead; left uncleared, its old errors would be applied again.
        std::rotate(errors.begin(), errors.begin() + 1, errors.end());
    }
    return out;
}

} // namespace orbipix
