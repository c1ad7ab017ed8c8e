// The row layouts the global row colour converter understands, and the type
// of that converter.
#pragma once

#include <cstdint>

namespace ie {

class TIOParams;

enum class TIECMSColorSpace : std::uint8_t {
    iecmsRGB,       // bytes red, green, blue
    iecmsBGR,       // bytes blue, green, red (the ie24RGB layout)
    iecmsCMYK,      // c, m, y, k stored inverted as in ieCMYK
    iecmsCMYK6,     // 6 bytes per pixel, the first four c, m, y, k as ink amounts
    iecmsCIELab,    // TCIELab
    iecmsGray8,
    iecmsGray16,    // 16-bit words
    iecmsRGB48,     // three little-endian 16-bit words red, green, blue
    iecmsRGB48_SE,  // the same with each word big-endian
    iecmsYCBCR,     // bytes Y, Cb, Cr
};
using enum TIECMSColorSpace;

// Converts count pixels of one row; ioParams (may be null) carries the
// profiles used when colour management is on.
using TIEConvertColorFunction = void (*)(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                                         TIECMSColorSpace outputColorSpace, std::int32_t count,
                                         TIOParams* ioParams);

}  // namespace ie
