// Argument parsing shared by the drawing subcommands; every parser throws
// UsageError naming what it expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/buffer/iecolor.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieresamplefilter.h"

namespace folio::probe {

std::int32_t IntArgument(const std::string& text, const char* what);
double DoubleArgument(const std::string& text, const char* what);
// RRGGBB (hex) as a TColor.
ie::TColor ColorArgument(const std::string& text);
// A pixel format by its name (ie1g, ie8p, ie8g, ie24RGB, ie32RGB, ...).
ie::TIEPixelFormat PixelFormatArgument(const std::string& text);
// A resampling filter by its name (rfNone, rfLanczos3, ...).
ie::TResampleFilter FilterArgument(const std::string& text);
// "1,2,3" into numbers; throws UsageError when the count differs.
std::vector<double> ParseNumbers(const std::string& text, std::size_t count, const std::string& what);
int ParseInteger(const std::string& text, const std::string& what);

}  // namespace folio::probe
