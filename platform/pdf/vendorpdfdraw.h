// The calls of the PDF drawing modules: rendering, page text and the quick
// read-only opens on poppler (libfoliopdfdraw.so, which the render workers
// load), text stamps on cairo (libfoliopdfstamp.so, which the program
// loads to stamp). The PDF documents themselves are qpdf's; what draws or
// reads them as pages loads (with the certificate libraries poppler brings
// along, and the X client libraries cairo brings) only the first time it is
// needed, so a batch that only writes PDF pages starts without them, and a
// worker that draws pages never loads cairo. Failures inside a call throw
// EPDFFailure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

// A text stamp: the text drawn on a page of the displayed size, its cell
// corner nearest the origin at (x, y) (origin 1: y down from the top),
// turned counter-clockwise by angle degrees about that corner.
struct TPDFStampText {
    double pageWidth = 0, pageHeight = 0;
    double x = 0, y = 0, angle = 0;
    int origin = 1;
    double size = 12;  // points of the cell
    int align = 0;     // 0 left, 1 centre, 2 right of the point
    const std::string* text = nullptr;
};

// An object of a document, as the renderer found it: its number and
// generation, and where it starts in the file. num is -1 for one whose
// header names none, kPDFInlinePicture for the page's inline pictures (at:
// where their content stream starts, or -1 where the renderer does not
// tell).
inline constexpr int kPDFInlinePicture = -2;
struct TPDFObjectId {
    int num = 0, gen = 0;
    std::int64_t at = 0;
    // A picture as the renderer's decoder delivered it: the rows it gave,
    // of rows (given equals rows when it gave them all); given is -1 when
    // the object is no picture it drew, or it read only part of the rows.
    std::int64_t given = -1, rows = 0;
};

struct TPDFDrawCalls {
    // sizeof(TPDFDrawCalls) of the module's build: a module from another
    // build is refused instead of called.
    std::uint32_t size = sizeof(TPDFDrawCalls);

    // A document read as pages; nullptr when it is not a readable PDF. fd,
    // when not -1, is the file fileName names, open: the document is read
    // through it (a descriptor of its own). The bytes of openBytes must
    // outlive the document.
    void* (*openFile)(const std::string& fileName, const std::string& password, int fd);
    void* (*openBytes)(const std::string& bytes);
    void (*closeDocument)(void* doc);
    int (*pageCount)(void* doc);
    bool (*locked)(void* doc);
    bool (*encrypted)(void* doc);
    // The document information's text strings, by key without its slash,
    // as the file stores them, decrypted: their bytes, not yet decoded from
    // the file's encodings.
    std::vector<std::pair<std::string, std::string>> (*information)(void* doc);
    // Page from 0.
    std::string (*pageText)(void* doc, int page);
    // What the library said, while the last page was rendered or its text
    // read, of pictures of the page it could not decode that only it
    // decodes (its own words, "; " between them), and of what it would not
    // draw at all: a font it could not create, or one of whose glyphs the
    // page draws its font engine could not make (named as the resources
    // name it), and a picture it refused; empty when it said nothing of the
    // kind.
    std::string (*pageDamage)();
    // Everything else it said of the page then, in the same form: words
    // that change nothing of what the page is worth.
    std::string (*pageNotes)();
    // A page whose bitmap takes at most onePassBytes is drawn whole, in one
    // pass, as the renderer draws it; a larger one in bands of rows, each a
    // pass of its own. The document keeps its renderer and bitmap for its
    // next page.
    void (*renderBands)(void* doc, int page, double dpi, std::int64_t pixelLimit, std::int64_t onePassBytes,
                        TPDFRowOrder order, const TPDFBandStart& begin, const TPDFBandRows& rows);
    void (*renderPNG)(void* doc, int page, double dpi, std::int64_t pixelLimit, std::int64_t onePassBytes,
                      const std::string& fileName);
    // The objects whose stream data the renderer read of the document since
    // the last call: as it opened, while it drew any page (renderBands,
    // renderPNG, pageText, checked or not), each once, in the order it
    // first read them: what the page's check decodes; with each picture
    // the renderer's decoder delivered whole or short (given), an inline
    // one delivered short by its content stream. A call hands on what it returns, so no read
    // goes past a check unseen.
    std::vector<TPDFObjectId> (*pageReads)(void* doc);
    // Bytes the document keeps for its next page (its renderer's bitmap).
    std::int64_t (*keptBytes)(void* doc);
};

struct TPDFStampCalls {
    // sizeof(TPDFStampCalls) of the module's build, as above.
    std::uint32_t size = sizeof(TPDFStampCalls);

    // A font family's face as measuring and stamping need it.
    void* (*openFace)(const std::string& family, bool bold, bool italic);
    void (*closeFace)(void* face);
    double (*textWidth)(void* face, const std::string& text, double size);
    // A one-page PDF of the stamp; empty when the text has no glyphs.
    std::string (*stampText)(void* face, const TPDFStampText& stamp);
};

// The drawing library's words, among its notes of a page, when a Q had
// nothing to restore: it reads no further in that content stream.
inline constexpr std::string_view kPDFFreeRestoreWords = "Restoring state when no valid states to pop";

// The modules' tables, each opened on first use; throw EPDFFailure naming
// each place the module was looked for when it cannot be loaded.
const TPDFDrawCalls& PDFDraw();
const TPDFStampCalls& PDFStamp();

}  // namespace folio::pdf

// Each module's one export.
#define FOLIO_PDF_DRAW_ENTRY "folio_pdf_draw_calls"
extern "C" const folio::pdf::TPDFDrawCalls* folio_pdf_draw_calls();
#define FOLIO_PDF_STAMP_ENTRY "folio_pdf_stamp_calls"
extern "C" const folio::pdf::TPDFStampCalls* folio_pdf_stamp_calls();
