// Text stamps: the fonts chosen and the text settings are kept here; the
// stamping module measures the text and draws it into a one-page PDF
// (vendorpdfdraw.h), and that page is laid over the selected page as a
// form.
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfdraw.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

// A face opened by the drawing module.
struct TPDFFace {
    void* face = nullptr;
    TPDFFace() = default;
    // The face goes back to the drawing module that opened it. It is still null when openFace
    // threw before it could be assigned, and then there is nothing to close.
    ~TPDFFace() {
        if (face != nullptr) PDFHost().stamp().closeFace(face);
    }
    // A copy would close the same face a second time.
    TPDFFace(const TPDFFace&) = delete;
    TPDFFace& operator=(const TPDFFace&) = delete;
};

// Defined here rather than in the class because destroying the cached faces needs the complete
// TPDFFace above.
TPDFFaceCache::TPDFFaceCache() = default;
TPDFFaceCache::~TPDFFaceCache() = default;

// Opens a face the first time its family and style are wanted and finds it by key afterwards. For
// a family "Sans" the keys are "Sans|", "Sans|b", "Sans|i" and "Sans|bi", so two font ids with the
// same name share one face.
TPDFFace& TQPDFBackend::TImpl::Face() {
    auto it = fonts.find(selectedFont);
    PDFRequire(it != fonts.end(), "no font is selected");
    const std::string key = it->second + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto& slot = faceCache.faces[key];
    if (slot == nullptr) {
        // The slot is filled after openFace has returned: if that throws, the slot stays null and
        // the next call tries again.
        auto f = std::make_unique<TPDFFace>();
        f->face = PDFHost().stamp().openFace(it->second, bold, italic);
        slot = std::move(f);
    }
    return *slot;
}

// Each call hands out a new id, even for a name added before, and makes it the selected font. The
// face itself is opened later, by Face.
int TQPDFBackend::AddTrueTypeFont(const std::string& FontName, int Options) {
    return PDFCall(*fImpl, "AddTrueTypeFont", 0, [&] {
        PDFRequire(Options == 1, "fonts are always embedded (option 1)");
        // The family must resolve now, so that a machine without fonts fails
        // here rather than at the first stamp.
        PDFHost().requireFont(FontName);
        const int id = fImpl->nextFont++;
        fImpl->fonts[id] = FontName;
        fImpl->selectedFont = id;
        return id;
    });
}

bool TQPDFBackend::SelectFont(int FontId) {
    return PDFCall(*fImpl, "SelectFont", false, [&] {
        PDFRequire(fImpl->fonts.count(FontId) == 1, "no such font");
        fImpl->selectedFont = FontId;
        return true;
    });
}

bool TQPDFBackend::SetTextSize(double Size) {
    return PDFCall(*fImpl, "SetTextSize", false, [&] {
        PDFRequire(std::isfinite(Size) && Size > 0 && Size <= 10000, "text size out of range");
        fImpl->textSize = Size;
        return true;
    });
}

// The six unnamed flags are ignored. The style becomes part of the key in Face, so it applies from
// the next measurement or stamp, whichever font is selected by then.
bool TQPDFBackend::SetFontFlags(int, int, int, int, int Italic, int, int, int ForceBold) {
    return PDFCall(*fImpl, "SetFontFlags", false, [&] {
        fImpl->italic = Italic != 0;
        fImpl->bold = ForceBold != 0;
        return true;
    });
}

bool TQPDFBackend::SetTextAlign(int Align) {
    return PDFCall(*fImpl, "SetTextAlign", false, [&] {
        PDFRequire(Align >= 0 && Align <= 2, "text alignment must be 0 (left), 1 (centre) or 2 (right)");
        fImpl->textAlign = Align;
        return true;
    });
}

double TQPDFBackend::GetTextWidth(const std::string& Text) {
    return PDFCall(*fImpl, "GetTextWidth", 0.0,
                   [&] { return PDFHost().stamp().textWidth(fImpl->Face().face, Text, fImpl->textSize); });
}

// The height is the text size itself, whatever the face. Face is called so that asking without a
// selected font fails, as it does for the width.
double TQPDFBackend::GetTextHeight() {
    return PDFCall(*fImpl, "GetTextHeight", 0.0, [&] {
        (void)fImpl->Face();
        return fImpl->textSize;
    });
}

bool TQPDFBackend::DrawText(double X, double Y, const std::string& Text) {
    return PDFCall(*fImpl, "DrawText", false, [&] {
        fImpl->StampText(X, Y, 0, Text);
        return true;
    });
}

bool TQPDFBackend::DrawRotatedText(double X, double Y, double Angle, const std::string& Text) {
    return PDFCall(*fImpl, "DrawRotatedText", false, [&] {
        PDFRequire(std::isfinite(Angle), "the angle is not a number");
        fImpl->StampText(X, Y, Angle, Text);
        return true;
    });
}

// Face and Page come first, so a missing font stops the call before the document is touched.
void TQPDFBackend::TImpl::StampText(double x, double y, double angle, const std::string& text) {
    TPDFFace& f = Face();
    QPDFPageObjectHelper page = Page();
    TPDFStampText stampText;
    DisplaySize(page, stampText.pageWidth, stampText.pageHeight);
    stampText.x = x;
    stampText.y = y;
    stampText.angle = angle;
    stampText.origin = origin;
    stampText.size = textSize;
    stampText.align = textAlign;
    // The text is passed by pointer and not copied, which is enough because stampText runs within
    // this call.
    stampText.text = &text;
    std::string bytes = PDFHost().stamp().stampText(f.face, stampText);
    // No bytes means nothing to lay over: the page stays as it was and DrawText still returns
    // true.
    if (bytes.empty()) return;

    // The stamp's page becomes a form in our document; its source is kept
    // until the document is written, since streams are copied lazily.
    auto stamp = std::make_shared<TPDFStampSource>();
    // The bytes move to their final place before parsing, because QPDF reads from this buffer
    // without copying it. Buffer and parser therefore have to live equally long.
    stamp->bytes = std::move(bytes);
    stamp->q = std::make_shared<QPDF>();
    stamp->q->setSuppressWarnings(true);
    stamp->q->processMemoryFile("text stamp", stamp->bytes.data(), stamp->bytes.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*stamp->q).getAllPages();
    PDFRequire(pages.size() == 1, "the text could not be drawn");
    // With false, qpdf does not work the stamp page's rotation or user unit into the form's
    // matrix.
    QPDFObjectHandle form = Doc().q->copyForeignObject(pages[0].getFormXObjectForPage(false));
    Doc().stampSources.push_back(stamp);
    const std::string name = AddResource(page, "/XObject", "FsTx", form);
    // The operator carries no position, since x, y and angle already went into the stamp's page,
    // made with the size from DisplaySize.
    AppendDrawing(page, name + " Do");
}

}  // namespace folio::pdf
