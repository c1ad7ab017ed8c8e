// PAM images to and from engine images, for every subcommand that reads or
// writes PAM.
#pragma once

#include <memory>
#include <string>

#include "image/buffer/iebitmap.h"
#include "tests/support/pam.h"

namespace folio::probe {

// How GRAYSCALE_ALPHA is held: as colour with alpha (what encode writes) or
// as gray with alpha (what the drawing subcommands draw from).
enum class TPamGrayAlpha { AsColour, AsGray };

// BLACKANDWHITE ie1g, GRAYSCALE ie8g or ie16g (past 255), RGB ie24RGB or
// ie48RGB, CMYK (ink amounts) ieCMYK; an alpha sample becomes the alpha
// channel (Full when every alpha sample is at full scale).
std::unique_ptr<ie::TIEBitmap> BitmapFromPam(const folio::test::PamImage& pam,
                                             TPamGrayAlpha grayAlpha = TPamGrayAlpha::AsColour);
// The image in its own form (palettes as RGB, 1-bit as BLACKANDWHITE, 16-bit
// as MAXVAL 65535, CMYK as ink amounts), the alpha image (may be null) as a
// further channel.
folio::test::PamImage PamFromBitmap(ie::TIEBitmap& b, ie::TIEBitmap* alpha);
// What the drawing subcommands write: ie1g as BLACKANDWHITE, ie8g as
// GRAYSCALE, any other format as 8-bit RGB of its GetPixels colours; with
// alpha the _ALPHA form.
folio::test::PamImage ColourPamFromBitmap(ie::TIEBitmap& b, bool withAlpha);

// The PAM file as an image (BitmapFromPam's forms). Binary 8-bit RGB and
// gray files go row by row straight into the image: page-sized inputs are
// what the benchmarks time, and a second copy of the raster cost more than
// the work measured.
std::unique_ptr<ie::TIEBitmap> ReadPamBitmap(const std::string& path,
                                             TPamGrayAlpha grayAlpha = TPamGrayAlpha::AsColour);
// For a writer that reads each row once, top to bottom (the JPEG writer): a
// binary 8-bit RGB PAM file as an ie24RGB image whose rows are read from the
// file as they are asked for, so that a page is never held whole (a fresh
// page-sized block costs more to bring in than the coding of it); null for
// any other form. Any row may still be asked for: an earlier one reads the
// file again from its start. A file shorter than its header says fails here,
// before anything is written.
std::unique_ptr<ie::TIEBitmap> StreamedPamBitmap(const std::string& path);
// PamFromBitmap written to path; ie24RGB and ie8g images (with an 8-bit
// alpha image or none) row by row, the same bytes.
void WritePamBitmap(ie::TIEBitmap& b, ie::TIEBitmap* alpha, const std::string& path);
// As WritePamBitmap for an ie24RGB or ie8g bitmap in memory without alpha,
// written from its own rows, which are turned red first in place: the
// bitmap is spent. False, with nothing done, for any other bitmap.
bool WritePamSpendingBitmap(ie::TIEBitmap& b, const std::string& path);

// The ie24RGB image the drawing subcommands draw on: the PAM file Arg without
// its alpha, or for "-" a white image of Width x Height.
std::unique_ptr<ie::TIEBitmap> DrawingTarget(const std::string& Arg, std::int32_t Width, std::int32_t Height);

}  // namespace folio::probe
