// The viewer's resample cache: a small ring of pictures already scaled to the view, keyed on the
// file's path, size and last write and on the view size they were made for, so that a later visit
// of the same file is shown without decoding. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;

// One slot.
struct TResampleCaches {
    QString Path;       // empty: a free slot
    int64_t Stamp = -1; // last write in nanoseconds when stored; -1 matches no file
    int64_t Size = -1;
    int32_t ViewWidth = 0;
    int32_t ViewHeight = 0;
    std::unique_ptr<TIEBitmap> Bitmap; // created on first use, kept for reuse
    std::unique_ptr<TIOParamsVals> Params;
};

class TResampleCache {
public:
    explicit TResampleCache(int32_t slotCount);
    ~TResampleCache();

    int32_t SlotCount() const { return int32_t(slots_.size()); }
    int32_t WritePos() const { return writePos_; }
    const TResampleCaches& Slot(int32_t index) const { return slots_[size_t(index)]; }

    // A copy of the picture and its parameters for the file as it is on disk now, made for a view
    // of the given size. A path stored again keeps one slot, now the newest. Nothing is stored for
    // an empty picture.
    void Store(const QString& path, TIEBitmap& bitmap, const TIOParamsVals& params,
               int32_t viewWidth, int32_t viewHeight);
    // The same with a copy made beforehand (on a worker), which the slot takes over.
    void Store(const QString& path, std::unique_ptr<TIEBitmap> copy, const TIOParamsVals& params,
               int32_t viewWidth, int32_t viewHeight);
    // The slot holding the file as it is on disk now, made for a view at least as large as the
    // given view area (with rfBilinear: at most 9 pixels larger, as that filter shows a larger
    // picture visibly softer); nullptr when none.
    const TResampleCaches* Lookup(const QString& path, int32_t viewAreaWidth,
                                  int32_t viewAreaHeight, TResampleFilter filter) const;
    // Whether a slot holds the file as it is now for a view at least this large.
    bool IsIn(const QString& path, int32_t viewWidth, int32_t viewHeight) const;
    // After the file was rewritten from the shown picture: the slot no longer matches the disk;
    // it keeps a rescale of the shown bitmap when that is larger than the view, else it is freed.
    void Refresh(const QString& path, TIEBitmap& shown, int32_t viewWidth, int32_t viewHeight,
                 TResampleFilter filter);
    // Forgets every slot; freeSlots also frees their pictures, else they shrink to 1 x 1.
    void Clear(bool freeSlots);

private:
    int32_t FindPath(const QString& path) const;
    // The slot a store for path writes (the path's own, moved to the newest place, or the
    // oldest), stamped with the file's identity; the write position then moves on.
    TResampleCaches* NextSlotFor(const QString& path, int32_t viewWidth, int32_t viewHeight);

    std::vector<TResampleCaches> slots_;
    int32_t writePos_ = 0;
};

} // namespace orbipix
