/*
 * Stretches and copies 24-bit frames, and keeps clip regions as lists of column spans per row. A
 * region starts with Reset, collects shapes whose spans may be unsorted and overlapping, and can
 * then go straight to Draw, which copies the covered pixels from one frame into another. Normalize
 * sorts and merges the spans, and Invert and IntersectWith rely on that order. Sampling and curved
 * or slanted edges use doubled integer coordinates, where pixel centres are odd numbers, and share
 * FloorDiv for rounding.
 */
#include "imaging/view/transitions/transitionregion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbipix {
namespace {

// C++ division truncates towards zero, so -3 / 2 gives -1 and is lowered here to -2. Positions
// left of or above the origin depend on this, and callers get a ceiling by negating both argument
// and result.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Where output pixel k (0..n-1) of a stretch of `sourceLength` source pixels onto n pixels samples
// the source: whole pixels from the source's start and a fraction in 1/256, pixel centres matched.
void SamplePosition(int64_t k, int64_t n, int64_t sourceLength, int32_t& index, int32_t& weight) {
    // Stretching 2 pixels onto 4, k = 0 gives (2 - 4) * 256 / 8 = -64, that is index -1 and weight
    // 192, and k = 1 gives 64, index 0 and weight 64. Equal lengths give k * 256, so the weight is
    // 0 and the copy is exact.
    const int64_t pos = FloorDiv(((2 * k + 1) * sourceLength - n) * 256, 2 * n);
    const int64_t whole = FloorDiv(pos, 256);
    index = int32_t(whole);
    weight = int32_t(pos - whole * 256);
}

} // namespace

void IEStretchCopy(QImage& dst, TIERect d, const QImage& src, TIERect s) {
    const int32_t sw = s.Right - s.Left, sh = s.Bottom - s.Top;
    if (sw <= 0 || sh <= 0 || src.isNull() || dst.isNull())
        return;
    // Samples stay inside the source rectangle as far as it lies on the source.
    const int32_t loX = std::max(s.Left, 0), hiX = std::min(s.Right, src.width()) - 1;
    const int32_t loY = std::max(s.Top, 0), hiY = std::min(s.Bottom, src.height()) - 1;
    // With the source rectangle wholly off the image there is no pixel to clamp to, and std::clamp
    // needs a lower bound that is not above the upper one.
    if (hiX < loX || hiY < loY)
        return;
    const bool mirrorX = d.Left > d.Right, mirrorY = d.Top > d.Bottom;
    // A mirrored rectangle becomes an ordinary half-open one: Left 5 and Right 1 give 2 and 6, the
    // columns 2 to 5. The loops restore the direction by counting k from the far end.
    const int32_t dx0 = mirrorX ? d.Right + 1 : d.Left, dx1 = mirrorX ? d.Left + 1 : d.Right;
    const int32_t dy0 = mirrorY ? d.Bottom + 1 : d.Top, dy1 = mirrorY ? d.Top + 1 : d.Bottom;
    const int32_t nw = dx1 - dx0, nh = dy1 - dy0;
    if (nw <= 0 || nh <= 0)
        return;
    // Only the loop bounds are clipped. nw and nh keep the full size, so a rectangle partly off
    // the frame samples the same places as one that is wholly on it.
    const int32_t cx0 = std::max(dx0, 0), cx1 = std::min(dx1, dst.width());
    const int32_t cy0 = std::max(dy0, 0), cy1 = std::min(dy1, dst.height());
    if (cx0 >= cx1 || cy0 >= cy1)
        return;

    const int32_t count = cx1 - cx0;
    thread_local std::vector<int32_t> offset0, offset1;
    thread_local std::vector<uint16_t> weights;
    thread_local std::vector<uint8_t> blended;
    offset0.resize(size_t(count));
    offset1.resize(size_t(count));
    weights.resize(size_t(count));
    // Holds one vertically blended row, indexed by absolute source column, so the offsets in o0
    // and o1 fit it and an original source row alike.
    blended.resize(size_t(src.width()) * 3);
    // Plain pointers: every access to a thread_local object goes through its wrapper.
    int32_t* const o0 = offset0.data();
    int32_t* const o1 = offset1.data();
    uint16_t* const wt = weights.data();
    uchar* const mixed = blended.data();
    bool identity = true;
    int32_t firstIndex = 0, minIndex = hiX, maxIndex = loX;
    for (int32_t i = 0; i < count; ++i) {
        int32_t k = cx0 + i - dx0;
        if (mirrorX)
            k = nw - 1 - k;
        int32_t index = 0, weight = 0;
        SamplePosition(k, nw, sw, index, weight);
        index += s.Left;
        int32_t i0 = std::clamp(index, loX, hiX), i1 = std::clamp(index + 1, loX, hiX);
        // At the source's edge both neighbours are the same pixel; a zero weight there still
        // allows the plain copy.
        if (i0 == i1)
            weight = 0;
        if (i == 0)
            firstIndex = i0;
        if (weight != 0 || i0 != firstIndex + i)
            identity = false;
        minIndex = std::min(minIndex, i0);
        maxIndex = std::max(maxIndex, i1);
        o0[i] = i0 * 3;
        o1[i] = i1 * 3;
        wt[i] = uint16_t(weight);
    }

    const uchar* srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar* dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    // No clamped row is -1, so the first row is computed in full and the copy from the row above
    // reads only rows written by this call.
    int32_t lastR0 = -1, lastR1 = -1, lastWeight = -1;
    for (int32_t y = cy0; y < cy1; ++y) {
        int32_t k = y - dy0;
        if (mirrorY)
            k = nh - 1 - k;
        int32_t index = 0, weight = 0;
        SamplePosition(k, nh, sh, index, weight);
        index += s.Top;
        const int32_t r0 = std::clamp(index, loY, hiY), r1 = std::clamp(index + 1, loY, hiY);
        uchar* out = dstBits + y * dstStride + cx0 * 3;
        if (r0 == lastR0 && r1 == lastR1 && weight == lastWeight) {
            // Magnified: the same source row as the row above.
            std::memcpy(out, out - dstStride, size_t(count) * 3);
            continue;
        }
        lastR0 = r0;
        lastR1 = r1;
        lastWeight = weight;
        const uchar* row = srcBits + r0 * srcStride;
        // The vertical blend covers just the columns the horizontal pass will read. The weights
        // add up to 256 and the 128 rounds: 10 and 20 with weight 64 give (1920 + 1280 + 128) >> 8
        // = 13.
        if (weight != 0 && r0 != r1) {
            const uchar* a = row;
            const uchar* b = srcBits + r1 * srcStride;
            const int32_t wb = weight, wa = 256 - weight;
            for (int32_t c = minIndex * 3, end = maxIndex * 3 + 3; c < end; ++c)
                mixed[c] = uchar((a[c] * wa + b[c] * wb + 128) >> 8);
            row = mixed;
        }
        if (identity) {
            std::memcpy(out, row + firstIndex * 3, size_t(count) * 3);
            continue;
        }
        for (int32_t i = 0; i < count; ++i, out += 3) {
            const uchar* a = row + o0[i];
            const uchar* b = row + o1[i];
            const int32_t wb = wt[i], wa = 256 - wb;
            out[0] = uchar((a[0] * wa + b[0] * wb + 128) >> 8);
            out[1] = uchar((a[1] * wa + b[1] * wb + 128) >> 8);
            out[2] = uchar((a[2] * wa + b[2] * wb + 128) >> 8);
        }
    }
}

void IEBlitAt(QImage& dst, const QImage& src, int32_t x, int32_t y) {
    IEStretchCopy(dst, {x, y, x + src.width(), y + src.height()}, src,
                  {0, 0, src.width(), src.height()});
}

void TIERegion::Reset(int32_t width, int32_t height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // The row list only grows and a cleared row keeps its capacity, so a reused region seldom
    // allocates. Rows past height_ may hold old spans, which is why the other methods stop at
    // height_.
    if (int32_t(rows_.size()) < height_)
        rows_.resize(size_t(height_));
    for (int32_t y = 0; y < height_; ++y)
        rows_[size_t(y)].clear();
}

void TIERegion::AddSpan(int32_t y, int32_t x0, int32_t x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    if (x0 < x1 && y >= 0 && y < height_)
        rows_[size_t(y)].emplace_back(x0, x1);
}

void TIERegion::AddRect(const TIERect& r) {
    const int32_t x0 = std::max(r.Left, 0), x1 = std::min(r.Right, width_);
    if (x0 >= x1)
        return;
    for (int32_t y = std::max(r.Top, 0), end = std::min(r.Bottom, height_); y < end; ++y)
        rows_[size_t(y)].emplace_back(x0, x1);
}

void TIERegion::AddRoundRect(const TIERect& r, int32_t ew, int32_t eh) {
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // The clamp keeps the corners on one side from overlapping; at full width and height the shape
    // is an ellipse.
    ew = std::clamp(ew, 0, r.Right - r.Left);
    eh = std::clamp(eh, 0, r.Bottom - r.Top);
    if (ew == 0 || eh == 0) {
        AddRect(r);
        return;
    }
    // Coordinates doubled so that pixel centres and ellipse centres are whole numbers.
    const int64_t top = 2 * int64_t(r.Top) + eh, bottom = 2 * int64_t(r.Bottom) - eh;
    const int64_t left = 2 * int64_t(r.Left) + ew, right = 2 * int64_t(r.Right) - ew;
    const int64_t ew2 = int64_t(ew) * ew, eh2 = int64_t(eh) * eh;
    for (int32_t y = std::max(r.Top, 0), end = std::min(r.Bottom, height_); y < end; ++y) {
        const int64_t cy = 2 * int64_t(y) + 1;
        if (cy >= top && cy <= bottom) {
            AddSpan(y, r.Left, r.Right);
            continue;
        }
        const int64_t dy = cy < top ? cy - top : cy - bottom;
        // In doubled units the half axes are ew and eh. For the rectangle (0, 0, 10, 10) with 4 x
        // 4 corners, row 0 has dy = 1 - 4 = -3 and limit = 16 * (16 - 9) = 112, so reach is 2 and
        // the columns 1 to 8 are covered.
        const int64_t limit = ew2 * (eh2 - dy * dy); // dx^2 * eh^2 <= limit
        if (limit < 0)
            continue;
        // The largest doubled offset from a corner centre still inside, then the pixels whose
        // centre lies within it.
        auto inside = [&](int64_t dx) { return dx * dx * eh2 <= limit; };
        // The floating-point root is a first guess; the two loops settle it with exact integer
        // tests.
        int64_t reach = int64_t(std::sqrt(double(limit) / double(eh2)));
        while (reach > 0 && !inside(reach))
            --reach;
        while (inside(reach + 1))
            ++reach;
        // 2x + 1 >= left - reach and 2x + 1 <= right + reach.
        const int64_t first = -FloorDiv(-(left - reach - 1), 2);
        const int64_t last = FloorDiv(right + reach - 1, 2);
        AddSpan(y, int32_t(std::max<int64_t>(first, r.Left)),
                int32_t(std::min<int64_t>(last + 1, r.Right)));
    }
}

void TIERegion::AddPolygon(const TIEPoint* points, int32_t count) {
    if (count < 3)
        return;
    int32_t minY = points[0].Y, maxY = points[0].Y;
    for (int32_t i = 1; i < count; ++i) {
        minY = std::min(minY, points[i].Y);
        maxY = std::max(maxY, points[i].Y);
    }
    for (int32_t y = std::max(minY, 0), end = std::min(maxY, height_); y < end; ++y) {
        const int64_t cy = 2 * int64_t(y) + 1;
        crossings_.clear();
        for (int32_t i = 0; i < count; ++i) {
            const TIEPoint& a = points[i];
            const TIEPoint& b = points[(i + 1) % count];
            const int64_t ay = 2 * int64_t(a.Y), by = 2 * int64_t(b.Y);
            // Row centres are odd and doubled vertices even, so a scan line never meets a vertex.
            // Skipping horizontal edges also keeps den from being zero.
            if (ay == by || cy < std::min(ay, by) || cy >= std::max(ay, by))
                continue;
            // Doubled crossing x = num / den; the first pixel whose centre is at or right of it.
            int64_t den = int64_t(b.Y) - a.Y;
            int64_t num = 2 * int64_t(a.X) * den + (cy - ay) * (int64_t(b.X) - a.X);
            if (den < 0) {
                den = -den;
                num = -num;
            }
            // For the triangle (0, 0), (4, 0), (0, 4) in row 0, the slanted edge has den = 4 and
            // num = 32 - 4 = 28, so first = ceil(24 / 8) = 3 and the row covers columns 0 to 2.
            const int64_t first = -FloorDiv(-(num - den), 2 * den); // ceil((num - den) / 2den)
            const int32_t x = int32_t(std::clamp<int64_t>(first, -1, int64_t(width_) + 1));
            crossings_.emplace_back(x, by > ay ? 1 : -1);
        }
        std::sort(crossings_.begin(), crossings_.end());
        int32_t winding = 0;
        for (size_t i = 0; i + 1 < crossings_.size(); ++i) {
            winding += crossings_[i].second;
            if (winding != 0)
                AddSpan(y, crossings_[i].first, crossings_[i + 1].first);
        }
    }
}

void TIERegion::Normalize() {
    for (int32_t y = 0; y < height_; ++y) {
        auto& row = rows_[size_t(y)];
        if (row.size() < 2)
            continue;
        // Shapes added from left to right (strips, bars) leave most rows sorted already.
        if (!std::is_sorted(row.begin(), row.end()))
            std::sort(row.begin(), row.end());
        size_t out = 0;
        for (size_t i = 1; i < row.size(); ++i) {
            // Touching spans are joined too: (0, 5), (5, 8), (10, 12) become (0, 8), (10, 12).
            if (row[i].first <= row[out].second)
                row[out].second = std::max(row[out].second, row[i].second);
            else
                row[++out] = row[i];
        }
        row.resize(out + 1);
    }
}

// Collects the gaps between spans: at width 10 the row (2, 4), (6, 10) becomes (0, 2), (4, 6), and
// an empty row becomes (0, 10). Overlapping or unsorted spans would move x backwards and give
// false gaps.
void TIERegion::Invert() {
    std::vector<TSpan> inverted;
    for (int32_t y = 0; y < height_; ++y) {
        auto& row = rows_[size_t(y)];
        inverted.clear();
        int32_t x = 0;
        for (const TSpan& s : row) {
            if (s.first > x)
                inverted.emplace_back(x, s.first);
            x = s.second;
        }
        if (x < width_)
            inverted.emplace_back(x, width_);
        row.swap(inverted);
    }
}

void TIERegion::IntersectWith(const TIERegion& other) {
    std::vector<TSpan> both;
    for (int32_t y = 0; y < height_; ++y) {
        auto& row = rows_[size_t(y)];
        both.clear();
        if (y < other.height_) {
            const auto& with = other.rows_[size_t(y)];
            size_t i = 0, j = 0;
            while (i < row.size() && j < with.size()) {
                const int32_t x0 = std::max(row[i].first, with[j].first);
                const int32_t x1 = std::min(row[i].second, with[j].second);
                if (x0 < x1)
                    both.emplace_back(x0, x1);
                // The span that ends first can meet nothing further, so its list advances. On
                // equal ends the leftover span only produces empty overlaps, which the test above
                // drops.
                if (row[i].second < with[j].second)
                    ++i;
                else
                    ++j;
            }
        }
        row.swap(both);
    }
}

bool TIERegion::Contains(int32_t x, int32_t y) const {
    if (y < 0 || y >= height_)
        return false;
    for (const TSpan& s : rows_[size_t(y)])
        if (x >= s.first && x < s.second)
            return true;
    return false;
}

// Overlapping or unsorted spans do no harm here, since a pixel copied twice gets the same value,
// so shapes can be drawn without Normalize. Pixels outside the region keep what dst held.
void TIERegion::Draw(QImage& dst, const QImage& src) const {
    const int32_t h = std::min({height_, int32_t(dst.height()), int32_t(src.height())});
    const int32_t w = std::min({width_, int32_t(dst.width()), int32_t(src.width())});
    if (h <= 0 || w <= 0)
        return;
    uchar* dstBits = dst.bits();
    const uchar* srcBits = src.constBits();
    const qsizetype dstStride = dst.bytesPerLine(), srcStride = src.bytesPerLine();
    for (int32_t y = 0; y < h; ++y) {
        for (const TSpan& s : rows_[size_t(y)]) {
            const int32_t x0 = std::max(s.first, 0), x1 = std::min(s.second, w);
            if (x0 < x1)
                std::memcpy(dstBits + y * dstStride + x0 * 3, srcBits + y * srcStride + x0 * 3,
                            size_t(x1 - x0) * 3);
        }
    }
}

} // namespace orbipix
