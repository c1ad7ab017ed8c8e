#include "platform/text/ietextlayout.h"

#include "platform/text/iefontfreetype.h"

#include FT_OUTLINE_H
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace ie::text {

namespace {

// Above this many pixels per em glyphs are not drawn (their cells are still
// measured and filled): the outline rasteriser works in 26.6 fixed point.
constexpr double kMaxDrawnPpem = 65535;

struct THbBlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct THbFaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct THbFontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct THbBufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// One opened face: FreeType for outlines, HarfBuzz for shaping in font units.
struct TOpenFace {
  TFontFace info;
  TFontDesignMetrics metrics;
  TFTFace ft;
  std::unique_ptr<hb_font_t, THbFontDeleter> hb;
};

bool IsRightToLeftCandidate(char32_t c) {
  // Hebrew, Arabic, Syriac, Thaana, NKo ... and the presentation forms, plus
  // the explicit direction marks and embeddings.
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
         c == 0x202E || c == 0x2067;
}

}  // namespace

// A glyph's coverage: rows from the top, the top-left pixel at (left, -top)
// from the glyph origin (top counts upwards from the baseline).
struct TGlyphCoverage {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> cov;
};

// Glyphs larger than this are drawn straight into the clipped mask and not
// kept, so that large text clipped to a small area costs only that area;
// the cache as a whole stays under kGlyphCacheBytes.
constexpr std::int64_t kMaxCachedGlyphPixels = 128 * 128;
constexpr std::size_t kGlyphCacheBytes = 64u << 20;

struct TTextFont::TImpl {
  TTextStyle style;
  TFontCell cell;
  TFTLibrary lib;
  std::vector<std::unique_ptr<TOpenFace>> faces;  // [0] the main face
  std::map<char32_t, std::uint32_t> fallbackOf;   // character -> face index
  std::unique_ptr<hb_buffer_t, THbBufferDeleter> buffer{hb_buffer_create()};
  double sizedPpem = -1;  // the size the FreeType faces were last set to
  // Coverage of each glyph drawn so far at the font's one size: glyphs sit
  // on whole pixels, so a glyph's coverage is the same wherever it lands.
  std::map<std::pair<std::uint32_t, std::uint32_t>, TGlyphCoverage> glyphCache;
  std::size_t glyphCacheBytes = 0;

  // The glyph's outline at the current size, synthetic bold and slant
  // applied; nullptr when the glyph has none. Valid until the next load.
  FT_Outline* LoadOutline(std::uint32_t face, std::uint32_t glyph);
  const TGlyphCoverage* CachedGlyph(std::uint32_t face, std::uint32_t glyph);

  std::uint32_t OpenFace(const TFontFace& info) {
    for (std::uint32_t i = 0; i < faces.size(); ++i)
      if (faces[i]->info.file == info.file && faces[i]->info.index == info.index) return i;
    auto f = std::make_unique<TOpenFace>();
    f->info = info;
    f->metrics = ReadFontMetrics(info);
    f->ft = OpenFTFace(lib.get(), info.file, info.index);
    std::unique_ptr<hb_blob_t, THbBlobDeleter> blob(hb_blob_create_from_file_or_fail(info.file.c_str()));
    if (!blob) throw ETextError("font file " + info.file + ": cannot be read");
    std::unique_ptr<hb_face_t, THbFaceDeleter> face(hb_face_create(blob.get(), static_cast<unsigned>(info.index)));
    f->hb.reset(hb_font_create(face.get()));
    hb_font_set_scale(f->hb.get(), f->metrics.unitsPerEm, f->metrics.unitsPerEm);
    faces.push_back(std::move(f));
    sizedPpem = -1;
    return static_cast<std::uint32_t>(faces.size() - 1);
  }

  std::uint32_t FaceFor(char32_t c) {
    // Controls and formatting characters stay with the main face: the
    // shaper hides them.
    if (c < 0x20 || c == 0x7F || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
      return 0;
    if (FT_Get_Char_Index(faces[0]->ft.get(), c) != 0) return 0;
    auto it = fallbackOf.find(c);
    if (it != fallbackOf.end()) return it->second;
    std::uint32_t idx = 0;
    TFontFace fb;
    if (FindFallbackFace(style.family, style.bold, style.italic, c, fb)) {
      try {
        idx = OpenFace(fb);
      } catch (const ETextError&) {
        idx = 0;  // an unreadable fallback draws the main face's missing glyph
      }
    }
    fallbackOf.emplace(c, idx);
    return idx;
  }
};

TTextFont::TTextFont(const TTextStyle& style) : fImpl(std::make_unique<TImpl>()) {
  fImpl->style = style;
  fImpl->lib = NewFTLibrary();
  fImpl->OpenFace(FindFontFace(style.family, style.bold, style.italic));
  fImpl->cell = FontCellForHeight(fImpl->faces[0]->metrics, style.height);
}

TTextFont::~TTextFont() = default;

const TFontFace& TTextFont::Face() const noexcept { return fImpl->faces[0]->info; }
const TFontDesignMetrics& TTextFont::Metrics() const noexcept { return fImpl->faces[0]->metrics; }
const TFontCell& TTextFont::Cell() const noexcept { return fImpl->cell; }

TTextLayout TTextFont::Layout(std::string_view utf8) {
  TTextLayout out;
  const std::u32string text = DecodeUTF8(utf8);
  const std::size_t n = text.size();
  if (n == 0) return out;

  // Embedding levels: all left-to-right unless a right-to-left character
  // is present (the paragraph itself runs left to right).
  std::vector<FriBidiLevel> levels(n, 0);
  if (std::any_of(text.begin(), text.end(), IsRightToLeftCandidate) &&
      n <= std::size_t(std::numeric_limits<FriBidiStrIndex>::max())) {
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    fribidi_get_bidi_types(chars, static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(chars, static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &dir,
                                             levels.data()))
      std::fill(levels.begin(), levels.end(), 0);
  }

  // Runs of one face and one level, in logical order.
  struct TRun {
    std::size_t start, end;
    std::uint32_t face;
    FriBidiLevel level;
  };
  std::vector<TRun> runs;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t f = fImpl->FaceFor(text[i]);
    if (!runs.empty() && runs.back().face == f && runs.back().level == levels[i]) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, f, levels[i]});
    }
  }
  // Display order: from the highest level down to the lowest odd one,
  // reverse every stretch of runs at that level or above. Without an odd
  // level nothing is reversed. (The levels are int here: FriBidiLevel is a
  // signed char, too small for a "none yet" above every level.)
  int maxLevel = 0, minOdd = std::numeric_limits<int>::max();
  for (const TRun& r : runs) {
    maxLevel = std::max(maxLevel, int(r.level));
    if (r.level & 1) minOdd = std::min(minOdd, int(r.level));
  }
  for (int lv = maxLevel; lv >= minOdd; --lv) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < lv) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= lv) ++j;
      std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
      i = j;
    }
  }

  static const hb_feature_t kFeatures[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  const double ppem = fImpl->cell.ppem;
  std::int64_t pen = 0;
  hb_buffer_t* buf = fImpl->buffer.get();
  for (const TRun& r : runs) {
    TOpenFace& face = *fImpl->faces[r.face];
    const int upem = face.metrics.unitsPerEm;
    hb_buffer_clear_contents(buf);
    // The whole text is context, so that joining scripts join across runs.
    hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(n),
                        static_cast<unsigned>(r.start), static_cast<int>(r.end - r.start));
    hb_buffer_set_direction(buf, (r.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face.hb.get(), buf, kFeatures, sizeof kFeatures / sizeof kFeatures[0]);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    for (unsigned g = 0; g < count; ++g) {
      TPlacedGlyph pg;
      pg.face = r.face;
      pg.glyph = info[g].codepoint;
      pg.x = pen + ScaleAdvance(pos[g].x_offset, ppem, upem);
      pg.y = ScaleAdvance(pos[g].y_offset, ppem, upem);
      out.glyphs.push_back(pg);
      pen += ScaleAdvance(pos[g].x_advance, ppem, upem);
    }
  }
  out.width = pen;
  return out;
}

namespace {

struct TSpanTarget {
  TCoverageMask* mask;
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
  TCoverageMask& m = *static_cast<TSpanTarget*>(user)->mask;
  const std::int32_t row = m.height - 1 - y;
  if (row < 0 || row >= m.height) return;
  std::uint8_t* p = m.Row(row);
  for (int i = 0; i < count; ++i) {
    const int x0 = std::max(0, int(spans[i].x));
    const int x1 = std::min(m.width, int(spans[i].x) + int(spans[i].len));
    for (int x = x0; x < x1; ++x) p[x] = std::max(p[x], spans[i].coverage);
  }
}

void RenderOutline(FT_Library lib, FT_Outline* outline, TCoverageMask& mask) {
  TSpanTarget target{&mask};
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = WriteSpans;
  params.user = &target;
  params.clip_box = {0, 0, mask.width, mask.height};
  FT_Outline_Render(lib, outline, &params);
}

}  // namespace

FT_Outline* TTextFont::TImpl::LoadOutline(std::uint32_t faceIndex, std::uint32_t glyph) {
  TOpenFace& face = *faces[faceIndex];
  FT_Face ft = face.ft.get();
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_Outline* outline = &ft->glyph->outline;
  if (face.info.embolden) {
    const FT_Pos strength = FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24;
    FT_Outline_EmboldenXY(outline, strength, strength);
  }
  if (face.info.slant) {
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Outline_Transform(outline, &shear);
  }
  return outline;
}

const TGlyphCoverage* TTextFont::TImpl::CachedGlyph(std::uint32_t faceIndex, std::uint32_t glyph) {
  const auto key = std::make_pair(faceIndex, glyph);
  auto it = glyphCache.find(key);
  if (it != glyphCache.end()) return &it->second;
  if (glyphCacheBytes >= kGlyphCacheBytes) return nullptr;
  FT_Outline* outline = LoadOutline(faceIndex, glyph);
  TGlyphCoverage g;
  if (outline) {
    FT_BBox cbox;
    FT_Outline_Get_CBox(outline, &cbox);
    const std::int64_t x0 = cbox.xMin >> 6, y0 = cbox.yMin >> 6;
    const std::int64_t x1 = (cbox.xMax + 63) >> 6, y1 = (cbox.yMax + 63) >> 6;
    if ((x1 - x0) * (y1 - y0) > kMaxCachedGlyphPixels) return nullptr;
    if (x1 > x0 && y1 > y0) {
      TCoverageMask m;
      m.width = static_cast<std::int32_t>(x1 - x0);
      m.height = static_cast<std::int32_t>(y1 - y0);
      m.cov.assign(std::size_t(m.width) * std::size_t(m.height), 0);
      FT_Outline_Translate(outline, static_cast<FT_Pos>(-x0 * 64), static_cast<FT_Pos>(-y0 * 64));
      RenderOutline(lib.get(), outline, m);
      g.left = static_cast<std::int32_t>(x0);
      g.top = static_cast<std::int32_t>(y1);
      g.width = m.width;
      g.height = m.height;
      g.cov = std::move(m.cov);
    }
  }
  glyphCacheBytes += g.cov.size() + sizeof(TGlyphCoverage);
  return &glyphCache.emplace(key, std::move(g)).first->second;
}

TCoverageMask TTextFont::Rasterise(const TTextLayout& layout, std::int64_t x, std::int64_t y, const TClipRect& clip) {
  const TFontCell& cell = fImpl->cell;
  const double ppem = cell.ppem;
  // Ink may stand out of the cell (accents, italic overhang): the mask
  // reaches one em beyond it on every side, within the clip.
  const std::int64_t margin = static_cast<std::int64_t>(std::min(ppem, 1e12)) + 1;
  const std::int64_t left = std::min<std::int64_t>(0, layout.width);
  TClipRect box{x + left - margin, y - margin, x + std::max<std::int64_t>(0, layout.width) + margin,
                y + std::int64_t(cell.height) + margin};
  TCoverageMask mask = NewCoverageMask(box, clip);
  if (mask.Empty() || ppem <= 0 || ppem > kMaxDrawnPpem) return mask;

  const FT_F26Dot6 size26 = static_cast<FT_F26Dot6>(std::llround(ppem * 64));
  if (fImpl->sizedPpem != ppem) {
    for (auto& f : fImpl->faces) FT_Set_Char_Size(f->ft.get(), 0, std::max<FT_F26Dot6>(size26, 1), 72, 72);
    fImpl->sizedPpem = ppem;
    fImpl->glyphCache.clear();
    fImpl->glyphCacheBytes = 0;
  }
  const std::int64_t baseline = y + cell.ascent;
  const std::int64_t reach = margin * 4;
  for (const TPlacedGlyph& g : layout.glyphs) {
    const std::int64_t gx = x + g.x - mask.left;                        // origin in mask pixels
    const std::int64_t gy = mask.top + mask.height - (baseline - g.y);  // origin in raster rows, upwards
    if (gx < -reach || gx > mask.width + reach || gy < -reach || gy > mask.height + reach) continue;
    const TGlyphCoverage* cached = fImpl->CachedGlyph(g.face, g.glyph);
    if (cached) {
      // Blit: glyph row r lands on mask row (baseline - g.y - top + r) - mask.top.
      const std::int64_t row0 = baseline - g.y - cached->top - mask.top;
      const std::int64_t col0 = gx + cached->left;
      for (std::int32_t r = 0; r < cached->height; ++r) {
        const std::int64_t my = row0 + r;
        if (my < 0 || my >= mask.height) continue;
        const std::int64_t c0 = std::max<std::int64_t>(0, -col0);
        const std::int64_t c1 = std::min<std::int64_t>(cached->width, mask.width - col0);
        if (c0 >= c1) continue;
        std::uint8_t* dst = mask.Row(static_cast<std::int32_t>(my)) + (col0 + c0);
        const std::uint8_t* src = cached->cov.data() + std::size_t(r) * std::size_t(cached->width) + c0;
        for (std::int64_t c = 0; c < c1 - c0; ++c) dst[c] = std::max(dst[c], src[c]);
      }
      continue;
    }
    FT_Outline* outline = fImpl->LoadOutline(g.face, g.glyph);
    if (!outline) continue;
    FT_Outline_Translate(outline, static_cast<FT_Pos>(gx * 64), static_cast<FT_Pos>(gy * 64));
    FT_BBox cbox;
    FT_Outline_Get_CBox(outline, &cbox);
    if (cbox.xMax <= 0 || cbox.yMax <= 0 || cbox.xMin >= FT_Pos(mask.width) * 64 ||
        cbox.yMin >= FT_Pos(mask.height) * 64)
      continue;
    RenderOutline(fImpl->lib.get(), outline, mask);
  }
  return mask;
}

}  // namespace ie::text
