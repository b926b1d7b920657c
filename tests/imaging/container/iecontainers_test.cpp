/*
 * Exercises the hash, byte array, integer map, lists and view parameters purely through their
 * public calls. Each test builds its own objects, so the tests share no state and can run in any
 * order. Inside a test the checks are cumulative: counts, capacities and change flags follow from
 * the calls above them, so inserting or moving a call shifts the later expectations.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/iecontainers.h"

namespace orbipix {
namespace {

TEST(THash1, CollidingKeysChainInTheirBucket) {
    // The argument is a bit count: 2 gives 4 buckets, and a key lands in the one named by its low
    // two bits. Keys 1, 5 and 9 therefore all meet in bucket 1.
    THash1 hash(2);
    EXPECT_EQ(hash.BucketCount(), 4);
    int32_t bucket = -1;
    THash1Item* item = nullptr;
    EXPECT_TRUE(hash.Insert(1, bucket, item));
    EXPECT_EQ(bucket, 1);
    // A null item reports that the bucket was empty; a colliding insert, as with key 5 below,
    // hands back its chain item instead.
    EXPECT_EQ(item, nullptr);
    hash.Value(1) = 42;
    EXPECT_TRUE(hash.Insert(5, bucket, item));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Key, 5);
    EXPECT_TRUE(hash.AddKey(9));
    EXPECT_FALSE(hash.AddKey(5));
    EXPECT_FALSE(hash.AddKey(1));
    EXPECT_TRUE(hash.AddKey(-1)); // bucket 3
    EXPECT_EQ(hash.Count(), 4);
    // State tells a chained bucket (2) from one holding a single key (1).
    ASSERT_EQ(hash.State(1), 2);
    std::vector<intptr_t> chain;
    for (const THash1Item* i = hash.Chain(1); i != nullptr; i = i->Next)
        chain.push_back(i->Key);
    EXPECT_EQ(chain, (std::vector<intptr_t>{1, 5, 9}));
    EXPECT_EQ(hash.Chain(1)->Value, 42); // the first key keeps its value in the chain
    EXPECT_EQ(hash.State(3), 1);
}

TEST(TIEByteArray, GrowsAndShrinksByBlocks) {
    TIEByteArray bytes;
    EXPECT_EQ(bytes.Capacity(), 8192);
    int grows = 0;
    // The first 8192 bytes fit the initial capacity. Byte 8193 forces the one growth, to the new
    // size plus a spare block: 8193 + 8192 = 16385.
    for (int i = 0; i < 8193; ++i) {
        const int64_t before = bytes.Capacity();
        bytes.AddByte(static_cast<uint8_t>(i));
        grows += bytes.Capacity() != before;
    }
    EXPECT_EQ(grows, 1);
    EXPECT_EQ(bytes.Capacity(), 8193 + 8192);
    EXPECT_EQ(bytes.Data()[8192], static_cast<uint8_t>(8192));

    bytes.SetSize(8193); // within a block of the capacity: kept
    EXPECT_EQ(bytes.Capacity(), 8193 + 8192);
    // Now the capacity exceeds the size by far more than a block, so it shrinks to 100 + 8192
    // while the first 100 bytes survive.
    bytes.SetSize(100);
    EXPECT_EQ(bytes.Capacity(), 100 + 8192);
    EXPECT_EQ(bytes.Data()[99], 99);
    EXPECT_EQ(bytes.Size(), 100);

    TMemoryStream source(std::vector<uint8_t>{7, 8, 9});
    // The result is the number of bytes really read, so a request for 2^40 returns 3 and the size
    // becomes 103.
    EXPECT_EQ(bytes.AppendFromStream(source, 1LL << 40), 3); // a hostile count asks for nothing
    EXPECT_EQ(bytes.Size(), 103);
    EXPECT_LT(bytes.Capacity(), 100000);
    EXPECT_EQ(bytes.Data()[102], 9);
    EXPECT_EQ(bytes.AppendFromStream(source, 5), 0);
}

TEST(TIEIntegerMap, FindsOrAddsEachKeyOnce) {
    TIEIntegerMap map(5); // keys spread over 4 buckets
    TIEIntegerMapItem* first = nullptr;
    TIEIntegerMapItem* again = nullptr;
    EXPECT_TRUE(map.Insert(1, first));
    first->Value = 11;
    EXPECT_TRUE(map.AddKey(5));
    EXPECT_TRUE(map.AddKey(-7));
    // INT32_MIN has no positive int32_t counterpart, which makes it the edge case for turning a
    // negative key into a bucket index.
    EXPECT_TRUE(map.AddKey(INT32_MIN));
    EXPECT_FALSE(map.Insert(1, again));
    // A repeated key returns the existing item at the same address, even after other keys were
    // added.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->Value, 11);
    EXPECT_EQ(map.Count(), 4);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_TRUE(map.AddKey(1));

    TIEIntegerMap single(1);
    EXPECT_TRUE(single.AddKey(3));
    EXPECT_TRUE(single.AddKey(4));
    EXPECT_FALSE(single.AddKey(3));
}

TEST(TIEList, ItemsRangesAndChangeFlags) {
    TIEIntegerList list;
    EXPECT_EQ(list.ItemSize(), 4);
    list.AddValue(10);
    list.AddValue(20);
    list.AddValue(10);
    list.AddValue(30);
    EXPECT_EQ(list.Changed(), ieclItems);
    EXPECT_EQ(list.IndexOfValue(10), 0);
    EXPECT_EQ(list.IndexOfValue(99), -1);
    // Count() is one past the last index, so the call is ignored. Deleting index 0 afterwards
    // leaves 20, 10, 30.
    list.Delete(list.Count()); // no such item
    EXPECT_EQ(list.Count(), 4);
    list.Delete(0);
    EXPECT_EQ(list.GetValue(0), 20);
    EXPECT_EQ(list.GetValue(2), 30);
    // Out-of-range access differs by method: GetValue throws, SetValue does nothing and
    // GetItemAddress returns null.
    EXPECT_THROW(list.GetValue(3), EListError);
    list.SetValue(-1, 5);
    list.SetValue(3, 5);
    EXPECT_EQ(list.IndexOfValue(5), -1);
    EXPECT_EQ(list.GetItemAddress(3), nullptr);

    // Clears the ieclItems flag left by the edits above, so that the next checks see just the
    // range and current value bits.
    list.SetChanged(0);
    list.SetRangeMin(1);
    list.SetRangeMax(9);
    EXPECT_EQ(list.Changed(), ieclRange);
    list.SetCurrentValue(4);
    EXPECT_EQ(list.Changed(), ieclRange | ieclCurrentValue);

    // Create returns the base type, and the cast to a reference throws if the new list is not an
    // integer list. Assign then carries over the items, the range and the current value.
    std::unique_ptr<TIEList> copy = list.Create();
    copy->Assign(&list);
    auto& ints = dynamic_cast<TIEIntegerList&>(*copy);
    EXPECT_EQ(ints.Count(), 3);
    EXPECT_EQ(ints.RangeMax(), 9);
    EXPECT_EQ(ints.CurrentValue(), 4);
    // Assigning null leaves the target as it was.
    copy->Assign(nullptr);
    EXPECT_EQ(ints.Count(), 3);

    list.SetCount(1);
    EXPECT_EQ(list.GetValue(0), 20);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_EQ(list.RangeMax(), 0);

    TIEDoubleList doubles;
    doubles.AddValue(0.5);
    doubles.AddValue(0.5);
    EXPECT_EQ(doubles.IndexOfValue(0.5), 0);
    EXPECT_EQ(doubles.ItemSize(), 8);
}

TEST(TIERecordList, HoldsRecordsOfItsSize) {
    struct Rec {
        int32_t a;
        double b;
    };
    TIERecordList records(sizeof(Rec));
    const Rec r1{1, 1.5}, r2{2, 2.5};
    EXPECT_EQ(records.AddRecord(&r1), 0);
    EXPECT_EQ(records.AddRecord(&r2), 1);
    Rec out{};
    std::memcpy(&out, records.GetRecord(1), sizeof out);
    EXPECT_EQ(out.a, 2);
    EXPECT_EQ(records.IndexOf(&r1), 0);
    EXPECT_EQ(records.GetRecord(2), nullptr);
    // Clear drops the records but not the record size, which Create also passes on to the new
    // list.
    records.Clear();
    EXPECT_EQ(records.ItemSize(), static_cast<int32_t>(sizeof(Rec)));
    EXPECT_EQ(records.Create()->ItemSize(), static_cast<int32_t>(sizeof(Rec)));
}

TEST(ViewParams, DefaultsAndSteps) {
    TIEScrollBarParams scroll;
    EXPECT_EQ(scroll.LineStep, -1);
    EXPECT_EQ(scroll.PageStep, -1);
    EXPECT_TRUE(scroll.Tracking);
    // With the default step a line is the zoom cut to a whole number, but at least 1. A positive
    // step multiplies that whole number: 2 * 3 = 6, not 7 from 2 * 3.7.
    EXPECT_EQ(scroll.LinePixels(3.7), 3);
    EXPECT_EQ(scroll.LinePixels(0.5), 1);
    scroll.LineStep = 2;
    EXPECT_EQ(scroll.LinePixels(3.7), 6);

    TIEMouseWheelParams wheel;
    EXPECT_FALSE(wheel.InvertDirection);
    EXPECT_EQ(wheel.Action, 0);
    EXPECT_EQ(wheel.Variation, 1);
    EXPECT_EQ(wheel.Value, 8);
    EXPECT_EQ(wheel.ZoomAtMouse, 0);
    // Variation 1 takes Value as a percentage: 8% of 500 is 40 and 8% of 150 is 12. For 5 it would
    // be 0.4, which is raised to 1.
    EXPECT_EQ(wheel.ScrollPixels(500, 1.0), 40);
    EXPECT_EQ(wheel.ScrollPixels(5, 1.0), 1);
    EXPECT_EQ(wheel.ZoomChange(150), 12);
    EXPECT_EQ(wheel.ZoomChange(5), 1);
    wheel.Variation = 0;
    // Variation 0 takes Value as an absolute amount. Scrolling multiplies it by the whole part of
    // the zoom, 8 * 2 = 16, and the zoom changes by 8 whatever its current level.
    EXPECT_EQ(wheel.ScrollPixels(500, 2.5), 16);
    EXPECT_EQ(wheel.ZoomChange(150), 8);
    wheel.InvertDirection = true;
    EXPECT_EQ(wheel.Direction(), -1);
}

} // namespace
} // namespace orbipix
