// Single-pixel and row conversions between the colour spaces the engine
// stores (RGB, CMYK, CIE L*a*b*, YCbCr, gray), the gray weights, the shared
// ordered-dither matrix and the default row converter of the settings.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/buffer/iecolor.h"
#include "image/buffer/ieconvertcolor.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

// The 8 x 8 ordered-dither matrix, entries 0..63. The entry of pixel (x, y)
// is IEOrderedDitherMatrix[x % 8][y % 8]: the column picks the row of the
// table.
inline constexpr std::array<std::array<std::int32_t, 8>, 8> IEOrderedDitherMatrix = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// The gray weights of the settings, taken once when a conversion starts so
// that a whole image uses one set.
struct TIEGrayWeights {
    std::int64_t r = 21, g = 71, b = 8;
    // The settings' current weights.
    static TIEGrayWeights Current();
    // (r R + g G + b B) div 100, limited to a byte (odd weights cannot
    // push a value past the byte range).
    std::uint8_t Gray(std::uint8_t R, std::uint8_t G, std::uint8_t B) const noexcept {
        const std::int64_t v = (r * R + g * G + b * B) / 100;
        return v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v));
    }
    std::uint8_t Gray(TRGB c) const noexcept { return Gray(c.r, c.g, c.b); }
};

// Gray of a colour with the settings' current weights.
std::uint8_t IEGrayOf(TRGB c);

TCIELab IERGBToCIELab(TRGB c) noexcept;
TRGB IECIELabToRGB(TCIELab c) noexcept;
void IERGBToYCbCr(TRGB c, std::int32_t& Y, std::int32_t& Cb, std::int32_t& Cr) noexcept;
TRGB IEYCbCrToRGB(std::int32_t Y, std::int32_t Cb, std::int32_t Cr) noexcept;
constexpr TRGB48 IERGBToRGB48(TRGB c) noexcept {
    return TRGB48{static_cast<std::uint16_t>(c.r * 257), static_cast<std::uint16_t>(c.g * 257),
                  static_cast<std::uint16_t>(c.b * 257)};
}
// CMYK values as stored (inverted: 255 = no ink). Through the installed
// CMYK profile transforms when UseCMYKProfile is on and they exist, else by
// the formulas.
TRGB IECMYKToRGB(TCMYK c);
TCMYK IERGBToCMYK(TRGB c);
// The formula path alone.
TRGB IECMYKToRGBFormula(TCMYK c) noexcept;
TCMYK IERGBToCMYKFormula(TRGB c) noexcept;

// Rows of count pixels. weights, when given, holds one weight per pixel on
// the scale 0..262144 and blends the result into dest instead of replacing
// it: d += ((new - d) * weight) >> 18.
void IECMYKRowToRGB(const TCMYK* source, TRGB* dest, std::int32_t count, const std::int32_t* weights = nullptr);
void IERGBRowToCMYK(const TRGB* source, TCMYK* dest, std::int32_t count);

// Colour-profile transforms between the built-in CMYK profile and sRGB, as
// the colour-profile layer installs them: count pixels each, 16-bit ink
// amounts (65535 = full ink, c m y k order) against 16-bit red, green, blue.
// A transform may be built on its first call; false when it cannot be made
// (the formulas serve instead).
struct TIECMYKTransforms {
    bool (*CMYKToRGB)(const std::uint16_t* cmyk, std::uint16_t* rgb, std::int32_t count) = nullptr;
    bool (*RGBToCMYK)(const std::uint16_t* rgb, std::uint16_t* cmyk, std::int32_t count) = nullptr;
};
// The factory the colour-profile layer registers; IEInitCMYKTransforms asks
// it on each call until it answers true.
using TIECMYKTransformsFactory = bool (*)(TIECMYKTransforms& out);
void IESetCMYKTransformsFactory(TIECMYKTransformsFactory factory) noexcept;
// True when the factory has installed both transforms (asked until it
// answers true).
bool IEInitCMYKTransforms();

// Colour-managed row conversion as the profile layer provides it; answers
// true when it converted the row. Asked only while EnableCMS is on and
// parameters are given.
using TIEColorManagedRowFunction = bool (*)(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                                            TIECMSColorSpace outputColorSpace, std::int32_t count,
                                            TIOParams* ioParams);
void IESetColorManagedRowFunction(TIEColorManagedRowFunction f) noexcept;
// CMYK rows to blue-green-red and back through the page's own CMYK profile
// as the profile layer provides it; asked (after the colour-managed rows,
// whatever EnableCMS) whenever parameters are given. False leaves the row to
// the built-in press profile.
void IESetOwnCMYKRowFunction(TIEColorManagedRowFunction f) noexcept;

// The default row converter (the settings' ConvertColorFunction). Pairs it
// does not know write nothing. The source row is never modified.
void IEConvertColorRow(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                       TIECMSColorSpace outputColorSpace, std::int32_t count, TIOParams* ioParams);

// Pixel x of a row of the given format as a colour on the 0..255 scale:
// 1-bit white or black, palette entries, gray in all three channels (16-bit:
// the high byte), float gray Trunc(v * 255) held to 0..255 (NaN black), CMYK
// and CIE L*a*b* converted, 48-bit high bytes, 32-bit the first three bytes.
TRGB IERowPixelToRGB(const std::uint8_t* row, TIEPixelFormat format, std::int32_t x,
                     std::span<const TRGB> palette);
// A float gray sample on the 0..255 scale: Trunc(v * 255), clamped, NaN 0.
std::uint8_t IEFloatGrayToByte(float v) noexcept;

// Pixels of three bytes with the first and third exchanged.
void IECopyRGBSwapped(void* dest, const void* source, std::int32_t count) noexcept;
// The same between separate rows a pixel at a time: the reference that the
// wide form of IECopyRGBSwapped must match byte for byte.
void IECopyRGBSwappedReference(void* dest, const void* source, std::int32_t count) noexcept;
void IESwapRGBInPlace(void* data, std::int32_t count) noexcept;
// The same a pixel at a time: the reference that the wide form of
// IESwapRGBInPlace must match byte for byte.
void IESwapRGBInPlaceReference(void* data, std::int32_t count) noexcept;

}  // namespace ie
