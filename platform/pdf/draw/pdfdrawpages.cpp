// Documents read as pages on poppler: rendering in bands, PNG output on
// libpng, page text and the information of quick read-only opens.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/pdf/draw/pdfdraw.h"

namespace folio::pdf::draw {

namespace {

constexpr std::int64_t kMaxRenderSide = 65535;
// Pixels rendered at once; larger pages are rendered in bands of rows. Small
// bands keep the memory poppler touches small and cost little even on pages
// of heavy vector content, since each band clips the drawing.
constexpr std::int64_t kBandPixels = std::int64_t{1} << 20;

// What poppler said of the page under way. Our own check decodes every
// stream the page draws and tells what of them is damaged; of the
// renderer's words those count as damage that say it left something of
// the page undrawn which that check cannot judge itself: a picture's data
// only it decodes (JBIG2) or under a filter no one knows, a picture whose
// parameters or data it refuses ("Bad image parameters": nothing of the
// picture is drawn), and a font it could not create when text is drawn
// in it (every word in it is lost; the renderer creates a font only to
// draw visible text with it). Everything else it says (fonts substituted,
// glyph names, operators, a rebuilt xref, annotations) is a note for the
// log: the page was drawn as the renderer draws it, and pages of many
// valid documents draw with such words. Errors reach us as text only (the
// wrapper drops their category), so they are told apart by their words.
// The library says them on the thread that draws, so each thread hears
// its own page.
constexpr std::size_t kMostComplaints = 8;
struct TSaid {
    std::string words;
    // The name the renderer gave a font it could not create, of which words
    // tell by that name; empty for any other complaint.
    std::string font;
    // words tell of a picture it refused, which they cannot name.
    bool picture = false;
};
struct TComplaints {
    std::vector<TSaid> said;
    bool more = false;
};
// gDamage: a picture's data the renderer could not decode; gRefused: what
// it would not draw at all, each told in a sentence of its own.
thread_local TComplaints gDamage, gRefused, gNotes;
// The longest complaint kept: a name the file gives may be any length.
constexpr std::size_t kComplaintBytes = 200;

bool Contains(std::string_view m, std::string_view mark) { return m.find(mark) != std::string_view::npos; }

// The complaint with every name the file gave emptied (the library quotes
// them: "Unknown filter 'FooDecode'" becomes "Unknown filter ''"), so that
// no name steers what a complaint counts as. A name may hold quotes of its
// own (/a#27#20JBIG2), so everything from the first opening quote to the
// last closing one goes. A quote within a word ("Couldn't") is the
// library's own.
std::string Shape(std::string_view m) {
    auto word = [&](std::size_t i) { return i < m.size() && std::isalnum(static_cast<unsigned char>(m[i])); };
    std::size_t open = std::string_view::npos, close = std::string_view::npos;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i] != '\'') continue;
        if (open == std::string_view::npos && (i == 0 || !word(i - 1)))
            open = i;
        else if (open != std::string_view::npos && !word(i + 1))
            close = i;
    }
    if (open == std::string_view::npos || close == std::string_view::npos) return std::string(m);
    return std::string(m.substr(0, open + 1)) + std::string(m.substr(close));
}

// Whether the complaint says the renderer could not decode a picture's data
// that only it decodes: the JBIG2 decoder's words (most name JBIG2; these do
// not), and a filter it does not know.
bool Undecoded(std::string_view message) {
    const std::string shape = Shape(message);
    const std::string_view m(shape);
    static constexpr std::string_view kMarks[] = {"JBIG2",
                                                  "extraneous byte",
                                                  "segment handler",
                                                  "readGenericBitmap",
                                                  "readGenericRefinementRegionSeg",
                                                  "readSymbolDictSeg",
                                                  "readTextRegion",
                                                  "collBitmap",
                                                  "Bad pattern bitmap",
                                                  "Invalid symbol bitmap height",
                                                  "Unknown filter ''",
                                                  "Bad filter name"};
    // A /Filter that is no name leaves the stream undecoded; a /Length
    // missing or wrong is one the reader recovers from, and our check
    // decodes the data it finds. The quotes are the library's own: the
    // words are taken whole.
    if (message == "Bad 'Filter' attribute in stream") return true;
    return std::any_of(std::begin(kMarks), std::end(kMarks), [&](std::string_view mark) { return Contains(m, mark); });
}

void Keep(TComplaints& into, std::string_view m, std::string_view font = {}, bool picture = false) {
    std::string said(m.substr(0, kComplaintBytes));
    if (m.size() > kComplaintBytes) said += "...";
    // A picture drawn in many bands says the same each time.
    if (std::any_of(into.said.begin(), into.said.end(), [&](const TSaid& s) { return s.words == said; })) return;
    if (into.said.size() < kMostComplaints)
        into.said.push_back({std::move(said), std::string(font), picture});
    else
        into.more = true;
}

bool FontNotCreated(std::string_view shape) { return Contains(shape, "Couldn't create a font for ''"); }
bool PictureRefused(std::string_view shape) { return Contains(shape, "Bad image parameters"); }

// font: as the page's resources name it ("/F1 (4 0 R)"), else as the
// renderer does.
std::string FontRefused(std::string_view font) {
    return "the font " + std::string(font.empty() ? std::string_view("(no name)") : font) +
           " cannot be used: its text is not drawn";
}

// picture: as the resources it is drawn with name it ("/Im3 (7 0 R)"), or
// empty when that is not known.
std::string PictureNotDrawn(std::string_view picture) {
    return (picture.empty() ? std::string("a picture on the page") : "the picture " + std::string(picture)) +
           " is not drawn: the renderer refuses its parameters or data (\"Bad image parameters\")";
}

// What the renderer refused to draw, told as the page's damage; empty when
// the complaint says no such thing. name: the name the complaint quotes.
std::string Refused(std::string_view shape, std::string_view name) {
    if (PictureRefused(shape)) return PictureNotDrawn({});
    if (FontNotCreated(shape)) return FontRefused(name);
    return {};
}

// The name a complaint quotes (between its first and last quotes), as Shape
// empties it.
std::string_view Quoted(std::string_view m) {
    const std::string shape = Shape(m);
    if (shape.size() == m.size()) return {};
    const std::size_t open = shape.find("''");
    if (open == std::string::npos) return {};
    const std::size_t taken = m.size() - shape.size();
    return m.substr(open + 1, taken);
}

void HearPoppler(const std::string& message, void*) {
    // "error (398): Bad block header in flate stream": the offset is the
    // reader's, of no use to whoever reads the log.
    std::string_view m(message);
    if (const std::size_t colon = m.find(": "); m.substr(0, 5) == "error" && colon != std::string_view::npos)
        m.remove_prefix(colon + 2);
    const std::string shape = Shape(m);
    const std::string_view name = Quoted(m).substr(0, kComplaintBytes);
    const std::string refused = Refused(shape, name);
    if (!refused.empty())
        Keep(gRefused, refused, FontNotCreated(shape) ? name : std::string_view(), PictureRefused(shape));
    else
        Keep(Undecoded(m) ? gDamage : gNotes, m);
}

// What s tells, naming what it refused as named gives it.
std::string Named(const TSaid& s, const TPDFNamer* named) {
    if (named != nullptr && !s.font.empty() && named->font) {
        const std::string font = named->font(s.font);
        if (!font.empty()) return FontRefused(font);
    }
    if (named != nullptr && s.picture && named->picture) {
        const std::string picture = named->picture();
        if (!picture.empty()) return PictureNotDrawn(picture);
    }
    return s.words;
}

// named: how the page's resources name what the renderer refused.
std::string Told(const TComplaints& c, const TPDFNamer* named = nullptr) {
    std::string words;
    for (const TSaid& s : c.said) words += (words.empty() ? "" : "; ") + Named(s, named);
    if (c.more) words += "; and more";
    return words;
}

void SilencePoppler() {
    static const bool once = [] {
        poppler::set_debug_error_function(HearPoppler, nullptr);
        return true;
    }();
    (void)once;
}

// The library's tables read from its data files (glyph names, character
// maps) live only as long as some document does: this one, of one empty
// page and made of nothing a file brings, is kept for the process, so that
// a worker reads them once instead of once for every document it is lent.
void KeepLibraryTables() {
    static constexpr char kEmpty[] =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>\nendobj\nxref\n0 4\n"
        "0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n"
        "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n182\n%%EOF\n";
    static const std::unique_ptr<poppler::document> kept(
        poppler::document::load_from_raw_data(kEmpty, static_cast<int>(sizeof kEmpty - 1)));
}

// The complaints are the page's from here on.
void BeginPage() {
    gDamage = {};
    gRefused = {};
    gNotes = {};
}

// UTF-16 into UTF-8 here rather than by the wrapper, which converts through
// iconv: its tables are files it opens, and a failed open gives an empty
// text that would pass for a page without any. A lone surrogate becomes
// U+FFFD.
std::string ToUtf8(const poppler::ustring& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The page's text comes from the wrapper through iconv, whose failure (its
// tables cannot be opened: too many open files, no memory) leaves the text
// empty without a word. An empty text is the page's own only when the
// conversion works; otherwise the read fails with the system's reason.
void RequireTextConversion() {
    errno = 0;
    if (!poppler::ustring::from_utf8("a").empty()) return;
    const int err = errno;
    // iconv calls a conversion whose tables it could not open unknown; the
    // system says why a file cannot be opened.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) PDFFail(std::strerror(errno));
    ::close(fd);
    PDFFail("the page's text could not be converted" + (err != 0 ? ": " + std::string(std::strerror(err)) : ""));
}

poppler::document& Doc(void* handle) { return *static_cast<poppler::document*>(handle); }

// ---- PNG output. libpng reports errors by longjmp; every call that may
// raise one sits in a function of its own with no C++ object alive, and
// returns false instead.

struct TPNGOut {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

void PNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGWarning(png_structp, png_const_charp) {}

bool PNGStart(TPNGOut& o, int width, int height, double dpi) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_init_io(o.png, o.file);
    png_set_compression_level(o.png, Z_BEST_SPEED);
    png_set_IHDR(o.png, o.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(o.png, o.info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(o.png, o.info);
    return true;
}

bool PNGRow(TPNGOut& o, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_write_row(o.png, row);
    return true;
}

bool PNGEnd(TPNGOut& o) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_write_end(o.png, o.info);
    return true;
}

class TPNGWriter {
public:
    TPNGWriter(const std::string& fileName, int width, int height, double dpi) : fName(fileName) {
        fOut.file = std::fopen(fileName.c_str(), "wb");
        PDFRequire(fOut.file != nullptr, "cannot create the image file");
        fOut.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
        if (fOut.png != nullptr) fOut.info = png_create_info_struct(fOut.png);
        PDFRequire(fOut.info != nullptr, "out of memory for the image file");
        PDFRequire(PNGStart(fOut, width, height, dpi), "cannot write the image file");
    }
    ~TPNGWriter() {
        if (fOut.png != nullptr) png_destroy_write_struct(&fOut.png, fOut.info != nullptr ? &fOut.info : nullptr);
        if (fOut.file != nullptr) std::fclose(fOut.file);
        if (!fDone) {
            std::error_code ec;
            std::filesystem::remove(fName, ec);
        }
    }
    void Row(const std::uint8_t* rgb) { PDFRequire(PNGRow(fOut, rgb), "cannot write the image file"); }
    void Finish() {
        PDFRequire(PNGEnd(fOut), "cannot write the image file");
        png_destroy_write_struct(&fOut.png, &fOut.info);
        const bool closed = std::fclose(fOut.file) == 0;
        fOut.file = nullptr;
        PDFRequire(closed, "cannot write the image file");
        fDone = true;
    }

private:
    std::string fName;
    TPNGOut fOut;
    bool fDone = false;
};

}  // namespace

void* OpenFile(const std::string& fileName, const std::string& password) {
    SilencePoppler();
    KeepLibraryTables();
    return poppler::document::load_from_file(fileName, password, password);
}

void* OpenBytes(const std::string& bytes) {
    SilencePoppler();
    KeepLibraryTables();
    PDFRequire(bytes.size() < static_cast<std::size_t>(std::numeric_limits<int>::max()),
               "the document is too large to render");
    return poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
}

void CloseDocument(void* doc) { delete static_cast<poppler::document*>(doc); }
int PageCount(void* doc) { return Doc(doc).pages(); }
bool Locked(void* doc) { return Doc(doc).is_locked(); }
bool Encrypted(void* doc) { return Doc(doc).is_encrypted(); }

std::string Information(void* doc, const std::string& key) { return ToUtf8(Doc(doc).info_key(key)); }

std::string PageDamage(const TPDFNamer& named) {
    const std::string pictures = Told(gDamage), refused = Told(gRefused, &named);
    const std::string said = pictures.empty() ? std::string() : "a picture on the page is damaged: " + pictures;
    return said.empty() || refused.empty() ? said + refused : said + "; " + refused;
}
std::string PageNotes() { return Told(gNotes); }

std::string PageText(void* doc, int pageIndex) {
    BeginPage();
    std::unique_ptr<poppler::page> page(Doc(doc).create_page(pageIndex));
    PDFRequire(page != nullptr, "the page cannot be read");
    std::string text = ToUtf8(page->text(poppler::rectf(), poppler::page::physical_layout));
    if (text.empty()) RequireTextConversion();
    return text;
}

void RenderBands(void* handle, int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order,
                 const TPDFBandStart& begin, const TPDFBandRows& rows) {
    BeginPage();
    poppler::document& doc = Doc(handle);
    PDFRequire(std::isfinite(dpi) && dpi > 0, "the resolution must be above 0");
    PDFRequire(pageIndex >= 0 && pageIndex < doc.pages(), "page out of range");
    std::unique_ptr<poppler::page> page(doc.create_page(pageIndex));
    PDFRequire(page != nullptr, "the page cannot be read");
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double wpt = std::fabs(box.width()), hpt = std::fabs(box.height());
    // page_rect reports the box unturned; the image shows the page turned.
    const poppler::page::orientation_enum o = page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(wpt, hpt);
    const double wpx = std::ceil(wpt * dpi / 72.0 - 1e-6), hpx = std::ceil(hpt * dpi / 72.0 - 1e-6);
    PDFRequire(wpx >= 1 && hpx >= 1, "the page is empty");
    PDFRequire(wpx <= kMaxRenderSide && hpx <= kMaxRenderSide, "the rendered page would be too large");
    PDFRequire(wpx * hpx <= static_cast<double>(pixelLimit), "the rendered page would be too large");
    const int width = static_cast<int>(wpx), height = static_cast<int>(hpx);
    begin(width, height);

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    // Rendered in the byte order the caller keeps: no pass over the pixels
    // to reorder them, and a quarter less memory than 32-bit words.
    renderer.set_image_format(order == TPDFRowOrder::RGB ? poppler::image::format_rgb24 : poppler::image::format_bgr24);
    const int band = static_cast<int>(std::max<std::int64_t>(1, kBandPixels / width));
    for (int y = 0; y < height; y += band) {
        const int n = std::min(band, height - y);
        poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, y, width, n);
        PDFRequire(img.is_valid() && img.width() == width && img.height() == n, "the page could not be rendered");
        rows(y, n, reinterpret_cast<const std::uint8_t*>(img.const_data()), img.bytes_per_row());
    }
}

void RenderPNG(void* doc, int pageIndex, double dpi, std::int64_t limit, const std::string& fileName) {
    std::unique_ptr<TPNGWriter> png;
    RenderBands(
        doc, pageIndex, dpi, limit, TPDFRowOrder::RGB,
        [&](int w, int h) { png = std::make_unique<TPNGWriter>(fileName, w, h, dpi); },
        [&](int, int n, const std::uint8_t* rgb, int stride) {
            for (int r = 0; r < n; ++r) png->Row(rgb + static_cast<std::ptrdiff_t>(stride) * r);
        });
    png->Finish();
}

}  // namespace folio::pdf::draw
