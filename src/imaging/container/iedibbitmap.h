// Three small relatives of TIEBitmap. TIEDibbitmap is a picture that QPainter can draw into (the
// stand-in for a device-independent bitmap with its own device context), 1 or 24 bits per pixel;
// its pixels are then copied into a TIEBitmap. TIEWorkBitmap is a bare pixel buffer that
// resampling and blurring use as scratch (rows bottom-up, 32-bit aligned).
// TIEVirtualClippedBitmap shows a rectangle of another image without copying it.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>

#include "imaging/container/ieutils.h"

namespace orbipix {

class TIEDibbitmap : public TIEBaseBitmap {
public:
    TIEDibbitmap() = default;
    ~TIEDibbitmap() override { FreeDIB(); }
    TIEDibbitmap(const TIEDibbitmap&) = delete;
    TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

    // 1 or 24 bits per pixel; false for an empty size, another depth or no memory.
    bool AllocateDIB(int32_t width, int32_t height, int32_t bitCount);
    void FreeDIB();
    // The picture to draw into with a QPainter (rows top-down, 32-bit aligned; 1-bit pixels
    // index black 0 and white 1).
    QImage& Image() { return image_; }

    uint8_t* Scanline(int32_t row) override { return image_.scanLine(row); }
    int32_t BitCount() const override { return bitCount_; }
    int32_t Height() const override { return height_; }
    int32_t Width() const override { return width_; }
    TIEPixelFormat PixelFormat() const override;
    int32_t RowLen() const override { return rowLen_; }
    TRGB GetPaletteColor(int32_t) override { return TRGB{}; }
    void SetPaletteColor(int32_t, const TRGB&) override {}
    int32_t GetPaletteLength() override { return 0; }
    // ie1g and ie24RGB only.
    bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
    // Only from another TIEDibbitmap.
    void Assign(TIEBaseBitmap* source) override;
    void CopyPaletteTo(TIEBaseBitmap*) override {}

private:
    int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLen_ = 0;
    QImage image_;
};

class TIEWorkBitmap {
public:
    TIEWorkBitmap() = default;
    TIEWorkBitmap(int32_t width, int32_t height, int32_t bitCount);
    ~TIEWorkBitmap() { FreeBits(); }
    TIEWorkBitmap(const TIEWorkBitmap&) = delete;
    TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

    // Keeps the buffer when nothing changes; the content is zero after a new allocation.
    void AllocateBits(int32_t width, int32_t height, int32_t bitCount);
    void FreeBits();

    uint8_t* Scanline(int32_t row) { return bits_ + int64_t(rowLen_) * (height_ - row - 1); }
    uint8_t* GetPixelAddress8(int32_t row, int32_t x) { return Scanline(row) + x; }
    uint8_t* GetPixelAddress32(int32_t row, int32_t x) { return Scanline(row) + 4 * x; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitCount() const { return bitCount_; }
    int32_t RowLen() const { return rowLen_; }
    uint8_t* Bits() { return bits_; }

private:
    int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLen_ = 0;
    uint8_t* bits_ = nullptr;
};

// A rectangle of a parent image of whole bytes per pixel (24-bit images and their 8-bit alpha
// channels), read and written in place: row r is the parent's row top + r from column left.
// It must not outlive the parent and sees every change of the parent's pixels.
class TIEVirtualClippedBitmap : public TIEBitmap {
public:
    // `rect` is cut to the parent.
    TIEVirtualClippedBitmap(TIEBitmap* parent, const QRect& rect);
    ~TIEVirtualClippedBitmap() override;

    uint8_t* Scanline(int32_t row) override {
        return parent_->Scanline(row + rect_.top()) + offset_;
    }
    // Width, height, format and row length are the base fields, set to the rectangle's.
    TRGB GetPaletteColor(int32_t index) override { return parent_->GetPaletteColor(index); }
    int32_t GetPaletteLength() override { return parent_->GetPaletteLength(); }
    // A view of the parent's alpha channel (created on the parent when missing).
    TIEBitmap* GetAlphaChannel() override;
    uint8_t* MapRow(int32_t row) override { return parent_->MapRow(row + rect_.top()) + offset_; }
    void UnmapRow(int32_t row) override { parent_->UnmapRow(row + rect_.top()); }

    TIEBitmap* Parent() const { return parent_; }
    const QRect& Rect() const { return rect_; }

private:
    TIEBitmap* parent_;
    QRect rect_;
    TIEPixelFormat format_;
    int32_t bitCount_, rowLen_, offset_;
    std::unique_ptr<TIEVirtualClippedBitmap> alphaView_;
};

} // namespace orbipix
