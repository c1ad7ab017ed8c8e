// The imaging component's format converter, on the engine's own
// conversions: a bitmap into another pixel format with a palette type and
// a dither type numbered as the component numbers them.
//   palette types: 0 custom (SetPalette), 1 median cut, 2 fixed black and
//                  white, 3-9 fixed halftone palettes, 10-12 fixed grays
//   dither types:  0 none, 1-7 ordered (the spiral kinds too), 8 error
//                  diffusion (Floyd-Steinberg)
// The program itself does not use it; it is there for the colour-depth
// conversions that may ask for it.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEBitmap;

class TIEWICFormatConverter {
public:
    bool IsAvailable() const;
    std::uint32_t PaletteType() const noexcept { return fPaletteType; }
    void SetPaletteType(std::uint32_t v) noexcept { fPaletteType = v; }
    std::uint32_t DitherType() const noexcept { return fDitherType; }
    void SetDitherType(std::uint32_t v) noexcept { fDitherType = v; }
    // An empty palette forgets the one given before.
    void SetPalette(const std::vector<TRGB>& Palette) { fPalette = Palette; }
    // Dest receives Source in DestPixelFormat. EIEException "Unsupported
    // pixel format" for a format outside ie1g, ie8p, ie8g, ie16g, ie24RGB,
    // ieCMYK and ie48RGB; false (Dest unchanged) when the component is not
    // available or the source's format cannot be described to it (ie32f,
    // ieCIELab, ie32RGB). CheckParametersOnly stops before converting.
    bool Convert(TIEBitmap& Source, TIEBitmap& Dest, TIEPixelFormat DestPixelFormat, bool CheckParametersOnly);

private:
    std::uint32_t fPaletteType = 1;
    std::uint32_t fDitherType = 0;
    std::vector<TRGB> fPalette;
};

// Hands the converter to the processor's pixel-format conversions.
void IEInstallWICFormatConverter() noexcept;

}  // namespace ie
