// Our own four-mode scaler behind the imaging component's bitmap scaler.
// It works on plain rows: the caller hands out source rows and destination
// rows by number, so it knows nothing of the engine's bitmaps.
//
// Pixel centres are aligned (a destination pixel i sits at source position
// (i + 0.5) * srcSize / dstSize) and the two directions are filtered apart,
// columns first when they grow more than rows, in double precision; the
// intermediate is clamped to the sample range and results are clamped and
// rounded to the nearest sample, halves to even.
//   NearestNeighbor: source pixel Trunc((i + 0.5) * srcSize / dstSize),
//                    whole pixels copied.
//   Linear, Cubic:   triangle and cubic-convolution (a = -0.5) kernels,
//                    widened by the ratio when reducing; weights of pixels
//                    outside the image are dropped and the rest renormalised.
//   Fant:            each destination pixel averages the source area it
//                    covers.
// 1-bit rows (most significant bit leftmost) always take NearestNeighbor.
#pragma once

#include <cstdint>
#include <functional>

namespace ie::wic {

enum class TScaleMode : std::int32_t { NearestNeighbor = 0, Linear = 1, Cubic = 2, Fant = 3 };

// The platform's interpolation-mode numbers; any other number is
// NearestNeighbor.
TScaleMode ScaleModeFromNumber(std::int32_t mode) noexcept;

// Samples per pixel and bits per sample of both images: 1 (one sample), 8,
// or 16 (native byte order).
struct TScaleLayout {
    std::int32_t channels = 1;
    std::int32_t bitsPerSample = 8;
};

using TSourceRow = std::function<const std::uint8_t*(std::int32_t row)>;
using TDestRow = std::function<std::uint8_t*(std::int32_t row)>;
// Called after each destination row with the number of rows done.
using TScaleProgress = std::function<void(std::int32_t rowsDone)>;

// Scales srcWidth x srcHeight into dstWidth x dstHeight. Nothing happens
// when a side is below 1. Throws std::invalid_argument for a layout outside
// the list above.
void ScaleRows(const TScaleLayout& layout, std::int32_t srcWidth, std::int32_t srcHeight, const TSourceRow& src,
               std::int32_t dstWidth, std::int32_t dstHeight, const TDestRow& dst, TScaleMode mode,
               const TScaleProgress& progress = {});

}  // namespace ie::wic
