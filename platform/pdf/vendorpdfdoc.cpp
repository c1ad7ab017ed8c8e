// Documents, pages and drawing frames of the qpdf backend.
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "image/buffer/iepartfile.h"
#include "platform/pdf/pdffilesource.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The largest page side we create or accept from a caller, in points (the
// format's own limit on page boxes is far below this).
constexpr double kMaxPageSide = 14400.0 * 100;

QPDFObjectHandle RectArray(double x0, double y0, double x1, double y1) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(x0, y0, x1, y1));
}

int PageRotation(QPDFPageObjectHelper page) {
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    int angle = r.isInteger() ? static_cast<int>(r.getIntValue() % 360) : 0;
    if (angle < 0) angle += 360;
    return angle - angle % 90;
}

QPDFObjectHandle::Rectangle ShownBox(QPDFPageObjectHelper page) {
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle()) box = page.getMediaBox(false);
    PDFRequire(box.isRectangle(), "the page has no valid media box");
    return box.getArrayAsRectangle();
}

// Pages whose CropBox has no area within their MediaBox show their whole
// MediaBox, as readers show them: cut to nothing, they would fail as empty.
// Their other boxes default to the CropBox and go too. Each page mended is
// told. The pages (pages[0] is page 1) must hold their inherited boxes.
std::vector<std::string> ShowEmptyCropsWhole(const std::vector<QPDFObjectHandle>& pages) {
    std::vector<std::string> notes;
    int number = 0;
    for (QPDFObjectHandle page : pages) {
        ++number;
        QPDFObjectHandle crop = page.getKey("/CropBox"), media = page.getKey("/MediaBox");
        if (!crop.isRectangle() || !media.isRectangle()) continue;
        const auto c = crop.getArrayAsRectangle(), m = media.getArrayAsRectangle();
        const double w = std::min(std::max(c.llx, c.urx), std::max(m.llx, m.urx)) -
                         std::max(std::min(c.llx, c.urx), std::min(m.llx, m.urx));
        const double h = std::min(std::max(c.lly, c.ury), std::max(m.lly, m.ury)) -
                         std::max(std::min(c.lly, c.ury), std::min(m.lly, m.ury));
        if (w > 0 && h > 0) continue;
        for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) page.removeKey(key);
        notes.push_back("page " + std::to_string(number) +
                        ": its CropBox has no area within its MediaBox: the whole MediaBox is shown");
    }
    return notes;
}

QPDFObjectHandle NewBlankPage(QPDF& q, double width, double height) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", RectArray(0, 0, width, height));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", q.makeIndirectObject(QPDFObjectHandle::newStream(&q, "")));
    return q.makeIndirectObject(page);
}

}  // namespace

std::string PDFMatrixText(const QPDFMatrix& m) {
    return PDFNum(m.a) + " " + PDFNum(m.b) + " " + PDFNum(m.c) + " " + PDFNum(m.d) + " " + PDFNum(m.e) + " " +
           PDFNum(m.f);
}

namespace {

void ProcessQPDF(QPDF& q, const std::string& fileName, const char* password, bool whole) {
    // A file that cannot be opened here is opened as usual, for qpdf's
    // reason. Those not read whole hold as little memory as qpdf's own
    // reader: many sources of a merge are open at once.
    if (std::shared_ptr<TPDFFileSource> source = whole ? TPDFFileSource::Open(fileName) : nullptr) {
        q.processInputSource(source, password);
    } else {
        q.processFile(fileName.c_str(), password);
    }
}

}  // namespace

namespace {

// The data of a stream as qpdf decrypts it, without its other filters; a
// digest, so that a large attached file is not held. Empty when qpdf cannot
// read it.
std::string DecryptedDigest(QPDFObjectHandle stream) {
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->SHA2_init(256);
    Pl_Function digest("digest", nullptr,
                       [&crypto](unsigned char const* data, size_t len) { crypto->SHA2_update(data, len); });
    try {
        if (!stream.pipeStreamData(&digest, 0, qpdf_dl_none, true, false)) return {};
    } catch (const std::exception&) {
        return {};
    }
    crypto->SHA2_finalize();
    return crypto->SHA2_digest();
}

// The streams of opened that name a filter of their own which qpdf
// decrypts by: those whose data qpdf gives otherwise when the file is
// opened with otherKey (hex) instead. What a filter name means is qpdf's
// to say.
std::set<QPDFObjGen> DecryptedByOwnFilter(QPDF& opened, const std::string& fileName, const std::string& otherKey,
                                          bool whole) {
    std::set<QPDFObjGen> decrypted;
    const std::vector<QPDFObjectHandle> named = PDFStreamsNamingCryptFilters(opened);
    if (named.empty()) return decrypted;
    QPDF other;
    other.setSuppressWarnings(true);
    other.setPasswordIsHexKey(true);
    ProcessQPDF(other, fileName, otherKey.c_str(), whole);
    PDFGiveAttachmentsTheirFilter(other);
    for (QPDFObjectHandle stream : named) {
        const std::string mine = DecryptedDigest(stream);
        if (mine.empty() || mine != DecryptedDigest(other.getObject(stream.getObjGen())))
            decrypted.insert(stream.getObjGen());
    }
    return decrypted;
}

}  // namespace

bool PDFRendererMisreads(QPDF& q, const std::string& fileName, bool whole) {
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
    if (!q.isEncrypted(R, P, V, streams, strings, files) || streams != QPDF::e_none || strings != QPDF::e_none)
        return false;
    // The renderer reads such a file as plain, and a stream that names a
    // filter of its own as it is stored. Attached files are not drawn.
    const std::string zeros(q.getEncryptionKey().size() * 2, '0');
    const std::set<QPDFObjGen> decrypted = DecryptedByOwnFilter(q, fileName, zeros, whole);
    if (decrypted.empty()) return false;
    const std::set<QPDFObjGen> attached = PDFEmbeddedStreams(q);
    return std::any_of(decrypted.begin(), decrypted.end(),
                       [&](const QPDFObjGen& og) { return attached.count(og) == 0; });
}

std::shared_ptr<QPDF> PDFOpenQPDF(const std::string& fileName, const std::string& password, bool whole,
                                  TPDFKeyFound* how, bool toRead) {
    auto q = std::make_shared<QPDF>();
    q->setSuppressWarnings(true);
    TPDFKeyFound key;
    try {
        ProcessQPDF(*q, fileName, password.empty() ? nullptr : password.c_str(), whole);
        if (toRead) return q;
        PDFGiveAttachmentsTheirFilter(*q);
        if (how != nullptr) {
            key.rendererMisreads = PDFRendererMisreads(*q, fileName, whole);
            *how = key;
        }
        return q;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) throw;
        key = PDFKeyQPDFRefused(*q, password);
        if (key.hexKey.empty()) throw;
    }
    auto opened = std::make_shared<QPDF>();
    opened->setSuppressWarnings(true);
    opened->setPasswordIsHexKey(true);
    ProcessQPDF(*opened, fileName, key.hexKey.c_str(), whole);
    if (toRead) return opened;
    PDFGiveAttachmentsTheirFilter(*opened);
    if (key.keyless) {
        // Read under a second key that decrypts nothing kept, a stream
        // qpdf decrypts all the same differs.
        const std::string other(key.hexKey.size(), 'f');
        key.sealed = PDFLeaveOutSealed(*opened, DecryptedByOwnFilter(*opened, fileName, other, whole));
        // Refused for the password, as qpdf refused it: what the pages
        // draw is not left out.
        if (key.sealed.pagesSealed)
            throw QPDFExc(qpdf_e_password, fileName, "", 0, "a stream its pages may use is encrypted");
    }
    if (how != nullptr) *how = key;
    return opened;
}

std::shared_ptr<QPDF> PDFOpenSource(const TPDFDocument& d) {
    // Read whole: the checks of a page read objects all over the file.
    return PDFOpenQPDF(d.sourceFile, d.sourcePassword, true, nullptr, true);
}

std::string PDFExcCause(const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return "encrypted: the password does not open the document";
    const std::string& detail = e.getMessageDetail();
    return detail.empty() ? std::string("the file is not a readable PDF document") : detail;
}

// ---------------------------------------------------------------- TImpl

TPDFDocument& TQPDFBackend::TImpl::AsLoaded() {
    auto it = documents.find(current);
    PDFRequire(it != documents.end(), "no document is open");
    return it->second;
}

TPDFDocument& TQPDFBackend::TImpl::DocWithPage(int index) {
    TPDFDocument& d = AsLoaded();
    if (index < 0 || index >= static_cast<int>(PagesOf(d).size())) Whole(d);
    return d;
}

TPDFDocument& TQPDFBackend::TImpl::Doc() {
    TPDFDocument& d = AsLoaded();
    Whole(d);
    return d;
}

void TQPDFBackend::TImpl::Whole(TPDFDocument& d) {
    if (!d.partial) return;
    // As a whole load checks and mends it. The pages read already hold
    // what they inherit and are mended: their notes are not told twice.
    PDFRefuseRepeatedPages(*d.q);
    PDFRefuseDeepObjects(*d.q);
    QPDFPageDocumentHelper(*d.q).pushInheritedAttributesToPage();
    std::vector<std::string> notes = ShowEmptyCropsWhole(d.q->getAllPages());
    if (!notes.empty()) d.generation++;
    d.loadNotes.insert(d.loadNotes.end(), notes.begin(), notes.end());
    d.partial = false;
    d.firstPages.clear();
}

const std::vector<QPDFObjectHandle>& TQPDFBackend::TImpl::PagesOf(TPDFDocument& d) {
    return d.partial ? d.firstPages : d.q->getAllPages();
}

QPDFPageObjectHelper TQPDFBackend::TImpl::Page() {
    TPDFDocument& d = Doc();
    // The document's own page list, not a helper for every page: a page
    // call would otherwise cost as much as the document has pages.
    const std::vector<QPDFObjectHandle>& pages = d.q->getAllPages();
    PDFRequire(d.selectedPage >= 1 && d.selectedPage <= static_cast<int>(pages.size()), "no page is selected");
    return QPDFPageObjectHelper(pages[static_cast<std::size_t>(d.selectedPage - 1)]);
}

int TQPDFBackend::TImpl::AddDocument(std::shared_ptr<QPDF> q, const std::vector<QPDFObjectHandle>* first) {
    // Inherited page attributes are copied into each page, so that every
    // change below touches one page only (the pages a partial load read
    // took theirs as it read them).
    if (first == nullptr) QPDFPageDocumentHelper(*q).pushInheritedAttributesToPage();
    const int id = nextDocument++;
    TPDFDocument& d = documents[id];
    d.q = std::move(q);
    if (first != nullptr) {
        d.partial = true;
        d.firstPages = *first;
    }
    current = id;
    if (!PagesOf(d).empty()) SelectPageOf(d, 1);
    return id;
}

int PDFPageCountOf(QPDF& q) { return static_cast<int>(q.getAllPages().size()); }

void TQPDFBackend::TImpl::SelectPageOf(TPDFDocument& d, int page) {
    const std::vector<QPDFObjectHandle>& pages = PagesOf(d);
    PDFRequire(page >= 1 && page <= static_cast<int>(pages.size()), "page out of range");
    d.selectedPage = page;
    QPDFPageObjectHelper p(pages[static_cast<std::size_t>(page - 1)]);
    QPDFObjectHandle box = p.getMediaBox(false);
    if (box.isRectangle()) {
        auto r = box.getArrayAsRectangle();
        d.lastWidth = std::fabs(r.urx - r.llx);
        d.lastHeight = std::fabs(r.ury - r.lly);
    }
}

void TQPDFBackend::TImpl::DisplaySize(QPDFPageObjectHelper page, double& w, double& h) {
    auto r = ShownBox(page);
    w = std::fabs(r.urx - r.llx);
    h = std::fabs(r.ury - r.lly);
    const int rot = PageRotation(page);
    if (rot == 90 || rot == 270) std::swap(w, h);
}

QPDFMatrix TQPDFBackend::TImpl::DisplayToPage(QPDFPageObjectHelper page) {
    auto r = ShownBox(page);
    const double x0 = std::min(r.llx, r.urx), y0 = std::min(r.lly, r.ury);
    const double w = std::fabs(r.urx - r.llx), h = std::fabs(r.ury - r.lly);
    // A page turned clockwise by its /Rotate shows its default space turned;
    // the matrix takes a displayed point back into that space.
    switch (PageRotation(page)) {
        case 90: return QPDFMatrix(0, 1, -1, 0, x0 + w, y0);
        case 180: return QPDFMatrix(-1, 0, 0, -1, x0 + w, y0 + h);
        case 270: return QPDFMatrix(0, -1, 1, 0, x0, y0 + h);
        default: return QPDFMatrix(1, 0, 0, 1, x0, y0);
    }
}

void TQPDFBackend::TImpl::BoxToDisplay(double left, double top, double, double height, double& x, double& y) {
    x = left;
    if (origin == 1) {
        double pw, ph;
        DisplaySize(Page(), pw, ph);
        y = ph - top - height;
    } else {
        y = top;
    }
}

std::string TQPDFBackend::TImpl::AddResource(QPDFPageObjectHelper page, const char* kind, const char* prefix,
                                             QPDFObjectHandle value) {
    QPDFObjectHandle page_oh = page.getObjectHandle();
    QPDFObjectHandle resources = page_oh.getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page_oh.replaceKey("/Resources", resources);
    } else {
        // Resource dictionaries may be shared with other pages (copies of a
        // page share them): the page gets its own before it changes.
        resources = resources.shallowCopy();
        page_oh.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle group = resources.getKey(kind);
    if (!group.isDictionary()) {
        group = QPDFObjectHandle::newDictionary();
    } else {
        group = group.shallowCopy();
    }
    resources.replaceKey(kind, group);
    int suffix = 1;
    std::string name;
    do {
        name = std::string("/") + prefix + std::to_string(suffix++);
    } while (group.hasKey(name));
    group.replaceKey(name, value);
    return name;
}

void TQPDFBackend::TImpl::AppendContent(QPDFPageObjectHelper page, const std::string& content) {
    TPDFDocument& d = Doc();
    QPDF& q = *d.q;
    const QPDFObjGen og = page.getObjectHandle().getObjGen();
    // The page's own content is closed in q ... Q once, so a state it leaves
    // behind (a transformation, a clip) never reaches what is added.
    if (d.wrappedPages.insert(og).second) {
        page.addPageContents(QPDFObjectHandle::newStream(&q, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&q, "\nQ\n"), false);
    }
    page.addPageContents(QPDFObjectHandle::newStream(&q, content), false);
    d.generation++;
}

void TQPDFBackend::TImpl::AppendDrawing(QPDFPageObjectHelper page, const std::string& ops) {
    std::string content = "q\n" + PDFMatrixText(DisplayToPage(page)) + " cm\n";
    if (transparency > 0) {
        QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
        const double alpha = (100 - transparency) / 100.0;
        gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        gs.replaceKey("/ca", QPDFObjectHandle::newReal(alpha, 3));
        gs.replaceKey("/CA", QPDFObjectHandle::newReal(alpha, 3));
        content += AddResource(page, "/ExtGState", "FsGs", gs) + " gs\n";
    }
    content += ops;
    content += "\nQ\n";
    AppendContent(page, content);
}

void TQPDFBackend::TImpl::SetDimensions(double width, double height) {
    PDFRequire(width >= 1 && height >= 1 && width <= kMaxPageSide && height <= kMaxPageSide,
               "page dimensions out of range");
    QPDFPageObjectHelper page = Page();
    const int rot = PageRotation(page);
    double w = width, h = height;
    if (rot == 90 || rot == 270) std::swap(w, h);
    QPDFObjectHandle oh = page.getObjectHandle();
    oh.replaceKey("/MediaBox", RectArray(0, 0, w, h));
    for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) oh.removeKey(key);
    TPDFDocument& d = Doc();
    d.lastWidth = w;
    d.lastHeight = h;
    d.generation++;
}

// ---------------------------------------------------------------- calls

TQPDFBackend::TQPDFBackend(std::string& error) : fImpl(std::make_unique<TImpl>(error)) {}
TQPDFBackend::~TQPDFBackend() = default;

int TQPDFBackend::TImpl::Load(const std::string& fileName, const std::string& password, int pages) {
    TPDFKeyFound key;
    std::shared_ptr<QPDF> q = PDFOpenQPDF(fileName, password, true, &key);
    encryptionAlgorithm = PDFEncryptionLevel(*q);
    // The first pages alone, where the tree up to them is one the library
    // reads as it stands: the rest of a long document is neither parsed
    // nor checked until a call needs it (Whole).
    std::vector<QPDFObjectHandle> first;
    const bool partial = pages > 0 && PDFFirstPages(*q, pages, first, true);
    if (partial) {
        PDFRefuseDeepObjects(first);
    } else {
        PDFRefuseRepeatedPages(*q);
        PDFRefuseDeepObjects(*q);
    }
    const int id = AddDocument(std::move(q), partial ? &first : nullptr);
    TPDFDocument& d = AsLoaded();
    d.sourceFile = fileName;
    d.sourcePassword = password;
    d.loadNotes = ShowEmptyCropsWhole(PagesOf(d));
    // Drawn from the document as mended, not from the file.
    if (!d.loadNotes.empty()) d.generation++;
    // The pages are the file's own still: the renderer reads the file.
    d.sealed = key.sealed;
    d.rendererMisreads = key.rendererMisreads;
    if (!key.sealed.names.empty()) d.loadNotes.push_back(PDFSealedNote(key.sealed.names));
    return id;
}

int TQPDFBackend::LoadFromFile(const std::string& FileName, const std::string& Password) {
    return PDFCall(*fImpl, "LoadFromFile", 0, [&] { return fImpl->Load(FileName, Password, 0); });
}

int TQPDFBackend::LoadFirstPages(const std::string& FileName, const std::string& Password, int Pages) {
    return PDFCall(*fImpl, "LoadFromFile", 0, [&] {
        PDFRequire(Pages >= 1, "no page is asked for");
        return fImpl->Load(FileName, Password, Pages);
    });
}

int TQPDFBackend::NewDocument() {
    return PDFCall(*fImpl, "NewDocument", 0, [&] {
        auto q = std::make_shared<QPDF>();
        q->emptyPDF();
        q->setSuppressWarnings(true);
        QPDFPageDocumentHelper(*q).addPage(QPDFPageObjectHelper(NewBlankPage(*q, 612, 792)), false);
        return fImpl->AddDocument(std::move(q));
    });
}

bool TQPDFBackend::SelectDocument(int DocumentId) {
    return PDFCall(*fImpl, "SelectDocument", false, [&] {
        PDFRequire(fImpl->documents.count(DocumentId) == 1, "no such document");
        fImpl->current = DocumentId;
        return true;
    });
}

int TQPDFBackend::NewDocumentFromPages(int DocumentId, const std::string& RangeList) {
    return PDFCall(*fImpl, "NewDocumentFromPages", 0, [&] {
        auto src = fImpl->documents.find(DocumentId);
        PDFRequire(src != fImpl->documents.end(), "no such document");
        TPDFDocument& from = src->second;
        fImpl->Whole(from);
        // The library's own list, not a copy: a copy would cost as much
        // as the source has pages, for every page taken out of it.
        const std::vector<QPDFObjectHandle>& pages = from.q->getAllPages();
        const std::vector<int> wanted = PDFParsePageRanges(RangeList, static_cast<int>(pages.size()));
        PDFRequire(!wanted.empty(), "the range names no page of the document");
        auto q = std::make_shared<QPDF>();
        q->emptyPDF();
        q->setSuppressWarnings(true);
        QPDFPageDocumentHelper helper(*q);
        QPDFAcroFormDocumentHelper form(*q);
        std::map<int, QPDFObjectHandle> copied;  // source page -> its first copy here
        for (int p : wanted) {
            QPDFObjectHandle page = pages[static_cast<std::size_t>(p - 1)];
            const bool annotated = page.getKey("/Annots").isArray();
            auto first = copied.find(p);
            if (first == copied.end()) {
                helper.addPage(QPDFPageObjectHelper(page), false);
                QPDFObjectHandle added = q->getAllPages().back();
                copied.emplace(p, added);
                if (annotated) {
                    if (!from.form || from.formGeneration != from.generation) {
                        from.form = std::make_unique<QPDFAcroFormDocumentHelper>(*from.q);
                        from.formGeneration = from.generation;
                    }
                    form.fixCopiedAnnotations(added, page, *from.form);
                }
            } else {
                // A repeat is a page of its own, with its own annotations
                // and fields, as ExtractPageRanges makes it.
                QPDFObjectHandle copy = q->makeIndirectObject(first->second.shallowCopy());
                helper.addPage(QPDFPageObjectHelper(copy), false);
                if (annotated) form.fixCopiedAnnotations(copy, first->second, form);
            }
        }
        // Each page out of the document says what the document says of itself.
        PDFCopyInformationTexts(*from.q, *q);
        const int id = fImpl->AddDocument(std::move(q));
        fImpl->Doc().sourcePassword = from.sourcePassword;
        return id;
    });
}

bool TQPDFBackend::CloseDocument(int DocumentId) {
    return PDFCall(*fImpl, "CloseDocument", false, [&] {
        PDFRequire(fImpl->documents.erase(DocumentId) == 1, "no such document");
        // The module is built as C++17 under clang: no std::erase_if.
        auto eraseOf = [&](auto& byId) {
            for (auto it = byId.begin(); it != byId.end();)
                it = it->second.document == DocumentId ? byId.erase(it) : std::next(it);
        };
        eraseOf(fImpl->captures);
        eraseOf(fImpl->images);
        if (fImpl->images.count(fImpl->selectedImage) == 0) fImpl->selectedImage = 0;
        if (fImpl->current == DocumentId) fImpl->current = 0;
        return true;
    });
}

int TQPDFBackend::SelectedDocument() const noexcept { return fImpl->current; }

void TQPDFBackend::TImpl::Write(QPDF& q, QPDFWriter& w, const TPDFProtection* protection, std::string& owner) {
    w.setPreserveEncryption(false);
    if (protection == nullptr) return;
    const std::int32_t p = protection->permissions;
    auto bit = [p](int n) { return (p & (1 << (n - 1))) != 0; };
    const bool print = bit(3), modify = bit(4), extract = bit(5), annotate = bit(6);
    const bool fill = bit(9), access = bit(10), assemble = bit(11), printFull = bit(12);
    const qpdf_r3_print_e printMode = !print ? qpdf_r3p_none : (printFull ? qpdf_r3p_full : qpdf_r3p_low);
    // The writer keeps the password pointers until it writes: the owner
    // password lives in the caller's string, the user password in the
    // protection record.
    owner = protection->owner;
    if (owner.empty()) {
        // An empty owner password would let anyone lift the permissions.
        std::random_device rd;
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", rd() & 0xFFu);
        owner.assign(hex, 32);
    }
    const char* u = protection->user.c_str();
    const char* o = owner.c_str();
    (void)q;
    // Revision 2 states four permissions, which readers take for the four
    // later ones too: a later one withheld beside its granted counterpart
    // can only be stated at revision 3, whatever strength was asked.
    const bool r2States = (fill || !annotate) && (access || !extract) && (assemble || !modify) && (printFull || !print);
    const int strength = protection->strength == 0 && !r2States ? 1 : protection->strength;
    switch (strength) {
        case 0: w.setR2EncryptionParametersInsecure(u, o, print, modify, extract, annotate); break;
        case 1:
            w.setR3EncryptionParametersInsecure(u, o, access, extract, assemble, annotate, fill, modify, printMode);
            break;
        case 2:
            w.setR4EncryptionParametersInsecure(u, o, access, extract, assemble, annotate, fill, modify, printMode,
                                                true, true);
            break;
        case 3:
            w.setR6EncryptionParameters(u, o, access, extract, assemble, annotate, fill, modify, printMode, true);
            break;
        default: PDFFail("encryption strength must be 0 to 3");
    }
}

namespace {

// Where the library's output goes: the part file's handle behind a buffer.
// The first write the system refuses (its errno is kept) and a stop the
// caller asks for both end the library's write: from then on nothing more
// goes out, and the next write the library hands over fails, so that its
// write unwinds instead of running to its end into nothing.
//
// A failure is never thrown from the library's clean-up, which would end the
// process: leaving a scope, the writer finishes the pipelines it stacked on
// this one, and a cipher hands over its last block (16 bytes) there. So a
// write fails only while nothing unwinds, and only when it is longer than a
// cipher block or is the first after a finish (the writer's own code again).
class TWriteSink final : public Pipeline {
public:
    using TAsk = std::function<bool()>;
    explicit TWriteSink(int fd) : Pipeline("output file", nullptr), fFd(fd) { fBuffer.reserve(kBufferBytes); }
    int Error = 0;  // errno of the first refused write; ECANCELED for a stop

    // Asked after each piece that goes out; false stops the write.
    void AskAfterEachPiece(TAsk ask) { fAsk = std::move(ask); }

    // The library's output goes on in whole buffers: a full one goes out
    // and the caller is asked, whatever the pieces the library hands over.
    void write(unsigned char const* data, std::size_t len) override {
        const bool afterFinish = std::exchange(fFinished, false);
        for (std::size_t taken = 0; Error == 0 && taken < len;) {
            const std::size_t n = std::min(len - taken, kBufferBytes - fBuffer.size());
            fBuffer.append(reinterpret_cast<const char*>(data) + taken, n);
            taken += n;
            if (fBuffer.size() == kBufferBytes) Flush();
        }
        if (Error != 0 && std::uncaught_exceptions() == 0 && (len > kCipherBlock || afterFinish))
            PDFFail(Error == ECANCELED ? "stopped" : ie::IEErrorText(Error));
    }
    // The library finishes its pipelines at every stream's end: what is
    // held stays, for the next full buffer or the write's end (PutOut).
    void finish() override { fFinished = true; }
    // What is held goes out now, without asking: at the write's end, and
    // as the write first asks its caller.
    void PutOut() {
        for (std::size_t done = 0; Error == 0 && done < fBuffer.size();) {
            const ssize_t n = ::write(fFd, fBuffer.data() + done, fBuffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                Error = n < 0 ? errno : ENOSPC;
            else
                done += static_cast<std::size_t>(n);
        }
        fBuffer.clear();
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    static constexpr std::size_t kCipherBlock = 16;

    void Flush() {
        PutOut();
        if (Error == 0 && fAsk && !fAsk()) Error = ECANCELED;
    }

    int fFd;
    TAsk fAsk;
    std::string fBuffer;
    bool fFinished = false;
};

// The caller's write progress, asked from the writer's output, as each
// object is begun and between the pieces of stream data handed to the
// writer, at most every tenth of a second; the pages written are reckoned
// from the share of the objects the writer reports written. Before it is
// first asked, what the writer has written goes out: a write's head is in
// its file before the write first waits on its caller.
class TWriteWatch : public QPDFWriter::ProgressReporter {
public:
    TWriteWatch(const std::function<bool(std::int64_t, std::int64_t)>& progress, const TPDFWriteSpan& span,
                std::int64_t pages, TWriteSink& sink)
        : fProgress(progress), fSpan(span), fPages(pages), fSink(sink) {}
    // The writer reports as it begins an object, where it can unwind: a stop
    // heard here ends the write before the object's data is read.
    void reportProgress(int percent) override {
        fPercent = std::clamp(percent, 0, 100);
        if (std::uncaught_exceptions() == 0 && !Go()) PDFFail("stopped");
    }
    // False once the caller ended the write.
    bool Go() {
        if (fStopped) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - fLast < std::chrono::milliseconds(100)) return true;
        fLast = now;
        if (!std::exchange(fAsked, true)) fSink.PutOut();
        const double share = fSpan.From + fSpan.Share * fPercent / 100.0;
        const auto done =
            static_cast<std::int64_t>(std::llround(std::clamp(share, 0.0, 1.0) * static_cast<double>(fPages)));
        fStopped = !fProgress(done, fPages);
        return !fStopped;
    }
    bool Stopped() const noexcept { return fStopped; }

private:
    const std::function<bool(std::int64_t, std::int64_t)>& fProgress;
    TPDFWriteSpan fSpan;
    std::int64_t fPages;
    TWriteSink& fSink;
    int fPercent = 0;
    bool fStopped = false;
    bool fAsked = false;
    std::chrono::steady_clock::time_point fLast{};
};

// The write in progress on this thread, which stream data handed to it
// ask between their pieces.
thread_local TWriteWatch* gWriting = nullptr;

class TWritingNow {
public:
    explicit TWritingNow(TWriteWatch* watch) : fBefore(gWriting) { gWriting = watch; }
    ~TWritingNow() { gWriting = fBefore; }
    TWritingNow(const TWritingNow&) = delete;
    TWritingNow& operator=(const TWritingNow&) = delete;

private:
    TWriteWatch* fBefore;
};

}  // namespace

void PDFWriteGoesOn() {
    if (gWriting != nullptr && !gWriting->Go()) PDFFail("stopped");
}

void TQPDFBackend::TImpl::StillWriting() {
    if (writeProgress == nullptr || !*writeProgress) return;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now - lastAskedAt < 100) return;
    lastAskedAt = now;
    if (!(*writeProgress)(0, 0)) PDFFail("stopped");
}

void TQPDFBackend::TImpl::WriteFile(QPDF& q, const std::string& fileName, const TPDFProtection* protection,
                                    bool compress, const TPDFWriteSpan& span) {
    PDFRequire(!fileName.empty(), "no output file name");
    // Written beside the target as a part file and renamed over it once
    // whole, so that a document saved over the file it was loaded from
    // still reads its own source, and a failed write leaves the old file
    // alone.
    ie::TIEPartFile part;
    if (const int err = part.Create(fileName))
        PDFFail("cannot create a file beside " + fileName + ": " + ie::IEErrorText(err));
    int err = WriteTo(q, part.Fd(), fileName, protection, compress, span);
    if (err == 0) err = part.Commit(fileName, ie::TIECommit::Replace);
    if (err != 0) PDFFail("cannot write " + fileName + ": " + ie::IEErrorText(err));
}

int TQPDFBackend::TImpl::WriteTo(QPDF& q, int fd, const std::string& fileName, const TPDFProtection* protection,
                                 bool compress, const TPDFWriteSpan& span) {
    PDFRequire(fd >= 0, "no output file");
    // The file stays the caller's, who closes it; what the system refused
    // is told from the sink, which sees every write.
    TWriteSink sink(fd);
    std::shared_ptr<TWriteWatch> watch;
    if (writeProgress != nullptr && *writeProgress) {
        watch =
            std::make_shared<TWriteWatch>(*writeProgress, span, span.Pages > 0 ? span.Pages : PDFPageCountOf(q), sink);
        sink.AskAfterEachPiece([&watch] { return watch->Go(); });
    }
    try {
        QPDFWriter w(q);
        w.setOutputPipeline(&sink);
        if (compress) {
            w.setCompressStreams(true);
            w.setObjectStreamMode(qpdf_o_generate);
        }
        if (watch) w.registerProgressReporter(watch);
        std::string owner;
        Write(q, w, protection, owner);
        const TWritingNow writing(watch.get());
        w.write();
        sink.PutOut();
    } catch (...) {
        // The first thing that ended the write is told: the system's refusal
        // (a full disk), else the caller's stop, else the library's failure.
        if (sink.Error != 0 && sink.Error != ECANCELED)
            PDFFail("cannot write " + fileName + ": " + ie::IEErrorText(sink.Error));
        if (watch && watch->Stopped()) PDFFail("stopped");
        throw;
    }
    if (sink.Error != 0 && sink.Error != ECANCELED) return sink.Error;
    if (watch && watch->Stopped()) PDFFail("stopped");
    return 0;
}

bool TQPDFBackend::SaveToFile(const std::string& FileName) {
    return PDFCall(*fImpl, "SaveToFile", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        fImpl->WriteFile(*d.q, FileName, d.hasProtection ? &d.protection : nullptr, true);
        return true;
    });
}

bool TQPDFBackend::SaveToOpenFile(int Fd, const std::string& FileName) {
    return PDFCall(*fImpl, "SaveToFile", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        if (const int err = fImpl->WriteTo(*d.q, Fd, FileName, d.hasProtection ? &d.protection : nullptr, true))
            PDFFail("cannot write " + FileName + ": " + ie::IEErrorText(err));
        return true;
    });
}

bool TQPDFBackend::SaveToString(std::string& Out) {
    return PDFCall(*fImpl, "SaveToString", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        QPDFWriter w(*d.q);
        w.setOutputMemory();
        w.setCompressStreams(true);
        w.setObjectStreamMode(qpdf_o_generate);
        std::string owner;
        fImpl->Write(*d.q, w, d.hasProtection ? &d.protection : nullptr, owner);
        w.write();
        std::shared_ptr<Buffer> b = w.getBufferSharedPointer();
        Out.assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
        return true;
    });
}

int TQPDFBackend::PageCount() {
    return PDFCall(*fImpl, "PageCount", 0, [&] { return static_cast<int>(TImpl::PagesOf(fImpl->AsLoaded()).size()); });
}

namespace {

// The page an outline item leads to (its destination's first element, the
// destination named or given by a GoTo action); null when none.
QPDFObjectHandle PDFOutlinePage(QPDF& q, QPDFObjectHandle item) {
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) dest = action.getKey("/D");
    }
    if (dest.isName() || dest.isString()) {
        const std::string name = dest.isName() ? dest.getName().substr(1) : dest.getUTF8Value();
        QPDFObjectHandle root = q.getRoot();
        QPDFObjectHandle found;
        QPDFObjectHandle dests = root.getKey("/Dests");
        if (dest.isName() && dests.isDictionary()) found = dests.getKey("/" + name);
        QPDFObjectHandle tree = root.getKey("/Names").getKey("/Dests");
        if (found.isNull() && dest.isString() && tree.isDictionary()) {
            QPDFNameTreeObjectHelper names(tree, q, false);
            if (!names.findObject(name, found)) found = QPDFObjectHandle::newNull();
        }
        dest = found.isDictionary() ? found.getKey("/D") : found;
    }
    if (!dest.isArray() || dest.getArrayNItems() < 1) return QPDFObjectHandle::newNull();
    return dest.getArrayItem(0);
}

}  // namespace

bool TQPDFBackend::ReadExtras(TPDFExtras& Out) {
    Out = TPDFExtras{};
    return PDFCall(*fImpl, "ReadExtras", false, [&] {
        QPDF& q = *fImpl->Doc().q;
        std::set<QPDFObjGen> pages;
        for (QPDFObjectHandle page : q.getAllPages()) {
            pages.insert(page.getObjGen());
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle a : annots.aitems())
                if (a.isDictionary() && a.getKey("/Subtype").isNameAndEquals("/FileAttachment")) ++Out.PageAttachments;
        }
        QPDFEmbeddedFileDocumentHelper files(q);
        if (files.hasEmbeddedFiles()) Out.Attachments = static_cast<int>(files.getEmbeddedFiles().size());
        // Left out as it was loaded, still in the file.
        Out.Attachments += fImpl->Doc().sealed.attachments;
        Out.SealedParts = fImpl->Doc().sealed.other;
        // Walked by hand, every item once: the library's own reading follows
        // /First and /Next links that loop without end.
        QPDFObjectHandle root = q.getRoot();
        std::vector<QPDFObjectHandle> walk{root.getKey("/Outlines").getKey("/First")};
        std::set<QPDFObjGen> seen;
        while (!walk.empty()) {
            QPDFObjectHandle item = walk.back();
            walk.pop_back();
            if (!item.isDictionary()) continue;
            const QPDFObjGen og = item.getObjGen();
            if (og.isIndirect() && !seen.insert(og).second) continue;
            QPDFObjectHandle page = PDFOutlinePage(q, item);
            if (!page.isDictionary() || pages.count(page.getObjGen()) == 1) ++Out.Bookmarks;
            walk.push_back(item.getKey("/Next"));
            walk.push_back(item.getKey("/First"));
        }
        return true;
    });
}

bool TQPDFBackend::SelectPage(int Page) {
    return PDFCall(*fImpl, "SelectPage", false, [&] {
        fImpl->SelectPageOf(fImpl->AsLoaded(), Page);
        return true;
    });
}

int TQPDFBackend::SelectedPage() {
    return PDFCall(*fImpl, "SelectedPage", 0, [&] { return fImpl->AsLoaded().selectedPage; });
}

int TQPDFBackend::NewPage() {
    return PDFCall(*fImpl, "NewPage", 0, [&] {
        TPDFDocument& d = fImpl->Doc();
        QPDFPageDocumentHelper(*d.q).addPage(QPDFPageObjectHelper(NewBlankPage(*d.q, d.lastWidth, d.lastHeight)),
                                             false);
        const int n = PDFPageCountOf(*d.q);
        fImpl->SelectPageOf(d, n);
        d.generation++;
        return n;
    });
}

bool TQPDFBackend::DeletePages(int StartPage, int Count) {
    return PDFCall(*fImpl, "DeletePages", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        const int n = PDFPageCountOf(*d.q);
        PDFRequire(Count >= 1 && StartPage >= 1 && StartPage <= n && Count <= n - StartPage + 1,
                   "page range out of the document");
        PDFRequire(Count < n, "a document keeps at least one page");
        QPDFPageDocumentHelper helper(*d.q);
        std::vector<QPDFPageObjectHelper> pages = helper.getAllPages();
        for (int i = StartPage; i < StartPage + Count; ++i) helper.removePage(pages[static_cast<std::size_t>(i - 1)]);
        fImpl->SelectPageOf(d, std::min(StartPage, n - Count));
        d.generation++;
        return true;
    });
}

bool TQPDFBackend::ExtractPageRanges(const std::string& RangeList) {
    return PDFCall(*fImpl, "ExtractPageRanges", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        QPDF& q = *d.q;
        const std::vector<QPDFObjectHandle> pages = q.getAllPages();
        const std::vector<int> wanted = PDFParsePageRanges(RangeList, static_cast<int>(pages.size()));
        PDFRequire(!wanted.empty(), "the range names no page of the document");
        QPDFAcroFormDocumentHelper afdh(q);
        // The tree becomes one list of the wanted pages, made in one pass:
        // taking the pages out one by one and adding them back renumbers
        // the pages after each one, as long as the document is per page.
        // The first use of a page is the page itself, a repeat a copy with
        // its own annotations and fields.
        QPDFObjectHandle root = q.getRoot().getKey("/Pages");
        std::vector<QPDFObjectHandle> kids;
        kids.reserve(wanted.size());
        std::vector<bool> used(pages.size(), false);
        for (int p : wanted) {
            QPDFObjectHandle page = pages[static_cast<std::size_t>(p - 1)];
            if (!used[static_cast<std::size_t>(p - 1)]) {
                used[static_cast<std::size_t>(p - 1)] = true;
                kids.push_back(page);
            } else {
                QPDFObjectHandle copy = q.makeIndirectObject(page.shallowCopy());
                kids.push_back(copy);
                if (page.getKey("/Annots").isArray()) afdh.fixCopiedAnnotations(copy, page, afdh);
            }
            kids.back().replaceKey("/Parent", root);
        }
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
        q.updateAllPagesCache();
        d.wrappedPages.clear();
        fImpl->SelectPageOf(d, 1);
        d.generation++;
        return true;
    });
}

bool TQPDFBackend::RotatePage(int Angle) {
    return PDFCall(*fImpl, "RotatePage", false, [&] {
        PDFRequire(Angle == 90 || Angle == 180 || Angle == 270, "the angle must be 90, 180 or 270");
        QPDFPageObjectHelper page = fImpl->Page();
        page.rotatePage(Angle, true);
        fImpl->Touch();
        return true;
    });
}

bool TQPDFBackend::SetPageSize(const std::string& PaperName) {
    return PDFCall(*fImpl, "SetPageSize", false, [&] {
        double w, h;
        PDFRequire(PDFPaperSize(PaperName, w, h), "unknown paper size");
        fImpl->SetDimensions(w, h);
        return true;
    });
}

bool TQPDFBackend::SetPageDimensions(double Width, double Height) {
    return PDFCall(*fImpl, "SetPageDimensions", false, [&] {
        fImpl->SetDimensions(Width, Height);
        return true;
    });
}

double TQPDFBackend::PageWidth() {
    return PDFCall(*fImpl, "PageWidth", 0.0, [&] {
        double w, h;
        fImpl->DisplaySize(fImpl->Page(), w, h);
        return w;
    });
}

double TQPDFBackend::PageHeight() {
    return PDFCall(*fImpl, "PageHeight", 0.0, [&] {
        double w, h;
        fImpl->DisplaySize(fImpl->Page(), w, h);
        return h;
    });
}

bool TQPDFBackend::SetOrigin(int Origin) {
    return PDFCall(*fImpl, "SetOrigin", false, [&] {
        PDFRequire(Origin == 0 || Origin == 1, "the origin must be 0 or 1");
        fImpl->origin = Origin;
        return true;
    });
}

bool TQPDFBackend::SetTempPath(const std::string& Path) {
    return PDFCall(*fImpl, "SetTempPath", false, [&] {
        fImpl->tempPath = Path;
        return true;
    });
}

bool TQPDFBackend::SetTempFile(const std::string& FileName) {
    return PDFCall(*fImpl, "SetTempFile", false, [&] {
        fImpl->tempFile = FileName;
        return true;
    });
}

// ---------------------------------------------------------------- capture

int TQPDFBackend::CapturePage(int Page) {
    return PDFCall(*fImpl, "CapturePage", 0, [&] {
        TPDFDocument& d = fImpl->Doc();
        // The library's own list, not a copy of it for every capture.
        const std::vector<QPDFObjectHandle>& pages = d.q->getAllPages();
        PDFRequire(Page >= 1 && Page <= static_cast<int>(pages.size()), "page out of range");
        QPDFPageObjectHelper page(pages[static_cast<std::size_t>(Page - 1)]);
        const int n = static_cast<int>(pages.size()) - 1;  // once it is gone (the list changes with it)
        TPDFCapture c;
        c.document = fImpl->current;
        c.form = page.getFormXObjectForPage(true);
        c.page = page.getObjectHandle();
        // The page's fields stay in the form until the capture is drawn: the
        // copies made then replace them.
        QPDFPageDocumentHelper(*d.q).removePage(page);
        if (n == 0) {
            d.selectedPage = 0;
        } else {
            fImpl->SelectPageOf(d, std::min(Page, n));
        }
        d.generation++;
        const int id = fImpl->nextCapture++;
        fImpl->captures[id] = c;
        return id;
    });
}

bool TQPDFBackend::DrawCapturedPage(int CaptureId, double Left, double Top, double Width, double Height) {
    return PDFCall(*fImpl, "DrawCapturedPage", false, [&] {
        auto it = fImpl->captures.find(CaptureId);
        PDFRequire(it != fImpl->captures.end(), "no such captured page");
        PDFRequire(Width > 0 && Height > 0, "the box is empty");
        TPDFDocument& d = fImpl->Doc();
        TPDFCapture& c = it->second;
        auto src = fImpl->documents.find(c.document);
        PDFRequire(src != fImpl->documents.end(), "the captured page's document is closed");
        QPDFObjectHandle form = c.form;
        QPDFObjectHandle fromPage = c.page;
        if (c.document != fImpl->current) form = d.q->copyForeignObject(form);
        QPDFPageObjectHelper page = fImpl->Page();

        // The form's box as it appears through its own matrix.
        QPDFObjectHandle bboxOh = form.getDict().getKey("/BBox");
        PDFRequire(bboxOh.isRectangle(), "the captured page has no box");
        QPDFMatrix formMatrix;
        QPDFObjectHandle mOh = form.getDict().getKey("/Matrix");
        if (mOh.isMatrix()) formMatrix = QPDFMatrix(mOh.getArrayAsMatrix());
        const auto shown = formMatrix.transformRectangle(bboxOh.getArrayAsRectangle());
        const double bw = shown.urx - shown.llx, bh = shown.ury - shown.lly;
        PDFRequire(bw > 0 && bh > 0, "the captured page is empty");
        const double scale = std::min(Width / bw, Height / bh);
        double x, y;
        fImpl->BoxToDisplay(Left, Top, Width, Height, x, y);
        x += (Width - bw * scale) / 2;
        y += (Height - bh * scale) / 2;
        QPDFMatrix fit(scale, 0, 0, scale, x - shown.llx * scale, y - shown.lly * scale);

        const std::string name = fImpl->AddResource(page, "/XObject", "FsPg", form);
        fImpl->AppendDrawing(page, PDFMatrixText(fit) + " cm\n" + name + " Do");

        QPDFMatrix whole = fImpl->DisplayToPage(page);
        whole.concat(fit);
        whole.concat(formMatrix);
        QPDFObjectHandle annots = fromPage.getKey("/Annots");
        if (annots.isArray() && annots.getArrayNItems() > 0) {
            const bool foreign = c.document != fImpl->current;
            QPDFAcroFormDocumentHelper afdh(*d.q);
            std::unique_ptr<QPDFAcroFormDocumentHelper> fromAfdh;
            if (foreign) fromAfdh = std::make_unique<QPDFAcroFormDocumentHelper>(*src->second.q);
            std::vector<QPDFObjectHandle> newAnnots, newFields;
            std::set<QPDFObjGen> oldFields;
            afdh.transformAnnotations(annots, newAnnots, newFields, oldFields, whole,
                                      foreign ? src->second.q.get() : nullptr, fromAfdh.get());
            // The captured page's own fields go before the copies come in,
            // so the copies keep their names.
            if (!foreign && !oldFields.empty()) afdh.removeFormFields(oldFields);
            QPDFObjectHandle pageOh = page.getObjectHandle();
            QPDFObjectHandle pageAnnots = pageOh.getKey("/Annots");
            if (!pageAnnots.isArray()) {
                pageAnnots = QPDFObjectHandle::newArray();
                pageOh.replaceKey("/Annots", pageAnnots);
            }
            for (auto& a : newAnnots) {
                if (a.isDictionary() && a.hasKey("/P")) a.replaceKey("/P", pageOh);
                pageAnnots.appendItem(a);
            }
            afdh.addAndRenameFormFields(newFields);
        }
        return true;
    });
}

// ---------------------------------------------------------------- misc

std::int64_t TQPDFBackend::ImageDataBytes() {
    return PDFCall(*fImpl, "ImageDataBytes", std::int64_t{0}, [&] { return fImpl->Doc().imageBytes; });
}

bool TQPDFBackend::SetTransparency(int Transparency) {
    return PDFCall(*fImpl, "SetTransparency", false, [&] {
        PDFRequire(Transparency >= 0 && Transparency <= 100, "transparency must be 0 to 100");
        fImpl->transparency = Transparency;
        return true;
    });
}

namespace {
std::string InformationKey(int Key) { return std::string("/") + kInformationKeyNames[Key - 1]; }
}  // namespace

namespace {

void SetMetadataStream(QPDF& q, const std::string& xmp) {
    QPDFObjectHandle meta = QPDFObjectHandle::newStream(&q, xmp);
    meta.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    meta.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    q.getRoot().replaceKey("/Metadata", meta);
}

}  // namespace

void PDFCopyInformationTexts(QPDF& from, QPDF& to) {
    // The XMP stream is copied as the pages are: from stays open until to is
    // written.
    QPDFObjectHandle meta = from.getRoot().getKey("/Metadata");
    if (meta.isStream()) to.getRoot().replaceKey("/Metadata", to.copyForeignObject(meta));
    QPDFObjectHandle info = from.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return;
    QPDFObjectHandle kept = to.getTrailer().getKey("/Info");
    if (!kept.isDictionary()) {
        kept = to.makeIndirectObject(QPDFObjectHandle::newDictionary());
        to.getTrailer().replaceKey("/Info", kept);
    }
    for (auto [key, value] : info.ditems())
        if (value.isString()) kept.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
}

std::string TQPDFBackend::GetInformation(int Key) {
    return PDFCall(*fImpl, "GetInformation", std::string(), [&] {
        PDFRequire(Key >= 1 && Key <= 6, "information key must be 1 to 6");
        // The trailer's dictionary alone: a document read as far as its
        // first pages is not read whole for its title.
        QPDFObjectHandle info = fImpl->AsLoaded().q->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return std::string();
        QPDFObjectHandle value = info.getKey(InformationKey(Key));
        return value.isString() ? value.getUTF8Value() : std::string();
    });
}

namespace {

// An XMP packet read no further than this: one made by any tool is a few
// kilobytes, and JPEG's extended form carries no more than a few megabytes.
constexpr std::size_t kMaxMetadataBytes = std::size_t{64} << 20;

class TMetadataSink final : public Pipeline {
public:
    explicit TMetadataSink(std::string& out) : Pipeline("XMP", nullptr), fOut(out) {}
    void write(unsigned char const* data, std::size_t len) override {
        if (len > kMaxMetadataBytes - fOut.size()) {
            fTooLong = true;
            throw std::length_error("too long");
        }
        fOut.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    // The library may turn the throw into a failed read.
    bool TooLong() const noexcept { return fTooLong; }

private:
    std::string& fOut;
    bool fTooLong = false;
};

}  // namespace

std::string TQPDFBackend::GetMetadata() {
    return PDFCall(*fImpl, "GetMetadata", std::string(), [&] {
        // The catalog's stream alone, read within its bound: the page tree
        // is not walked for it.
        TPDFDocument& d = fImpl->AsLoaded();
        // Read once a document: every rendered page of it asks.
        if (d.metadataGeneration != d.generation) {
            d.metadata.clear();
            d.metadataFault.clear();
            d.metadataGeneration = d.generation;
            QPDFObjectHandle meta = d.q->getRoot().getKey("/Metadata");
            if (meta.isStream()) {
                TMetadataSink sink(d.metadata);
                bool decoded = false, read = false;
                try {
                    read = meta.pipeStreamData(&sink, &decoded, 0, qpdf_dl_specialized, true);
                } catch (const std::length_error&) {
                }
                if (sink.TooLong())
                    d.metadataFault =
                        "its XMP packet holds more than " + std::to_string(kMaxMetadataBytes >> 20) + " MiB";
                else if (!read || !decoded)
                    d.metadataFault = "its XMP packet cannot be decoded";
                if (!d.metadataFault.empty()) d.metadata.clear();
            }
        }
        if (!d.metadataFault.empty()) PDFFail(d.metadataFault);
        return d.metadata;
    });
}

std::vector<std::string> TQPDFBackend::InformationNames() {
    return PDFCall(*fImpl, "InformationNames", std::vector<std::string>(), [&] {
        std::vector<std::string> names;
        QPDFObjectHandle info = fImpl->AsLoaded().q->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return names;
        for (auto [key, value] : info.ditems()) {
            if (!value.isString()) continue;
            const std::string text = value.getUTF8Value();
            if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c > ' '; }))
                names.push_back(key.substr(1));
        }
        return names;
    });
}

bool TQPDFBackend::SetMetadata(const std::string& Xmp) {
    return PDFCall(*fImpl, "SetMetadata", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        if (Xmp.empty())
            d.q->getRoot().removeKey("/Metadata");
        else
            SetMetadataStream(*d.q, Xmp);
        d.generation++;
        return true;
    });
}

bool TQPDFBackend::SetInformation(int Key, const std::string& Value) {
    return PDFCall(*fImpl, "SetInformation", false, [&] {
        PDFRequire(Key >= 1 && Key <= 6, "information key must be 1 to 6");
        TPDFDocument& d = fImpl->Doc();
        QPDFObjectHandle trailer = d.q->getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (!info.isDictionary()) {
            info = d.q->makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey(InformationKey(Key), QPDFObjectHandle::newUnicodeString(Value));
        d.generation++;
        return true;
    });
}

}  // namespace folio::pdf
