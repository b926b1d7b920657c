// Small containers of the imaging units: a hash set of integers (distinct colours), a growable
// byte array (codecs, flood fills), an integer map (colour lookups), the typed lists (capability
// values, record stacks), and the scroll-bar and mouse-wheel settings of an image view. Each
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/classes.h"

namespace orbipix {

// ---- THash1: hash set of pointer-sized keys ----

struct THash1Item {
    intptr_t Key;
    THash1Item* Next;
    intptr_t Value;
};

class THash1 {
public:
    // 2^bits buckets (bits limited to 0..28).
    explicit THash1(int32_t bits);

    // Adds key; false when it was there already. bucket receives its bucket, item the chain item
    // made for it (null when the key went into the bucket itself or was there already).
    bool Insert(intptr_t key, int32_t& bucket, THash1Item*& item);
    bool AddKey(intptr_t key);

    int32_t BucketBits() const { return bits_; }
    int32_t BucketCount() const { return static_cast<int32_t>(states_.size()); }
    int32_t Count() const { return count_; }
    // Per bucket: 0 empty, 1 one key held directly (Key, Value), 2 a chain (Chain).
    uint8_t State(int32_t bucket) const { return states_[bucket]; }
    intptr_t Key(int32_t bucket) const { return keys_[bucket]; }
    intptr_t& Value(int32_t bucket) { return values_[bucket]; }
    THash1Item* Chain(int32_t bucket) const { return chains_[bucket]; }

private:
    THash1Item* NewItem(intptr_t key, intptr_t value);

    int32_t bits_;
    int32_t count_ = 0;
    std::vector<intptr_t> keys_;
    std::vector<uint8_t> states_;
    std::vector<intptr_t> values_;
    std::vector<THash1Item*> chains_;
    std::deque<THash1Item> items_; // owns every chain item
};

// ---- TIEByteArray: growable bytes ----

class TIEByteArray {
public:
    TIEByteArray();

    void AddByte(uint8_t b);
    // Grows beyond the capacity to n + BlockSize; shrinks the block only when n falls below
    // Capacity - BlockSize. Bytes gained are zero (or what an earlier size left there).
    void SetSize(int64_t n);
    // Appends up to n bytes read from stream; returns how many were read.
    int64_t AppendFromStream(TStream& stream, int64_t n);

    int64_t Size() const { return size_; }
    int64_t Capacity() const { return capacity_; }
    static constexpr int64_t BlockSize() { return 8192; }
    uint8_t* Data() { return data_.get(); }
    const uint8_t* Data() const { return data_.get(); }

private:
    void Reallocate(int64_t capacity);

    std::unique_ptr<uint8_t[]> data_;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
};

// ---- TIEIntegerMap: 32-bit keys with a value each ----

struct TIEIntegerMapItem {
    int32_t Key;
    intptr_t Value;
    TIEIntegerMapItem* Next;
};

class TIEIntegerMap {
public:
    explicit TIEIntegerMap(int32_t bucketCount);

    // Finds or adds key; item receives its entry. True when the key was new.
    bool Insert(int32_t key, TIEIntegerMapItem*& item);
    bool AddKey(int32_t key);
    void Clear();
    int32_t Count() const { return count_; }

private:
    std::vector<TIEIntegerMapItem*> buckets_;
    std::deque<TIEIntegerMapItem> items_; // owns every entry
    int32_t count_ = 0;
};

// ---- TIEList family: lists of fixed-size items ----

// Bits of Changed().
constexpr uint8_t ieclItems = 1;
constexpr uint8_t ieclRange = 2;
constexpr uint8_t ieclCurrentValue = 4;

class TIEList {
public:
    virtual ~TIEList() = default;

    // A new, empty list of the same kind.
    virtual std::unique_ptr<TIEList> Create() const = 0;
    virtual void SetCount(int32_t n);
    // Removes item i when it exists; the others keep their order.
    virtual void Delete(int32_t i);
    virtual void Clear();
    // Copies count, item size, change flags and items of other (nothing when it is null).
    virtual void Assign(const TIEList* other);

    int32_t Add(const void* item);
    // Address of item i; null when there is no such item.
    void* GetItemAddress(int32_t i);
    // Changes item i when it exists.
    void SetItem(int32_t i, const void* item);
    // First item equal byte for byte; -1 when none.
    int32_t IndexOf(const void* item) const;

    int32_t Count() const { return count_; }
    int32_t ItemSize() const { return itemSize_; }
    uint8_t Changed() const { return changed_; }
    void SetChanged(uint8_t changed) { changed_ = changed; }

protected:
    explicit TIEList(int32_t itemSize) : itemSize_(itemSize) {}

    std::vector<uint8_t> data_;
    int32_t count_ = 0;
    int32_t itemSize_;
    uint8_t changed_ = 0;
};

// A list of numbers with a range and a current value (scanner capabilities).
template <class T>
class TIEValueList : public TIEList {
public:
    TIEValueList() : TIEList(sizeof(T)) {}

    std::unique_ptr<TIEList> Create() const override { return std::make_unique<TIEValueList<T>>(); }
    void Clear() override;
    void Assign(const TIEList* other) override;

    int32_t AddValue(T v) { return Add(&v); }
    // Raises EListError for an index out of range.
    T GetValue(int32_t i) const;
    void SetValue(int32_t i, T v) { SetItem(i, &v); }
    int32_t IndexOfValue(T v) const { return IndexOf(&v); }

    T RangeMin() const { return rangeMin_; }
    T RangeMax() const { return rangeMax_; }
    T RangeStep() const { return rangeStep_; }
    T CurrentValue() const { return currentValue_; }
    void SetRangeMin(T v) { SetRange(rangeMin_, v); }
    void SetRangeMax(T v) { SetRange(rangeMax_, v); }
    void SetRangeStep(T v) { SetRange(rangeStep_, v); }
    void SetCurrentValue(T v) {
        currentValue_ = v;
        changed_ |= ieclCurrentValue;
    }

private:
    void SetRange(T& field, T v) {
        field = v;
        changed_ |= ieclRange;
    }

    T rangeMin_ = 0;
    T rangeMax_ = 0;
    T rangeStep_ = 0;
    T currentValue_ = 0;
};

using TIEDoubleList = TIEValueList<double>;
using TIEIntegerList = TIEValueList<int32_t>;

// A list of records of a size fixed at creation.
class TIERecordList : public TIEList {
public:
    explicit TIERecordList(int32_t recordSize) : TIEList(recordSize) {}

    std::unique_ptr<TIEList> Create() const override {
        return std::make_unique<TIERecordList>(itemSize_);
    }
    void* GetRecord(int32_t i) { return GetItemAddress(i); }
    int32_t AddRecord(const void* record) { return Add(record); }
};

// ---- View settings ----

// Scrolling of an image view.
struct TIEScrollBarParams {
    int32_t LineStep = -1; // -1: automatic
    int32_t PageStep = -1; // -1: automatic
    bool Tracking = true;

    // Pixels one line step scrolls at a zoom factor (1.0 = 100 %).
    int32_t LinePixels(double zoomFactor) const;
};

// The mouse wheel over an image view.
struct TIEMouseWheelParams {
    bool InvertDirection = false;
    uint8_t Action = 0;    // 0 nothing, 1 scroll, 2 zoom
    uint8_t Variation = 1; // 0 absolute, 1 percentage
    int32_t Value = 8;
    int32_t ZoomAtMouse = 0;

    // Pixels one notch scrolls, from the visible extent and the zoom factor (1.0 = 100 %).
    int32_t ScrollPixels(int32_t visibleExtent, double zoomFactor) const;
    // Per cent points one notch changes a zoom given in per cent.
    double ZoomChange(double zoomPercent) const;
    // +1, or -1 when the direction is inverted.
    int32_t Direction() const { return InvertDirection ? -1 : 1; }
};

} // namespace orbipix
