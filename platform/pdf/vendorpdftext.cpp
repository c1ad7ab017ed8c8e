// Text stamps: glyphs of a face from the font service drawn by cairo into a
// one-page PDF of the page's displayed size (the font embedded as a subset,
// the text kept extractable), that page then laid over the selected page as
// a form.
//
// A size of N points makes a cell (ascent + descent, from the face's
// Windows metrics) of N points, as the raster canvas does in pixels.
// Glyphs come from the face's character map and advance by their design
// widths (no kerning or ligatures), so measuring and drawing agree.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"
#include "platform/text/iefont.h"
#include "platform/text/iefontfreetype.h"

#include FT_ADVANCES_H

namespace folio::pdf {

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

}  // namespace

// A face with what measuring and drawing need of it.
struct TPDFFace {
    ie::text::TFontFace face;
    ie::text::TFontDesignMetrics metrics;
    ie::text::TFTLibrary library;
    ie::text::TFTFace ft;
};

TPDFFaceCache::TPDFFaceCache() = default;
TPDFFaceCache::~TPDFFaceCache() = default;

TPDFFace& TVendorPDF::TImpl::Face() {
    auto it = fonts.find(selectedFont);
    PDFRequire(it != fonts.end(), "no font is selected");
    const std::string key = it->second + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto& slot = faceCache.faces[key];
    if (slot == nullptr) {
        auto f = std::make_unique<TPDFFace>();
        f->face = ie::text::FindFontFace(it->second, bold, italic);
        f->metrics = ie::text::ReadFontMetrics(f->face);
        f->library = ie::text::NewFTLibrary();
        f->ft = ie::text::OpenFTFace(f->library.get(), f->face.file, f->face.index);
        slot = std::move(f);
    }
    return *slot;
}

namespace {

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

int TVendorPDF::AddTrueTypeFont(const std::string& FontName, int Options) {
    return PDFCall(*fImpl, "AddTrueTypeFont", 0, [&] {
        PDFRequire(Options == 1, "fonts are always embedded (option 1)");
        // The family must resolve now, so that a machine without fonts fails
        // here rather than at the first stamp.
        (void)ie::text::FindFontFace(FontName, false, false);
        const int id = fImpl->nextFont++;
        fImpl->fonts[id] = FontName;
        fImpl->selectedFont = id;
        return id;
    });
}

bool TVendorPDF::SelectFont(int FontId) {
    return PDFCall(*fImpl, "SelectFont", false, [&] {
        PDFRequire(fImpl->fonts.count(FontId) == 1, "no such font");
        fImpl->selectedFont = FontId;
        return true;
    });
}

bool TVendorPDF::SetTextSize(double Size) {
    return PDFCall(*fImpl, "SetTextSize", false, [&] {
        PDFRequire(std::isfinite(Size) && Size > 0 && Size <= 10000, "text size out of range");
        fImpl->textSize = Size;
        return true;
    });
}

bool TVendorPDF::SetFontFlags(int, int, int, int, int Italic, int, int, int ForceBold) {
    return PDFCall(*fImpl, "SetFontFlags", false, [&] {
        fImpl->italic = Italic != 0;
        fImpl->bold = ForceBold != 0;
        return true;
    });
}

bool TVendorPDF::SetTextAlign(int Align) {
    return PDFCall(*fImpl, "SetTextAlign", false, [&] {
        PDFRequire(Align >= 0 && Align <= 2, "text alignment must be 0 (left), 1 (centre) or 2 (right)");
        fImpl->textAlign = Align;
        return true;
    });
}

double TVendorPDF::GetTextWidth(const std::string& Text) {
    return PDFCall(*fImpl, "GetTextWidth", 0.0, [&] { return Layout(fImpl->Face(), Text, fImpl->textSize).width; });
}

double TVendorPDF::GetTextHeight() {
    return PDFCall(*fImpl, "GetTextHeight", 0.0, [&] {
        (void)fImpl->Face();
        return fImpl->textSize;
    });
}

bool TVendorPDF::DrawText(double X, double Y, const std::string& Text) {
    return PDFCall(*fImpl, "DrawText", false, [&] {
        fImpl->StampText(X, Y, 0, Text);
        return true;
    });
}

bool TVendorPDF::DrawRotatedText(double X, double Y, double Angle, const std::string& Text) {
    return PDFCall(*fImpl, "DrawRotatedText", false, [&] {
        PDFRequire(std::isfinite(Angle), "the angle is not a number");
        fImpl->StampText(X, Y, Angle, Text);
        return true;
    });
}

void TVendorPDF::TImpl::StampText(double x, double y, double angle, const std::string& text) {
    TPDFFace& f = Face();
    QPDFPageObjectHelper page = Page();
    double pw, ph;
    DisplaySize(page, pw, ph);
    TGlyphRun run = Layout(f, text, textSize);
    if (run.glyphs.empty()) return;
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
        unsigned int synth = (f.face.embolden ? CAIRO_FT_SYNTHESIZE_BOLD : 0) | (f.face.slant ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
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

    // The stamp's page becomes a form in our document; its source is kept
    // until the document is written, since streams are copied lazily.
    auto stamp = std::make_shared<TPDFStampSource>();
    stamp->bytes = std::move(bytes);
    stamp->q = std::make_shared<QPDF>();
    stamp->q->setSuppressWarnings(true);
    stamp->q->processMemoryFile("text stamp", stamp->bytes.data(), stamp->bytes.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*stamp->q).getAllPages();
    PDFRequire(pages.size() == 1, "the text could not be drawn");
    QPDFObjectHandle form = Doc().q->copyForeignObject(pages[0].getFormXObjectForPage(false));
    Doc().stampSources.push_back(stamp);
    const std::string name = AddResource(page, "/XObject", "FsTx", form);
    AppendDrawing(page, name + " Do");
}

}  // namespace folio::pdf
