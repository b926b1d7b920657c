/*
 * Supplies two key maps with chained buckets, a growing byte buffer, a list of fixed-size raw
 * items with a typed layer over it, and arithmetic that turns scroll and wheel settings into
 * steps. Both maps add keys through their own Insert, which reports whether the key was new. The
 * byte buffer keeps spare room so that repeated appends seldom reallocate, whereas the list's
 * SetCount allocates and copies at each call. List edits also mark a change mask, which Clear
 * resets.
 */
#include "imaging/container/iecontainers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QString>

#include "common/exceptions.h"

namespace orbipix {

// ---- THash1 ----

THash1::THash1(int32_t bits) : bits_(std::clamp(bits, 0, 28)) {
    // The count must be a power of two, because Insert masks the key with it minus one.
    const size_t buckets = size_t(1) << bits_;
    keys_.assign(buckets, 0);
    states_.assign(buckets, 0);
    values_.assign(buckets, 0);
    chains_.assign(buckets, nullptr);
}

// Chains hold raw pointers to these items, so an item's address must stay valid while more are
// added.
THash1Item* THash1::NewItem(intptr_t key, intptr_t value) {
    items_.push_back({key, nullptr, value});
    return &items_.back();
}

// A bucket's state is 0 when empty, 1 with one key held in the arrays, 2 with a chain. With 16
// buckets, keys 5 and 21 both land in bucket 5: the first stays in the arrays and leaves item
// null, the second turns the bucket into a chain.
bool THash1::Insert(intptr_t key, int32_t& bucket, THash1Item*& item) {
    bucket = static_cast<int32_t>(static_cast<uintptr_t>(key) & (states_.size() - 1));
    item = nullptr;
    switch (states_[bucket]) {
    case 0:
        keys_[bucket] = key;
        states_[bucket] = 1;
        break;
    case 1: {
        if (keys_[bucket] == key)
            return false;
        // The key already here moves into the chain with its value, ahead of the new one.
        THash1Item* first = NewItem(keys_[bucket], values_[bucket]);
        item = NewItem(key, 0);
        first->Next = item;
        chains_[bucket] = first;
        states_[bucket] = 2;
        break;
    }
    default: {
        THash1Item* last = chains_[bucket];
        for (;; last = last->Next) {
            if (last->Key == key)
                return false;
            if (last->Next == nullptr)
                break;
        }
        item = NewItem(key, 0);
        last->Next = item;
        break;
    }
    }
    ++count_;
    return true;
}

bool THash1::AddKey(intptr_t key) {
    int32_t bucket = 0;
    THash1Item* item = nullptr;
    return Insert(key, bucket, item);
}

// ---- TIEByteArray ----

TIEByteArray::TIEByteArray() {
    Reallocate(BlockSize());
}

// Runs before size_ is updated, since the old size limits how much is copied.
void TIEByteArray::Reallocate(int64_t capacity) {
    auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity)); // zeroed
    if (size_ > 0)
        std::memcpy(block.get(), data_.get(), static_cast<size_t>(std::min(size_, capacity)));
    data_ = std::move(block);
    capacity_ = capacity;
}

void TIEByteArray::SetSize(int64_t n) {
    n = std::max<int64_t>(0, n);
    // The slack works both ways: growing leaves one block spare, and shrinking reallocates only
    // once more than a block would lie idle.
    if (n > capacity_ || n < capacity_ - BlockSize())
        Reallocate(n + BlockSize());
    size_ = n;
}

void TIEByteArray::AddByte(uint8_t b) {
    SetSize(size_ + 1);
    data_[size_ - 1] = b;
}

int64_t TIEByteArray::AppendFromStream(TStream& stream, int64_t n) {
    // Never grown beyond what the stream can give: n may come from a hostile file.
    if (stream.SizeKnown())
        n = std::min(n, stream.Size() - stream.Position());
    if (n <= 0)
        return 0;
    const int64_t old = size_;
    SetSize(old + n);
    const int64_t got = std::max<int64_t>(0, stream.Read(data_.get() + old, n));
    // A short or failed read gives back the room it did not fill.
    SetSize(old + got);
    return got;
}

// ---- TIEIntegerMap ----

TIEIntegerMap::TIEIntegerMap(int32_t bucketCount)
    : buckets_(static_cast<size_t>(std::max(bucketCount, 1)), nullptr) {}

bool TIEIntegerMap::Insert(int32_t key, TIEIntegerMapItem*& item) {
    // The last bucket stays unused, as the keys are spread over one bucket fewer; a map of a
    // single bucket keeps everything in it.
    const int32_t spread = static_cast<int32_t>(buckets_.size()) - 1;
    // The remainder is taken before abs, so even the lowest int32_t is handled. With 11 buckets,
    // keys 23 and -23 both go to bucket 3.
    const size_t bucket = spread > 0 ? static_cast<size_t>(std::abs(key % spread)) : 0;
    for (item = buckets_[bucket]; item != nullptr; item = item->Next)
        if (item->Key == key)
            return false;
    // New items go to the head of the chain; for a duplicate, item is left at the existing entry.
    items_.push_back({key, 0, buckets_[bucket]});
    item = &items_.back();
    buckets_[bucket] = item;
    ++count_;
    return true;
}

bool TIEIntegerMap::AddKey(int32_t key) {
    TIEIntegerMapItem* item = nullptr;
    return Insert(key, item);
}

void TIEIntegerMap::Clear() {
    std::fill(buckets_.begin(), buckets_.end(), nullptr);
    items_.clear();
    count_ = 0;
}

// ---- TIEList ----

void TIEList::SetCount(int32_t n) {
    n = std::max(n, 0);
    // The new block is zeroed, so added items start as zero bytes; addresses from GetItemAddress
    // die with the old block.
    std::vector<uint8_t> data(static_cast<size_t>(n) * static_cast<size_t>(itemSize_));
    const size_t kept = static_cast<size_t>(std::min(count_, n)) * static_cast<size_t>(itemSize_);
    if (kept > 0)
        std::memcpy(data.data(), data_.data(), kept);
    data_ = std::move(data);
    count_ = n;
    changed_ |= ieclItems;
}

void TIEList::Delete(int32_t i) {
    if (i < 0 || i >= count_)
        return;
    const auto at = data_.begin() + static_cast<ptrdiff_t>(i) * itemSize_;
    data_.erase(at, at + itemSize_);
    --count_;
    changed_ |= ieclItems;
}

void TIEList::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    count_ = 0;
    changed_ = 0;
}

void TIEList::Assign(const TIEList* other) {
    if (other == nullptr || other == this)
        return;
    count_ = other->count_;
    itemSize_ = other->itemSize_;
    changed_ = other->changed_;
    data_ = other->data_;
}

// The item must not point into this list, as SetCount replaces the storage before it is copied.
int32_t TIEList::Add(const void* item) {
    SetCount(count_ + 1);
    SetItem(count_ - 1, item);
    return count_ - 1;
}

void* TIEList::GetItemAddress(int32_t i) {
    if (i < 0 || i >= count_)
        return nullptr;
    return data_.data() + static_cast<size_t>(i) * static_cast<size_t>(itemSize_);
}

void TIEList::SetItem(int32_t i, const void* item) {
    if (i < 0 || i >= count_)
        return;
    std::memcpy(GetItemAddress(i), item, static_cast<size_t>(itemSize_));
    changed_ |= ieclItems;
}

// Compares bytes, not values: in a list of doubles, 0.0 does not find -0.0.
int32_t TIEList::IndexOf(const void* item) const {
    for (int32_t i = 0; i < count_; ++i)
        if (std::memcmp(data_.data() + static_cast<size_t>(i) * static_cast<size_t>(itemSize_),
                        item, static_cast<size_t>(itemSize_)) == 0)
            return i;
    return -1;
}

template <class T>
void TIEValueList<T>::Clear() {
    TIEList::Clear();
    rangeMin_ = rangeMax_ = rangeStep_ = currentValue_ = 0;
    // Assign may have taken another item size from its source.
    itemSize_ = sizeof(T);
}

template <class T>
void TIEValueList<T>::Assign(const TIEList* other) {
    TIEList::Assign(other);
    // The range and current value carry over only from a list of the same value type.
    if (const auto* same = dynamic_cast<const TIEValueList<T>*>(other)) {
        rangeMin_ = same->rangeMin_;
        rangeMax_ = same->rangeMax_;
        rangeStep_ = same->rangeStep_;
        currentValue_ = same->currentValue_;
    }
}

template <class T>
T TIEValueList<T>::GetValue(int32_t i) const {
    if (i < 0 || i >= count_)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    T v;
    std::memcpy(&v, data_.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

// The member templates are defined in this source file, so another value type needs its own
// instantiation here.
template class TIEValueList<double>;
template class TIEValueList<int32_t>;

// ---- View settings ----

int32_t TIEScrollBarParams::LinePixels(double zoomFactor) const {
    const int32_t step = std::max(static_cast<int32_t>(std::trunc(zoomFactor)), 1);
    // A LineStep of -1 means one truncated zoom step: at zoom 2.7 that is 2 pixels, while a
    // LineStep of 3 gives 6.
    return LineStep == -1 ? step : step * LineStep;
}

int32_t TIEMouseWheelParams::ScrollPixels(int32_t visibleExtent, double zoomFactor) const {
    // Variation 1 reads Value as a percentage of the visible extent: 8 with 800 pixels visible
    // scrolls 64.
    if (Variation == 1)
        return std::max(static_cast<int32_t>(std::nearbyint(double(visibleExtent) * Value / 100)),
                        1);
    return Value * std::max(static_cast<int32_t>(std::trunc(zoomFactor)), 1);
}

double TIEMouseWheelParams::ZoomChange(double zoomPercent) const {
    // The minimum of 1 keeps small zooms moving: 8 percent of 150 is 12, but of 5 it rounds to 0.
    if (Variation == 1)
        return std::max(std::nearbyint(Value * zoomPercent / 100), 1.0);
    return Value;
}

} // namespace orbipix
