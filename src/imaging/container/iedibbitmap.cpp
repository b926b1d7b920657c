/*
 * Allocates, copies and releases the pixels of the drawable picture and of the scratch buffer, and
 * sets up the view that borrows a parent's rows. Both allocators free the old storage first and
 * set the size fields only after success, so a failed allocation leaves an object of size 0. The
 * view owns no pixels: it copies the parent's format and display settings once, when it is
 * constructed, and hands out addresses inside the parent's rows.
 */
#include "imaging/container/iedibbitmap.h"

#include <cstring>

namespace orbipix {

// Rejected arguments leave the current picture as it was; once FreeDIB has run, a failed
// allocation leaves the object empty.
bool TIEDibbitmap::AllocateDIB(int32_t width, int32_t height, int32_t bitCount) {
    if (width < 1 || height < 1 || (bitCount != 1 && bitCount != 24))
        return false;
    FreeDIB();
    QImage image(width, height, bitCount == 1 ? QImage::Format_Mono : QImage::Format_BGR888);
    if (image.isNull())
        return false;
    if (bitCount == 1)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    image_ = std::move(image);
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    // Matches the 32-bit row alignment of QImage: 5 pixels of 24 bits need 15 bytes and take 16.
    rowLen_ = int32_t(IERowLength(width, bitCount));
    return true;
}

void TIEDibbitmap::FreeDIB() {
    image_ = QImage();
    width_ = height_ = bitCount_ = rowLen_ = 0;
}

TIEPixelFormat TIEDibbitmap::PixelFormat() const {
    return bitCount_ == 1 ? ie1g : bitCount_ == 24 ? ie24RGB : ieNull;
}

bool TIEDibbitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
    if (format == ie1g)
        return AllocateDIB(width, height, 1);
    if (format == ie24RGB)
        return AllocateDIB(width, height, 24);
    return false;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source) {
    auto* other = dynamic_cast<TIEDibbitmap*>(source);
    // Assigning to itself must stop here, because AllocateDIB would free the very pixels to be
    // copied. An empty source fails the allocation's size check, so the old picture stays.
    if (!other || other == this || !AllocateDIB(other->width_, other->height_, other->bitCount_))
        return;
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(Scanline(y), other->Scanline(y), size_t(rowLen_));
}

TIEWorkBitmap::TIEWorkBitmap(int32_t width, int32_t height, int32_t bitCount) {
    if (width > 0 && height > 0)
        AllocateBits(width, height, bitCount);
}

void TIEWorkBitmap::AllocateBits(int32_t width, int32_t height, int32_t bitCount) {
    // A reused buffer keeps its old pixels; only a new one is zeroed.
    if (bits_ && width == width_ && height == height_ && bitCount == bitCount_)
        return;
    FreeBits();
    const int64_t rowLen = IERowLength(width, bitCount);
    void* bits = IETaggedAlloc(rowLen * height);
    if (!bits)
        return;
    std::memset(bits, 0, size_t(rowLen * height));
    bits_ = static_cast<uint8_t*>(bits);
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    rowLen_ = int32_t(rowLen);
}

void TIEWorkBitmap::FreeBits() {
    if (bits_) {
        void* p = bits_;
        IETaggedFree(p);
    }
    bits_ = nullptr;
    width_ = height_ = bitCount_ = rowLen_ = 0;
}

} // namespace orbipix

namespace orbipix {

// Describes pixels held elsewhere: only base fields are written, nothing is allocated.
void TIEBitmap::SetViewGeometry(int32_t width, int32_t height, TIEPixelFormat format,
                                int32_t rowLen, TIELocation location, bool isAlpha) {
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    bitCount_ = IEBitsPerPixel(format);
    rowLen_ = rowLen;
    location_ = location;
    isAlpha_ = isAlpha;
    needAlloc_ = true;
}

// The initialisers build on each other in declaration order. The offset is in bytes: a left edge
// of 10 in a 24-bit parent gives 3 x 10 = 30.
TIEVirtualClippedBitmap::TIEVirtualClippedBitmap(TIEBitmap* parent, const QRect& rect)
    : parent_(parent), rect_(rect.intersected(QRect(0, 0, parent->Width(), parent->Height()))),
      format_(parent->PixelFormat()), bitCount_(IEBitsPerPixel(format_)),
      rowLen_(int32_t(IERowLength(rect_.width(), bitCount_, parent->RowAlign))),
      offset_(bitCount_ / 8 * rect_.left()) {
    SetViewGeometry(rect_.width(), rect_.height(), format_, rowLen_,
                    parent->Location() == ieFile ? ieFile : ieMemory, parent->IsAlpha());
    Contrast = parent->Contrast;
    ChannelOffset = parent->ChannelOffset;
    HasChannelOffset = parent->HasChannelOffset;
    RangeMin = parent->RangeMin;
    RangeMax = parent->RangeMax;
}

TIEVirtualClippedBitmap::~TIEVirtualClippedBitmap() {
    alphaView_.reset();
    // The pixels are the parent's: nothing of them is freed here.
    SetViewGeometry(0, 0, ieNull, 0, ieMemory, false);
}

// The alpha view is made on first request with the same rectangle, then kept and owned here. A
// view that is itself an alpha channel has none.
TIEBitmap* TIEVirtualClippedBitmap::GetAlphaChannel() {
    if (IsAlpha())
        return nullptr;
    if (!alphaView_) {
        TIEBitmap* alpha = parent_->GetAlphaChannel();
        if (!alpha)
            return nullptr;
        alphaView_ = std::make_unique<TIEVirtualClippedBitmap>(alpha, rect_);
    }
    return alphaView_.get();
}

} // namespace orbipix
