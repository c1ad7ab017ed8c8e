// PAM images to and from engine images for the drawing subcommands
// (render, merge, mask, analyze, raw), and their shared argument parsing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "tests/support/pam.h"

namespace folio::probe {

// BLACKANDWHITE ie1g, GRAYSCALE ie8g (ie16g past 255), RGB ie24RGB (ie48RGB
// past 255), CMYK ieCMYK (ink amounts), and the _ALPHA forms with an alpha
// channel (Full when every alpha sample is at full scale).
std::unique_ptr<ie::TIEBitmap> ImageFromPam(const folio::test::PamImage& pam);
// The ie24RGB image drawing subcommands draw on: the PAM file Arg without
// its alpha, or for "-" a white image of Width x Height.
std::unique_ptr<ie::TIEBitmap> DrawingTarget(const std::string& Arg, std::int32_t Width, std::int32_t Height);
// ie1g as BLACKANDWHITE, ie8g as GRAYSCALE, any other format as RGB of its
// GetPixels colours; with alpha the _ALPHA form.
folio::test::PamImage PamFromImage(ie::TIEBitmap& b, bool withAlpha);

// "1,2,3" into numbers; throws UsageError when the count differs.
std::vector<double> ParseNumbers(const std::string& text, std::size_t count, const std::string& what);
int ParseInteger(const std::string& text, const std::string& what);

}  // namespace folio::probe
