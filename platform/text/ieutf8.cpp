/*
 * Walks the bytes once, folding each lead byte and its continuation bytes into a code point, so
 * bad input costs a replacement character but never stops the loop.
 */
#include "platform/text/ietextlayout.h"

#include <algorithm>

namespace ie::text {

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so these keep
    // len 0.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
    if (len == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    int k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // The longest broken prefix counts as one bad character.
      out.push_back(0xFFFD);
      // E2 82 41 gives one U+FFFD for two bytes, then 41 is read afresh.
      i += std::max(1, k);
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace ie::text
