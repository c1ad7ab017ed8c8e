// Exact quarter turns of an image in every pixel format: pure copies of
// whole pixels (single bits for ie1g), no arithmetic, no background.
#pragma once

#include <cstdint>

#include "image/buffer/iebitmap.h"

namespace ie {

// Dest becomes Source turned counter-clockwise: source pixel (x, y) goes to
// (y, W-1-x). Dest is reallocated with width and height exchanged and the
// source's pixel format (an ie8p palette is copied); its alpha channel is
// left alone. Raises EIEException when Dest cannot be allocated.
void IERotatePlus90(TIEBitmap& Source, TIEBitmap& Dest);
// Clockwise: source pixel (x, y) goes to (H-1-y, x).
void IERotateMinus90(TIEBitmap& Source, TIEBitmap& Dest);

// Turns the image in place by Turns quarter turns, positive counter-
// clockwise, alpha channel included.
void IERotateQuarterTurns(TIEBitmap& Bitmap, std::int32_t Turns);

}  // namespace ie
