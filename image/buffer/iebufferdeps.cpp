#include "image/buffer/iebufferdeps.h"

#include <unistd.h>

#include <cstdlib>
#include <limits>

namespace ie::bufferdeps {

std::int64_t DefMinFileSize() { return -1; }
bool AutoLocateOnDisk() { return true; }
bool AutoFragmentBitmap() { return true; }
std::int32_t SystemColors() { return 32; }
std::int32_t DefaultDPIX() { return 300; }
std::int32_t DefaultDPIY() { return 300; }
std::string TempFolder() {
    const char* t = std::getenv("TMPDIR");
    std::string s = (t != nullptr && *t != 0) ? t : "/tmp";
    if (s.back() != '/') s += '/';
    return s;
}

std::array<std::int32_t, 3> GrayCoefs() { return {21, 71, 8}; }

namespace {
// Blocks keep a 16-byte header so that the address handed out stays aligned
// for any pixel type; the byte just before it records the heap.
constexpr std::int64_t kHeader = 16;
}  // namespace

void* AutoAlloc(std::int64_t size, bool forced) noexcept {
    if (size < 0 || size > std::numeric_limits<std::int64_t>::max() - kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size + kHeader), 1));
    if (block == nullptr) return nullptr;
    block[kHeader - 1] = (forced || size > 1048575) ? 1 : 0;
    return block + kHeader;
}

void AutoFree(void* p) noexcept {
    if (p != nullptr) std::free(static_cast<unsigned char*>(p) - kHeader);
}

std::int64_t PhysicalMemory() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : 0;
}

}  // namespace ie::bufferdeps
