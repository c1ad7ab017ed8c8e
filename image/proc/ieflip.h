// Mirroring an image left to right or top to bottom, in place and without
// loss in every pixel format; the alpha channel follows the image.
#pragma once

#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebitmapenums.h"

namespace ie {

// fdHorizontal: pixel x goes to W-1-x; fdVertical: row y goes to H-1-y;
// fdNone: nothing. Raises nothing of its own.
void IEFlipBitmap(TIEBitmap& Bitmap, TFlipDir Dir);

// Row kernels, shared with the quarter turns and exposed for the tests.
// Reverses the `width` pixels of a row of bytesPerPixel-byte pixels.
void IEReversePixels(std::uint8_t* row, std::int32_t width, std::int32_t bytesPerPixel) noexcept;
// Reverses the `width` pixels of a 1-bit row (most significant bit first);
// the padding bits of the last byte come out cleared. scratch holds at
// least (width + 7) / 8 bytes.
void IEReverseBitRow(std::uint8_t* row, std::int32_t width, std::uint8_t* scratch) noexcept;

}  // namespace ie
