// Small containers of the engine: a growable list of fixed-size items with
// change flags and current-value events, its integer form, a chained hash
// map of integer keys, an index-based quicksort and prime helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <string>
#include <vector>

#include "image/buffer/ieset.h"

namespace ie {

enum class TIEListChange : std::uint8_t { ielItems, ielRange, ielCurrentValue };
using enum TIEListChange;
using TIEListChanges = TIESet<TIEListChange>;

class TIEList;
// Asked before the current value is read, or told after it changed; value
// points at the current value.
using TIEListValueEvent = std::function<void(TIEList* sender, void* value)>;
// Negative when a sorts before b, 0 when equal, positive when after.
using TIEListCompareFunc = std::function<int(const void* a, const void* b)>;

// Items of fItemSize bytes stored one after another. Appending doubles the
// capacity; inserting and deleting rebuild the block exactly full, which
// suits the short lists this serves.
class TIEList {
public:
    TIEList(TIEListValueEvent onGetCurrentValue, TIEListValueEvent onSetCurrentValue);
    virtual ~TIEList();
    TIEList(const TIEList&) = delete;
    TIEList& operator=(const TIEList&) = delete;

    std::int32_t Count() const noexcept { return fCount; }
    virtual void SetCount(std::int32_t newCount);
    std::int32_t Capacity() const noexcept { return fCapacity; }
    std::int32_t ItemSize() const noexcept { return fItemSize; }
    TIEListChanges Changed() const noexcept { return fChanged; }
    void SetChanged(TIEListChanges v) noexcept { fChanged = v; }

    std::int32_t AddItem(const void* item);
    // An index at or past Count appends; a negative index is an error.
    void InsertItem(std::int32_t idx, const void* item);
    // An index outside 0 .. Count - 1 does nothing.
    virtual void Delete(std::int32_t idx);
    std::int32_t IndexOfItem(const void* item) const;
    // Address of item idx, or null when idx is outside 0 .. Count - 1.
    void* GetItemPointer(std::int32_t idx) noexcept;
    const void* GetItemPointer(std::int32_t idx) const noexcept;
    // Copies the item into slot idx; an index outside 0 .. Count - 1 does nothing.
    void SetItemData(std::int32_t idx, const void* item);
    // Raises "List index out of bounds (%d)" for the first bad index.
    void ExchangeItems(std::int32_t idx1, std::int32_t idx2);
    virtual void Clear();
    // Takes count, item size, changes and a copy of the items (capacity =
    // count); a null source does nothing.
    virtual void Assign(const TIEList* source);
    void Sort(const TIEListCompareFunc& compare);

    void DoGetCurrentValue(void* value);
    void DoSetCurrentValue(void* value);

protected:
    std::int32_t fItemSize = 0;
    TIEListChanges fChanged;

private:
    std::byte* slot(std::int32_t idx) noexcept;
    const std::byte* slot(std::int32_t idx) const noexcept;
    void rebuild(std::int32_t newCount, std::int32_t skip, std::int32_t insertAt, const void* item);

    std::int32_t fCapacity = 0;
    std::int32_t fCount = 0;
    TIEListValueEvent fOnGetCurrentValue;
    TIEListValueEvent fOnSetCurrentValue;
    std::vector<std::byte> fData;
};

class TIEIntegerList : public TIEList {
public:
    explicit TIEIntegerList(TIEListValueEvent onGetCurrentValue = {}, TIEListValueEvent onSetCurrentValue = {});

    void Clear() override;
    // The source must be a TIEIntegerList (std::bad_cast otherwise).
    void Assign(const TIEList* source) override;

    std::int32_t Add(std::int32_t v) { return AddItem(&v); }
    void Insert(std::int32_t idx, std::int32_t v) { InsertItem(idx, &v); }
    std::int32_t IndexOf(std::int32_t v) const { return IndexOfItem(&v); }
    // Raises "List index out of bounds (%d)" outside 0 .. Count - 1.
    std::int32_t GetItem(std::int32_t idx) const;
    void SetItem(std::int32_t idx, std::int32_t v) { SetItemData(idx, &v); }

    std::int32_t RangeMin() const noexcept { return fRangeMin; }
    void SetRangeMin(std::int32_t v) noexcept;
    std::int32_t RangeMax() const noexcept { return fRangeMax; }
    void SetRangeMax(std::int32_t v) noexcept;
    std::int32_t RangeStep() const noexcept { return fRangeStep; }
    void SetRangeStep(std::int32_t v) noexcept;
    // Asks OnGetCurrentValue first (it may update the value).
    std::int32_t CurrentValue();
    std::int32_t StoredCurrentValue() const noexcept { return fCurrentValue; }
    void SetCurrentValue(std::int32_t v);

private:
    std::int32_t fRangeMin = 0;
    std::int32_t fRangeMax = 0;
    std::int32_t fRangeStep = 0;
    std::int32_t fCurrentValue = 0;
};

struct TIEIntegerMapItem {
    std::int32_t key = 0;
    std::int32_t value = 0;
};

// A chained hash set of 32-bit keys with a value per key. The bucket of a
// key is |key mod (buckets - 1)|, so the last bucket stays empty; new keys
// go to the head of their chain.
class TIEIntegerMap {
public:
    // bucketsCount must be at least 2.
    explicit TIEIntegerMap(std::int32_t bucketsCount);

    // True and a new item (value 0) when the key was absent; false and the
    // existing item otherwise.
    bool Insert(std::int32_t key, TIEIntegerMapItem*& item);
    bool Insert(std::int32_t key);
    bool KeyExists(std::int32_t key) const;
    void Clear();
    std::int32_t KeysCount() const noexcept { return fKeysCount; }

    // Walks keys by bucket, newest first within a bucket; false when done.
    bool IterateBegin();
    bool IterateNext();
    std::int32_t IterateGetKey() const { return fIterateItem->key; }
    std::int32_t IterateGetValue() const { return fIterateItem->value; }

    // "%d => %d\r\n" (bucket, chain length) per non-empty bucket.
    std::string DumpStats() const;

private:
    using Chain = std::forward_list<TIEIntegerMapItem>;
    std::size_t bucketOf(std::int32_t key) const noexcept;

    std::vector<Chain> fItems;
    std::int32_t fIterateIndex = -1;
    Chain::iterator fIterateItem;
    std::int32_t fKeysCount = 0;
};

// Sorts count items only the caller can see, through compare(i, j)
// (negative, 0, positive) and swap(i, j). The pivot is tracked by index
// across swaps. Recursion goes into the smaller part only, so the depth
// stays logarithmic; the parts are disjoint, so the result is the same as
// sorting the left part first.
template <typename Compare, typename Swap>
void IEQuickSort(std::int32_t count, Compare&& compare, Swap&& swap) {
    struct Sorter {
        Compare& cmp;
        Swap& swp;
        void run(std::int32_t l, std::int32_t r) {
            while (l < r) {
                std::int32_t i = l, j = r, p = l + (r - l) / 2;
                do {
                    while (cmp(i, p) < 0) ++i;
                    while (cmp(j, p) > 0) --j;
                    if (i <= j) {
                        if (p == i)
                            p = j;
                        else if (p == j)
                            p = i;
                        swp(i, j);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                if (j - l < r - i) {
                    if (l < j) run(l, j);
                    l = i;
                } else {
                    if (i < r) run(i, r);
                    r = j;
                }
            }
        }
    };
    if (count < 2) return;
    Sorter{compare, swap}.run(0, count - 1);
}

// Tests the odd divisors 3, 5, 7, ... while n / d >= d. Meant for odd n.
bool IEIsPrime(std::int32_t n) noexcept;
// 2 for n <= 1, else the smallest odd prime above n. Raises EIEException
// when that prime does not fit in 32 bits.
std::int32_t IENextPrime(std::int32_t n);

// Makes destination a copy of source, entry by entry.
template <typename T>
void IECopyTList(const std::vector<T>& source, std::vector<T>& destination) {
    destination.assign(source.begin(), source.end());
}

}  // namespace ie
