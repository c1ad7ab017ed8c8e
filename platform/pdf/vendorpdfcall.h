// The frame of every TVendorPDF call, and what the programs' side of the PDF
// toolkit (the image engine's readers, the worker processes) and the
// document module share. No qpdf header comes in here: the qpdf headers
// build only as C++17 under clang, the engine's only as C++20.
#pragma once

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "image/formats/tiff/codec/iedeflate.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::pdf {

// Raised inside a call to end it with a reason; the call's frame turns it
// into LastError().
struct EPDFFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void PDFFail(const std::string& reason) { throw EPDFFailure(reason); }
inline void PDFRequire(bool condition, const char* reason) {
    if (!condition) PDFFail(reason);
}

// A number as page boxes and content streams write it: fixed, no locale,
// trailing zeros dropped.
inline std::string PDFNum(double v, int decimals = 4) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// Runs one call: clears the last error, and turns any exception into a
// recorded reason and the call's failure value.
template <class R, class F>
R PDFCall(std::string& error, const char* name, R failure, F&& body) noexcept {
    error.clear();
    try {
        return body();
    } catch (const std::exception& e) {
        error = std::string(name) + ": " + e.what();
    } catch (...) {
        error = std::string(name) + ": unexpected failure";
    }
    if (error.empty()) error = std::string(name) + ": failed";
    return failure;
}

// A stream's bytes: text, or the block from malloc they were made in
// (a page image coded where it lies), which is handed on as it is, never
// copied into text.
class TPDFBytes {
public:
    TPDFBytes() = default;
    TPDFBytes(std::string text) : fText(std::move(text)) {}
    // The block, which is the holder's from here on.
    static TPDFBytes Adopt(ie::TIEMallocBytes block) noexcept {
        TPDFBytes b;
        b.fBlock = std::move(block);
        return b;
    }
    const char* data() const { return fBlock.Bytes ? reinterpret_cast<const char*>(fBlock.Bytes.get()) : fText.data(); }
    std::size_t size() const { return fBlock.Bytes ? fBlock.Size : fText.size(); }
    bool empty() const { return size() == 0; }
    std::string_view View() const { return {data(), size()}; }
    // Drops the bytes and their memory.
    void clear() noexcept {
        fText = std::string();
        fBlock = {};
    }

private:
    std::string fText;
    ie::TIEMallocBytes fBlock;
};

// An image file made ready for the page: samples and how they are coded.
struct TPDFRawImage {
    // Raw: samples, coded with Flate when written; Flate: samples coded
    // already (a zlib stream), written as they stand.
    enum TFilter { Raw, CCITTG4, DCT, Flate };
    int width = 0, height = 0;
    const char* colorSpace = "/DeviceRGB";
    int bits = 8;
    TFilter filter = Raw;
    bool invert = false;     // Decode [1 0 ...]
    int faxK = -1;           // CCITT: -1 T.6, 0 T.4 one-dimensional, above 0 T.4 two-dimensional
    TPDFBytes data;          // coded as filter says
    TPDFBytes softMask;      // 8-bit gray alpha samples, empty when none
    bool maskFlate = false;  // softMask is coded already (a zlib stream)
    // An indexed image: the colours of its indexes, three bytes each in
    // colorSpace, at most 256; empty when the samples are colours.
    std::string palette;
    // An ICC profile of colorSpace's components describing the samples
    // (colorSpace stands in for it where the profile is not read); empty
    // when none.
    std::string profile;
};

// Components of a pixel in a device colour space ("/DeviceGray" 1,
// "/DeviceRGB" 3, "/DeviceCMYK" 4).
inline int PDFComponents(std::string_view colorSpace) {
    return colorSpace == "/DeviceCMYK" ? 4 : colorSpace == "/DeviceRGB" ? 3 : 1;
}

// Reads an image file: JPEG passed through, a fax-coded bilevel TIFF page
// in its own coding, anything else decoded by the engine (bilevel pages
// coded as G4).
TPDFRawImage PDFReadImageFile(const std::string& fileName, bool keepAlpha);
// The fax-coded bilevel page pageIndex (from 0) of a TIFF file, its coded
// data as it stands where its coding is the one asked (several T.6 strips
// coded again as one), else coded anew; throws when the page is anything
// else. dpiX and dpiY: its resolution as the page reader takes it.
TPDFRawImage PDFReadTIFFFaxPage(const std::string& fileName, int pageIndex, double& dpiX, double& dpiY,
                                TPDFFaxCoding coding = TPDFFaxCoding::fcAsStored);
// A TIFF file whose fax pages are taken one after another, as a row of a
// batch takes them: the file is read once (through a buffer when large)
// and its directory chain followed once, however many pages are taken.
// Pages as PDFReadTIFFFaxPage gives them, with the same checks.
class TPDFTIFFFaxFile {
public:
    // Throws EPDFFailure when the file cannot be read as TIFF.
    explicit TPDFTIFFFaxFile(const std::string& fileName);
    ~TPDFTIFFFaxFile();
    TPDFTIFFFaxFile(const TPDFTIFFFaxFile&) = delete;
    TPDFTIFFFaxFile& operator=(const TPDFTIFFFaxFile&) = delete;
    const std::string& FileName() const noexcept;
    TPDFRawImage Page(int pageIndex, double& dpiX, double& dpiY, TPDFFaxCoding coding = TPDFFaxCoding::fcAsStored);

private:
    struct TState;
    std::unique_ptr<TState> f;
};
// The same from an image file's bytes in memory.
TPDFRawImage PDFReadImageData(const std::uint8_t* data, std::size_t size, bool keepAlpha);
// Whether the page's lossless page image is coded here, once, instead of
// written to a file and read back: an 8-bit RGB, 8-bit gray or palette
// page, with or without an alpha channel.
bool PDFFlateTakes(const ie::TIEBitmap& bitmap);
// The colour profiles such a page image may carry, raw, given the page's:
// by the colour space its samples are stored in, the page's own when it
// describes them, sRGB for RGB samples of another profiled space, else
// none (empty).
struct TPDFPageProfiles {
    std::string Gray, RGB;
};
TPDFPageProfiles PDFFlateProfiles(const ie::TIEICC& pageProfile);
// The page's samples as one zlib stream (libdeflate, at a level that codes
// pages as small as zlib's default level does), as the kind its pixels
// are: gray when every pixel is gray (and no RGB profile describes them),
// else an indexed image of its colours when it has at most 256, else RGB;
// a gray or palette bitmap stays so. An alpha channel with a pixel less
// than opaque becomes a gray soft mask coded alike; the profile of the
// space stored goes with the samples. The samples are copied once from
// the rows, or, with spend, put in PDF order where they lie when the page
// is one block in memory (the bitmap is then left with them). Throws
// EPDFFailure for a page PDFFlateTakes refuses.
TPDFRawImage PDFFlatePageImage(ie::TIEBitmap& bitmap, const TPDFPageProfiles& profiles, bool spend);
// The profile PDFFlatePageImage gives the page's samples (empty: none).
const std::string& PDFFlateProfileOf(ie::TIEBitmap& bitmap, const TPDFPageProfiles& profiles);

// The byte order of the rendered pixels, three bytes each.
enum class TPDFRowOrder { BGR, RGB };

// A page rendered band by band: begin(width, height) once, then rows(y0,
// count, pixels, stride) per band, three bytes a pixel in the order asked.
using TPDFBandStart = std::function<void(int, int)>;
using TPDFBandRows = std::function<void(int, int, const std::uint8_t*, int)>;

// How long one page's work may take, and what stops it sooner.
struct TPDFBudget {
    double seconds = 0;                           // 0: no time limit
    const std::function<bool()>* stop = nullptr;  // asked every 100 ms; true ends the work
    const char* what = "render";                  // "took longer than N s to <what>"
    // Given: receives what the library said, while the page was drawn or its
    // text read, of streams and pictures it could not decode (cleared first).
    std::string* damage = nullptr;
    // Given: the worker that draws the page first checks, under the same
    // limit, what of the streams the page draws is damaged
    // (PDFPageStreamDamage); its words go here.
    std::string* streamDamage = nullptr;
    // Given: receives the rest of what the library said of the page then,
    // which changes nothing of what the page is worth (cleared first).
    std::string* notes = nullptr;
};

// What the drawing module makes of a document as it opens it: a locked one
// (the password does not open it) counts no pages.
struct TPDFOpened {
    std::int32_t pages = 0;
    bool locked = false, encrypted = false;
};

// A document as a worker reads it: its file (and password), or the bytes it
// is rendered from when it was changed in memory; its page count; id tells
// one document apart from every other this process has made, so that a
// worker opens each once.
struct TPDFWorkSource {
    int pages = 0;
    const std::string* file = nullptr;
    const std::string* password = nullptr;
    const std::string* bytes = nullptr;  // null or empty: the file
    std::uint64_t id = 0;
};

// A worker process that renders and reads pages (channel/):
// started from the program foliopdfworker beside the modules and kept for
// the process, one document at a time. The slot holds the one lent to a
// document; ending the slot gives a sound worker back for the next
// document and kills one that is not. The slot carries its ending with
// it, so the document module, which holds slots, needs none of the
// programs' symbols.
struct TPDFWorker;
struct TPDFWorkerEnd {
    void (*end)(TPDFWorker*) noexcept = nullptr;
    void operator()(TPDFWorker* w) const noexcept {
        if (end != nullptr) end(w);
    }
};
using TPDFWorkerSlot = std::unique_ptr<TPDFWorker, TPDFWorkerEnd>;

// The drawing module's work on a page (from 0) of a document in the worker
// kept in the slot (lent on first use, and again after a page that ended
// it). They raise EPDFFailure with the library's own failure, with "took
// longer than N s to render" at the limit, with "stopped" when stop
// answers true, with "too large to render" when the worker outgrows the
// memory budget, and when the worker dies or cannot be started: nothing a
// document holds is read in this process.
// aheadIndex (or -1): the page the caller asks for next at the same
// resolution, which the worker renders while the caller works on this one.
void PDFRenderBandsBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                           int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order, int aheadIndex,
                           const TPDFBandStart& begin, const TPDFBandRows& rows);
// A PNG file; one left unfinished by a failure is removed.
void PDFRenderPNGBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, int pageIndex,
                         double dpi, std::int64_t pixelLimit, const std::string& fileName);
std::string PDFPageTextBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                               int pageIndex, int aheadIndex = -1);
// The document as the drawing module opens it, in the worker, which keeps it
// open for the pages that follow ("damaged: ..." when it cannot be read),
// and its information's text strings by key, as the file stores them.
TPDFOpened PDFOpenBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                          std::map<std::string, std::string>& information);
// What the worker program (pdfworkermain.cpp) notes of the allocations it
// was refused, on every path that allocates, cleared here as each request
// begins: whether one was refused in the request under way, and the size of
// the last block refused.
struct TPDFRefusals {
    volatile std::sig_atomic_t refused = 0;
    volatile std::size_t bytes = 0;
};
// The worker program's whole work: serves the requests of the process that
// started it until that process goes. A fatal signal that a refusal under
// the request's budget brings (an abort, or a fault inside the block refused)
// is told as "too large to render"; any other end as it was.
int PDFWorkerMain(int argc, char** argv, TPDFRefusals* refusals);
// Tells the process that started the worker that the request under way is
// too large to render, once, when that request has a budget: for a worker
// whose end a sanitizer's allocator brings. Safe in a signal handler.
void PDFWorkerTellTooLarge() noexcept;
// Whether the worker's data is within a mapping's reach of the limit the
// request's budget set: an allocator that ran out there may have died
// before it could say so. Safe in a signal handler.
bool PDFWorkerAtDataLimit() noexcept;
// A number of seconds as the messages write it ("60", "0.5").
std::string PDFSecondsText(double seconds);

}  // namespace folio::pdf
