#include "image/buffer/iesystem.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace ie {

namespace {

constexpr std::uint8_t kFromRuntimeHeap = 0;
constexpr std::uint8_t kFromSystemHeap = 1;

// Sizes handed to the C heap: negative sizes and sizes beyond any process's
// address space fail here, before the header room is added or the heap is
// asked.
bool heapSize(std::int64_t size, std::int64_t extra, std::size_t& out) noexcept {
    if (size < 0 || size > IEMaxHeapBlock) return false;
    out = static_cast<std::size_t>(size + extra);
    return true;
}

// A large page that takes longer than this to come in tells of a host slow
// to hand out memory (clearing 2 MB takes a tenth of the default).
std::atomic<std::int64_t> slowLargePage{500};

// Older system headers lack the name; kernels before 5.14 answer EINVAL.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::atomic<bool> populateLargeBlocks{true};

// The stop the calling thread hears while its block comes in (none unset).
thread_local const std::function<bool()>* tPopulateStop = nullptr;

// Whether the thread's stop asks to leave the rest of the block's pages.
bool PopulateStopped(const std::function<bool()>* stop) noexcept {
    if (stop == nullptr) return false;
    try {
        return (*stop)();
    } catch (const std::exception&) {
        // Bringing pages in is only a speed-up: a stop check that fails
        // stops nothing, and the pages come in as before.
        return false;
    }
}

}  // namespace

TIEPopulateStop::TIEPopulateStop(std::function<bool()> stopped) noexcept
    : fStopped(std::move(stopped)), fBefore(tPopulateStop) {
    tPopulateStop = &fStopped;
}

TIEPopulateStop::~TIEPopulateStop() { tPopulateStop = fBefore; }

bool IEPopulateForWrite(void* p, std::int64_t size, std::int32_t threads) noexcept {
    if (p == nullptr || size < IEPopulateThreshold || !populateLargeBlocks.load(std::memory_order_relaxed)) return false;
    static const std::uintptr_t page = [] {
        const long v = sysconf(_SC_PAGESIZE);
        return v > 0 ? static_cast<std::uintptr_t>(v) : std::uintptr_t{4096};
    }();
    // Only the pages wholly inside the block: the partial ones at its ends
    // may belong to the heap's bookkeeping or a neighbour.
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t b = (start + page - 1) & ~(page - 1);
    const std::uintptr_t e = (start + static_cast<std::uintptr_t>(size)) & ~(page - 1);
    if (e <= b) return false;
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const std::uintptr_t base = b & ~(kLarge - 1);
    const std::uintptr_t chunks = (e - base + kLarge - 1) / kLarge;
    constexpr std::int32_t kMostThreads = 16;
    threads = std::min(threads, static_cast<std::int32_t>(std::min<std::uintptr_t>(chunks, kMostThreads)));
    const std::function<bool()>* stop = tPopulateStop;
    if (size < IEPopulateSharedFrom || threads < 2) {
        // A caller that hears a stop takes the block a large page at a time.
        if (stop == nullptr) return ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE) == 0;
        threads = 1;
    }
    // A large page at a time, taken in turn by whoever is free. Helpers
    // start only once the first page has come in slowly: where the kernel
    // hands pages out fast, starting threads would cost more than it saves.
    std::atomic<std::uintptr_t> next{0};
    std::atomic<bool> ok{true}, left{false};
    const auto bringInOne = [&]() noexcept {
        if (left.load(std::memory_order_relaxed)) return false;
        const std::uintptr_t k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks) return false;
        const std::uintptr_t from = std::max(b, base + k * kLarge);
        const std::uintptr_t to = std::min(e, base + (k + 1) * kLarge);
        if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
            ok.store(false, std::memory_order_relaxed);
        return true;
    };
    const auto bringInRest = [&]() noexcept {
        while (bringInOne()) {
        }
    };
    const auto began = std::chrono::steady_clock::now();
    bringInOne();
    std::array<std::thread, kMostThreads> helpers;
    std::int32_t started = 0;
    if (std::chrono::steady_clock::now() - began >=
        std::chrono::microseconds(slowLargePage.load(std::memory_order_relaxed))) {
        for (; started + 1 < threads; ++started) {
            try {
                helpers[static_cast<std::size_t>(started)] = std::thread(bringInRest);
            } catch (const std::system_error&) {
                break;  // fewer threads: the others take its share
            }
        }
    }
    // The caller alone hears the stop; its helpers see the rest left.
    while (bringInOne()) {
        if (PopulateStopped(stop)) {
            left.store(true, std::memory_order_relaxed);
            ok.store(false, std::memory_order_relaxed);
        }
    }
    for (std::int32_t i = 0; i < started; ++i) helpers[static_cast<std::size_t>(i)].join();
    return ok.load(std::memory_order_relaxed);
}

std::int64_t IEPopulateSlowPage() noexcept { return slowLargePage.load(std::memory_order_relaxed); }
void IESetPopulateSlowPage(std::int64_t microseconds) noexcept {
    slowLargePage.store(std::max<std::int64_t>(microseconds, 0), std::memory_order_relaxed);
}

void IESetPopulateLargeBlocks(bool on) noexcept { populateLargeBlocks.store(on, std::memory_order_relaxed); }

void* IEGlobalAllocZero(std::int64_t size) noexcept {
    std::size_t n;
    if (!heapSize(size, 0, n)) return nullptr;
    return std::calloc(n == 0 ? 1 : n, 1);
}

void IEGlobalFreeZero(void*& p) noexcept {
    std::free(p);
    p = nullptr;
}

void* IEAutoAlloc(std::int64_t size, bool forced) noexcept {
    std::size_t n;
    if (!heapSize(size, 4, n)) return nullptr;
    unsigned char* block = nullptr;
    std::uint8_t origin = kFromRuntimeHeap;
    if (!forced && size <= IEAutoAllocSystemThreshold) block = static_cast<unsigned char*>(std::malloc(n));
    if (block == nullptr) {
        block = static_cast<unsigned char*>(std::calloc(n, 1));
        origin = kFromSystemHeap;
    }
    if (block == nullptr) return nullptr;
    block[0] = origin;
    return block + 1;
}

void IEAutoFree(void* p) noexcept {
    if (p == nullptr) return;
    // Both heaps are the C heap here; the origin byte is kept for callers
    // that care whether a block came zero-filled.
    std::free(static_cast<unsigned char*>(p) - 1);
}

bool IEAutoAllocZeroed(const void* p) noexcept {
    return p != nullptr && static_cast<const unsigned char*>(p)[-1] == kFromSystemHeap;
}

std::int64_t IEAutoAllocCapacity(const void* p) noexcept {
    if (p == nullptr) return 0;
    const std::size_t n = malloc_usable_size(const_cast<unsigned char*>(static_cast<const unsigned char*>(p)) - 1);
    return n > 0 ? static_cast<std::int64_t>(n - 1) : 0;
}

bool IETryGetMem(void*& p, std::int64_t size) noexcept {
    std::size_t n;
    p = heapSize(size, 0, n) ? std::malloc(n == 0 ? 1 : n) : nullptr;
    return p != nullptr;
}

void IEFreeMem(void*& p) noexcept {
    std::free(p);
    p = nullptr;
}

std::int64_t IEGetPhysicalMemory(bool available) noexcept {
    if (!available) {
        // Installed memory does not change while the program runs, and every
        // new image asks for it (a system call each time): read it once.
        static const std::int64_t installed = [] {
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long pageSize = sysconf(_SC_PAGESIZE);
            return pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : std::int64_t{-1};
        }();
        if (installed > 0) return installed;
    } else if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
        // MemAvailable counts reclaimable cache, as the available figure of
        // other systems does; older kernels lack it.
        char line[256];
        std::int64_t kb = -1;
        while (std::fgets(line, sizeof line, f)) {
            long long v;
            if (std::sscanf(line, "MemAvailable: %lld kB", &v) == 1) {
                kb = v;
                break;
            }
        }
        std::fclose(f);
        if (kb >= 0) return kb * 1024;
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) return 0;
    const std::int64_t unit = si.mem_unit ? si.mem_unit : 1;
    return static_cast<std::int64_t>(available ? si.freeram + si.bufferram : si.totalram) * unit;
}

TIEOpSys IEOpSysFromVersion(int platformId, int major, int minor) noexcept {
    if (platformId == IEPlatformWindows && major == 4) {
        if (minor == 0) return ieosWin95;
        if (minor == 10) return ieosWin98;
        if (minor == 90) return ieosWinME;
    } else if (platformId == IEPlatformWindowsNT) {
        struct Entry { int major, minor; TIEOpSys os; };
        static constexpr Entry kNT[] = {{4, 0, ieosWinNT4},   {5, 0, ieosWin2000},  {5, 1, ieosWinXP},
                                        {5, 2, ieosWin2003},  {6, 0, ieosWinVista}, {6, 1, ieosWin7},
                                        {6, 2, ieosWin8},     {10, 0, ieosWin10}};
        for (const Entry& e : kNT)
            if (e.major == major && e.minor == minor) return e.os;
    }
    return ieosUnknown;
}

TIEOpSys IEGetOpSys() noexcept {
    struct utsname u;
    if (uname(&u) != 0) return ieosUnknown;
    int major = 0, minor = 0;
    if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return ieosUnknown;
    return IEOpSysFromVersion(IEPlatformOther, major, minor);
}

int IEGetDisplayRotation() noexcept { return 0; }

bool IEHasMMX() noexcept { return false; }

}  // namespace ie
