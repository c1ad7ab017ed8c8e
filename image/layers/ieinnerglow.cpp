/*
 * Tints the opaque part of a bitmap from a blurred copy of its alpha channel. The alpha is copied
 * into a larger zero-filled plane and blurred there, and each pixel is then mixed toward the
 * colour by 255 minus the blurred value found at its shifted position. The alpha channel itself is
 * only read.
 */
#include "image/layers/ieinnerglow.h"

#include <algorithm>

#include "image/proc/ieshadow.h"

namespace ie {

namespace {

// Room around the alpha plane for the widest blur, so that the outside of
// the image reads as transparent rather than as a repeated edge.
constexpr std::int32_t kPad = 101;

// Weighted mean with g out of 255; adding 127 rounds to nearest. For p = 100, c = 200 and g = 51
// it gives 30727 / 255 = 120.
std::uint8_t mix(std::uint8_t p, std::uint8_t c, std::uint32_t g) noexcept {
    return static_cast<std::uint8_t>((p * (255u - g) + c * g + 127u) / 255u);
}

}  // namespace

void IEAddInnerShadow(TIEBitmap& Source, std::int32_t Radius, std::int32_t OffX, std::int32_t OffY, TRGB Colour) {
    if (Source.IsEmpty()) return;
    if (Source.PixelFormat() != ie24RGB) Source.SetPixelFormat(ie24RGB);
    TIEBitmap* alpha = Source.AlphaChannel();
    const std::int32_t w = Source.Width(), h = Source.Height();
    TIEBitmap plane(w + 2 * kPad, h + 2 * kPad, ie8g);
    plane.Fill(0.0);
    for (std::int32_t y = 0; y < h; ++y)
        std::copy_n(alpha->GetScanLine(y), w, plane.GetScanLine(y + kPad) + kPad);
    // The cap of 100 keeps the radius below the padding.
    if (Radius > 0) IEGaussianBlur(plane, std::min(Radius, kPad - 1));
    const std::int64_t pw = plane.Width(), ph = plane.Height();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* a = alpha->GetScanLine(y);
        TRGB* px = reinterpret_cast<TRGB*>(Source.GetScanLine(y));
        // The offset is subtracted because a blur moved down by OffY is read OffY rows higher.
        // Positions outside the plane count as alpha 0 and give the full colour.
        const std::int64_t sy = std::int64_t(y) + kPad - OffY;
        const std::uint8_t* brow = sy >= 0 && sy < ph ? plane.GetScanLine(static_cast<std::int32_t>(sy)) : nullptr;
        for (std::int32_t x = 0; x < w; ++x) {
            if (a[x] == 0) continue;
            const std::int64_t sx = std::int64_t(x) + kPad - OffX;
            const std::uint32_t b = brow != nullptr && sx >= 0 && sx < pw ? brow[sx] : 0;
            const std::uint32_t g = 255u - b;
            if (g == 0) continue;
            px[x] = TRGB{mix(px[x].b, Colour.b, g), mix(px[x].g, Colour.g, g), mix(px[x].r, Colour.r, g)};
        }
    }
    Source.Changed();
}

}  // namespace ie
