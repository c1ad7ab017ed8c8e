#include "platform/text/iefont.h"

#include "platform/text/iefontfreetype.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H

#include <memory>
#include <mutex>
#include <string>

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

}  // namespace ie::text
