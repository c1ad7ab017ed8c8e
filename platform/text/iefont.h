// Font service: finds installed faces by family and style and gives their
// metrics the way the Windows canvas measures them, so that text drawn on
// raster pages and text stamped into PDF pages measure alike. Plain types
// only: the image engine and the PDF layer both build on it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ie::text {

// A face could not be found or read.
class ETextError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An installed face chosen for a family name and a style.
struct TFontFace {
  std::string file;       // absolute path of the font file
  int index = 0;          // face index inside the file (collections)
  std::string family;     // family of the face actually chosen
  bool embolden = false;  // bold asked of a face that has none: thicken outlines
  bool slant = false;     // italic asked of an upright face: shear outlines
};

// The best installed face for a family, as the font configuration ranks
// them (aliases such as metric-compatible substitutes included). The name
// is only ever a family name, never a file path and never a pattern: any
// text is accepted and an unknown family gives the default face.
// Throws ETextError when no face is installed at all.
TFontFace FindFontFace(std::string_view family, bool bold, bool italic);

// Design metrics of a face in font units: A and D from the OS/2 table's
// Windows ascent and descent (else the horizontal header's ascender and
// descender), U the units per em.
struct TFontDesignMetrics {
  int unitsPerEm = 0;  // U
  int ascent = 0;      // A
  int descent = 0;     // D, positive below the baseline
  // Underline and strike-out strokes: the top edge of each, upwards from
  // the baseline (the underline's is negative), and their thickness.
  int underlineTop = 0, underlineThickness = 0;
  int strikeOutTop = 0, strikeOutThickness = 0;
};

// Reads the design metrics of a face. Throws ETextError when the file is
// not a readable font.
TFontDesignMetrics ReadFontMetrics(const TFontFace& face);

// A font of a given canvas height, in pixels.
struct TFontCell {
  int height = 0;    // the cell: ascent + descent
  int ascent = 0;    // from the cell's top to the baseline
  int descent = 0;   // from the baseline to the cell's bottom
  double ppem = 0;   // pixels per em; advances scale by ppem / U
};

// Canvas height semantics: N > 0 is the cell height, -E an em of E pixels,
// 0 the default em of 11 pixels.
TFontCell FontCellForHeight(const TFontDesignMetrics& metrics, int height);

// A horizontal stroke of a font cell in whole pixel rows: its first row,
// counted from the cell's top, and its number of rows (at least 1).
struct TFontStroke {
  int top = 0;
  int rows = 1;
};
TFontStroke UnderlineStroke(const TFontDesignMetrics& metrics, const TFontCell& cell);
TFontStroke StrikeOutStroke(const TFontDesignMetrics& metrics, const TFontCell& cell);

// Canvas height for a point size on a 96-dpi canvas: -MulDiv(P, 96, 72).
int FontHeightForSize(int points);

// A glyph advance in font units scaled to whole pixels for an em of ppem.
int ScaleAdvance(std::int64_t advanceUnits, double ppem, int unitsPerEm);

}  // namespace ie::text

namespace ie::text {

// A face of the family's style that has the character, for characters the
// chosen face lacks; false when no installed face has it.
bool FindFallbackFace(std::string_view family, bool bold, bool italic, char32_t ch, TFontFace& face);

}  // namespace ie::text
