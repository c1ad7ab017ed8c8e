/*
 * Blends one colour into the rows of a bitmap through a mask of 8-bit coverage. NewCoverageMask
 * cuts the mask to the clip and zeroes it, so nothing is drawn until its cov bytes are filled.
 * CompositeCoverage then picks a row function for the target layout and runs it on each row that
 * RowAt supplies. Every coverage byte is first turned into a weight from the opacity and the mono
 * setting; true-colour rows mix their channels by it, while indexed rows take the nearest table
 * entry.
 */
#include "platform/text/iecoverage.h"

#include <algorithm>
#include <limits>

namespace ie::text {

// Right and bottom are exclusive: a box from 0 to 10 in a clip from 4 to 8 gives left 4 and width
// 4. Without overlap the mask comes back empty, which CompositeCoverage accepts.
TCoverageMask NewCoverageMask(const TClipRect& box, const TClipRect& clip) {
  TCoverageMask m;
  const std::int64_t l = std::max(box.left, clip.left), r = std::min(box.right, clip.right);
  const std::int64_t t = std::max(box.top, clip.top), b = std::min(box.bottom, clip.bottom);
  if (l >= r || t >= b) return m;
  // The clip is a bitmap, so its sides fit 32 bits.
  if (r - l > std::numeric_limits<std::int32_t>::max() || b - t > std::numeric_limits<std::int32_t>::max()) return m;
  m.left = l;
  m.top = t;
  m.width = static_cast<std::int32_t>(r - l);
  m.height = static_cast<std::int32_t>(b - t);
  // Widened before multiplying, since two sides that fit 32 bits can have a product that does not:
  // 70000 by 70000 is 4.9 billion.
  m.cov.assign(std::size_t(m.width) * std::size_t(m.height), 0);
  return m;
}

namespace {

// p + (c - p) * a / 255, rounded.
inline std::uint8_t Mix(std::uint8_t p, std::uint8_t c, unsigned a) {
  const int d = (int(c) - int(p)) * int(a);
  // Division truncates towards zero, so the sign is handled apart to round both directions alike.
  // From 200 to 0 at weight 128, (25600 + 127) / 255 is 100 and the result is 100; weight 255
  // gives c exactly.
  return static_cast<std::uint8_t>(int(p) + (d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255)));
}

std::uint8_t NearestEntry(const std::vector<TCoverageColor>& table, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::size_t best = 0;
  std::int64_t bestD = std::numeric_limits<std::int64_t>::max();
  // Entries past 256 are not considered, as the answer has to fit a byte.
  for (std::size_t i = 0; i < table.size() && i < 256; ++i) {
    const std::int64_t dr = int(table[i].r) - r, dg = int(table[i].g) - g, db = int(table[i].b) - b;
    const std::int64_t d = dr * dr + dg * dg + db * db;
    // Strictly less, so the lowest index wins among equally near entries.
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// One row of each target layout; the layout is chosen once per mask.
using TRowBlend = void (*)(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
                           const TCoverageComposite& how, std::uint8_t* cache);

unsigned Weight(std::uint8_t c, const TCoverageComposite& how) {
  // Coverage 255 at opacity 128 gives weight 128, which mono raises to 255; coverage 200 gives
  // 100, which mono drops to 0.
  const unsigned a = (unsigned(c) * how.opacity + 127) / 255;
  if (how.mono) return a >= 128 ? 255 : 0;
  return a;
}

void BlendBGR(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
              const TCoverageComposite& how, std::uint8_t*, int step) {
  // The row starts at pixel 0 of the bitmap and x0 counts pixels. With a step of 4 the fourth byte
  // is left untouched.
  std::uint8_t* p = row + x0 * step;
  for (std::int32_t i = 0; i < n; ++i, p += step) {
    const unsigned a = Weight(cov[i], how);
    if (a == 0) continue;
    p[0] = Mix(p[0], how.color.b, a);
    p[1] = Mix(p[1], how.color.g, a);
    p[2] = Mix(p[2], how.color.r, a);
  }
}

void Blend24(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
             const TCoverageComposite& how, std::uint8_t* cache) {
  BlendBGR(row, x0, cov, n, how, cache, 3);
}
void Blend32(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
             const TCoverageComposite& how, std::uint8_t* cache) {
  BlendBGR(row, x0, cov, n, how, cache, 4);
}

// Indexed pixels: the blended colour's nearest entry. The cache remembers
// the answer per (old index, weight) pair for the whole mask: full coverage
// is the common case and costs one look-up per old index.
std::uint8_t BlendIndex(std::uint8_t old, unsigned a, const TCoverageComposite& how, std::uint8_t* cache) {
  const std::vector<TCoverageColor>& t = *how.table;
  // A pixel may hold an index beyond the table; it is then mixed from a default colour instead of
  // reading past the end.
  const TCoverageColor o = old < t.size() ? t[old] : TCoverageColor{};
  if (a == 255) {
    std::uint8_t& c = cache[old];
    // The cache holds the entry plus one, so that 0 can mean not yet searched: entry 7 is kept as
    // 8. Only full weight is cached; a partial weight is searched for each pixel.
    if (c == 0) c = static_cast<std::uint8_t>(NearestEntry(t, how.color.r, how.color.g, how.color.b) + 1);
    return static_cast<std::uint8_t>(c - 1);
  }
  return NearestEntry(t, Mix(o.r, how.color.r, a), Mix(o.g, how.color.g, a), Mix(o.b, how.color.b, a));
}

void Blend8(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
            const TCoverageComposite& how, std::uint8_t* cache) {
  std::uint8_t* p = row + x0;
  for (std::int32_t i = 0; i < n; ++i) {
    const unsigned a = Weight(cov[i], how);
    if (a != 0) p[i] = BlendIndex(p[i], a, how, cache);
  }
}

void Blend1(std::uint8_t* row, std::int64_t x0, const std::uint8_t* cov, std::int32_t n,
            const TCoverageComposite& how, std::uint8_t* cache) {
  for (std::int32_t i = 0; i < n; ++i) {
    // One bit holds no shade: half coverage decides.
    const unsigned a = Weight(cov[i], how);
    if (a < 128) continue;
    const std::int64_t x = x0 + i;
    std::uint8_t& byte = row[x >> 3];
    // The leftmost pixel is the highest bit: x = 10 is byte 1, bit 0x20.
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
    const std::uint8_t idx = BlendIndex((byte & bit) ? 1 : 0, 255, how, cache);
    byte = idx & 1 ? (byte | bit) : (byte & ~bit);
  }
}

}  // namespace

void CompositeCoverage(const TCoverageMask& mask, const std::function<std::uint8_t*(std::int64_t)>& RowAt,
                       const TCoverageComposite& how) {
  if (mask.Empty()) return;
  TRowBlend blend = nullptr;
  static const std::vector<TCoverageColor> kBlackWhite{{0, 0, 0}, {255, 255, 255}};
  // A copy, so that a table can be put in without changing the caller's settings.
  TCoverageComposite h = how;
  switch (how.target) {
    case TCoverageTarget::Bits1:
      blend = Blend1;
      // Blend1 needs entries for both bit values; failing that, 0 counts as black and 1 as white.
      if (!h.table || h.table->size() < 2) h.table = &kBlackWhite;
      break;
    case TCoverageTarget::Index8:
      blend = Blend8;
      // Without entries there is no index to choose, so nothing is drawn.
      if (!h.table || h.table->empty()) return;
      break;
    case TCoverageTarget::BGR24: blend = Blend24; break;
    case TCoverageTarget::BGRX32: blend = Blend32; break;
  }
  // Cleared for each call, because the answers hold for one colour and one table only.
  std::uint8_t cache[256] = {};
  for (std::int32_t y = 0; y < mask.height; ++y) {
    std::uint8_t* row = RowAt(mask.top + y);
    // RowAt may answer null for a row, which is then skipped.
    if (!row) continue;
    blend(row, mask.left, mask.Row(y), mask.width, h, cache);
  }
}

}  // namespace ie::text
