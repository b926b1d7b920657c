// The rendering cache's entries and the measurement of the view's selection polygon.
#include <cmath>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

// Finds or creates the bitmap for an object at its scaled size. The returned bitmap may hold no
// usable rendering yet: the Valid flag tells, and it is set only by MarkObjectCacheValid. The
// cache entry owns the bitmap. Null means that the id is not positive, the size is too large or
// the allocation failed.
TIEBitmap* TIEVObjectStore::ObjectCacheEntry(int32_t objectId, int32_t width, int32_t height,
                                             double factor) {
    if (objectId <= 0)
        return nullptr;
    // Corners may be swapped, so the size is taken without its sign, and at least one pixel is
    // kept. A width of -33 at factor 0.5 gives 16.5, cut to 16 below.
    const double w = std::max(1.0, std::fabs(double(width)) * factor);
    const double h = std::max(1.0, std::fabs(double(height)) * factor);
    // Sizes come from files: an entry beyond the allocation limit is not made.
    if (!(w <= limits::kMaxSide && h <= limits::kMaxSide) ||
        !limits::FitsAllocation(limits::RowBytes(int64_t(w), 24), int64_t(h) * 2))
        return nullptr;
    const auto pw = int32_t(w), ph = int32_t(h);
    TCacheEntry& entry = cache_[objectId];
    if (!entry.Bitmap)
        entry.Bitmap = std::make_unique<TIEBitmap>();
    // A bitmap of the right size is reused together with its flag; any other size discards the old
    // rendering.
    if (entry.Bitmap->Width() != pw || entry.Bitmap->Height() != ph) {
        entry.Valid = false;
        if (!entry.Bitmap->Allocate(pw, ph, ie24RGB)) {
            cache_.erase(objectId);
            return nullptr;
        }
        entry.Bitmap->GetAlphaChannel();
    }
    return entry.Bitmap.get();
}

// Not a pure query: on success it also makes the cached bitmap the current rendering. On failure
// currentRendering_ is left as it was.
bool TIEVObjectStore::IsObjectCacheValid(int32_t objectId) {
    const auto it = cache_.find(objectId);
    if (it == cache_.end() || !it->second.Valid)
        return false;
    currentRendering_ = it->second.Bitmap.get();
    return true;
}

void TIEVObjectStore::MarkObjectCacheValid(int32_t objectId) {
    const auto it = cache_.find(objectId);
    if (it != cache_.end())
        it->second.Valid = true;
}

// Keeps the bitmap for reuse and clears only the flag. The result tells whether a valid rendering
// was lost by it.
bool TIEVObjectStore::InvalidateObjectCache(int32_t objectId) {
    const auto it = cache_.find(objectId);
    if (it == cache_.end())
        return false;
    const bool was = it->second.Valid;
    it->second.Valid = false;
    return was;
}

void TIEVObjectStore::InvalidateAllObjectCaches() {
    for (auto& [id, entry] : cache_)
        entry.Valid = false;
}

// Drops the entries of objects no longer in the z-order and marks the remaining ones invalid.
// Extracting moves an entry without copying its bitmap; the leftovers are freed with the local map
// after the swap.
void TIEVObjectStore::PurgeObjectCache() {
    std::map<int32_t, TCacheEntry> kept;
    for (const int32_t hobj : zOrder_) {
        const auto it = cache_.find(slots_[size_t(hobj)].ObjectId);
        if (it != cache_.end()) {
            it->second.Valid = false;
            kept.insert(cache_.extract(it));
        }
    }
    cache_.swap(kept);
    // The current rendering may have belonged to a freed entry.
    currentRendering_ = nullptr;
}

// Sums the sides of each part of the polygon in units, scaling x and y separately: with 0.5 units
// per pixel, (0,0) to (6,8) measures 5. Parts are divided by separator points. Each part is closed
// back to its first point, except that an open last part ends at the mouse while drawing and
// otherwise stays open.
double TIEVObjectStore::MeasureSelectionLength(const std::vector<QPoint>& polygon, bool open,
                                               bool drawing, QPoint mouse) const {
    const auto segment = [this](QPoint a, QPoint b) {
        return std::hypot((double(b.x()) - a.x()) * unitSizeX_,
                          (double(b.y()) - a.y()) * unitSizeY_);
    };
    double length = 0;
    size_t first = 0;
    for (size_t i = 0; i <= polygon.size(); ++i) {
        const bool end = i == polygon.size() || polygon[i].x() == kIEVPolygonSeparator;
        if (!end) {
            // The first point of a part has no side before it; the point preceding it is a
            // separator.
            if (i > first)
                length += segment(polygon[i - 1], polygon[i]);
            continue;
        }
        if (i > first) {
            const bool last = i == polygon.size();
            if (!last || !open)
                length += segment(polygon[i - 1], polygon[first]);
            else if (drawing)
                length += segment(polygon[i - 1], mouse);
        }
        first = i + 1;
    }
    return length;
}

// Uses the shoelace formula: a 4 by 3 rectangle sums to 24 and gives 12 before unit scaling. The
// absolute value is taken only of the total, so parts running in opposite directions subtract from
// each other, as a hole does.
double TIEVObjectStore::MeasureSelectionArea(const std::vector<QPoint>& polygon) const {
    if (polygon.size() < 3)
        return 0;
    double sum = 0;
    size_t first = 0;
    for (size_t i = 0; i <= polygon.size(); ++i) {
        const bool end = i == polygon.size() || polygon[i].x() == kIEVPolygonSeparator;
        if (!end)
            continue;
        for (size_t j = first; j < i; ++j) {
            // The last point of a part pairs with the part's first point, never with the
            // separator.
            const QPoint a = polygon[j], b = polygon[j + 1 < i ? j + 1 : first];
            sum += double(a.x()) * b.y() - double(b.x()) * a.y();
        }
        first = i + 1;
    }
    return std::fabs(unitSizeX_ * unitSizeY_ * sum) / 2;
}

} // namespace orbipix
