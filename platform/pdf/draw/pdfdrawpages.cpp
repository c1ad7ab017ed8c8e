// Documents read as pages on poppler: rendering in bands, PNG output on
// libpng, page text and the information of quick read-only opens.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/pdf/draw/pdfdraw.h"

namespace folio::pdf::draw {

namespace {

constexpr std::int64_t kMaxRenderSide = 65535;
// Pixels rendered at once; larger pages are rendered in bands of rows. Small
// bands keep the memory poppler touches small and cost little even on pages
// of heavy vector content, since each band clips the drawing.
constexpr std::int64_t kBandPixels = std::int64_t{1} << 20;

void QuietPoppler(const std::string&, void*) {}

void SilencePoppler() {
    static const bool once = [] {
        poppler::set_debug_error_function(QuietPoppler, nullptr);
        return true;
    }();
    (void)once;
}

std::string ToUtf8(const poppler::ustring& s) {
    poppler::byte_array bytes = s.to_utf8();
    return std::string(bytes.begin(), bytes.end());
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
    return poppler::document::load_from_file(fileName, password, password);
}

void* OpenBytes(const std::string& bytes) {
    SilencePoppler();
    PDFRequire(bytes.size() < static_cast<std::size_t>(std::numeric_limits<int>::max()),
               "the document is too large to render");
    return poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
}

void CloseDocument(void* doc) { delete static_cast<poppler::document*>(doc); }
int PageCount(void* doc) { return Doc(doc).pages(); }
bool Locked(void* doc) { return Doc(doc).is_locked(); }
bool Encrypted(void* doc) { return Doc(doc).is_encrypted(); }

std::string Information(void* doc, const std::string& key) { return ToUtf8(Doc(doc).info_key(key)); }

std::string PageText(void* doc, int pageIndex) {
    std::unique_ptr<poppler::page> page(Doc(doc).create_page(pageIndex));
    PDFRequire(page != nullptr, "the page cannot be read");
    return ToUtf8(page->text(poppler::rectf(), poppler::page::physical_layout));
}

void RenderBands(void* handle, int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order,
                 const TPDFBandStart& begin, const TPDFBandRows& rows) {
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
