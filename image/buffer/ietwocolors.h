// Single bits of 1-bit rows, the two-colour test of the image writers and
// the remote-session query of the settings.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEBitmap;

// Pixel Index of a 1-bit row (most significant bit first): the mask value
// when set, 0 when clear.
inline std::uint8_t IEGetBit(const std::uint8_t* Row, std::int32_t Index) noexcept {
    return static_cast<std::uint8_t>(Row[Index >> 3] & (0x80u >> (Index & 7)));
}
inline void IESetBit(std::uint8_t* Row, std::int32_t Index, bool Value) noexcept {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (Index & 7));
    if (Value)
        Row[Index >> 3] |= mask;
    else
        Row[Index >> 3] &= static_cast<std::uint8_t>(~mask);
}

// When Source holds exactly two colours, a 1-bit image of it: Color0 (the
// darker by the gray weights, the first found when equally dark) is 0,
// Color1 is 1. Otherwise nullptr. Color0 and Color1 are written during the
// scan in both cases; the scan stops at the first row boundary after a
// third colour.
std::unique_ptr<TIEBitmap> IETwoColorsTo1Bit(TIEBitmap& Source, TRGB& Color0, TRGB& Color1);

// True when a colour map of a 1-bit picture is black and white, in either
// order: only such a map is the bilevel form; any other is a palette.
constexpr bool IEBlackWhiteMap(std::span<const TRGB> map) noexcept {
    constexpr TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
    return map.size() == 2 && ((map[0] == kBlack && map[1] == kWhite) || (map[0] == kWhite && map[1] == kBlack));
}

// True when the program runs in a remote login session (an SSH connection).
bool IEIsRemoteSession();

}  // namespace ie
