// Opens the drawing module on first use (iemoduleload.h).
#include "platform/pdf/vendorpdfdraw.h"
#include "platform/text/iemoduleload.h"

namespace folio::pdf {

const TPDFDrawCalls& PDFDraw() {
    // A failed load throws and is tried again on the next call. Kept open
    // for the process: documents and faces live in the module.
    static const TPDFDrawCalls* calls = [] {
        std::string reasons;
        if (const auto* c =
                ie::text::OpenOwnModule<TPDFDrawCalls>(FOLIO_PDF_DRAW_MODULE_NAME, FOLIO_PDF_DRAW_ENTRY, reasons))
            return c;
        PDFFail("the PDF drawing module could not be loaded" + reasons);
    }();
    return *calls;
}

}  // namespace folio::pdf
