// Rendering, page text and the direct-access calls: the documents kept
// here, their pages read by the drawing module (vendorpdfdraw.h).
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "platform/pdf/vendorpdfdraw.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

int EncryptionLevel(int V, bool aes) { return V >= 5 ? 4 : (aes ? 3 : (V >= 2 ? 2 : 1)); }

// The text strings of q's document information, by key without its slash.
std::map<std::string, std::string> InformationOf(QPDF& q) {
    std::map<std::string, std::string> information;
    QPDFObjectHandle info = q.getTrailer().getKey("/Info");
    if (info.isDictionary())
        for (auto& [key, value] : info.ditems())
            if (value.isString()) information[key.substr(1)] = value.getStringValue();
    return information;
}

// How a file is encrypted, read with qpdf: 0 when it is not (or cannot be
// read at all). Its information as qpdf decrypts it replaces the
// renderer's, which decrypts strings by the filter for streams; emptied
// where qpdf cannot decrypt it.
int ProbeEncryption(const std::string& fileName, const std::string& password,
                    std::map<std::string, std::string>& information) {
    information.clear();
    QPDF q;
    q.setSuppressWarnings(true);
    try {
        q.processFile(fileName.c_str(), password.empty() ? nullptr : password.c_str());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) return 0;
        try {
            information = InformationOf(*PDFOpenQPDF(fileName, password, false, nullptr, true));
        } catch (const std::exception&) {
            // Nothing decrypted, nothing carried.
        }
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
    information = InformationOf(q);
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, st, f;
    if (!q.isEncrypted(R, P, V, s, st, f)) return 0;
    return EncryptionLevel(V, s == QPDF::e_aes);
}

// A quick open's fields, read with qpdf once before its first page is drawn.
// A file qpdf cannot read is left to the time limit.
void CheckQuickOpenFields(TPopplerDoc& view) {
    if (view.fieldsChecked) return;
    std::shared_ptr<QPDF> q;
    try {
        q = PDFOpenQPDF(view.file, view.password, false, nullptr, true);
    } catch (const std::exception&) {
        // Rendered under the time limit alone.
    }
    if (q) PDFRefuseRepeatedFields(*q);
    view.fieldsChecked = true;
}

// The document as qpdf writes it, unencrypted, for the renderer to read.
std::string RenderedBytes(QPDF& q) {
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setPreserveEncryption(false);
    w.write();
    std::shared_ptr<Buffer> b = w.getBufferSharedPointer();
    PDFRequire(b->getSize() < static_cast<std::size_t>(std::numeric_limits<int>::max()),
               "the document is too large to render");
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

}  // namespace

int PDFEncryptionLevel(QPDF& q) {
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, st, f;
    if (!q.isEncrypted(R, P, V, s, st, f)) return 0;
    return EncryptionLevel(V, s == QPDF::e_aes);
}

namespace {
std::atomic<std::uint64_t> gNextView{1};
}  // namespace

TPopplerDoc::TPopplerDoc() : id(gNextView.fetch_add(1, std::memory_order_relaxed)) {}

TPopplerDoc::~TPopplerDoc() = default;

TPopplerDoc& TQPDFBackend::TImpl::Viewed(TPDFDocument& d, bool written) {
    if (d.rendered != nullptr && d.renderedGeneration == d.generation && (!written || !d.rendered->bytes.empty()))
        return *d.rendered;
    // Checked before the rendering library reads the fields at all.
    PDFRefuseRepeatedFields(*d.q);
    const bool fromFile = d.generation == 1 && !d.sourceFile.empty() && !written && !d.rendererMisreads;
    // What is written is the whole document, read and checked whole first.
    if (!fromFile) Whole(d);
    auto view = std::make_unique<TPopplerDoc>();
    view->pages = static_cast<int>(PagesOf(d).size());
    if (fromFile) {
        // Unchanged since it was loaded: the worker reads the file itself.
        view->file = d.sourceFile;
        view->password = d.sourcePassword;
    } else {
        view->bytes = RenderedBytes(*d.q);
    }
    d.rendered = std::move(view);
    d.renderedGeneration = d.generation;
    return *d.rendered;
}

namespace {
// A page's work on d's view. A file the renderer cannot read where qpdf
// could is read as qpdf writes it instead.
template <class F>
auto OnView(TQPDFBackend::TImpl& im, TPDFDocument& d, F&& work) {
    TPopplerDoc& view = im.Viewed(d, false);
    try {
        return work(view);
    } catch (const EPDFFailure& e) {
        if (!view.bytes.empty() || std::string_view(e.what()) != "the document cannot be rendered") throw;
    }
    return work(im.Viewed(d, true));
}
}  // namespace

void TQPDFBackend::SetWriteProgress(const std::function<bool(std::int64_t, std::int64_t)>* Progress) noexcept {
    fImpl->writeProgress = Progress;
}

void TQPDFBackend::SetRenderLimits(std::int64_t Pixels, double Seconds, const std::function<bool()>* Stop) noexcept {
    fImpl->renderPixelLimit = Pixels;
    fImpl->renderSeconds = Seconds;
    fImpl->renderStop = Stop;
}

namespace {

// A Q with nothing to restore that the renderer stopped at counts once the
// page draws something after it, which the renderer then left out; at the
// end of a stream it loses nothing and stays a note. Content qpdf cannot
// read was judged by the check of the page's streams.
void JudgeFreeRestore(TQPDFBackend::TImpl& impl, TPDFDocument& d, int pageIndex) {
    if (impl.pageNotes.find(kPDFFreeRestoreWords) == std::string::npos) return;
    const std::vector<QPDFObjectHandle>& pages = TQPDFBackend::TImpl::PagesOf(d);
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size()) return;
    bool lost = false;
    try {
        lost = PDFPageDrawsPastFreeRestore(pages[static_cast<std::size_t>(pageIndex)]);
    } catch (const std::exception&) {
        return;
    }
    if (!lost) return;
    static constexpr std::string_view kLost =
        "its content is damaged: a Q with nothing to restore ends the drawing before all of it is drawn";
    impl.streamDamage += (impl.streamDamage.empty() ? "" : "; ") + std::string(kLost);
}

}  // namespace

bool TQPDFBackend::RenderPageToFile(int DPI, int Page, int Options, const std::string& FileName) {
    return PDFCall(*fImpl, "RenderPageToFile", false, [&] {
        fImpl->pageDamage.clear();
        fImpl->streamDamage.clear();
        fImpl->pageNotes.clear();
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        TPDFDocument& d = fImpl->DocWithPage(Page - 1);
        OnView(*fImpl, d, [&](TPopplerDoc& view) {
            PDFHost().renderPNGBounded(view.worker, view.Source(), fImpl->PageBudget(), Page - 1, DPI,
                                       fImpl->renderPixelLimit, FileName);
        });
        JudgeFreeRestore(*fImpl, d, Page - 1);
        return true;
    });
}

void TQPDFBackend::RenderBands(int PageIndex, int AheadIndex, double DPI, TPDFRowOrder Order,
                               const TPDFBandStart& Begin, const TPDFBandRows& Rows) {
    fImpl->pageDamage.clear();
    fImpl->streamDamage.clear();
    fImpl->pageNotes.clear();
    TPDFDocument& d = fImpl->DocWithPage(PageIndex);
    OnView(*fImpl, d, [&](TPopplerDoc& view) {
        PDFHost().renderBandsBounded(view.worker, view.Source(), fImpl->PageBudget(), PageIndex, DPI,
                                     fImpl->renderPixelLimit, Order, AheadIndex, Begin, Rows);
    });
    JudgeFreeRestore(*fImpl, d, PageIndex);
}

std::string TQPDFBackend::GetPageText(int Options, int NextPage) {
    return PDFCall(*fImpl, "GetPageText", std::string(), [&] {
        fImpl->pageDamage.clear();
        fImpl->streamDamage.clear();
        fImpl->pageNotes.clear();
        PDFRequire(Options == 7, "only the laid-out text (7) is supported");
        TPDFDocument& d = fImpl->Doc();
        PDFRequire(d.selectedPage >= 1, "no page is selected");
        if (!d.textMapsMended) {
            d.textMapsMended = true;
            if (PDFMendTextMaps(*d.q)) d.generation++;
        }
        std::string text = OnView(*fImpl, d, [&](TPopplerDoc& view) {
            return PDFHost().pageTextBounded(view.worker, view.Source(), fImpl->PageBudget(), d.selectedPage - 1,
                                             NextPage - 1);
        });
        JudgeFreeRestore(*fImpl, d, d.selectedPage - 1);
        return text;
    });
}

std::string TQPDFBackend::PageDamage() const { return fImpl->pageDamage; }
std::string TQPDFBackend::StreamDamage() const { return fImpl->streamDamage; }
std::string TQPDFBackend::PageNotes() const { return fImpl->pageNotes; }

std::vector<std::string> TQPDFBackend::LoadNotes() const {
    auto it = fImpl->documents.find(fImpl->current);
    return it != fImpl->documents.end() ? it->second.loadNotes : std::vector<std::string>();
}

// ---------------------------------------------------------------- direct access

namespace {
// A document the renderer refuses for its password, which qpdf reads with
// it (a key length given in bytes): read as qpdf writes it, its pages and
// information qpdf's. One qpdf cannot read either is refused for the
// password.
void ReadAsQPDFWritesIt(TPopplerDoc& view) {
    std::shared_ptr<QPDF> q;
    try {
        q = PDFOpenQPDF(view.file, view.password, false);
    } catch (const std::exception&) {
        PDFFail("encrypted: the password does not open the document");
    }
    view.bytes = RenderedBytes(*q);
    view.file.clear();
    view.password.clear();
    view.pages = static_cast<int>(q->getAllPages().size());
    view.information = InformationOf(*q);
}
}  // namespace

int TQPDFBackend::DAOpenFile(const std::string& InputFileName, const std::string& Password) {
    return PDFCall(*fImpl, "DAOpenFile", 0, [&] {
        fImpl->encryptionAlgorithm = 0;
        PDFRequire(std::filesystem::is_regular_file(InputFileName), "the file does not exist");
        // Opened by the worker that draws its pages, which keeps it open for
        // them: this process never loads the drawing module for a quick
        // look, and a file that makes the library fail or hang fails here
        // with why instead of taking the program with it.
        auto view = std::make_unique<TPopplerDoc>();
        view->file = InputFileName;
        view->password = Password;
        const TPDFOpened opened =
            PDFHost().openBounded(view->worker, view->Source(), fImpl->Budget("open"), view->information);
        if (opened.encrypted)
            fImpl->encryptionAlgorithm = std::max(1, ProbeEncryption(InputFileName, Password, view->information));
        view->pages = opened.pages;
        if (opened.locked) ReadAsQPDFWritesIt(*view);
        PDFRequire(view->pages >= 1, "damaged: the document has no pages");
        const int h = fImpl->nextHandle++;
        fImpl->daHandles[h] = std::move(view);
        return h;
    });
}

namespace {
TPopplerDoc& DAView(std::map<int, std::unique_ptr<TPopplerDoc>>& handles, int h) {
    auto it = handles.find(h);
    PDFRequire(it != handles.end(), "no such handle");
    return *it->second;
}
}  // namespace

int TQPDFBackend::DAGetPageCount(int Handle) {
    return PDFCall(*fImpl, "DAGetPageCount", 0, [&] { return DAView(fImpl->daHandles, Handle).pages; });
}

std::string TQPDFBackend::DAGetInformation(int Handle, const std::string& Key) {
    return PDFCall(*fImpl, "DAGetInformation", std::string(), [&] {
        TPopplerDoc& view = DAView(fImpl->daHandles, Handle);
        const std::string key = Key == "Keyword" ? std::string("Keywords") : Key;
        // As the worker read it with the document, not parsed again here;
        // decoded as the file stores its texts: PDFDocEncoding, or UTF-16
        // or UTF-8 after a byte-order mark.
        auto it = view.information.find(key);
        return it != view.information.end() ? QPDFObjectHandle::newString(it->second).getUTF8Value() : std::string();
    });
}

int TQPDFBackend::EncryptionAlgorithm() const noexcept { return fImpl->encryptionAlgorithm; }

int TQPDFBackend::DAFindPage(int Handle, int Page) {
    return PDFCall(*fImpl, "DAFindPage", 0, [&] {
        PDFRequire(Page >= 1 && Page <= DAView(fImpl->daHandles, Handle).pages, "page out of range");
        return Page;
    });
}

bool TQPDFBackend::DARenderPageToFile(int Handle, int PageRef, int Options, int DPI, const std::string& FileName) {
    return PDFCall(*fImpl, "DARenderPageToFile", false, [&] {
        fImpl->pageDamage.clear();
        fImpl->streamDamage.clear();
        fImpl->pageNotes.clear();
        PDFRequire(Options == 5, "only PNG output (5) is supported");
        TPopplerDoc& view = DAView(fImpl->daHandles, Handle);
        CheckQuickOpenFields(view);
        PDFHost().renderPNGBounded(view.worker, view.Source(), fImpl->Budget("render"), PageRef - 1, DPI,
                                   fImpl->renderPixelLimit, FileName);
        return true;
    });
}

bool TQPDFBackend::DACloseFile(int Handle) {
    return PDFCall(*fImpl, "DACloseFile", false, [&] {
        PDFRequire(fImpl->daHandles.erase(Handle) == 1, "no such handle");
        return true;
    });
}

}  // namespace folio::pdf
