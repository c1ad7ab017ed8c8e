// Byte buffers the strip coders of one thread pass from page to page.
//
// A page's strip buffers are large and short-lived: freed after each page
// and allocated afresh for the next, every one of their pages is faulted in
// and cleared by the kernel again, which cost more than the copies made
// into them. So each use keeps its buffer for the thread's next page, up to
// kIEScratchKeepLimit; larger ones go back to the system at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ie {

enum class TIEScratchUse { StripRead, LZWRows, Count };

inline constexpr std::size_t kIEScratchKeepLimit = std::size_t{32} << 20;

namespace detail {
inline std::vector<std::uint8_t>& IEScratchSlot(TIEScratchUse use) {
    thread_local std::vector<std::uint8_t> slots[static_cast<int>(TIEScratchUse::Count)];
    return slots[static_cast<int>(use)];
}
}  // namespace detail

// Holds the thread's buffer for `use` (empty, its capacity kept) while it
// lives; a second holder of the same use meanwhile starts with a new one.
class TIEScratchBytes {
public:
    explicit TIEScratchBytes(TIEScratchUse use) : use_(use), bytes_(std::move(detail::IEScratchSlot(use))) {
        bytes_.clear();
    }
    ~TIEScratchBytes() {
        std::vector<std::uint8_t>& slot = detail::IEScratchSlot(use_);
        if (bytes_.capacity() <= kIEScratchKeepLimit && bytes_.capacity() > slot.capacity()) slot.swap(bytes_);
    }
    TIEScratchBytes(const TIEScratchBytes&) = delete;
    TIEScratchBytes& operator=(const TIEScratchBytes&) = delete;

    std::vector<std::uint8_t>& operator*() noexcept { return bytes_; }
    std::vector<std::uint8_t>* operator->() noexcept { return &bytes_; }

private:
    TIEScratchUse use_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ie
