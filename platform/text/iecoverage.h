// Coverage masks and the one routine that composites them onto pixel rows.
// Text glyphs and drawn shapes both end up here, so they blend alike.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ie::text {

// A rectangle of 8-bit coverage (0 = untouched, 255 = fully covered) placed
// at (left, top) in target pixels. Only the part inside the target's clip
// is ever allocated.
struct TCoverageMask {
  std::int64_t left = 0, top = 0;
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> cov;  // width * height, row-major
  bool Empty() const noexcept { return width <= 0 || height <= 0; }
  std::uint8_t* Row(std::int32_t y) noexcept { return cov.data() + std::size_t(y) * std::size_t(width); }
  const std::uint8_t* Row(std::int32_t y) const noexcept { return cov.data() + std::size_t(y) * std::size_t(width); }
};

// A clip rectangle [left, right) x [top, bottom) in target pixels.
struct TClipRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// An empty mask covering the intersection of the box with the clip
// (nothing allocated when they do not meet).
TCoverageMask NewCoverageMask(const TClipRect& box, const TClipRect& clip);

// Sample layouts of the rows coverage is composited onto (platform bitmap
// rows: blue, green, red byte order; 1-bit rows most significant bit first).
enum class TCoverageTarget : std::uint8_t { Bits1, Index8, BGR24, BGRX32 };

struct TCoverageColor {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct TCoverageComposite {
  TCoverageTarget target = TCoverageTarget::BGR24;
  TCoverageColor color;
  std::uint8_t opacity = 255;  // scales every coverage value
  bool mono = false;           // coverage below half leaves the pixel, above replaces it
  // Colour table of Bits1 and Index8 targets (2 or up to 256 entries).
  const std::vector<TCoverageColor>* table = nullptr;
};

// Blends Color onto the rows under the mask by coverage. RowAt(y) gives the
// row of target row y (mask rows are target rows top .. top + height - 1);
// nullptr skips the row. The fourth byte of 32-bit pixels is left alone.
// Indexed targets take the table entry nearest the blended colour.
void CompositeCoverage(const TCoverageMask& mask, const std::function<std::uint8_t*(std::int64_t)>& RowAt,
                       const TCoverageComposite& how);

}  // namespace ie::text
