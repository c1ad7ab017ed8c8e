// Row-level cores of colour-depth reduction: 1-bit expansion to 24 bits,
// gray stretching, ordered dithering and thresholding of rows, reading one
// pixel of any format as a colour, and the maximum-entropy and two-tone
// thresholds.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

// Entry v holds the 8 pixels of 1-bit byte v as 24 bytes: (255, 255, 255)
// for a set bit, (0, 0, 0) for a clear one, most significant bit first.
using TIE1BitTo24Table = std::array<std::array<std::uint8_t, 24>, 256>;
const TIE1BitTo24Table& IE1BitTo24Table() noexcept;

// width pixels of a 1-bit row into blue-green-red pixels.
void IEExpand1BitRowTo24(const std::uint8_t* source, TRGB* dest, std::int32_t width) noexcept;
// An 8-bit palette row through its palette (indices past the palette read black).
void IEPaletteRowTo24(const std::uint8_t* source, std::span<const TRGB> palette, TRGB* dest,
                      std::int32_t width) noexcept;

// Stretching of a gray range [black, white] onto 0..255: a value is held to
// [Trunc(black), Trunc(white)] and mapped to Trunc((v - Trunc(black)) /
// (white - black) * 255). Inactive when black = white.
struct TIEGrayStretch {
    double black = 0, white = 0;
    bool Active() const noexcept { return black != white; }
    std::uint8_t Map(std::int64_t v) const noexcept;
};
// 8-bit and 16-bit gray rows into blue-green-red (without a stretch: v, or
// the high byte of 16-bit values, in all three bytes).
void IEGray8RowTo24(const std::uint8_t* source, TRGB* dest, std::int32_t width, TIEGrayStretch stretch) noexcept;
void IEGray16RowTo24(const std::uint16_t* source, TRGB* dest, std::int32_t width, TIEGrayStretch stretch) noexcept;

// Ordered dither of row y of 24-bit pixels into a 1-bit row: level 64 for
// pixels whose three channels are all above 250, else gray >> 2; the bit is
// set when the level is above the matrix entry. Bits past width are kept.
void IEOrderedDitherRow24(const TRGB* source, std::uint8_t* dest, std::int32_t width, std::int32_t y,
                          const TIEGrayWeights& weights) noexcept;

// One output bit: clear when the gray is below threshold, else set.
inline bool IEThresholdPixelToBit(TRGB c, std::int32_t threshold, const TIEGrayWeights& weights) noexcept {
    return weights.Gray(c) >= threshold;
}

// Channel := clamp(Channel + Delta, 0, 255).
constexpr void IEClampAdd(std::uint8_t& channel, std::int32_t delta) noexcept {
    const std::int32_t v = channel + delta;
    channel = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The maximum-entropy threshold of a gray histogram; -2 when no level
// scores above 0 (at most two gray levels).
std::int32_t IEMaxEntropyThreshold(const std::array<std::uint64_t, 256>& histogram) noexcept;

// The level that splits a gray histogram into its two main tones (the
// largest variance between the classes below and from it), placed in the
// middle of the gap when the tones leave one: levels below it are black.
// Text on a light tint splits from tint and paper, and a page of two tones
// keeps both. A page of one tone (or none) gives 128, so that a dark page
// stays black and a light one white.
std::int32_t IEOtsuThreshold(const std::array<std::uint64_t, 256>& histogram) noexcept;

}  // namespace ie
