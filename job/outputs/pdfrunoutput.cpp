// The PDF modes as the run's output: the run's TPDFOutput, with what each
// of its steps leaves in the log and in the row.
#include "job/outputs/pdfrunoutput.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieicc.h"
#include "image/io/iedirozizio.h"
#include "image/io/ieiptc.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "job/jobhost.h"
#include "job/jobtext.h"
#include "job/outputs/outputport.h"
#include "job/outputs/pdfoutput.h"

namespace folio::job {
namespace {

TPDFGroup GroupOf(const TOutputMode& mode) {
    if (mode.Group == ogMerge) return TPDFGroup::pgMerge;
    if (mode.Group == ogOneToOne) return TPDFGroup::pgOneToOne;
    return TPDFGroup::pgSingle;
}

// Coded pages go into the document as the file holds them, undecoded: a
// page whose data are damaged would pass as whole. One that does not decode
// takes the usual way instead, which fails it with its cause. Only fax pages
// are taken so: any other page is read once, the usual way, not twice.
bool CodedDataDecode(const std::string& source, std::int32_t page, ie::TIETIFFChainMemo& chain) {
    ie::TIEBitmap bitmap;
    const auto io = ie::TDirozIzIO::CreateFromBitmap(&bitmap);
    io->Params().SetImageIndex(page - 1);
    io->Params().SetTIFF_ImageIndex(page - 1);
    const ie::TIETIFFChainScope scope(*io, chain);
    if (!io->ParamsFromFile(source, ie::ftTIFF)) return false;
    const ie::TIOTIFFCompression compression = io->Params().TIFF_Compression();
    if (compression != ie::ioTIFF_CCITT1D && compression != ie::ioTIFF_G3FAX1D && compression != ie::ioTIFF_G3FAX2D &&
        compression != ie::ioTIFF_G4FAX)
        return false;
    // Damaged data go the way of decoded pages, which tells of the damage.
    return io->LoadFromFile(source, ie::ftTIFF) && !io->Aborting() && io->LastDamage().empty();
}

}  // namespace

TPDFRunOutput::TPDFRunOutput(TOutputPort& job, TRunState& run, JobHost& host)
    : TRunOutput(job, run), fPDF(std::make_unique<TPDFOutput>(job, host, GroupOf(run.Mode))) {
    fPDF->SetDeferredFailure([this](const std::string& label, const std::string& reason, std::int32_t row, bool page) {
        DeferredFailure(label, reason, row, page);
    });
}

TPDFRunOutput::~TPDFRunOutput() = default;

// A page image written on a thread of its own, or in the merge mode a row's
// document joining the merge, may fail after its row ended: the merged PDF
// then holds fewer pages and that source stays.
void TPDFRunOutput::DeferredFailure(const std::string& label, const std::string& reason, std::int32_t row, bool page) {
    fJob.AddFailure("Error Saving " + label + Because(reason));
    if (row == fJob.ProcessRow() && !fRowEnded) {
        fRun.RowIncomplete = true;
        if (page) --fRun.RowWritten;
        return;
    }
    if (page) --fMergedPages;
    if (const auto doc = fRun.Documents.find(fJob.documentof(row)); doc != fRun.Documents.end())
        doc->second.Incomplete = true;
}

TTakenPage TPDFRunOutput::TakeUnloaded(TOutputPage& page) {
    if (!page.Numbered) return TTakenPage::tpNo;
    // PDF pages go to PDF output without being rasterised.
    if (fRun.PDFSource()) return PDFPage(page);
    if (fRun.TIFFSource() && !fRun.Tiled && fPDF->TakesCodedPages(page) &&
        CodedDataDecode(fRun.Source, page.Number, fRun.RowChain) && CodedPage(page))
        return TTakenPage::tpDone;
    return TTakenPage::tpNo;
}

bool TPDFRunOutput::KeepsGrayAndPalette(const TOutputPage& page) {
    return fRun.TIFFSource() && fPDF->KeepsGrayAndPalette(page);
}

// A page of a PDF row.
TTakenPage TPDFRunOutput::PDFPage(TOutputPage& page) {
    page.Claimed = fPDF->Target(fJob.PageOutputPath(page.Row, page.Pages, page.Number));
    // The row's source is asked before the output takes it.
    const std::vector<std::string> leftOut = fPDF->LeftOutOfMerge(page.Row, fRun.RowSource.get(), true);
    std::string reason;
    const TPDFPageResult result = fPDF->PDFPage(page, page.Pages, page.Index, fRun.Times, reason, fRun.RowSource);
    if (result != TPDFPageResult::prLoadFailed && result != TPDFPageResult::prRowFailed)
        for (const std::string& kind : leftOut)
            fJob.AddLog(MergeLeftOutLine(page.FileName, kind, FileNameOf(fPDF->LastFile())));
    fJob.Pump(*fRun.Host);
    if (result == TPDFPageResult::prLoadFailed || result == TPDFPageResult::prRowFailed) {
        // A document-wide failure is the row's, said once with its page;
        // work on the page cut short by Stop is the stop, not a failed page.
        const std::string& named = result == TPDFPageResult::prRowFailed ? page.FileName : page.PageText;
        fJob.AddFailure(fJob.Stopping() ? std::string(kStoppingLine) : "Error Loading " + named + Because(reason));
        fRun.RowIncomplete = true;
        return result == TPDFPageResult::prRowFailed ? TTakenPage::tpRowFailed : TTakenPage::tpLoadFailed;
    }
    fRun.Vector = true;
    if (result == TPDFPageResult::prSaveFailed && fPDF->WriteStopped()) {
        // The page's own file, stopped in its write: the page is left undone.
        fJob.AddFailure(std::string(kStoppingLine));
        fRun.RowIncomplete = true;
        return TTakenPage::tpLoadFailed;
    }
    if (result == TPDFPageResult::prSaveFailed) {
        fJob.AddFailure("Error Saving " + fPDF->LastFile() + " (" + page.PageText + ")" + Because(reason));
        fRun.RowIncomplete = true;
        // Only a page of its own fails alone; the row's document failed with
        // every entry of the row.
        if (fPDF->Group() != TPDFGroup::pgSingle) return TTakenPage::tpRowFailed;
    } else {
        fRun.PageWritten(fPDF->LastFile(), page.Number);
    }
    if (fPDF->Group() == TPDFGroup::pgSingle) fRun.OutputPageNo = 0;
    return TTakenPage::tpDone;
}

// A bilevel fax page of a TIFF row placed with its coded data; false when
// the page must be loaded instead.
bool TPDFRunOutput::CodedPage(TOutputPage& page) {
    const std::string target = fPDF->Target(fJob.PageOutputPath(page.Row, page.Pages, page.Number));
    std::string reason;
    const TPDFCodedPage coded = fPDF->CodedPage(page.Row, fRun.Source, page.Number - 1, fRun.Times, reason);
    if (coded == TPDFCodedPage::cpNotTaken) return false;
    if (coded == TPDFCodedPage::cpFailed) {
        // Counted as every failed page is: the document holds no image for it.
        fJob.AddFailure("Error Saving " + target + " (" + page.PageText + ")" + Because(reason));
        fRun.RowIncomplete = true;
    } else {
        fRun.PageWritten(target, page.Number);
        std::vector<std::string>& kept = fRun.FaxCodingKept;
        if (fPDF->FaxPagesKeepTheirCoding() && std::find(kept.begin(), kept.end(), page.FileName) == kept.end())
            kept.push_back(page.FileName);
    }
    return true;
}

namespace {

// The kinds of metadata the page brought from its document that its PDF
// page does not carry, the colour profile aside: read before the page is
// handed on, since it may leave workpic for the thread that codes it.
std::vector<std::string> MetadataLeftOut(TOutputPage& page, bool& hasProfile) {
    ie::TIOParams& p = page.Workpic.IO().Params();
    std::vector<std::string> kinds;
    if (page.SourceEXIF) kinds.push_back("EXIF data");
    if (p.IPTC_Info().Count() > 0) kinds.push_back("IPTC data");
    hasProfile = p.HasInputICCProfile() && p.InputICCProfile().IsValid();
    return kinds;
}

}  // namespace

void TPDFRunOutput::BeginRow(std::int32_t row) {
    fRowEnded = false;
    fPDF->BeginRow(row);
}

std::string TPDFRunOutput::Claim(TOutputPage& page) { return fPDF->Target(fJob.outputpath(page.Folder, page.Name)); }

TOutputSave TPDFRunOutput::Save(TOutputPage& page) {
    TOutputSave saved;
    saved.Target = page.Claimed;
    bool hasProfile = false;
    std::vector<std::string> leftOut = MetadataLeftOut(page, hasProfile);
    for (std::string& kind : fPDF->NotePageMetadata(page.Row, page.Workpic.IO().Params()))
        leftOut.push_back(std::move(kind));
    for (std::string& kind : fPDF->LeftOutOfMerge(page.Row, fRun.PDFSource() ? fRun.RowSource.get() : nullptr, false))
        leftOut.push_back(std::move(kind));
    const bool ok = fPDF->RasterPage(page.Workpic, page.Row, fRun.Times, saved.Reason,
                                     (saved.Target.empty() ? page.Name : saved.Target) + " (" + page.PageText + ")");
    if (fPDF->Group() == TPDFGroup::pgSingle) fRun.OutputPageNo = 0;
    saved.State = ok ? TSaveState::ssWritten : TSaveState::ssFailed;
    // The page image's own left-out values would name its coder's format;
    // the PDF holds none of the page's metadata, and says so.
    saved.TellsLeftOut = false;
    if (ok) {
        if (hasProfile && !fPDF->ProfileCarried()) leftOut.push_back("colour profile");
        for (const std::string& kind : leftOut)
            if (const std::string line = page.FileName + ": " + kind + " left out of the PDF"; fRun.FirstTold(line))
                fJob.AddLog(line);
    }
    return saved;
}

void TPDFRunOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)pages;
    std::string reason;
    const bool ended = fPDF->EndRow(row, fRun.Times, reason);
    if (!ended && fPDF->WriteStopped()) {
        // The row's document was kept from its name by the stop, which
        // names it in the run's last line.
        if (fPDF->Group() == TPDFGroup::pgOneToOne) {
            fStoppedFile = FileNameOf(fPDF->LastFile());
            fStoppedPages += fRun.RowWritten;
        }
        fRun.RowIncomplete = true;
    } else if (!ended) {
        fJob.AddFailure("Error Saving " + fPDF->LastFile() + " (" + fJob.Rows().Cell(row, Col_Filename) + ")" +
                        Because(reason));
        fRun.RowIncomplete = true;
    }
    if (fPDF->Group() == TPDFGroup::pgOneToOne) fRun.OutputPageNo = 0;
    // The merged file is written after the last row: until then no source
    // of it may go.
    if (fPDF->Group() == TPDFGroup::pgMerge) fMergedPages += fRun.RowWritten;
    fRowEnded = true;
}

std::string TPDFRunOutput::EndRun(bool finished) {
    const std::string merged = fPDF->MergedFile();
    // What a stop or an error kept from being written, as the mode makes
    // it: the merged file, the document in hand, or nothing (each page of
    // the single-page mode is its own file, left undone).
    fMergedUnwritten = fPDF->Group() == TPDFGroup::pgMerge;
    if (!finished && fPDF->Group() == TPDFGroup::pgMerge)
        return merged.empty() ? "the merged PDF was not written" : FileNameOf(merged) + " was not written";
    if (!finished) return fStoppedFile.empty() ? std::string() : fStoppedFile + " was not written";
    std::string reason;
    if (!fPDF->EndRun(fRun.Times, reason)) {
        // A stop during the write is told with the run's stop; a write that
        // failed for its own cause says it, stop or not.
        if (fPDF->WriteStopped()) return FileNameOf(merged) + " was not written";
        fJob.AddFailure("Error Saving " + merged + Because(reason));
        return FileNameOf(merged) + " was not saved";
    }
    fMergedUnwritten = false;
    // Sources go only when the merged PDF reads back with every page the
    // rows put into it.
    if (fPDF->Group() != TPDFGroup::pgMerge || !fJob.DeletesSources()) return {};
    if (merged.empty() || !fJob.OutputIsFile(merged) || !fJob.ownoutput(merged) || fPDF->MergedPages() != fMergedPages)
        return FileNameOf(merged) + " does not read back with its pages";
    if (fRun.DocumentExtras.empty()) return {};
    // The merged file carries its documents' attachments only when it holds
    // them all: counted together, one document's cannot stand in for
    // another's.
    folio::pdf::TPDFExtras carried, all;
    std::string fault;
    if (!ReadOutputExtras(fJob, {merged}, fPDF->Protection().User, carried, fault)) return fault;
    for (const auto& [first, extras] : fRun.DocumentExtras) all += extras;
    for (const auto& [first, extras] : fRun.DocumentExtras) {
        folio::pdf::TPDFExtras held;
        if (carried.Attachments >= all.Attachments) held.Attachments = extras.Attachments;
        if (carried.PageAttachments >= all.PageAttachments) held.PageAttachments = extras.PageAttachments;
        if (carried.Bookmarks >= all.Bookmarks) held.Bookmarks = extras.Bookmarks;
        if (carried.SealedParts >= all.SealedParts) held.SealedParts = extras.SealedParts;
        const auto doc = fRun.Documents.find(first);
        if (doc != fRun.Documents.end() && doc->second.OutputFault.empty())
            doc->second.OutputFault = ExtrasFault(extras, held);
    }
    return {};
}

bool TPDFRunOutput::MadeAtTheEnd() const { return fPDF->Group() == TPDFGroup::pgMerge; }

std::int64_t TPDFRunOutput::PagesNotWritten(std::int64_t counted) const {
    return fMergedUnwritten ? counted : fStoppedPages;
}

std::string TPDFRunOutput::StopLeaves() const {
    // A document's PDF is written at the end of its row.
    if (fPDF->Group() == TPDFGroup::pgOneToOne && !fRowEnded)
        return TRunOutput::StopLeaves() + "; the PDF of the document in hand will not be written";
    if (!MadeAtTheEnd()) return TRunOutput::StopLeaves();
    const std::string merged = fPDF->MergedFile();
    return (merged.empty() ? std::string("the merged PDF") : FileNameOf(merged)) + " will not be written";
}

}  // namespace folio::job
