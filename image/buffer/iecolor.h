// Colour records, platform colour values, HSL and the nearest palette entry.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/buffer/iepixelformat.h"

namespace ie {

// A platform colour value: red in the lowest byte, then green, then blue. A
// value whose top byte is 0xFF names a system colour by the index in its low
// byte (such values are negative as 32-bit signed numbers).
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The colour of a system colour index under the default desktop theme;
// black for indices the platform does not define.
TColor IESystemColor(int index) noexcept;

constexpr TRGB IEMakeRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return TRGB{b, g, r}; }
constexpr TRGBA IEMakeRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
    return TRGBA{b, g, r, a};
}
constexpr TRGB48 IEMakeRGB48(std::uint16_t r, std::uint16_t g, std::uint16_t b) noexcept { return TRGB48{r, g, b}; }
constexpr TColor IEMakeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}
constexpr TColor IERGBToColor(TRGB c) noexcept { return IEMakeColor(c.r, c.g, c.b); }
// System colours resolve to their current value; the top byte is dropped.
TRGB IEColorToRGB(TColor c) noexcept;
// The resolved value with red and blue exchanged.
TColor IEColorToBGR(TColor c) noexcept;
constexpr bool IEEqualRGB(TRGB a, TRGB b) noexcept { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The colour record of the external codec library's interface: the same
// three bytes in the same order as TRGB.
#pragma pack(push, 1)
struct TIECodecLibRGB {
    std::uint8_t b = 0, g = 0, r = 0;
    constexpr bool operator==(const TIECodecLibRGB&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TIECodecLibRGB) == 3);
constexpr TRGB IECodecLibRGBToRGB(TIECodecLibRGB c) noexcept { return TRGB{c.b, c.g, c.r}; }
constexpr TIECodecLibRGB IERGBToLibRGB(TRGB c) noexcept { return TIECodecLibRGB{c.b, c.g, c.r}; }

// The palette entry nearest to c by the sum of squared channel differences,
// the first of equals winning; count is limited to the palette's size and a
// count of 0 gives 0.
int IENearestPaletteIndex(TRGB c, std::span<const TRGB> palette, int count) noexcept;

// Exchanges two palettes without copying their entries.
inline void IESwapRGBArrays(std::vector<TRGB>& a, std::vector<TRGB>& b) noexcept { a.swap(b); }

// HSL, every component from 0 to 1.
void IERGBToHSL(TRGB c, double& h, double& s, double& l) noexcept;
TRGB IEHSLToRGB(double h, double s, double l) noexcept;

}  // namespace ie
