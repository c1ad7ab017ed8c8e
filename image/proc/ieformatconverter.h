// The seam through which the processor reaches the imaging component's
// pixel-format converter, which sits above the processing code. The
// component's stand-in installs it when the engine starts; until then every
// conversion through it answers false and changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"

namespace ie {

class TIEBitmap;

// Palette kinds; the converter receives the ordinal + 1 (0 stands for a
// palette of the caller's).
enum class TIEPaletteType : std::uint8_t {
    ieptMedianCut,
    ieptFixedBW,
    ieptFixedHalftone8,
    ieptFixedHalftone27,
    ieptFixedHalftone64,
    ieptFixedHalftone125,
    ieptFixedHalftone216,
    ieptFixedHalftone252,
    ieptFixedHalftone256,
    ieptFixedGray4,
    ieptFixedGray16,
    ieptFixedGray256
};
using enum TIEPaletteType;

// Dither kinds; the converter receives the ordinal.
enum class TIEDitherType : std::uint8_t {
    iedtSolid,
    iedtOrdered4x4,
    iedtOrdered8x8,
    iedtOrdered16x16,
    iedtSpiral4x4,
    iedtSpiral8x8,
    iedtDualSpiral4x4,
    iedtDualSpiral8x8,
    iedtErrorDiffusion
};
using enum TIEDitherType;

struct TIEFormatConversion {
    std::uint32_t PaletteType = 1;        // TIEPaletteType ordinal + 1, or 0 with Palette
    std::uint32_t DitherType = 0;         // TIEDitherType ordinal
    const std::vector<TRGB>* Palette = nullptr;
    bool CheckParametersOnly = false;
    TIEProgressEvent OnProgress;
    void* Sender = nullptr;
};

// Converts Source into Dest (allocated by the converter) in DestPixelFormat;
// true when the conversion was (or, checking only, would be) made.
using TIEFormatConvertFunc = bool (*)(TIEBitmap& Source, TIEBitmap& Dest, TIEPixelFormat DestPixelFormat,
                                      const TIEFormatConversion& Options);
void IESetFormatConverter(TIEFormatConvertFunc Func) noexcept;
TIEFormatConvertFunc IEFormatConverter() noexcept;

}  // namespace ie
