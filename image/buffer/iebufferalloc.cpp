#include "image/buffer/iebufferalloc.h"

#include "image/buffer/iefilebuffer.h"
#include "image/buffer/iefiles.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

#include "image/buffer/iebufferdeps.h"
#include "image/buffer/iefilebuffer.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iesystem.h"
#include "image/buffer/iethreadpool.h"

// Blocks kept for reuse are poisoned in sanitizer builds, so that a freed
// image's pixels still read as freed; the macros do nothing elsewhere.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace ie {

namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
TIEAllocFailHook& hookRef() {
    static TIEAllocFailHook h;
    return h;
}
}  // namespace

TIEAllocFailHook IESetAllocFailHook(TIEAllocFailHook hook) {
    std::lock_guard lock(hookMutex());
    return std::exchange(hookRef(), std::move(hook));
}

bool IEAllocShouldFail(TIEAllocKind kind, std::int64_t size) {
    TIEAllocFailHook h;
    {
        std::lock_guard lock(hookMutex());
        h = hookRef();
    }
    return h && h(kind, size);
}

namespace {

// Counted by what the heap handed out, so that a block is taken off by the
// same amount whoever frees it.
std::atomic<std::int64_t> gPixelBytes{0};

void CountBlock(void* p, bool taken) noexcept {
    if (p == nullptr) return;
    const std::int64_t n = static_cast<std::int64_t>(malloc_usable_size(p));
    gPixelBytes.fetch_add(taken ? n : -n, std::memory_order_relaxed);
}

// Page-sized images touch tens of thousands of small pages on first use;
// large pages cut those faults to a few hundred. Only advice: the kernel may
// ignore it.
void AdviseLargePages(void* p, std::int64_t size) noexcept {
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (size < std::int64_t{4} << 20) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t b = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t e = (start + static_cast<std::uintptr_t>(size)) & ~(kLarge - 1);
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// Threads that bring in a page-sized block: as many as an operation on the
// image may use.
std::int32_t PopulateThreads() noexcept {
    try {
        return std::min(IEGlobalSettings().ImageProcMaxThreads(), IEGetPhysicalCoresCount());
    } catch (const std::exception&) {
        return 1;
    }
}

// The pixel blocks of the last large images a thread let go, handed out
// again, cleared, for its next images: a batch takes a page-sized image for
// every page, and fresh memory costs a fault for each of its pages (an exit
// to the host on a virtual machine; with large pages the kernel clears them
// too) besides mapping and unmapping it, where clearing a block already in
// memory is one pass over it. Below kCacheMinBlock the heap reuses its own
// memory. Kept small so that an idle program holds little: two blocks,
// kCacheBytes together, given back when the thread ends, and page-sized
// ones as soon as a much smaller image is asked for.
constexpr std::int64_t kCacheMinBlock = std::int64_t{128} << 10;
constexpr std::int64_t kCacheBytes = std::int64_t{64} << 20;
constexpr int kCacheSlots = 2;
// A block serves images down to this fraction of its size ...
constexpr std::int64_t kCacheMaxWaste = 8;
// ... and, up to this size, stays cached when smaller images are asked for.
constexpr std::int64_t kCacheKeptIdle = std::int64_t{8} << 20;

struct TBlockCache {
    void* block[kCacheSlots] = {};  // most recently let go first; empty slots last
    std::int64_t capacity[kCacheSlots] = {};
    bool closed = false;  // the thread is ending: blocks go back to the heap
};
// Plain data, so that blocks freed by other objects the thread's exit
// destroys after the flush below still find it (closed) and go to the heap.
thread_local TBlockCache tCache;

void DropSlot(TBlockCache& c, int i) noexcept {
    void* p = c.block[i];
    for (int j = i; j + 1 < kCacheSlots; ++j) {
        c.block[j] = c.block[j + 1];
        c.capacity[j] = c.capacity[j + 1];
    }
    c.block[kCacheSlots - 1] = nullptr;
    c.capacity[kCacheSlots - 1] = 0;
    // The heap's own free marks the whole block freed again.
    if (p != nullptr) {
        gPixelBytes.fetch_sub(bufferdeps::AutoAllocCapacity(p), std::memory_order_relaxed);
        bufferdeps::AutoFree(p);
    }
}

struct TBlockCacheFlush {
    bool armed = false;
    ~TBlockCacheFlush() {
        tCache.closed = true;
        while (tCache.block[0] != nullptr) DropSlot(tCache, 0);
    }
};
thread_local TBlockCacheFlush tCacheFlush;

// A cached block for `size` bytes, cleared, or nullptr: the smallest that
// holds it, unless it is many times larger. A page-sized block that much
// larger is not kept either: the images have changed size.
void* TakeCachedBlock(std::int64_t size) noexcept {
    if (size < kCacheMinBlock) return nullptr;
    TBlockCache& c = tCache;
    int best = -1;
    for (int i = 0; i < kCacheSlots && c.block[i] != nullptr;) {
        if (c.capacity[i] / kCacheMaxWaste > size) {
            if (c.capacity[i] > kCacheKeptIdle) {
                DropSlot(c, i);
                continue;
            }
            ++i;
            continue;
        }
        if (c.capacity[i] >= size && (best < 0 || c.capacity[i] < c.capacity[best])) best = i;
        ++i;
    }
    if (best < 0) return nullptr;
    void* p = c.block[best];
    c.block[best] = nullptr;  // taken, not freed
    DropSlot(c, best);
    // The bytes past `size` stay poisoned: a write beyond the image is caught.
    ASAN_UNPOISON_MEMORY_REGION(p, static_cast<std::size_t>(size));
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

// Keeps a block being freed for the next image; false when it is not kept.
bool CacheBlock(void* p) noexcept {
    TBlockCache& c = tCache;
    if (p == nullptr || c.closed) return false;
    const std::int64_t capacity = bufferdeps::AutoAllocCapacity(p);
    if (capacity < kCacheMinBlock || capacity > kCacheBytes) return false;
    tCacheFlush.armed = true;  // the first use registers the flush at thread exit
    if (c.block[kCacheSlots - 1] != nullptr) DropSlot(c, kCacheSlots - 1);
    for (int j = kCacheSlots - 1; j > 0; --j) {
        c.block[j] = c.block[j - 1];
        c.capacity[j] = c.capacity[j - 1];
    }
    c.block[0] = p;
    c.capacity[0] = capacity;
    std::int64_t total = 0;
    for (int i = 0; i < kCacheSlots && c.block[i] != nullptr; ++i) {
        total += c.capacity[i];
        if (total > kCacheBytes) {
            while (c.block[i] != nullptr) DropSlot(c, i);
            break;
        }
    }
    ASAN_POISON_MEMORY_REGION(p, static_cast<std::size_t>(capacity));
    return true;
}

}  // namespace

void IEReleaseCachedPixelBlocks() noexcept {
    while (tCache.block[0] != nullptr) DropSlot(tCache, 0);
    IEReleaseParkedFileStores();
}

void* IEAllocPixelBlock(TIEAllocKind kind, std::int64_t size) noexcept {
    if (size < 0) return nullptr;
    try {
        if (IEAllocShouldFail(kind, size)) return nullptr;
    } catch (const std::exception&) {
        // The failure hook itself failing counts as the allocation failing,
        // which the caller reports: nothing is lost silently.
        return nullptr;
    }
    if (void* p = TakeCachedBlock(size)) return p;
    // New pixel storage is always zero, so it always comes from the system
    // heap, whose blocks come cleared: the heap clears only memory that is
    // not fresh from the kernel, where clearing a runtime-heap block would
    // touch every page of it once more before the decoder writes it.
    void* p = bufferdeps::AutoAlloc(size, true);
    if (p != nullptr) {
        gPixelBytes.fetch_add(bufferdeps::AutoAllocCapacity(p), std::memory_order_relaxed);
        // Advice first, so that the pages brought in are large ones.
        AdviseLargePages(p, size);
        IEPopulateForWrite(p, size, size >= IEPopulateSharedFrom ? PopulateThreads() : 1);
    }
    if (p != nullptr && !bufferdeps::AutoAllocZeroed(p)) std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void IEFreePixelBlock(void* p) noexcept {
    if (p == nullptr || CacheBlock(p)) return;
    gPixelBytes.fetch_sub(bufferdeps::AutoAllocCapacity(p), std::memory_order_relaxed);
    bufferdeps::AutoFree(p);
}

void* IEAllocZeroBlock(TIEAllocKind kind, std::int64_t size) noexcept {
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
    try {
        if (IEAllocShouldFail(kind, size)) return nullptr;
    } catch (const std::exception&) {
        // The failure hook itself failing counts as the allocation failing,
        // which the caller reports: nothing is lost silently.
        return nullptr;
    }
    void* p = std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1);
    CountBlock(p, true);
    IEPopulateForWrite(p, size);
    return p;
}

void IEFreeZeroBlock(void* p) noexcept {
    CountBlock(p, false);
    std::free(p);
}

std::int64_t IEPixelMemoryHeld() noexcept { return gPixelBytes.load(std::memory_order_relaxed); }

std::int64_t IEPixelMemoryBudget() noexcept {
    if (const std::int64_t set = bufferdeps::PixelMemoryBudget(); set >= 0) return set;
    const std::int64_t phys = bufferdeps::PhysicalMemory();
    return phys > 0 ? phys / 2 : std::int64_t{32} << 20;
}

bool IEPixelMemoryFits(std::int64_t size) noexcept {
    const std::int64_t left = IEPixelMemoryBudget() - IEPixelMemoryHeld();
    return size >= 0 && size <= left;
}

std::string IEPageMemoryRefusal(std::int64_t width, std::int64_t height, std::uint64_t need,
                                std::uint64_t decoderNeed) {
    const std::string page = "the page's " + std::to_string(width) + " x " + std::to_string(height) + " pixels need ";
    const std::int64_t budget = IEPixelMemoryBudget();
    const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(budget - IEPixelMemoryHeld(), 0));
    if (decoderNeed > left)
        return page + std::to_string(decoderNeed) + " bytes in the decoder's own memory, more than the memory budget of " +
               std::to_string(budget) + " bytes (" + std::to_string(left) + " bytes of it left)";
    if (need <= left && decoderNeed <= left - need) return {};
    const std::int64_t free = IETempFolderFreeBytes();
    if (free < 0 || need <= static_cast<std::uint64_t>(free)) return {};
    const std::uint64_t total = need > UINT64_MAX - decoderNeed ? UINT64_MAX : need + decoderNeed;
    return page + std::to_string(total) + " bytes, more than the memory budget of " + std::to_string(budget) +
           " bytes and the " + std::to_string(free) + " bytes free for temporary files in " + IETempFolder();
}

TIEPixelMemoryClaim::TIEPixelMemoryClaim(std::uint64_t bytes) noexcept
    : fBytes(static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX / 2))) {
    gPixelBytes.fetch_add(fBytes, std::memory_order_relaxed);
}

TIEPixelMemoryClaim::~TIEPixelMemoryClaim() { gPixelBytes.fetch_sub(fBytes, std::memory_order_relaxed); }

bool IEAllocateFragments(std::int64_t rowLen, std::int32_t height, std::vector<std::uint8_t*>& fragments,
                         std::int32_t& rowsPerFragment) {
    IEFreeFragments(fragments);
    rowsPerFragment = 0;
    if (!bufferdeps::AutoFragmentBitmap() || rowLen <= 0 || height <= 0) return false;
    std::int64_t n = 4;
    while (true) {
        const std::int64_t rpf = (height + n - 1) / n;
        std::int64_t fragSize;
        if (__builtin_mul_overflow(rpf, rowLen, &fragSize)) return false;
        if (fragSize < 10485760 && n > 4) return false;
        std::vector<std::uint8_t*> table(static_cast<std::size_t>(n), nullptr);
        bool all = true;
        for (auto& f : table) {
            f = static_cast<std::uint8_t*>(IEAllocZeroBlock(ieakFragment, fragSize));
            if (f == nullptr) {
                all = false;
                break;
            }
        }
        if (all) {
            fragments = std::move(table);
            rowsPerFragment = static_cast<std::int32_t>(rpf);
            return true;
        }
        IEFreeFragments(table);
        n *= 2;
        if (n >= height) return false;
    }
}

void IEFreeFragments(std::vector<std::uint8_t*>& fragments) noexcept {
    for (auto* f : fragments) IEFreeZeroBlock(f);
    fragments.clear();
}

}  // namespace ie
