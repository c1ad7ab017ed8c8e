#include "image/buffer/iebufferalloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "image/buffer/iebufferdeps.h"
#include "image/buffer/iesystem.h"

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

}  // namespace

void* IEAllocPixelBlock(TIEAllocKind kind, std::int64_t size) noexcept {
    if (size < 0) return nullptr;
    try {
        if (IEAllocShouldFail(kind, size)) return nullptr;
    } catch (const std::exception&) {
        // The failure hook itself failing counts as the allocation failing,
        // which the caller reports: nothing is lost silently.
        return nullptr;
    }
    // New pixel storage is always zero, so it always comes from the system
    // heap, whose blocks come cleared: the heap clears only memory that is
    // not fresh from the kernel, where clearing a runtime-heap block would
    // touch every page of it once more before the decoder writes it.
    void* p = bufferdeps::AutoAlloc(size, true);
    if (p != nullptr) {
        // Advice first, so that the pages brought in are large ones.
        AdviseLargePages(p, size);
        IEPopulateForWrite(p, size);
    }
    if (p != nullptr && !bufferdeps::AutoAllocZeroed(p)) std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void IEFreePixelBlock(void* p) noexcept { bufferdeps::AutoFree(p); }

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
    IEPopulateForWrite(p, size);
    return p;
}

void IEFreeZeroBlock(void* p) noexcept { std::free(p); }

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
