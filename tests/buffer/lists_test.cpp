/*
 * Tests the integer list with its growth, change flags and events, the callback quicksort, the
 * hashed integer map, the prime search and the pointer list copy. Lists are filled through Add,
 * whose doubling sets the starting capacity that later checks rely on; contents are read back item
 * by item and compared as vectors. Capacities and error texts are compared exactly, so a change in
 * either shows up here. The sort sees its data through two callbacks taking indexes, which lets
 * the tests count its calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/buffer/ielists.h"

using namespace ie;

namespace {

void fill(TIEIntegerList& l, std::initializer_list<std::int32_t> values) {
    // Adding one by one matters: three values leave a capacity of 4, five leave 8.
    for (auto v : values) l.Add(v);
}

std::vector<std::int32_t> itemsOf(const TIEIntegerList& l) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < l.Count(); ++i) out.push_back(l.GetItem(i));
    return out;
}

// Gives the message of the exception, or an empty text when nothing was thrown. Exceptions of
// other types pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EIEException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(IntegerList, AppendingDoublesCapacity) {
    TIEIntegerList l;
    std::vector<std::int32_t> caps;
    for (int i = 0; i < 5; ++i) {
        l.Add(i * 10);
        caps.push_back(l.Capacity());
    }
    EXPECT_EQ(caps, (std::vector<std::int32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(itemsOf(l), (std::vector<std::int32_t>{0, 10, 20, 30, 40}));
    // Lowering the count drops items but keeps the block at 8.
    l.SetCount(2);
    EXPECT_EQ(l.Capacity(), 8);
    EXPECT_EQ(itemsOf(l), (std::vector<std::int32_t>{0, 10}));
}

// Insert and Delete fit the block to the new count, unlike Add: deleting one of three items takes
// the capacity from 4 to 2. Calls that are ignored for their index leave it at 4.
TEST(IntegerList, InsertAndDeleteKeepBlockExactlyFull) {
    struct Case {
        const char* what;
        std::function<void(TIEIntegerList&)> op;
        std::vector<std::int32_t> items;
        std::int32_t capacity;
    };
    const std::vector<Case> cases = {
        {"insert front", [](TIEIntegerList& l) { l.Insert(0, 9); }, {9, 1, 2, 3}, 4},
        {"insert middle", [](TIEIntegerList& l) { l.Insert(2, 9); }, {1, 2, 9, 3}, 4},
        {"insert past end appends", [](TIEIntegerList& l) { l.Insert(10, 9); }, {1, 2, 3, 9}, 4},
        {"delete middle", [](TIEIntegerList& l) { l.Delete(1); }, {1, 3}, 2},
        {"delete last", [](TIEIntegerList& l) { l.Delete(2); }, {1, 2}, 2},
        {"delete out of range", [](TIEIntegerList& l) { l.Delete(5); }, {1, 2, 3}, 4},
        {"delete negative", [](TIEIntegerList& l) { l.Delete(-1); }, {1, 2, 3}, 4},
        {"set beyond count", [](TIEIntegerList& l) { l.SetItem(3, 9); }, {1, 2, 3}, 4},
        {"set", [](TIEIntegerList& l) { l.SetItem(1, 9); }, {1, 9, 3}, 4},
    };
    for (const Case& c : cases) {
        TIEIntegerList l;
    fill(l, {1, 2, 3});  // capacity 4
        c.op(l);
        EXPECT_EQ(itemsOf(l), c.items) << c.what;
        EXPECT_EQ(l.Capacity(), c.capacity) << c.what;
    }
}

TEST(IntegerList, ChangeFlags) {
    TIEIntegerList l;
    fill(l, {1, 2, 3});
    // Filling the list has already raised flags, so they are cleared first.
    l.SetChanged({});
    l.Delete(5);
    EXPECT_TRUE(l.Changed().empty());
    l.SetItem(7, 1);
    EXPECT_TRUE(l.Changed().empty());
    l.SetRangeMax(10);
    EXPECT_EQ(l.Changed(), TIEListChanges({ielRange}));
    l.Delete(0);
    // Flags add up until they are reset: the range flag from the step before is still there.
    EXPECT_EQ(l.Changed(), TIEListChanges({ielRange, ielItems}));
    // A new list already holds 0, so this sets nothing and raises no flag.
    l.SetCurrentValue(0);  // unchanged value
    EXPECT_FALSE(l.Changed().contains(ielCurrentValue));
    l.SetCurrentValue(4);
    EXPECT_TRUE(l.Changed().contains(ielCurrentValue));
    // Clear drops the flags as well, instead of reporting the removal as a change.
    l.Clear();
    EXPECT_TRUE(l.Changed().empty());
}

TEST(IntegerList, BadIndexErrors) {
    TIEIntegerList l;
    fill(l, {1, 2, 3});
    struct Case {
        std::function<void()> op;
        const char* message;
    };
    for (const Case& c : {Case{[&] { l.ExchangeItems(0, 7); }, "List index out of bounds (7)"},
                          {[&] { l.ExchangeItems(-1, 7); }, "List index out of bounds (-1)"},
                          {[&] { l.ExchangeItems(3, 0); }, "List index out of bounds (3)"},
                          {[&] { l.GetItem(3); }, "List index out of bounds (3)"},
                          {[&] { l.Insert(-2, 0); }, "List index out of bounds (-2)"},
                          {[&] { l.SetCount(-1); }, "List index out of bounds (-1)"}}) {
        EXPECT_EQ(errorOf(c.op), c.message);
    }
    // The failed calls must not have changed any item.
    EXPECT_EQ(itemsOf(l), (std::vector<std::int32_t>{1, 2, 3}));
    l.ExchangeItems(0, 2);
    EXPECT_EQ(itemsOf(l), (std::vector<std::int32_t>{3, 2, 1}));
}

TEST(IntegerList, NewAndClearedListHaveNoRange) {
    TIEIntegerList l;
    EXPECT_EQ(l.ItemSize(), 4);
    l.Add(5);
    l.SetRangeMin(1);
    l.SetRangeMax(9);
    l.SetRangeStep(2);
    l.SetCurrentValue(3);
    l.Clear();
    // Clear resets the range and the current value along with the items, but the item size belongs
    // to the list type and stays 4.
    for (auto v : {l.Count(), l.Capacity(), l.RangeMin(), l.RangeMax(), l.RangeStep(), l.StoredCurrentValue()})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(l.ItemSize(), 4);
}

TEST(IntegerList, AssignCopiesItemsRangeAndExactCapacity) {
    TIEIntegerList src;
    fill(src, {4, 5});
    src.SetRangeMin(-3);
    src.SetRangeStep(2);
    TIEIntegerList dst;
    fill(dst, {1, 2, 3, 4, 5});  // capacity 8
    dst.Assign(&src);
    EXPECT_EQ(itemsOf(dst), (std::vector<std::int32_t>{4, 5}));
    // The copy gets a block of exactly two items, even though the target had room for eight. The
    // next Add therefore doubles it to 4.
    EXPECT_EQ(dst.Capacity(), 2);
    EXPECT_EQ(dst.RangeMin(), -3);
    EXPECT_EQ(dst.RangeStep(), 2);
    EXPECT_EQ(dst.Changed(), src.Changed());
    dst.Add(6);
    EXPECT_EQ(dst.Capacity(), 4);
    // Assigning a list to itself must keep its items; it still trims the block, from 4 to 3.
    dst.Assign(&dst);
    EXPECT_EQ(itemsOf(dst), (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(dst.Capacity(), 3);
    // A null source is ignored.
    dst.Assign(nullptr);
    EXPECT_EQ(dst.Count(), 3);

    struct Other : TIEList {
        Other() : TIEList({}, {}) {}
    } other;
    // A list of another class is refused by exception, and the check below shows that the target
    // keeps its items.
    EXPECT_THROW(dst.Assign(&other), std::bad_cast);
    EXPECT_EQ(itemsOf(dst), (std::vector<std::int32_t>{4, 5, 6}));
}

TEST(IntegerList, CurrentValueEvents) {
    std::vector<std::int32_t> told;
    int asked = 0;
    // The first callback supplies the value when it is read, the second is told when it is set.
    // Both get a pointer to the value, which the first may overwrite.
    TIEIntegerList l(
        [&asked](TIEList*, void* v) {
            ++asked;
            *static_cast<std::int32_t*>(v) = 42;
        },
        [&told](TIEList*, void* v) { told.push_back(*static_cast<std::int32_t*>(v)); });
    l.SetCurrentValue(5);
    // Setting the same value again must not notify, so told holds a single 5.
    l.SetCurrentValue(5);
    EXPECT_EQ(told, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(l.CurrentValue(), 42);
    EXPECT_EQ(asked, 1);
    // The answer of the callback also replaces the stored 5.
    EXPECT_EQ(l.StoredCurrentValue(), 42);
}

TEST(IntegerList, IndexOfAndSort) {
    TIEIntegerList l;
    fill(l, {5, -2, 9, 5, 0, 7, -2, 3});
    // With duplicates the first position is returned: 5 is at 0 and 3.
    EXPECT_EQ(l.IndexOf(5), 0);
    EXPECT_EQ(l.IndexOf(7), 5);
    EXPECT_EQ(l.IndexOf(8), -1);
    l.Sort([](const void* a, const void* b) {
        // The difference serves as the order because these values are small; operands further
        // apart than the int range would overflow.
        return *static_cast<const std::int32_t*>(a) - *static_cast<const std::int32_t*>(b);
    });
    EXPECT_EQ(itemsOf(l), (std::vector<std::int32_t>{-2, -2, 0, 3, 5, 5, 7, 9}));
}

TEST(QuickSort, SortsThroughCallbacks) {
    // A fixed seed makes the sequence, and so any failure, repeatable.
    std::mt19937 rng(1234);
    for (int n : {0, 1, 2, 3, 7, 100, 1000}) {
        // A range of 3 gives long runs of equal items, a range of a million mostly distinct ones.
        for (int range : {3, 1000000}) {
            std::vector<int> v(static_cast<std::size_t>(n));
            for (int& x : v) x = static_cast<int>(rng() % static_cast<unsigned>(range));
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            int calls = 0;
            IEQuickSort(
                n,
                [&](std::int32_t i, std::int32_t j) {
                    ++calls;
                    return v[static_cast<std::size_t>(i)] < v[static_cast<std::size_t>(j)]   ? -1
                           : v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(j)] ? 1
                                                                                             : 0;
                },
                [&](std::int32_t i, std::int32_t j) {
                    ++calls;
                    std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)]);
                });
            EXPECT_EQ(v, expected) << n << " items in " << range;
            if (n < 2) {
                // With fewer than two items there is no valid pair of indexes, so neither callback
                // may be called.
                EXPECT_EQ(calls, 0);
            }
        }
    }
}

TEST(QuickSort, SortedInputOfManyItemsDoesNotExhaustStack) {
    // A descending run with a constant head makes one side of every
    // partition large; recursion must stay shallow.
    const std::int32_t n = 200000;
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    // As 7919 leaves 2 when divided by 13, the values cycle 0, 2, 4 .. 12, 1, 3 .. 11, with about
    // 15385 copies of each. The largest product, near 1.58e9, still fits in 32 bits.
    for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (i * 7919) % 13;
    IEQuickSort(
        n,
        [&](std::int32_t i, std::int32_t j) {
            // Two comparisons give -1, 0 or 1 with no subtraction that could overflow.
            return (v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(j)]) -
                   (v[static_cast<std::size_t>(i)] < v[static_cast<std::size_t>(j)]);
        },
        [&](std::int32_t i, std::int32_t j) { std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)]); });
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(IntegerMap, InsertFindAndCount) {
    TIEIntegerMap m(262144);
    TIEIntegerMapItem* item = nullptr;
    // Insert returns true for a new key and points item at its entry, where the caller stores the
    // value. For a known key it returns false and points at the existing entry, whose value stays
    // 70.
    EXPECT_TRUE(m.Insert(7, item));
    item->value = 70;
    EXPECT_FALSE(m.Insert(7, item));
    EXPECT_EQ(item->value, 70);
    EXPECT_EQ(m.KeysCount(), 1);
    EXPECT_TRUE(m.KeyExists(7));
    EXPECT_FALSE(m.KeyExists(8));
    m.Clear();
    EXPECT_EQ(m.KeysCount(), 0);
    EXPECT_FALSE(m.KeyExists(7));
    EXPECT_EQ(m.DumpStats(), "");
    // A size of 1 is refused by the constructor.
    EXPECT_THROW(TIEIntegerMap(1), EIEException);
}

TEST(IntegerMap, IterationOrderAndBuckets) {
    TIEIntegerMap m(262144);
    // The bucket is the key modulo 262143, one less than the size, without its sign: 262148 joins
    // 5, and -3 joins 3. The smallest int is written as a difference because 2147483648 does not
    // fit in an int.
    for (std::int32_t k : {5, 262148, 3, -3, 262142, -2147483647 - 1}) {
        TIEIntegerMapItem* item = nullptr;
        ASSERT_TRUE(m.Insert(k, item));
        item->value = k / 2;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    for (bool ok = m.IterateBegin(); ok; ok = m.IterateNext()) seen.emplace_back(m.IterateGetKey(), m.IterateGetValue());
    // -2^31 mod 262143 = -8192 lands in bucket 8192; 262142 in the bucket just
    // before the always empty last one.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {-3, -1}, {3, 1}, {262148, 131074}, {5, 2}, {-2147483647 - 1, -1073741824}, {262142, 131071}};
    EXPECT_EQ(seen, expected);
    // Each line gives a bucket and the number of its keys; empty buckets are left out.
    EXPECT_EQ(m.DumpStats(), "3 => 2\r\n5 => 2\r\n8192 => 1\r\n262142 => 1\r\n");
    // Asking again after the end stays false.
    EXPECT_FALSE(m.IterateNext());

    TIEIntegerMap empty(16);
    EXPECT_FALSE(empty.IterateBegin());
}

TEST(Primes, IsPrimeAndNextPrime) {
    struct Case {
        std::int32_t n, next;
    };
    // The result is strictly greater than the input, even if that is prime itself: 7 gives 11.
    // Anything below 2 gives 2.
    for (const Case c : {Case{-5, 2}, {0, 2}, {1, 2}, {2, 3}, {7, 11}, {8, 11}, {9, 11}, {102, 103}, {103, 107},
                         {262144, 262147}, {2147483629, 2147483647}}) {
        EXPECT_EQ(IENextPrime(c.n), c.next) << c.n;
    }
    for (std::int32_t p : {3, 5, 103, 262147, 2147483647}) EXPECT_TRUE(IEIsPrime(p)) << p;
    for (std::int32_t q : {9, 15, 25, 49, 262143}) EXPECT_FALSE(IEIsPrime(q)) << q;
    // 2147483647 is the largest prime an int32 can hold, so there is no next one to return.
    EXPECT_THROW(IENextPrime(2147483647), EIEException);
}

TEST(CopyTList, CopiesEntriesInOrder) {
    int a = 1, b = 2;
    std::vector<void*> src = {&a, &b, &a};
    std::vector<void*> dst = {&b};
    IECopyTList(src, dst);
    // The old entry of dst is gone and the repeated pointer is kept; the pointers themselves are
    // copied, not what they point to.
    EXPECT_EQ(dst, src);
}
