// Rendering, page text and the direct-access calls, on poppler; PNG output
// on libpng.
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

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

void PDFRenderBands(poppler::document& doc, int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order,
                    const std::function<void(int, int)>& begin,
                    const std::function<void(int, int, const std::uint8_t*, int)>& rows) {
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

namespace {

void RenderToPNG(poppler::document& doc, int pageIndex, double dpi, std::int64_t limit, const std::string& fileName) {
    std::unique_ptr<TPNGWriter> png;
    PDFRenderBands(
        doc, pageIndex, dpi, limit, TPDFRowOrder::RGB,
        [&](int w, int h) { png = std::make_unique<TPNGWriter>(fileName, w, h, dpi); },
        [&](int, int n, const std::uint8_t* rgb, int stride) {
            for (int r = 0; r < n; ++r) png->Row(rgb + static_cast<std::ptrdiff_t>(stride) * r);
        });
    png->Finish();
}

int EncryptionLevel(int V, bool aes) { return V >= 5 ? 4 : (aes ? 3 : (V >= 2 ? 2 : 1)); }

// How a file is encrypted, read with qpdf: 0 when it is not (or cannot be
// read at all).
int ProbeEncryption(const std::string& fileName, const std::string& password) {
    QPDF q;
    q.setSuppressWarnings(true);
    try {
        q.processFile(fileName.c_str(), password.empty() ? nullptr : password.c_str());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) return 0;
        // The password was refused: the encryption dictionary itself is
        // not encrypted and still tells the method.
        try {
            QPDFObjectHandle enc = q.getTrailer().getKey("/Encrypt");
            if (!enc.isDictionary()) return 1;
            const int V = enc.getKey("/V").isInteger() ? static_cast<int>(enc.getKey("/V").getIntValue()) : 1;
            bool aes = false;
            QPDFObjectHandle cf = enc.getKey("/CF");
            if (V == 4 && cf.isDictionary()) {
                for (auto& [name, filter] : cf.ditems())
                    if (filter.isDictionary() && filter.getKey("/CFM").isNameAndEquals("/AESV2")) aes = true;
            }
            return EncryptionLevel(V, aes);
        } catch (const std::exception&) {
            return 1;
        }
    } catch (const std::exception&) {
        return 0;
    }
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, st, f;
    if (!q.isEncrypted(R, P, V, s, st, f)) return 0;
    return EncryptionLevel(V, s == QPDF::e_aes);
}

}  // namespace

int PDFEncryptionLevel(QPDF& q) {
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, st, f;
    if (!q.isEncrypted(R, P, V, s, st, f)) return 0;
    return EncryptionLevel(V, s == QPDF::e_aes);
}

poppler::document& TVendorPDF::TImpl::Poppler(TPDFDocument& d) {
    SilencePoppler();
    if (d.rendered != nullptr && d.renderedGeneration == d.generation) return *d.rendered->doc;
    auto view = std::make_unique<TPopplerDoc>();
    if (d.generation == 1 && !d.sourceFile.empty()) {
        // Unchanged since it was loaded: poppler reads the file itself.
        view->doc.reset(poppler::document::load_from_file(d.sourceFile, d.sourcePassword, d.sourcePassword));
    }
    if (view->doc == nullptr) {
        QPDFWriter w(*d.q);
        w.setOutputMemory();
        w.setPreserveEncryption(false);
        w.write();
        std::shared_ptr<Buffer> b = w.getBufferSharedPointer();
        PDFRequire(b->getSize() < static_cast<std::size_t>(std::numeric_limits<int>::max()),
                   "the document is too large to render");
        view->bytes.assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
        view->doc.reset(poppler::document::load_from_raw_data(view->bytes.data(), static_cast<int>(view->bytes.size())));
    }
    PDFRequire(view->doc != nullptr && !view->doc->is_locked(), "the document cannot be rendered");
    d.rendered = std::move(view);
    d.renderedGeneration = d.generation;
    return *d.rendered->doc;
}

void TVendorPDF::SetRenderPixelLimit(std::int64_t Pixels) noexcept {
    fImpl->renderPixelLimit = std::clamp<std::int64_t>(Pixels, 1, kMaxRenderSide * kMaxRenderSide);
}

bool TVendorPDF::RenderPageToFile(int DPI, int Page, int Options, const std::string& FileName) {
    return PDFCall(*fImpl, "RenderPageToFile", false, [&] {
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        poppler::document& doc = fImpl->Poppler(fImpl->Doc());
        RenderToPNG(doc, Page - 1, DPI, fImpl->renderPixelLimit, FileName);
        return true;
    });
}

poppler::document& PDFCurrentPoppler(TVendorPDF::TImpl& im) { return im.Poppler(im.Doc()); }
std::int64_t PDFRenderPixelLimit(TVendorPDF::TImpl& im) { return im.renderPixelLimit; }

std::string TVendorPDF::GetPageText(int Options) {
    return PDFCall(*fImpl, "GetPageText", std::string(), [&] {
        PDFRequire(Options == 7, "only the laid-out text (7) is supported");
        TPDFDocument& d = fImpl->Doc();
        PDFRequire(d.selectedPage >= 1, "no page is selected");
        poppler::document& doc = fImpl->Poppler(d);
        std::unique_ptr<poppler::page> page(doc.create_page(d.selectedPage - 1));
        PDFRequire(page != nullptr, "the page cannot be read");
        return ToUtf8(page->text(poppler::rectf(), poppler::page::physical_layout));
    });
}

// ---------------------------------------------------------------- direct access

int TVendorPDF::DAOpenFile(const std::string& InputFileName, const std::string& Password) {
    return PDFCall(*fImpl, "DAOpenFile", 0, [&] {
        SilencePoppler();
        fImpl->encryptionAlgorithm = 0;
        PDFRequire(std::filesystem::is_regular_file(InputFileName), "the file does not exist");
        auto view = std::make_unique<TPopplerDoc>();
        view->doc.reset(poppler::document::load_from_file(InputFileName, Password, Password));
        if (view->doc == nullptr) PDFFail("damaged: the file is not a readable PDF document");
        if (view->doc->is_locked() || view->doc->is_encrypted())
            fImpl->encryptionAlgorithm = std::max(1, ProbeEncryption(InputFileName, Password));
        if (view->doc->is_locked()) PDFFail("encrypted: the password does not open the document");
        PDFRequire(view->doc->pages() >= 1, "damaged: the document has no pages");
        const int h = fImpl->nextHandle++;
        fImpl->daHandles[h] = std::move(view);
        return h;
    });
}

namespace {
poppler::document& DADoc(std::map<int, std::unique_ptr<TPopplerDoc>>& handles, int h) {
    auto it = handles.find(h);
    PDFRequire(it != handles.end(), "no such handle");
    return *it->second->doc;
}
}  // namespace

int TVendorPDF::DAGetPageCount(int Handle) {
    return PDFCall(*fImpl, "DAGetPageCount", 0, [&] { return DADoc(fImpl->daHandles, Handle).pages(); });
}

std::string TVendorPDF::DAGetInformation(int Handle, const std::string& Key) {
    return PDFCall(*fImpl, "DAGetInformation", std::string(), [&] {
        poppler::document& doc = DADoc(fImpl->daHandles, Handle);
        return ToUtf8(doc.info_key(Key == "Keyword" ? std::string("Keywords") : Key));
    });
}

int TVendorPDF::EncryptionAlgorithm() const noexcept { return fImpl->encryptionAlgorithm; }

int TVendorPDF::DAFindPage(int Handle, int Page) {
    return PDFCall(*fImpl, "DAFindPage", 0, [&] {
        poppler::document& doc = DADoc(fImpl->daHandles, Handle);
        PDFRequire(Page >= 1 && Page <= doc.pages(), "page out of range");
        return Page;
    });
}

bool TVendorPDF::DARenderPageToFile(int Handle, int PageRef, int Options, int DPI, const std::string& FileName) {
    return PDFCall(*fImpl, "DARenderPageToFile", false, [&] {
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        RenderToPNG(DADoc(fImpl->daHandles, Handle), PageRef - 1, DPI, fImpl->renderPixelLimit, FileName);
        return true;
    });
}

bool TVendorPDF::DACloseFile(int Handle) {
    return PDFCall(*fImpl, "DACloseFile", false, [&] {
        PDFRequire(fImpl->daHandles.erase(Handle) == 1, "no such handle");
        return true;
    });
}

}  // namespace folio::pdf
