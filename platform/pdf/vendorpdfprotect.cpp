// Protection, file lists and merging, and form flattening.
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// Gives every stream of q that has no filter the Flate coding the writer
// would give it, as a document saved with it and read back holds it: the
// merge then writes the stream as it writes one read from such a file
// (the same bytes and the same dictionary).
void CodeAsSaved(TQPDFBackend::TImpl& im, QPDF& q) {
    for (QPDFObjectHandle& o : q.getAllObjects()) {
        if (!o.isStream() || o.getDict().hasKey("/Filter")) continue;
        im.StillWriting();
        std::shared_ptr<Buffer> raw = o.getRawStreamData();
        Pl_Buffer out("saved stream");
        {
            // The writer's own coder, fed only when there is data (an empty
            // stream stays empty, as the writer leaves it).
            // A page image takes seconds to compress: the write's progress
            // (and a stop) is heard between its pieces.
            Pl_Flate flate("saved stream", &out, Pl_Flate::a_deflate);
            constexpr std::size_t kPiece = std::size_t{1} << 20;
            for (std::size_t at = 0; at < raw->getSize(); at += kPiece) {
                im.StillWriting();
                flate.write(raw->getBuffer() + at, std::min(kPiece, raw->getSize() - at));
            }
            flate.finish();
        }
        o.replaceStreamData(out.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    }
}

// What each Encrypt strength writes: its revision, key length in bits and
// EncryptionAlgorithm's level.
struct TStrength {
    int revision, keyBits, level;
};
constexpr TStrength kStrengths[] = {{2, 40, 1}, {3, 128, 2}, {4, 128, 3}, {6, 256, 4}};

// The weakest strength that is the encrypted q's equal or better on every
// count: revision R, version V's key length, level.
int LeastStrength(QPDF& q, int R, int V, int level) {
    int keyBits = 40;
    if (V >= 5) {
        keyBits = 256;
    } else if (V == 4) {
        keyBits = 128;
    } else if (V >= 2) {
        QPDFObjectHandle length = q.getTrailer().getKey("/Encrypt").getKey("/Length");
        if (length.isInteger()) keyBits = static_cast<int>(std::clamp<long long>(length.getIntValue(), 40, 256));
    }
    for (std::size_t s = 0; s < std::size(kStrengths); ++s) {
        const TStrength& k = kStrengths[s];
        if (k.revision >= R && k.keyBits >= keyBits && k.level >= level) return static_cast<int>(s);
    }
    return static_cast<int>(std::size(kStrengths)) - 1;
}

// The files attached to src become attachments of out, each under its own
// name: a name out holds already takes " (2)", " (3)", ... so that no
// document's attachment stands in for another's.
void CopyAttachments(QPDF& src, QPDF& out) {
    QPDFEmbeddedFileDocumentHelper from(src);
    if (!from.hasEmbeddedFiles()) return;
    QPDFEmbeddedFileDocumentHelper to(out);
    for (auto& [name, spec] : from.getEmbeddedFiles()) {
        QPDFObjectHandle oh = spec->getObjectHandle();
        if (!oh.isDictionary()) continue;
        if (!oh.isIndirect()) oh = src.makeIndirectObject(oh);
        std::string key = name;
        for (int n = 2; to.getEmbeddedFile(key) != nullptr; ++n) key = name + " (" + std::to_string(n) + ")";
        to.replaceEmbeddedFile(key, QPDFFileSpecObjectHelper(out.copyForeignObject(oh)));
    }
}

// The most listed files one merge holds open at once: a longer list is
// joined in groups into work files first, so that neither the open files
// nor what each keeps of its file grow with the list.
constexpr std::size_t kMergeOpenFiles = 128;

bool MergeEntries(TQPDFBackend::TImpl& im, const std::vector<TPDFListEntry>& entries,
                  const std::string& OutputFileName, const TPDFProtection* protection, const TPDFWriteSpan& span);

// The pages of a listed document, read without its streams.
std::int64_t ListedPages(const TPDFListEntry& entry) {
    std::shared_ptr<QPDF> q = entry.doc ? entry.doc : PDFOpenQPDF(entry.file, "", false);
    return PDFPageCountOf(*q);
}

// The list joined in groups of kMergeOpenFiles into work files beside the
// output, which are then joined into it.
bool MergeInGroups(TQPDFBackend::TImpl& im, const std::vector<TPDFListEntry>& entries,
                   const std::string& OutputFileName, const TPDFProtection* protection) {
    std::vector<TPDFListEntry> groups;
    // The groups' writes are the first half of the work, the whole output's
    // the second, each by the pages it writes.
    std::vector<std::int64_t> pages;
    std::int64_t total = 0;
    for (const TPDFListEntry& e : entries) {
        im.StillWriting();
        total += pages.emplace_back(ListedPages(e));
    }
    auto removeGroups = [&] {
        for (const TPDFListEntry& g : groups) {
            std::error_code ec;
            std::filesystem::remove(g.file, ec);
        }
    };
    try {
        for (std::size_t at = 0; at < entries.size(); at += kMergeOpenFiles) {
            std::string name = OutputFileName + ".groupXXXXXX";
            const int fd = ::mkstemp(name.data());
            if (fd < 0) PDFFail("cannot create a work file beside " + OutputFileName);
            ::close(fd);
            groups.push_back(TPDFListEntry{name, nullptr, {}});
            const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(at + kMergeOpenFiles, entries.size()));
            std::int64_t before = 0, in = 0;
            for (std::size_t k = 0; k < at; ++k) before += pages[k];
            for (std::size_t k = at; k < std::min(at + kMergeOpenFiles, entries.size()); ++k) in += pages[k];
            const double whole = static_cast<double>(std::max<std::int64_t>(total, 1)) * 2;
            MergeEntries(im, std::vector<TPDFListEntry>(entries.begin() + static_cast<std::ptrdiff_t>(at), end), name,
                         nullptr, TPDFWriteSpan{static_cast<double>(before) / whole, static_cast<double>(in) / whole, total});
        }
        MergeEntries(im, groups, OutputFileName, protection, TPDFWriteSpan{0.5, 0.5, total});
    } catch (...) {
        removeGroups();
        throw;
    }
    removeGroups();
    return true;
}

// Joins the list into the file, protected when protection is given.
bool Merge(TQPDFBackend::TImpl& im, const std::string& ListName, const std::string& OutputFileName,
           const TPDFProtection* protection) {
    auto it = im.fileLists.find(ListName);
    PDFRequire(it != im.fileLists.end() && !it->second.empty(), "the file list is empty");
    if (it->second.size() > kMergeOpenFiles) return MergeInGroups(im, it->second, OutputFileName, protection);
    return MergeEntries(im, it->second, OutputFileName, protection, {});
}

bool MergeEntries(TQPDFBackend::TImpl& im, const std::vector<TPDFListEntry>& entries,
                  const std::string& OutputFileName, const TPDFProtection* protection, const TPDFWriteSpan& span) {
    if (entries.size() == 1) {
        // One file is the whole: written again as it is, without
        // copying its pages one by one into a new document.
        const TPDFListEntry& only = entries.front();
        if (only.doc) {
            // A document held in memory is written once, as SaveToFile
            // would have written it and this call that file.
            CodeAsSaved(im, *only.doc);
            im.WriteFile(*only.doc, OutputFileName, protection, true, span);
            return true;
        }
        std::shared_ptr<QPDF> src = PDFOpenQPDF(only.file, "");
        im.WriteFile(*src, OutputFileName, protection, false, span);
        return true;
    }
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper outPages(out);
    QPDFAcroFormDocumentHelper outForm(out);
    // The sources stay open until the output is written: their streams
    // are copied lazily.
    std::vector<std::shared_ptr<QPDF>> sources;
    for (const TPDFListEntry& entry : entries) {
        // Read where they lie: every source stays open until the output is
        // written, and read whole they would hold the merge's every page.
        im.StillWriting();
        std::shared_ptr<QPDF> src = entry.doc ? entry.doc : PDFOpenQPDF(entry.file, "", false);
        if (entry.doc) CodeAsSaved(im, *src);
        // Measured here too, in the order this merge copies the document: a
        // listed file need not be one the checks on loading have seen.
        try {
            PDFRefuseRepeatedPages(*src);
            PDFRefuseDeepObjects(*src);
        } catch (const EPDFFailure& e) {
            PDFFail((entry.doc ? std::string("a listed document") : entry.file) + ": " + e.what());
        }
        sources.push_back(src);
        CopyAttachments(*src, out);
        QPDFAcroFormDocumentHelper srcForm(*src);
        const bool hasForm = srcForm.hasAcroForm();
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*src).getAllPages()) {
            outPages.addPage(page, false);
            QPDFObjectHandle added = out.getAllPages().back();
            if (hasForm || page.getObjectHandle().getKey("/Annots").isArray())
                outForm.fixCopiedAnnotations(added, page.getObjectHandle(), srcForm);
        }
    }
    // The document information and XMP of the first file describe the
    // whole (nothing else of that file comes along).
    PDFCopyInformationTexts(*sources.front(), out);
    im.WriteFile(out, OutputFileName, protection, false, span);
    return true;
}


}  // namespace

bool TQPDFBackend::ReadRights(TPDFRights& Out) {
    return PDFCall(*fImpl, "ReadRights", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        Out = TPDFRights{};
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e stream, string, file;
        if (!d.q->isEncrypted(R, P, V, stream, string, file)) return true;
        Out.Level = PDFEncryptionLevel(*d.q);
        Out.LeastStrength = LeastStrength(*d.q, R, V, Out.Level);
        // The owner password frees what it guards; an empty one is no one's
        // password, as anyone may give it.
        if (!d.sourcePassword.empty() && d.q->ownerPasswordMatched()) return true;
        auto bit = [P](int n) { return (static_cast<std::uint32_t>(P) >> (n - 1)) & 1u; };
        // Revision 2 knows four permissions, which readers of the later
        // revisions take for the four added after them.
        const bool r2 = R < 3;
        const std::uint32_t fill = r2 ? bit(6) : bit(9), access = r2 ? bit(5) : bit(10);
        const std::uint32_t assemble = r2 ? bit(4) : bit(11), printFull = r2 ? bit(3) : bit(12);
        // Bits 1-2 are zero, 7-8 and 13-32 one, as the format requires.
        const std::uint32_t p = 0xFFFFF0C0u | (static_cast<std::uint32_t>(P) & 0x3Cu) | fill << 8 | access << 9 |
                                assemble << 10 | printFull << 11;
        Out.Permissions = static_cast<std::int32_t>(p);
        Out.Restricted = p != 0xFFFFFFFCu;
        return true;
    });
}

bool TQPDFBackend::Encrypt(const std::string& Owner, const std::string& User, int Strength, std::int32_t Permissions) {
    return PDFCall(*fImpl, "Encrypt", false, [&] {
        PDFRequire(Strength >= 0 && Strength <= 3, "encryption strength must be 0 to 3");
        TPDFDocument& d = fImpl->Doc();
        d.hasProtection = true;
        d.protection = TPDFProtection{Owner, User, Strength, Permissions};
        return true;
    });
}

bool TQPDFBackend::EncryptFile(const std::string& InputFileName, const std::string& OutputFileName,
                             const std::string& Owner, const std::string& User, int Strength, std::int32_t Permissions) {
    return PDFCall(*fImpl, "EncryptFile", false, [&] {
        PDFRequire(Strength >= 0 && Strength <= 3, "encryption strength must be 0 to 3");
        std::shared_ptr<QPDF> q = PDFOpenQPDF(InputFileName, "");
        const TPDFProtection protection{Owner, User, Strength, Permissions};
        fImpl->WriteFile(*q, OutputFileName, &protection, false);
        return true;
    });
}

bool TQPDFBackend::AddToFileList(const std::string& ListName, const std::string& FileName) {
    return PDFCall(*fImpl, "AddToFileList", false, [&] {
        fImpl->fileLists[ListName].push_back(TPDFListEntry{FileName, nullptr, {}});
        return true;
    });
}

bool TQPDFBackend::AddDocumentToFileList(const std::string& ListName, TPDFBackend& Source) {
    return PDFCall(*fImpl, "AddDocumentToFileList", false, [&] {
        // Every backend is this module's.
        const TPDFDocument& d = static_cast<TQPDFBackend&>(Source).fImpl->Doc();
        // Saved, it would lose the encryption it was loaded with and gain
        // the protection set on it: only a document with neither is taken.
        PDFRequire(!d.hasProtection && PDFEncryptionLevel(*d.q) == 0, "a protected document is listed by file");
        // Its images in the work file would be read back into memory for
        // the merge, and held there with the file open until it ends: such
        // a document is listed by file, which the merge reads as it writes.
        PDFRequire(!d.aside, "a document with images in its work file is listed by file");
        fImpl->fileLists[ListName].push_back(TPDFListEntry{std::string(), d.q, d.stampSources});
        return true;
    });
}

int TQPDFBackend::FileListCount(const std::string& ListName) {
    fImpl->lastError.clear();
    auto it = fImpl->fileLists.find(ListName);
    return it == fImpl->fileLists.end() ? 0 : static_cast<int>(it->second.size());
}

bool TQPDFBackend::ClearFileList(const std::string& ListName) {
    fImpl->lastError.clear();
    fImpl->fileLists.erase(ListName);
    return true;
}

bool TQPDFBackend::MergeFileListFast(const std::string& ListName, const std::string& OutputFileName) {
    return PDFCall(*fImpl, "MergeFileListFast", false, [&] { return Merge(*fImpl, ListName, OutputFileName, nullptr); });
}

bool TQPDFBackend::MergeFileListFast(const std::string& ListName, const std::string& OutputFileName,
                                   const std::string& Owner, const std::string& User, int Strength,
                                   std::int32_t Permissions) {
    return PDFCall(*fImpl, "MergeFileListFast", false, [&] {
        PDFRequire(Strength >= 0 && Strength <= 3, "encryption strength must be 0 to 3");
        const TPDFProtection protection{Owner, User, Strength, Permissions};
        return Merge(*fImpl, ListName, OutputFileName, &protection);
    });
}


// ---------------------------------------------------------------- forms

int TQPDFBackend::FormFieldCount() {
    return PDFCall(*fImpl, "FormFieldCount", 0, [&] {
        TPDFDocument& d = fImpl->Doc();
        QPDFAcroFormDocumentHelper afdh(*d.q);
        d.fieldList.clear();
        for (auto& f : afdh.getFormFields()) d.fieldList.push_back(f.getObjectHandle().getObjGen());
        return static_cast<int>(d.fieldList.size());
    });
}

bool TQPDFBackend::UpdateAndFlattenFormField(int Index) {
    return PDFCall(*fImpl, "UpdateAndFlattenFormField", false, [&] {
        TPDFDocument& d = fImpl->Doc();
        PDFRequire(Index >= 1 && Index <= static_cast<int>(d.fieldList.size()), "no such form field");
        QPDF& q = *d.q;
        QPDFAcroFormDocumentHelper afdh(q);
        const QPDFObjGen og = d.fieldList[static_cast<std::size_t>(Index - 1)];
        QPDFFormFieldObjectHelper field(q.getObjectByObjGen(og));
        std::vector<QPDFAnnotationObjectHelper> widgets = afdh.getAnnotationsForField(field);
        if (widgets.empty()) return true;  // flattened already, or never shown
        const bool needAppearances = afdh.getNeedAppearances();
        // Which page holds each widget: through its /P when it is right,
        // else by looking through the pages' annotation lists.
        std::map<QPDFObjGen, QPDFPageObjectHelper> pageOf;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages())
            for (auto& a : page.getAnnotations("/Widget")) pageOf.emplace(a.getObjectHandle().getObjGen(), page);
        for (QPDFAnnotationObjectHelper& w : widgets) {
            auto pit = pageOf.find(w.getObjectHandle().getObjGen());
            if (pit == pageOf.end()) continue;
            QPDFPageObjectHelper page = pit->second;
            if (needAppearances || !w.getAppearanceStream("/N").isStream()) field.generateAppearance(w);
            QPDFObjectHandle as = w.getAppearanceStream("/N");
            if (as.isStream()) {
                const std::string name = fImpl->AddResource(page, "/XObject", "FsFm", as);
                // The appearance is placed in the page's own space, where
                // the widget's rectangle lies.
                std::string content = w.getPageContentForAppearance(name, 0, 0, an_invisible | an_hidden);
                if (!content.empty()) fImpl->AppendContent(page, content);
            }
            // The widget leaves the page.
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            if (annots.isArray()) {
                QPDFObjectHandle kept = QPDFObjectHandle::newArray();
                for (auto& a : annots.aitems())
                    if (a.getObjGen() != w.getObjectHandle().getObjGen()) kept.appendItem(a);
                page.getObjectHandle().replaceKey("/Annots", kept);
            }
        }
        afdh.removeFormFields({og});
        d.generation++;
        return true;
    });
}

}  // namespace folio::pdf
