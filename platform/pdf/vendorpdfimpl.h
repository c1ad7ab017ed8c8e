// The documents of TVendorPDF on qpdf: the backend the module
// libfoliopdfdoc.so makes (vendorpdfbackend.h), shared by its source files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/pdf/inputchecks/pdfinputchecks.h"
#include "platform/pdf/inputchecks/pdftreechecks.h"
#include "platform/pdf/vendorpdfbackend.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

#define FOLIO_PDF_BACKEND_OVERRIDE(R, Name, Params, Args) R Name Params override;

class TQPDFBackend final : public TPDFBackend {
public:
    explicit TQPDFBackend(std::string& error);
    ~TQPDFBackend() override;
    FOLIO_PDF_BACKEND_CALLS(FOLIO_PDF_BACKEND_OVERRIDE)

    int AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY,
                            TPDFFaxCoding Coding) override;
    int AddRawImage(TPDFRawImage& Image) override;
    int SelectedDocument() const noexcept override;
    int EncryptionAlgorithm() const noexcept override;
    int FileListCount(const std::string& ListName) override;
    bool ClearFileList(const std::string& ListName) override;
    bool AddDocumentToFileList(const std::string& ListName, TPDFBackend& Source) override;
    void SetRenderLimits(std::int64_t Pixels, double Seconds, const std::function<bool()>* Stop) noexcept override;
    void SetWriteProgress(const std::function<bool(std::int64_t, std::int64_t)>* Progress) noexcept override;
    void RenderBands(int PageIndex, int AheadIndex, double DPI, TPDFRowOrder Order, const TPDFBandStart& Begin,
                     const TPDFBandRows& Rows) override;
    std::string PageDamage() const override;
    std::string StreamDamage() const override;
    std::string PageNotes() const override;
    std::vector<std::string> LoadNotes() const override;

    struct TImpl;
    std::unique_ptr<TImpl> fImpl;
};

#undef FOLIO_PDF_BACKEND_OVERRIDE

// The programs' calls, as the first backend was given them.
const TPDFHostCalls& PDFHost();

// Protection applied when a document is written.
struct TPDFProtection {
    std::string owner, user;
    int strength = 0;
    std::int32_t permissions = 0;
};

// A document as the drawing module reads it (rendering, text), with the
// bytes it reads when it was made from memory. Only its worker reads it.
struct TPopplerDoc {
    int pages = 0;
    std::string bytes;
    // The file it was read from (a quick open's is read again with qpdf to
    // check its form fields before its first page is rendered).
    std::string file, password;
    // Tells it apart, for the worker that reads it, from every other.
    std::uint64_t id = 0;
    bool fieldsChecked = false;
    // The document information's text strings by key, as the file stores
    // them, read by the worker as it opened the document; an encrypted
    // one's as qpdf decrypts them.
    std::map<std::string, std::string> information;
    // The process that renders and reads this document's pages.
    TPDFWorkerSlot worker;
    TPopplerDoc();
    ~TPopplerDoc();
    TPDFWorkSource Source() const { return {pages, &file, &password, &bytes, id}; }
    TPopplerDoc(const TPopplerDoc&) = delete;
    TPopplerDoc& operator=(const TPopplerDoc&) = delete;
};

// The bytes and document of a text stamp whose page was copied into a
// document (kept while that document lives).
struct TPDFStampSource {
    std::string bytes;
    std::shared_ptr<QPDF> q;
};

struct TPDFFace;
struct TPDFFaceCache {
    std::map<std::string, std::unique_ptr<TPDFFace>> faces;  // by family and style
    TPDFFaceCache();
    ~TPDFFaceCache();
};

// The work file that image samples past a document's memory wait in.
struct TPDFAsideFile;

// What an opening left out as encrypted under a password not given: each
// part named ("its attachment a.txt", "its XMP packet"), the attachments
// among them counted apart from the other parts; pagesSealed when another
// stream is sealed too, which the pages may draw.
struct TPDFSealedParts {
    std::vector<std::string> names;
    int attachments = 0, other = 0;
    bool pagesSealed = false;
};

// How to open a file qpdf refused for the password: the file key, in hex,
// when the password (or the owner password it is) opens it at a key length
// the file states but qpdf does not read; or, when only its attachments or
// streams that name their own filter are encrypted, a key that opens it
// and decrypts nothing kept (keyless): what qpdf would decrypt with it
// stays sealed. hexKey is empty when the password does not open it.
struct TPDFKeyFound {
    std::string hexKey;
    bool keyless = false;
    TPDFSealedParts sealed;         // by PDFOpenQPDF
    bool rendererMisreads = false;  // PDFRendererMisreads, of a file qpdf opened as it stands
};

struct TPDFDocument {
    std::shared_ptr<QPDF> q;
    // Loaded as far as its first pages only (LoadFirstPages): those pages,
    // in the library's order; the tree past them is unread, and unchecked,
    // until a call that needs the whole document reads it (TImpl::Whole).
    bool partial = false;
    std::vector<QPDFObjectHandle> firstPages;
    std::string sourceFile, sourcePassword;    // what it was loaded from (rendering reads it while unchanged)
    int selectedPage = 0;                      // from 1; 0 when the document has no page
    double lastWidth = 612, lastHeight = 792;  // default box of the last selected page
    std::set<QPDFObjGen> wrappedPages;         // pages whose original content is already inside q ... Q
    std::vector<QPDFObjGen> fieldList;         // what FormFieldCount numbered
    bool hasProtection = false;
    TPDFProtection protection;
    std::uint64_t generation = 1;  // bumped by every change
    // Its XMP packet as GetMetadata last read it, or why it could not, and
    // at which generation.
    std::string metadata, metadataFault;
    std::uint64_t metadataGeneration = 0;
    // What was mended as it was loaded, each "page N: ...".
    std::vector<std::string> loadNotes;
    TPDFSealedParts sealed;         // what PDFOpenQPDF left out
    bool rendererMisreads = false;  // its pages are drawn from qpdf's decryption
    bool textMapsMended = false;    // PDFMendTextMaps, before the first page's text
    std::uint64_t renderedGeneration = 0;
    std::unique_ptr<TPopplerDoc> rendered;
    // What the check of drawn streams has read of it (in the process that
    // draws its pages).
    TPDFDrawnStreamsSlot drawn;
    std::vector<std::shared_ptr<TPDFStampSource>> stampSources;
    std::int64_t imageBytes = 0;    // image data added to it, in memory
    std::int64_t imageMemory = -1;  // what imageBytes may reach; below 0 no limit
    std::string asideName;          // where the images past it go
    std::shared_ptr<TPDFAsideFile> aside;
    // Its form, read once for the pages copied out of it while it does not
    // change (reading it walks every field).
    std::unique_ptr<QPDFAcroFormDocumentHelper> form;
    std::uint64_t formGeneration = 0;
};

// A document of a file list: a file, or a document held in memory with
// what its streams may still read from.
// The part of a call's whole work one write is: it goes from From to From +
// Share of it; Pages is the call's page count (0: the written document's).
// Asked by the code that hands a stream's data to a write in progress on
// this thread, between pieces of it: a stream of one page image may take
// seconds to compress, and the write's progress (and so a stop) would
// otherwise not be heard until it was whole. Fails with "stopped" when the
// caller ended the write; does nothing outside a write.
void PDFWriteGoesOn();

struct TPDFWriteSpan {
    double From = 0, Share = 1;
    std::int64_t Pages = 0;
};

struct TPDFListEntry {
    std::string file;
    std::shared_ptr<QPDF> doc;
    std::vector<std::shared_ptr<TPDFStampSource>> stampSources;
};

struct TPDFCapture {
    int document = 0;
    QPDFObjectHandle form;  // form XObject of the page, in that document
    QPDFObjectHandle page;  // the removed page (its annotations are copied from it)
};

struct TPDFImage {
    int document = 0;
    QPDFObjectHandle xobject;
    int width = 0, height = 0;
};

struct TQPDFBackend::TImpl {
    explicit TImpl(std::string& error) : lastError(error) {}
    std::string& lastError;  // TVendorPDF's LastError
    std::map<int, TPDFDocument> documents;
    int current = 0;
    int nextDocument = 1;
    std::map<int, TPDFCapture> captures;
    int nextCapture = 1;
    std::map<int, TPDFImage> images;
    int selectedImage = 0;
    int nextImage = 1;
    std::map<std::string, std::vector<TPDFListEntry>> fileLists;
    std::map<int, std::unique_ptr<TPopplerDoc>> daHandles;
    int nextHandle = 1;
    int encryptionAlgorithm = 0;
    int origin = 1;
    int transparency = 0;
    // TVendorPDF keeps the limits and hands them on (SetRenderLimits).
    std::int64_t renderPixelLimit = 1'200'000'000;
    double renderSeconds = 60;
    const std::function<bool()>* renderStop = nullptr;
    const std::function<bool(std::int64_t, std::int64_t)>* writeProgress = nullptr;
    // What the renderer said of the last page's damaged streams and
    // pictures; cleared as each page's work begins.
    std::string pageDamage;
    // What the check of the page's drawn streams found damaged.
    std::string streamDamage;
    // The rest of what the renderer said of the last page.
    std::string pageNotes;
    TPDFBudget Budget(const char* what) {
        pageDamage.clear();
        streamDamage.clear();
        pageNotes.clear();
        TPDFBudget b{renderSeconds, renderStop != nullptr && *renderStop ? renderStop : nullptr, what, &pageDamage};
        b.notes = &pageNotes;
        return b;
    }
    // The budget of a page to be written: its drawn streams are checked
    // where it is drawn.
    TPDFBudget PageBudget() {
        TPDFBudget b = Budget("render");
        b.streamDamage = &streamDamage;
        return b;
    }
    std::string tempPath, tempFile;
    // text
    std::map<int, std::string> fonts;  // id -> family
    int nextFont = 1;
    int selectedFont = 0;
    double textSize = 12;
    bool bold = false, italic = false;
    int textAlign = 0;
    TPDFFaceCache faceCache;
    TPDFFace& Face();
    void StampText(double x, double y, double angle, const std::string& text);

    // The current document, read whole: every call but those on the pages
    // a partial load read takes it so.
    TPDFDocument& Doc();
    // The current document as it was loaded, perhaps partial.
    TPDFDocument& AsLoaded();
    // The current document, read whole unless it was read as far as the
    // page at index (from 0).
    TPDFDocument& DocWithPage(int index);
    // Reads the rest of a document loaded partially, with the checks and
    // mending of a whole load; fails (EPDFFailure) as such a load would.
    void Whole(TPDFDocument& d);
    // The document's pages as far as they were read: all of them, or the
    // first ones a partial load read.
    static const std::vector<QPDFObjectHandle>& PagesOf(TPDFDocument& d);
    QPDFPageObjectHelper Page();
    // Loads FileName: whole, or (pages > 0) as far as its first pages.
    int Load(const std::string& fileName, const std::string& password, int pages);
    // first: the pages a partial load read; null for a whole document.
    int AddDocument(std::shared_ptr<QPDF> q, const std::vector<QPDFObjectHandle>* first = nullptr);
    void Touch() { Doc().generation++; }
    void SelectPageOf(TPDFDocument& d, int page);
    // Sets the selected page's displayed size.
    void SetDimensions(double width, double height);

    // ---- drawing on the selected page
    // Maps displayed coordinates (origin bottom-left, y up, points) to the
    // page's own default space (its rotation and box origin undone).
    QPDFMatrix DisplayToPage(QPDFPageObjectHelper page);
    void DisplaySize(QPDFPageObjectHelper page, double& w, double& h);
    // The lower-left corner, in displayed coordinates, of a box given with
    // the current origin.
    void BoxToDisplay(double left, double top, double width, double height, double& x, double& y);
    // Adds a resource of the page under a fresh name beginning with prefix;
    // returns the name (with its slash).
    std::string AddResource(QPDFPageObjectHelper page, const char* kind, const char* prefix, QPDFObjectHandle value);
    // Appends drawing operators to the page, with the current transparency
    // and the display matrix set up.
    void AppendDrawing(QPDFPageObjectHelper page, const std::string& ops);
    void AppendContent(QPDFPageObjectHelper page, const std::string& content);

    // ---- writing
    // Sets up the writer; owner receives the owner password the writer
    // points at, so it must outlive the write.
    void Write(QPDF& q, QPDFWriter& w, const TPDFProtection* protection, std::string& owner);
    void WriteFile(QPDF& q, const std::string& fileName, const TPDFProtection* protection, bool compress,
                   const TPDFWriteSpan& span = {});
    // The same bytes into the open file fd, which stays open: 0, or the
    // errno of the first write the system refused. fileName names the file
    // in failures.
    int WriteTo(QPDF& q, int fd, const std::string& fileName, const TPDFProtection* protection, bool compress,
                const TPDFWriteSpan& span = {});
    // Work before a write's first byte (reading what is merged): the write
    // progress is asked with no page count yet (0 of 0); a stop fails the
    // call with "stopped".
    void StillWriting();
    std::int64_t lastAskedAt = 0;  // steady clock, milliseconds

    // ---- rendering (vendorpdfrender.cpp): the document as the drawing
    // module reads it, in a worker: its file when unchanged since it was
    // loaded, else (or written) the bytes qpdf writes of it.
    TPopplerDoc& Viewed(TPDFDocument& d, bool written);
};

// qpdf's reason in the words of whoever reads the log: its own text names
// the file qpdf read (perhaps a copy in the work folder) and where in it,
// which the log line's file and page say better; a refused password is
// told as the other encrypted documents are.
std::string PDFExcCause(const QPDFExc& e);

// One call's frame, writing to TVendorPDF's LastError.
template <class R, class F>
R PDFCall(TQPDFBackend::TImpl& im, const char* name, R failure, F&& body) noexcept {
    return PDFCall(im.lastError, name, failure, [&]() -> R {
        try {
            return body();
        } catch (const QPDFExc& e) {
            PDFFail(PDFExcCause(e));
        }
    });
}

int PDFPageCountOf(QPDF& q);

// Takes U+0000 out of the entries of several characters in the text maps
// (ToUnicode) of the fonts the pages draw, which would end a page's text
// where the renderer reads it; true when a map changed
// (vendorpdftounicode.cpp).
bool PDFMendTextMaps(QPDF& q);

// A matrix as content streams write it (PDFNum).
std::string PDFMatrixText(const QPDFMatrix& m);

// The pages a range list names, in order, for a document of pageCount pages;
// pages outside 1..pageCount are left out.
std::vector<int> PDFParsePageRanges(const std::string& ranges, int pageCount);
// Width and height in points of a paper name; false when unknown.
bool PDFPaperSize(const std::string& name, double& width, double& height);

// 0 not encrypted, 1 RC4 40-bit, 2 RC4 128-bit, 3 AES 128-bit, 4 AES 256-bit.
int PDFEncryptionLevel(QPDF& q);
// The text entries of from's document information, copied into to's (made
// when it has none), and from's XMP stream: what a document made of from's
// pages says of itself.
void PDFCopyInformationTexts(QPDF& from, QPDF& to);

// whole: the file is read in blocks, the recent ones kept (TPDFFileSource:
// few system calls, and a load reads only the parts it uses); otherwise by
// qpdf's own reader, so that many open files hold little memory together.
// qpdf decrypts every string and stream, attached files by the file's own
// filter for them (PDFGiveAttachmentsTheirFilter). A file qpdf refuses for
// its password is opened as the renderer opens it where the password, or
// none, opens it there (PDFKeyQPDFRefused); what stays sealed then is left
// out. key, when given, tells how it was opened (its hexKey empty when the
// password opened it) and what was left out. toRead opens it for its
// strings and its pages' streams only, as a look or a check reads it:
// nothing of the whole document is walked (long documents open fast), so
// its attached files and sealed streams are not found. Never write one
// opened so, nor read its attachments.
std::shared_ptr<QPDF> PDFOpenQPDF(const std::string& fileName, const std::string& password, bool whole = true,
                                  TPDFKeyFound* key = nullptr, bool toRead = false);
// An encrypted file whose strings and streams are plain unless they say
// so, which the renderer reads as plain, where a stream the pages may use
// names a filter of its own that qpdf decrypts by: the renderer must read
// the document as qpdf writes it.
bool PDFRendererMisreads(QPDF& q, const std::string& fileName, bool whole);
// A loaded document's source read anew for its pages' streams, as
// PDFOpenQPDF opens it toRead.
std::shared_ptr<QPDF> PDFOpenSource(const TPDFDocument& d);

// vendorpdfkeys.cpp

TPDFKeyFound PDFKeyQPDFRefused(QPDF& refused, const std::string& password);
// Names the file's filter for attached files (/EFF) as each attached
// file's own, where it differs from the one for streams.
void PDFGiveAttachmentsTheirFilter(QPDF& q);
// The streams that q's file specifications embed, wherever they are.
std::set<QPDFObjGen> PDFEmbeddedStreams(QPDF& q);
// The streams of q that name a crypt filter of their own.
std::vector<QPDFObjectHandle> PDFStreamsNamingCryptFilters(QPDF& q);
// Takes the sealed streams out of q: an attached file with its entry, the
// document's XMP packet; what was taken, and whether other streams stay
// sealed.
TPDFSealedParts PDFLeaveOutSealed(QPDF& q, const std::set<QPDFObjGen>& sealed);
// The one line that names what was left out: "its attachment a.txt is
// encrypted and no password given opens it: left out".
std::string PDFSealedNote(const std::vector<std::string>& names);

}  // namespace folio::pdf
