/*
 * Sets the byte budget for layer bitmaps and measures requested sizes against it by arithmetic
 * alone; one check answers, the other throws.
 */
#include "image/layers/ieviewlimits.h"

#include <string>

#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"

namespace ie {

std::int64_t IELayerMaxBytes() noexcept {
    if (const std::int64_t cap = IEGlobalSettings().MaxDecodedBytes(); cap > 0) return cap;
    return std::int64_t{1} << 32;
}

bool IELayerBitmapWithAlphaFits(std::int64_t Width, std::int64_t Height, TIEPixelFormat Format) noexcept {
    if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX) return false;
    const std::int64_t bits = IEBitsPerPixelOf(Format) + 8;
    // Dividing the budget avoids overflow in Width * Height * bits; row padding is not counted.
    return Width <= IELayerMaxBytes() * 8 / bits / Height;
}

void IECheckLayerBitmapSize(std::int64_t Width, std::int64_t Height, TIEPixelFormat Format) {
    const std::int64_t bits = IEBitsPerPixelOf(Format);
    // A format of 0 bits gives maxWidth 0, which refuses every width.
    const std::int64_t maxWidth = bits > 0 ? INT32_MAX / bits : 0;
    bool fits = Width >= 1 && Height >= 1 && Width <= maxWidth && Height <= INT32_MAX;
    if (fits) {
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, stored in 16 bytes.
        const std::int64_t rowBytes = (Width * bits + 31) / 32 * 4;
        fits = rowBytes <= IELayerMaxBytes() / Height;
    }
    if (!fits)
        throw EIEException("Layer image of " + std::to_string(Width) + " x " + std::to_string(Height) +
                           " pixels is too large");
}

}  // namespace ie
