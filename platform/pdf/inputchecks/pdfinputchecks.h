// The checks a PDF's hostile input meets before a page of it is written:
// every stream the page draws decoded whole (pdfdrawnstreams.cpp, through
// the filters of pdfstreamfilters.cpp). A new check of what a PDF holds
// goes in this folder, its bounds named beside it.
//
// The bounds, each on what one check may spend:
//   - a content stream (page, form, pattern, appearance) is decoded to at
//     most kPDFMostContentBytes; the rest is not read, as no page draws it
//     in the time a page has;
//   - a picture is decoded no further than its samples (width x height x
//     components x bits) and a little past, to reach the data's end and
//     their check value; a stage of a chain before its last (Flate before
//     DCT) to twice the samples and a megabyte, kPDFMostStageBytes at
//     most; data past a bound are not judged;
//   - each stream is checked once per document, and each form's drawing
//     walked once per resource dictionary it draws from, so the cost of a
//     document grows with its pages plus its streams;
//   - the check runs where the page is drawn: in the worker, under the
//     page's time limit, ended by Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

namespace folio::pdf {

struct TPDFDocument;

inline constexpr std::uint64_t kPDFMostContentBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kPDFMostStageBytes = std::uint64_t{256} << 20;

// One stream's data through its filter chain, as far as its use needs.
struct TPDFStreamUse {
    // A picture's samples (the bytes its size needs), or 0 when the data are
    // not counted (a content stream, a shading) or the count is unknown.
    std::uint64_t need = 0;
    // Keep the decoded data (a content stream, to be read for what it draws).
    bool keep = false;
    // Rows and width a fax-coded picture has when its parameters omit them.
    std::int64_t height = 0, width = 0;
};

struct TPDFDecoded {
    std::string data;        // when kept
    std::uint64_t size = 0;  // bytes the last filter gave
    bool cut = false;        // stopped at a bound: the size is no count
    bool sized = true;       // the last filter's output is samples to count (no DCT, JPX, CCITT, JBIG2)
    std::string damage;      // why the data cannot be decoded whole; empty when they can
};

// filters, parms: the stream's /Filter and /DecodeParms (a name or array,
// abbreviations of inline pictures included).
TPDFDecoded PDFDecodeStream(const std::string& raw, QPDFObjectHandle filters, QPDFObjectHandle parms,
                            const TPDFStreamUse& use);

// What of the page pageIndex (from 0) of the document its drawing finds
// damaged, as the page's warning tells it ("the picture /Im0 (5 0 R) is
// damaged: ..."; "; " between them); empty when every stream it draws
// decodes whole. Reads the document's file (or the bytes it is rendered
// from) with a QPDF of its own, so that a worker process never moves the
// file position of the caller's; remembered per document and generation.
std::string PDFPageStreamDamage(void* document, int pageIndex);

// " (4 0 R)": the object o is, as a page's warnings write it after the name
// the page's resources give it ("the font /F1 (4 0 R)"); empty when o is
// no object of its own.
std::string PDFObjectRef(QPDFObjectHandle o);

// How the page's resources name the font the renderer calls name (its
// BaseFont, or "(unnamed)" for one without): "/F1 (4 0 R)", each font of
// the name when several bear it ("/F1 (4 0 R) or /F2 (9 0 R)"); empty when
// none does. Looked for in what the page's content may draw with: its
// resources and those of its forms, patterns, soft masks and Type 3 fonts,
// and its annotations' appearances (pdffontresources.cpp).
std::string PDFFontResourcesNamed(QPDFObjectHandle page, std::string_view name);

// PDFFontResourcesNamed of the page pageIndex (from 0) of the document the
// check reads (as PDFPageStreamDamage); empty when it cannot be read.
std::string PDFPageFontNamed(void* document, int pageIndex, const std::string& name);

// The one picture the page pageIndex draws, as the resources it is drawn
// with name it ("/Im3 (7 0 R)"), when PDFPageStreamDamage has just read
// that page whole and found it draws exactly one, inline pictures
// counted; empty otherwise.
std::string PDFPagePictureNamed(void* document, int pageIndex);

// pdffontprograms.cpp

// What PDFTrueTypeDamage (pdffontprograms.h) says of a font's embedded
// program (a /FontFile2, or a /FontFile3 of OpenType when trueType is
// false), decoded through its filters; empty when its filters fail (the
// stream's check tells that).
std::string PDFFontProgramDamage(QPDFObjectHandle program, bool trueType);

// What the check keeps of a document: its own reading and the streams met.
struct TPDFDrawnStreams;
struct TPDFDrawnStreamsEnd {
    void operator()(TPDFDrawnStreams* s) const noexcept;
};
using TPDFDrawnStreamsSlot = std::unique_ptr<TPDFDrawnStreams, TPDFDrawnStreamsEnd>;

}  // namespace folio::pdf

namespace folio::pdf {

// pdfrestores.cpp

// Whether the page's content or a form it draws draws after a Q with
// nothing to restore, which ends the renderer's reading of that stream.
// Throws what qpdf throws of content it cannot read.
bool PDFPageDrawsPastFreeRestore(QPDFObjectHandle page);

}  // namespace folio::pdf
