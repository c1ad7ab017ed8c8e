// Single-pixel colour conversions the buffer needs for pixel access, fills
// and negatives (without the colour-managed CMYK route).
#pragma once

#include <cstdint>
#include <cstring>

#include "image/buffer/iepixelformat.h"

namespace ie::pixelconv {

TRGB CMYKToRGB(TCMYK c) noexcept;
TCMYK RGBToCMYK(TRGB c) noexcept;
TCIELab RGBToCIELab(TRGB c) noexcept;
TRGB CIELabToRGB(TCIELab c) noexcept;
// Unaligned reads and writes of pixel values inside rows.
template <typename T>
T Load(const std::uint8_t* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// Gray of a colour with the process-wide weights.
std::uint8_t Gray(TRGB c) noexcept;
// A colour value (red in the low byte) as a TRGB.
constexpr TRGB ColorToRGB(std::int64_t color) noexcept {
    return TRGB{std::uint8_t((color >> 16) & 255), std::uint8_t((color >> 8) & 255), std::uint8_t(color & 255)};
}

}  // namespace ie::pixelconv
