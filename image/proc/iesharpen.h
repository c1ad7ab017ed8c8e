// Sharpening: every colour channel of a pixel is pushed away from the mean
// of its neighbourhood, a square window of half-size Neighbourhood div 2
// without the pixels that share the centre's row or column.
#pragma once

#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"

namespace ie {

// Sharpens the pixels of columns X1..X2-1 and rows Y1..Y2-1 (clipped to the
// image) of an ie24RGB or ie32RGB bitmap with gain Intensity / 10; the
// means come from the unchanged image, pixels outside the rectangle stay.
// Other formats: nothing.
void IESharpenBitmap(TIEBitmap& Bitmap, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                     std::int32_t Intensity, std::int32_t Neighbourhood, const TIEProgressEvent& OnProgress = {},
                     void* Sender = nullptr);

// The mean of each of b, g, r (Mean[0..2]) around (x, y) by direct sums:
// the window clipped to the image, the centre's row and column left out,
// the sums divided by the count (0 when the window holds nothing else).
// Pixel bytes: k per pixel (3 or 4), rows[y] the start of row y.
void IENeighbourhoodMean(const std::uint8_t* const* Rows, std::int32_t Width, std::int32_t Height, std::int32_t k,
                         std::int32_t x, std::int32_t y, std::int32_t Half, std::int32_t Mean[3]);

}  // namespace ie
