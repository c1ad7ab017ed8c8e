// Single bits of 1-bit rows, the two-colour test of the image writers and
// the remote-session query of the settings.
#pragma once

#include <cstdint>
#include <memory>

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

// True when the program runs in a remote login session (an SSH connection).
bool IEIsRemoteSession();

}  // namespace ie
