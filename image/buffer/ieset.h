// A set over a small enumeration (ordinals 0..63), the engine's stand-in for
// the flag sets its settings and containers keep.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ie {

template <typename E>
class TIESet {
    static_assert(std::is_enum_v<E>);

public:
    constexpr TIESet() = default;
    constexpr TIESet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= bit(e);
    }
    constexpr bool contains(E e) const noexcept { return (bits_ & bit(e)) != 0; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr void include(E e) noexcept { bits_ |= bit(e); }
    constexpr void exclude(E e) noexcept { bits_ &= ~bit(e); }
    constexpr void clear() noexcept { bits_ = 0; }
    constexpr std::uint64_t bits() const noexcept { return bits_; }
    constexpr bool operator==(const TIESet&) const = default;

private:
    static constexpr std::uint64_t bit(E e) noexcept {
        return std::uint64_t{1} << (static_cast<unsigned>(e) & 63u);
    }
    std::uint64_t bits_ = 0;
};

}  // namespace ie
