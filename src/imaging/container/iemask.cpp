/*
 * Keeps a selection mask of 1 or 8 bits per pixel, with a box around the selected pixels and a
 * flag for a mask that is selected completely. Pixels, spans and polygons write into rows stored
 * bottom-up; Translate and the zoomed copy read only what lies inside the box, so the box must
 * cover the whole selection. Edits through SetPixel and FillSpan can clear the full flag but not
 * set it. After writing through Scanline, run SyncRect and CheckFull to bring box and flag up to
 * date. StretchRows caches a zoomed yes/no picture that ZoomedSelected reads.
 */
#include "imaging/container/iemask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbipix {

TIEMask::~TIEMask() = default;

// Arguments out of range leave the mask without bits. Rows are padded to 4 bytes: 33 pixels at 1
// bit give (33 + 31) / 32 = 2 units, so 8 bytes. The new buffer starts zeroed, with nothing
// selected.
void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel) {
    FreeBits();
    if (width < 1 || height < 1 || (bitsPerPixel != 1 && bitsPerPixel != 8))
        return;
    const int64_t rowLength = ((int64_t(width) * bitsPerPixel + 31) / 32) * 4;
    bits_.reset(new uint8_t[size_t(rowLength * height)]());
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    rowLength_ = rowLength;
    x1_ = y1_ = EmptyBox;
    x2_ = y2_ = 0;
    full_ = false;
}

void TIEMask::FreeBits() {
    bits_.reset();
    zoomBuffer_.clear();
    zoomBuffer_.shrink_to_fit();
    zoomWidth_ = zoomHeight_ = 0;
    width_ = height_ = bitsPerPixel_ = 0;
    rowLength_ = 0;
    Changed();
}

// Keeps the top left part: rows are matched by y from the top, although they are stored bottom-up.
// Added area starts unselected.
void TIEMask::Resize(int32_t width, int32_t height) {
    if (!bits_)
        return; // nothing to keep, and no depth to keep it at
    if (width < 1 || height < 1) {
        FreeBits();
        return;
    }
    const int64_t rowLength = ((int64_t(width) * bitsPerPixel_ + 31) / 32) * 4;
    std::unique_ptr<uint8_t[]> bits(new uint8_t[size_t(rowLength * height)]());
    const int64_t bytes = std::min(rowLength, rowLength_);
    for (int32_t y = 0; y < std::min(height, height_); ++y)
        std::memcpy(bits.get() + (height - 1 - y) * rowLength, Row(y), size_t(bytes));
    // Growing adds unselected pixels, so a full mask stops being full; shrinking a full one leaves
    // it full.
    if (width > width_ || height > height_)
        full_ = false;
    // Only now may the buffer and sizes change, because the copy above still reads the old rows
    // through Row.
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    rowLength_ = rowLength;
    if (!IsEmpty())
        ClampBox();
    Changed();
}

void TIEMask::ClampBox() {
    x1_ = std::max(x1_, 0);
    y1_ = std::max(y1_, 0);
    x2_ = std::min(x2_, width_ - 1);
    y2_ = std::min(y2_, height_ - 1);
}

// At 1 bit the result is the masked bit, not 1: x = 10 gives 0x20 when selected. Test it against
// zero. Outside the mask it is 0.
int32_t TIEMask::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    const uint8_t* row = Row(y);
    return bitsPerPixel_ == 1 ? row[x >> 3] & (0x80 >> (x & 7)) : row[x];
}

// A value other than 0 widens the box, but clearing a pixel does not shrink it; SyncRect finds the
// tight box again.
void TIEMask::SetPixel(int32_t x, int32_t y, int32_t value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    if (value != 0) {
        x1_ = std::min(x1_, x);
        y1_ = std::min(y1_, y);
        x2_ = std::max(x2_, x);
        y2_ = std::max(y2_, y);
        ClampBox();
    }
    full_ = full_ && FullySelects(value);
    uint8_t* row = Row(y);
    if (bitsPerPixel_ == 1) {
        if (value != 0)
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        else
            row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    } else {
        row[x] = uint8_t(value);
    }
    Changed();
}

// Calls Changed up front because the caller can write through the pointer. Row 0 is the top row,
// the last one in memory.
uint8_t* TIEMask::Scanline(int32_t row) {
    Changed();
    return bits_.get() + (height_ - 1 - row) * rowLength_;
}

const uint8_t* TIEMask::Scanline(int32_t row) const {
    return bits_.get() + (height_ - 1 - row) * rowLength_;
}

// The value is a byte pattern, also at 1 bit, where each byte covers 8 pixels: pass 255 to select
// everything. The box is left alone.
void TIEMask::Fill(int32_t value) {
    if (!bits_)
        return;
    std::memset(bits_.get(), uint8_t(value), size_t(rowLength_ * height_));
    full_ = (value & 255) == 255;
    Changed();
}

void TIEMask::Empty() {
    Fill(0);
    x1_ = y1_ = EmptyBox;
    x2_ = y2_ = 0;
}

void TIEMask::SyncRect() {
    x1_ = y1_ = EmptyBox;
    x2_ = y2_ = 0;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* row = Row(y);
        for (int32_t x = 0; x < width_; ++x)
            if (Selected(row, x)) {
                x1_ = std::min(x1_, x);
                x2_ = std::max(x2_, x);
                y1_ = std::min(y1_, y);
                y2_ = y;
            }
    }
}

// At 8 bits a single value below 255 is enough to make the mask not full.
void TIEMask::CheckFull() {
    full_ = bits_ != nullptr;
    for (int32_t y = 0; y < height_ && full_; ++y) {
        const uint8_t* row = Row(y);
        for (int32_t x = 0; x < width_; ++x)
            if (bitsPerPixel_ == 1 ? !Selected(row, x) : row[x] != 255) {
                full_ = false;
                break;
            }
    }
}

// x2 is inclusive. Returns the length of the span after clipping, 0 when it misses the mask, which
// FillPolygon adds up. The box is the caller's task.
int32_t TIEMask::FillSpan(int32_t value, int32_t x1, int32_t y, int32_t x2) {
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_ - 1);
    if (y < 0 || y >= height_ || x2 < x1)
        return 0;
    full_ = full_ && FullySelects(value);
    uint8_t* row = Row(y);
    if (bitsPerPixel_ == 8) {
        std::memset(row + x1, uint8_t(value), size_t(x2 - x1 + 1));
    } else if (value != 0) {
        const int32_t firstByte = x1 >> 3, lastByte = x2 >> 3;
        // The highest bit is the leftmost pixel. For x1 = 3, x2 = 12, head 0x1F covers pixels 3..7
        // and tail 0xF8 pixels 8..12. Within one byte both apply: 2..5 gives 0x3F & 0xFC = 0x3C.
        const uint8_t head = uint8_t(0xFF >> (x1 & 7)), tail = uint8_t(0xFF << (7 - (x2 & 7)));
        if (firstByte == lastByte) {
            row[firstByte] |= head & tail;
        } else {
            row[firstByte] |= head;
            std::memset(row + firstByte + 1, 0xFF, size_t(lastByte - firstByte - 1));
            row[lastByte] |= tail;
        }
    }
    Changed();
    return x2 - x1 + 1;
}

namespace {

// A polygon side on the current row: yEnd is the first row it no longer covers, dy is above 0, and
// the exact position is x + error / (2 dy).
struct Edge {
    int64_t x, yEnd, dx, dy, error;
};

// Integer edge stepping: x advances by dx div dy per row, the error term adds the remainder.
void Step(Edge& e) {
    // With dx = 5, dy = 3 from x = 0, the rows give x = 2, 3, 5 with errors -2, 2, 0. The error
    // stays within -dy..dy, so x is the nearest pixel and the side ends exactly on its lower
    // point.
    int64_t f = e.error + 2 * e.dx - (e.dx / e.dy) * e.dy * 2;
    int64_t x = e.x + e.dx / e.dy;
    if (f > e.dy || f < -e.dy) {
        if (e.dx <= 0) {
            f += 2 * e.dy;
            --x;
        } else {
            f -= 2 * e.dy;
            ++x;
        }
    }
    e.x = x;
    e.error = f;
}

} // namespace

// Scanline fill by the even-odd rule; the last point is joined to the first. Right and lower
// borders are left out: corners (2,1), (6,1), (6,4), (2,4) fill columns 2..5 on rows 1..3.
void TIEMask::FillPolygon(int32_t value, const QPoint* points, int32_t count) {
    if (count < 1 || !bits_)
        return;
    const int32_t oldX1 = x1_, oldY1 = y1_, oldX2 = x2_, oldY2 = y2_;
    if (value != 0) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = points[i].x(), y = points[i].y();
            x1_ = std::min(x1_, x);
            y1_ = std::min(y1_, y);
            // One less than the point, matching the excluded right and lower borders.
            if (x > x2_)
                x2_ = x - 1;
            if (y > y2_)
                y2_ = y - 1;
        }
        ClampBox();
    }

    // Edges sorted by their upper end enter the active list row by row.
    std::vector<std::pair<int64_t, Edge>> edges;
    int64_t minY = points[0].y(), maxY = points[0].y();
    for (int32_t i = 0; i < count; ++i) {
        const QPoint a = points[i], b = points[(i + 1) % count];
        minY = std::min<int64_t>(minY, a.y());
        maxY = std::max<int64_t>(maxY, a.y());
        // Horizontal sides would make Step divide by zero; the sides next to them already bound
        // the rows.
        if (a.y() == b.y())
            continue;
        const QPoint& up = a.y() < b.y() ? a : b;
        const QPoint& low = a.y() < b.y() ? b : a;
        edges.push_back({up.y(), Edge{up.x(), low.y(), int64_t(low.x()) - up.x(),
                                      int64_t(low.y()) - up.y(), 0}});
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });

    // Nothing can be written below the last row of the mask.
    maxY = std::min<int64_t>(maxY, height_ - 1);
    std::vector<Edge> active;
    size_t next = 0;
    int64_t written = 0;
    // Starts at the polygon's top even above the mask, so that sides entering there have been
    // stepped to the right x by row 0.
    for (int64_t y = minY; y <= maxY; ++y) {
        // Ended sides go before the new ones enter; otherwise a corner would count twice and upset
        // the pairing below.
        std::erase_if(active, [y](const Edge& e) { return e.yEnd == y; });
        for (Edge& e : active)
            Step(e);
        // Stepped edges of a self-crossing polygon may swap places.
        std::stable_sort(active.begin(), active.end(),
                         [](const Edge& l, const Edge& r) { return l.x < r.x; });
        for (; next < edges.size() && edges[next].first == y; ++next) {
            const Edge& e = edges[next].second;
            // At equal x the side leaning further left goes first. The slopes are compared by
            // cross-multiplying, which works because dy is positive.
            auto pos = std::find_if(active.begin(), active.end(), [&e](const Edge& old) {
                return old.x > e.x || (old.x == e.x && e.dy * old.dx >= e.dx * old.dy);
            });
            active.insert(pos, e);
        }
        // Neighbouring sides form pairs, and the inside lies between the two of each pair.
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            const int64_t xa = active[i].x, xb = active[i + 1].x;
            if (xb - 1 < xa || y < 0)
                continue;
            // Limits the ends to just outside the mask before narrowing them to 32 bits; FillSpan
            // does the exact clipping.
            const int64_t lo = std::max<int64_t>(xa, -1), hi = std::min<int64_t>(xb - 1, width_);
            written += FillSpan(value, int32_t(lo), int32_t(y), int32_t(hi));
        }
    }
    // A polygon that selects nothing leaves the selection's box as it was.
    if (written == 0) {
        x1_ = oldX1;
        y1_ = oldY1;
        x2_ = oldX2;
        y2_ = oldY2;
    }
}

// Points whose x is PolygonBreak separate the polygons. Each is filled on its own, so overlaps do
// not cancel out. The turn at i == count fills the last polygon without reading past the array.
void TIEMask::AddPolygons(int32_t value, const QPoint* points, int32_t count) {
    int32_t start = 0;
    for (int32_t i = 0; i <= count; ++i) {
        if (i == count || points[i].x() == PolygonBreak) {
            FillPolygon(value, points + start, i - start);
            start = i + 1;
        }
    }
    // Filling can only clear the full flag, so polygons that together cover the mask are noticed
    // here.
    CheckFull();
}

// Moves the selection. With clip, whatever would leave the mask is cut off; without it, dx and dy
// are shortened to keep the box inside, and the caller gets back the distance really used. At
// width 100, a box of columns 80..95 and dx = 10, clipping moves 80..89 to 90..99; otherwise dx
// becomes 4.
void TIEMask::Translate(int32_t& dx, int32_t& dy, bool clip) {
    if (IsEmpty() || !bits_)
        return;
    // Kept from before the clip, as the old rows must all be cleared, including those that are cut
    // off.
    const int32_t oldY1 = y1_, oldY2 = y2_;
    if (clip) {
        if (int64_t(x1_) + dx < 0)
            x1_ = -dx;
        if (int64_t(y1_) + dy < 0)
            y1_ = -dy;
        if (int64_t(x2_) + dx >= width_)
            x2_ = width_ - dx - 1;
        if (int64_t(y2_) + dy >= height_)
            y2_ = height_ - dy - 1;
        if (x1_ > x2_ || y1_ > y2_) {
            // Everything would leave the mask.
            Empty();
            return;
        }
    } else {
        if (int64_t(x1_) + dx < 0)
            dx = -x1_;
        if (int64_t(x2_) + dx >= width_)
            dx = width_ - x2_ - 1;
        if (int64_t(y1_) + dy < 0)
            dy = -y1_;
        if (int64_t(y2_) + dy >= height_)
            dy = height_ - y2_ - 1;
    }
    if (dx == 0 && dy == 0)
        return;

    if (bitsPerPixel_ == 1) {
        const int32_t w = x2_ - x1_ + 1;
        const int64_t packed = (w + 7) / 8;
        // Source and target can overlap, so the box is first copied out, packed with its left
        // column at bit 0.
        std::vector<uint8_t> rows(size_t(packed * (y2_ - y1_ + 1)), 0);
        for (int32_t y = y1_; y <= y2_; ++y) {
            uint8_t* dst = rows.data() + (y - y1_) * packed;
            const uint8_t* src = Row(y);
            for (int32_t i = 0; i < w; ++i)
                if (Selected(src, x1_ + i))
                    dst[i >> 3] |= uint8_t(0x80 >> (i & 7));
        }
        // Rows cut off by the clip are dropped as well.
        for (int32_t y = oldY1; y <= oldY2; ++y)
            std::memset(Row(y), 0, size_t(rowLength_));
        for (int32_t y = y1_; y <= y2_; ++y) {
            const uint8_t* src = rows.data() + (y - y1_) * packed;
            uint8_t* dst = Row(y + dy);
            for (int32_t i = 0; i < w; ++i) {
                const int32_t x = x1_ + dx + i;
                const uint8_t bit = uint8_t(0x80 >> (x & 7));
                if (src[i >> 3] & (0x80 >> (i & 7)))
                    dst[x >> 3] |= bit;
                else
                    dst[x >> 3] &= uint8_t(~bit);
            }
        }
    } else {
        // A copy of the whole buffer, as source and target can overlap. Only the box is written
        // back.
        std::vector<uint8_t> copy(bits_.get(), bits_.get() + rowLength_ * height_);
        std::memset(bits_.get(), 0, size_t(rowLength_ * height_));
        for (int32_t y = y1_; y <= y2_; ++y) {
            const int32_t ty = y + dy;
            if (ty < 0 || ty >= height_)
                continue;
            const uint8_t* src = copy.data() + (height_ - 1 - y) * rowLength_;
            uint8_t* dst = Row(ty);
            for (int32_t x = x1_; x <= x2_; ++x) {
                const int32_t tx = x + dx;
                if (tx >= 0 && tx < width_)
                    dst[tx] = src[x];
            }
        }
    }
    x1_ += dx;
    x2_ += dx;
    y1_ += dy;
    y2_ += dy;
    ClampBox();
    Changed();
}

// Rebuilds the zoomed picture only when the mask version, the visible part or the zoomed size
// differs from the last call.
void TIEMask::StretchRows(const QRect& visible, QSize zoomed) {
    if (zoomVersion_ == version_ && zoomVisible_ == visible && zoomWidth_ == zoomed.width() &&
        zoomHeight_ == zoomed.height())
        return;
    zoomWidth_ = zoomed.width();
    zoomHeight_ = zoomed.height();
    zoomVisible_ = visible;
    zoomVersion_ = version_;
    zoomRowLength_ = zoomWidth_;
    zoomBuffer_.assign(size_t(zoomRowLength_ * zoomHeight_), 0);
    // Source pixels per zoomed pixel in fixed point, 16384 being 1. Showing 50 columns on 200
    // gives 4096, so columns 4..7 all read source column 1. Rounding down keeps the reads inside
    // the visible part.
    const int64_t stepX = int64_t(double(visible.width()) / zoomWidth_ * 16384);
    const int64_t stepY = int64_t(double(visible.height()) / zoomHeight_ * 16384);
    for (int32_t r = 0; r < zoomHeight_; ++r) {
        const int64_t y = visible.y() + ((r * stepY) >> 14);
        // Rows outside the box stay 0 without being read.
        if (y < y1_ || y > y2_ || y >= height_)
            continue;
        const uint8_t* row = Row(int32_t(y));
        uint8_t* out = zoomBuffer_.data() + r * zoomRowLength_;
        for (int32_t c = 0; c < zoomWidth_; ++c) {
            const int64_t x = visible.x() + ((c * stepX) >> 14);
            if (x >= x1_ && x <= x2_ && x < width_)
                out[c] = Selected(row, int32_t(x)) ? 1 : 0;
        }
    }
}

// Coordinates count from the corner of the picture StretchRows built last, so call that first.
// Positions outside it are unselected.
bool TIEMask::ZoomedSelected(int32_t c, int32_t r) const {
    if (c < 0 || r < 0 || c >= zoomWidth_ || r >= zoomHeight_)
        return false;
    return zoomBuffer_[size_t(r * zoomRowLength_ + c)] != 0;
}

} // namespace orbipix
