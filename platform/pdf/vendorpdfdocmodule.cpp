// The entry of the document module libfoliopdfdoc.so.
#include <atomic>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The same table each time: the programs have one.
std::atomic<const TPDFHostCalls*> gHost{nullptr};

TPDFBackend* MakeBackend(const TPDFHostCalls& host, std::string& error) {
    gHost.store(&host, std::memory_order_release);
    return new TQPDFBackend(error);
}

const TPDFModuleCalls kCalls = {sizeof(TPDFModuleCalls), kPDFBackendShape, &MakeBackend};

}  // namespace

const TPDFHostCalls& PDFHost() { return *gHost.load(std::memory_order_acquire); }

}  // namespace folio::pdf

extern "C" __attribute__((visibility("default"))) const folio::pdf::TPDFModuleCalls* folio_pdf_doc_calls() {
    return &folio::pdf::kCalls;
}
