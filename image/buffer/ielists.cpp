/*
 * Stores fixed-size items as raw bytes in one block, builds a list of 32-bit integers on top of
 * that, and adds a chained hash map for integer keys. An item's address is its index times
 * fItemSize, so the item size has to be set before anything is stored; the integer list does this
 * in its Clear. Appending goes through SetCount, which leaves spare room, while inserting and
 * deleting rebuild an exactly full block. Flags in fChanged gather what was altered (items, range,
 * current value) until Clear empties them. The map shares nothing with the lists and carries its
 * own iteration position, and the prime search at the end stands alone.
 */
#include "image/buffer/ielists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>
#include <utility>

#include "image/buffer/ieexception.h"

namespace ie {

namespace {

[[noreturn]] void raiseIndexError(std::int32_t idx) {
    throw EIEException("List index out of bounds (" + std::to_string(idx) + ")");
}

}  // namespace

TIEList::TIEList(TIEListValueEvent onGetCurrentValue, TIEListValueEvent onSetCurrentValue)
    : fOnGetCurrentValue(std::move(onGetCurrentValue)), fOnSetCurrentValue(std::move(onSetCurrentValue)) {
    TIEList::Clear();
}

TIEList::~TIEList() = default;

std::byte* TIEList::slot(std::int32_t idx) noexcept {
    return fData.data() + static_cast<std::size_t>(idx) * static_cast<std::size_t>(fItemSize);
}
const std::byte* TIEList::slot(std::int32_t idx) const noexcept {
    return fData.data() + static_cast<std::size_t>(idx) * static_cast<std::size_t>(fItemSize);
}

// A negative count raises. Shrinking only lowers fCount and keeps the block, so a later growth
// within the capacity shows the old bytes again, whereas a newly allocated block starts zeroed.
void TIEList::SetCount(std::int32_t newCount) {
    if (newCount < 0) raiseIndexError(newCount);
    if (newCount > fCapacity) {
        // Doubling keeps repeated appends cheap: with capacity 4, a count of 5 gives 8 slots,
        // while a count of 20 gives exactly 20. The sum is done in 64 bits so that the limit check
        // below sees the true value.
        const std::int64_t grown = std::max<std::int64_t>(std::int64_t{2} * fCapacity, newCount);
        if (grown > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
        std::vector<std::byte> block(static_cast<std::size_t>(grown) * static_cast<std::size_t>(fItemSize));
        const std::int32_t keep = std::min(fCount, newCount);
        std::copy_n(fData.begin(), static_cast<std::size_t>(keep) * static_cast<std::size_t>(fItemSize),
                    block.begin());
        fData = std::move(block);
        fCapacity = static_cast<std::int32_t>(grown);
    }
    fCount = newCount;
    fChanged.include(ielItems);
}

std::int32_t TIEList::AddItem(const void* item) {
    SetCount(fCount + 1);
    std::memcpy(slot(fCount - 1), item, static_cast<std::size_t>(fItemSize));
    fChanged.include(ielItems);
    return fCount - 1;
}

// Builds an exactly full block of newCount items from the current ones,
// leaving out index skip (or none) and putting item at insertAt (or none).
void TIEList::rebuild(std::int32_t newCount, std::int32_t skip, std::int32_t insertAt, const void* item) {
    const auto size = static_cast<std::size_t>(fItemSize);
    std::vector<std::byte> block(static_cast<std::size_t>(newCount) * size);
    std::byte* out = block.data();
    for (std::int32_t i = 0; i < fCount; ++i) {
        if (i == insertAt) {
            std::memcpy(out, item, size);
            out += size;
        }
        if (i == skip) continue;
        std::memcpy(out, slot(i), size);
        out += size;
    }
    fData = std::move(block);
    fCount = newCount;
    fCapacity = newCount;
    fChanged.include(ielItems);
}

void TIEList::InsertItem(std::int32_t idx, const void* item) {
    if (idx < 0) raiseIndexError(idx);
    // Any index at or past the end appends, since rebuild can place an item only before an
    // existing one.
    if (idx >= fCount) {
        AddItem(item);
        return;
    }
    rebuild(fCount + 1, -1, idx, item);
}

// An index outside the list is ignored, not raised. The capacity drops to the new count, so the
// next AddItem allocates again.
void TIEList::Delete(std::int32_t idx) {
    if (idx < 0 || idx >= fCount) return;
    rebuild(fCount - 1, idx, -1, nullptr);
}

// Finds the first item whose bytes are all equal, padding included; -1 when there is none.
std::int32_t TIEList::IndexOfItem(const void* item) const {
    for (std::int32_t i = 0; i < fCount; ++i) {
        if (std::memcmp(slot(i), item, static_cast<std::size_t>(fItemSize)) == 0) return i;
    }
    return -1;
}

// The pointer leads into the list's own block, so it goes stale once the list grows, is rebuilt,
// assigned or cleared.
void* TIEList::GetItemPointer(std::int32_t idx) noexcept {
    return idx >= 0 && idx < fCount ? slot(idx) : nullptr;
}
const void* TIEList::GetItemPointer(std::int32_t idx) const noexcept {
    return idx >= 0 && idx < fCount ? slot(idx) : nullptr;
}

void TIEList::SetItemData(std::int32_t idx, const void* item) {
    if (idx < 0 || idx >= fCount) return;
    std::memcpy(slot(idx), item, static_cast<std::size_t>(fItemSize));
    fChanged.include(ielItems);
}

void TIEList::ExchangeItems(std::int32_t idx1, std::int32_t idx2) {
    if (idx1 < 0 || idx1 >= fCount) raiseIndexError(idx1);
    if (idx2 < 0 || idx2 >= fCount) raiseIndexError(idx2);
    // swap_ranges needs ranges that do not overlap, so an item is not swapped with itself.
    if (idx1 == idx2) return;
    std::swap_ranges(slot(idx1), slot(idx1) + fItemSize, slot(idx2));
}

void TIEList::Clear() {
    fCapacity = 0;
    fCount = 0;
    fData.clear();
    fData.shrink_to_fit();
    fChanged.clear();
}

void TIEList::Assign(const TIEList* source) {
    if (source == nullptr) return;
    // Copy before replacing, so that assigning a list to itself keeps its items.
    const std::size_t bytes = static_cast<std::size_t>(std::max(source->fCount, 0)) *
                              static_cast<std::size_t>(source->fItemSize);
    // Only the used items are copied, not the spare capacity, which is why fCapacity becomes
    // fCount below.
    std::vector<std::byte> block(source->fData.begin(), source->fData.begin() + static_cast<std::ptrdiff_t>(bytes));
    fCount = source->fCount;
    fItemSize = source->fItemSize;
    fChanged = source->fChanged;
    fData = std::move(block);
    fCapacity = fCount;
}

// The sort works on indexes; compare receives pointers to the two items inside the block, valid
// only during the call.
void TIEList::Sort(const TIEListCompareFunc& compare) {
    IEQuickSort(
        fCount, [&](std::int32_t i, std::int32_t j) { return compare(slot(i), slot(j)); },
        [&](std::int32_t i, std::int32_t j) {
            if (i != j) std::swap_ranges(slot(i), slot(i) + fItemSize, slot(j));
        });
}

void TIEList::DoGetCurrentValue(void* value) {
    if (fOnGetCurrentValue) fOnGetCurrentValue(this, value);
}

void TIEList::DoSetCurrentValue(void* value) {
    if (fOnSetCurrentValue) fOnSetCurrentValue(this, value);
}

TIEIntegerList::TIEIntegerList(TIEListValueEvent onGetCurrentValue, TIEListValueEvent onSetCurrentValue)
    : TIEList(std::move(onGetCurrentValue), std::move(onSetCurrentValue)) {
    // The base constructor cannot reach this class's Clear, so it runs here to set the item size.
    TIEIntegerList::Clear();
}

void TIEIntegerList::Clear() {
    TIEList::Clear();
    fRangeMin = 0;
    fRangeMax = 0;
    fRangeStep = 0;
    fCurrentValue = 0;
    fItemSize = static_cast<std::int32_t>(sizeof(std::int32_t));
}

void TIEIntegerList::Assign(const TIEList* source) {
    if (source == nullptr) return;
    // A source that is not an integer list throws std::bad_cast here, before this list has
    // changed.
    const auto& src = dynamic_cast<const TIEIntegerList&>(*source);
    TIEList::Assign(source);
    fRangeMin = src.fRangeMin;
    fRangeMax = src.fRangeMax;
    fRangeStep = src.fRangeStep;
    fCurrentValue = src.fCurrentValue;
}

std::int32_t TIEIntegerList::GetItem(std::int32_t idx) const {
    const void* p = GetItemPointer(idx);
    if (p == nullptr) raiseIndexError(idx);
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The range is only stored and flagged; SetCurrentValue does not clamp to it.
void TIEIntegerList::SetRangeMin(std::int32_t v) noexcept {
    fRangeMin = v;
    fChanged.include(ielRange);
}
void TIEIntegerList::SetRangeMax(std::int32_t v) noexcept {
    fRangeMax = v;
    fChanged.include(ielRange);
}
void TIEIntegerList::SetRangeStep(std::int32_t v) noexcept {
    fRangeStep = v;
    fChanged.include(ielRange);
}

// The callback, when set, refreshes fCurrentValue in place; without one the last stored value is
// returned.
std::int32_t TIEIntegerList::CurrentValue() {
    DoGetCurrentValue(&fCurrentValue);
    return fCurrentValue;
}

void TIEIntegerList::SetCurrentValue(std::int32_t v) {
    // The comparison is with the stored value, without asking the get callback first; an equal
    // value sets no flag and makes no call.
    if (v == fCurrentValue) return;
    fCurrentValue = v;
    fChanged.include(ielCurrentValue);
    DoSetCurrentValue(&fCurrentValue);
}

TIEIntegerMap::TIEIntegerMap(std::int32_t bucketsCount) {
    // bucketOf divides by the bucket count less one, so a single bucket would mean division by
    // zero.
    if (bucketsCount < 2) throw EIEException("Invalid buckets count (" + std::to_string(bucketsCount) + ")");
    fItems.resize(static_cast<std::size_t>(bucketsCount));
}

// The remainder takes the sign of the key, hence the absolute value: with 11 buckets the divisor
// is 10, and keys 23 and -23 both land in bucket 3.
std::size_t TIEIntegerMap::bucketOf(std::int32_t key) const noexcept {
    const auto m = static_cast<std::int64_t>(fItems.size()) - 1;
    return static_cast<std::size_t>(std::llabs(static_cast<std::int64_t>(key) % m));
}

// Either way item ends up pointing at the entry for the key: the existing one, left unchanged,
// with false, or a new one holding 0 with true.
bool TIEIntegerMap::Insert(std::int32_t key, TIEIntegerMapItem*& item) {
    Chain& chain = fItems[bucketOf(key)];
    for (TIEIntegerMapItem& e : chain) {
        if (e.key == key) {
            item = &e;
            return false;
        }
    }
    chain.push_front({key, 0});
    ++fKeysCount;
    item = &chain.front();
    return true;
}

bool TIEIntegerMap::Insert(std::int32_t key) {
    TIEIntegerMapItem* item = nullptr;
    return Insert(key, item);
}

bool TIEIntegerMap::KeyExists(std::int32_t key) const {
    const Chain& chain = fItems[bucketOf(key)];
    return std::any_of(chain.begin(), chain.end(), [key](const TIEIntegerMapItem& e) { return e.key == key; });
}

void TIEIntegerMap::Clear() {
    for (Chain& c : fItems) c.clear();
    fKeysCount = 0;
    fIterateIndex = -1;
}

bool TIEIntegerMap::IterateBegin() {
    fIterateIndex = -1;
    return IterateNext();
}

bool TIEIntegerMap::IterateNext() {
    const auto buckets = static_cast<std::int32_t>(fItems.size());
    // fIterateItem is meaningful only while the index names a bucket; at -1 (not started) or at
    // the bucket count (finished) it must not be advanced.
    if (fIterateIndex >= 0 && fIterateIndex < buckets) {
        if (++fIterateItem != fItems[static_cast<std::size_t>(fIterateIndex)].end()) return true;
    }
    while (++fIterateIndex < buckets) {
        Chain& chain = fItems[static_cast<std::size_t>(fIterateIndex)];
        if (!chain.empty()) {
            fIterateItem = chain.begin();
            return true;
        }
    }
    // Pins the index at the end, so further calls keep returning false.
    fIterateIndex = buckets;
    return false;
}

std::string TIEIntegerMap::DumpStats() const {
    std::string out;
    for (std::size_t b = 0; b < fItems.size(); ++b) {
        const auto len = std::distance(fItems[b].begin(), fItems[b].end());
        if (len > 0) out += std::to_string(b) + " => " + std::to_string(len) + "\r\n";
    }
    return out;
}

// Tries odd divisors only, so n must be odd and above 1, as IENextPrime ensures. Comparing n / d
// with d stops at the square root without overflowing: for 25, d = 5 is still tried and divides
// it.
bool IEIsPrime(std::int32_t n) noexcept {
    for (std::int32_t d = 3; n / d >= d; d += 2) {
        if (n % d == 0) return false;
    }
    return true;
}

std::int32_t IENextPrime(std::int32_t n) {
    if (n <= 1) return 2;
    // Starts at the first odd number above n and steps by 2: from 7 it tries 9, which 3 divides,
    // then returns 11. The 64-bit counter can pass the 32-bit limit, which ends the loop instead
    // of wrapping.
    std::int64_t c = (n + std::int64_t{1}) % 2 != 0 ? n + std::int64_t{1} : n + std::int64_t{2};
    for (; c <= std::numeric_limits<std::int32_t>::max(); c += 2) {
        if (IEIsPrime(static_cast<std::int32_t>(c))) return static_cast<std::int32_t>(c);
    }
    throw EIEException("No prime above " + std::to_string(n) + " fits in 32 bits");
}

}  // namespace ie
