// Text layout and rasterisation of one canvas font: UTF-8 text is decoded
// (bad bytes become U+FFFD), characters the face lacks are taken from a
// fallback face that has them, right-to-left runs are ordered for display,
// each run is shaped (no kerning, no optional ligatures, as the Windows
// canvas draws), advances are rounded to whole pixels glyph by glyph and the
// outlines are rasterised into a coverage mask clipped to the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/iecoverage.h"
#include "platform/text/iefont.h"

namespace ie::text {

struct TTextStyle {
  std::string family;
  bool bold = false;
  bool italic = false;
  int height = 0;  // canvas height: cell N > 0, em -E, 0 the default
};

// One positioned glyph: its face (0 the main face, others fallbacks), its
// glyph id, and its origin on the baseline in whole pixels from the start
// of the text.
struct TPlacedGlyph {
  std::uint32_t face = 0;
  std::uint32_t glyph = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;  // upwards from the baseline
};

struct TTextLayout {
  std::vector<TPlacedGlyph> glyphs;
  std::int64_t width = 0;  // the sum of the rounded advances
};

// Decodes UTF-8; every malformed, overlong, surrogate or out-of-range
// sequence becomes one U+FFFD.
std::u32string DecodeUTF8(std::string_view text);

class TTextFont {
public:
  // Finds and opens the face; throws ETextError when no face is usable.
  explicit TTextFont(const TTextStyle& style);
  ~TTextFont();
  TTextFont(const TTextFont&) = delete;
  TTextFont& operator=(const TTextFont&) = delete;

  const TFontFace& Face() const noexcept;
  const TFontDesignMetrics& Metrics() const noexcept;
  const TFontCell& Cell() const noexcept;

  TTextLayout Layout(std::string_view utf8);
  std::int64_t TextWidth(std::string_view utf8) { return Layout(utf8).width; }

  // The text's coverage with its cell's top-left corner at (x, y): the
  // baseline lies on row y + ascent, glyph ink just above it ends on row
  // y + ascent - 1. Only the part inside the clip is allocated.
  TCoverageMask Rasterise(const TTextLayout& layout, std::int64_t x, std::int64_t y, const TClipRect& clip);

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace ie::text
