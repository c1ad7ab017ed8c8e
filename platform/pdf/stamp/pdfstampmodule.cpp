// The stamping module's table. Everything but the entry is hidden, so the
// module never binds to definitions of the same names in the program.
#include "platform/pdf/stamp/pdfstamp.h"

namespace folio::pdf::stamp {
namespace {

const TPDFStampCalls kCalls{
    .openFace = &OpenFace,
    .closeFace = &CloseFace,
    .textWidth = &TextWidth,
    .stampText = &StampText,
};

}  // namespace
}  // namespace folio::pdf::stamp

extern "C" __attribute__((visibility("default"))) const folio::pdf::TPDFStampCalls* folio_pdf_stamp_calls() {
    return &folio::pdf::stamp::kCalls;
}
