// Rendering, page text and the direct-access calls: the documents kept
// here, their pages read by the drawing module (vendorpdfdraw.h).
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "platform/pdf/vendorpdfdraw.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

constexpr std::int64_t kMaxRenderSide = 65535;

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

TPopplerDoc::~TPopplerDoc() {
    // A document exists only once the module has been loaded.
    if (doc != nullptr) PDFDraw().closeDocument(doc);
}

void* TVendorPDF::TImpl::Poppler(TPDFDocument& d) {
    if (d.rendered != nullptr && d.renderedGeneration == d.generation) return d.rendered->doc;
    const TPDFDrawCalls& draw = PDFDraw();
    auto view = std::make_unique<TPopplerDoc>();
    if (d.generation == 1 && !d.sourceFile.empty()) {
        // Unchanged since it was loaded: poppler reads the file itself.
        view->doc = draw.openFile(d.sourceFile, d.sourcePassword);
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
        view->doc = draw.openBytes(view->bytes);
    }
    PDFRequire(view->doc != nullptr && !draw.locked(view->doc), "the document cannot be rendered");
    d.rendered = std::move(view);
    d.renderedGeneration = d.generation;
    return d.rendered->doc;
}

void TVendorPDF::SetRenderPixelLimit(std::int64_t Pixels) noexcept {
    fImpl->renderPixelLimit = std::clamp<std::int64_t>(Pixels, 1, kMaxRenderSide * kMaxRenderSide);
}

bool TVendorPDF::RenderPageToFile(int DPI, int Page, int Options, const std::string& FileName) {
    return PDFCall(*fImpl, "RenderPageToFile", false, [&] {
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        void* doc = fImpl->Poppler(fImpl->Doc());
        PDFDraw().renderPNG(doc, Page - 1, DPI, fImpl->renderPixelLimit, FileName);
        return true;
    });
}

void PDFRenderCurrent(TVendorPDF::TImpl& im, int pageIndex, double dpi, TPDFRowOrder order, const TPDFBandStart& begin,
                      const TPDFBandRows& rows) {
    void* doc = im.Poppler(im.Doc());
    PDFDraw().renderBands(doc, pageIndex, dpi, im.renderPixelLimit, order, begin, rows);
}

std::string TVendorPDF::GetPageText(int Options) {
    return PDFCall(*fImpl, "GetPageText", std::string(), [&] {
        PDFRequire(Options == 7, "only the laid-out text (7) is supported");
        TPDFDocument& d = fImpl->Doc();
        PDFRequire(d.selectedPage >= 1, "no page is selected");
        void* doc = fImpl->Poppler(d);
        return PDFDraw().pageText(doc, d.selectedPage - 1);
    });
}

// ---------------------------------------------------------------- direct access

int TVendorPDF::DAOpenFile(const std::string& InputFileName, const std::string& Password) {
    return PDFCall(*fImpl, "DAOpenFile", 0, [&] {
        fImpl->encryptionAlgorithm = 0;
        PDFRequire(std::filesystem::is_regular_file(InputFileName), "the file does not exist");
        const TPDFDrawCalls& draw = PDFDraw();
        auto view = std::make_unique<TPopplerDoc>();
        view->doc = draw.openFile(InputFileName, Password);
        if (view->doc == nullptr) PDFFail("damaged: the file is not a readable PDF document");
        const bool locked = draw.locked(view->doc);
        if (locked || draw.encrypted(view->doc))
            fImpl->encryptionAlgorithm = std::max(1, ProbeEncryption(InputFileName, Password));
        if (locked) PDFFail("encrypted: the password does not open the document");
        PDFRequire(draw.pageCount(view->doc) >= 1, "damaged: the document has no pages");
        const int h = fImpl->nextHandle++;
        fImpl->daHandles[h] = std::move(view);
        return h;
    });
}

namespace {
void* DADoc(std::map<int, std::unique_ptr<TPopplerDoc>>& handles, int h) {
    auto it = handles.find(h);
    PDFRequire(it != handles.end(), "no such handle");
    return it->second->doc;
}
}  // namespace

int TVendorPDF::DAGetPageCount(int Handle) {
    return PDFCall(*fImpl, "DAGetPageCount", 0, [&] { return PDFDraw().pageCount(DADoc(fImpl->daHandles, Handle)); });
}

std::string TVendorPDF::DAGetInformation(int Handle, const std::string& Key) {
    return PDFCall(*fImpl, "DAGetInformation", std::string(), [&] {
        void* doc = DADoc(fImpl->daHandles, Handle);
        return PDFDraw().information(doc, Key == "Keyword" ? std::string("Keywords") : Key);
    });
}

int TVendorPDF::EncryptionAlgorithm() const noexcept { return fImpl->encryptionAlgorithm; }

int TVendorPDF::DAFindPage(int Handle, int Page) {
    return PDFCall(*fImpl, "DAFindPage", 0, [&] {
        void* doc = DADoc(fImpl->daHandles, Handle);
        PDFRequire(Page >= 1 && Page <= PDFDraw().pageCount(doc), "page out of range");
        return Page;
    });
}

bool TVendorPDF::DARenderPageToFile(int Handle, int PageRef, int Options, int DPI, const std::string& FileName) {
    return PDFCall(*fImpl, "DARenderPageToFile", false, [&] {
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        PDFDraw().renderPNG(DADoc(fImpl->daHandles, Handle), PageRef - 1, DPI, fImpl->renderPixelLimit, FileName);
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
