// The entry of the document module libfoliopdfdoc.so.
#include <atomic>
#include <memory>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The same table each time: the programs have one.
std::atomic<const TPDFHostCalls*> gHost{nullptr};

TPDFBackend* MakeBackend(const TPDFHostCalls& host, std::string& error) {
    gHost.store(&host, std::memory_order_release);
    return new TQPDFBackend(error);
}

// A worker's check reads the document as a TPDFDocument of its own that
// holds only where the document is read from.
void* OpenCheck(const TPDFHostCalls& host, const std::string& file, const std::string& password, std::string bytes) {
    gHost.store(&host, std::memory_order_release);
    auto d = std::make_unique<TPDFDocument>();
    d->sourceFile = file;
    d->sourcePassword = password;
    if (!bytes.empty()) {
        d->rendered = std::make_unique<TPopplerDoc>();
        d->rendered->bytes = std::move(bytes);
    }
    return d.release();
}

std::string CheckPage(void* check, int pageIndex, const std::vector<TPDFObjectId>& reads) {
    return PDFPageStreamDamage(check, pageIndex, reads);
}

void CloseCheck(void* check) noexcept { delete static_cast<TPDFDocument*>(check); }

const TPDFModuleCalls kCalls = [] {
    TPDFModuleCalls c;
    c.shape = kPDFBackendShape;
    c.make = &MakeBackend;
    c.openCheck = &OpenCheck;
    c.checkPage = &CheckPage;
    c.closeCheck = &CloseCheck;
    return c;
}();

}  // namespace

const TPDFHostCalls& PDFHost() {
    // Set by the entries above before any document is read; code of the
    // module called without them fails with why instead.
    const TPDFHostCalls* host = gHost.load(std::memory_order_acquire);
    if (host == nullptr) PDFFail("the document module was not given the program's calls");
    return *host;
}

}  // namespace folio::pdf

extern "C" __attribute__((visibility("default"))) const folio::pdf::TPDFModuleCalls* folio_pdf_doc_calls() {
    return &folio::pdf::kCalls;
}
