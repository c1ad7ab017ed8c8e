// Byte buffers the strip coders of one thread pass from page to page.
//
// A page's strip buffers are large and short-lived: freed after each page
// and allocated afresh for the next, every one of their pages is faulted in
// and cleared by the kernel again, which cost more than the copies made
// into them. So each use keeps its buffer for the thread's next page, up to
// kIEScratchKeepLimit; larger ones go back to the system at once.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace ie {

enum class TIEScratchUse { StripRead, LZWRows, RowAside, Count };

inline constexpr std::size_t kIEScratchKeepLimit = std::size_t{32} << 20;

// An allocator for buffers that are written whole before they are read (a
// block read from the file, a block inflated): growing such a vector leaves
// the new bytes as they are instead of clearing them, and blocks of 256 KB
// or more ask for large pages. A page-sized strip otherwise costs a pass
// that clears it and a fault for every small page of fresh memory, which on
// a virtual machine took longer than reading and inflating the strip; the
// strips of 128 rows of an A4 colour page, near a megabyte each, cost some
// four hundred such faults, where one large page costs one.
template <class T>
struct TIEFillAllocator {
    using value_type = T;
    static constexpr std::size_t kLarge = std::size_t{2} << 20;
    static constexpr std::size_t kLargeFrom = std::size_t{256} << 10;

    // The capacity to reserve for n elements: all of the large pages a
    // block of them is given, so that a slightly longer block later fits.
    static constexpr std::size_t Capacity(std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeFrom || n > static_cast<std::size_t>(-1) / sizeof(T) - kLarge) return n;
        return (bytes + kLarge - 1) / kLarge * kLarge / sizeof(T);
    }

    TIEFillAllocator() noexcept = default;
    template <class U>
    TIEFillAllocator(const TIEFillAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - kLarge) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeFrom) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kLarge - 1) / kLarge * kLarge;
        void* p = std::aligned_alloc(kLarge, rounded);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);  // only advice: the kernel may ignore it
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kLargeFrom)
            ::operator delete(p);
        else
            std::free(p);
    }
    // Default-initialised: bytes are left as they are.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U>
    friend bool operator==(const TIEFillAllocator&, const TIEFillAllocator<U>&) noexcept {
        return true;
    }
};

// Bytes that resize() does not clear.
using TIEFillBytes = std::vector<std::uint8_t, TIEFillAllocator<std::uint8_t>>;

namespace detail {
template <class Bytes>
inline Bytes& IEScratchSlot(TIEScratchUse use) {
    thread_local Bytes slots[static_cast<int>(TIEScratchUse::Count)];
    return slots[static_cast<int>(use)];
}
}  // namespace detail

// Holds the thread's buffer for `use` (empty, its capacity kept) while it
// lives; a second holder of the same use meanwhile starts with a new one.
template <class Bytes>
class TIEScratch {
public:
    explicit TIEScratch(TIEScratchUse use) : use_(use), bytes_(std::move(detail::IEScratchSlot<Bytes>(use))) {
        bytes_.clear();
    }
    ~TIEScratch() {
        Bytes& slot = detail::IEScratchSlot<Bytes>(use_);
        if (bytes_.capacity() <= kIEScratchKeepLimit && bytes_.capacity() > slot.capacity()) slot.swap(bytes_);
    }
    TIEScratch(const TIEScratch&) = delete;
    TIEScratch& operator=(const TIEScratch&) = delete;

    Bytes& operator*() noexcept { return bytes_; }
    Bytes* operator->() noexcept { return &bytes_; }

private:
    TIEScratchUse use_;
    Bytes bytes_;
};

// Bytes cleared as they grow (the LZW rows rely on it).
using TIEScratchBytes = TIEScratch<std::vector<std::uint8_t>>;
// Bytes left as they are: the strip reader fills them from the file.
using TIEScratchFillBytes = TIEScratch<TIEFillBytes>;

}  // namespace ie
