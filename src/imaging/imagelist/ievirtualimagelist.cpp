/*
 * Keeps the rows and alpha of many bitmaps in areas of one TIEFileBuffer and maps an area into
 * memory when it is read or written. AddBitmap gets an area from Allocate, maps it and writes the
 * rows; LoadToBitmap maps it again and reads them in the same order. Areas given up by Delete or
 * by a change of shape go to a sorted free list, which Allocate tries before it extends the file.
 * Lent bitmaps are counted copies, so edits stay out of the store until a release with writeBack
 * or a call of UpdateImage.
 */
#include "imaging/imagelist/ievirtualimagelist.h"

#include <algorithm>
#include <cstring>

#include "imaging/container/iedefs.h"

namespace orbipix {

// The record a PImage points to. A unique_ptr in images_ owns it, so its address stays the same
// when the vector grows or Delete moves it to another slot.
struct TIEVirtualImageList::TImageRecord {
    int64_t Position = 0;
    int64_t Size = 0;
    uint8_t* Data = nullptr;
    bool IsLent = false;
    // AddBitmap sets both from the bitmap; after that the setters change them, while UpdateImage
    // leaves them alone.
    int32_t OriginalWidth = 0;
    int32_t OriginalHeight = 0;
    bool HasAlpha = false;
    uint8_t MapMode = 0; // 1 read, 2 write, 3 both
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    TIEPixelFormat PixelFormat = ieNull;
    size_t Slot = 0; // place in the list's records, for a delete without a search
};

namespace {

constexpr int64_t kGrowth = 262144;

bool HasUsableAlpha(TIEBitmap* bitmap) {
    return bitmap->HasAlphaChannel() && bitmap->AlphaChannel() != nullptr;
}

} // namespace

TIEVirtualImageList::TIEVirtualImageList(const QString& prefix, bool useTempFile)
    : prefix_(prefix), useTempFile_(useTempFile) {
    ResetStore();
}

TIEVirtualImageList::~TIEVirtualImageList() {
    lent_.clear();
    mapped_.clear();
    images_.clear();
    buffer_.Close(); // the file goes with it
}

// Matches the layout that WriteRows fills: the colour rows, then with alpha one flag byte and rows
// of 8 bits per pixel. A picture of height 0 takes 0 bytes, or 1 with alpha.
int64_t TIEVirtualImageList::AreaSize(int32_t width, int32_t height, int32_t bitsPerPixel,
                                      bool hasAlpha) {
    const int64_t h = std::max(height, 0);
    int64_t size = h * IERowLength(std::max(width, 0), bitsPerPixel);
    if (hasAlpha)
        size += h * IERowLength(std::max(width, 0), 8) + 1;
    return size;
}

// No image may own an area when this runs, as all positions handed out before lose their meaning.
void TIEVirtualImageList::ResetStore() {
    buffer_.Close();
    freeAreas_.clear();
    growth_ = kGrowth;
    lastSize_ = 0;
    nextPosition_ = 0;
    fileSize_ = buffer_.AllocateFile(prefix_, useTempFile_, kGrowth) ? kGrowth : 0;
}

void TIEVirtualImageList::ReturnArea(int64_t position, int64_t size) {
    if (size <= 0)
        return;
    // Kept sorted and merged with its neighbours, so that the store does not fragment into
    // pieces no image fits in over a long session.
    auto it = std::lower_bound(freeAreas_.begin(), freeAreas_.end(), position,
                               [](const TFreeArea& a, int64_t p) { return a.position < p; });
    it = freeAreas_.insert(it, TFreeArea{position, size});
    auto next = it + 1;
    // The right neighbour is merged first, so that the left one can then absorb both. With free
    // areas {0, 100} and {300, 50}, returning {100, 200} gives {100, 250} and then {0, 350}.
    if (next != freeAreas_.end() && it->position + it->size == next->position) {
        it->size += next->size;
        freeAreas_.erase(next);
    }
    if (it != freeAreas_.begin()) {
        auto prev = it - 1;
        if (prev->position + prev->size == it->position) {
            prev->size += it->size;
            freeAreas_.erase(it);
        }
    }
}

// Takes the first free area that is large enough, else the end of the used part. On false the
// image keeps its old Position and Size.
bool TIEVirtualImageList::Allocate(PImage image, int64_t size) {
    for (auto it = freeAreas_.begin(); it != freeAreas_.end(); ++it) {
        if (it->size < size)
            continue;
        image->Position = it->position;
        image->Size = size;
        if (it->size == size) {
            freeAreas_.erase(it);
        } else {
            // The rest keeps its place in the sort order: 200 bytes taken from {1000, 500} leave
            // {1200, 300}.
            it->position += size;
            it->size -= size;
        }
        return true;
    }
    if (!buffer_.IsAllocated())
        return false;
    // A large image also raises the step for later growth. If the first image has 300000 bytes,
    // growth_ becomes 0 + 300000 and the file goes from 262144 to 562144 bytes.
    if (size > growth_)
        growth_ = lastSize_ + size;
    lastSize_ = size;
    if (nextPosition_ + size > fileSize_) {
        const int64_t newSize = std::max(fileSize_ + growth_, nextPosition_ + size);
        try {
            buffer_.SetFileSize(newSize);
        } catch (...) {
            return false;
        }
        fileSize_ = newSize;
    }
    image->Position = nextPosition_;
    image->Size = size;
    nextPosition_ += size;
    return true;
}

void TIEVirtualImageList::Unmap(PImage image) {
    if (!image->Data)
        return;
    try {
        buffer_.UnmapBuffer(image->Data);
    } catch (...) {
        // A failed write-back leaves the area as it was; the next read shows the old picture.
    }
    // Done even after a failed write-back; an image left in mapped_ would keep the eviction loop
    // in Map from ending.
    image->Data = nullptr;
    image->MapMode = 0;
    mapped_.remove(image);
}

// The pointer holds until the image is unmapped, which a later Map of another image can cause, so
// callers finish with it before they map again.
uint8_t* TIEVirtualImageList::Map(PImage image, uint8_t mode) {
    if (image->Data && image->MapMode != mode)
        Unmap(image);
    if (image->Data) {
        mapped_.remove(image);
        mapped_.push_back(image);
        return image->Data;
    }
    // The image being mapped is not in the list yet, so it cannot be the one evicted here.
    while (int32_t(mapped_.size()) > maxMapped_)
        Unmap(mapped_.front());
    if (image->Size <= 0)
        return nullptr;
    try {
        image->Data = buffer_.MapBuffer(TIEDataAccess(mode), image->Size, image->Position);
    } catch (...) {
        image->Data = nullptr;
    }
    if (!image->Data)
        return nullptr;
    image->MapMode = mode;
    mapped_.push_back(image);
    return image->Data;
}

// The record must already describe the bitmap's shape. Rows are stored from the last one to the
// first, and LoadToBitmap relies on that order.
void TIEVirtualImageList::WriteRows(PImage image, uint8_t* data, TIEBitmap* bitmap) {
    const int64_t rowLen = IERowLength(image->Width, image->BitsPerPixel);
    const int64_t copy = std::min<int64_t>(rowLen, bitmap->RowLen());
    uint8_t* out = data;
    for (int32_t y = image->Height - 1; y >= 0; --y, out += rowLen) {
        std::memcpy(out, bitmap->Scanline(y), size_t(copy));
        // A reused area holds bytes of earlier images, so the part of a row that the bitmap does
        // not supply is zeroed.
        if (copy < rowLen)
            std::memset(out + copy, 0, size_t(rowLen - copy));
    }
    if (!image->HasAlpha)
        return;
    // The flag byte keeps the channel's Full() state; LoadToBitmap removes the alpha channel when
    // it is set.
    TIEBitmap* alpha = bitmap->AlphaChannel();
    *out++ = alpha->Full() ? 1 : 0;
    const int64_t alphaLen = IERowLength(image->Width, 8);
    const int64_t alphaCopy = std::min<int64_t>(alphaLen, alpha->RowLen());
    for (int32_t y = image->Height - 1; y >= 0; --y, out += alphaLen)
        std::memcpy(out, alpha->Scanline(y), size_t(alphaCopy));
}

TIEVirtualImageList::PImage TIEVirtualImageList::AddBitmap(TIEBitmap* bitmap) {
    if (!bitmap)
        return nullptr;
    auto record = std::make_unique<TImageRecord>();
    PImage image = record.get();
    image->Width = bitmap->Width();
    image->Height = bitmap->Height();
    image->BitsPerPixel = bitmap->BitCount();
    image->PixelFormat = bitmap->PixelFormat();
    image->HasAlpha = HasUsableAlpha(bitmap);
    image->OriginalWidth = image->Width;
    image->OriginalHeight = image->Height;
    const int64_t size =
        AreaSize(image->Width, image->Height, image->BitsPerPixel, image->HasAlpha);
    if (!Allocate(image, size))
        return nullptr;
    // The record joins images_ before the mapping, because Delete finds it by its Slot when the
    // mapping fails and the area has to go back.
    image->Slot = images_.size();
    images_.push_back(std::move(record));
    if (size > 0) {
        uint8_t* data = Map(image, iedWrite);
        if (!data) {
            Delete(image);
            return nullptr;
        }
        WriteRows(image, data, bitmap);
    }
    return image;
}

bool TIEVirtualImageList::LoadToBitmap(PImage image, TIEBitmap* bitmap) {
    if (!image || !bitmap)
        return false;
    const uint8_t* data = Map(image, iedRead);
    if (!data)
        return false;
    if (bitmap->Width() != image->Width || bitmap->Height() != image->Height ||
        bitmap->PixelFormat() != image->PixelFormat)
        bitmap->Allocate(image->Width, image->Height, image->PixelFormat);
    const int64_t rowLen = IERowLength(image->Width, image->BitsPerPixel);
    const int64_t copy = std::min<int64_t>(rowLen, bitmap->RowLen());
    const uint8_t* in = data;
    for (int32_t y = image->Height - 1; y >= 0; --y, in += rowLen)
        std::memcpy(bitmap->Scanline(y), in, size_t(copy));
    // After the colour rows, in points at the flag byte. An area without alpha has none, hence
    // HasAlpha is tested first.
    if (!image->HasAlpha || in[0] != 0) {
        bitmap->RemoveAlphaChannel();
        return true;
    }
    ++in;
    TIEBitmap* alpha = bitmap->AlphaChannel();
    const int64_t alphaLen = IERowLength(image->Width, 8);
    const int64_t alphaCopy = std::min<int64_t>(alphaLen, alpha->RowLen());
    for (int32_t y = image->Height - 1; y >= 0; --y, in += alphaLen)
        std::memcpy(alpha->Scanline(y), in, size_t(alphaCopy));
    alpha->SetFull(false);
    return true;
}

bool TIEVirtualImageList::UpdateImage(PImage image, TIEBitmap* bitmap) {
    if (!image || !bitmap)
        return false;
    const bool hasAlpha = HasUsableAlpha(bitmap);
    if (bitmap->Width() != image->Width || bitmap->Height() != image->Height ||
        bitmap->BitCount() != image->BitsPerPixel || hasAlpha != image->HasAlpha) {
        // The view must go before its area is freed, as Allocate may hand out the same bytes again
        // at once.
        Unmap(image);
        // The old area goes back to the free list: a picture edited again and again must not
        // grow the store without end.
        ReturnArea(image->Position, image->Size);
        image->Width = bitmap->Width();
        image->Height = bitmap->Height();
        image->BitsPerPixel = bitmap->BitCount();
        image->HasAlpha = hasAlpha;
        if (!Allocate(image, AreaSize(image->Width, image->Height, image->BitsPerPixel,
                                      image->HasAlpha))) {
            // The old area is already on the free list; with its Size kept, a later Delete would
            // return it twice.
            image->Size = 0;
            return false;
        }
    }
    image->PixelFormat = bitmap->PixelFormat();
    uint8_t* data = Map(image, iedRead | iedWrite);
    if (!data)
        return image->Size == 0;
    WriteRows(image, data, bitmap);
    return true;
}

// The pointer leads into lent_ and ends with the next change to that vector. The bitmap behind it
// keeps its address, as a unique_ptr holds it.
TIEVirtualImageList::TLent* TIEVirtualImageList::LentOf(PImage image) {
    for (TLent& l : lent_)
        if (l.image == image)
            return &l;
    return nullptr;
}

const TIEVirtualImageList::TLent* TIEVirtualImageList::LentOf(PImage image) const {
    for (const TLent& l : lent_)
        if (l.image == image)
            return &l;
    return nullptr;
}

TIEBitmap* TIEVirtualImageList::GetBitmap(PImage image) {
    if (!image)
        return nullptr;
    if (TLent* l = LentOf(image)) {
        ++l->count;
        return l->bitmap.get();
    }
    auto bitmap = std::make_unique<TIEBitmap>();
    if (!LoadToBitmap(image, bitmap.get()))
        return nullptr;
    image->IsLent = true;
    lent_.push_back(TLent{image, std::move(bitmap), 1});
    return lent_.back().bitmap.get();
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool writeBack) {
    auto it = std::find_if(lent_.begin(), lent_.end(),
                           [bitmap](const TLent& l) { return l.bitmap.get() == bitmap; });
    if (!bitmap || it == lent_.end())
        return;
    // Each release with writeBack stores the bitmap at once, even while other borrowers still hold
    // it.
    if (writeBack)
        UpdateImage(it->image, it->bitmap.get());
    if (--it->count > 0)
        return;
    it->image->IsLent = false;
    lent_.erase(it);
}

void TIEVirtualImageList::ReleaseBitmapOf(PImage image, bool writeBack) {
    if (TLent* l = LentOf(image))
        ReleaseBitmap(l->bitmap.get(), writeBack);
}

// Also destroys a lent bitmap of the image, whatever its count. The handle must still be live,
// because its Slot is read first; a live record of another list fails the comparison and is
// ignored.
void TIEVirtualImageList::Delete(PImage image) {
    if (!image || image->Slot >= images_.size() || images_[image->Slot].get() != image)
        return;
    lent_.erase(std::remove_if(lent_.begin(), lent_.end(),
                               [image](const TLent& l) { return l.image == image; }),
                lent_.end());
    Unmap(image);
    ReturnArea(image->Position, image->Size);
    // Copied because the assignment below frees the record. The last record fills the gap, so the
    // others keep their slots but the order changes.
    const size_t slot = image->Slot;
    if (slot + 1 != images_.size()) {
        images_[slot] = std::move(images_.back());
        images_[slot]->Slot = slot;
    }
    images_.pop_back();
    if (images_.empty())
        ResetStore();
}

// Bitmaps still lent are destroyed too, so their pointers end here. The views are unmapped before
// ResetStore closes the buffer.
void TIEVirtualImageList::Clear() {
    lent_.clear();
    for (auto& r : images_)
        Unmap(r.get());
    images_.clear();
    mapped_.clear();
    freeAreas_.clear();
    // The list stays usable: an emptied store starts again at its first size.
    ResetStore();
}

// While the image is lent, the width comes from the lent bitmap, so an edit shows before it is
// written back. Height, bit count and pixel format work the same way.
int32_t TIEVirtualImageList::GetImageWidth(PImage image) const {
    if (const TLent* l = LentOf(image))
        return l->bitmap->Width();
    return image ? image->Width : 0;
}

int32_t TIEVirtualImageList::GetImageHeight(PImage image) const {
    if (const TLent* l = LentOf(image))
        return l->bitmap->Height();
    return image ? image->Height : 0;
}

int32_t TIEVirtualImageList::GetImageBitCount(PImage image) const {
    if (const TLent* l = LentOf(image))
        return l->bitmap->BitCount();
    return image ? image->BitsPerPixel : 0;
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(PImage image) const {
    if (const TLent* l = LentOf(image))
        return l->bitmap->PixelFormat();
    return image ? image->PixelFormat : ieNull;
}

// Read from the record even while the image is lent, so a change of alpha shows after the
// write-back.
bool TIEVirtualImageList::GetImageHasAlpha(PImage image) const {
    return image && image->HasAlpha;
}

int32_t TIEVirtualImageList::GetImageOriginalWidth(PImage image) const {
    return image ? image->OriginalWidth : 0;
}

int32_t TIEVirtualImageList::GetImageOriginalHeight(PImage image) const {
    return image ? image->OriginalHeight : 0;
}

void TIEVirtualImageList::SetImageOriginalWidth(PImage image, int32_t value) {
    if (image)
        image->OriginalWidth = value;
}

void TIEVirtualImageList::SetImageOriginalHeight(PImage image, int32_t value) {
    if (image)
        image->OriginalHeight = value;
}

bool TIEVirtualImageList::IsMapped(PImage image) const {
    return image && image->Data != nullptr;
}

// Null gives -1, because 0 is a real position in the store.
int64_t TIEVirtualImageList::ImagePosition(PImage image) const {
    return image ? image->Position : -1;
}

} // namespace orbipix
