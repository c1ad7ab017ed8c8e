#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iesystem.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIO_TEST_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || FOLIO_TEST_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace ie;

namespace {

bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// How many pages of a fresh mapping are in memory.
std::size_t residentPages(void* p, std::size_t n) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((n + page - 1) / page);
    if (mincore(p, n, v.data()) != 0) return SIZE_MAX;
    return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](unsigned char c) { return c & 1; }));
}

struct Mapping {
    std::size_t size;
    void* p;
    Mapping(std::size_t n, int prot)
        : size(n), p(mmap(nullptr, n, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~Mapping() {
        if (p != MAP_FAILED) munmap(p, size);
    }
};

}  // namespace

// Large blocks about to be written whole are brought in at once; small ones,
// and memory that cannot be written, are left to fault in as before.
TEST(System, PopulatingBringsInLargeWritableBlocksOnly) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto large = static_cast<std::size_t>(IEPopulateThreshold);
    struct Case { std::size_t size; int prot; bool populated; };
    for (const Case c : {Case{large, PROT_READ | PROT_WRITE, true}, {large - page, PROT_READ | PROT_WRITE, false},
                         {large, PROT_READ, false}}) {
        Mapping m(c.size, c.prot);
        ASSERT_NE(m.p, MAP_FAILED);
        const bool done = IEPopulateForWrite(m.p, static_cast<std::int64_t>(c.size));
        // Kernels before 5.14 lack the call: nothing is brought in, and
        // nothing fails.
        if (c.populated && !done && errno == EINVAL) continue;
        EXPECT_EQ(done, c.populated) << c.size << " prot " << c.prot;
        EXPECT_EQ(residentPages(m.p, c.size), c.populated ? c.size / page : 0) << c.size << " prot " << c.prot;
        if (c.prot & PROT_WRITE) {
            EXPECT_TRUE(allZero(m.p, c.size));
        }
    }
    EXPECT_FALSE(IEPopulateForWrite(nullptr, IEPopulateThreshold));

    // Switched off for the process, large blocks fault in as before.
    IESetPopulateLargeBlocks(false);
    Mapping m(large, PROT_READ | PROT_WRITE);
    ASSERT_NE(m.p, MAP_FAILED);
    EXPECT_FALSE(IEPopulateForWrite(m.p, IEPopulateThreshold));
    EXPECT_EQ(residentPages(m.p, large), 0u);
    IESetPopulateLargeBlocks(true);
}

// Page-sized blocks are brought in by several threads, a large page each in
// turn: every whole page of the block, none outside it, whatever its
// alignment and however many threads (helpers started at once here).
TEST(System, SharedPopulatingBringsInExactlyTheBlock) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::int64_t slow = IEPopulateSlowPage();
    IESetPopulateSlowPage(0);
    struct Case { std::size_t lead, size; std::int32_t threads; };
    const std::size_t large = static_cast<std::size_t>(IEPopulateSharedFrom);
    for (const Case c : {Case{0, large, 4}, {page + 5, large + (std::size_t{3} << 20) + 17, 4},
                         {3 * page, large * 2 + page, 16}, {page, large + page, 1}}) {
        SCOPED_TRACE(std::to_string(c.lead) + " + " + std::to_string(c.size) + ", " + std::to_string(c.threads));
        const std::size_t span = (c.lead + c.size + page - 1) / page * page + page;
        Mapping m(span, PROT_READ | PROT_WRITE);
        ASSERT_NE(m.p, MAP_FAILED);
        auto* block = static_cast<unsigned char*>(m.p) + c.lead;
        const bool done = IEPopulateForWrite(block, static_cast<std::int64_t>(c.size), c.threads);
        if (!done && errno == EINVAL) continue;  // kernels before 5.14
        EXPECT_TRUE(done);
        const std::size_t first = (c.lead + page - 1) / page, end = (c.lead + c.size) / page;
        EXPECT_EQ(residentPages(m.p, span), end - first);
        EXPECT_EQ(residentPages(static_cast<unsigned char*>(m.p) + first * page, (end - first) * page), end - first);
        EXPECT_TRUE(allZero(m.p, span));
    }
    IESetPopulateSlowPage(slow);
}

// Whole-image pixel blocks and image fragments come zero-filled and already
// in memory.
TEST(System, LargePixelBlocksComeInZeroed) {
    const std::int64_t size = std::int64_t{8} << 20;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto check = [&](void* p) {
        ASSERT_NE(p, nullptr);
        const auto b = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
        const auto e = (reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(size)) & ~(page - 1);
        EXPECT_EQ(residentPages(reinterpret_cast<void*>(b), e - b), (e - b) / page);
        EXPECT_TRUE(allZero(p, static_cast<std::size_t>(size)));
    };
    void* block = IEAllocPixelBlock(ieakBlock, size);
    check(block);
    IEFreePixelBlock(block);
    void* fragment = IEAllocZeroBlock(ieakFragment, size);
    check(fragment);
    IEFreeZeroBlock(fragment);
}

// A large block let go is handed out again, cleared, for the thread's next
// image that it holds without wasting most of it; smaller blocks, larger
// images and much smaller ones get other memory.
TEST(System, FreedLargePixelBlocksComeBackCleared) {
    constexpr std::int64_t MB = std::int64_t{1} << 20;
    struct Case { std::int64_t freed, asked; bool reused; };
    for (const Case c : {Case{MB, MB, true}, {MB, MB - 1000, true}, {4 * MB, MB, true},
                         {4 * MB, MB / 4, false}, {MB, 2 * MB, false}}) {
        IEReleaseCachedPixelBlocks();
        void* p = IEAllocPixelBlock(ieakBlock, c.freed);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, static_cast<std::size_t>(c.freed));
        IEFreePixelBlock(p);
        void* q = IEAllocPixelBlock(ieakBlock, c.asked);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, c.reused) << c.freed << " then " << c.asked;
        EXPECT_TRUE(allZero(q, static_cast<std::size_t>(c.asked))) << c.freed << " then " << c.asked;
        IEFreePixelBlock(q);
    }
    IEReleaseCachedPixelBlocks();

    // A failure asked for by the hook is not hidden by a kept block.
    void* p = IEAllocPixelBlock(ieakBlock, MB);
    IEFreePixelBlock(p);
    auto prev = IESetAllocFailHook([](TIEAllocKind, std::int64_t) { return true; });
    EXPECT_EQ(IEAllocPixelBlock(ieakBlock, MB), nullptr);
    IESetAllocFailHook(prev);
    void* q = IEAllocPixelBlock(ieakBlock, MB);
    EXPECT_EQ(q, p);
    IEFreePixelBlock(q);
    IEReleaseCachedPixelBlocks();
}

#if defined(__SANITIZE_ADDRESS__) || FOLIO_TEST_HAS_ASAN
// A kept block still reads as freed memory, and so do the bytes past a
// smaller image it is handed out for.
TEST(System, KeptPixelBlocksStayPoisoned) {
    constexpr std::int64_t size = std::int64_t{2} << 20;
    auto* p = static_cast<char*>(IEAllocPixelBlock(ieakBlock, size));
    ASSERT_NE(p, nullptr);
    IEFreePixelBlock(p);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + size - 1));
    auto* q = static_cast<char*>(IEAllocPixelBlock(ieakBlock, size / 2));
    ASSERT_EQ(q, p);
    EXPECT_EQ(__asan_region_is_poisoned(q, static_cast<std::size_t>(size / 2)), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(q + size / 2));
    IEFreePixelBlock(q);
    IEReleaseCachedPixelBlocks();
}
#endif

// Blocks a thread kept go back to the heap when it ends (the leak checker
// of the sanitizer build sees it too).
TEST(System, KeptPixelBlocksGoBackWhenTheThreadEnds) {
    const std::size_t before = mallinfo2().hblkhd;
    std::thread([] { IEFreePixelBlock(IEAllocPixelBlock(ieakBlock, std::int64_t{4} << 20)); }).join();
    EXPECT_EQ(mallinfo2().hblkhd, before);
}

TEST(System, AutoAllocRecordsItsHeap) {
    struct Case { std::int64_t size; bool forced; std::uint8_t origin; };
    for (const Case c : {Case{16, false, 0}, {IEAutoAllocSystemThreshold, false, 0}, {16, true, 1},
                         {IEAutoAllocSystemThreshold + 1, false, 1}}) {
        void* p = IEAutoAlloc(c.size, c.forced);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<unsigned char*>(p)[-1], c.origin) << c.size << (c.forced ? " forced" : "");
        if (c.origin == 1) {
            EXPECT_TRUE(allZero(p, static_cast<std::size_t>(c.size)));
        }
        std::memset(p, 0x5A, static_cast<std::size_t>(c.size));
        IEAutoFree(p);
    }
    IEAutoFree(nullptr);
}

TEST(System, ImpossibleSizesFailWithoutThrowing) {
    for (const std::int64_t size : {std::int64_t{-1}, IEMaxHeapBlock + 1, INT64_MAX, INT64_MAX - 2}) {
        EXPECT_EQ(IEAutoAlloc(size, false), nullptr);
        EXPECT_EQ(IEGlobalAllocZero(size), nullptr);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_FALSE(IETryGetMem(p, size));
        EXPECT_EQ(p, nullptr);
    }
}

TEST(System, ZeroFilledBlocksAndReleasesClearThePointer) {
    void* g = IEGlobalAllocZero(4096);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(allZero(g, 4096));
    IEGlobalFreeZero(g);
    EXPECT_EQ(g, nullptr);

    void* m = nullptr;
    ASSERT_TRUE(IETryGetMem(m, 100));
    std::memset(m, 1, 100);
    IEFreeMem(m);
    EXPECT_EQ(m, nullptr);
}

TEST(System, PhysicalMemory) {
    const std::int64_t total = IEGetPhysicalMemory(false);
    const std::int64_t available = IEGetPhysicalMemory(true);
    EXPECT_GT(total, 64ll << 20);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, total);
}

TEST(System, OperatingSystemFromVersionRecord) {
    struct Case { int platform, major, minor; TIEOpSys os; };
    for (const Case c : {Case{1, 4, 0, ieosWin95}, {1, 4, 10, ieosWin98}, {1, 4, 90, ieosWinME},
                         {2, 4, 0, ieosWinNT4}, {2, 5, 0, ieosWin2000}, {2, 5, 1, ieosWinXP}, {2, 5, 2, ieosWin2003},
                         {2, 6, 0, ieosWinVista}, {2, 6, 1, ieosWin7}, {2, 6, 2, ieosWin8}, {2, 10, 0, ieosWin10},
                         {1, 5, 0, ieosUnknown}, {2, 6, 3, ieosUnknown}, {0, 10, 0, ieosUnknown},
                         {0, 6, 1, ieosUnknown}}) {
        EXPECT_EQ(IEOpSysFromVersion(c.platform, c.major, c.minor), c.os)
            << c.platform << " " << c.major << "." << c.minor;
    }
    // A Linux kernel is no Windows release; the unknown value still sorts
    // after the 8-bit consumer releases, so wide-character calls are used.
    EXPECT_EQ(IEGetOpSys(), ieosUnknown);
    EXPECT_GT(IEGetOpSys(), ieosWinME);
}

TEST(System, HeadlessMachineQueries) {
    EXPECT_EQ(IEGetDisplayRotation(), 0);
    EXPECT_FALSE(IEHasMMX());
}
