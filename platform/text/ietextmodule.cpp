// The module's table over the real text core built into it. Everything here
// but the entry is hidden, so the module's calls never bind to the static
// core's forwarding definitions of the same names in the program.
#include "platform/text/ietextmodule.h"

namespace ie::text {
namespace {

TTextFont* Font(void* font) { return static_cast<TTextFont*>(font); }
const TTextFont* Font(const void* font) { return static_cast<const TTextFont*>(font); }

const TTextModuleCalls kCalls = [] {
  TTextModuleCalls c;
  c.findFontFace = &FindFontFace;
  c.findFallbackFace = &FindFallbackFace;
  c.readFontMetrics = &ReadFontMetrics;
  c.fillShape = &FillShapeCoverage;
  c.strokeShape = &StrokeShapeCoverage;
  c.newFont = [](const TTextStyle& style) -> void* { return new TTextFont(style); };
  c.deleteFont = [](void* font) { delete Font(font); };
  c.fontFace = [](const void* font) -> const TFontFace& { return Font(font)->Face(); };
  c.fontMetrics = [](const void* font) -> const TFontDesignMetrics& { return Font(font)->Metrics(); };
  c.fontCell = [](const void* font) -> const TFontCell& { return Font(font)->Cell(); };
  c.layout = [](void* font, std::string_view utf8) { return Font(font)->Layout(utf8); };
  c.rasterise = [](void* font, const TTextLayout& layout, std::int64_t x, std::int64_t y, const TClipRect& clip) {
    return Font(font)->Rasterise(layout, x, y, clip);
  };
  return c;
}();

}  // namespace
}  // namespace ie::text

extern "C" __attribute__((visibility("default"))) const ie::text::TTextModuleCalls* folio_text_module_calls() {
  return &ie::text::kCalls;
}
