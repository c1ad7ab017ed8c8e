// PAM images to and from engine images, for the subcommands that take or
// write PAM.
#pragma once

#include <memory>
#include <string>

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

// Page-sized files without the general reader and writer (the benchmarks
// time whole commands): binary 8-bit PPM and PGM read straight into image
// rows (null for every other form), and 8-bit RGB and gray images without
// alpha written row by row as PAM (false for every other image). The bytes
// are those of the general forms.
std::unique_ptr<ie::TIEBitmap> ReadFastPnm(const std::string& path);
bool WriteFastPam(ie::TIEBitmap& b, const std::string& path);

}  // namespace folio::probe
