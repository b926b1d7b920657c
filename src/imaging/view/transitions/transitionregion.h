// Drawing primitives of the transition effects on 24-bit frames (3 bytes a pixel, rows padded as
// QImage pads them): rectangle copies, filtered stretches and clip regions kept as spans per row,
// so that every effect is row copies and never a per-pixel test.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QImage>

namespace orbipix {

// A rectangle as (left, top, right, bottom), right and bottom excluded.
struct TIERect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TIEPoint {
    int32_t X = 0, Y = 0;
};

// Copies rectangle `s` of `src` into rectangle `d` of `dst`, stretched with a bilinear filter when
// the sizes differ. A destination with left > right (or top > bottom) is mirrored along that axis
// and covers the columns (rows) min + 1 .. max. Samples outside `src` repeat its edge; the
// destination is clipped to `dst`. Equal sizes give an exact copy. `src` may not be `dst`.
void IEStretchCopy(QImage& dst, TIERect d, const QImage& src, TIERect s);

// Copies `src` onto `dst` with its top-left corner at (x, y), clipped.
void IEBlitAt(QImage& dst, const QImage& src, int32_t x, int32_t y);

// A clip region over a frame: for every row the covered columns as sorted, disjoint spans. A pixel
// belongs to a shape when its centre does (left and top edges included, right and bottom not).
class TIERegion {
public:
    void Reset(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    void AddRect(const TIERect& r);
    // A rectangle whose corners are quarters of an ellipse of ew x eh (clamped to the rectangle).
    void AddRoundRect(const TIERect& r, int32_t ew, int32_t eh);
    // A polygon filled by the non-zero winding rule.
    void AddPolygon(const TIEPoint* points, int32_t count);

    // Sorts and merges the spans of every row; the operations below need it.
    void Normalize();
    void Invert();                              // everything of the frame not covered
    void IntersectWith(const TIERegion& other); // both normalised

    bool Contains(int32_t x, int32_t y) const; // normalised
    // Copies the covered pixels of `src` (same size as the region) into `dst`.
    void Draw(QImage& dst, const QImage& src) const;

private:
    using TSpan = std::pair<int32_t, int32_t>;
    void AddSpan(int32_t y, int32_t x0, int32_t x1);

    int32_t width_ = 0, height_ = 0;
    std::vector<std::vector<TSpan>> rows_;
    std::vector<std::pair<int32_t, int32_t>> crossings_; // scratch of AddPolygon
};

} // namespace orbipix
