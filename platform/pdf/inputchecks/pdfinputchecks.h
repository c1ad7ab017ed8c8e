// The checks a PDF's hostile input meets before a page of it is written:
// every stream the renderer read since the last check decoded whole
// (pdfdrawnstreams.cpp, through the filters of pdfstreamfilters.cpp). A
// new check of what a PDF holds goes in this folder, its bounds named
// beside it.
//
// The bounds, each on what one check may spend:
//   - a picture is decoded no further than its samples (width x height x
//     components x bits) and a little past, to reach the data's end and
//     their check value, as the renderer reads no further; a stage of a
//     chain before its last (Flate before DCT) to twice the samples and a
//     megabyte, kPDFMostStageBytes at most; data past a bound are not
//     judged;
//   - any other stream is decoded to its end, whatever its size;
//   - each stream is checked once per document, so the cost of a document
//     grows with its pages plus its streams;
//   - the check runs where the page is drawn, right after it: in the
//     worker, with the page's time limit and memory budget again, its own,
//     ended by Stop. A page whose check cannot finish fails, told so ("too
//     large to check" for the budget); a refused allocation is never told
//     as damage of the data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf {

struct TPDFDocument;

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
    // The renderer's own decoder delivered every row of the picture: data
    // whose coding has no check value of its own (JPEG 2000) are judged by
    // that alone, as the renderer's decoder decides what is drawn.
    bool drawnWhole = false;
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

// What of the page pageIndex (from 0) of the document is damaged, as the
// page's warning tells it ("the picture /Im0 (5 0 R) is damaged: ..."; "; "
// between them): of reads, the streams the renderer read since the last
// check, each that does not decode whole, and each picture its decoder
// delivered short; empty when none. Reads the
// document's file (or the bytes it is rendered from) with a QPDF of its
// own, so that a worker process never moves the file position of the
// caller's; remembered per document and generation.
std::string PDFPageStreamDamage(void* document, int pageIndex, const std::vector<TPDFObjectId>& reads);

// " (4 0 R)": the object o is, as a page's warnings write it after the name
// the page's resources give it ("the font /F1 (4 0 R)"); empty when o is
// no object of its own.
std::string PDFObjectRef(QPDFObjectHandle o);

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
