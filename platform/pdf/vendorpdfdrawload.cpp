// Opens the drawing modules on first use (iemoduleload.h).
#include "platform/pdf/vendorpdfdraw.h"
#include "platform/text/iemoduleload.h"

namespace folio::pdf {

namespace {

// A failed load throws and is tried again on the next call. Kept open for
// the process: documents and faces live in the modules.
template <class TCalls>
const TCalls& OwnModuleCalls(const char* fileName, const char* entry, const char* what) {
    std::string reasons;
    if (const auto* c = ie::text::OpenOwnModule<TCalls>(fileName, entry, reasons)) return *c;
    PDFFail(std::string("the PDF ") + what + " module could not be loaded" + reasons);
}

}  // namespace

const TPDFDrawCalls& PDFDraw() {
    static const TPDFDrawCalls& calls =
        OwnModuleCalls<TPDFDrawCalls>(FOLIO_PDF_DRAW_MODULE_NAME, FOLIO_PDF_DRAW_ENTRY, "drawing");
    return calls;
}

const TPDFStampCalls& PDFStamp() {
    static const TPDFStampCalls& calls =
        OwnModuleCalls<TPDFStampCalls>(FOLIO_PDF_STAMP_MODULE_NAME, FOLIO_PDF_STAMP_ENTRY, "stamping");
    return calls;
}

}  // namespace folio::pdf
