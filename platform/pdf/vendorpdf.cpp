// TVendorPDF in the programs: the calls that need no document, and the
// loading of the document module (vendorpdfbackend.h), which every other
// call is handed to.
#include "platform/pdf/vendorpdf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "platform/pdf/vendorpdfbackend.h"
#include "platform/text/iefont.h"
#include "platform/text/iemoduleload.h"

// Defined when the module's code is linked into the program (the fuzz
// targets, whose coverage must see it); the module is loaded otherwise.
extern "C" const folio::pdf::TPDFModuleCalls* folio_pdf_doc_calls() __attribute__((weak));

namespace folio::pdf {

namespace {

constexpr std::int64_t kMaxRenderSide = 65535;

const TPDFHostCalls kHost = {
    &PDFReadImageFile,
    &PDFReadImageData,
    &PDFReadTIFFFaxPage,
    [](const std::string& family) { (void)ie::text::FindFontFace(family, false, false); },
    &PDFDraw,
    &PDFStamp,
    &PDFRenderBandsBounded,
    &PDFRenderPNGBounded,
    &PDFPageTextBounded,
    &PDFOpenBounded,
};

}  // namespace

// A failed load is tried again on the next call. Kept open for the process:
// the documents live in the module.
const TPDFModuleCalls& PDFDocModule() {
    static const TPDFModuleCalls* calls = []() -> const TPDFModuleCalls* {
        if (folio_pdf_doc_calls != nullptr) return folio_pdf_doc_calls();
        std::string reasons;
        const auto* c =
            ie::text::OpenOwnModule<TPDFModuleCalls>(FOLIO_PDF_DOC_MODULE_NAME, FOLIO_PDF_DOC_ENTRY, reasons);
        if (c != nullptr && c->shape == kPDFBackendShape) return c;
        if (c != nullptr) reasons += "; the module found is not of this build";
        PDFFail("the PDF document module could not be loaded" + reasons);
    }();
    return *calls;
}

const TPDFHostCalls& PDFProgramCalls() { return kHost; }

namespace {

// Bits of the permission value, numbered from 1 as the format does.
enum : int {
    kPermPrint = 3,
    kPermModify = 4,
    kPermCopy = 5,
    kPermAnnotate = 6,
    kPermFillFields = 9,
    kPermAccessibility = 10,
    kPermAssemble = 11,
    kPermPrintFull = 12,
};

std::int32_t Bit(int n, int on) { return on != 0 ? static_cast<std::int32_t>(1u << (n - 1)) : 0; }

}  // namespace

struct TVendorPDF::TImpl {
    // Declared before the backend, which writes to it until it is gone.
    std::string lastError;
    std::int64_t renderPixelLimit = 1'200'000'000;
    double renderSeconds = 60;
    std::function<bool()> renderStop;
    TVendorPDF::TWriteProgress writeProgress;
    std::unique_ptr<TPDFBackend> backend;

    // The backend, made (and the module loaded) on first use; null with
    // lastError set for the call named.
    TPDFBackend* Backend(const char* call) noexcept {
        if (backend != nullptr) return backend.get();
        PDFCall(lastError, call, false, [&] {
            backend.reset(PDFDocModule().make(kHost, lastError));
            backend->SetRenderLimits(renderPixelLimit, renderSeconds, &renderStop);
            backend->SetWriteProgress(&writeProgress);
            return true;
        });
        return backend.get();
    }
};

TVendorPDF::TVendorPDF() : fImpl(std::make_unique<TImpl>()) {}
TVendorPDF::~TVendorPDF() = default;

const std::string& TVendorPDF::LastError() const noexcept { return fImpl->lastError; }

std::string TVendorPDF::LastCause() const {
    const std::string& error = fImpl->lastError;
    // Every frame writes "<call>: <cause>", the call's name one word of
    // letters.
    std::size_t letters = 0;
    while (letters < error.size() && std::isalpha(static_cast<unsigned char>(error[letters]))) ++letters;
    if (letters == 0 || error.compare(letters, 2, ": ") != 0) return error;
    return error.substr(letters + 2);
}

std::string TVendorPDF::PageDamage() const {
    return fImpl->backend != nullptr ? fImpl->backend->PageDamage() : std::string();
}

std::string TVendorPDF::StreamDamage() const {
    return fImpl->backend != nullptr ? fImpl->backend->StreamDamage() : std::string();
}

std::string TVendorPDF::PageNotes() const {
    return fImpl->backend != nullptr ? fImpl->backend->PageNotes() : std::string();
}

std::vector<std::string> TVendorPDF::LoadNotes() const {
    return fImpl->backend != nullptr ? fImpl->backend->LoadNotes() : std::vector<std::string>();
}

#define FOLIO_PDF_FORWARD(R, Name, Params, Args)              \
    R TVendorPDF::Name Params {                               \
        TPDFBackend* backend = fImpl->Backend(#Name);         \
        return backend != nullptr ? backend->Name Args : R{}; \
    }
FOLIO_PDF_BACKEND_CALLS(FOLIO_PDF_FORWARD)
#undef FOLIO_PDF_FORWARD

int TVendorPDF::AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY,
                                    TPDFFaxCoding Coding) {
    DpiX = DpiY = 0;
    TPDFBackend* backend = fImpl->Backend("AddFaxImageFromTIFF");
    return backend != nullptr ? backend->AddFaxImageFromTIFF(FileName, PageIndex, DpiX, DpiY, Coding) : 0;
}

int TVendorPDF::AddRawImage(TPDFRawImage& Image) {
    TPDFBackend* backend = fImpl->Backend("AddRawImage");
    return backend != nullptr ? backend->AddRawImage(Image) : 0;
}

int TVendorPDF::SelectedDocument() const noexcept {
    return fImpl->backend != nullptr ? fImpl->backend->SelectedDocument() : 0;
}

int TVendorPDF::EncryptionAlgorithm() const noexcept {
    return fImpl->backend != nullptr ? fImpl->backend->EncryptionAlgorithm() : 0;
}

// The file lists, the permission value and the compression settings of an
// object that holds no document yet leave the module unloaded: a run sets
// them up before it knows whether a PDF is made at all.
int TVendorPDF::FileListCount(const std::string& ListName) {
    if (fImpl->backend != nullptr) return fImpl->backend->FileListCount(ListName);
    fImpl->lastError.clear();
    return 0;
}

bool TVendorPDF::ClearFileList(const std::string& ListName) {
    if (fImpl->backend != nullptr) return fImpl->backend->ClearFileList(ListName);
    fImpl->lastError.clear();
    return true;
}

bool TVendorPDF::AddDocumentToFileList(const std::string& ListName, TVendorPDF& Source) {
    // A source that never loaded the module holds no document.
    if (Source.fImpl->backend == nullptr)
        return PDFCall(fImpl->lastError, "AddDocumentToFileList", false,
                       []() -> bool { PDFFail("no document is open"); });
    TPDFBackend* backend = fImpl->Backend("AddDocumentToFileList");
    return backend != nullptr && backend->AddDocumentToFileList(ListName, *Source.fImpl->backend);
}

std::int32_t TVendorPDF::EncodePermissions(int CanPrint, int CanCopy, int CanChange, int CanAddNotes, int CanFillFields,
                                           int CanCopyAccess, int CanAssemble, int CanPrintFull) {
    fImpl->lastError.clear();
    // Bits 1-2 are zero, 7-8 and 13-32 one, as the format requires.
    std::uint32_t p = 0xFFFFF0C0u;
    p |= static_cast<std::uint32_t>(Bit(kPermPrint, CanPrint) | Bit(kPermModify, CanChange) | Bit(kPermCopy, CanCopy) |
                                    Bit(kPermAnnotate, CanAddNotes) | Bit(kPermFillFields, CanFillFields) |
                                    Bit(kPermAccessibility, CanCopyAccess) | Bit(kPermAssemble, CanAssemble) |
                                    Bit(kPermPrintFull, CanPrintFull));
    return static_cast<std::int32_t>(p);
}

bool TVendorPDF::CompressImages(int) {
    fImpl->lastError.clear();
    return true;
}
bool TVendorPDF::CompressContent() {
    fImpl->lastError.clear();
    return true;
}
bool TVendorPDF::CompressPage() {
    fImpl->lastError.clear();
    return true;
}

void TVendorPDF::SetRenderPixelLimit(std::int64_t Pixels) noexcept {
    fImpl->renderPixelLimit = std::clamp<std::int64_t>(Pixels, 1, kMaxRenderSide * kMaxRenderSide);
    if (fImpl->backend != nullptr)
        fImpl->backend->SetRenderLimits(fImpl->renderPixelLimit, fImpl->renderSeconds, &fImpl->renderStop);
}

void TVendorPDF::SetRenderTimeLimit(double Seconds) noexcept {
    fImpl->renderSeconds = std::isfinite(Seconds) && Seconds > 0 ? Seconds : 0;
    if (fImpl->backend != nullptr)
        fImpl->backend->SetRenderLimits(fImpl->renderPixelLimit, fImpl->renderSeconds, &fImpl->renderStop);
}

// The backend reads the stop through the pointer it was given.
void TVendorPDF::SetRenderStop(std::function<bool()> Stop) { fImpl->renderStop = std::move(Stop); }
void TVendorPDF::SetWriteProgress(TWriteProgress Progress) { fImpl->writeProgress = std::move(Progress); }

bool TVendorPDF::RenderPage(double DPI, int Page, ie::TIEBitmap& Out, int NextPage) {
    TPDFBackend* backend = fImpl->Backend("RenderPage");
    if (backend == nullptr) return false;
    return PDFCall(fImpl->lastError, "RenderPage", false, [&] {
        // Every row is written whole: a page held in a temporary file need
        // not read its rows in first.
        const ie::TIEAccessGuard writeOnly(Out, ie::TIEDataAccess{ie::iedWrite});
        backend->RenderBands(
            Page - 1, NextPage - 1, DPI, TPDFRowOrder::BGR,
            [&](int w, int h) {
                // Weighed before anything is taken: past the memory budget
                // the page goes to a temporary file, past that it is refused.
                const std::int64_t bytes = ie::IEBitmapRowLen(w, ie::IEBitsPerPixelOf(ie::ie24RGB), 32) * h;
                if (std::string refusal = ie::IEPageMemoryRefusal(w, h, static_cast<std::uint64_t>(bytes));
                    !refusal.empty())
                    PDFFail(refusal);
                PDFRequire(Out.Allocate(w, h, ie::ie24RGB), "out of memory for the page image");
            },
            [&](int y0, int n, const std::uint8_t* bgr, int stride) {
                // Rendered in the engine's own B, G, R order: whole rows.
                const auto bytes = static_cast<std::size_t>(Out.Width()) * 3;
                for (int r = 0; r < n; ++r)
                    std::memcpy(Out.GetScanLine(y0 + r), bgr + static_cast<std::ptrdiff_t>(stride) * r, bytes);
            });
        return true;
    });
}

std::vector<std::string> DescribingInformation(TVendorPDF& pdf) {
    std::vector<std::string> names = pdf.InformationNames();
    std::erase_if(names, [](const std::string& name) {
        return name == kInformationKeyNames[4] || name == kInformationKeyNames[5] || name == "CreationDate" ||
               name == "ModDate";
    });
    return names;
}

}  // namespace folio::pdf
