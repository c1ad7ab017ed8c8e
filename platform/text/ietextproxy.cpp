// The static side of the text core: the calls that need the font, shaping
// and drawing libraries are forwarded to the text module, opened on first
// use. The module is looked for in the running program's own folder only
// (ieownfiles.h), never through the library search path.
#include <string>

#include "platform/text/iemoduleload.h"
#include "platform/text/ietextmodule.h"

// Loading the font configuration loses a few hundred bytes inside the
// library's own XML parsing, once per process; the leak checker of the
// sanitizer builds is told so that our own leaks stay visible. (It reads
// this from the program, so it lives here and not in the module.)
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

const TTextModuleCalls& Calls() {
  // A failed load throws and is tried again on the next call. Kept open for
  // the process: fonts and cached glyphs live in the module.
  static const TTextModuleCalls* calls = [] {
    std::string reasons;
    if (const auto* c = OpenOwnModule<TTextModuleCalls>(FOLIO_TEXT_MODULE_NAME, FOLIO_TEXT_MODULE_ENTRY, reasons))
      return c;
    throw ETextError("the text drawing libraries could not be loaded" + reasons);
  }();
  return *calls;
}

}  // namespace

TFontFace FindFontFace(std::string_view family, bool bold, bool italic) {
  return Calls().findFontFace(family, bold, italic);
}

bool FindFallbackFace(std::string_view family, bool bold, bool italic, char32_t ch, TFontFace& face) {
  return Calls().findFallbackFace(family, bold, italic, ch, face);
}

TFontDesignMetrics ReadFontMetrics(const TFontFace& face) { return Calls().readFontMetrics(face); }

TCoverageMask FillShapeCoverage(const TShape& shape, bool antialias, const TClipRect& clip) {
  return Calls().fillShape(shape, antialias, clip);
}

TCoverageMask StrokeShapeCoverage(const TShape& shape, double width, bool antialias, const TClipRect& clip) {
  return Calls().strokeShape(shape, width, antialias, clip);
}

struct TTextFont::TImpl {
  const TTextModuleCalls* calls = nullptr;
  void* font = nullptr;
  TImpl(const TTextModuleCalls& c, const TTextStyle& style) : calls(&c), font(c.newFont(style)) {}
  ~TImpl() { calls->deleteFont(font); }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
};

TTextFont::TTextFont(const TTextStyle& style) : fImpl(std::make_unique<TImpl>(Calls(), style)) {}

TTextFont::~TTextFont() = default;

const TFontFace& TTextFont::Face() const noexcept { return fImpl->calls->fontFace(fImpl->font); }
const TFontDesignMetrics& TTextFont::Metrics() const noexcept { return fImpl->calls->fontMetrics(fImpl->font); }
const TFontCell& TTextFont::Cell() const noexcept { return fImpl->calls->fontCell(fImpl->font); }

TTextLayout TTextFont::Layout(std::string_view utf8) { return fImpl->calls->layout(fImpl->font, utf8); }

TCoverageMask TTextFont::Rasterise(const TTextLayout& layout, std::int64_t x, std::int64_t y, const TClipRect& clip) {
  return fImpl->calls->rasterise(fImpl->font, layout, x, y, clip);
}

}  // namespace ie::text
