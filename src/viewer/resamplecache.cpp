/*
 * Keeps scaled pictures in a ring of slots whose number is fixed at construction. Both Store
 * methods get their slot from NextSlotFor, which stamps it with the file's identity and moves the
 * write position on; Lookup and IsIn find a slot by path and compare that stamp with the file on
 * disk. A slot counts as free while its Path is empty, so Path is filled in last, after picture
 * and parameters.
 */
#include "viewer/resamplecache.h"

#include <algorithm>

#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/resamplebitmap.h"
#include "viewer/backgroundload.h"

namespace orbipix {

// A negative count becomes an empty ring; the Store methods return early for it, because
// NextSlotFor divides by the slot count.
TResampleCache::TResampleCache(int32_t slotCount) : slots_(size_t(std::max(0, slotCount))) {}

TResampleCache::~TResampleCache() = default;

// An empty path never matches, as it would otherwise find the first free slot.
int32_t TResampleCache::FindPath(const QString& path) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!path.isEmpty() && slots_[i].Path == path)
            return int32_t(i);
    return -1;
}

// Needs at least one slot. With 4 slots, write position 2 and the path in slot 3, the position
// steps back to 1, slot 0 moves to 3, slot 1 to 0, the path's slot to 1, and the position ends at
// 2 again, still at the oldest slot.
TResampleCaches* TResampleCache::NextSlotFor(const QString& path, int32_t viewWidth,
                                             int32_t viewHeight) {
    const int32_t n = SlotCount();
    const int32_t found = FindPath(path);
    if (found >= 0) {
        // The path's slot moves to the newest place; the slots after it close up.
        writePos_ = (writePos_ + n - 1) % n;
        if (writePos_ != found) {
            TResampleCaches taken = std::move(slots_[size_t(found)]);
            for (int32_t i = found; i != writePos_; i = (i + 1) % n)
                slots_[size_t(i)] = std::move(slots_[size_t((i + 1) % n)]);
            slots_[size_t(writePos_)] = std::move(taken);
        }
    }
    TResampleCaches& slot = slots_[size_t(writePos_)];
    const TFileIdentity id = IdentifyFile(path);
    // Unusable until the picture is in: a failed copy must not leave another file's picture
    // under this path.
    slot.Path.clear();
    slot.Stamp = id.ModifiedNs;
    slot.Size = id.Size;
    slot.ViewWidth = viewWidth;
    slot.ViewHeight = viewHeight;
    if (!slot.Params)
        slot.Params = std::make_unique<TIOParamsVals>();
    // Moves on before the caller has copied anything, so a slot whose copy fails stays empty until
    // the ring comes round again.
    writePos_ = (writePos_ + 1) % n;
    return &slot;
}

void TResampleCache::Store(const QString& path, TIEBitmap& bitmap, const TIOParamsVals& params,
                           int32_t viewWidth, int32_t viewHeight) {
    if (SlotCount() == 0 || bitmap.Width() <= 0 || bitmap.Height() <= 0 || path.isEmpty())
        return;
    try {
        TResampleCaches& slot = *NextSlotFor(path, viewWidth, viewHeight);
        if (!slot.Bitmap)
            slot.Bitmap = std::make_unique<TIEBitmap>();
        // Assigns into the bitmap the slot already has, if any; the parameters exist by now
        // because NextSlotFor creates them.
        slot.Bitmap->Assign(&bitmap);
        slot.Params->Assign(params);
        slot.Path = path;
    } catch (...) {
        // Not cached: the file is decoded again when it is shown.
    }
}

void TResampleCache::Store(const QString& path, std::unique_ptr<TIEBitmap> copy,
                           const TIOParamsVals& params, int32_t viewWidth, int32_t viewHeight) {
    if (SlotCount() == 0 || !copy || copy->Width() <= 0 || copy->Height() <= 0 || path.isEmpty())
        return;
    try {
        TResampleCaches& slot = *NextSlotFor(path, viewWidth, viewHeight);
        // The slot becomes the owner of the copy, and the picture it held before is freed.
        slot.Bitmap = std::move(copy);
        slot.Params->Assign(params);
        slot.Path = path;
    } catch (...) {
        // A copy that cannot be kept is only a cache miss: the next show resamples again.
    }
}

const TResampleCaches* TResampleCache::Lookup(const QString& path, int32_t viewAreaWidth,
                                              int32_t viewAreaHeight,
                                              TResampleFilter filter) const {
    const int32_t found = FindPath(path);
    if (found < 0)
        return nullptr;
    const TResampleCaches& slot = slots_[size_t(found)];
    const TFileIdentity id = IdentifyFile(path);
    if (!id.Valid() || id.ModifiedNs != slot.Stamp || id.Size != slot.Size || !slot.Bitmap)
        return nullptr;
    // For a view area 1000 wide, bilinear accepts slots made for 1000 to 1009, while the other
    // filters accept any width from 1000 up. The height is tested the same way.
    const bool fits =
        filter == rfBilinear
            ? slot.ViewWidth >= viewAreaWidth && slot.ViewWidth < viewAreaWidth + 10 &&
                  slot.ViewHeight >= viewAreaHeight && slot.ViewHeight < viewAreaHeight + 10
            : slot.ViewWidth >= viewAreaWidth && slot.ViewHeight >= viewAreaHeight;
    return fits ? &slot : nullptr;
}

bool TResampleCache::IsIn(const QString& path, int32_t viewWidth, int32_t viewHeight) const {
    const int32_t found = FindPath(path);
    if (found < 0)
        return false;
    const TResampleCaches& slot = slots_[size_t(found)];
    const TFileIdentity id = IdentifyFile(path);
    return id.Valid() && id.ModifiedNs == slot.Stamp && id.Size == slot.Size &&
           slot.ViewWidth >= viewWidth && slot.ViewHeight >= viewHeight && slot.Bitmap;
}

void TResampleCache::Refresh(const QString& path, TIEBitmap& shown, int32_t viewWidth,
                             int32_t viewHeight, TResampleFilter filter) {
    const int32_t found = FindPath(path);
    if (found < 0)
        return;
    TResampleCaches& slot = slots_[size_t(found)];
    try {
        if ((shown.Width() <= viewWidth && shown.Height() <= viewHeight) || viewWidth <= 0 ||
            viewHeight <= 0) {
            // Only the path is cleared; the bitmap stays allocated for the next picture stored
            // here.
            slot.Path.clear();
        } else if (slot.Bitmap) {
            int32_t w = shown.Width(), h = shown.Height();
            IEFitSizeKeepAspect(w, h, viewWidth, viewHeight);
            slot.Bitmap->Allocate(w, h, ie24RGB);
            ResampleBitmap(&shown, slot.Bitmap.get(), filter);
        }
    } catch (...) {
        // The slot is emptied, so a half-made copy is never shown; the next show resamples.
        slot.Path.clear();
    }
    // The stamp no longer fits the file, but a path that was kept is still found, so the next
    // Store for it takes this slot again.
    slot.Stamp = -1;
    slot.Size = -1;
}

void TResampleCache::Clear(bool freeSlots) {
    for (TResampleCaches& slot : slots_) {
        slot.Path.clear();
        if (freeSlots) {
            slot.Bitmap.reset();
            slot.Params.reset();
        } else if (slot.Bitmap && slot.Bitmap->Width() != 1) {
            // A width of 1 marks a picture already shrunk, which needs no new allocation.
            slot.Bitmap->Allocate(1, 1, ie24RGB);
        }
    }
}

} // namespace orbipix
