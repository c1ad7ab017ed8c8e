// Text stamps on cairo: glyphs of a face from the font service drawn into a
// one-page PDF of the page's displayed size (the font embedded as a subset,
// the text kept extractable), which the document then lays over its page.
//
// A size of N points makes a cell (ascent + descent, from the face's
// Windows metrics) of N points, as the raster canvas does in pixels.
// Glyphs come from the face's character map and advance by their design
// widths (no kerning or ligatures), so measuring and drawing agree.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/stamp/pdfstamp.h"
#include "platform/text/iefont.h"
#include "platform/text/iefontfreetype.h"

#include FT_ADVANCES_H

namespace folio::pdf::stamp {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Longest text stamped in one call, in bytes.
constexpr std::size_t kMaxTextBytes = 1 << 16;

// UTF-8 into code points; a malformed byte becomes U+FFFD and counts as one
// byte of the text.
struct TCodePoint {
    char32_t cp;
    int bytes;
};

std::vector<TCodePoint> DecodeUtf8(const std::string& s) {
    std::vector<TCodePoint> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = 0xFFFD;
        if (len > 0 && i + static_cast<std::size_t>(len) <= n) {
            cp = len == 1 ? c : c & (0x7F >> len);
            for (int k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) {
                    len = 0;
                    break;
                }
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        } else {
            len = 0;
        }
        if (len == 0) {
            out.push_back({0xFFFD, 1});
            ++i;
            continue;
        }
        out.push_back({cp, len});
        i += static_cast<std::size_t>(len);
    }
    return out;
}

struct TCairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
template <class T>
using TCairoPtr = std::unique_ptr<T, TCairoDeleter>;

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A face with what measuring and drawing need of it.
struct TPDFFace {
    ie::text::TFontFace face;
    ie::text::TFontDesignMetrics metrics;
    ie::text::TFTLibrary library;
    ie::text::TFTFace ft;
};

struct TGlyphRun {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    double width = 0;  // points
};

// Glyphs of the text at size N from the pen position 0, advancing by the
// design widths.
TGlyphRun Layout(TPDFFace& f, const std::string& text, double size) {
    PDFRequire(text.size() <= kMaxTextBytes, "the text is too long");
    const double cell = f.metrics.ascent + f.metrics.descent;
    const double scale = size / cell;
    TGlyphRun run;
    double pen = 0;
    for (const TCodePoint& c : DecodeUtf8(text)) {
        const FT_UInt gid = FT_Get_Char_Index(f.ft.get(), c.cp);
        FT_Fixed advance = 0;
        if (FT_Get_Advance(f.ft.get(), gid, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
        run.glyphs.push_back({gid, pen, 0});
        run.clusters.push_back({c.bytes, 1});
        pen += static_cast<double>(advance) * scale;
    }
    run.width = pen;
    return run;
}

}  // namespace

void* OpenFace(const std::string& family, bool bold, bool italic) {
    auto f = std::make_unique<TPDFFace>();
    f->face = ie::text::FindFontFace(family, bold, italic);
    f->metrics = ie::text::ReadFontMetrics(f->face);
    f->library = ie::text::NewFTLibrary();
    f->ft = ie::text::OpenFTFace(f->library.get(), f->face.file, f->face.index);
    return f.release();
}

void CloseFace(void* face) { delete static_cast<TPDFFace*>(face); }

double TextWidth(void* face, const std::string& text, double size) {
    return Layout(*static_cast<TPDFFace*>(face), text, size).width;
}

std::string StampText(void* face, const TPDFStampText& s) {
    TPDFFace& f = *static_cast<TPDFFace*>(face);
    const std::string& text = *s.text;
    const double textSize = s.size, pw = s.pageWidth, ph = s.pageHeight;
    const int origin = s.origin, textAlign = s.align;
    const double x = s.x, y = s.y, angle = s.angle;
    TGlyphRun run = Layout(f, text, textSize);
    if (run.glyphs.empty()) return std::string();
    const double cell = f.metrics.ascent + f.metrics.descent;
    const double ascent = textSize * f.metrics.ascent / cell, descent = textSize * f.metrics.descent / cell;

    // The cell corner nearest the origin, in cairo's space (y down from the
    // top of the displayed page); the text turns about it.
    const double cx = x, cy = origin == 1 ? y : ph - y;
    const double baseline = origin == 1 ? ascent : -descent;
    const double shift = textAlign == 0 ? 0 : (textAlign == 1 ? -run.width / 2 : -run.width);
    for (cairo_glyph_t& g : run.glyphs) {
        g.x += shift;
        g.y = baseline;
    }

    std::string bytes;
    {
        TCairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, pw, ph));
        TCairoPtr<FcPattern> pattern(FcPatternCreate());
        PDFRequire(pattern != nullptr, "out of memory for the font");
        FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(f.face.file.c_str()));
        FcPatternAddInteger(pattern.get(), FC_INDEX, f.face.index);
        TCairoPtr<cairo_font_face_t> face(cairo_ft_font_face_create_for_pattern(pattern.get()));
        unsigned int synth =
            (f.face.embolden ? CAIRO_FT_SYNTHESIZE_BOLD : 0) | (f.face.slant ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
        cairo_ft_font_face_set_synthesize(face.get(), synth);
        TCairoPtr<cairo_t> cr(cairo_create(surface.get()));
        cairo_set_font_face(cr.get(), face.get());
        cairo_set_font_size(cr.get(), textSize * f.metrics.unitsPerEm / cell);
        cairo_translate(cr.get(), cx, cy);
        cairo_rotate(cr.get(), -angle * kPi / 180.0);
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        cairo_show_text_glyphs(cr.get(), text.data(), static_cast<int>(text.size()), run.glyphs.data(),
                               static_cast<int>(run.glyphs.size()), run.clusters.data(),
                               static_cast<int>(run.clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
        PDFRequire(cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS, "the text could not be drawn");
        cairo_surface_finish(surface.get());
        PDFRequire(cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS, "the text could not be drawn");
    }

    return bytes;
}

}  // namespace folio::pdf::stamp
