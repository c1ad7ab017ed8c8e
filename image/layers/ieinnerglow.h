// The glow a layer can have inside its opaque area: a colour that is
// strongest where the opaque area meets transparency and fades inward.
#pragma once

#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"

namespace ie {

// Changes Source in place (its alpha channel, created opaque when missing,
// is kept): every pixel whose alpha is above 0 is mixed toward Colour by the
// inverse of the alpha channel blurred by Radius and moved by (OffX, OffY).
// Everything outside the image counts as transparent, so an opaque picture
// glows along its borders. A non-ie24RGB Source becomes ie24RGB. Radius <= 0
// glows only where the moved alpha itself is below 255.
void IEAddInnerShadow(TIEBitmap& Source, std::int32_t Radius, std::int32_t OffX, std::int32_t OffY, TRGB Colour);

}  // namespace ie
