// The calls of the text module (libfoliotext.so): everything that needs the
// font, shaping and drawing libraries. Programs link only the static text
// core, which opens the module the first time text or a shape is drawn, so
// that a program that never draws (most decodes and encodes) starts without
// loading those libraries and the X client libraries they bring along.
// Internal to platform/text: the module fills the table, the static core
// forwards the public calls to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text/ieshape.h"
#include "platform/text/ietextlayout.h"

namespace ie::text {

struct TTextModuleCalls {
  // sizeof(TTextModuleCalls) of the module's build: a module from another
  // build with a different table is refused instead of called.
  std::uint32_t size = sizeof(TTextModuleCalls);

  TFontFace (*findFontFace)(std::string_view family, bool bold, bool italic);
  bool (*findFallbackFace)(std::string_view family, bool bold, bool italic, char32_t ch, TFontFace& face);
  TFontDesignMetrics (*readFontMetrics)(const TFontFace& face);
  TCoverageMask (*fillShape)(const TShape& shape, bool antialias, const TClipRect& clip);
  TCoverageMask (*strokeShape)(const TShape& shape, double width, bool antialias, const TClipRect& clip);

  // A text font lives in the module; the static core holds it by handle.
  void* (*newFont)(const TTextStyle& style);
  void (*deleteFont)(void* font);
  const TFontFace& (*fontFace)(const void* font);
  const TFontDesignMetrics& (*fontMetrics)(const void* font);
  const TFontCell& (*fontCell)(const void* font);
  TTextLayout (*layout)(void* font, std::string_view utf8);
  TCoverageMask (*rasterise)(void* font, const TTextLayout& layout, std::int64_t x, std::int64_t y,
                             const TClipRect& clip);
};

}  // namespace ie::text

// The module's one export.
#define FOLIO_TEXT_MODULE_ENTRY "folio_text_module_calls"
extern "C" const ie::text::TTextModuleCalls* folio_text_module_calls();
