// PAM images to and from engine images, for the subcommands that take or
// write PAM.
#pragma once

#include <memory>

#include "image/buffer/iebitmap.h"
#include "tests/support/pam.h"

namespace folio::probe {

// BLACKANDWHITE ie1g, GRAYSCALE ie8g or ie16g, RGB ie24RGB or ie48RGB, CMYK
// ieCMYK; an alpha sample becomes the alpha channel.
std::unique_ptr<ie::TIEBitmap> BitmapFromPam(const folio::test::PamImage& pam);
// (PamFromBitmap, declared with the command registry, is the same as ToPam.)
// The image in its own form (palettes as RGB, 1-bit as BLACKANDWHITE),
// alpha as a further channel when given.
folio::test::PamImage ToPam(ie::TIEBitmap& b, ie::TIEBitmap* alpha);

}  // namespace folio::probe
