// The selection of an image: one bit (selected or not) or one byte (degree 0..255) per pixel,
// with the bounding box of the selected pixels. Coordinates are image pixels, y downwards;
// boxes are inclusive. Rows are stored bottom-up (image row y at (Height - 1 - y) x RowLength).
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

class QImage;
class QPainter;

namespace orbipix {

class TIEBitmap;

class TIEMask {
public:
    // A point whose x is this separates the polygons given to AddPolygons.
    static constexpr int32_t PolygonBreak = 1048575;
    static constexpr int32_t EmptyBox = std::numeric_limits<int32_t>::max();

    TIEMask() = default;
    ~TIEMask();
    TIEMask(const TIEMask&) = delete;
    TIEMask& operator=(const TIEMask&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitsPerPixel() const { return bitsPerPixel_; }
    int64_t RowLength() const { return rowLength_; }
    const uint8_t* Bits() const { return bits_.get(); }
    int32_t X1() const { return x1_; }
    int32_t Y1() const { return y1_; }
    int32_t X2() const { return x2_; }
    int32_t Y2() const { return y2_; }
    bool Full() const { return full_; }
    void SetFull(bool full) { full_ = full; }
    // -1 shades unselected pixels as a grey checkerboard, 0..100 multiplies them by that percent.
    int32_t OutsideShade() const { return outsideShade_; }
    void SetOutsideShade(int32_t shade) { outsideShade_ = shade; }

    // Zero-filled bits of the given size (bits per pixel 1 or 8), empty box, not full.
    void AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
    void FreeBits();
    // New size keeping the content at the top-left corner.
    void Resize(int32_t width, int32_t height);

    // 1-bit: 0 or non-zero; 8-bit: the degree; 0 outside the mask.
    int32_t GetPixel(int32_t x, int32_t y) const;
    bool IsPointInside(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
    void SetPixel(int32_t x, int32_t y, int32_t value);
    // Start of stored row `row`; writing through it is the caller's business (call SyncRect).
    uint8_t* Scanline(int32_t row);
    const uint8_t* Scanline(int32_t row) const;

    // Every byte becomes the value; the box is left as it is.
    void Fill(int32_t value);
    void Empty();
    bool IsEmpty() const { return x1_ == EmptyBox; }
    void SyncRect();
    void CheckFull();

    // Selects x1..x2 of row y (1-bit: any non-zero value sets, nothing clears); returns the
    // pixels written. The box is not touched.
    int32_t FillSpan(int32_t value, int32_t x1, int32_t y, int32_t x2);
    // Even-odd fill; the right and bottom edges of the polygon are not filled.
    void FillPolygon(int32_t value, const QPoint* points, int32_t count);
    // Several polygons separated by points whose x is PolygonBreak.
    void AddPolygons(int32_t value, const QPoint* points, int32_t count);
    // Moves the selection. With clip the part that would leave the mask is dropped; without
    // it dx and dy are reduced so that the box stays inside, and handed back.
    void Translate(int32_t& dx, int32_t& dy, bool clip);

    // Copies the source pixels under the selected pixels of the box into dest (same pixel
    // format only; 8-bit masks blend by degree). The "at box" flags say that an image holds
    // only the box region.
    void CopyBitmapThroughMask(TIEBitmap& dest, TIEBitmap& source, bool copyAlpha, bool sourceAtBox,
                               bool destAtBox) const;
    // Gives dest an alpha channel that is the selection over the box: min(source alpha, degree)
    // where selected, 0 elsewhere.
    friend void IEMaskToAlpha(const TIEMask& mask, TIEBitmap& dest, TIEBitmap& source,
                              bool sourceAtBox, bool destAtBox);

    // Inverts the canvas under the selected pixels of `source` (mask pixels) scaled to `dest`.
    void DrawXor(QPainter& canvas, const QRect& dest, const QRect& source) const;
    // The crawling border of the selection: `visible` is the shown part of the mask, `zoomed`
    // its size on screen, drawn at `offset`; dashes of four pixels advance with `phase`.
    void DrawOutline(QPainter& canvas, QPoint offset, const QRect& visible, QSize zoomed,
                     QColor colour1, QColor colour2, int32_t phase);
    // Shades the unselected pixels of a 24-bit picture in which the visible part of the mask is
    // drawn at `offset` with the zoomed size; bitmap rows above `firstRow` are left alone.
    void DrawOutside(QImage& bitmap, QPoint offset, const QRect& visible, QSize zoomed,
                     int32_t firstRow);

private:
    uint8_t* Row(int32_t y) { return bits_.get() + (height_ - 1 - y) * rowLength_; }
    const uint8_t* Row(int32_t y) const { return bits_.get() + (height_ - 1 - y) * rowLength_; }
    bool Selected(const uint8_t* row, int32_t x) const {
        return bitsPerPixel_ == 1 ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] != 0;
    }
    bool FullySelects(int32_t value) const {
        return bitsPerPixel_ == 1 ? value != 0 : (value & 255) == 255;
    }
    void ClampBox();
    void Changed() { ++version_; }
    // The nearest-neighbour zoomed copy of the visible part, kept while nothing changes.
    void StretchRows(const QRect& visible, QSize zoomed);
    bool ZoomedSelected(int32_t c, int32_t r) const;

    int32_t width_ = 0, height_ = 0, bitsPerPixel_ = 0;
    int64_t rowLength_ = 0;
    std::unique_ptr<uint8_t[]> bits_;
    int32_t x1_ = EmptyBox, y1_ = EmptyBox, x2_ = 0, y2_ = 0;
    bool full_ = false;
    int32_t outsideShade_ = -1;

    std::vector<uint8_t> zoomBuffer_;
    int64_t zoomRowLength_ = 0;
    int32_t zoomWidth_ = 0, zoomHeight_ = 0;
    QRect zoomVisible_;
    uint64_t version_ = 0, zoomVersion_ = ~uint64_t(0);
};

void IEMaskToAlpha(const TIEMask& mask, TIEBitmap& dest, TIEBitmap& source, bool sourceAtBox,
                   bool destAtBox);

} // namespace orbipix
