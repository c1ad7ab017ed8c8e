// Allocation of pixel storage. Every block the image buffer takes for pixels
// comes through here, zero-filled, so that a test can make chosen
// allocations fail: Linux overcommits memory, so the fallbacks from one
// block to fragments to a temporary file could not be reached otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ie {

enum class TIEAllocKind : std::uint8_t {
    ieakBlock,           // one block holding a whole image
    ieakFragment,        // one fragment of an image held in pieces
    ieakPlatformBitmap,  // the pixels of a platform bitmap
};
using enum TIEAllocKind;

// Returns true to make the allocation of `size` bytes of that kind fail.
using TIEAllocFailHook = std::function<bool(TIEAllocKind kind, std::int64_t size)>;
// Installs the hook (an empty function removes it); returns the previous one.
TIEAllocFailHook IESetAllocFailHook(TIEAllocFailHook hook);
bool IEAllocShouldFail(TIEAllocKind kind, std::int64_t size);

// A zero-filled block from the engine's block allocator (IEAutoAlloc), or
// nullptr. Freed with IEFreePixelBlock, which keeps the last large blocks a
// thread frees (two, 64 MB together) for the thread's next images of at
// least an eighth of their size; they go back to the heap when the thread
// ends, blocks over 8 MB when a much smaller image is asked for, and all of
// the calling thread's with IEReleaseCachedPixelBlocks, which also closes
// the temporary-file stores the thread keeps (IEReleaseParkedFileStores).
void* IEAllocPixelBlock(TIEAllocKind kind, std::int64_t size) noexcept;
void IEFreePixelBlock(void* p) noexcept;
void IEReleaseCachedPixelBlocks() noexcept;
// A zero-filled block of the system heap, or nullptr. Freed with IEFreeZeroBlock.
void* IEAllocZeroBlock(TIEAllocKind kind, std::int64_t size) noexcept;
void IEFreeZeroBlock(void* p) noexcept;

// Rows held in pieces when one block cannot be had (and the process-wide
// switch allows it): first 4 fragments, then twice as many while that stays
// below `height` and each fragment stays at 10 MB or more. Each fragment
// holds rowsPerFragment rows, top-down. False (nothing held) when no split
// works.
bool IEAllocateFragments(std::int64_t rowLen, std::int32_t height, std::vector<std::uint8_t*>& fragments,
                         std::int32_t& rowsPerFragment);
void IEFreeFragments(std::vector<std::uint8_t*>& fragments) noexcept;

// The bytes of pixel blocks and fragments the process holds (kept blocks
// included), and the most it may hold: the setting PixelMemoryBudget, or
// half the machine's memory when that is negative (32 MB when the memory
// cannot be read).
std::int64_t IEPixelMemoryHeld() noexcept;
std::int64_t IEPixelMemoryBudget() noexcept;
// Whether `size` more bytes of pixels stay within the budget.
bool IEPixelMemoryFits(std::int64_t size) noexcept;
// Why a page of width x height pixels whose images take `need` bytes cannot
// be had, or "" when it can: past the budget it goes to temporary files,
// and past the room left for those it is refused before anything is taken.
// `decoderNeed` is what the decoder takes for itself beside the images
// (a codec library's own buffers, a whole block decoded at once): that
// cannot go to a file, so it must fit in what is left of the budget, and the
// images get what remains.
std::string IEPageMemoryRefusal(std::int64_t width, std::int64_t height, std::uint64_t need,
                                std::uint64_t decoderNeed = 0);

// Memory a decoder takes for itself while it reads a page, counted with the
// pixels for as long as the claim lives: the page's images allocated
// meanwhile see that much less room, and go to temporary files sooner
// rather than beside it past the budget.
class TIEPixelMemoryClaim {
public:
    TIEPixelMemoryClaim() noexcept = default;
    explicit TIEPixelMemoryClaim(std::uint64_t bytes) noexcept;
    ~TIEPixelMemoryClaim();
    TIEPixelMemoryClaim(const TIEPixelMemoryClaim&) = delete;
    TIEPixelMemoryClaim& operator=(const TIEPixelMemoryClaim&) = delete;

private:
    std::int64_t fBytes = 0;
};

}  // namespace ie
