/*
 * Turns design metrics in font units into pixel numbers. FontCellForHeight fixes the cell and its
 * ppem, and the stroke functions and ScaleAdvance then scale by a ppem of that kind. Conversions
 * from double saturate at the int range, so huge sizes give extreme values.
 */
#include "platform/text/iefont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// Metric arithmetic of the canvas: plain numbers, no font library, so it is
// in every program whether or not it ever loads the text libraries.

namespace ie::text {

namespace {

int ClampToInt(double v) {
  // NaN passes through std::clamp unchanged, and casting it to int is undefined.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return static_cast<int>(v);
}

// Halves to even, as the canvas rounds.
int RoundToInt(double v) { return ClampToInt(std::nearbyint(v)); }

}  // namespace

TFontCell FontCellForHeight(const TFontDesignMetrics& m, int height) {
  const double a = m.ascent, d = m.descent, u = m.unitsPerEm;
  if (u <= 0 || a + d <= 0) throw ETextError("font metrics without an em or a cell");
  TFontCell cell;
  if (height == 0) height = -11;
  if (height > 0) {
    const double n = height;
    cell.height = height;
    cell.ascent = RoundToInt(n * a / (a + d));
    // The remainder keeps ascent + descent equal to the height: 20 with A 900, D 300 gives 15 and
    // 5.
    cell.descent = height - cell.ascent;
    cell.ppem = n * u / (a + d);
  } else {
    const double e = -static_cast<double>(height);
    cell.ascent = RoundToInt(e * a / u);
    cell.descent = RoundToInt(e * d / u);
    cell.height = ClampToInt(double(cell.ascent) + double(cell.descent));
    cell.ppem = e;
  }
  return cell;
}

namespace {

TFontStroke StrokeOf(const TFontCell& cell, int topUnits, int thicknessUnits, int unitsPerEm) {
  TFontStroke s;
  if (unitsPerEm <= 0) return s;
  const double scale = cell.ppem / unitsPerEm;
  // Units count upwards from the baseline but rows count down from the cell's top: ascent 15 and a
  // scaled top of -2 give row 17.
  s.top = ClampToInt(double(cell.ascent) - double(RoundToInt(topUnits * scale)));
  s.rows = std::max(1, RoundToInt(thicknessUnits * scale));
  return s;
}

}  // namespace

TFontStroke UnderlineStroke(const TFontDesignMetrics& m, const TFontCell& cell) {
  return StrokeOf(cell, m.underlineTop, m.underlineThickness, m.unitsPerEm);
}

TFontStroke StrikeOutStroke(const TFontDesignMetrics& m, const TFontCell& cell) {
  return StrokeOf(cell, m.strikeOutTop, m.strikeOutThickness, m.unitsPerEm);
}

int FontHeightForSize(int points) {
  // MulDiv(P, 96, 72): halves away from zero.
  const std::int64_t n = std::int64_t(points) * 96;
  // Adding half the divisor rounds to nearest: 10 points give n = 960 and (1920 + 72) / 144 = 13,
  // so the height is -13.
  const std::int64_t q = (std::llabs(n) * 2 + 72) / 144;
  const std::int64_t px = n < 0 ? -q : q;
  return ClampToInt(-double(px));
}

int ScaleAdvance(std::int64_t advanceUnits, double ppem, int unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  return RoundToInt(double(advanceUnits) * ppem / unitsPerEm);
}

}  // namespace ie::text
