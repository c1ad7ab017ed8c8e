#include "platform/text/iefont.h"

#include "platform/text/iefontfreetype.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

// Loading the font configuration loses a few hundred bytes inside the
// library's own XML parsing, once per process; the leak checker of the
// sanitizer builds is told so that our own leaks stay visible.
#if defined(__SANITIZE_ADDRESS__)
#define FOLIO_TEXT_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIO_TEXT_LSAN 1
#endif
#endif
#ifdef FOLIO_TEXT_LSAN
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace ie::text {

namespace {

// Fontconfig's configuration is loaded once and kept for the process; the
// lock serialises matching, which rebuilds caches behind the scenes.
std::mutex& FontConfigLock() {
  static std::mutex lock;
  return lock;
}

FcConfig* FontConfig() {
  static FcConfig* config = [] {
    FcConfig* c = FcInitLoadConfigAndFonts();
    if (!c) throw ETextError("font configuration could not be loaded");
    return c;
  }();
  return config;
}

struct TFcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using TFcPattern = std::unique_ptr<FcPattern, TFcPatternDeleter>;

int ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return static_cast<int>(v);
}

// Halves to even, as the canvas rounds.
int RoundToInt(double v) { return ClampToInt(std::nearbyint(v)); }

}  // namespace

TFTLibrary NewFTLibrary() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) throw ETextError("font engine could not start");
  return TFTLibrary(lib);
}

TFTFace OpenFTFace(FT_Library lib, const std::string& file, int index) {
  FT_Face face = nullptr;
  if (index < 0 || FT_New_Face(lib, file.c_str(), index, &face) != 0)
    throw ETextError("font file " + file + " face " + std::to_string(index) + ": not a readable font");
  return TFTFace(face);
}

namespace {

// The best face for a family and style, optionally one that has a given
// character. Caller holds the font configuration lock.
TFcPattern MatchFace(const std::string& name, bool bold, bool italic, const char32_t* ch) {
  FcConfig* config = FontConfig();
  // The pattern is built field by field: the name is never parsed, so
  // characters such as ':' or '=' in it cannot add properties.
  TFcPattern pattern(FcPatternCreate());
  if (!pattern) throw ETextError("out of memory matching a font");
  if (!name.empty())
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (ch) {
    FcCharSet* cs = FcCharSetCreate();
    if (!cs) throw ETextError("out of memory matching a font");
    FcCharSetAddChar(cs, *ch);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, cs);
    FcCharSetDestroy(cs);
  }
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return TFcPattern(FcFontMatch(config, pattern.get(), &result));
}

TFontFace FaceOfMatch(FcPattern* match, const std::string& name) {
  TFontFace face;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
    throw ETextError("font for family \"" + name + "\" has no file");
  face.file = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
  FcChar8* fam = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
    face.family = reinterpret_cast<const char*>(fam);
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) face.embolden = embolden == FcTrue;
  // The configuration asks for a shear matrix when italic was asked of an
  // upright face; any matrix other than identity means synthetic slant.
  FcMatrix* matrix = nullptr;
  if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix)
    face.slant = matrix->xx != 1 || matrix->xy != 0 || matrix->yx != 0 || matrix->yy != 1;
  return face;
}

// Only the part before an embedded NUL can reach the C interface.
std::string FamilyName(std::string_view family) { return std::string(family.substr(0, family.find('\0'))); }

}  // namespace

TFontFace FindFontFace(std::string_view family, bool bold, bool italic) {
  const std::string name = FamilyName(family);
  std::lock_guard guard(FontConfigLock());
  TFcPattern match = MatchFace(name, bold, italic, nullptr);
  if (!match) throw ETextError("no font installed for family \"" + name + "\"");
  return FaceOfMatch(match.get(), name);
}

bool FindFallbackFace(std::string_view family, bool bold, bool italic, char32_t ch, TFontFace& face) {
  const std::string name = FamilyName(family);
  std::lock_guard guard(FontConfigLock());
  TFcPattern match = MatchFace(name, bold, italic, &ch);
  if (!match) return false;
  FcCharSet* cs = nullptr;
  if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &cs) != FcResultMatch || !cs || !FcCharSetHasChar(cs, ch))
    return false;
  face = FaceOfMatch(match.get(), name);
  return true;
}

TFontDesignMetrics ReadFontMetrics(const TFontFace& face) {
  TFTLibrary lib = NewFTLibrary();
  TFTFace ft = OpenFTFace(lib.get(), face.file, face.index);
  if (!FT_IS_SCALABLE(ft.get()) || ft->units_per_EM == 0)
    throw ETextError("font file " + face.file + ": not a scalable font");
  TFontDesignMetrics m;
  m.unitsPerEm = ft->units_per_EM;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft.get(), FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    m.ascent = os2->usWinAscent;
    m.descent = os2->usWinDescent;
  } else {
    m.ascent = ft->ascender;
    m.descent = -ft->descender;
  }
  // FreeType gives the underline's centre; the stroke is kept by its top.
  m.underlineThickness = ft->underline_thickness > 0 ? ft->underline_thickness : m.unitsPerEm / 20;
  m.underlineTop = ft->underline_thickness > 0 || ft->underline_position != 0
                       ? ft->underline_position + m.underlineThickness / 2
                       : -m.unitsPerEm / 10;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    m.strikeOutTop = os2->yStrikeoutPosition;
    m.strikeOutThickness = os2->yStrikeoutSize;
  } else {
    // No strike-out metrics: a stroke as thick as the underline through
    // the middle of lower-case letters.
    m.strikeOutThickness = m.underlineThickness;
    m.strikeOutTop = m.unitsPerEm / 4 + m.strikeOutThickness / 2;
  }
  // A face without usable vertical metrics still gets a cell: one em,
  // all of it above the baseline.
  if (m.ascent < 0) m.ascent = 0;
  if (m.descent < 0) m.descent = 0;
  if (m.ascent + m.descent <= 0) {
    m.ascent = m.unitsPerEm;
    m.descent = 0;
  }
  return m;
}

TFontCell FontCellForHeight(const TFontDesignMetrics& m, int height) {
  const double a = m.ascent, d = m.descent, u = m.unitsPerEm;
  if (u <= 0 || a + d <= 0) throw ETextError("font metrics without an em or a cell");
  TFontCell cell;
  if (height == 0) height = -11;
  if (height > 0) {
    const double n = height;
    cell.height = height;
    cell.ascent = RoundToInt(n * a / (a + d));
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
  const std::int64_t q = (std::llabs(n) * 2 + 72) / 144;
  const std::int64_t px = n < 0 ? -q : q;
  return ClampToInt(-double(px));
}

int ScaleAdvance(std::int64_t advanceUnits, double ppem, int unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  return RoundToInt(double(advanceUnits) * ppem / unitsPerEm);
}

}  // namespace ie::text
