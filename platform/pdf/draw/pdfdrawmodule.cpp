// The drawing module's table. Everything but the entry is hidden, so the
// module never binds to definitions of the same names in the program.
#include "platform/pdf/draw/pdfdraw.h"

namespace folio::pdf::draw {
namespace {

const TPDFDrawCalls kCalls = [] {
    TPDFDrawCalls c;
    c.openFile = &OpenFile;
    c.openBytes = &OpenBytes;
    c.closeDocument = &CloseDocument;
    c.pageCount = &PageCount;
    c.locked = &Locked;
    c.encrypted = &Encrypted;
    c.information = &Information;
    c.pageText = &PageText;
    c.pageDamage = &PageDamage;
    c.pageNotes = &PageNotes;
    c.pageReads = &PageReads;
    c.renderBands = &RenderBands;
    c.renderPNG = &RenderPNG;
    c.keptBytes = &KeptBytes;
    return c;
}();

}  // namespace
}  // namespace folio::pdf::draw

extern "C" __attribute__((visibility("default"))) const folio::pdf::TPDFDrawCalls* folio_pdf_draw_calls() {
    return &folio::pdf::draw::kCalls;
}
