// Operations on the alpha channel of a page or layer image: the separable
// Gaussian blur (16.16 integer weights, at most 201 taps), the soft shadow
// that blurs the image's alpha, moves it and composites a colour under the
// image, and keying colours inside an RGB box out to a given alpha.
#pragma once

#include <array>
#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ieprogress.h"

namespace ie {

// The blur kernel of one radius: Weights[100 + j] for taps j = -100..100 in
// 16.16 fixed point (summing to about 65536), HalfSize 1..100 the outermost
// tap that is not 0 on either side (at least 1).
struct TIEGaussianKernel {
    std::int32_t HalfSize = 1;
    std::array<std::int32_t, 201> Weights{};
};
// Sigma > 0 and finite.
TIEGaussianKernel IEGaussianKernel(double Sigma);

// Blurs an ie8g or ie24RGB bitmap in place, rows first, then columns; the
// line ends repeat the edge values. Radius <= 0, an empty bitmap or another
// format: nothing. A radius that is not a number or infinite raises
// EIEException with the image unchanged.
void IEGaussianBlur(TIEBitmap& Bitmap, double Radius, const TIEProgressEvent& OnProgress = {},
                    void* Sender = nullptr);
// The same by direct sums per sample, one thread: what the fast form must
// match byte for byte.
void IEGaussianBlurReference(TIEBitmap& Bitmap, double Radius);

// Pixels the canvas grows by on each side pair for a shadow:
// max(2 * max(|OffX|, |OffY|) + Trunc(Radius * 5), 1), in 64 bits, held
// to INT64_MAX.
std::int64_t IESoftShadowGrowth(double Radius, std::int32_t OffX, std::int32_t OffY);

// Blurs the alpha channel (created when missing) into a shadow, moves it by
// (OffX, OffY) and composites ShadowColor under an ie24RGB or ie1g image;
// other formats keep the moved shadow mask as their alpha. Intensity is
// held to 0..100 (100 full strength, 0 a third). Alpha values below
// AlphaThreshold (when it is above 0) count as empty for compositing. With
// AdaptSize the canvas first grows by IESoftShadowGrowth, the image
// centred. A radius that is not finite or a canvas that cannot be made
// raises EIEException with the image unchanged.
void IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, std::int32_t OffX, std::int32_t OffY,
                     std::int32_t Intensity, bool AdaptSize, TRGB ShadowColor, std::int32_t AlphaThreshold,
                     const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Pixels of the rectangle (X1, Y1 inclusive, X2, Y2 exclusive, clipped to
// the image) whose red, green and blue each lie inside [MinColor, MaxColor]
// get Alpha (held to 0..255). ie24RGB and ie32RGB (whose fourth bytes are
// then refreshed from the alpha channel); ie1g keys white pixels when
// MinColor's red is not 0, black ones when it is. Other formats: nothing.
void IESetAlphaInColorRange(TIEBitmap& Bitmap, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                            TRGB MinColor, TRGB MaxColor, std::int32_t Alpha,
                            const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

}  // namespace ie
